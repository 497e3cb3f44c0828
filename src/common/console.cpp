#include "common/console.h"

#include <cstdio>
#include <mutex>
#include <string>

namespace tevlo {
namespace {

std::mutex& console_mutex() {
    static std::mutex m;
    return m;
}

void write_line(std::FILE* stream, std::string_view text) {
    std::string line;
    line.reserve(text.size() + 1);
    line.append(text);
    line.push_back('\n');
    std::lock_guard lock(console_mutex());
    std::fwrite(line.data(), 1, line.size(), stream);
    std::fflush(stream);
}

}  // namespace

void console_out(std::string_view text) { write_line(stdout, text); }
void console_err(std::string_view text) { write_line(stderr, text); }

}  // namespace tevlo
