/*
 * Finds the user's data folder from XDG_DATA_HOME or else HOME, and the running executable's path
 * and folder through the /proc/self/exe link. Each function returns nothing rather than throwing
 * when a variable is unset, empty or relative, or when the link cannot be read.
 */
#include "common/paths.h"

#include <cstdlib>
#include <system_error>

namespace tevlo {

std::optional<std::filesystem::path> user_data_dir() {
    // Relative values of XDG_DATA_HOME are to be ignored, like unset ones.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && xdg[0] != '\0') {
        std::filesystem::path p(xdg);
        if (p.is_absolute()) return p;
    }
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
        std::filesystem::path p(home);
        // For example, a HOME of /home/u gives /home/u/.local/share, and a relative HOME gives
        // nothing.
        if (p.is_absolute()) return p / ".local" / "share";
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> executable_path() {
    std::error_code ec;
    std::filesystem::path p = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || p.empty()) return std::nullopt;
    return p;
}

std::optional<std::filesystem::path> executable_dir() {
    auto exe = executable_path();
    if (!exe || !exe->has_parent_path()) return std::nullopt;
    return exe->parent_path();
}

}  // namespace tevlo
