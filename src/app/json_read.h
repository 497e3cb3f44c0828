// Reading records from JSON values, with the reading error texts the page and
// the importer see ("missing field `pot`", "invalid type: null, expected f32").
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/json_value.h"

namespace tevlo {

// Empty on success, else the one error that ended the read.
using ReadError = std::optional<std::string>;

// How an unexpected value is named in an error: "null", "boolean `true`",
// "integer `-1`", "floating point `500.0`", "string \"22\"", "sequence", "map";
// a long string is quoted short (debug_quoted_short).
std::string describe_json_value(const JsonValue& v);

// `text` in double quotes with quote, backslash and control characters escaped
// (\", \\, \n, \u{1b}), as errors and console renderings quote strings.
std::string debug_quoted(std::string_view text);
// debug_quoted of the part a refusal quotes, then its length when cut
// (common/format.h): "\"abc\"… (1048576 bytes)".
std::string debug_quoted_short(std::string_view text);

std::string invalid_type_error(const JsonValue& met, std::string_view expected);
std::string invalid_value_error(const JsonValue& met, std::string_view expected);
std::string invalid_length_error(std::size_t given, std::string_view expected);
std::string missing_field_error(std::string_view field);
std::string duplicate_field_error(std::string_view field);

// Field readers. Each leaves `out` unspecified on failure.
ReadError read_string(const JsonValue& v, std::string& out);       // "a string"
ReadError read_bool(const JsonValue& v, bool& out);                // "a boolean"
ReadError read_f64(const JsonValue& v, double& out);               // "f64"; integers accepted
ReadError read_f32(const JsonValue& v, float& out);
// As read_f32, and null (how a missing figure is written) reads as NaN.
ReadError read_f32_or_null(const JsonValue& v, float& out);                // "f32"; via the double, may become infinite
ReadError read_count(const JsonValue& v, std::uint64_t& out);      // "usize"; non-negative integer only
ReadError read_string_list(const JsonValue& v, std::vector<std::string>& out);
ReadError read_f64_list(const JsonValue& v, std::vector<double>& out);
ReadError read_f32_list(const JsonValue& v, std::vector<float>& out);

// Optional values: null gives nothing, anything else is read as the inner type.
ReadError read_optional_count(const JsonValue& v, std::optional<std::uint64_t>& out);
ReadError read_optional_bool(const JsonValue& v, std::optional<bool>& out);
ReadError read_optional_string(const JsonValue& v, std::optional<std::string>& out);

// A list whose elements are read in turn by `read_element`; the first failing
// element ends the read ("a sequence" when `v` is no array).
template <class T, class ReadElement>
ReadError read_list(const JsonValue& v, std::vector<T>& out, ReadElement read_element) {
    if (!v.is_array()) return invalid_type_error(v, "a sequence");
    out.clear();
    out.reserve(v.size());
    for (const JsonValue& e : v) {
        T item{};
        if (ReadError err = read_element(e, item)) return err;
        out.push_back(std::move(item));
    }
    return std::nullopt;
}

class JsonScan;

// One field of a record: its key, an optional second key, whether it must be
// present (else it keeps the value the record was initialised with), how its
// value is read into the record, and, for records of large documents, how
// it is scanned straight from text (json_scan.h).
template <class R>
struct JsonField {
    std::string_view name;
    std::string_view alias;
    bool required = true;
    ReadError (*read)(const JsonValue&, R&) = nullptr;
    bool (*scan)(JsonScan&, R&) = nullptr;
};

namespace json_detail {
ReadError record_kind_error(const JsonValue& v, std::string_view record);
std::string record_length_text(std::string_view record, std::size_t fields);
}  // namespace json_detail

// A field's reading error led by the field's key ("`iterations`: invalid
// value: integer `-1`, expected usize"), unless it names the key first
// already.
std::string keyed_error(std::string_view key, std::string error);

// Reads record `record_name` (e.g. "SolveInput") into `out`, which starts from
// a default-constructed record (its defaults). An object is read by keys in their order (unknown keys skipped
// unread, a field met twice through its two keys refused, then the first absent
// required field in declaration order named); an array by position (a required
// field beyond the end refuses with the length error "struct X with N
// elements", elements beyond the fields with "fewer elements in array").
// Only the first `positional` fields (all by default) have a place in the
// array form: fields added later are read by key alone, so that an array
// reads as it always has. With `name_keys`, a field's own reading error is
// led by its key (keyed_error).
template <class R, std::size_t N>
ReadError read_record(const JsonValue& v, std::string_view record_name,
                      const std::array<JsonField<R>, N>& fields, R& out, std::size_t positional = N,
                      bool name_keys = false) {
    const auto field_error = [name_keys](const JsonField<R>& f, ReadError err) -> ReadError {
        if (!name_keys) return err;
        return keyed_error(f.name, std::move(*err));
    };
    out = R{};
    if (v.is_object()) {
        std::array<bool, N> met{};
        for (auto it = v.begin(); it != v.end(); ++it) {
            const std::string& key = it.key();
            for (std::size_t i = 0; i < N; ++i) {
                const JsonField<R>& f = fields[i];
                if (key != f.name && (f.alias.empty() || key != f.alias)) continue;
                if (met[i]) return duplicate_field_error(f.name);
                met[i] = true;
                if (ReadError err = f.read(it.value(), out)) return field_error(f, std::move(err));
                break;
            }
        }
        for (std::size_t i = 0; i < N; ++i) {
            if (fields[i].required && !met[i]) return missing_field_error(fields[i].name);
        }
        return std::nullopt;
    }
    if (v.is_array()) {
        const std::size_t given = v.size(), n = std::min(positional, N);
        for (std::size_t i = 0; i < n; ++i) {
            if (i >= given) {
                if (fields[i].required) {
                    return invalid_length_error(given, json_detail::record_length_text(record_name, n));
                }
                continue;
            }
            if (ReadError err = fields[i].read(v[i], out)) return field_error(fields[i], std::move(err));
        }
        if (given > n) return invalid_length_error(given, "fewer elements in array");
        return std::nullopt;
    }
    return json_detail::record_kind_error(v, record_name);
}

}  // namespace tevlo
