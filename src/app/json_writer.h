// The streaming JSON writer: compact text straight from records, without a
// value tree, in either number form of single-precision values.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/json_value.h"

namespace tevlo {

// How single-precision numbers are written. Widened: as the double they widen
// to (0.3f → 0.30000001192092896), the form of command replies, which pass
// through a value tree. Shortest: the shortest text that reads back as the same
// float (0.3f → 0.3), the form of event payloads.
enum class FloatForm : unsigned char { Widened, Shortest };

struct JsonWriter {
    std::string out;
    FloatForm floats = FloatForm::Shortest;
    // One entry per open array or object: whether it holds an element yet.
    std::vector<char> open;
    bool after_key = false;
};

void json_begin_object(JsonWriter& w);
void json_end_object(JsonWriter& w);
void json_begin_array(JsonWriter& w);
void json_end_array(JsonWriter& w);
// Inside an object: writes the key; the next value written is its value.
void json_key(JsonWriter& w, std::string_view key);

void json_null(JsonWriter& w);
void json_bool(JsonWriter& w, bool v);
void json_uint(JsonWriter& w, std::uint64_t v);
void json_int(JsonWriter& w, std::int64_t v);
void json_double(JsonWriter& w, double v);  // null when not finite
void json_float(JsonWriter& w, float v);    // by w.floats; null when not finite
void json_string(JsonWriter& w, std::string_view v);
// Writes a value tree in reply form (its doubles written as doubles).
void json_value(JsonWriter& w, const JsonValue& v);

// Appends `text` as a quoted, escaped JSON string: quote and backslash escaped,
// control characters as \b \t \n \f \r or \u00xx, everything else unchanged.
void append_json_string(std::string& out, std::string_view text);
// The same without the quotes around it: a string's text quoted piece by
// piece (cut anywhere) reads as the text quoted whole.
void append_json_string_content(std::string& out, std::string_view text);
// The length append_json_string_content gives `text`.
std::size_t json_string_content_length(std::string_view text);

// Compact text of a value tree.
std::string json_text(const JsonValue& v);

}  // namespace tevlo
