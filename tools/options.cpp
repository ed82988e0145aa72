// SPDX-License-Identifier: MIT
// options.cpp - see options.h.
#include "options.h"

#include <cstring>

#include "failure.h"

const char *const kUsage =
    "usage: internstat [-u | -c [--sort=ORDER] | -t N | --json] [-z] [--crlf]\n"
    "                  [--skip-bad] [--sample | [--] FILE...]\n"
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
    "                    beyond the distinct lines prints them all, 0 prints none\n"
    "      --json        print the report as one JSON object\n"
    "  -z, --zero-terminated  lines end at a NUL byte, in and out (find -print0,\n"
    "                    sort -z), so keys may hold LFs\n"
    "      --crlf        drop a CR that ends a line (else it is part of the key)\n"
    "      --skip-bad    skip lines holding a NUL byte instead of failing; the\n"
    "                    report counts them, and standard error says how many\n"
    "      --sample      read the built-in sample key set instead of FILEs\n"
    "  -h, --help        print this help\n"
    "      --version     print the version\n"
    "  --                what follows is a FILE, even when it starts with '-'\n"
    "--unique, --count, --top and --json exclude each other.  Options take\n"
    "their value as --top=N or --top N, -t3 or -t 3; short ones cluster (-uz).\n"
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

enum class Id { Unique, Count, Sort, Top, Json, Zero, Crlf, SkipBad, Sample, Help, Version };

// One option the tool knows, by its long and short names.
struct KnownOption {
    const char *name;  // long name, without "--"
    char letter;       // short name, or 0
    bool takesValue;
    Id id;
};

constexpr KnownOption kKnownOptions[] = {
    {"unique", 'u', false, Id::Unique},   {"count", 'c', false, Id::Count},
    {"sort", 0, true, Id::Sort},          {"top", 't', true, Id::Top},
    {"json", 0, false, Id::Json},         {"zero-terminated", 'z', false, Id::Zero},
    {"crlf", 0, false, Id::Crlf},         {"skip-bad", 0, false, Id::SkipBad},
    {"sample", 0, false, Id::Sample},     {"help", 'h', false, Id::Help},
    {"version", 0, false, Id::Version},
};

[[noreturn]] void usageError(const std::string &what) { throw Failure{what + " (see internstat --help)", 2}; }

// The known option with this long name, or this letter; null if none.
const KnownOption *findOption(const std::string &name) {
    for (const KnownOption &known : kKnownOptions)
        if (name == known.name) return &known;
    return nullptr;
}
const KnownOption *findOption(char letter) {
    for (const KnownOption &known : kKnownOptions)
        if (letter == known.letter) return &known;
    return nullptr;
}

// A count of lines: digits only; one beyond what 64 bits hold means all.
uint64_t parseCount(const std::string &text) {
    if (text.empty()) usageError("--top takes a whole number, not ''");
    uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') usageError("--top takes a whole number, not '" + text + "'");
        const auto digit = static_cast<uint64_t>(c - '0');
        value = value > (UINT64_MAX - digit) / 10 ? UINT64_MAX : value * 10 + digit;
    }
    return value;
}

void setMode(Options &options, Mode mode) {
    if (options.mode != Mode::Report && options.mode != mode)
        usageError("--unique, --count, --top and --json exclude each other");
    options.mode = mode;
}

void apply(Options &options, Id id, const std::string &value) {
    switch (id) {
        case Id::Unique: setMode(options, Mode::Unique); break;
        case Id::Count: setMode(options, Mode::Count); break;
        case Id::Json: setMode(options, Mode::Json); break;
        case Id::Top:
            setMode(options, Mode::Top);
            options.top = parseCount(value);
            break;
        case Id::Sort:
            if (value != "first" && value != "count") usageError("--sort takes 'first' or 'count', not '" + value + "'");
            setMode(options, Mode::Count);
            options.byCount = value == "count";
            break;
        case Id::Zero: options.zeroTerminated = true; break;
        case Id::Crlf: options.crlf = true; break;
        case Id::SkipBad: options.skipBad = true; break;
        case Id::Sample: options.sample = true; break;
        case Id::Help: options.help = true; break;
        case Id::Version: options.version = true; break;
    }
}

}  // namespace

Options parseOptions(int argc, char **argv) {
    Options options;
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
            options.files.push_back(arg);
        } else if (arg == "--") {
            onlyFiles = true;
        } else if (arg[1] == '-') {
            const size_t equals = arg.find('=');
            const std::string name = arg.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
            const KnownOption *option = findOption(name);
            if (option == nullptr) usageError("unknown option '" + arg.substr(0, equals) + "'");
            const char *attached = equals == std::string::npos ? nullptr : argv[i] + equals + 1;
            if (!option->takesValue && attached != nullptr) usageError("--" + name + " takes no value");
            apply(options, option->id, option->takesValue ? valueOf(i, "--" + name, attached) : std::string());
        } else {
            for (size_t j = 1; j < arg.size(); ++j) {
                const KnownOption *option = findOption(arg[j]);
                if (option == nullptr) usageError("unknown option '-" + std::string(1, arg[j]) + "'");
                if (option->takesValue) {
                    const char *rest = j + 1 < arg.size() ? argv[i] + j + 1 : nullptr;
                    apply(options, option->id, valueOf(i, "-" + std::string(1, arg[j]), rest));
                    break;
                }
                apply(options, option->id, std::string());
            }
        }
    }
    if (options.sample && !options.files.empty()) usageError("--sample takes no FILE");
    return options;
}
