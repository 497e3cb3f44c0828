/*
 * Checks a request head against the bridge's access rules while it is read. AccessGate takes the
 * request line, then each header, then end() at the blank line. A good query token makes later
 * Cookie headers ignored; otherwise TokenCookies judges each Cookie header in turn. Host must come
 * exactly once and Origin at most once, each naming our address.
 */
#include "platform/bridge_access.h"

#include <string>

#include "platform/launch_token.h"
#include "common/text.h"

namespace tevlo {
namespace {

// Only ASCII letters are folded; every other byte compares exactly.
char lower_char(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equals_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower_char(a[i]) != lower_char(b[i])) return false;
    return true;
}

// `text` is `prefix` followed by ":" and our port.
bool names_us(std::string_view text, std::string_view prefix, int port) {
    const std::string suffix = ":" + std::to_string(port);
    // Checking the length first rejects anything after the port. For port 8080, "LOCALHOST:8080"
    // passes, while "localhost:80800" does not.
    if (text.size() != prefix.size() + suffix.size()) return false;
    return equals_ignoring_case(text.substr(0, prefix.size()), prefix) && text.substr(prefix.size()) == suffix;
}

// A query component as a form decodes it: %XX escapes and '+' for a space.
std::string decode_component(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '+') {
            out += ' ';
        } else if (s[i] == '%' && i + 2 < s.size() && hex_digit_value(s[i + 1]) >= 0 && hex_digit_value(s[i + 2]) >= 0) {
            out += static_cast<char>(hex_digit_value(s[i + 1]) * 16 + hex_digit_value(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

}  // namespace

bool host_allowed(std::string_view host, int port) {
    return names_us(host, "127.0.0.1", port) || names_us(host, "localhost", port);
}

bool origin_allowed(std::string_view origin, int port) {
    return names_us(origin, "http://127.0.0.1", port) || names_us(origin, "http://localhost", port);
}

std::optional<std::string_view> find_cookie(std::string_view header, std::string_view name) {
    std::string_view rest = header;
    while (!rest.empty()) {
        const auto semi = rest.find(';');
        std::string_view part = rest.substr(0, semi);
        rest = semi == std::string_view::npos ? std::string_view{} : rest.substr(semi + 1);
        while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
        const auto eq = part.find('=');
        // Names compare exactly and only leading spaces are trimmed. The first part with the name
        // wins, and a part without '=' is passed over.
        if (eq != std::string_view::npos && part.substr(0, eq) == name) return part.substr(eq + 1);
    }
    return std::nullopt;
}

std::string port_token_cookie(int port) { return std::string(kTokenCookie) + "_" + std::to_string(port); }

bool TokenCookies::add(std::string_view header) {
    const auto judge = [&](std::string_view name, Verdict& verdict) {
        // Once a name has a verdict, later cookies of that name, in any header, are ignored.
        if (verdict != Verdict::None) return;
        if (const auto value = find_cookie(header, name))
            verdict = tokens_equal(*value, token_) ? Verdict::Good : Verdict::Wrong;
    };
    judge(port_cookie_, port_);
    judge(kTokenCookie, plain_);
    return port_ != Verdict::Wrong;
}

int AccessGate::request_line(std::string_view target) {
    const auto question = target.find('?');
    // A target without a query is not refused: the token may still come in a cookie.
    if (question == std::string_view::npos) return 0;
    std::string_view query = target.substr(question + 1);
    int tokens = 0;
    bool good = false;
    while (!query.empty()) {
        const auto amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
        const auto eq = pair.find('=');
        // Names are decoded first, so "tok%65n" counts as token.
        if (decode_component(pair.substr(0, eq)) != "token") continue;
        ++tokens;
        good = eq != std::string_view::npos && tokens_equal(decode_component(pair.substr(eq + 1)), token_);
    }
    if (tokens == 0) return 0;
    // More than one token parameter is refused even when all of them match; a token parameter
    // without '=' is never good.
    if (tokens != 1 || !good) return 403;
    query_token_ = true;
    return 0;
}

int AccessGate::header(std::string_view name, std::string_view value) {
    if (equals_ignoring_case(name, "Host")) {
        // A second Host refuses the head even when both name us.
        if (++hosts_ > 1 || !host_allowed(value, port_)) return 403;
    } else if (equals_ignoring_case(name, "Origin")) {
        if (++origins_ > 1 || !origin_allowed(value, port_)) return 403;
    } else if (equals_ignoring_case(name, "Cookie") && !query_token_) {
        // As on the parsed request. A wrong plain cookie is refused only at
        // the end: our port's cookie may still come in a later Cookie header.
        if (!cookies_.add(value)) return 403;
    }
    return 0;
}

// Origin may be missing, but a head with no Host, or with only a wrong or missing token, is
// refused here.
int AccessGate::end() const { return token_shown() && hosts_ == 1 ? 0 : 403; }

}  // namespace tevlo
