// SPDX-License-Identifier: MIT
// options.cpp - see options.h.
#include "options.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <initializer_list>

#include "failure.h"
#include "text/escape.h"

namespace {

enum class Id {
    Unique, Count, Sort, Top, Json, Repeated, Once, MinCount, Field, Delimiter, IgnoreCase, OnlyKey,
    Stats, Svg, NoTimings, Zero, Crlf, SkipBad, Sample, Help, Version,
};
constexpr size_t kIds = static_cast<size_t>(Id::Version) + 1;

// One option the tool knows: its names, its value, and its lines of
// --help.  This table is the one list of the options: the parser reads it,
// --help prints it, and the tests hold the manual page's OPTIONS and the
// README's table of options to what --help prints.
struct KnownOption {
    const char *name;   // long name, without "--"
    const char *value;  // the value's name in --help ("N"), or null for none
    Id id;
    char letter;        // short name, or 0
    const char *help;   // its lines in --help, each ending in "\n"
};

// In the order of --help, which an ambiguous abbreviation's message keeps.
constexpr KnownOption kKnownOptions[] = {
    {"unique", nullptr, Id::Unique, 'u',
     "print each distinct line once, in order of first\n"
     "occurrence, as soon as it is read (awk '!seen[$0]++')\n"},
    {"count", nullptr, Id::Count, 'c',
     "print each distinct line once as COUNT<TAB>LINE, after\n"
     "the whole input is read, in order of first occurrence\n"},
    {"sort", "ORDER", Id::Sort, 0,
     "order --count's lines: 'first' (occurrence, the default)\n"
     "or 'count' (most frequent first); implies --count\n"},
    {"top", "N", Id::Top, 't',
     "print the N most frequent lines as COUNT<TAB>LINE, most\n"
     "frequent first, ties in order of first occurrence; an N\n"
     "beyond the distinct lines prints them all, 0 prints none;\n"
     "-c -t N and --sort=count -t N mean the same\n"},
    {"json", nullptr, Id::Json, 0, "print the report as one JSON object\n"},
    {"repeated", nullptr, Id::Repeated, 'd',
     "of the lines -u, -c or -t print, only those seen more\n"
     "than once, as uniq -d does:  internstat -c -d access.log\n"},
    {"once", nullptr, Id::Once, 0, "... only those seen exactly once:  internstat -u --once\n"},
    {"min-count", "N", Id::MinCount, 0, "... only those seen N times or more:  -t 10 --min-count=3\n"},
    {"field", "LIST", Id::Field, 'f',
     "key each line on its fields LIST, in every mode: cut's\n"
     "lists (2, 1,3, 2-4, 3-), the fields joined by the\n"
     "delimiter; a field the line lacks is left out, and a\n"
     "line with none of them has the empty key, as awk's $N\n"},
    {"delimiter", "C", Id::Delimiter, 'F',
     "fields end at the byte C, a TAB by default; ' ' is awk's\n"
     "default, runs of spaces and TABs, blanks at either end\n"
     "ignored; awk's escapes are taken, such as '\\t' and '\\\\'\n"},
    {"ignore-case", nullptr, Id::IgnoreCase, 'i',
     "keys equal but for the case of ASCII letters are one\n"
     "key, printed as first spelt:  internstat -u -i words\n"},
    {"only-key", nullptr, Id::OnlyKey, 'o',
     "-u, -c and -t print each key, as first spelt, not the\n"
     "first whole line that held it; users per login shell:\n"
     "internstat -c -o -F: -f7 /etc/passwd\n"},
    {"stats", "FILE", Id::Stats, 0,
     "with -u, -c or -t, write the report to FILE too (as JSON\n"
     "with --json), from the same pass:  -u --stats=report.txt\n"},
    {"svg", "FILE", Id::Svg, 0,
     "draw the table's layout as SVG into FILE, beside any\n"
     "mode:  internstat --svg=layout.svg words\n"},
    {"no-timings", nullptr, Id::NoTimings, 0,
     "leave the times out of the report, so that reports of\n"
     "two runs compare:  internstat --no-timings words\n"},
    {"zero-terminated", nullptr, Id::Zero, 'z',
     "lines end at a NUL byte, in and out (find -print0,\n"
     "sort -z), so keys may hold LFs\n"},
    {"crlf", nullptr, Id::Crlf, 0, "drop a CR that ends a line (else it is part of the key)\n"},
    {"skip-bad", nullptr, Id::SkipBad, 0,
     "skip lines holding a NUL byte instead of failing; the\n"
     "report counts them, and standard error says how many\n"},
    {"sample", nullptr, Id::Sample, 0, "read the built-in sample key set instead of FILEs\n"},
    {"help", nullptr, Id::Help, 'h', "print this help\n"},
    {"version", nullptr, Id::Version, 0, "print the version\n"},
};

constexpr const char *kUsageHead =
    "usage: internstat [-u | -c [--sort=ORDER] | -t N | --json] [-o]\n"
    "                  [-d | --once | --min-count=N] [-f LIST [-F C]] [-i]\n"
    "                  [--stats=FILE [--json]] [--svg=FILE] [--no-timings] [-z]\n"
    "                  [--crlf] [--skip-bad] [--sample | [--] FILE...]\n"
    "\n"
    "Interns each line's key, the whole line or the fields -f picks, in the hash\n"
    "table, for each line of the FILEs in order (standard input for '-' or no\n"
    "FILE); counts how often each key occurs, and reports how the key set lays\n"
    "out in the table, or prints the distinct lines or keys.  A line is the\n"
    "bytes before an LF (a NUL with -z); a last line without one counts too.\n"
    "Lines may be of any length.  With standard input a terminal, one line on\n"
    "standard error says so and how to end the input.\n"
    "\n"
    "options:\n";

constexpr const char *kUsageTail =
    "  --                what follows is a FILE, even when it starts with '-'\n"
    "Options take their value as --top=N or --top N, -t3 or -t 3; short ones\n"
    "cluster (-uz); a long one may be cut to a prefix no other shares (--uniq).\n"
    "-f, -F and -i choose the key in every mode, the report's too.  -u excludes\n"
    "-c, --sort and -t; --json excludes them too, but for --stats.  -d, --once\n"
    "and --min-count exclude each other; they, -o and --stats need -u, -c, -t\n"
    "or --sort.  -F needs -f, and --no-timings a report: without -u, -c, -t and\n"
    "--sort, or with --stats.  An option a mode cannot use is an error.\n"
    "\n"
    "Streaming: the input is read in chunks, and memory grows with the distinct\n"
    "keys, not with the input; a line longer than a chunk is held only once.\n"
    "--unique writes each new line at once and flushes before every read that\n"
    "may wait (a pipe or a terminal), so it works at the end of a pipeline that\n"
    "never ends.  Output to a terminal is written line by line, other output in\n"
    "blocks.  The report, --count and --top print nothing until the input is\n"
    "complete.\n"
    "\n"
    "NUL bytes: a key ends at its first NUL, so a line holding a NUL byte cannot\n"
    "be a key.  Such a line is an error (exit 1, naming FILE:LINE and the byte)\n"
    "unless --skip-bad is given; either way it is not held in memory.\n"
    "\n"
    "Cost: --unique, --count and --top count in a table whose hash is keyed at\n"
    "random each run, so no keys can be chosen to slow them.  The report keeps\n"
    "the module's table, whose hash is fixed: keys made to share it slow it with\n"
    "the square of their number, which its progress line names on a terminal.\n"
    "\n"
    "The report (man internstat explains every line and JSON field):\n"
    "  key            the whole line, or the fields -f picks, folded with -i\n"
    "  lines read     every line, skipped ones included; distinct keys +\n"
    "                 duplicates + skipped (NUL) = lines read\n"
    "  slots          the table's size (slotCount); it starts at 256 and doubles\n"
    "  grows at       slots / 3 (growLimit): a new key arriving at this many\n"
    "                 entries doubles the table\n"
    "  longest run    the most occupied slots in a row, wrapping around\n"
    "  probe length   slots a search inspects in the finished table, found\n"
    "                 (successful search) or not (unsuccessful search)\n"
    "  shared hashes  keys whose full 32-bit hash equals another key's\n"
    "  memory         the table, the key copies and the process's peak memory\n"
    "\n"
    "Exit status: 0 on success, 1 on a failure (a file that cannot be read or\n"
    "written, a NUL byte, out of memory, a failed write), 2 on a usage error.\n"
    "A file that cannot be read is reported and the others are still read; a\n"
    "NUL byte or out of memory stops at once.  Lines --unique has written stay\n"
    "written.  --stats and --svg files are opened before any input is read, and\n"
    "left unwritten when no input could be read.  Inputs over 64 MiB show\n"
    "progress on a terminal's standard error, unless standard output is the\n"
    "same terminal.\n";

// Where the text of each option's help starts in --help.
constexpr size_t kHelpColumn = 20;

[[noreturn]] void usageError(const std::string &what) { throw Failure{what + " (see internstat --help)", 2}; }

// The arguments' options, as they are read, and how each was given.
class Parser {
public:
    explicit Parser(bool utf8Text) : utf8Text_(utf8Text) {}

