// Fixed settings of how the page is shown: the window and the security policy
// every served page carries.
#pragma once

namespace tevlo {

inline constexpr const char* kContentSecurityPolicy =
    "default-src 'self'; script-src 'self' 'unsafe-inline'; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' data: blob:; font-src 'self' data:";

inline constexpr const char* kWindowLabel = "main";
inline constexpr const char* kWindowTitle = "Tevlo Solver";
inline constexpr int kWindowWidth = 1440;
inline constexpr int kWindowHeight = 900;
inline constexpr int kWindowMinWidth = 1200;
inline constexpr int kWindowMinHeight = 750;

}  // namespace tevlo
