/*
 * Validates JSON text in a single forward scan without building any values. Checker holds the
 * text, a cursor and a heap stack of the containers still open. run() alternates between reading
 * one value and consuming the closings and comma after it. Strings are skimmed 32 bytes at a time
 * with AVX2 compares, falling back to a byte table for the short tail. A failing step stores its
 * message, and where() turns the cursor into a line and column.
 */
#include "app/json_check.h"

#include <immintrin.h>

#include <array>
#include <string_view>
#include <vector>

namespace tevlo {
namespace {

// Bytes that end a run of plain string content: the quote, the backslash
// and the control characters.
constexpr std::array<bool, 256> kStringStops = [] {
    // Only the tail of a string shorter than 32 bytes is scanned with this table; longer stretches
    // go through first_stop.
    std::array<bool, 256> t{};
    for (int c = 0; c < 0x20; ++c) t[c] = true;
    t['"'] = true;
    t['\\'] = true;
    return t;
}();

// The letters that may follow a backslash, 'u' aside.
constexpr std::array<bool, 256> kEscapes = [] {
    std::array<bool, 256> t{};
    // 'u' stays false here because it needs four hex digits after it, which string() checks on its
    // own.
    for (char c : std::string_view("\"\\/bfnrt")) t[static_cast<unsigned char>(c)] = true;
    return t;
}();

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

class Checker {
public:
    explicit Checker(std::string_view s) : s_(s), n_(s.size()) {}

    std::optional<std::string> run();

private:
    // The unsigned `<= ' '` test rejects every byte above space with one compare before the four
    // equality checks run.
    void blanks() {
        while (i_ < n_ && static_cast<unsigned char>(s_[i_]) <= ' ' &&
               (s_[i_] == ' ' || s_[i_] == '\n' || s_[i_] == '\r' || s_[i_] == '\t'))
            ++i_;
    }
    // Only the message is stored; the position is taken from i_ when where() runs, so a caller
    // sets i_ before failing.
    bool fail(const char* message) {
        message_ = message;
        return false;
    }
    std::string eof();
    bool string();
    bool number();
    bool literal(std::string_view word);
    bool scalar();
    bool key();
    std::string where() const;

