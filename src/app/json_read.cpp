/*
 * Builds the reading error texts and the field readers that check one JsonValue's kind and copy it
 * into a plain C++ value. Each reader returns an empty ReadError on success, else a message from
 * invalid_type_error or invalid_value_error, which name the value met through describe_json_value.
 * The optional readers wrap the plain ones and turn null into an empty optional, and the list
 * readers pass each element to read_list. keyed_error lets record readers put a field's key in
 * front of a message.
 */
#include "app/json_read.h"

#include <limits>

#include <cmath>

#include "app/json_number.h"
#include "common/format.h"

namespace tevlo {

std::string debug_quoted(std::string_view text) {
    static const char kHex[] = "0123456789abcdef";
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        switch (c) {
            case '"': out.append("\\\""); continue;
            case '\\': out.append("\\\\"); continue;
            case '\0': out.append("\\0"); continue;
            case '\t': out.append("\\t"); continue;
            case '\n': out.append("\\n"); continue;
            case '\r': out.append("\\r"); continue;
            default: break;
        }
        // C1 controls U+0080..U+009F are the two bytes C2 80..C2 9F.
        bool c1 = c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                  static_cast<unsigned char>(text[i + 1]) <= 0x9F;
        if (c < 0x20 || c == 0x7F || c1) {
            unsigned v = c1 ? static_cast<unsigned char>(text[++i]) : c;
            out.append("\\u{");
            if (v >= 0x10) out.push_back(kHex[v >> 4]);
            out.push_back(kHex[v & 0xF]);
            out.push_back('}');
            continue;
        }
        out.push_back(static_cast<char>(c));
    }
    out.push_back('"');
    return out;
}

// Only what quoted_part keeps is quoted; cut_note's text follows the closing quote.
std::string debug_quoted_short(std::string_view text) { return debug_quoted(quoted_part(text)) + cut_note(text); }

namespace {

// NaN and the infinities are named here, so json_f64_text is only given finite values.
std::string float_text(double v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
    return json_f64_text(v);
}

}  // namespace

// A discarded value is described as null and binary as a sequence; the return after the switch
// covers a type value outside the listed cases.
std::string describe_json_value(const JsonValue& v) {
    switch (v.type()) {
        case JsonValue::value_t::null:
        case JsonValue::value_t::discarded:
            return "null";
        case JsonValue::value_t::boolean:
            return v.get<bool>() ? "boolean `true`" : "boolean `false`";
        case JsonValue::value_t::number_unsigned:
            return "integer `" + std::to_string(v.get<std::uint64_t>()) + "`";
        case JsonValue::value_t::number_integer:
            return "integer `" + std::to_string(v.get<std::int64_t>()) + "`";
        case JsonValue::value_t::number_float:
            return "floating point `" + float_text(v.get<double>()) + "`";
        case JsonValue::value_t::string:
            return "string " + debug_quoted_short(v.get_ref<const std::string&>());
        case JsonValue::value_t::array:
        case JsonValue::value_t::binary:
            return "sequence";
        case JsonValue::value_t::object:
            return "map";
    }
    return "null";
}

std::string invalid_type_error(const JsonValue& met, std::string_view expected) {
    return "invalid type: " + describe_json_value(met) + ", expected " + std::string(expected);
}

std::string invalid_value_error(const JsonValue& met, std::string_view expected) {
    return "invalid value: " + describe_json_value(met) + ", expected " + std::string(expected);
}

std::string invalid_length_error(std::size_t given, std::string_view expected) {
    return "invalid length " + std::to_string(given) + ", expected " + std::string(expected);
}

std::string missing_field_error(std::string_view field) { return "missing field `" + std::string(field) + "`"; }

std::string duplicate_field_error(std::string_view field) {
    return "duplicate field `" + std::string(field) + "`";
}

namespace json_detail {

ReadError record_kind_error(const JsonValue& v, std::string_view record) {
    return invalid_type_error(v, "struct " + std::string(record));
}

std::string record_length_text(std::string_view record, std::size_t fields) {
    return "struct " + std::string(record) + " with " + std::to_string(fields) + " elements";
}

}  // namespace json_detail