    // The user's text in a message: quoted, and escaped as names are.
    std::string quote(const std::string &text) const {
        return "'" + printable(text.data(), text.size(), utf8Text_) + "'";
    }

    // The long option `name` (what follows "--", before any "="): its
    // whole name, or an abbreviation that starts no other, as getopt_long
    // takes them.
    const KnownOption &longOption(const std::string &name) const {
        std::vector<const KnownOption *> starting;
        for (const KnownOption &known : kKnownOptions) {
            if (name == known.name) return known;
            if (!name.empty() && std::strncmp(known.name, name.c_str(), name.size()) == 0) starting.push_back(&known);
        }
        if (starting.size() == 1) return *starting[0];
        if (starting.empty()) usageError("unknown option " + quote("--" + name));
        std::string list;
        for (size_t k = 0; k < starting.size(); ++k)
            list += (k == 0 ? "" : k + 1 == starting.size() ? " or " : ", ") + std::string("--") + starting[k]->name;
        usageError("option " + quote("--" + name) + " is ambiguous: it could be " + list);
    }

    const KnownOption &shortOption(char letter) const {
        for (const KnownOption &known : kKnownOptions)
            if (letter == known.letter) return known;
        usageError("unknown option " + quote(std::string("-") + letter));
    }

    // Takes the option `known`, given as `spelling` ("-t" or "--top").
    void take(const KnownOption &known, const std::string &spelling, const std::string &value) {
        given_[static_cast<size_t>(known.id)] = spelling;
        switch (known.id) {
            case Id::Unique: case Id::Count: case Id::Json: break;  // the mode is settled at the end
            case Id::Sort:
                if (value != "first" && value != "count")
                    usageError(spelling + " takes 'first' or 'count', not " + quote(value));
                options_.byCount = value == "count";
                break;
            case Id::Top: options_.top = wholeNumber(spelling, value); break;
            case Id::Repeated: options_.minCount = 2; break;
            case Id::Once: options_.maxCount = 1; break;
            case Id::MinCount: options_.minCount = wholeNumber(spelling, value); break;
            case Id::Field: options_.key.fields = fieldList(spelling, value); break;
            case Id::Delimiter: delimiter(spelling, value); break;
            case Id::IgnoreCase: options_.key.foldCase = true; break;
            case Id::OnlyKey: options_.onlyKey = true; break;
            case Id::Stats: options_.statsFile = fileName(spelling, value); break;
            case Id::Svg: options_.svgFile = fileName(spelling, value); break;
            case Id::NoTimings: options_.timings = false; break;
            case Id::Zero: options_.zeroTerminated = true; break;
            case Id::Crlf: options_.crlf = true; break;
            case Id::SkipBad: options_.skipBad = true; break;
            case Id::Sample: options_.sample = true; break;
            case Id::Help: options_.help = true; break;
            case Id::Version: options_.version = true; break;
        }
    }

