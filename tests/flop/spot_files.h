// Test helpers for files: a text file's lines, and a flop spot of bench/spots
// read into the solver's input.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/inputs.h"

namespace tevlo {

// Returns an empty vector for a missing file, since the stream fails at once and getline never
// succeeds.
inline std::vector<std::string> lines_of(const std::filesystem::path& p) {
    std::ifstream in(p);
    std::vector<std::string> out;
    // getline drops each newline; a last line without one is still kept.
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

inline SolveFlopInput read_flop_spot(const std::filesystem::path& path) {
    std::ifstream in(path);
    // parse throws on malformed JSON and at() throws on a missing key, so a broken spot file fails
    // the test instead of leaving fields at their defaults.
    const nlohmann::json j = nlohmann::json::parse(in);
    SolveFlopInput s;
    s.hero_range = j.at("hero_range").get<std::vector<std::string>>();
    s.villain_range = j.at("villain_range").get<std::vector<std::string>>();
    s.board = j.at("board").get<std::vector<std::string>>();
    s.pot = j.at("pot").get<double>();
    s.stack = j.at("stack").get<double>();
    s.flop_bet_sizes = j.at("flop_bet_sizes").get<std::vector<double>>();
    s.turn_bet_sizes = j.at("turn_bet_sizes").get<std::vector<double>>();
    s.river_bet_sizes = j.at("river_bet_sizes").get<std::vector<double>>();
    s.iterations = j.at("iterations").get<std::uint64_t>();
    return s;
}

}  // namespace tevlo
