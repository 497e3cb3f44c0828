/*
 * Writes compact JSON text into a JsonWriter's string through a sequence of begin, key and value
 * calls, without building a value tree. The writer's `open` stack holds one flag per open
 * container, and `after_key` marks an object value that is still pending; before_value and
 * json_key read both to decide where commas go. Calls must nest properly: every begin needs its
 * end, and json_key is called only directly inside an object. json_value and json_text write a
 * whole value tree through the same calls.
 */
#include "app/json_writer.h"

#include <charconv>
#include <cmath>

#include "app/json_number.h"

namespace tevlo {
namespace {

// Commas between elements: every value or key after the first in its container
// is preceded by one; a value right after its key is not.
void before_value(JsonWriter& w) {
    // A value that follows its key takes no comma. Clearing the flag here sends the next value in
    // the object back through the comma check.
    if (w.after_key) {
        w.after_key = false;
        return;
    }
    // At top level `open` is empty and nothing is written between values. Inside a container the
    // flag is set after the first element, so every later element gets a comma.
    if (!w.open.empty()) {
        if (w.open.back()) w.out.push_back(',');
        w.open.back() = 1;
    }
}

}  // namespace

void append_json_string_content(std::string& out, std::string_view text) {
    static const char kHex[] = "0123456789abcdef";
    // Unescaped bytes are copied in runs rather than one at a time. `run` marks where the current
    // run starts; the run is flushed when an escape is needed and once more at the end.
    std::size_t run = 0;  // start of the pending unescaped run
    for (std::size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        // Bytes from 0x80 up pass through unchanged, so UTF-8 sequences are copied as they are.
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(text.data() + run, i - run);
        run = i + 1;
        switch (c) {
            case '"': out.append("\\\""); break;
            case '\\': out.append("\\\\"); break;
            case '\b': out.append("\\b"); break;
            case '\t': out.append("\\t"); break;
            case '\n': out.append("\\n"); break;
            case '\f': out.append("\\f"); break;
            case '\r': out.append("\\r"); break;
            default:
                out.append("\\u00");
                out.push_back(kHex[c >> 4]);
                out.push_back(kHex[c & 0xF]);
        }
    }
    out.append(text.data() + run, text.size() - run);
}

std::size_t json_string_content_length(std::string_view text) {
    std::size_t n = text.size();
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        const bool short_form = c == '"' || c == '\\' || c == '\b' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
        n += short_form ? 1 : 5;
    }
    return n;
}

void append_json_string(std::string& out, std::string_view text) {
    out.push_back('"');
    append_json_string_content(out, text);
    out.push_back('"');
}

void json_begin_object(JsonWriter& w) {
    before_value(w);
    w.out.push_back('{');
    w.open.push_back(0);
}

void json_end_object(JsonWriter& w) {
    // Pops without checking, so it must match a preceding json_begin_object; the same holds for
    // json_end_array.
    w.open.pop_back();
    w.out.push_back('}');
}

void json_begin_array(JsonWriter& w) {
    before_value(w);
    w.out.push_back('[');
    w.open.push_back(0);
}

void json_end_array(JsonWriter& w) {
    w.open.pop_back();
    w.out.push_back(']');
}

void json_key(JsonWriter& w, std::string_view key) {
    // Keys need `open` to be non-empty and do not pass through before_value. A key sets its
    // container's element flag itself and leaves after_key set, so the value that follows takes no
    // comma.
    if (w.open.back()) w.out.push_back(',');
    w.open.back() = 1;
    append_json_string(w.out, key);
    w.out.push_back(':');
    w.after_key = true;
}

void json_null(JsonWriter& w) {
    before_value(w);
    w.out.append("null");
}

void json_bool(JsonWriter& w, bool v) {
    before_value(w);
    w.out.append(v ? "true" : "false");
}

void json_uint(JsonWriter& w, std::uint64_t v) {
    before_value(w);
    // 24 bytes hold the longest 64-bit decimal, which is 20 characters, so to_chars always fits.
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    w.out.append(buf, r.ptr);
}

void json_int(JsonWriter& w, std::int64_t v) {
    before_value(w);
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    w.out.append(buf, r.ptr);
}

void json_double(JsonWriter& w, double v) {
    before_value(w);
    // JSON has no NaN or infinity, so those values are written as null.
    if (std::isfinite(v)) {
        append_json_f64(w.out, v);
    } else {
        w.out.append("null");
    }
}

void json_float(JsonWriter& w, float v) {
    before_value(w);
    if (!std::isfinite(v)) {
        w.out.append("null");
    } else if (w.floats == FloatForm::Widened) {
        append_json_f64(w.out, static_cast<double>(v));
    } else {
        append_json_f32(w.out, v);
    }
}

void json_string(JsonWriter& w, std::string_view v) {
    before_value(w);
    append_json_string(w.out, v);
}

void json_value(JsonWriter& w, const JsonValue& v) {
    switch (v.type()) {
        case JsonValue::value_t::null:
        // A discarded value is written as null, the same as an actual null.
        case JsonValue::value_t::discarded:
            json_null(w);
            break;
        case JsonValue::value_t::boolean:
            json_bool(w, v.get<bool>());
            break;
        case JsonValue::value_t::number_unsigned:
            json_uint(w, v.get<std::uint64_t>());
            break;
        case JsonValue::value_t::number_integer:
            json_int(w, v.get<std::int64_t>());
            break;
        case JsonValue::value_t::number_float:
            json_double(w, v.get<double>());
            break;
        case JsonValue::value_t::string:
            json_string(w, v.get_ref<const std::string&>());
            break;
        case JsonValue::value_t::array:
            json_begin_array(w);
            for (const JsonValue& e : v) json_value(w, e);
            json_end_array(w);
            break;
        case JsonValue::value_t::object:
            json_begin_object(w);
            // Keys come out in the object's insertion order, which JsonValue keeps.
            for (auto it = v.begin(); it != v.end(); ++it) {
                json_key(w, it.key());
                json_value(w, it.value());
            }
            json_end_object(w);
            break;
        case JsonValue::value_t::binary:
            // Never produced by this back end; written as an array of bytes.
            json_begin_array(w);
            for (auto b : v.get_binary()) json_uint(w, b);
            json_end_array(w);
            break;
    }
}

std::string json_text(const JsonValue& v) {
    // A fresh writer keeps its default Shortest float form, which a value tree never uses.
    JsonWriter w;
    json_value(w, v);
    return std::move(w.out);
}

}  // namespace tevlo
