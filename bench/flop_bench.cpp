// Flop solve figures for the standard spots bench/spots/flop_*.json (bare
// flop spot objects): seconds for the whole solve, CFR iterations per second
// of the whole solve, the final exploitability in % of the pot, and peak
// memory.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/inputs.h"
#include "flop/best_response.h"
#include "flop/flop_solve.h"
#include "flop/flop_solve_state.h"

namespace {

using namespace tevlo;
using Clock = std::chrono::steady_clock;

double peak_memory_mib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

bool read_spot(const std::filesystem::path& path, SolveFlopInput& in) {
    try {
        std::ifstream file(path);
        const nlohmann::json j = nlohmann::json::parse(file);
        in.hero_range = j.at("hero_range").get<std::vector<std::string>>();
        in.villain_range = j.at("villain_range").get<std::vector<std::string>>();
        in.board = j.at("board").get<std::vector<std::string>>();
        in.pot = j.at("pot").get<double>();
        in.stack = j.at("stack").get<double>();
        for (auto [key, list] : {std::pair{"flop_bet_sizes", &in.flop_bet_sizes},
                                 std::pair{"turn_bet_sizes", &in.turn_bet_sizes},
                                 std::pair{"river_bet_sizes", &in.river_bet_sizes}}) {
            if (j.contains(key)) *list = j.at(key).get<std::vector<double>>();
        }
        if (j.contains("iterations")) in.iterations = j.at("iterations").get<std::uint64_t>();
        if (j.contains("warmup_iters")) in.warmup_iters = j.at("warmup_iters").get<std::uint64_t>();
        return true;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", path.c_str(), e.what());
        return false;
    }
}

void run_spot(const std::filesystem::path& path) {
    SolveFlopInput input;
    if (!read_spot(path, input)) return;
    const auto start = Clock::now();
    const SolveTurnOutput out = solve_flop_spot(input);
    const double secs = std::chrono::duration<double>(Clock::now() - start).count();
    double pct = 0.0;
    {
        RetainedFlopSolve& slot = retained_flop_solve();
        std::lock_guard lock(slot.mutex);
        if (slot.state && slot.state->pot > 0.0) {
            const FlopSolveState& s = *slot.state;
            const auto r = flop_exploitability(s.tree, s.runout_matrices, s.rivers_per_turn, s.flop_matrix,
                                               s.turn_matrices, s.storage, s.pot);
            pct = 100.0 * r.exploitability / s.pot;
        }
    }
    const std::uint64_t iters = input.iterations.value_or(kDefaultFlopIterations);
    std::printf("%-24s combos %zu  iterations %llu  solve %.2f s  (%.1f it/s overall)  exploitability %.3f %% pot  "
                "peak %.0f MiB\n",
                path.filename().c_str(), out.turn_hero.size(), static_cast<unsigned long long>(iters), secs,
                secs > 0 ? static_cast<double>(iters) / secs : 0.0, pct, peak_memory_mib());
    std::fflush(stdout);
}

}  // namespace

int main() {
    const std::filesystem::path dir = std::filesystem::path(TEVLO_SOURCE_DIR) / "bench" / "spots";
    std::vector<std::filesystem::path> spots;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("flop_", 0) == 0 && entry.path().extension() == ".json") spots.push_back(entry.path());
    }
    std::sort(spots.begin(), spots.end());
    // The solve's own console lines go to the console; the figures follow
    // each spot.
    for (const auto& p : spots) run_spot(p);
    return 0;
}
