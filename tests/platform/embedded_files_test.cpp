// The packed page: lookup, page routes, decompression and content types.
#include <gtest/gtest.h>

#include <brotli/encode.h>

#include <string>

#include "platform/embedded_files.h"
#include "platform/mime_types.h"

namespace tevlo {
namespace {

// Each packed entry is checked on its own: its path starts with a slash, and paths rise in strict
// byte order. Its data inflates to exactly the recorded size. Looking up its path returns that
// very table entry, and its stored content type equals what the extension rule gives.
TEST(EmbeddedFiles, TableIsSortedAndEveryFileInflatesToItsSize) {
    const auto files = embedded_files();
    for (std::size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i].path);
        EXPECT_EQ(files[i].path[0], '/');
        if (i > 0) {
            // Strict less-than rejects a repeated path as well as an out-of-order one.
            EXPECT_LT(std::string(files[i - 1].path), std::string(files[i].path));
        }
        const auto bytes = inflate_embedded_file(files[i]);
        ASSERT_TRUE(bytes);
        EXPECT_EQ(bytes->size(), files[i].size);
        // Addresses are compared, so lookup must hand back the entry inside the table rather than
        // an equal copy.
        EXPECT_EQ(find_embedded_file(files[i].path), &files[i]);
        EXPECT_EQ(std::string(files[i].mime_type), mime_type_for_path(files[i].path));
    }
}

TEST(EmbeddedFiles, PageRoutesResolveToTheIndexPage) {
    const EmbeddedFile* index = find_embedded_file("/index.html");
    if (!index) GTEST_SKIP() << "no page was packed into this build";
    // "/" and "/help" are page routes served by the index page, and the file's own path resolves
    // to it too.
    EXPECT_EQ(resolve_page_file("/"), index);
    EXPECT_EQ(resolve_page_file("/help"), index);
    EXPECT_EQ(resolve_page_file("/index.html"), index);
    const std::string html = inflate_embedded_file(*index).value();
    EXPECT_NE(html.find("id=\"root\""), std::string::npos);
}

TEST(EmbeddedFiles, UnknownPathsResolveToNothing) {
    // Resolution is an exact match: a trailing slash, a case change, a near-miss extension, a
    // dot-dot segment, a missing leading slash, the empty string and an unlisted route all give
    // null.
    for (const char* p : {"", "/help/", "/HELP", "/index.htm", "/../index.html", "index.html", "/workspace"})
        EXPECT_EQ(resolve_page_file(p), nullptr) << p;
}

// The buffer is sized from the encoder's worst-case bound plus slack; the encoder writes the real
// length back into size, and the string is trimmed to it.
std::string brotli(const std::string& raw) {
    std::size_t size = BrotliEncoderMaxCompressedSize(raw.size()) + 16;
    std::string out(size, '\0');
    EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, raw.size(),
                                      reinterpret_cast<const std::uint8_t*>(raw.data()), &size,
                                      reinterpret_cast<std::uint8_t*>(out.data())));
    out.resize(size);
    return out;
}

TEST(EmbeddedFiles, InflateChecksStreamAndSize) {
    const std::string raw = "<!doctype html><div id=\"root\"></div>";
    const std::string packed = brotli(raw);
    // The entry points into the buffer of data, so each call uses it within the same statement
    // that made it.
    auto file = [&](const std::string& data, std::size_t size) {
        return EmbeddedFile{"/x", "text/plain", reinterpret_cast<const unsigned char*>(data.data()), data.size(), size};
    };
    // Only the exact declared size succeeds; one byte fewer or one more both fail, so the size is
    // checked against where the stream really ends.
    EXPECT_EQ(inflate_embedded_file(file(packed, raw.size())), raw);
    EXPECT_FALSE(inflate_embedded_file(file(packed, raw.size() - 1)));
    EXPECT_FALSE(inflate_embedded_file(file(packed, raw.size() + 1)));
    // A stream cut in half and bytes that are not a brotli stream both fail.
    EXPECT_FALSE(inflate_embedded_file(file(packed.substr(0, packed.size() / 2), raw.size())));
    EXPECT_FALSE(inflate_embedded_file(file("not brotli at all", raw.size())));

    const std::string empty = brotli("");
    // An empty stream with size 0 gives an empty string, which is a result and not a failure,
    // while real data declared as size 0 fails.
    EXPECT_EQ(inflate_embedded_file(file(empty, 0)), "");
    EXPECT_FALSE(inflate_embedded_file(file(packed, 0)));
}

TEST(MimeTypes, ByExtension) {
    struct Case {
        const char* path;
        const char* type;
    };
    const Case cases[] = {
        {"/index.html", "text/html; charset=utf-8"},
        {"/assets/index.js", "text/javascript; charset=utf-8"},
        {"/assets/index.css", "text/css; charset=utf-8"},
        {"/tevlo_logo.svg", "image/svg+xml"},
        {"/icon.png", "image/png"},
        {"/ICON.PNG", "image/png"},
        {"/fonts/a.woff2", "font/woff2"},
        {"/assets/index.js.map", "application/json"},
        {"/README", "application/octet-stream"},
        {"/file.", "application/octet-stream"},
        {"/dir.d/file", "application/octet-stream"},
    };
    for (const Case& c : cases) EXPECT_EQ(mime_type_for_path(c.path), c.type) << c.path;
}

}  // namespace
}  // namespace tevlo
