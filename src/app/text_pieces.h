// Text handed on piece by piece as it is produced (a save written into its
// file, a reply sent as it is made), so that it is never held whole.
#pragma once

#include <functional>
#include <string_view>

namespace tevlo {

// Takes the next piece; false when it could not (the reader went away, a
// write failed), and nothing more is then given to it.
using PutPiece = std::function<bool(std::string_view piece)>;

// Gives a whole text to `put`, piece by piece and in order; false as soon as
// `put` answered false. May throw (std::bad_alloc when memory runs out): what
// was put is then not the whole text.
using PieceWriter = std::function<bool(const PutPiece& put)>;

}  // namespace tevlo
