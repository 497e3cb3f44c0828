// Console lines. Each call writes one whole line and flushes, so lines written
// from several threads never interleave.
#pragma once

#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace tevlo {

// Writes `text` followed by a line feed to standard output / standard error.
void console_out(std::string_view text);
void console_err(std::string_view text);

template <typename... Args>
void console_outf(fmt::format_string<Args...> pattern, Args&&... args) {
    console_out(fmt::format(pattern, std::forward<Args>(args)...));
}

template <typename... Args>
void console_errf(fmt::format_string<Args...> pattern, Args&&... args) {
    console_err(fmt::format(pattern, std::forward<Args>(args)...));
}

}  // namespace tevlo
