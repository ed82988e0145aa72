// internstat - intern the lines of its input with the hash table module and
// report how they lay out: probe lengths, runs, shared hashes and memory.
//
// Each input is read into memory at once, and every line is turned into a
// NUL-terminated key in place, so the table borrows the keys straight from
// the input buffers; they stay alive until the table is released.  Nothing
// is written to standard output until every input has been interned, so an
// error leaves no half-written report or key list behind.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "hashtab.h"
#include "sample_keys.h"

#ifndef INTERNSTAT_VERSION
#define INTERNSTAT_VERSION "0.0.0"
#endif

namespace {

constexpr const char *kUsage =
    "usage: internstat [options] [FILE...]\n"
    "\n"
    "Interns each line of the FILEs (standard input for '-' or no FILE) as one key\n"
    "and reports how the key set lays out in the table.  With no FILE and standard\n"
    "input a terminal, reports on the built-in sample key set.\n"
    "\n"
    "options:\n"
    "  --sample     report on the built-in sample key set\n"
    "  --json       print the report as one JSON object\n"
    "  --unique     print each distinct line once, in order of first occurrence\n"
    "  --crlf       drop a CR that ends a line (otherwise it is part of the key)\n"
    "  --skip-bad   skip lines holding a NUL byte and count them, instead of failing\n"
    "  --help       print this help\n"
    "  --version    print the version\n";

// Inputs above this size show progress on a terminal's standard error.
constexpr size_t kProgressThreshold = size_t{64} << 20;

struct Options {
    bool sample = false;
    bool json = false;
    bool unique = false;
    bool crlf = false;
    bool skipBad = false;
    std::vector<std::string> files;
};

// One input held in memory; `bytes` has one spare byte after the data so
// that a last line without a newline can be terminated in place.
struct Input {
    std::string name;
    std::unique_ptr<char[]> bytes;
    size_t size = 0;
};

struct Key {
    const char *bytes;
    uint32_t length;
    uint64_t lineNumber;  // in its input, for messages
};

// Failures end the program with one line on stderr and this exit status.
struct Failure {
    std::string message;
    int status;
};

double millisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

// ---------------------------------------------------------------------------
// Reading.

class Progress {
public:
    explicit Progress(size_t totalBytes)
        : on_(totalBytes > kProgressThreshold && isatty(STDERR_FILENO) == 1) {}
    void show(const char *what, size_t done, size_t total) {
        if (!on_) return;
        std::fprintf(stderr, "\rinternstat: %s %zu/%zu MiB", what, done >> 20, total >> 20);
        shown_ = true;
    }
    ~Progress() {
        if (shown_) std::fputs("\r\033[K", stderr);
    }
    Progress(const Progress &) = delete;
    Progress &operator=(const Progress &) = delete;

private:
    bool on_;
    bool shown_ = false;
};

std::string errnoText(int error) { return std::strerror(error); }

// Reads all of `fd` into `input`.  A regular file is read into a buffer of
// its size; a pipe or terminal into a buffer that doubles as needed.
void readAll(int fd, Input &input) {
    struct stat info{};
    const bool known = fstat(fd, &info) == 0;
    if (known && S_ISDIR(info.st_mode)) throw Failure{input.name + ": " + errnoText(EISDIR), 1};
    size_t capacity = 1 << 16;
    const bool regular = known && S_ISREG(info.st_mode);
    if (regular) capacity = static_cast<size_t>(info.st_size) + 1;
    Progress progress(regular ? capacity : 0);

    input.bytes.reset(new (std::nothrow) char[capacity]);
    if (!input.bytes) throw Failure{input.name + ": out of memory reading the input", 1};
    size_t size = 0;
    for (;;) {
        if (size + 1 >= capacity) {
            if (regular) {  // the file grew while being read: take what fits
                break;
            }
            std::unique_ptr<char[]> bigger(new (std::nothrow) char[capacity * 2]);
            if (!bigger) throw Failure{input.name + ": out of memory reading the input", 1};
            std::memcpy(bigger.get(), input.bytes.get(), size);
            input.bytes = std::move(bigger);
            capacity *= 2;
        }
        const size_t chunk = std::min<size_t>(capacity - 1 - size, size_t{16} << 20);
        const ssize_t got = read(fd, input.bytes.get() + size, chunk);
        if (got < 0) {
            if (errno == EINTR) continue;
            throw Failure{input.name + ": " + errnoText(errno), 1};
        }
        if (got == 0) break;
        size += static_cast<size_t>(got);
        progress.show("reading", size, capacity - 1);
    }
    input.size = size;
}

Input readInput(const std::string &name) {
    Input input;
    if (name == "-") {
        input.name = "<stdin>";
        readAll(STDIN_FILENO, input);
        return input;
    }
    input.name = name;
    const int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw Failure{name + ": " + errnoText(errno), 1};
    struct Close {
        int fd;
        ~Close() { close(fd); }
    } closeOnReturn{fd};
    readAll(fd, input);
    return input;
}

// ---------------------------------------------------------------------------
// Interning.

struct Interned {
    uint64_t lines = 0;
    uint64_t skipped = 0;
    std::vector<Key> distinct;  // in order of first occurrence
    double readMs = 0;
    double internMs = 0;
};

uint32_t keyHash(const char *key) {  // the table's own hash, as documented
    uint32_t h = 0;
    for (auto *p = reinterpret_cast<const unsigned char *>(key); *p != 0; ++p) h = h * 31u + *p;
    return h;
}

// Cuts `input` into lines and terminates each in place.  A line holding a
// NUL byte is an error, or with --skip-bad is counted and left out.
std::vector<Key> splitLines(Input &input, const Options &options, Interned &out) {
    std::vector<Key> lines;
    char *const end = input.bytes.get() + input.size;  // end has a spare byte
    uint64_t lineNumber = 0;
    for (char *line = input.bytes.get(); line < end;) {
        char *newline = static_cast<char *>(std::memchr(line, '\n', static_cast<size_t>(end - line)));
        char *stop = newline != nullptr ? newline : end;
        char *next = newline != nullptr ? newline + 1 : end;
        ++lineNumber;
        if (options.crlf && stop > line && stop[-1] == '\r') --stop;
        const size_t length = static_cast<size_t>(stop - line);
        if (std::memchr(line, '\0', length) != nullptr) {
            if (!options.skipBad) {
                throw Failure{input.name + ":" + std::to_string(lineNumber) +
                                  ": line contains a NUL byte (--skip-bad skips such lines)",
                              1};
            }
            ++out.skipped;
        } else if (length > UINT32_MAX) {
            throw Failure{input.name + ":" + std::to_string(lineNumber) + ": line too long", 1};
        } else {
            *stop = '\0';
            try {
                lines.push_back({line, static_cast<uint32_t>(length), lineNumber});
            } catch (const std::bad_alloc &) {
                throw Failure{input.name + ":" + std::to_string(lineNumber) + ": out of memory", 1};
            }
        }
        line = next;
    }
    return lines;
}

// Interns `lines` in order, collecting each new key in out.distinct.
//
// Each search follows three dependent loads (slot, entry, key bytes), which
// miss the cache once the table outgrows it.  Lines are independent, so the
// loop starts those loads for later lines while it interns the current one:
// the slot kPrefetchDistance lines ahead, the entry in that slot half as far
// ahead, and its key a quarter as far.  The slot layout is the table's
// documented interface; a prefetch made stale by an enlargement is harmless.
void internLines(zelHashTable &table, const Input &input, const std::vector<Key> &lines,
                 Interned &out) {
    constexpr size_t kPrefetchDistance = 16;
    uint32_t homes[kPrefetchDistance] = {};  // hashes of the lines ahead, by index mod distance
    Progress progress(input.size);
    const size_t count = lines.size();
    for (size_t i = 0; i < count && i < kPrefetchDistance; ++i) homes[i] = keyHash(lines[i].bytes);
    for (size_t i = 0; i < count; ++i) {
        const uint32_t mask = table.slotCount - 1;
        if (i + kPrefetchDistance / 2 < count) {
            const zelHashEntry *ahead = table.slots[homes[(i + kPrefetchDistance / 2) % kPrefetchDistance] & mask];
            if (ahead != nullptr) __builtin_prefetch(ahead);
        }
        if (i + kPrefetchDistance / 4 < count) {
            const zelHashEntry *ahead = table.slots[homes[(i + kPrefetchDistance / 4) % kPrefetchDistance] & mask];
            if (ahead != nullptr) __builtin_prefetch(ahead->key);
        }
        const Key &key = lines[i];
        const uint32_t before = table.entryCount;
        if (zelHashIntern(&table, key.bytes, nullptr) != zelStatusSuccess) {
            throw Failure{input.name + ":" + std::to_string(key.lineNumber) +
                              ": out of memory: the table could not take this key",
                          1};
        }
        if (table.entryCount != before) {
            try {
                out.distinct.push_back(key);
            } catch (const std::bad_alloc &) {
                throw Failure{input.name + ":" + std::to_string(key.lineNumber) +
                                  ": out of memory listing the distinct keys",
                              1};
            }
        }
        if (i + kPrefetchDistance < count) {
            const uint32_t home = keyHash(lines[i + kPrefetchDistance].bytes);
            homes[i % kPrefetchDistance] = home;
            __builtin_prefetch(&table.slots[home & (table.slotCount - 1)]);
        }
        if ((i & 0xFFFFF) == 0) progress.show("interning", static_cast<size_t>(key.bytes - input.bytes.get()), input.size);
    }
}

// ---------------------------------------------------------------------------
// Analysis of the finished table.

// Probe lengths counted in slots inspected: a key found at its home slot
// costs 1; a search for an absent key costs the occupied run below its home
// slot plus the empty slot that ends it.
struct Histogram {
    static constexpr int kBuckets = 10;  // 1, 2, 3, 4, 5-8, ..., 129-256, 257+
    uint64_t counts[kBuckets] = {};
    uint64_t total = 0;
    uint64_t sum = 0;
    uint64_t max = 0;

