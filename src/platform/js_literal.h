// Quoting native text for scripts the window evaluates in the page.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tevlo {

// A double-quoted JavaScript string literal whose value is `text`. Quotes,
// backslashes, control characters and U+2028/U+2029 are escaped; bytes that are
// not valid UTF-8 become U+FFFD, so the script itself is always valid.
std::string js_string_literal(std::string_view text);

// The literal's length, and the literal written at `out` (which has room
// for that length; returns the end): a script that carries a long text is
// made in one allocation of its length, never grown into.
std::size_t js_string_literal_length(std::string_view text);
char* write_js_string_literal(char* out, std::string_view text);

}  // namespace tevlo
