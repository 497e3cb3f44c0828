/*
 * Turns any bytes into a double-quoted script string literal. One walker passes printable ASCII
 * and valid UTF-8 through in runs and emits escapes for quotes, backslashes, control bytes,
 * U+2028, U+2029 and each invalid byte. The length and the writer both run that walker, so
 * js_string_literal sizes its buffer exactly and fills it in one pass.
 */
#include "platform/js_literal.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace tevlo {

namespace {

// Length of the valid UTF-8 sequence starting at s[i], or 0 when invalid.
std::size_t utf8_length(std::string_view s, std::size_t i) {
    const auto b0 = static_cast<std::uint8_t>(s[i]);
    std::size_t n;
    std::uint32_t cp;
    if (b0 < 0x80) return 1;
    // The lead byte fixes the length and the first payload bits: E2 82 AC gives n = 3 and, after
    // the loop, cp = 0x20AC.
    if ((b0 & 0xE0) == 0xC0) { n = 2; cp = b0 & 0x1F; }
    else if ((b0 & 0xF0) == 0xE0) { n = 3; cp = b0 & 0x0F; }
    else if ((b0 & 0xF8) == 0xF0) { n = 4; cp = b0 & 0x07; }
    else return 0;
    // A sequence cut short by the end of the text is invalid; this is checked before any
    // continuation byte is read.
    if (i + n > s.size()) return 0;
    for (std::size_t k = 1; k < n; ++k) {
        const auto b = static_cast<std::uint8_t>(s[i + k]);
        if ((b & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    if ((n == 2 && cp < 0x80) || (n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000)) return 0;
    if (cp >= 0xD800 && cp <= 0xDFFF) return 0;
    if (cp > 0x10FFFF) return 0;
    return n;
}

// Gives the literal's text to emit(piece), a piece at a time.
template <class Emit>
void each_literal_piece(std::string_view text, Emit&& emit) {
    emit(std::string_view("\""));
    std::size_t i = 0;
    std::size_t run = 0;  // start of the pending run taken as it is
    const auto flush = [&] {
        if (i > run) emit(text.substr(run, i - run));
    };
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            if (c >= 0x20 && c != 0x7F && c != '"' && c != '\\') {
                ++i;
                continue;
            }
            flush();
            switch (c) {
                case '"': emit(std::string_view("\\\"")); break;
                case '\\': emit(std::string_view("\\\\")); break;
                case '\n': emit(std::string_view("\\n")); break;
                case '\r': emit(std::string_view("\\r")); break;
                case '\t': emit(std::string_view("\\t")); break;
                default: {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", c);
                    emit(std::string_view(buf, 6));
                }
            }
            run = ++i;
            continue;
        }
        const std::size_t n = utf8_length(text, i);
        // Only the offending byte is replaced and skipped, so a valid sequence right after it is
        // still kept.
        if (n == 0) {
            flush();
            emit(std::string_view("\\ufffd"));
            run = ++i;
            continue;
        }
        // U+2028 and U+2029 end a line in older script parsers.
        if (n == 3 && c == 0xE2 && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
            (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
            flush();
            emit(std::string_view(static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029"));
            i += n;
            run = i;
            continue;
        }
        // A valid multi-byte sequence stays in the pending run and is copied as it is.
        i += n;
    }
    flush();
    emit(std::string_view("\""));
}

}  // namespace

std::size_t js_string_literal_length(std::string_view text) {
    std::size_t n = 0;
    each_literal_piece(text, [&](std::string_view piece) { n += piece.size(); });
    return n;
}

// out needs room for js_string_literal_length(text) bytes. No terminator is written, and the
// pointer just past the last byte written is returned.
char* write_js_string_literal(char* out, std::string_view text) {
    each_literal_piece(text, [&](std::string_view piece) {
        std::memcpy(out, piece.data(), piece.size());
        out += piece.size();
    });
    return out;
}

// The string is sized first and then written in place, so it is never grown or copied along the
// way.
std::string js_string_literal(std::string_view text) {
    std::string out(js_string_literal_length(text), '\0');
    write_js_string_literal(out.data(), text);
    return out;
}

}  // namespace tevlo
