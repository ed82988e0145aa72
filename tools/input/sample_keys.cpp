// SPDX-License-Identifier: MIT
// sample_keys.cpp - see sample_keys.h.
#include "input/sample_keys.h"

#include <cctype>
#include <string>

namespace {

// Builds a fixed list of keys, one per line, by combining three word tables. Each verb meets each
// noun, then the nouns alone give constants, members and paths, and a last pass adds one key per
// verb. With 20 verbs, 31 nouns and 8 suffixes the passes add 5580, 310 and 20 lines.
const char *const kVerbs[] = {"get",    "set",   "init",   "free",  "parse", "read",
                              "write",  "open",  "close",  "find",  "load",  "store",
                              "emit",   "visit", "resolve", "check", "build", "reset",
                              "lookup", "insert"};
const char *const kNouns[] = {"buffer", "token",  "symbol", "scope",   "node",   "type",
                              "header", "stream", "config", "context", "table",  "entry",
                              "module", "record", "string", "value",   "frame",  "block",
                              "field",  "index",  "path",   "socket",  "cache",  "queue",
                              "lexer",  "parser", "option", "Aa",      "BB",     "Ea",
                              "FB"};
const char *const kSuffixes[] = {"", "Count", "Size", "List", "Ptr", "Id", "Flags", "Ex"};

std::string capitalised(const char *word) {
    std::string out = word;
    // toupper is undefined for a negative char other than EOF, hence the inner cast.
    out[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(out[0])));
    return out;
}

}  // namespace

std::string sampleKeyLines() {
    std::string lines;
    auto add = [&lines](const std::string &key) {
        lines += key;
        lines += '\n';
    };
    for (const char *verb : kVerbs) {
        for (const char *noun : kNouns) {
            // "Aa" and "BB" pass through capitalised unchanged, so getAaCount and getBBCount
            // differ only in that pair, at the same position.
            for (const char *suffix : kSuffixes) add(verb + capitalised(noun) + suffix);
            add(std::string(verb) + "_" + noun);
        }
    }
    for (const char *noun : kNouns) {
        for (const char *suffix : kSuffixes) add("kMax" + capitalised(noun) + suffix);
        add(std::string("m_") + noun);
        // The noun is used twice, as in src/buffer/buffer_impl.cpp.
        add(std::string("src/") + noun + "/" + noun + "_impl.cpp");
    }
    // Symbol lists repeat names; a few repeats make the duplicate figures real.
    for (const char *verb : kVerbs) add(std::string(verb) + "Buffer");
    return lines;
}
