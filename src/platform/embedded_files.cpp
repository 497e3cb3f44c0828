#include "platform/embedded_files.h"

#include <brotli/decode.h>

#include <algorithm>
#include <cstdint>
#include <new>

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
    // An empty file still has a valid (tiny) stream; it decodes into a dummy byte.
    std::uint8_t dummy = 0;
    std::uint8_t* next_out = file.size == 0 ? &dummy : reinterpret_cast<std::uint8_t*>(out.data());
    std::size_t avail_out = file.size == 0 ? 1 : out.size();
    const std::uint8_t* next_in = file.data;
    std::size_t avail_in = file.compressed_size;
    BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    if (!state) throw std::bad_alloc();
    const auto result = BrotliDecoderDecompressStream(state, &avail_in, &next_in, &avail_out, &next_out, nullptr);
    const int error = BrotliDecoderGetErrorCode(state);
    BrotliDecoderDestroyInstance(state);
    // The decoder's own tables could not be had: the file is whole, memory is short.
    if (result == BROTLI_DECODER_RESULT_ERROR && error >= BROTLI_DECODER_ERROR_ALLOC_BLOCK_TYPE_TREES &&
        error <= BROTLI_DECODER_ERROR_ALLOC_CONTEXT_MODES)
        throw std::bad_alloc();
    const std::size_t decoded = (file.size == 0 ? 1 : out.size()) - avail_out;
    if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != file.size) return std::nullopt;
    return out;
}

}  // namespace tevlo
