// A fast reader that takes records straight from JSON text, without building
// a value tree, for large documents such as imported flop bundles. It reads
// only what it expects: at anything else (another type, a repeated or unknown
// key, text that is not JSON) it gives up, and the caller reads the text again
// through parse_json and the record readers, which name exactly what is
// wrong. What it does accept, it reads to the very values those would give.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/json_read.h"

namespace tevlo {

class JsonScan {
public:
    explicit JsonScan(std::string_view text) : s_(text) {}

    bool failed() const { return failed_; }
    // Where the next read starts, as an index into the text.
    std::size_t offset() const { return i_; }
    // Marks the scan as given up; returns false for `return scan.give_up();`.
    bool give_up() {
        failed_ = true;
        return false;
    }

    bool string(std::string& out);
    bool f32(float& out);
    bool count(std::uint64_t& out);  // a whole number, 0 or more
    bool boolean(bool& out);
    // True (and consumed) when the next value is null; otherwise nothing is read.
    bool null();

    // Arrays and objects: begin, then `while (scan.next(']', first))` reads
    // the separators; after the loop check failed().
    bool begin_array() { return open('['); }
    bool begin_object() { return open('{'); }
    bool next(char close, bool& first);
    // An object's key and its colon; the view lasts until the next key.
    bool key(std::string_view& out);
    // Only blanks are left.
    bool at_end();

private:
    void blanks();
    bool open(char c);
    bool number_text(std::string_view& token, bool& integral);

    std::string_view s_;
    std::size_t i_ = 0;
    bool failed_ = false;
    std::string key_;
};

// Field scanners of the common kinds.
bool scan_string(JsonScan& s, std::string& out);
bool scan_f32(JsonScan& s, float& out);
// As scan_f32, and null reads as NaN.
bool scan_f32_or_null(JsonScan& s, float& out);
bool scan_bool(JsonScan& s, bool& out);

template <class T, class ScanElement>
bool scan_list(JsonScan& s, std::vector<T>& out, ScanElement scan_element) {
    if (!s.begin_array()) return false;
    out.clear();
    for (bool first = true; s.next(']', first);) {
        T item{};
        if (!scan_element(s, item)) return false;
        out.push_back(std::move(item));
    }
    return !s.failed();
}

bool scan_string_list(JsonScan& s, std::vector<std::string>& out);
bool scan_f32_list(JsonScan& s, std::vector<float>& out);

// A record written as an object, through the same field table as
// read_record; gives up on the array form, on unknown or repeated keys, on a
// missing required field and on fields without a scanner.
template <class R, std::size_t N>
bool scan_record(JsonScan& s, const std::array<JsonField<R>, N>& fields, R& out) {
    out = R{};
    std::array<bool, N> met{};
    if (!s.begin_object()) return false;
    for (bool first = true; s.next('}', first);) {
        std::string_view key;
        if (!s.key(key)) return false;
        std::size_t i = 0;
        while (i < N && key != fields[i].name && (fields[i].alias.empty() || key != fields[i].alias)) ++i;
        if (i == N || met[i] || !fields[i].scan) return s.give_up();
        met[i] = true;
        if (!fields[i].scan(s, out)) return false;
    }
    if (s.failed()) return false;
    for (std::size_t i = 0; i < N; ++i) {
        if (fields[i].required && !met[i]) return s.give_up();
    }
    return true;
}

}  // namespace tevlo
