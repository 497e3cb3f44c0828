// Who may talk to the bridge: the per-launch token (a `token` query parameter
// or the cookie), a Host naming our own address and no foreign Origin. The
// rules are judged twice: on the raw head while it arrives, so that a refusal
// reads no further and a request without the token never gets a thread, and
// again on the parsed request.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tevlo {

inline constexpr std::string_view kTokenCookie = "tevlo_token";

// "127.0.0.1:PORT" or "localhost:PORT", in any case.
bool host_allowed(std::string_view host, int port);
// "http://127.0.0.1:PORT" or "http://localhost:PORT", in any case.
bool origin_allowed(std::string_view origin, int port);
// The value of cookie `name` in one Cookie header's text.
std::optional<std::string_view> find_cookie(std::string_view header, std::string_view name);

// The access rules applied to a head line by line. Each call answers 0 to go
// on, or 403 once the request is sure to be refused.
class AccessGate {
public:
    AccessGate(std::string_view token, int port) : token_(token), port_(port) {}

    int request_line(std::string_view target);
    int header(std::string_view name, std::string_view value);
    // At the blank line: 0 only when the token was shown and Host was given.
    int end() const;
    // Whether a good token came so far (in the address or the cookie).
    bool token_shown() const { return token_shown_; }

private:
    std::string_view token_;
    int port_;
    bool query_token_ = false;   // a good token in the address; cookies no longer count
    bool cookie_decided_ = false;
    bool token_shown_ = false;
    int hosts_ = 0;
    int origins_ = 0;
};

}  // namespace tevlo
