// SPDX-License-Identifier: MIT
// options.cpp - see options.h.
#include "options.h"

#include <climits>
#include <cstring>
#include <initializer_list>

#include "failure.h"
#include "text/escape.h"

const char *const kUsage =
    "usage: internstat [-u | -c [--sort=ORDER] | -t N | --json] [-d | --once |\n"
    "                  --min-count=N] [-f N [-F C]] [-i] [--stats=FILE [--json]]\n"
    "                  [--svg=FILE] [--no-timings] [-z] [--crlf] [--skip-bad]\n"
    "                  [--sample | [--] FILE...]\n"
    "\n"
    "Interns each line of the FILEs, in order, as one key in the hash table\n"
    "(standard input for '-' or no FILE), counts how often each key occurs, and\n"
    "reports how the key set lays out in the table, or prints the distinct\n"
    "lines.  A line is the bytes before an LF (a NUL with -z); a last line\n"
    "without one counts too.  Lines may be of any length.  With standard input\n"
    "a terminal, one line on standard error says so and how to end the input.\n"
    "\n"
    "options:\n"
    "  -u, --unique      print each distinct line once, in order of first\n"
    "                    occurrence, as soon as it is read (awk '!seen[$0]++')\n"
    "  -c, --count       print each distinct line once as COUNT<TAB>LINE, after\n"
    "                    the whole input is read, in order of first occurrence\n"
    "      --sort=ORDER  order --count's lines: 'first' (occurrence, the default)\n"
    "                    or 'count' (most frequent first); implies --count\n"
    "  -t, --top N       print the N most frequent lines as COUNT<TAB>LINE, most\n"
    "                    frequent first, ties in order of first occurrence; an N\n"
    "                    beyond the distinct lines prints them all, 0 prints none;\n"
    "                    -c -t N and --sort=count -t N mean the same\n"
    "      --json        print the report as one JSON object\n"
    "  -d, --repeated    of the lines -u, -c or -t print, only those seen more\n"
    "                    than once, as uniq -d does:  internstat -c -d access.log\n"
    "      --once        ... only those seen exactly once:  internstat -u --once\n"
    "      --min-count=N ... only those seen N times or more:  -t 10 --min-count=3\n"
    "  -f, --field=N     key each line on its field N (from 1), not on the whole\n"
    "                    line, and print the first line with each key\n"
    "  -F, --delimiter=C fields end at the byte C, a TAB by default; users per\n"
    "                    login shell:  internstat -c -F: -f7 /etc/passwd\n"
    "  -i, --ignore-case keys equal but for the case of ASCII letters are one\n"
    "                    key, printed as first spelt:  internstat -u -i words\n"
    "      --stats=FILE  with -u, -c or -t, write the report to FILE too (as JSON\n"
    "                    with --json), from the same pass:  -u --stats=report.txt\n"
    "      --svg=FILE    draw the table's layout as SVG into FILE, beside the\n"
    "                    report:  internstat --svg=layout.svg words\n"
    "      --no-timings  leave the times out of the report, so that reports of\n"
    "                    two runs compare:  internstat --no-timings words\n"
    "  -z, --zero-terminated  lines end at a NUL byte, in and out (find -print0,\n"
    "                    sort -z), so keys may hold LFs\n"
    "      --crlf        drop a CR that ends a line (else it is part of the key)\n"
    "      --skip-bad    skip lines holding a NUL byte instead of failing; the\n"
    "                    report counts them, and standard error says how many\n"
    "      --sample      read the built-in sample key set instead of FILEs\n"
    "  -h, --help        print this help\n"
    "      --version     print the version\n"
    "  --                what follows is a FILE, even when it starts with '-'\n"
    "Options take their value as --top=N or --top N, -t3 or -t 3; short ones\n"
    "cluster (-uz); a long one may be cut to a prefix no other shares (--uniq).\n"
    "-u excludes -c, --sort and -t; --json excludes them too, but for --stats.\n"
    "-d, --once and --min-count exclude each other and need -u, -c, -t or\n"
    "--sort; --stats needs one of those, -F needs -f, and --svg and\n"
    "--no-timings need a report: without -u, -c, -t and --sort, or with --stats.\n"
    "\n"
    "Streaming: the input is read in chunks, and memory grows with the distinct\n"
    "keys, not with the input.  --unique writes each new line at once and flushes\n"
    "before every read that may wait (a pipe or a terminal), so it works at the\n"
    "end of a pipeline that never ends.  Output to a terminal is written line by\n"
    "line, other output in blocks.  The report, --count and --top print nothing\n"
    "until the input is complete.\n"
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
    "Exit status: 0 on success, 1 on a failure (a file that cannot be read, a\n"
    "NUL byte, out of memory, a failed write), 2 on a usage error.  A file that\n"
    "cannot be read is reported and the others are still read; a NUL byte or\n"
    "out of memory stops at once.  Lines --unique has written stay written.\n"
    "Inputs over 64 MiB show progress on a terminal's standard error, unless\n"
    "standard output is the same terminal.\n";

