// SPDX-License-Identifier: MIT
// key_choice.cpp - see key_choice.h.
#include "key/key_choice.h"

#include "text/escape.h"
#include "text/printed.h"

namespace {

// The fields of a line in turn, as `choice` splits them.
class FieldCursor {
public:
    FieldCursor(const KeyChoice &choice, const char *line, size_t length)
        : line_(line), length_(length), delimiter_(choice.delimiter), blanks_(choice.blanks) {}

    // The next field's bounds; false when the line has no more.
    bool next(size_t &start, size_t &end) {
        // Leading blanks are skipped before the end test, so a line that is empty or has only
        // blanks left yields no further field, rather than an empty one.
        if (blanks_) {
            while (at_ < length_ && isBlank(line_[at_])) ++at_;
            if (at_ == length_) return false;
            start = end = at_;
            while (end < length_ && !isBlank(line_[end])) ++end;
            at_ = end;
            return true;
        }
        // After the last field `at_` is one past `length_`, so without this stop `length_ - at_`
        // would wrap around. A line "a:" split at ':' still gives its empty second field first:
        // `at_` is then 2, equal to the length, and the search covers zero bytes.
        if (done_) return false;
        const void *found = std::memchr(line_ + at_, delimiter_, length_ - at_);
        start = at_;
        end = found != nullptr ? static_cast<size_t>(static_cast<const char *>(found) - line_) : length_;
        done_ = found == nullptr;
        at_ = end + 1;
        return true;
    }

private:
    const char *line_;
    size_t length_;
    char delimiter_;
    bool blanks_;
    size_t at_ = 0;
    bool done_ = false;  // the last field was handed out
};

}  // namespace

KeyPlace placeKey(const KeyChoice &choice, const char *line, size_t length, char *out) {
    if (choice.fields.empty()) return {0, length, false};
    // `padded` keeps its default of false here, so the search stays within `length` and the caller
    // owes no readable bytes past the line.
    if (choice.oneField()) return fieldOf(line, length, choice.fields[0].first, choice.delimiter, choice.blanks);
    const std::vector<FieldRange> &ranges = choice.fields;
    FieldCursor cursor(choice, line, length);
    size_t range = 0, start = 0, end = 0;
    size_t keyStart = 0, keyEnd = 0, written = 0;
    unsigned field = 0, previous = 0;
    bool any = false, together = true;
    while (cursor.next(start, end)) {
        ++field;
        // One step to the next range is enough because the ranges are in increasing order and do
        // not touch. With 1,3-4, field 2 moves on to 3-4 and is skipped below, and field 5 ends
        // the loop. A range ending in kToTheEnd is not passed.
        if (field > ranges[range].last && ++range == ranges.size()) break;
        if (field < ranges[range].first) continue;
        // A field next to the last one taken keeps the key in one piece
        // while one delimiter separates them (a space for -F ' ').
        const bool adjacent = any && previous + 1 == field &&
                              (!choice.blanks || (start == keyEnd + 1 && line[keyEnd] == ' '));
        // With -F ' ' and fields 1-2, "a b" stays in place, but "a  b" or a TAB between them has
        // to be built, since the key joins its fields with one space.
        if (!any || (together && adjacent)) {
            if (!any) keyStart = start;
            keyEnd = end;
        } else {
            if (together) {
                // The key so far moves to `out`; what follows is appended.
                // Each write lands before the field it copies, which is
                // read before anything is written over it.
                written = keyEnd - keyStart;
                if (out != nullptr) std::memmove(out, line + keyStart, written);
                together = false;
            }
            // For "a:b:c" with fields 1,3, `written` is 1 here: the ':' goes to `out[1]`, "c" to
            // `out[2]`, and the length becomes 3. memmove is needed because `out` may be `line`.
            if (out != nullptr) {
                out[written] = choice.delimiter;
                std::memmove(out + written + 1, line + start, end - start);
            }
            // Counted even when `out` is null, so a measuring call returns the same length as the
            // writing one.
            written += 1 + end - start;
        }
        any = true;
        previous = field;
    }
    // The same place fieldOf gives for a missing field.
    if (!any) return {length, 0, false};
    if (together) return {keyStart, keyEnd - keyStart, false};
    return {0, written, true};
}

std::string fieldList(const std::vector<FieldRange> &fields) {
    std::string list;
    for (const FieldRange &range : fields) {
        if (!list.empty()) list += ',';
        list += std::to_string(range.first);
        // Tested before the plain range, which would otherwise print the sentinel as a number.
        if (range.last == FieldRange::kToTheEnd) {
            list += '-';
        } else if (range.last != range.first) {
            list += '-' + std::to_string(range.last);
        }
    }
    return list;
}

std::string delimiterText(char delimiter) {
    if (delimiter == '\\') return "\\\\";
    if (delimiter == '\t') return "\\t";
    // A plain char may be signed, and bytes from 0x80 up would then be negative; as unsigned, 0xFF
    // prints as \377.
    const auto byte = static_cast<unsigned char>(delimiter);
    if (byte >= 0x20 && byte < 0x7F) return std::string(1, delimiter);
    return printed("\\%03o", byte);
}

std::string keyDescription(const KeyChoice &choice) {
    std::string text = "the whole line";
    if (!choice.fields.empty()) {
        text = (choice.oneField() ? "field " : "fields ") + fieldList(choice.fields) + " of the line split at " +
               (choice.blanks ? std::string("runs of blanks") : "'" + delimiterText(choice.delimiter) + "'");
    }
    return choice.foldCase ? text + ", ASCII case folded" : text;
}

std::string keyJson(const KeyChoice &choice) {
    if (choice.fields.empty())
        return std::string("{\"fields\": null, \"delimiter\": null, \"ignoreCase\": ") +
               (choice.foldCase ? "true" : "false") + "}";
    const std::string list = fieldList(choice.fields);
    // The delimiter is a single char with no terminator, so it is passed with an explicit length
    // of 1.
    return "{\"fields\": " + jsonBytes(list.data(), list.size()) + ", \"delimiter\": " +
           jsonBytes(&choice.delimiter, 1) + ", \"ignoreCase\": " + (choice.foldCase ? "true" : "false") + "}";
}