    static int bucketOf(uint64_t length) {
        if (length <= 4) return static_cast<int>(length) - 1;
        int bucket = 4;
        for (uint64_t top = 8; length > top && bucket < kBuckets - 1; top *= 2) ++bucket;
        return bucket;
    }
    static std::string label(int bucket) {
        if (bucket < 4) return std::to_string(bucket + 1);
        const uint64_t low = (uint64_t{1} << (bucket - 2)) + 1;
        if (bucket == kBuckets - 1) return std::to_string(low) + "+";
        return std::to_string(low) + "-" + std::to_string(low * 2 - 2);
    }
    void add(uint64_t length) {
        ++counts[bucketOf(length)];
        ++total;
        sum += length;
        max = std::max(max, length);
    }
    double mean() const { return total == 0 ? 0.0 : static_cast<double>(sum) / static_cast<double>(total); }
};

struct HashGroup {
    uint32_t hash;
    std::vector<const char *> keys;
};

struct Report {
    uint64_t lines = 0, distinct = 0, duplicates = 0, skipped = 0;
    uint32_t slotCount = 0, growLimit = 0, entryCount = 0, enlargements = 0;
    double loadFactor = 0;
    Histogram hit, miss;
    uint64_t longestRun = 0;
    uint64_t keysSharingHash = 0, hashGroups = 0;
    std::vector<HashGroup> groups;  // largest first
    uint64_t slotBytes = 0, entryBytes = 0;
    double readMs = 0, internMs = 0, analyseMs = 0;
    std::vector<std::string> warnings;
};

Report analyse(const zelHashTable &table, const Interned &interned) {
    const auto start = std::chrono::steady_clock::now();
    Report r;
    r.lines = interned.lines;
    r.skipped = interned.skipped;
    r.distinct = interned.distinct.size();
    r.duplicates = r.lines - r.distinct;
    r.slotCount = table.slotCount;
    r.growLimit = table.growLimit;
    r.entryCount = table.entryCount;
    for (uint32_t n = table.slotCount; n > 256; n /= 2) ++r.enlargements;
    r.loadFactor = static_cast<double>(r.distinct) / table.slotCount;

    const uint32_t mask = table.slotCount - 1;
    uint32_t empty = 0;  // some empty slot: a live table always has one
    while (table.slots[empty] != nullptr) ++empty;
    // Walking upward from an empty slot, `runLength` is the occupied run at
    // and below each slot: a miss whose home is that slot inspects it + 1.
    uint64_t runLength = 0;
    for (uint32_t step = 1; step <= table.slotCount; ++step) {
        const uint32_t i = (empty + step) & mask;
        const zelHashEntry *entry = table.slots[i];
        runLength = entry == nullptr ? 0 : runLength + 1;
        r.longestRun = std::max(r.longestRun, runLength);
        r.miss.add(runLength + 1);
        if (entry != nullptr) r.hit.add(((keyHash(entry->key) - i) & mask) + 1);
    }

    std::vector<std::pair<uint32_t, const char *>> byHash;
    byHash.reserve(interned.distinct.size());
    for (const Key &key : interned.distinct) byHash.emplace_back(keyHash(key.bytes), key.bytes);
    std::stable_sort(byHash.begin(), byHash.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    for (size_t i = 0; i < byHash.size();) {
        size_t j = i + 1;
        while (j < byHash.size() && byHash[j].first == byHash[i].first) ++j;
        if (j - i > 1) {
            r.keysSharingHash += j - i;
            ++r.hashGroups;
            HashGroup group{byHash[i].first, {}};
            for (size_t k = i; k < j; ++k) group.keys.push_back(byHash[k].second);
            r.groups.push_back(std::move(group));
        }
        i = j;
    }
    std::stable_sort(r.groups.begin(), r.groups.end(),
                     [](const HashGroup &a, const HashGroup &b) { return a.keys.size() > b.keys.size(); });
    if (r.groups.size() > 5) r.groups.resize(5);

    r.slotBytes = uint64_t{table.slotCount} * sizeof(zelHashEntry *);
    r.entryBytes = r.distinct * sizeof(zelHashEntry);
    r.readMs = interned.readMs;
    r.internMs = interned.internMs;
    r.analyseMs = millisecondsSince(start);

    if (!r.groups.empty() && r.groups.front().keys.size() >= 8) {
        r.warnings.push_back(std::to_string(r.groups.front().keys.size()) +
                             " keys share one hash: every search for them walks their whole group, "
                             "so keys built to collide make each call linear in their number");
    }
    if (r.hit.max > 32 || r.miss.max > 64) {
        r.warnings.push_back("long probe runs: a hit inspects up to " + std::to_string(r.hit.max) +
                             " slots and a miss up to " + std::to_string(r.miss.max));
    }
    return r;
}

// ---------------------------------------------------------------------------
// Output.

// A key shown in the text report: printable ASCII as is, other bytes as \xNN.
std::string printable(const char *key) {
    std::string out;
    for (auto *p = reinterpret_cast<const unsigned char *>(key); *p != 0; ++p) {
        if (*p >= 0x20 && *p < 0x7F && *p != '\\') {
            out += static_cast<char>(*p);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", *p);
            out += escaped;
        }
    }
    return out;
}

// A key as a JSON string.  Keys are bytes, not text: ASCII stays, every
// other byte becomes the code point of the same number (\u00NN), which keeps
// the output valid JSON for any input.
std::string jsonString(const char *key) {
    std::string out = "\"";
    for (auto *p = reinterpret_cast<const unsigned char *>(key); *p != 0; ++p) {
        if (*p == '"' || *p == '\\') {
            out += '\\';
            out += static_cast<char>(*p);
        } else if (*p >= 0x20 && *p < 0x7F) {
            out += static_cast<char>(*p);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04X", *p);
            out += escaped;
        }
    }
    return out + "\"";
}

std::string bar(uint64_t count, uint64_t largest) {
    constexpr int kWidth = 40;
    if (count == 0 || largest == 0) return "";
    const int length = std::max(1, static_cast<int>(count * kWidth / largest));
    return std::string(static_cast<size_t>(length), '#');
}

void printHistogram(std::string &out, const char *title, const Histogram &h) {
    char line[160];
    std::snprintf(line, sizeof line, "%s (mean %.2f, max %" PRIu64 " slots inspected)\n", title,
                  h.mean(), h.max);
    out += line;
    const uint64_t largest = *std::max_element(std::begin(h.counts), std::end(h.counts));
    int last = Histogram::kBuckets - 1;
    while (last > 0 && h.counts[last] == 0) --last;
    for (int b = 0; b <= last; ++b) {
        const double share = h.total == 0 ? 0.0 : 100.0 * static_cast<double>(h.counts[b]) / static_cast<double>(h.total);
        std::snprintf(line, sizeof line, "  %8s %10" PRIu64 " %5.1f%% %s\n", Histogram::label(b).c_str(),
                      h.counts[b], share, bar(h.counts[b], largest).c_str());
        out += line;
    }
}

std::string textReport(const Report &r) {
    std::string out;
    char line[256];
    std::snprintf(line, sizeof line,
                  "keys\n  lines read      %12" PRIu64 "\n  distinct keys   %12" PRIu64
                  "\n  duplicates      %12" PRIu64 "\n",
                  r.lines, r.distinct, r.duplicates);
    out += line;
    if (r.skipped != 0) {
        std::snprintf(line, sizeof line, "  skipped (NUL)   %12" PRIu64 "\n", r.skipped);
        out += line;
    }
    std::snprintf(line, sizeof line,
                  "table\n  slotCount       %12u\n  growLimit       %12u\n  entryCount      %12u\n"
                  "  enlargements    %12u\n  load factor     %12.3f\n  longest run     %12" PRIu64
                  " occupied slots\n",
                  r.slotCount, r.growLimit, r.entryCount, r.enlargements, r.loadFactor, r.longestRun);
    out += line;
    printHistogram(out, "probe length, successful search", r.hit);
    printHistogram(out, "probe length, unsuccessful search from each home slot", r.miss);

    std::snprintf(line, sizeof line,
                  "shared hashes\n  %" PRIu64 " keys in %" PRIu64 " groups that share one full hash%s\n",
                  r.keysSharingHash, r.hashGroups, r.groups.empty() ? "" : "; the largest:");
    out += line;
    for (const HashGroup &g : r.groups) {
        std::snprintf(line, sizeof line, "  0x%08X  %zu keys:", g.hash, g.keys.size());
        out += line;
        for (size_t k = 0; k < g.keys.size() && k < 4; ++k) out += " " + printable(g.keys[k]);
        if (g.keys.size() > 4) out += " ...";
        out += "\n";
    }
    std::snprintf(line, sizeof line,
                  "memory\n  slot array      %12" PRIu64 " bytes\n  entry records   %12" PRIu64
                  " bytes (%zu each, before allocator overhead)\n  total           %12" PRIu64
                  " bytes, %.1f per key\n",
                  r.slotBytes, r.entryBytes, sizeof(zelHashEntry), r.slotBytes + r.entryBytes,
                  r.distinct == 0 ? 0.0 : static_cast<double>(r.slotBytes + r.entryBytes) / static_cast<double>(r.distinct));
    out += line;
    std::snprintf(line, sizeof line, "time\n  read %.1f ms, intern %.1f ms, analyse %.1f ms\n", r.readMs,
                  r.internMs, r.analyseMs);
    out += line;
    for (const std::string &w : r.warnings) out += "warning: " + w + "\n";
    return out;
}

std::string jsonHistogram(const Histogram &h) {
    char head[128];
    std::snprintf(head, sizeof head, "{\"mean\": %.4f, \"max\": %" PRIu64 ", \"buckets\": [", h.mean(), h.max);
    std::string out = head;
    for (int b = 0; b < Histogram::kBuckets; ++b) {
        out += (b != 0 ? ", " : "") + std::string("{\"range\": \"") + Histogram::label(b) +
               "\", \"count\": " + std::to_string(h.counts[b]) + "}";
    }
    return out + "]}";
}

std::string jsonReport(const Report &r) {
    char buf[512];
    std::snprintf(buf, sizeof buf,
                  "{\"lines\": %" PRIu64 ", \"distinct\": %" PRIu64 ", \"duplicates\": %" PRIu64
                  ", \"skipped\": %" PRIu64 ", \"slotCount\": %u, \"growLimit\": %u, \"entryCount\": %u"
                  ", \"enlargements\": %u, \"loadFactor\": %.6f, \"longestRun\": %" PRIu64 ", ",
                  r.lines, r.distinct, r.duplicates, r.skipped, r.slotCount, r.growLimit, r.entryCount,
                  r.enlargements, r.loadFactor, r.longestRun);
    std::string out = buf;
    out += "\"probeHit\": " + jsonHistogram(r.hit) + ", \"probeMiss\": " + jsonHistogram(r.miss);
    out += ", \"keysSharingHash\": " + std::to_string(r.keysSharingHash) +
           ", \"sharedHashGroups\": " + std::to_string(r.hashGroups) + ", \"largestHashGroups\": [";
    for (size_t g = 0; g < r.groups.size(); ++g) {
        out += (g != 0 ? ", " : "") + std::string("{\"hash\": ") + std::to_string(r.groups[g].hash) +
               ", \"size\": " + std::to_string(r.groups[g].keys.size()) + ", \"examples\": [";
        for (size_t k = 0; k < r.groups[g].keys.size() && k < 4; ++k)
            out += (k != 0 ? ", " : "") + jsonString(r.groups[g].keys[k]);
        out += "]}";
    }
    std::snprintf(buf, sizeof buf,
                  "], \"memory\": {\"slotArrayBytes\": %" PRIu64 ", \"entryBytes\": %" PRIu64
                  ", \"totalBytes\": %" PRIu64 "}, \"timeMs\": {\"read\": %.3f, \"intern\": %.3f, \"analyse\": %.3f}",
                  r.slotBytes, r.entryBytes, r.slotBytes + r.entryBytes, r.readMs, r.internMs, r.analyseMs);
    out += buf;
    out += ", \"warnings\": [";
    for (size_t w = 0; w < r.warnings.size(); ++w) out += (w != 0 ? ", " : "") + jsonString(r.warnings[w].c_str());
    return out + "]}\n";
}

std::string uniqueLines(const Interned &interned) {
    size_t bytes = 0;
    for (const Key &key : interned.distinct) bytes += key.length + 1;
    std::string out;
    out.reserve(bytes);
    for (const Key &key : interned.distinct) {
        out.append(key.bytes, key.length);
        out += '\n';
    }
    return out;
}

void writeAll(const std::string &text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t wrote = write(STDOUT_FILENO, text.data() + done, text.size() - done);
        if (wrote < 0) {
            if (errno == EINTR) continue;
            throw Failure{"standard output: " + errnoText(errno), 1};
        }
        done += static_cast<size_t>(wrote);
    }
}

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
            options.json = true;
        } else if (arg == "--unique") {
            options.unique = true;
        } else if (arg == "--crlf") {
            options.crlf = true;
        } else if (arg == "--skip-bad") {
            options.skipBad = true;
        } else if (arg == "--help" || arg == "-h") {
            writeAll(kUsage);
            std::exit(0);
        } else if (arg == "--version") {
            writeAll("internstat " INTERNSTAT_VERSION "\n");
            std::exit(0);
        } else {
            throw Failure{"unknown option '" + arg + "' (see internstat --help)", 2};
        }
    }
    if (options.sample && !options.files.empty())
        throw Failure{"--sample takes no FILE (see internstat --help)", 2};
    if (options.unique && options.json)
        throw Failure{"--unique and --json do not go together (see internstat --help)", 2};
    return options;
}