    void addFile(const std::string &name) { options_.files.push_back(name); }

    // The options once every argument is read: the mode they choose, and
    // the rules between them, each broken one named as it was given.
    Options finish() {
        if (options_.help || options_.version) return options_;
        exclude(Id::Unique, {Id::Count, Id::Sort, Id::Top});
        if (given(Id::Top) && given(Id::Sort) && !options_.byCount)
            usageError(spelled(Id::Top) + " and --sort=first exclude each other: the top lines come most frequent " +
                       "first");
        // -t with -c or --sort=count is the top lines: they are counted, and
        // in order of count.
        const bool lines = given(Id::Unique) || given(Id::Count) || given(Id::Sort) || given(Id::Top);
        if (lines) {
            options_.mode = given(Id::Unique) ? Mode::Unique : given(Id::Top) ? Mode::Top : Mode::Count;
            if (given(Id::Json) && !given(Id::Stats)) {
                usageError(spelled(Id::Json) + " and " + spelled(modeOfLines()) +
                           " exclude each other; with --stats=FILE, the report goes to FILE as JSON beside the lines");
            }
            options_.statsJson = given(Id::Json);
        } else if (given(Id::Json)) {
            options_.mode = Mode::Json;
        }
        exclude(Id::Repeated, {Id::Once, Id::MinCount});
        exclude(Id::Once, {Id::MinCount});
        // What picks or prints the lines of -u, -c and -t has nothing to
        // do in the report, which prints none.
        for (const Id listing : {Id::Repeated, Id::Once, Id::MinCount, Id::OnlyKey}) {
            const char *what = listing == Id::OnlyKey ? " prints as keys" : " picks";
            needsLines(listing, lines, std::string("-u, -c, -t or --sort, whose lines it") + what);
        }
        needs(Id::Delimiter, given(Id::Field), "-f, whose fields it splits");
        needsLines(Id::Stats, lines, "-u, -c, -t or --sort, beside whose lines it writes the report");
        // The picture goes beside any mode; the times only into a report.
        if (given(Id::NoTimings) && lines && !given(Id::Stats))
            usageError(spelled(Id::NoTimings) + " goes with a report, which " + spelled(modeOfLines()) +
                       " writes only with --stats=FILE");
        if (options_.sample && !options_.files.empty()) usageError("--sample takes no FILE");
        return options_;
    }

private:
    bool given(Id id) const { return !given_[static_cast<size_t>(id)].empty(); }
    const std::string &spelled(Id id) const { return given_[static_cast<size_t>(id)]; }

