// SPDX-License-Identifier: MIT
// key_model.h - a line's key as -f, -F and -i choose it, written plainly
// from the manual page's rules: split the whole line into its fields, keep
// the chosen ones it has, join them, fold the capitals.  No early exit, no
// search by words, nothing in place: the tool's tests and its fuzz target
// hold the tool's key finding (tools/key/key_choice.h) to it.
#ifndef ZEL_TESTS_TOOL_KEY_MODEL_H
#define ZEL_TESTS_TOOL_KEY_MODEL_H

#include <string>
#include <vector>

#include "key/key_choice.h"

namespace key_model {

// Every field of `line`: at each delimiter; or, for -F ' ', the runs of
// bytes other than space, TAB and LF.
inline std::vector<std::string> fields(const std::string &line, const KeyChoice &choice) {
    std::vector<std::string> out;
    if (choice.blanks) {
        std::string field;
        for (const char c : line + ' ') {
            if (c == ' ' || c == '\t' || c == '\n') {
                if (!field.empty()) out.push_back(field);
                field.clear();
            } else {
                field += c;
            }
        }
        return out;
    }
    std::string field;
    for (const char c : line) {
        if (c == choice.delimiter) {
            out.push_back(field);
            field.clear();
        } else {
            field += c;
        }
    }
    out.push_back(field);
    return out;
}

// Whether field `number` (from 1) is one of `ranges`.
inline bool chosen(const std::vector<FieldRange> &ranges, size_t number) {
    for (const FieldRange &range : ranges)
        if (number >= range.first && number <= range.last) return true;
    return false;
}

// The key of `line`, folded when the choice folds.
inline std::string key(const std::string &line, const KeyChoice &choice) {
    std::string out = line;
    if (!choice.fields.empty()) {
        const std::vector<std::string> all = fields(line, choice);
        std::vector<std::string> picked;
        for (size_t i = 0; i < all.size(); ++i)
            if (chosen(choice.fields, i + 1)) picked.push_back(all[i]);
        out.clear();
        for (size_t i = 0; i < picked.size(); ++i) out += (i == 0 ? "" : std::string(1, choice.delimiter)) + picked[i];
    }
    if (choice.foldCase)
        for (char &c : out)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

}  // namespace key_model

#endif
