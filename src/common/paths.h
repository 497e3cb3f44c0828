// Per-user and per-executable folders.
#pragma once

#include <filesystem>
#include <optional>

namespace tevlo {

// The user's data folder: $XDG_DATA_HOME when it is an absolute path, else
// $HOME/.local/share; nothing when neither is usable.
std::optional<std::filesystem::path> user_data_dir();

// Full path of the running executable, or nothing.
std::optional<std::filesystem::path> executable_path();

// Folder of the running executable, or nothing.
std::optional<std::filesystem::path> executable_dir();

}  // namespace tevlo
