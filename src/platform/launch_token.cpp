/*
 * Makes the per-launch token from getrandom and compares two tokens by folding every byte
 * difference into one value.
 */
#include "platform/launch_token.h"

#include <sys/random.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

namespace tevlo {

std::optional<std::string> make_launch_token() {
    std::uint8_t bytes[32];
    std::size_t got = 0;
    // getrandom may return fewer bytes than asked, or fail with EINTR when a signal arrives; the
    // loop retries until all 32 bytes are in, and any other error gives nullopt.
    while (got < sizeof bytes) {
        const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        got += static_cast<std::size_t>(n);
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string token;
    token.reserve(2 * sizeof bytes);
    for (std::uint8_t b : bytes) {
        token += kHex[b >> 4];
        token += kHex[b & 15];
    }
    return token;
}

bool tokens_equal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

}  // namespace tevlo