    void exclude(Id id, std::initializer_list<Id> others) const {
        if (!given(id)) return;
        for (const Id other : others)
            if (given(other)) usageError(spelled(id) + " and " + spelled(other) + " exclude each other");
    }

    void needs(Id id, bool met, const char *what) const {
        if (given(id) && !met) usageError(spelled(id) + " goes with " + what);
    }

    // The option that chose a mode of lines, as it was given.
    Id modeOfLines() const {
        return given(Id::Unique) ? Id::Unique : given(Id::Count) ? Id::Count : given(Id::Sort) ? Id::Sort : Id::Top;
    }

    // An option of the lines' modes, which the report's modes refuse by
    // name: --json when given, else the report itself.
    void needsLines(Id id, bool lines, const std::string &what) const {
        if (!given(id) || lines) return;
        if (given(Id::Json)) usageError(spelled(id) + " and " + spelled(Id::Json) + " exclude each other: " + spelled(id) +
                                        " goes with " + what);
        usageError(spelled(id) + " goes with " + what + ", not with the report");
    }

    // A count: digits only.  Beyond what 64 bits hold it is UINT64_MAX,
    // which no count of lines reaches either.
    uint64_t wholeNumber(const std::string &spelling, const std::string &text) const {
        if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
            usageError(spelling + " takes a whole number, not " + quote(text));
        uint64_t value = 0;
        for (const char c : text) {
            const auto digit = static_cast<uint64_t>(c - '0');
            value = value > (UINT64_MAX - digit) / 10 ? UINT64_MAX : value * 10 + digit;
        }
        return value;
    }

