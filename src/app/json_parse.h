// Parsing JSON text into a JsonValue, for every transport and for imported
// documents alike.
#pragma once

#include <string_view>

#include "app/json_value.h"

namespace tevlo {

// Arrays and objects may nest this deep; one more level is refused.
inline constexpr int kJsonMaxDepth = 128;

// Parses one JSON value surrounded by optional white space (space, tab, CR, LF).
// A key that stands twice in an object keeps its first place and takes the later
// value. Strings must be valid UTF-8. On failure the error reads
// "<message> at line L column C" (line from 1; column: the byte within the line
// where the fault was found, the last byte read when the text ended early).
JsonResult<JsonValue> parse_json(std::string_view text);

// As parse_json, for a command's arguments (a key given twice counts once, with
// its later value, as there): an error found inside an object or array
// names the way to the value it was found in, led by the keys and positions
// ("`input.target_exploitability`: number out of range at line 1 column 326",
// "`input.hero_range[2]`: …"; keys that are not plain names quoted short, a
// long way cut in the middle).
JsonResult<JsonValue> parse_json_arguments(std::string_view text);

// The character a one-letter escape in a JSON string stands for ('n' gives a
// line feed, '/' a slash), or 0 for any other letter ('u' included).
inline char json_escaped_char(char letter) {
    switch (letter) {
        case '"': return '"';
        case '\\': return '\\';
        case '/': return '/';
        case 'b': return '\b';
        case 'f': return '\f';
        case 'n': return '\n';
        case 'r': return '\r';
        case 't': return '\t';
        default: return 0;
    }
}

}  // namespace tevlo
