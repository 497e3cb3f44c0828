// Flop solve figures for the standard spots bench/spots/flop_*.json (bare
// flop spot objects): seconds for the whole solve, CFR iterations per second
// of the whole solve, the final exploitability in % of the pot, and peak
// memory.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench_util.h"
#include "common/inputs.h"
#include "flop/best_response.h"
#include "flop/flop_solve.h"
#include "flop/flop_solve_state.h"

namespace {

using namespace tevlo;
using namespace tevlo::bench;

bool read_spot(const std::filesystem::path& path, SolveFlopInput& in) {
    return read_spot_file(path, in, [&in](const nlohmann::json& j) {
        for (auto [key, list] : {std::pair{"flop_bet_sizes", &in.flop_bet_sizes},
                                 std::pair{"turn_bet_sizes", &in.turn_bet_sizes},
                                 std::pair{"river_bet_sizes", &in.river_bet_sizes}}) {
            if (j.contains(key)) *list = j.at(key).get<std::vector<double>>();
        }
        if (j.contains("iterations")) in.iterations = j.at("iterations").get<std::uint64_t>();
        if (j.contains("warmup_iters")) in.warmup_iters = j.at("warmup_iters").get<std::uint64_t>();
    });
}

void run_spot(const std::filesystem::path& path) {
    SolveFlopInput input;
    if (!read_spot(path, input)) return;
    const auto start = Clock::now();
    const SolveTurnOutput out = solve_flop_spot(input);
    const double secs = seconds_since(start);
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
    const std::vector<std::filesystem::path> spots = spot_files("flop_");
    // The solve's own console lines go to the console; the figures follow
    // each spot.
    for (const auto& p : spots) run_spot(p);
    return 0;
}
