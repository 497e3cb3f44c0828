// Build-time tool: packs every file under a folder (the built page) into a C++
// source holding the Brotli-compressed bytes, for the program to serve.
//
//   tevlo_pack_files <page folder> <output .cpp>
//
// A missing folder gives an empty table, so the program still builds before the
// page exists. The output is rewritten only when its text changes.
#include <brotli/encode.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "platform/mime_types.h"

namespace fs = std::filesystem;

namespace {

struct Packed {
    std::string path;
    std::string mime;
    std::string compressed;
    std::size_t size = 0;
};

bool read_file(const fs::path& p, std::string& out) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

bool compress(const std::string& raw, std::string& out) {
    std::size_t size = BrotliEncoderMaxCompressedSize(raw.size());
    if (size == 0) size = raw.size() + 1024;
    out.assign(size, '\0');
    const bool ok = BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, raw.size(),
                                          reinterpret_cast<const std::uint8_t*>(raw.data()), &size,
                                          reinterpret_cast<std::uint8_t*>(out.data()));
    out.resize(size);
    return ok;
}

// A C++ string literal of arbitrary bytes: octal escapes never swallow the
// following character, unlike hex ones.
void write_bytes(std::ostream& os, const std::string& bytes) {
    constexpr std::size_t kPerLine = 40;
    if (bytes.empty()) {
        os << "    \"\"";
        return;
    }
    for (std::size_t i = 0; i < bytes.size(); i += kPerLine) {
        os << "    \"";
        const std::size_t end = std::min(bytes.size(), i + kPerLine);
        for (std::size_t j = i; j < end; ++j) {
            const auto b = static_cast<unsigned char>(bytes[j]);
            char buf[5];
            std::snprintf(buf, sizeof buf, "\\%03o", b);
            os << buf;
        }
        os << '"';
        if (end < bytes.size()) os << '\n';
    }
}

std::string c_string(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: tevlo_pack_files <page folder> <output .cpp>\n");
        return 2;
    }
    const fs::path root = argv[1];
    const fs::path output = argv[2];

    std::vector<Packed> files;
    std::error_code ec;
    if (fs::is_directory(root, ec)) {
        for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec)) {
            if (!it->is_regular_file()) continue;
            Packed f;
            f.path = "/" + fs::relative(it->path(), root).generic_string();
            std::string raw;
            if (!read_file(it->path(), raw)) {
                std::fprintf(stderr, "tevlo_pack_files: cannot read %s\n", it->path().c_str());
                return 1;
            }
            if (!compress(raw, f.compressed)) {
                std::fprintf(stderr, "tevlo_pack_files: cannot compress %s\n", it->path().c_str());
                return 1;
            }
            f.size = raw.size();
            f.mime = std::string(tevlo::mime_type_for_path(f.path));
            files.push_back(std::move(f));
        }
        if (ec) {
            std::fprintf(stderr, "tevlo_pack_files: cannot list %s: %s\n", root.c_str(), ec.message().c_str());
            return 1;
        }
    } else {
        std::fprintf(stderr, "tevlo_pack_files: no page at %s; the program will serve no page\n", root.c_str());
    }
    std::sort(files.begin(), files.end(), [](const Packed& a, const Packed& b) { return a.path < b.path; });

    std::ostringstream os;
    os << "// Generated at build time by tevlo_pack_files from the built page. Do not edit.\n"
       << "#include \"platform/embedded_files.h\"\n\nnamespace tevlo {\n\n";
    if (files.empty()) {
        os << "std::span<const EmbeddedFile> embedded_files() { return {}; }\n";
    } else {
        os << "namespace {\n\n";
        for (std::size_t i = 0; i < files.size(); ++i) {
            os << "// " << files[i].path << "\nconst unsigned char file_" << i << "[] =\n";
            write_bytes(os, files[i].compressed);
            os << ";\n\n";
        }
        os << "const EmbeddedFile table[] = {\n";
        for (std::size_t i = 0; i < files.size(); ++i) {
            os << "    {" << c_string(files[i].path) << ", " << c_string(files[i].mime) << ", file_" << i << ", "
               << files[i].compressed.size() << "u, " << files[i].size << "u},\n";
        }
        os << "};\n\n}  // namespace\n\n"
           << "std::span<const EmbeddedFile> embedded_files() { return table; }\n";
    }
    os << "\n}  // namespace tevlo\n";

    const std::string text = os.str();
    std::string old;
    if (read_file(output, old) && old == text) return 0;
    fs::create_directories(output.parent_path(), ec);
    std::ofstream out(output, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out.flush()) {
        std::fprintf(stderr, "tevlo_pack_files: cannot write %s\n", output.c_str());
        return 1;
    }
    std::printf("tevlo_pack_files: packed %zu files into %s\n", files.size(), output.c_str());
    return 0;
}
