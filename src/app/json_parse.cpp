/*
 * Parses JSON text into a JsonValue by recursive descent over a cursor into the text. Each failure
 * records a message and an end offset, which position_text turns into a line and column. In
 * arguments mode the parser also keeps a stack of object keys and array positions, so an error can
 * name the value it occurred in, shortened when deep. Objects are filled straight into their
 * ordered entry vector: a repeated key keeps its first position and takes the later value.
 * Duplicate lookup scans linearly and switches to a hash index once an object grows past 16
 * entries.
 */
#include "app/json_parse.h"

#include "common/format.h"
#include "common/text.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <string>
#include <unordered_map>
#include <vector>

namespace tevlo {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// One step of the way from the top value to the one being read: an object's
// key, or an array's position.
struct PathStep {
    const std::string* key = nullptr;
    std::size_t index = 0;
};

// A key as a path names it: bare when it is a plain name, else quoted (short).
std::string path_key_text(const std::string& key) {
    // A key is printed bare only when it is non-empty, at most kQuotedMost bytes long, and made of
    // ASCII letters, digits and underscores; otherwise the quote_str_short text is used.
    const bool plain = !key.empty() && key.size() <= kQuotedMost &&
                       std::all_of(key.begin(), key.end(), [](char c) {
                           return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
                       });
    return plain ? key : quote_str_short(key);
}

// Steps named before the path is cut short: the first and the last few.
constexpr std::size_t kPathHead = 2;
constexpr std::size_t kPathTail = 4;

// Keys are joined with dots and positions are written as [n], so a path reads like a.b[2]. With 8
// key steps a..h (more than 2 + 4 + 1), the output is "a.b.….e.f.g.h"; cutting starts only when at
// least two steps would be hidden.
std::string path_text(const std::vector<PathStep>& path) {
    std::string out;
    for (std::size_t k = 0; k < path.size(); ++k) {
        if (k == kPathHead && path.size() > kPathHead + kPathTail + 1) {
            out += ".…";
            // Set one short of the first tail step because the loop's ++k moves onto it.
            k = path.size() - kPathTail - 1;
            continue;
        }
        if (path[k].key) {
            if (!out.empty()) out += '.';
            out += path_key_text(*path[k].key);
        } else {
            out += '[' + std::to_string(path[k].index) + ']';
        }
    }
    return out;
}

struct Parser {
    std::string_view s;
    std::size_t i = 0;
    int depth = 0;
    const char* message = nullptr;
    std::size_t error_end = 0;  // the error is reported at the byte before this offset
    // Arguments mode: an error names the path to the value it was found in.
    bool arguments = false;
    std::vector<PathStep> path;
    std::string where;  // the path at the error, in arguments mode

    // The path is captured here because the pops in array() and object() happen only after
    // success, so at failure the path still holds every step down to the faulty value.
    bool fail(const char* msg, std::size_t end) {
        message = msg;
        error_end = end;
        if (arguments) where = path_text(path);
        return false;
    }

    bool at_end() const { return i >= s.size(); }

    // After an element of a list or object: the closing bracket (`closed`
    // set), or a comma and the start of another element. False on an error.
    bool after_element(char close, const char* eof_message, const char* expected_message, bool& closed) {
        closed = false;
        skip_ws();
        // Most failures pass i + 1, the offset just past the offending byte, because position_text
        // reports the column of the byte before error_end.
        if (at_end()) return fail(eof_message, s.size());
        if (s[i] == close) {
            ++i;
            closed = true;
            return true;
        }
        if (s[i] != ',') return fail(expected_message, i + 1);
        ++i;
        skip_ws();
        if (at_end()) return fail("EOF while parsing a value", s.size());
        // Catching the closer right after a comma gives "[1,]" the message "trailing comma"
        // instead of "expected value".
        if (s[i] == close) return fail("trailing comma", i + 1);
        return true;
    }

    void skip_ws() {
        while (i < s.size()) {
            char c = s[i];
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
            ++i;
        }
    }

