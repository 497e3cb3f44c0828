#include "platform/embedded_files.h"

#include <brotli/decode.h>

#include <algorithm>
#include <cstdint>

namespace tevlo {

const EmbeddedFile* find_embedded_file(std::string_view path) {
    const auto files = embedded_files();
    const auto it = std::lower_bound(files.begin(), files.end(), path,
                                     [](const EmbeddedFile& f, std::string_view p) { return std::string_view(f.path) < p; });
    if (it == files.end() || std::string_view(it->path) != path) return nullptr;
    return &*it;
}

const EmbeddedFile* resolve_page_file(std::string_view url_path) {
    // The page routes "/" and "/help" itself; both load the one page.
    if (url_path == "/" || url_path == "/help") return find_embedded_file("/index.html");
    return find_embedded_file(url_path);
}

std::optional<std::string> inflate_embedded_file(const EmbeddedFile& file) {
    std::string out(file.size, '\0');
    std::size_t decoded = out.size();
    if (file.size == 0) {
        // An empty file still has a valid (tiny) stream; decode into a dummy byte.
        std::uint8_t dummy = 0;
        std::size_t n = 1;
        if (BrotliDecoderDecompress(file.compressed_size, file.data, &n, &dummy) != BROTLI_DECODER_RESULT_SUCCESS || n != 0)
            return std::nullopt;
        return out;
    }
    const auto result = BrotliDecoderDecompress(file.compressed_size, file.data, &decoded,
                                                reinterpret_cast<std::uint8_t*>(out.data()));
    if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != file.size) return std::nullopt;
    return out;
}

}  // namespace tevlo
