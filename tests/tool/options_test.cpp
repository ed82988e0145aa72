// SPDX-License-Identifier: MIT
// Tests of internstat's command line: what each argument list sets, and
// the usage error of each that breaks a rule, naming what was typed.
#include "options.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "failure.h"

namespace {

// Runs parseOptions on a list of arguments, for both tables and the escaping test below. The list
// comes without a program name, so that is put in front as argv[0] and a row holds just what a
// user types after it. The list is taken by value because parseOptions wants writable C strings,
// and the copy lets the shared rows stay as they are. A usage error leaves here as a thrown
// Failure.
Options parse(std::vector<std::string> args, bool utf8Text = false) {
    // This insertion comes before the addresses are taken: it moves the strings along, and may
    // move the whole array, so pointers taken earlier would no longer fit their arguments.
    args.insert(args.begin(), "internstat");
    std::vector<char *> argv;
    // The loop goes by reference so that the pointers reach into args, which outlives the call
    // below, and not into a copy gone after each round. An empty argument works too: &arg[0] is
    // then the address of its terminating NUL.
    for (std::string &arg : args) argv.push_back(&arg[0]);
    return parseOptions(static_cast<int>(argv.size()), argv.data(), utf8Text);
}

// Every field, so that a case's expectation covers what it does not name.
std::string describe(const Options &o) {
    // Brackets keep the names apart, whatever they hold: the files "a" and "" give " [a] []", so
    // an empty name still shows and the order counts.
    std::string files;
    for (const std::string &file : o.files) files += " [" + file + "]";
    // Flags come out as 0 or 1 and the delimiter as its number, so ' ' reads 32 and a tab 9, and
    // an unprintable one stays legible in a failure. A field added to Options has to be added here
    // as well, or the tests cannot see a difference in it.
    return "mode " + std::to_string(static_cast<int>(o.mode)) + " top " + std::to_string(o.top) + " byCount " +
           std::to_string(o.byCount) + " sample " + std::to_string(o.sample) + " crlf " + std::to_string(o.crlf) +
           " skipBad " + std::to_string(o.skipBad) + " zero " + std::to_string(o.zeroTerminated) + " help " +
           std::to_string(o.help) + " version " + std::to_string(o.version) + " minCount " +
           std::to_string(o.minCount) + " maxCount " + std::to_string(o.maxCount) + " fields [" +
           fieldList(o.key.fields) + "] delimiter " + std::to_string(o.key.delimiter) + " blanks " +
           std::to_string(o.key.blanks) + " foldCase " + std::to_string(o.key.foldCase) + " onlyKey " +
           std::to_string(o.onlyKey) + " timings " + std::to_string(o.timings) + " stats [" + o.statsFile +
           "] statsJson " + std::to_string(o.statsJson) + " svg [" + o.svgFile + "] files" + files;
}

// One accepted command line. The expectation is a function that edits a default Options, so a row
// spells out just the fields it is about. A row that changes nothing still needs a function with
// an empty body, as calling an empty std::function throws.
struct Parsed {
    std::vector<std::string> args;
    std::function<void(Options &)> set;  // what differs from the defaults
};

// Worked examples: "5-,2-3,1" sorts to 1, 2-3, 5-, and 1 joins its neighbour 2-3 to make 1-3,
// while 5- stays apart because 4 is not listed. In "-2,4-4,2-3" the ranges overlap or touch all
// the way, leaving 1-4. The digits after a backslash are octal: \040 is 32, the space, which sets
// blanks as a typed space does, and \174 is 124, the bar. The row for \t sets no delimiter, since
// a tab is already the default.
const Parsed kParsed[] = {
    {{}, [](Options &) {}},
    // -c and --sort=count with -t are the top lines, in any order.
    {{"-c", "-t", "2"}, [](Options &o) { o.mode = Mode::Top; o.top = 2; }},
    {{"--sort=count", "-t3"}, [](Options &o) { o.mode = Mode::Top; o.top = 3; o.byCount = true; }},
    {{"-t", "4", "--count"}, [](Options &o) { o.mode = Mode::Top; o.top = 4; }},
    {{"--sort", "count"}, [](Options &o) { o.mode = Mode::Count; o.byCount = true; }},
    {{"--sort=first", "-c"}, [](Options &o) { o.mode = Mode::Count; }},
    // A count past 64 bits is all the lines; one below stays itself.
    {{"--top", "18446744073709551616"}, [](Options &o) { o.mode = Mode::Top; o.top = UINT64_MAX; }},
    {{"--top=18446744073709551614"}, [](Options &o) { o.mode = Mode::Top; o.top = UINT64_MAX - 1; }},
    // Short options cluster, the last one's value attached or next.
    {{"-uz"}, [](Options &o) { o.mode = Mode::Unique; o.zeroTerminated = true; }},
    {{"-izt5"}, [](Options &o) { o.mode = Mode::Top; o.top = 5; o.zeroTerminated = o.key.foldCase = true; }},
    {{"-zf", "2", "-F:"}, [](Options &o) { o.zeroTerminated = true; o.key.fields = {{2, 2}}; o.key.delimiter = ':'; }},
    // Long options cut to a prefix that starts no other.
    {{"--uniq", "--zero", "--cr"}, [](Options &o) { o.mode = Mode::Unique; o.zeroTerminated = o.crlf = true; }},
    {{"--cou", "--st=s.txt", "--js"}, [](Options &o) { o.mode = Mode::Count; o.statsFile = "s.txt"; o.statsJson = true; }},
    // The key filters.
    {{"-c", "-d"}, [](Options &o) { o.mode = Mode::Count; o.minCount = 2; }},
    {{"-u", "--once"}, [](Options &o) { o.mode = Mode::Unique; o.maxCount = 1; }},
    {{"-t1", "--min-count=7"}, [](Options &o) { o.mode = Mode::Top; o.top = 1; o.minCount = 7; }},
    // The key: cut's lists, in any order, merged; awk's -F.
    {{"--field=4294967295", "--ignore-case"}, [](Options &o) { o.key.fields = {{UINT_MAX, UINT_MAX}}; o.key.foldCase = true; }},
    {{"-f", "3,1"}, [](Options &o) { o.key.fields = {{1, 1}, {3, 3}}; }},
    {{"-f", "5-,2-3,1"}, [](Options &o) { o.key.fields = {{1, 3}, {5, FieldRange::kToTheEnd}}; }},
    {{"-f", "-2,4-4,2-3"}, [](Options &o) { o.key.fields = {{1, 4}}; }},
    {{"-f", "2,3-,1-9"}, [](Options &o) { o.key.fields = {{1, FieldRange::kToTheEnd}}; }},
    {{"-f", "0002,0000000004294967295"}, [](Options &o) { o.key.fields = {{2, 2}, {UINT_MAX, UINT_MAX}}; }},
    {{"-f1", "-F", " "}, [](Options &o) { o.key.fields = {{1, 1}}; o.key.delimiter = ' '; o.key.blanks = true; }},
    {{"-f1", "-F", "\\040"}, [](Options &o) { o.key.fields = {{1, 1}}; o.key.delimiter = ' '; o.key.blanks = true; }},
    {{"-f1", "-F\\t"}, [](Options &o) { o.key.fields = {{1, 1}}; }},
    {{"-f1", "-F\\\\"}, [](Options &o) { o.key.fields = {{1, 1}}; o.key.delimiter = '\\'; }},
    {{"-f1", "-F\\"}, [](Options &o) { o.key.fields = {{1, 1}}; o.key.delimiter = '\\'; }},
    {{"-f1", "--delimiter=\\174"}, [](Options &o) { o.key.fields = {{1, 1}}; o.key.delimiter = '|'; }},
    {{"-f1", "-F", "\\r"}, [](Options &o) { o.key.fields = {{1, 1}}; o.key.delimiter = '\r'; }},
    {{"-uo", "--only"}, [](Options &o) { o.mode = Mode::Unique; o.onlyKey = true; }},
    // The picture beside any mode.
    {{"-u", "--svg=a.svg"}, [](Options &o) { o.mode = Mode::Unique; o.svgFile = "a.svg"; }},
    // What the report takes.
    {{"--json", "--svg", "a.svg", "--no-timings"},
     [](Options &o) { o.mode = Mode::Json; o.svgFile = "a.svg"; o.timings = false; }},
    {{"-c", "--stats=s", "--svg=a.svg"}, [](Options &o) { o.mode = Mode::Count; o.statsFile = "s"; o.svgFile = "a.svg"; }},
    // FILEs anywhere, and after "--" whatever they look like.
    {{"a", "-u", "-", "", "--", "-c", "--"},
     [](Options &o) { o.mode = Mode::Unique; o.files = {"a", "-", "", "-c", "--"}; }},
    // --help wins over the rules between the other options.
    {{"-u", "-c", "--help"}, [](Options &o) { o.help = true; }},
};

TEST(Options, EachArgumentListSetsWhatItSays) {
    for (const Parsed &c : kParsed) {
        // Built for the failure message alone, with brackets that make empty arguments visible.
        std::string args;
        for (const std::string &arg : c.args) args += " [" + arg + "]";
        Options want;
        c.set(want);
        // Comparing the descriptions shows on failure which fields differ, by name. A mismatch
        // lets the later rows run, but a Failure thrown by a row that should be accepted ends the
        // whole test.
        EXPECT_EQ(describe(parse(c.args)), describe(want)) << args;
    }
}

// One command line that must be refused, with args in the same form as in Parsed.
struct Refused {
    std::vector<std::string> args;
    std::string message;  // the usage error, before " (see internstat --help)"
};

// What -f and -F take, between the option and the value refused.
const std::string kFieldList =
    " takes a list of fields as cut does, such as 2, 1,3, 2-4 or 3-, each from 1 to 4294967295, not ";
// Both this and kFieldList must stay above kRefused: its rows join them into messages as they are
// built, and objects of one source file are initialized in the order of their definitions.
const std::string kDelimiter = " takes one byte, ' ' for runs of blanks, or one of awk's escapes such as '\\t' or '\\\\', not ";

// A shortened long option is reported by its full name, so --uniq appears as --unique, but an
// unknown or ambiguous one is quoted as typed. The order of two names in a message need not be
// that of the command line: "--once -d" gives "-d and --once". Several values sit just past a
// limit: 4294967296 is one above the highest field, and octal \400 is 256, one above the largest
// byte.
const Refused kRefused[] = {
    // Conflicts name the options as they were typed.
    {{"-u", "-c"}, "-u and -c exclude each other"},
    {{"--uniq", "--sort=count"}, "--unique and --sort exclude each other"},
    {{"-t3", "--sort=first"}, "-t and --sort=first exclude each other: the top lines come most frequent first"},
    {{"-c", "--json"}, "--json and -c exclude each other; with --stats=FILE, the report goes to FILE as JSON beside "
                       "the lines"},
    {{"-u", "--once", "-d"}, "-d and --once exclude each other"},
    {{"-c", "--once", "--min-count=2"}, "--once and --min-count exclude each other"},
    // Options that need another.
    // Options that need another, or a mode; a report's mode named as given.
    {{"-d"}, "-d goes with -u, -c, -t or --sort, whose lines it picks, not with the report"},
    {{"--json", "--once"}, "--once and --json exclude each other: --once goes with -u, -c, -t or --sort, whose lines "
                           "it picks"},
    {{"-o"}, "-o goes with -u, -c, -t or --sort, whose lines it prints as keys, not with the report"},
    {{"--only-key", "--json"}, "--only-key and --json exclude each other: --only-key goes with -u, -c, -t or --sort, "
                               "whose lines it prints as keys"},
    {{"-F:", "-u"}, "-F goes with -f, whose fields it splits"},
    {{"--stats=s"}, "--stats goes with -u, -c, -t or --sort, beside whose lines it writes the report, not with the "
                    "report"},
    {{"--no-timings", "-t1"}, "--no-timings goes with a report, which -t writes only with --stats=FILE"},
    {{"-u", "--svg=x", "--no-timings"}, "--no-timings goes with a report, which -u writes only with --stats=FILE"},
    {{"--sample", "words"}, "--sample takes no FILE"},
    // Names and values.
    {{"--frob"}, "unknown option '--frob'"},
    {{"-uq"}, "unknown option '-q'"},
    {{"--s"}, "option '--s' is ambiguous: it could be --sort, --stats, --svg, --skip-bad or --sample"},
    {{"--c"}, "option '--c' is ambiguous: it could be --count or --crlf"},
    {{"--uniq=1"}, "--unique takes no value"},
    {{"--unique="}, "--unique takes no value"},
    {{"--o"}, "option '--o' is ambiguous: it could be --once or --only-key"},
    {{"-t"}, "-t needs a value"},
    {{"--top=3x"}, "--top takes a whole number, not '3x'"},
    {{"-t", ""}, "-t takes a whole number, not ''"},
    {{"-t", "-1"}, "-t takes a whole number, not '-1'"},  // the next argument, whatever it holds
    {{"--sort=size"}, "--sort takes 'first' or 'count', not 'size'"},
    {{"-f0"}, "-f" + kFieldList + "'0'"},
    {{"--field", "4294967296"}, "--field" + kFieldList + "'4294967296'"},
    {{"-f", "3-1"}, "-f" + kFieldList + "'3-1'"},
    {{"-f", "1,,2"}, "-f" + kFieldList + "'1,,2'"},
    {{"-f", "-"}, "-f" + kFieldList + "'-'"},
    {{"-f", "1-2-3"}, "-f" + kFieldList + "'1-2-3'"},
    {{"-f", "1,"}, "-f" + kFieldList + "'1,'"},
    {{"-f", "00"}, "-f" + kFieldList + "'00'"},
    // A backslash shows as typed in -F's messages.
    {{"-f1", "-F", "ab"}, "-F" + kDelimiter + "'ab'"},
    {{"-f1", "--delimiter="}, "--delimiter" + kDelimiter + "''"},
    {{"-f1", "-F\\q"}, "-F" + kDelimiter + "'\\q'"},
    {{"-f1", "-F\\0"}, "-F" + kDelimiter + "'\\0'"},
    {{"-f1", "-F\\400"}, "-F" + kDelimiter + "'\\400'"},
    {{"-u", "--stats="}, "--stats takes a file name, not ''"},
};

TEST(Options, UsageErrorsNameWhatWasTyped) {
    for (const Refused &c : kRefused) {
        try {
            parse(c.args);
            // Reached only when parse returns, that is, when the arguments were accepted. It
            // records the failure without leaving the loop, so the remaining rows are still
            // checked.
            ADD_FAILURE() << c.message << ": accepted";
        } catch (const Failure &failure) {
            // The whole text is compared, not a part of it, so any rewording in the parser needs
            // the same change in the table.
            EXPECT_EQ(failure.message, c.message + " (see internstat --help)");
            EXPECT_EQ(failure.status, 2) << c.message;
        }
    }
}

// The value mixes a control byte with two multibyte UTF-8 sequences. The control byte and the
// first sequence must come out escaped in both rounds; only the second depends on utf8Text,
// printed as it is when true and as \xC3\xA9 when false.
TEST(Options, UsageErrorsEscapeTheUsersText) {
    for (const bool utf8Text : {false, true}) {
        try {
            parse({"--sort=\x1b[7m\xe2\x80\xae" "\xc3\xa9"}, utf8Text);
            ADD_FAILURE() << "accepted";
        } catch (const Failure &failure) {
            // The first piece is made a std::string because two plain literals cannot be joined
            // with +, and the parentheses keep the choice to the one part that varies.
            EXPECT_EQ(failure.message, std::string("--sort takes 'first' or 'count', not '\\x1B[7m\\xE2\\x80\\xAE") +
                                           (utf8Text ? "\xc3\xa9" : "\\xC3\\xA9") + "' (see internstat --help)");
        }
    }
}

}  // namespace
