// Turn solve figures for the standard spots bench/spots/turn_*.json: seconds
// and iterations per second of the whole solve, the exploitability it
// reached (share of the pot) and peak memory.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench_util.h"
#include "common/solve_control.h"
#include "turn/retained_turn_solve.h"
#include "turn/turn_exploitability.h"
#include "turn/turn_solve.h"

namespace {

using namespace tevlo;
using namespace tevlo::bench;

// Both bet-size lists are required; fixed_river_cards, iterations and log_every are read only when
// present. A false return from read_spot_file makes run_spot skip the spot.
bool read_spot(const std::filesystem::path& path, SolveTurnInput& in) {
    return read_spot_file(path, in, [&in](const nlohmann::json& j) {
        in.turn_bet_sizes = j.at("turn_bet_sizes").get<std::vector<double>>();
        in.river_bet_sizes = j.at("river_bet_sizes").get<std::vector<double>>();
        if (j.contains("fixed_river_cards"))
            in.fixed_river_cards = j.at("fixed_river_cards").get<std::vector<std::string>>();
        if (j.contains("iterations")) in.iterations = j.at("iterations").get<std::uint64_t>();
        if (j.contains("log_every")) in.log_every = j.at("log_every").get<std::uint64_t>();
    });
}

void run_spot(const std::filesystem::path& path) {
    SolveTurnInput in;
    if (!read_spot(path, in)) return;
    // The timed span is the whole solve_turn_spot call; the iteration count is read from the
    // shared progress counter afterwards, which is why the line prints "at most" and an
    // upper-bound rate.
    const auto start = Clock::now();
    solve_turn_spot(in);
    const double secs = seconds_since(start);
    const std::uint64_t iterations = solver_progress_total.load();

    RetainedTurnSolve& slot = retained_turn_solve();
    // The lock on the retained solve is held through the exploitability walk and the print, so the
    // state read here stays in place until the print ends.
    std::lock_guard lock(slot.mutex);
    // With no retained state there is nothing to measure, and the spot gets a one-line note.
    if (!slot.state) {
        std::printf("%-28s nothing to solve\n", path.filename().c_str());
        return;
    }
    const TurnSolveState& s = *slot.state;
    // The exploitability is computed after the clock stops, so it is not part of the solve
    // seconds.
    const TurnExploitability x =
        turn_exploitability(s.tree.nodes, s.root, s.river_matrices, s.turn_matrix, s.storage, s.pot);
    std::printf("%-28s %zu nodes, %llu x %llu combos, %llu rivers: %.2f s for at most %llu iterations "
                "(%.1f it/s upper bound), exploitability %.4f%% pot, peak %.0f MiB\n",
                path.filename().c_str(), s.tree.nodes.size(), static_cast<unsigned long long>(s.storage.n_hero),
                static_cast<unsigned long long>(s.storage.n_villain), static_cast<unsigned long long>(s.river_count),
                secs, static_cast<unsigned long long>(iterations), secs > 0 ? iterations / secs : 0.0,
                x.exploit_pct, peak_memory_mib());
}

}  // namespace

int main() {
    // Every file the prefix "turn_" matches is solved in turn in this one process.
    const std::vector<std::filesystem::path> spots = spot_files("turn_");
    for (const auto& p : spots) run_spot(p);
    return 0;
}