    std::string_view s_;
    std::size_t n_;
    std::size_t i_ = 0;
    std::vector<char> open_;  // '{' or '[' for each container not yet closed
    const char* message_ = nullptr;
};

// Offset of the first quote, backslash or control character in the 32 bytes
// at `p`, or 32.
inline unsigned first_stop(const char* p) {
    // Unaligned 32-byte load: the caller calls this only while i_ + 32 <= n_, so it never reads
    // past the text.
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i quote = _mm256_cmpeq_epi8(v, _mm256_set1_epi8('"'));
    const __m256i slash = _mm256_cmpeq_epi8(v, _mm256_set1_epi8('\\'));
    // AVX2 has no unsigned less-than on bytes, so max(v, 0x1F) == 0x1F marks bytes at or below
    // 0x1F; byte 0x0A gives 0x1F (marked), byte 0x41 gives 0x41 (not).
    const __m256i control = _mm256_cmpeq_epi8(_mm256_max_epu8(v, _mm256_set1_epi8(0x1F)), _mm256_set1_epi8(0x1F));
    // One mask bit per byte, lowest bit first, so the trailing-zero count is the offset of the
    // first stop; mask 0b100 gives 2.
    const unsigned mask =
        static_cast<unsigned>(_mm256_movemask_epi8(_mm256_or_si256(_mm256_or_si256(quote, slash), control)));
    return mask ? static_cast<unsigned>(__builtin_ctz(mask)) : 32u;
}

bool Checker::string() {
    ++i_;  // the opening quote
    const auto* bytes = reinterpret_cast<const unsigned char*>(s_.data());
    for (;;) {
        // Plain content 32 bytes at a time; the last few bytes one by one.
        for (;;) {
            // k == 32 means the whole block was plain content and the next block is tried; a
            // smaller k leaves i_ on the stop byte.
            if (i_ + 32 <= n_) {
                const unsigned k = first_stop(s_.data() + i_);
                i_ += k;
                if (k < 32) break;
            } else {
                while (i_ < n_ && !kStringStops[bytes[i_]]) ++i_;
                break;
            }
        }
        if (i_ >= n_) return fail("EOF while parsing a string");
        const char c = s_[i_];
        if (c == '"') {
            ++i_;
            return true;
        }
        // The stops are the quote, the backslash and bytes below 0x20, so reaching here means a
        // raw control byte.
        if (c != '\\') return fail("control character (\\u0000-\\u001F) found while parsing a string");
        if (++i_ >= n_) return fail("EOF while parsing a string");
        const char e = s_[i_++];
        if (e == 'u') {
            // Exactly four hex digits must follow; i_ ends just past them, ready for more content.
            for (int k = 0; k < 4; ++k, ++i_) {
                if (i_ >= n_) return fail("EOF while parsing a string");
                if (!is_hex(s_[i_])) return fail("invalid escape");
            }
        } else if (!kEscapes[static_cast<unsigned char>(e)]) {
            // Steps back so where() points at the bad escape letter: for `"\x"` the column is that
            // of `x`.
            --i_;
            return fail("invalid escape");
        }
    }
}

// Follows the JSON grammar (optional minus, a lone 0 or a digit run, optional fraction, optional
// exponent). "01" stops after the 0, and run() then reports the 1 as trailing characters or as a
// missing comma.
bool Checker::number() {
    if (s_[i_] == '-') ++i_;
    if (i_ >= n_) return fail("EOF while parsing a value");
    if (s_[i_] == '0') {
        ++i_;
    } else if (is_digit(s_[i_])) {
        while (i_ < n_ && is_digit(s_[i_])) ++i_;
    } else {
        return fail("invalid number");
    }
    if (i_ < n_ && s_[i_] == '.') {
        ++i_;
        if (i_ >= n_ || !is_digit(s_[i_])) return fail("invalid number");
        while (i_ < n_ && is_digit(s_[i_])) ++i_;
    }
    if (i_ < n_ && (s_[i_] == 'e' || s_[i_] == 'E')) {
        ++i_;
        if (i_ < n_ && (s_[i_] == '+' || s_[i_] == '-')) ++i_;
        if (i_ >= n_ || !is_digit(s_[i_])) return fail("invalid number");
        while (i_ < n_ && is_digit(s_[i_])) ++i_;
    }
    return true;
}

// The first letter was already matched by scalar(), but it is compared again so one loop covers
// the whole word.
bool Checker::literal(std::string_view word) {
    for (char c : word) {
        if (i_ >= n_) return fail("EOF while parsing a value");
        if (s_[i_] != c) return fail("expected ident");
        ++i_;
    }
    return true;
}

// run() calls this only with i_ < n_, so reading s_[i_] is in bounds.
bool Checker::scalar() {
    switch (s_[i_]) {
        case '"': return string();
        case 't': return literal("true");
        case 'f': return literal("false");
        case 'n': return literal("null");
        default:
            if (s_[i_] == '-' || is_digit(s_[i_])) return number();
            return fail("expected value");
    }
}

// An object's key and its colon.
bool Checker::key() {
    // Used right after '{' and after each comma inside an object, so every member starts with a
    // key and its colon.
    blanks();
    if (i_ >= n_) return fail("EOF while parsing an object");
    if (s_[i_] != '"') return fail("key must be a string");
    if (!string()) return false;
    blanks();
    if (i_ >= n_) return fail("EOF while parsing an object");
    if (s_[i_] != ':') return fail("expected `:`");
    ++i_;
    return true;
}

// The EOF message names the innermost open container, or a bare value when none is open.
std::string Checker::eof() {
    message_ = open_.empty() ? "EOF while parsing a value"
               : open_.back() == '{' ? "EOF while parsing an object"
                                     : "EOF while parsing a list";
    return where();
}

// Each pass of the outer loop reads one value (an opened container counts as
// read once it is empty); the inner loop then takes the closings and the
// comma that lead to the next value.
std::optional<std::string> Checker::run() {
    for (;;) {
        blanks();
        if (i_ >= n_) return eof();
        const char c = s_[i_];
        // An empty container is closed at once and treated as a finished value; otherwise
        // `continue` goes back to read its first element.
        if (c == '{' || c == '[') {
            ++i_;
            open_.push_back(c);
            blanks();
            if (i_ >= n_) return eof();
            if (s_[i_] != (c == '{' ? '}' : ']')) {
                // In an object the first key and colon are consumed here, so the next pass of the
                // outer loop reads the member's value.
                if (c == '{' && !key()) return where();
                continue;
            }
            ++i_;
            open_.pop_back();
        } else if (!scalar()) {
            return where();
        }
        for (;;) {
            blanks();
            // With no container open, the top value is complete and only blanks may follow it.
            if (open_.empty()) {
                if (i_ < n_) {
                    message_ = "trailing characters";
                    return where();
                }
                return std::nullopt;
            }
            if (i_ >= n_) return eof();
            const bool object = open_.back() == '{';
            const char d = s_[i_];
            if (d == ',') {
                ++i_;
                // After a comma, an object needs a key before its next value; an array goes
                // straight to the outer loop, where "[1,]" fails as "expected value".
                if (object && !key()) return where();
                break;
            }
            if (d != (object ? '}' : ']')) {
                message_ = object ? "expected `,` or `}`" : "expected `,` or `]`";
                return where();
            }
            ++i_;
            // A closed container is itself a finished value of its parent, so the loop checks
            // again for the parent's comma or closing.
            open_.pop_back();
        }
    }
}

std::string Checker::where() const {
    const std::size_t at = i_ < n_ ? i_ : (n_ ? n_ - 1 : 0);
    std::size_t line = 1, line_start = 0;
    for (std::size_t k = 0; k < at; ++k) {
        if (s_[k] == '\n') {
            ++line;
            line_start = k + 1;
        }
    }
    return std::string(message_) + " at line " + std::to_string(line) + " column " +
           std::to_string(at - line_start + 1);
}

}  // namespace

// A fresh Checker per call, so no state carries over between checks.
std::optional<std::string> json_syntax_error(std::string_view text) { return Checker(text).run(); }

}  // namespace tevlo
