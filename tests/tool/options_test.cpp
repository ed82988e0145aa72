// SPDX-License-Identifier: MIT
// Tests of internstat's command line: what each argument list sets, and
// the usage error of each that breaks a rule, naming what was typed.
#include "options.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "failure.h"

namespace {

Options parse(std::vector<std::string> args, bool utf8Text = false) {
    args.insert(args.begin(), "internstat");
    std::vector<char *> argv;
    for (std::string &arg : args) argv.push_back(&arg[0]);
    return parseOptions(static_cast<int>(argv.size()), argv.data(), utf8Text);
}

// Every field, so that a case's expectation covers what it does not name.
std::string describe(const Options &o) {
    std::string files;
    for (const std::string &file : o.files) files += " [" + file + "]";
    return "mode " + std::to_string(static_cast<int>(o.mode)) + " top " + std::to_string(o.top) + " byCount " +
           std::to_string(o.byCount) + " sample " + std::to_string(o.sample) + " crlf " + std::to_string(o.crlf) +
           " skipBad " + std::to_string(o.skipBad) + " zero " + std::to_string(o.zeroTerminated) + " help " +
           std::to_string(o.help) + " version " + std::to_string(o.version) + " minCount " +
           std::to_string(o.minCount) + " maxCount " + std::to_string(o.maxCount) + " field " +
           std::to_string(o.field) + " delimiter " + std::to_string(o.delimiter) + " ignoreCase " +
           std::to_string(o.ignoreCase) + " timings " + std::to_string(o.timings) + " stats [" + o.statsFile +
           "] statsJson " + std::to_string(o.statsJson) + " svg [" + o.svgFile + "] files" + files;
}

struct Parsed {
    std::vector<std::string> args;
    std::function<void(Options &)> set;  // what differs from the defaults
};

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
    {{"-izt5"}, [](Options &o) { o.mode = Mode::Top; o.top = 5; o.zeroTerminated = o.ignoreCase = true; }},
    {{"-zf", "2", "-F:"}, [](Options &o) { o.zeroTerminated = true; o.field = 2; o.delimiter = ':'; }},
    // Long options cut to a prefix that starts no other.
    {{"--uniq", "--zero", "--cr"}, [](Options &o) { o.mode = Mode::Unique; o.zeroTerminated = o.crlf = true; }},
    {{"--cou", "--st=s.txt", "--js"}, [](Options &o) { o.mode = Mode::Count; o.statsFile = "s.txt"; o.statsJson = true; }},
    // The key filters.
    {{"-c", "-d"}, [](Options &o) { o.mode = Mode::Count; o.minCount = 2; }},
    {{"-u", "--once"}, [](Options &o) { o.mode = Mode::Unique; o.maxCount = 1; }},
    {{"-t1", "--min-count=7"}, [](Options &o) { o.mode = Mode::Top; o.top = 1; o.minCount = 7; }},
    {{"--field=4294967295", "--ignore-case"}, [](Options &o) { o.field = 4294967295u; o.ignoreCase = true; }},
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
        std::string args;
        for (const std::string &arg : c.args) args += " [" + arg + "]";
        Options want;
        c.set(want);
        EXPECT_EQ(describe(parse(c.args)), describe(want)) << args;
    }
}

struct Refused {
    std::vector<std::string> args;
    std::string message;  // the usage error, before " (see internstat --help)"
};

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
    {{"-d"}, "-d goes with -u, -c, -t or --sort, whose lines it picks"},
    {{"-F:", "-u"}, "-F goes with --field"},
    {{"--stats=s"}, "--stats goes with -u, -c, -t or --sort; without them the report itself is printed"},
    {{"-u", "--svg=a.svg"}, "--svg goes with the report: give it without -u, -c, -t and --sort, or with --stats"},
    {{"--no-timings", "-t1"},
     "--no-timings goes with the report: give it without -u, -c, -t and --sort, or with --stats"},
    {{"--sample", "words"}, "--sample takes no FILE"},
    // Names and values.
    {{"--frob"}, "unknown option '--frob'"},
    {{"-uq"}, "unknown option '-q'"},
    {{"--s"}, "option '--s' is ambiguous: it could be --sort, --stats, --svg, --skip-bad or --sample"},
    {{"--c"}, "option '--c' is ambiguous: it could be --count or --crlf"},
    {{"--uniq=1"}, "--unique takes no value"},
    {{"-t"}, "-t needs a value"},
    {{"--top=3x"}, "--top takes a whole number, not '3x'"},
    {{"-t", ""}, "-t takes a whole number, not ''"},
    {{"-t", "-1"}, "-t takes a whole number, not '-1'"},  // the next argument, whatever it holds
    {{"--sort=size"}, "--sort takes 'first' or 'count', not 'size'"},
    {{"-f0"}, "-f takes a field number from 1 to 4294967295, not '0'"},
    {{"--field", "4294967296"}, "--field takes a field number from 1 to 4294967295, not '4294967296'"},
    {{"-f1", "-F", "ab"}, "-F takes one byte, not 'ab'"},
    {{"-f1", "--delimiter="}, "--delimiter takes one byte, not ''"},
    {{"-u", "--stats="}, "--stats takes a file name, not ''"},
};

TEST(Options, UsageErrorsNameWhatWasTyped) {
    for (const Refused &c : kRefused) {
        try {
            parse(c.args);
            ADD_FAILURE() << c.message << ": accepted";
        } catch (const Failure &failure) {
            EXPECT_EQ(failure.message, c.message + " (see internstat --help)");
            EXPECT_EQ(failure.status, 2) << c.message;
        }
    }
}

TEST(Options, UsageErrorsEscapeTheUsersText) {
    for (const bool utf8Text : {false, true}) {
        try {
            parse({"--sort=\x1b[7m\xe2\x80\xae" "\xc3\xa9"}, utf8Text);
            ADD_FAILURE() << "accepted";
        } catch (const Failure &failure) {
            EXPECT_EQ(failure.message, std::string("--sort takes 'first' or 'count', not '\\x1B[7m\\xE2\\x80\\xAE") +
                                           (utf8Text ? "\xc3\xa9" : "\\xC3\\xA9") + "' (see internstat --help)");
        }
    }
}

}  // namespace