// An error already led by this backquoted key is returned unchanged, so a message passed through
// twice never reads "`pot`: `pot`: …".
std::string keyed_error(std::string_view key, std::string error) {
    const std::string lead = "`" + std::string(key) + "`";
    if (error.starts_with(lead)) return error;
    return lead + ": " + error;
}

ReadError read_string(const JsonValue& v, std::string& out) {
    if (!v.is_string()) return invalid_type_error(v, "a string");
    out = v.get_ref<const std::string&>();
    return std::nullopt;
}

ReadError read_bool(const JsonValue& v, bool& out) {
    if (!v.is_boolean()) return invalid_type_error(v, "a boolean");
    out = v.get<bool>();
    return std::nullopt;
}

// Both integer kinds are accepted and converted to the nearest double, so integers beyond 2^53 may
// lose their low digits.
ReadError read_f64(const JsonValue& v, double& out) {
    switch (v.type()) {
        case JsonValue::value_t::number_unsigned:
            out = static_cast<double>(v.get<std::uint64_t>());
            return std::nullopt;
        case JsonValue::value_t::number_integer:
            out = static_cast<double>(v.get<std::int64_t>());
            return std::nullopt;
        case JsonValue::value_t::number_float:
            out = v.get<double>();
            return std::nullopt;
        default:
            return invalid_type_error(v, "f64");
    }
}

// The is_number check means read_f64 cannot fail here, which is why its result is not checked; the
// double then narrows to float, so 0.1 reads as the nearest float.
ReadError read_f32(const JsonValue& v, float& out) {
    if (!v.is_number()) return invalid_type_error(v, "f32");
    double d = 0.0;
    read_f64(v, d);
    out = static_cast<float>(d);
    return std::nullopt;
}

ReadError read_f32_or_null(const JsonValue& v, float& out) {
    if (v.is_null()) {
        out = std::numeric_limits<float>::quiet_NaN();
        return std::nullopt;
    }
    return read_f32(v, out);
}

// A signed integer passes when it is zero or more, so -1 gives "invalid value: integer `-1`,
// expected usize"; a floating value is a type error even when whole.
ReadError read_count(const JsonValue& v, std::uint64_t& out) {
    switch (v.type()) {
        case JsonValue::value_t::number_unsigned:
            out = v.get<std::uint64_t>();
            return std::nullopt;
        case JsonValue::value_t::number_integer: {
            std::int64_t i = v.get<std::int64_t>();
            if (i < 0) return invalid_value_error(v, "usize");
            out = static_cast<std::uint64_t>(i);
            return std::nullopt;
        }
        default:
            return invalid_type_error(v, "usize");
    }
}

ReadError read_string_list(const JsonValue& v, std::vector<std::string>& out) {
    return read_list(v, out, read_string);
}

ReadError read_f64_list(const JsonValue& v, std::vector<double>& out) { return read_list(v, out, read_f64); }

ReadError read_f32_list(const JsonValue& v, std::vector<float>& out) { return read_list(v, out, read_f32); }

// The inner value is read into a local first, so a failed read leaves out as it was; the two
// readers below follow the same pattern.
ReadError read_optional_count(const JsonValue& v, std::optional<std::uint64_t>& out) {
    if (v.is_null()) {
        out.reset();
        return std::nullopt;
    }
    std::uint64_t n = 0;
    if (ReadError err = read_count(v, n)) return err;
    out = n;
    return std::nullopt;
}

ReadError read_optional_bool(const JsonValue& v, std::optional<bool>& out) {
    if (v.is_null()) {
        out.reset();
        return std::nullopt;
    }
    bool b = false;
    if (ReadError err = read_bool(v, b)) return err;
    out = b;
    return std::nullopt;
}

ReadError read_optional_string(const JsonValue& v, std::optional<std::string>& out) {
    if (v.is_null()) {
        out.reset();
        return std::nullopt;
    }
    std::string s;
    if (ReadError err = read_string(v, s)) return err;
    out = std::move(s);
    return std::nullopt;
}

}  // namespace tevlo