namespace {

enum class Id {
    Unique, Count, Sort, Top, Json, Repeated, Once, MinCount, Field, Delimiter, IgnoreCase,
    Stats, Svg, NoTimings, Zero, Crlf, SkipBad, Sample, Help, Version,
};
constexpr size_t kIds = static_cast<size_t>(Id::Version) + 1;

// One option the tool knows, by its long and short names.
struct KnownOption {
    const char *name;  // long name, without "--"
    char letter;       // short name, or 0
    bool takesValue;
    Id id;
};

// In the order of --help, which an ambiguous abbreviation's message keeps.
constexpr KnownOption kKnownOptions[] = {
    {"unique", 'u', false, Id::Unique},
    {"count", 'c', false, Id::Count},
    {"sort", 0, true, Id::Sort},
    {"top", 't', true, Id::Top},
    {"json", 0, false, Id::Json},
    {"repeated", 'd', false, Id::Repeated},
    {"once", 0, false, Id::Once},
    {"min-count", 0, true, Id::MinCount},
    {"field", 'f', true, Id::Field},
    {"delimiter", 'F', true, Id::Delimiter},
    {"ignore-case", 'i', false, Id::IgnoreCase},
    {"stats", 0, true, Id::Stats},
    {"svg", 0, true, Id::Svg},
    {"no-timings", 0, false, Id::NoTimings},
    {"zero-terminated", 'z', false, Id::Zero},
    {"crlf", 0, false, Id::Crlf},
    {"skip-bad", 0, false, Id::SkipBad},
    {"sample", 0, false, Id::Sample},
    {"help", 'h', false, Id::Help},
    {"version", 0, false, Id::Version},
};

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
            case Id::Field: {
                const uint64_t field = wholeNumber(spelling, value);
                if (field == 0 || field > UINT_MAX)
                    usageError(spelling + " takes a field number from 1 to " + std::to_string(UINT_MAX) + ", not " +
                               quote(value));
                options_.field = static_cast<unsigned>(field);
                break;
            }
            case Id::Delimiter:
                if (value.size() != 1) usageError(spelling + " takes one byte, not " + quote(value));
                options_.delimiter = value[0];
                break;
            case Id::IgnoreCase: options_.ignoreCase = true; break;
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
                const Id mode = given(Id::Unique) ? Id::Unique
                                : given(Id::Count)  ? Id::Count
                                : given(Id::Sort)   ? Id::Sort
                                                    : Id::Top;
                usageError(spelled(Id::Json) + " and " + spelled(mode) + " exclude each other; with --stats=FILE, " +
                           "the report goes to FILE as JSON beside the lines");
            }
            options_.statsJson = given(Id::Json);
        } else if (given(Id::Json)) {
            options_.mode = Mode::Json;
        }
        exclude(Id::Repeated, {Id::Once, Id::MinCount});
        exclude(Id::Once, {Id::MinCount});
        for (const Id filter : {Id::Repeated, Id::Once, Id::MinCount})
            needs(filter, lines, "-u, -c, -t or --sort, whose lines it picks");
        needs(Id::Delimiter, given(Id::Field), "--field");
        needs(Id::Stats, lines, "-u, -c, -t or --sort; without them the report itself is printed");
        const bool report = !lines || given(Id::Stats);
        for (const Id reportOnly : {Id::Svg, Id::NoTimings})
            needs(reportOnly, report, "the report: give it without -u, -c, -t and --sort, or with --stats");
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
            if (!option.takesValue && attached != nullptr) usageError(spelling + " takes no value");
            parser.take(option, spelling, option.takesValue ? valueOf(i, spelling, attached) : std::string());
        } else {
            for (size_t j = 1; j < arg.size(); ++j) {
                const KnownOption &option = parser.shortOption(arg[j]);
                const std::string spelling = std::string("-") + arg[j];
                if (option.takesValue) {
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