    bool value(JsonValue& out) {
        skip_ws();
        if (at_end()) return fail("EOF while parsing a value", s.size());
        switch (s[i]) {
            case 'n':
                out = nullptr;
                return ident("null");
            case 't':
                out = true;
                return ident("true");
            case 'f':
                out = false;
                return ident("false");
            case '"': {
                std::string text;
                if (!string(text)) return false;
                out = std::move(text);
                return true;
            }
            case '[':
            case '{': {
                // Depth counts the containers being parsed; refusing at kJsonMaxDepth keeps deep
                // nesting from exhausting the recursion stack.
                if (depth >= kJsonMaxDepth) return fail("recursion limit exceeded", i + 1);
                ++depth;
                bool ok = s[i] == '[' ? array(out) : object(out);
                --depth;
                return ok;
            }
            default:
                if (s[i] == '-' || is_digit(s[i])) return number(out);
                return fail("expected value", i + 1);
        }
    }

    bool ident(std::string_view word) {
        // The first letter was matched by the switch in value(), so comparing starts at the
        // second.
        ++i;
        for (std::size_t k = 1; k < word.size(); ++k) {
            if (at_end()) return fail("EOF while parsing a value", s.size());
            if (s[i] != word[k]) return fail("expected ident", i + 1);
            ++i;
        }
        return true;
    }

    // The digits of a fraction or exponent: at least one.
    bool digits_after() {
        if (at_end()) return fail("EOF while parsing a value", s.size());
        if (!is_digit(s[i])) return fail("invalid number", i + 1);
        while (i < s.size() && is_digit(s[i])) ++i;
        return true;
    }

    bool number(JsonValue& out) {
        const std::size_t start = i;
        const bool negative = s[i] == '-';
        if (negative) ++i;
        if (at_end()) return fail("EOF while parsing a value", s.size());
        std::uint64_t significand = 0;
        bool overflow = false;
        if (s[i] == '0') {
            ++i;
            // A leading zero may not be followed by another digit, so "01" fails here.
            if (i < s.size() && is_digit(s[i])) return fail("invalid number", i + 1);
        } else if (is_digit(s[i])) {
            constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
            while (i < s.size() && is_digit(s[i])) {
                std::uint64_t d = static_cast<std::uint64_t>(s[i] - '0');
                // This tests whether significand * 10 + d would exceed the uint64 maximum; after
                // overflow, digits are still consumed and the text is re-read as a double.
                if (significand > (kMax - d) / 10) overflow = true;
                if (!overflow) significand = significand * 10 + d;
                ++i;
            }
        } else {
            return fail("invalid number", i + 1);
        }
        bool is_float = false;
        if (i < s.size() && s[i] == '.') {
            ++i;
            if (!digits_after()) return false;
            is_float = true;
        }
        if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
            ++i;
            if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
            if (!digits_after()) return false;
            is_float = true;
        }
        // Unsigned integers stay uint64, and negatives down to -2^63 become int64. Larger negative
        // magnitudes become double, and "-0" becomes -0.0.
        if (!is_float && !overflow) {
            if (!negative) {
                out = significand;
            } else if (significand == 0) {
                out = -0.0;  // a negative zero has no integer form
            } else if (significand <= (std::uint64_t{1} << 63)) {
                // Negating in unsigned arithmetic handles 2^63 itself: "-9223372036854775808"
                // becomes the int64 minimum without signed overflow.
                out = static_cast<std::int64_t>(std::uint64_t{0} - significand);
            } else {
                out = -static_cast<double>(significand);
            }
            return true;
        }
        // Fractions, exponents and overflowed integers are all converted from their full text,
        // sign included.
        return float_value(s.substr(start, i - start), out);
    }

    // Converts checked number text to the nearest double; beyond the double
    // range it is refused, below it becomes zero.
    bool float_value(std::string_view text, JsonValue& out) {
        double v = 0.0;
        auto res = std::from_chars(text.data(), text.data() + text.size(), v);
        if (res.ec == std::errc{}) {
            out = v;
            return true;
        }
        // from_chars reports out-of-range for both too-large and too-small values. The magnitude
        // tells them apart: "1e400" gives 401 and is refused, while "1e-400" gives -399 and
        // becomes zero of the same sign.
        if (decimal_magnitude(text) > 0) return fail("number out of range", i);
        out = text[0] == '-' ? -0.0 : 0.0;
        return true;
    }

