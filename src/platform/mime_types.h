// The content type a page file is served with, chosen by its file extension.
#pragma once

#include <string_view>

namespace tevlo {

// "text/html; charset=utf-8" for "/index.html"; "application/octet-stream" for
// an unknown extension. Case-insensitive on the extension.
std::string_view mime_type_for_path(std::string_view path);

}  // namespace tevlo
