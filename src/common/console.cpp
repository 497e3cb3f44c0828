#include "common/console.h"

#include <cstdio>
#include <mutex>

namespace tevlo {
namespace {

std::mutex& console_mutex() {
    static std::mutex m;
    return m;
}

// Allocates nothing, so that a thread out of memory can still say so.
void write_line(std::FILE* stream, std::string_view text) {
    std::lock_guard lock(console_mutex());
    ::flockfile(stream);  // the line and its end together, whoever else writes
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
    ::funlockfile(stream);
}

}  // namespace

void console_out(std::string_view text) { write_line(stdout, text); }
void console_err(std::string_view text) { write_line(stderr, text); }

}  // namespace tevlo