    std::string fileName(const std::string &spelling, const std::string &text) const {
        if (text.empty()) usageError(spelling + " takes a file name, not " + quote(text));
        return text;
    }

    // The user's text in a message about -F, where a backslash shows as
    // typed: quote() writes it \x5C, so that no escape can be mistaken,
    // but here escapes are what the user typed.
    std::string quoteTyped(const std::string &text) const {
        std::string quoted = quote(text);
        for (size_t at = 0; (at = quoted.find("\\x5C", at)) != std::string::npos;) quoted.replace(at, 4, "\\"), ++at;
        return quoted;
    }

    // cut's list of fields: items N, N-M, N- and -M, from 1, separated by
    // commas, in any order; returned sorted, overlapping and touching
    // ranges merged.
    std::vector<FieldRange> fieldList(const std::string &spelling, const std::string &text) const {
        const auto refuse = [&]() {
            usageError(spelling + " takes a list of fields as cut does, such as 2, 1,3, 2-4 or 3-, each from 1 to " +
                       std::to_string(UINT_MAX) + ", not " + quote(text));
        };
        // A field number; `emptyIs` stands for an empty one, 0 when it may not be.
        const auto number = [&](const std::string &digits, unsigned emptyIs) -> unsigned {
            if (digits.empty() && emptyIs != 0) return emptyIs;
            if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) refuse();
            uint64_t value = 0;
            for (const char c : digits) {
                value = value * 10 + static_cast<uint64_t>(c - '0');
                if (value > UINT_MAX) refuse();
            }
            if (value == 0) refuse();
            return static_cast<unsigned>(value);
        };
        std::vector<FieldRange> ranges;
        for (size_t at = 0; at <= text.size();) {
            const size_t comma = std::min(text.find(',', at), text.size());
            const std::string item = text.substr(at, comma - at);
            const size_t dash = item.find('-');
            FieldRange range{};
            if (dash == std::string::npos) {
                range.first = range.last = number(item, 0);
            } else {
                if (item.size() == 1) refuse();  // "-" alone
                range.first = number(item.substr(0, dash), 1);
                range.last = number(item.substr(dash + 1), FieldRange::kToTheEnd);
                if (range.last < range.first) refuse();
            }
            ranges.push_back(range);
            at = comma + 1;
        }
        std::sort(ranges.begin(), ranges.end(),
                  [](const FieldRange &a, const FieldRange &b) { return a.first < b.first; });
        std::vector<FieldRange> merged;
        for (const FieldRange &range : ranges) {
            if (!merged.empty() && (merged.back().last == FieldRange::kToTheEnd || range.first <= merged.back().last + 1)) {
                merged.back().last = std::max(merged.back().last, range.last);
            } else {
                merged.push_back(range);
            }
        }
        return merged;
    }