    // Power of ten of the first significant digit, plus one; clamped.
    static long decimal_magnitude(std::string_view text) {
        // int_digits counts integer-part digits, and leading_zeros counts zeros before the first
        // non-zero digit on either side of the point. For "0.00123e5" that is 1 - 3 + 5 = 3, since
        // the value is 123.
        std::size_t k = text[0] == '-' ? 1 : 0;
        long int_digits = 0;
        long leading_zeros = 0;  // zeros before the first significant digit
        bool seen = false;
        bool in_fraction = false;
        for (; k < text.size() && text[k] != 'e' && text[k] != 'E'; ++k) {
            if (text[k] == '.') {
                in_fraction = true;
                continue;
            }
            if (!in_fraction) ++int_digits;
            if (!seen) {
                if (text[k] == '0') {
                    ++leading_zeros;
                } else {
                    seen = true;
                }
            }
        }
        // A significand of only zeros counts as the lowest possible magnitude, so it becomes a
        // signed zero rather than an error.
        if (!seen) return std::numeric_limits<long>::min();
        long exp = 0;
        if (k < text.size()) {
            ++k;
            bool neg = false;
            if (text[k] == '+' || text[k] == '-') neg = text[k++] == '-';
            for (; k < text.size(); ++k) {
                // Exponent digits stop accumulating past 10^8, which keeps a very long exponent
                // from overflowing long while the result stays far beyond any double's range.
                if (exp < 100000000) exp = exp * 10 + (text[k] - '0');
            }
            if (neg) exp = -exp;
        }
        return int_digits - leading_zeros + exp;
    }

    bool hex4(std::uint32_t& out) {
        // With fewer than four bytes left, the cursor jumps to the end and the error is reported
        // as end of text.
        if (s.size() - i < 4) {
            i = s.size();
            return fail("EOF while parsing a string", s.size());
        }
        std::uint32_t v = 0;
        bool ok = true;
        // All four characters are read before judging, so an invalid escape is reported at the end
        // of the four-digit group.
        for (int k = 0; k < 4; ++k) {
            int d = hex_digit_value(s[i + k]);
            if (d < 0) ok = false;
            v = (v << 4) | static_cast<std::uint32_t>(d < 0 ? 0 : d);
        }
        i += 4;
        if (!ok) return fail("invalid escape", i);
        out = v;
        return true;
    }

    bool unicode_escape(std::string& out) {
        std::uint32_t first = 0;
        if (!hex4(first)) return false;
        // A low surrogate cannot start a pair, so it is refused with the message text below.
        if (first >= 0xDC00 && first <= 0xDFFF) return fail("lone leading surrogate in hex escape", i);
        if (first < 0xD800 || first > 0xDBFF) {
            append_utf8(out, first);
            return true;
        }
        for (char expected : {'\\', 'u'}) {
            if (at_end()) return fail("EOF while parsing a string", s.size());
            if (s[i] != expected) return fail("unexpected end of hex escape", i + 1);
            ++i;
        }
        std::uint32_t second = 0;
        if (!hex4(second)) return false;
        if (second < 0xDC00 || second > 0xDFFF) return fail("lone leading surrogate in hex escape", i);
        // For example, D83D then DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        append_utf8(out, 0x10000 + ((first - 0xD800) << 10) + (second - 0xDC00));
        return true;
    }

    // At the opening quote.
    bool string(std::string& out) {
        ++i;
        // `run` marks the start of the current unescaped span, which is copied in one append when
        // an escape or the closing quote is reached.
        std::size_t run = i;
        while (true) {
            if (at_end()) return fail("EOF while parsing a string", s.size());
            unsigned char c = static_cast<unsigned char>(s[i]);
            if (c == '"') {
                out.append(s.data() + run, i - run);
                ++i;
                // UTF-8 is checked once on the finished string, covering raw bytes and escape
                // output alike; the error points just past the closing quote.
                if (!is_valid_utf8(out)) return fail("invalid unicode code point", i);
                return true;
            }
            if (c < 0x20) {
                return fail("control character (\\u0000-\\u001F) found while parsing a string", i + 1);
            }
            if (c != '\\') {
                ++i;
                continue;
            }
            out.append(s.data() + run, i - run);
            ++i;
            if (at_end()) return fail("EOF while parsing a string", s.size());
            const char e = s[i++];
            if (const char plain = json_escaped_char(e)) {
                out.push_back(plain);
            } else if (e == 'u') {
                if (!unicode_escape(out)) return false;
            } else {
                return fail("invalid escape", i);
            }
            run = i;
        }
    }

    // At the opening bracket.
    bool array(JsonValue& out) {
        ++i;
        out = JsonValue::array();
        skip_ws();
        if (at_end()) return fail("EOF while parsing a list", s.size());
        if (s[i] == ']') {
            ++i;
            return true;
        }
        while (true) {
            JsonValue element;
            // The element's position is the array's size before it is appended.
            if (arguments) path.push_back({nullptr, out.size()});
            if (!value(element)) return false;
            if (arguments) path.pop_back();
            out.push_back(std::move(element));
            bool closed = false;
            if (!after_element(']', "EOF while parsing a list", "expected `,` or `]`", closed)) return false;
            if (closed) return true;
        }
    }

