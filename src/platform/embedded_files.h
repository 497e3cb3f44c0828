// The page's files, packed into the program at build time (Brotli-compressed)
// and served to the window and the HTTP bridge; nothing is read from disk.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tevlo {

struct EmbeddedFile {
    const char* path;            // "/index.html", "/assets/index-1a2b.js"
    const char* mime_type;
    const unsigned char* data;   // Brotli stream
    std::size_t compressed_size;
    std::size_t size;            // size once decompressed
};

// Every packed file, sorted by path. Defined by the generated table.
std::span<const EmbeddedFile> embedded_files();

// The file stored under exactly this path, or null.
const EmbeddedFile* find_embedded_file(std::string_view path);

// The file that answers a request for `url_path` (no query): the page itself
// for "/" and the page's own routes ("/help"), else the file of that path.
const EmbeddedFile* resolve_page_file(std::string_view url_path);

// The decompressed bytes; nullopt when the stream is corrupt or its size differs
// from the recorded one. Throws std::bad_alloc when memory runs short for them
// or for the decoder.
std::optional<std::string> inflate_embedded_file(const EmbeddedFile& file);

}  // namespace tevlo
