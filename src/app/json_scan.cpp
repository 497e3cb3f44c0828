#include "app/json_scan.h"

#include <charconv>
#include <cstdint>

#include "app/json_parse.h"
#include "common/text.h"

namespace tevlo {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Integers of this many digits or fewer are exact as doubles, as the value
// tree holds them before they become floats.
constexpr std::size_t kExactDigits = 15;

}  // namespace

void JsonScan::blanks() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r')) ++i_;
}

bool JsonScan::open(char c) {
    blanks();
    if (i_ >= s_.size() || s_[i_] != c) return give_up();
    ++i_;
    return true;
}

// A false return means either the closer was consumed or the scan failed, and callers tell these
// apart through the failure state. Every element but the first must follow a comma, and a comma
// right before the closer fails, so [1,] is refused while [] and [1] end normally.
bool JsonScan::next(char close, bool& first) {
    if (failed_) return false;
    blanks();
    if (i_ >= s_.size()) return give_up();
    if (s_[i_] == close) {
        ++i_;
        return false;
    }
    if (!first) {
        if (s_[i_] != ',') return give_up();
        ++i_;
        blanks();
        if (i_ < s_.size() && s_[i_] == close) return give_up();  // a trailing comma
    }
    first = false;
    return true;
}

bool JsonScan::at_end() {
    blanks();
    return !failed_ && i_ == s_.size();
}

// A mismatch returns false without give_up, leaving the cursor after the white space, so the
// caller can try another reader at the same place.
bool JsonScan::null() {
    blanks();
    if (s_.substr(i_, 4) != "null") return false;
    i_ += 4;
    return true;
}

bool JsonScan::boolean(bool& out) {
    blanks();
    if (s_.substr(i_, 4) == "true") {
        out = true;
        i_ += 4;
        return true;
    }
    if (s_.substr(i_, 5) == "false") {
        out = false;
        i_ += 5;
        return true;
    }
    return give_up();
}

// Unescaped text is copied in runs up to the next quote, backslash or control byte. A raw control
// byte or the end of the text fails, and UTF-8 is checked once on the whole result at the closing
// quote.
bool JsonScan::string(std::string& out) {
    blanks();
    if (i_ >= s_.size() || s_[i_] != '"') return give_up();
    ++i_;
    out.clear();
    for (;;) {
        const std::size_t run = i_;
        while (i_ < s_.size()) {
            const unsigned char c = static_cast<unsigned char>(s_[i_]);
            if (c == '"' || c == '\\' || c < 0x20) break;
            ++i_;
        }
        out.append(s_.data() + run, i_ - run);
        if (i_ >= s_.size() || static_cast<unsigned char>(s_[i_]) < 0x20) return give_up();
        if (s_[i_] == '"') {
            ++i_;
            return is_valid_utf8(out) || give_up();
        }
        // An escape: the plain one-letter kinds; anything rarer is left to
        // the full reader.
        if (++i_ >= s_.size()) return give_up();
        const char plain = json_escaped_char(s_[i_++]);
        if (!plain) return give_up();
        out.push_back(plain);
    }
}

// A key without escapes is returned as a view into s_ with no copy. Any other key is decoded into
// the member key_, so that view stays valid only until a later key call decodes into key_ again.
bool JsonScan::key(std::string_view& out) {
    blanks();
    // Keys without escapes are read in place.
    if (i_ < s_.size() && s_[i_] == '"') {
        const std::size_t start = i_ + 1;
        std::size_t end = start;
        while (end < s_.size() && s_[end] != '"' && s_[end] != '\\' && static_cast<unsigned char>(s_[end]) >= 0x20) ++end;
        if (end < s_.size() && s_[end] == '"' && is_valid_utf8(s_.substr(start, end - start))) {
            out = s_.substr(start, end - start);
            i_ = end + 1;
        } else {
            if (!string(key_)) return false;
            out = key_;
        }
    } else {
        return give_up();
    }
    blanks();
    if (i_ >= s_.size() || s_[i_] != ':') return give_up();
    ++i_;
    return true;
}

// The token must be an optional minus, then either a lone 0 or digits not led by 0, so 01 fails. A
// fraction and an exponent each need at least one digit, and either one clears integral, so -12 is
// integral but 1.0 and 1e2 are not.
bool JsonScan::number_text(std::string_view& token, bool& integral) {
    blanks();
    const std::size_t start = i_;
    if (i_ < s_.size() && s_[i_] == '-') ++i_;
    if (i_ >= s_.size() || !is_digit(s_[i_])) return give_up();
    if (s_[i_] == '0') {
        ++i_;
        if (i_ < s_.size() && is_digit(s_[i_])) return give_up();
    } else {
        while (i_ < s_.size() && is_digit(s_[i_])) ++i_;
    }
    integral = true;
    if (i_ < s_.size() && s_[i_] == '.') {
        ++i_;
        if (i_ >= s_.size() || !is_digit(s_[i_])) return give_up();
        while (i_ < s_.size() && is_digit(s_[i_])) ++i_;
        integral = false;
    }
    if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
        ++i_;
        if (i_ < s_.size() && (s_[i_] == '+' || s_[i_] == '-')) ++i_;
        if (i_ >= s_.size() || !is_digit(s_[i_])) return give_up();
        while (i_ < s_.size() && is_digit(s_[i_])) ++i_;
        integral = false;
    }
    token = s_.substr(start, i_ - start);
    return true;
}

// An integral token is summed digit by digit, and fifteen digits stay below 2^53, so the sum and
// its double are exact (-42 gives -42.0). A sixteen-digit integer fails. Any other token goes
// through from_chars, which must consume the whole token and fails when the value is out of range.
bool JsonScan::f32(float& out) {
    std::string_view token;
    bool integral = false;
    if (!number_text(token, integral)) return false;
    double d = 0.0;
    if (integral) {
        const bool negative = token[0] == '-';
        const std::string_view digits = token.substr(negative ? 1 : 0);
        if (digits.size() > kExactDigits) return give_up();
        std::uint64_t n = 0;
        for (char c : digits) n = n * 10 + static_cast<std::uint64_t>(c - '0');
        d = negative ? -static_cast<double>(n) : static_cast<double>(n);
    } else {
        const auto r = std::from_chars(token.data(), token.data() + token.size(), d);
        if (r.ec != std::errc{} || r.ptr != token.data() + token.size()) return give_up();
    }
    out = static_cast<float>(d);
    return true;
}

// Only an unsigned plain integer passes, so -0, 1e3 and 2.0 all fail; the fifteen-character cap
// keeps the sum far below the uint64 limit.
bool JsonScan::count(std::uint64_t& out) {
    std::string_view token;
    bool integral = false;
    if (!number_text(token, integral)) return false;
    if (!integral || token[0] == '-' || token.size() > kExactDigits) return give_up();
    out = 0;
    for (char c : token) out = out * 10 + static_cast<std::uint64_t>(c - '0');
    return true;
}

bool scan_string(JsonScan& s, std::string& out) { return s.string(out); }
bool scan_f32(JsonScan& s, float& out) { return s.f32(out); }
bool scan_bool(JsonScan& s, bool& out) { return s.boolean(out); }

bool scan_string_list(JsonScan& s, std::vector<std::string>& out) { return scan_list(s, out, scan_string); }
bool scan_f32_list(JsonScan& s, std::vector<float>& out) { return scan_list(s, out, scan_f32); }

}  // namespace tevlo
