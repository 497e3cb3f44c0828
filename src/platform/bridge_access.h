// Who may talk to the bridge: the per-launch token (a `token` query parameter
// or a cookie), a Host naming our own address and no foreign Origin. The
// rules are judged twice: on the raw head while it arrives, so that a refusal
// reads no further and a request without the token never gets a thread, and
// again on the parsed request.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tevlo {

// The plain token cookie, still taken from callers that show the token so.
inline constexpr std::string_view kTokenCookie = "tevlo_token";
// The cookie a token visit sets: "tevlo_token_PORT". A cookie belongs to the
// host, not the port, so two copies served at once in one browser need a name
// each, or the second's token visit replaces the first's cookie.
std::string port_token_cookie(int port);

// "127.0.0.1:PORT" or "localhost:PORT", in any case.
bool host_allowed(std::string_view host, int port);
// "http://127.0.0.1:PORT" or "http://localhost:PORT", in any case.
bool origin_allowed(std::string_view origin, int port);
// The value of cookie `name` in one Cookie header's text.
std::optional<std::string_view> find_cookie(std::string_view header, std::string_view name);

// The token as the cookies show it, Cookie header by Cookie header. Our
// port's cookie decides when there is one (a plain cookie may be another
// copy's, or an older one's); otherwise the plain cookie does. The first
// cookie of a name counts.
class TokenCookies {
public:
    TokenCookies(std::string_view token, int port) : token_(token), port_cookie_(port_token_cookie(port)) {}

    // Takes one Cookie header in; false once the request is sure to be
    // refused (a wrong port cookie).
    bool add(std::string_view header);
    // Whether the cookies so far show the token. A plain cookie's verdict is
    // only final once no port cookie can come any more.
    bool shown() const { return port_ == Verdict::Good || (port_ == Verdict::None && plain_ == Verdict::Good); }

private:
    enum class Verdict { None, Good, Wrong };
    std::string_view token_;
    std::string port_cookie_;
    Verdict port_ = Verdict::None;
    Verdict plain_ = Verdict::None;
};

// The access rules applied to a head line by line. Each call answers 0 to go
// on, or 403 once the request is sure to be refused.
class AccessGate {
public:
    AccessGate(std::string_view token, int port) : token_(token), port_(port), cookies_(token, port) {}

    int request_line(std::string_view target);
    int header(std::string_view name, std::string_view value);
    // At the blank line: 0 only when the token was shown and Host was given.
    int end() const;
    // Whether a good token came so far (in the address or a cookie).
    bool token_shown() const { return query_token_ || cookies_.shown(); }

private:
    std::string_view token_;
    int port_;
    bool query_token_ = false;   // a good token in the address; cookies no longer count
    TokenCookies cookies_;
    int hosts_ = 0;
    int origins_ = 0;
};

}  // namespace tevlo