int run(int argc, char **argv) {
    const Options options = parseOptions(argc, argv);
    std::vector<Input> inputs;
    const auto readStart = std::chrono::steady_clock::now();
    if (options.sample || (options.files.empty() && isatty(STDIN_FILENO) == 1)) {
        const std::string lines = sampleKeyLines();
        Input sample;
        sample.name = "<sample>";
        sample.size = lines.size();
        sample.bytes.reset(new char[lines.size() + 1]);
        std::memcpy(sample.bytes.get(), lines.data(), lines.size());
        inputs.push_back(std::move(sample));
    } else if (options.files.empty()) {
        inputs.push_back(readInput("-"));
    } else {
        for (const std::string &name : options.files) inputs.push_back(readInput(name));
    }

    Interned interned;
    interned.readMs = millisecondsSince(readStart);
    zelHashTable table;
    if (zelHashTableInit(&table) != zelStatusSuccess) throw Failure{"out of memory setting up the table", 1};
    // The table borrows keys from `inputs`, which outlive it.
    struct Release {
        zelHashTable &table;
        ~Release() { zelHashTableFree(&table); }
    } release{table};

    const auto internStart = std::chrono::steady_clock::now();
    for (Input &input : inputs) {
        const std::vector<Key> lines = splitLines(input, options, interned);
        interned.lines += lines.size();
        internLines(table, input, lines, interned);
    }
    interned.internMs = millisecondsSince(internStart);

    if (options.unique) {
        writeAll(uniqueLines(interned));
    } else {
        Report report;
        try {
            report = analyse(table, interned);
        } catch (const std::bad_alloc &) {
            throw Failure{"out of memory analysing the table", 1};
        }
        writeAll(options.json ? jsonReport(report) : textReport(report));
    }
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    try {
        return run(argc, argv);
    } catch (const Failure &failure) {
        std::fprintf(stderr, "internstat: %s\n", failure.message.c_str());
        return failure.status;
    } catch (const std::bad_alloc &) {
        std::fputs("internstat: out of memory\n", stderr);
        return 1;
    }
}
