// options.cpp - see options.h.
#include "options.h"

#include <cerrno>
#include <cstdlib>

#include "failure.h"

const char *const kUsage =
    "usage: internstat [--json | --unique | --count | --top N] [--crlf] [--skip-bad] [FILE...]\n"
    "       internstat --sample [--json]\n"
    "\n"
    "Interns each line of the FILEs, in order, as one key in the hash table\n"
    "(standard input for '-' or no FILE), counts how often each key occurs, and\n"
    "reports how the key set lays out in the table.  With no FILE and standard\n"
    "input a terminal, it says so on standard error and reports on the built-in\n"
    "sample key set.  A line is the bytes before an LF; a last line without LF\n"
    "counts too.  Lines may be of any length.\n"
    "\n"
    "options:\n"
    "  --sample     report on the built-in sample key set\n"
    "  --json       print the report as one JSON object\n"
    "  --unique     print each distinct line once, in order of first occurrence,\n"
    "               as soon as it is read (what awk '!seen[$0]++' prints)\n"
    "  --count      print each distinct line once, in order of first occurrence,\n"
    "               as COUNT<TAB>LINE, after the whole input is read\n"
    "  --top N      print the N most frequent lines as COUNT<TAB>LINE, most\n"
    "               frequent first, ties in order of first occurrence\n"
    "  --crlf       drop a CR that ends a line (otherwise it is part of the key)\n"
    "  --skip-bad   skip lines holding a NUL byte instead of failing; the report\n"
    "               counts them, and standard error says how many were skipped\n"
    "  --help       print this help\n"
    "  --version    print the version\n"
    "\n"
    "Streaming: the input is read in chunks, and memory grows with the distinct\n"
    "keys, not with the input.  --unique writes each new line at once and flushes\n"
    "before every read that may wait (a pipe or a terminal), so it works at the\n"
    "end of a pipeline that never ends.  The report, --count and --top print\n"
    "nothing until the input is complete.\n"
    "\n"
    "NUL bytes: a key ends at its first NUL, so a line holding a NUL byte cannot\n"
    "be a key.  Such a line is an error (exit 1, naming FILE:LINE) unless\n"
    "--skip-bad is given.\n"
    "\n"
    "The report:\n"
    "  input          the FILEs read, \"standard input\", or \"built-in sample\"\n"
    "  lines read     every line, skipped ones included; distinct keys +\n"
    "                 duplicates + skipped (NUL) = lines read\n"
    "  slotCount      slots in the table; it starts at 256 and doubles\n"
    "  growLimit      slotCount / 3: a new key arriving at this many entries\n"
    "                 doubles the table\n"
    "  entryCount     entries the table counts\n"
    "  enlargements   doublings since 256 slots\n"
    "  load factor    distinct keys / slotCount\n"
    "  longest run    the most occupied slots in a row, wrapping around\n"
    "  probe length   slots a search inspects, in the finished table: a search\n"
    "                 starts at the key's home slot (hash modulo slotCount) and\n"
    "                 steps down until it finds the key (successful search) or\n"
    "                 an empty slot (unsuccessful search)\n"
    "    one search per distinct key     each key searched for once\n"
    "    one search per line read        each key weighted by its occurrences:\n"
    "                 what the searches for the input as read cost; \"above 8\"\n"
    "                 is the share of lines whose search inspected more than 8\n"
    "    unsuccessful search from each home slot   one absent key per slot:\n"
    "                 the occupied run at and below the slot, plus the empty\n"
    "                 slot that ends it\n"
    "                 Histogram rows: slots inspected, searches, share, bar.\n"
    "  shared hashes  keys whose full 32-bit hash equals another key's; they\n"
    "                 share a home slot in every table size.  Long keys are cut,\n"
    "                 with their length shown\n"
    "  memory         slot array and entry records (the table, in bytes, before\n"
    "                 allocator overhead), key copies (the blocks holding the\n"
    "                 keys' bytes), and the process's peak resident memory\n"
    "  time           milliseconds to read and intern, and to analyse\n"
    "In the JSON report a key that is valid UTF-8 is a string of the same text;\n"
    "any other key is an object {\"utf8\": false, \"hex\": \"...\"} holding its bytes.\n"
    "\n"
    "Exit status: 0 on success, 1 on a failure (a file that cannot be read, a\n"
    "NUL byte, out of memory, a failed write), 2 on a usage error.  On a failure\n"
    "one line on standard error says what and where; lines --unique has already\n"
    "written stay written.  Inputs over 64 MiB show progress on a terminal's\n"
    "standard error.\n";

namespace {

uint64_t parseCount(const char *text) {
    char *end = nullptr;
    errno = 0;
    const unsigned long long value = std::strtoull(text, &end, 10);
    if (text[0] < '0' || text[0] > '9' || *end != '\0' || errno == ERANGE || value == 0)
        throw Failure{std::string("--top takes a positive whole number, not '") + text + "'", 2};
    return value;
}

void setMode(Options &options, Mode mode) {
    if (options.mode != Mode::Report && options.mode != mode)
        throw Failure{"--json, --unique, --count and --top exclude each other (see internstat --help)", 2};
    options.mode = mode;
}

}  // namespace

Options parseOptions(int argc, char **argv) {
    Options options;
    bool onlyFiles = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (onlyFiles || arg == "-" || arg.empty() || arg[0] != '-') {
            options.files.push_back(arg);
        } else if (arg == "--") {
            onlyFiles = true;
        } else if (arg == "--sample") {
            options.sample = true;
        } else if (arg == "--json") {
            setMode(options, Mode::Json);
        } else if (arg == "--unique") {
            setMode(options, Mode::Unique);
        } else if (arg == "--count") {
            setMode(options, Mode::Count);
        } else if (arg == "--top") {
            if (i + 1 == argc) throw Failure{"--top needs a number (see internstat --help)", 2};
            setMode(options, Mode::Top);
            options.top = parseCount(argv[++i]);
        } else if (arg == "--crlf") {
            options.crlf = true;
        } else if (arg == "--skip-bad") {
            options.skipBad = true;
        } else if (arg == "--help" || arg == "-h") {
            options.help = true;
        } else if (arg == "--version") {
            options.version = true;
        } else {
            throw Failure{"unknown option '" + arg + "' (see internstat --help)", 2};
        }
    }
    if (options.sample && !options.files.empty())
        throw Failure{"--sample takes no FILE (see internstat --help)", 2};
    return options;
}