    // -F's value: one byte; ' ' for awk's runs of blanks; or one of awk's
    // escapes, \\ \t \n \r \a \b \f \v or \ and one to three octal digits.
    // A NUL is refused: no key holds one.
    void delimiter(const std::string &spelling, const std::string &text) {
        const auto refuse = [&]() {
            usageError(spelling + " takes one byte, ' ' for runs of blanks, or one of awk's escapes such as '\\t' or " +
                       "'\\\\', not " + quoteTyped(text));
        };
        char byte = text.empty() ? '\0' : text[0];
        if (text.size() > 1) {
            static const char kEscapes[] = "\\\\t\tn\nr\ra\ab\bf\fv\v";
            const char *escape = text[0] == '\\' && text.size() == 2 ? std::strchr(kEscapes, text[1]) : nullptr;
            if (escape != nullptr && *escape != '\0' && (escape - kEscapes) % 2 == 0) {
                byte = escape[1];
            } else if (text[0] == '\\' && text.size() <= 4 && text.find_first_not_of("01234567", 1) == std::string::npos) {
                unsigned value = 0;
                for (size_t i = 1; i < text.size(); ++i) value = value * 8 + static_cast<unsigned>(text[i] - '0');
                if (value > 0xFF) refuse();
                byte = static_cast<char>(value);
            } else {
                refuse();
            }
        }
        if (byte == '\0') refuse();
        options_.key.delimiter = byte;
        options_.key.blanks = byte == ' ';  // however written, as awk takes an FS of one space
    }

    bool utf8Text_;
    Options options_;
    std::string given_[kIds];  // how each option was last given; empty if not
};

}  // namespace

Options parseOptions(int argc, char **argv, bool utf8Text) {
    Parser parser(utf8Text);
    bool onlyFiles = false;
    // The value of an option that takes one: attached, or the next argument.
    const auto valueOf = [&](int &i, const std::string &option, const char *attached) -> std::string {
        if (attached != nullptr) return attached;
        if (i + 1 == argc) usageError(option + " needs a value");
        return argv[++i];
    };
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (onlyFiles || arg == "-" || arg.empty() || arg[0] != '-') {
            parser.addFile(arg);
        } else if (arg == "--") {
            onlyFiles = true;
        } else if (arg[1] == '-') {
            const size_t equals = arg.find('=');
            const size_t nameEnd = equals == std::string::npos ? arg.size() : equals;
            const KnownOption &option = parser.longOption(arg.substr(2, nameEnd - 2));
            const std::string spelling = std::string("--") + option.name;
            const char *attached = equals == std::string::npos ? nullptr : argv[i] + equals + 1;
            if (option.value == nullptr && attached != nullptr) usageError(spelling + " takes no value");
            parser.take(option, spelling, option.value != nullptr ? valueOf(i, spelling, attached) : std::string());
        } else {
            for (size_t j = 1; j < arg.size(); ++j) {
                const KnownOption &option = parser.shortOption(arg[j]);
                const std::string spelling = std::string("-") + arg[j];
                if (option.value != nullptr) {
                    const char *rest = j + 1 < arg.size() ? argv[i] + j + 1 : nullptr;
                    parser.take(option, spelling, valueOf(i, spelling, rest));
                    break;
                }
                parser.take(option, spelling, std::string());
            }
        }
    }
    return parser.finish();
}

std::string usageText() {
    std::string text = kUsageHead;
    for (const KnownOption &option : kKnownOptions) {
        std::string names = std::string("  ") + (option.letter != 0 ? std::string("-") + option.letter + ", " : "    ") +
                            "--" + option.name;
        if (option.value != nullptr) names += std::string("=") + option.value;
        // A name too long for its column puts the help below it.
        names += names.size() < kHelpColumn ? std::string(kHelpColumn - names.size(), ' ')
                                            : "\n" + std::string(kHelpColumn, ' ');
        const std::string help = option.help;
        for (size_t at = 0; at < help.size();) {
            const size_t end = help.find('\n', at) + 1;
            text += (at == 0 ? names : std::string(kHelpColumn, ' ')) + help.substr(at, end - at);
            at = end;
        }
    }
    return text + kUsageTail;
}