    // At the opening brace. A repeated key keeps its first place and takes the
    // later value (in arguments mode as well).
    bool object(JsonValue& out) {
        ++i;
        out = JsonValue::object();
        // Keys are unique by construction here, so the plain vector underneath
        // the ordered map is filled directly.
        using Entries = JsonValue::object_t::Container;
        Entries& entries = out.get_ref<JsonValue::object_t&>();
        // Stays empty until find_key first sees more than 16 entries and builds it from them.
        std::unordered_map<std::string, std::size_t> index;  // used once the object grows large
        skip_ws();
        if (at_end()) return fail("EOF while parsing an object", s.size());
        if (s[i] == '}') {
            ++i;
            return true;
        }
        if (s[i] != '"') return fail("key must be a string", i + 1);
        while (true) {
            std::string key;
            if (!string(key)) return false;
            const std::size_t key_end = i;
            const std::size_t found = find_key(entries, index, key);
            // The step points at the local `key`, so it must be popped before `key` is moved into
            // the entries below.
            if (arguments) path.push_back({&key, 0});
            skip_ws();
            if (at_end()) return fail("EOF while parsing an object", s.size());
            if (s[i] != ':') return fail("expected `:`", i + 1);
            ++i;
            JsonValue v;
            if (!value(v)) return false;
            if (arguments) path.pop_back();

            if (found < entries.size()) {
                // Duplicate key: the value is replaced, but the entry keeps its original position.
                entries[found].second = std::move(v);
            } else {
                // Once the index exists it must track every new key; before that, find_key builds
                // it from the entries when first needed.
                if (!index.empty()) index.emplace(key, entries.size());
                entries.emplace_back(std::move(key), std::move(v));
            }

            bool closed = false;
            if (!after_element('}', "EOF while parsing an object", "expected `,` or `}`", closed)) return false;
            if (closed) return true;
            // After a comma only a quoted key may follow, so `{"a":1,2}` fails here.
            if (s[i] != '"') return fail("key must be a string", i + 1);
        }
    }

    // The place of `key` among the entries read so far, or their count.
    template <class Entries>
    static std::size_t find_key(const Entries& entries, std::unordered_map<std::string, std::size_t>& index,
                                const std::string& key) {
        // Small objects are scanned directly; larger ones build the hash index once and reuse it
        // for every later key.
        constexpr std::size_t kLinearLimit = 16;
        if (entries.size() <= kLinearLimit) {
            for (std::size_t k = 0; k < entries.size(); ++k)
                if (entries[k].first == key) return k;
            return entries.size();
        }
        if (index.empty()) {
            for (std::size_t k = 0; k < entries.size(); ++k) index.emplace(entries[k].first, k);
        }
        const auto it = index.find(key);
        return it != index.end() ? it->second : entries.size();
    }
};

std::string position_text(std::string_view s, std::size_t end) {
    std::size_t line = 1;
    std::size_t line_start = 0;
    for (std::size_t k = 0; k < end && k < s.size(); ++k) {
        if (s[k] == '\n') {
            ++line;
            line_start = k + 1;
        }
    }
    return " at line " + std::to_string(line) + " column " + std::to_string(end - line_start);
}

JsonResult<JsonValue> parse_text(std::string_view text, bool arguments) {
    Parser p;
    p.s = text;
    p.arguments = arguments;
    JsonValue v;
    bool ok = p.value(v);
    if (ok) {
        p.skip_ws();
        // The top value must be followed only by blanks; anything else is reported at its first
        // byte.
        if (!p.at_end()) ok = p.fail("trailing characters", p.i + 1);
    }
    if (!ok) {
        const std::string where = p.where.empty() ? std::string() : "`" + p.where + "`: ";
        return json_failure<JsonValue>(where + p.message + position_text(text, p.error_end));
    }
    return json_success(std::move(v));
}

}  // namespace

JsonResult<JsonValue> parse_json(std::string_view text) { return parse_text(text, false); }

// This differs from parse_json only in recording the path used to name the failing value.
JsonResult<JsonValue> parse_json_arguments(std::string_view text) { return parse_text(text, true); }

}  // namespace tevlo
