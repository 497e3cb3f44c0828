/*
 * Parses the head line by line as bytes accumulate: next() finds the next line from pos_, checks
 * it against the caps and the CR LF ending, and hands it to the request-line or header parser,
 * which sets the shared views a_ and b_. A refusal records its status and text and sets done_, so
 * every later call returns Refused again. The blank line sets done_ with no refusal, so later
 * calls return End. Content-Length and Transfer-Encoding are tracked across headers, so the body's
 * framing is stated once only.
 */
#include "platform/request_head.h"

#include <cstdint>

namespace tevlo {
namespace {

bool is_token_char(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    switch (c) {
        case '!': case '#': case '$': case '%': case '&': case '\'': case '*': case '+':
        case '-': case '.': case '^': case '_': case '`': case '|': case '~':
            return true;
        default:
            return false;
    }
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

std::string_view trim_blanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

}  // namespace

bool is_content_length(std::string_view text) {
    // Twenty digits is the longest a 64-bit value can be written in, so longer text is refused
    // without scanning it.
    if (text.empty() || text.size() > 20) return false;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // value * 10 + digit exceeds UINT64_MAX exactly when value > (UINT64_MAX - digit) / 10, so
        // the test runs before the multiply can wrap.
        if (value > (UINT64_MAX - digit) / 10) return false;
        value = value * 10 + digit;
    }
    return true;
}

RequestHeadReader::Step RequestHeadReader::refuse(int status, std::string_view text) {
    refusal_ = {status, text};
    done_ = true;
    return Step::Refused;
}

RequestHeadReader::Step RequestHeadReader::next(std::string_view bytes) {
    if (done_) return refusal_.status ? Step::Refused : Step::End;
    // The request line and the header lines have separate caps, chosen by whether the request line
    // has been read.
    const std::size_t line_cap = seen_request_line_ ? caps_.max_header_line : caps_.max_request_line;
    const std::size_t end = bytes.find('\n', pos_);
    // The line so far, or the whole line with its end.
    const std::size_t length = (end == std::string_view::npos ? bytes.size() : end + 1) - pos_;
    // Because length counts a line not yet ended, a line that grows past its cap is refused at
    // once. For example, 9000 bytes with no newline under a cap of 8192 give 414 without waiting
    // for the rest.
    if (length > line_cap) {
        if (!seen_request_line_) return refuse(414, "The request address is too long");
        return refuse(431, "A request header is too long");
    }
    // pos_ + length is the head's size if this line were kept, so the total cap also applies to a
    // line still arriving.
    if (pos_ + length > caps_.max_bytes) return refuse(431, "The request headers are too large");
    if (end == std::string_view::npos) return Step::More;

    const std::string_view line = bytes.substr(pos_, length);
    pos_ += length;
    // The line still holds its '\n'. A '\r' must come before it, so a bare LF is refused with 400.
    if (line.size() < 2 || line[line.size() - 2] != '\r') return refuse(400, "A request line does not end in CR LF");
    const std::string_view text = line.substr(0, line.size() - 2);
    if (!seen_request_line_) return request_line(text);
    // pos_ has already moved past the blank line, so size() counts it.
    if (text.empty()) {
        done_ = true;
        return Step::End;
    }
    return header_line(text);
}

RequestHeadReader::Step RequestHeadReader::request_line(std::string_view line) {
    const std::size_t first = line.find(' ');
    // "GET /a HTTP/1.1" gives "GET", "/a" and "HTTP/1.1". A third space stays inside the version,
    // which then fails the comparison below.
    const std::size_t second = first == std::string_view::npos ? first : line.find(' ', first + 1);
    if (second == std::string_view::npos) return refuse(400, "The request line is malformed");
    const std::string_view method = line.substr(0, first);
    const std::string_view target = line.substr(first + 1, second - first - 1);
    const std::string_view version = line.substr(second + 1);
    if (method.empty() || target.empty() || (version != "HTTP/1.1" && version != "HTTP/1.0"))
        return refuse(400, "The request line is malformed");
    for (char c : method)
        if (c < 'A' || c > 'Z') return refuse(400, "The request line is malformed");
    for (char c : target)
        if (static_cast<unsigned char>(c) <= ' ' || c == 0x7f) return refuse(400, "The request line is malformed");
    seen_request_line_ = true;
    a_ = method;
    b_ = target;
    return Step::RequestLine;
}

RequestHeadReader::Step RequestHeadReader::header_line(std::string_view line) {
    // The count rises before the check, so the header numbered max_headers is accepted and the
    // next one is refused.
    if (++headers_ > caps_.max_headers) return refuse(431, "The request has too many headers");
    const std::size_t colon = line.find(':');
    // A colon at 0 means an empty name, which is refused like a line with no colon.
    if (colon == 0 || colon == std::string_view::npos) return refuse(400, "A request header is malformed");
    const std::string_view name = line.substr(0, colon);
    for (char c : name)
        if (!is_token_char(c)) return refuse(400, "A request header is malformed");
    // Only the blanks at the ends are trimmed. Tabs inside the value are allowed, and other
    // control bytes are refused.
    const std::string_view value = trim_blanks(line.substr(colon + 1));
    for (char c : value)
        if ((static_cast<unsigned char>(c) < ' ' && c != '\t') || c == 0x7f)
            return refuse(400, "A request header is malformed");

    // One way only to say where the body ends: the length or chunks, once.
    if (equals_ignoring_case(name, "Content-Length")) {
        // A repeated header is refused first, then a mix with the other framing. Either order of
        // the two headers meets the same refusal.
        if (content_length_) return refuse(400, "Content-Length is given twice");
        if (chunked_) return refuse(400, "Content-Length is given together with chunked encoding");
        if (!is_content_length(value)) return refuse(400, "Content-Length is not a number");
        content_length_ = true;
    } else if (equals_ignoring_case(name, "Transfer-Encoding")) {
        if (chunked_) return refuse(400, "Transfer-Encoding is given twice");
        if (!equals_ignoring_case(value, "chunked")) return refuse(400, "Only chunked transfer encoding is accepted");
        if (content_length_) return refuse(400, "Content-Length is given together with chunked encoding");
        chunked_ = true;
    }
    a_ = name;
    b_ = value;
    return Step::Header;
}

}  // namespace tevlo
