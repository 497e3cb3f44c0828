// The per-launch secret that authorises page, command and event requests on the
// HTTP bridge.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tevlo {

// 32 bytes from the OS random source as 64 lower-case hex digits; nullopt when
// the random source fails (never a weaker fallback).
std::optional<std::string> make_launch_token();

// Equality in time independent of where the texts differ.
bool tokens_equal(std::string_view a, std::string_view b);

}  // namespace tevlo
