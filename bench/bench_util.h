// Helpers every benchmark executable shares: timing, peak memory, the
// standard spot files and the fields every spot object carries.
#pragma once

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace tevlo::bench {

using Clock = std::chrono::steady_clock;

inline double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

inline double peak_memory_mib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// bench/spots/<prefix>*.json, sorted by name.
inline std::vector<std::filesystem::path> spot_files(std::string_view prefix) {
    const std::filesystem::path dir = std::filesystem::path(TEVLO_SOURCE_DIR) / "bench" / "spots";
    std::vector<std::filesystem::path> spots;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(prefix) && entry.path().extension() == ".json") spots.push_back(entry.path());
    }
    std::sort(spots.begin(), spots.end());
    return spots;
}

// The ranges, board, pot and stack every spot object has; throws on a
// missing or mistyped field.
template <class Input>
void read_spot_basics(const nlohmann::json& j, Input& in) {
    in.hero_range = j.at("hero_range").get<std::vector<std::string>>();
    in.villain_range = j.at("villain_range").get<std::vector<std::string>>();
    in.board = j.at("board").get<std::vector<std::string>>();
    in.pot = j.at("pot").get<double>();
    in.stack = j.at("stack").get<double>();
}

// Reads a spot file: the common fields, then `read_rest(json)` for the
// solve's own ones. A file that cannot be read is reported and skipped.
template <class Input, class ReadRest>
bool read_spot_file(const std::filesystem::path& path, Input& in, ReadRest read_rest) {
    try {
        std::ifstream file(path);
        const nlohmann::json j = nlohmann::json::parse(file);
        read_spot_basics(j, in);
        read_rest(j);
        return true;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", path.c_str(), e.what());
        return false;
    }
}

}  // namespace tevlo::bench
