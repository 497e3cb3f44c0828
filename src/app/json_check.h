// A one-pass syntax check of JSON text that builds nothing, for documents
// too large to parse only to be stored (a solved flop's saved situation runs
// past 100 MB).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tevlo {

// Nothing when `text` is one JSON value with optional blanks (space, tab,
// CR, LF) around it; otherwise "<message> at line L column C". Strings are
// not checked for valid UTF-8 (callers' texts already are). Nesting depth is
// not limited: the containers are tracked on the heap, not the stack.
std::optional<std::string> json_syntax_error(std::string_view text);

}  // namespace tevlo
