// Fuzz target for internstat's streaming path: the chunked line reader,
// the key arena and the counter over the real table.  The input's first
// bytes choose the chunk size (1..4096), the most a read returns and the
// batch size; the rest is the input text.  The lines, the distinct keys in
// order of first occurrence and their counts are compared with a plain
// model: split at LF, skip lines holding a NUL, count in a std::map.
//
// Built with -fsanitize=fuzzer it is a libFuzzer target; built with
// replay_main.cpp it replays its seeds and regression inputs as a test.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "key_counter.h"
#include "line_reader.h"

namespace {

[[noreturn]] void fail(const char *what, size_t where) {
    std::fprintf(stderr, "model mismatch: %s at %zu\n", what, where);
    std::abort();
}

struct Model {
    std::vector<std::string> lines;
    std::vector<std::string> distinct;  // in order of first occurrence
    std::map<std::string, uint64_t> counts;

    explicit Model(const std::string &text) {
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            lines.push_back(text.substr(start, end - start));
            start = end + 1;
        }
        for (const std::string &line : lines) {
            if (line.find('\0') != std::string::npos) continue;
            if (counts[line]++ == 0) distinct.push_back(line);
        }
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 4) return 0;
    const size_t chunk = 1 + ((data[0] | data[1] << 8) % 4096);
    const size_t piece = 1 + data[2];
    const size_t batch = 1 + data[3] % 16;
    const std::string text(reinterpret_cast<const char *>(data) + 4, size - 4);
    const Model model(text);

    size_t offset = 0;
    LineReader reader(
        [&](char *buffer, size_t capacity) {
            const size_t length = std::min({piece, capacity, text.size() - offset});
            std::memcpy(buffer, text.data() + offset, length);
            offset += length;
            return static_cast<ssize_t>(length);
        },
        chunk);
    KeyCounter counter;
    std::vector<LineReader::Line> lines(batch);
    size_t seen = 0;
    while (const size_t count = reader.next(lines.data(), batch)) {
        for (size_t i = 0; i < count; ++i, ++seen) {
            const LineReader::Line &line = lines[i];
            if (seen >= model.lines.size() || std::string(line.bytes, line.length) != model.lines[seen])
                fail("line", seen);
            if (line.bytes[line.length] != '\0') fail("line not terminated", seen);
            uint32_t hash;
            if (!keyHash(line.bytes, line.length, hash)) continue;
            if (counter.add(line.bytes, line.length, hash) == KeyCounter::Added::OutOfMemory)
                fail("out of memory", seen);
        }
    }
    if (reader.error() != 0 || seen != model.lines.size() || reader.lineNumber() != seen)
        fail("end of input", seen);

    const std::vector<const char *> keys = counter.keysInOrder();
    if (keys.size() != model.distinct.size()) fail("distinct keys", keys.size());
    for (size_t i = 0; i < keys.size(); ++i) {
        if (model.distinct[i] != keys[i]) fail("key order", i);
        if (counter.counts()[i] != model.counts.at(model.distinct[i])) fail("count", i);
    }
    return 0;
}
