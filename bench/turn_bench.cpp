// Turn solve figures for the standard spots bench/spots/turn_*.json: seconds
// and iterations per second of the whole solve, the exploitability it
// reached (share of the pot) and peak memory.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/solve_control.h"
#include "turn/retained_turn_solve.h"
#include "turn/turn_exploitability.h"
#include "turn/turn_solve.h"

namespace {

using namespace tevlo;
using Clock = std::chrono::steady_clock;

double peak_memory_mib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

bool read_spot(const std::filesystem::path& path, SolveTurnInput& in) {
    try {
        std::ifstream file(path);
        const nlohmann::json j = nlohmann::json::parse(file);
        in.hero_range = j.at("hero_range").get<std::vector<std::string>>();
        in.villain_range = j.at("villain_range").get<std::vector<std::string>>();
        in.board = j.at("board").get<std::vector<std::string>>();
        in.pot = j.at("pot").get<double>();
        in.stack = j.at("stack").get<double>();
        in.turn_bet_sizes = j.at("turn_bet_sizes").get<std::vector<double>>();
        in.river_bet_sizes = j.at("river_bet_sizes").get<std::vector<double>>();
        if (j.contains("fixed_river_cards")) in.fixed_river_cards = j.at("fixed_river_cards").get<std::vector<std::string>>();
        if (j.contains("iterations")) in.iterations = j.at("iterations").get<std::uint64_t>();
        if (j.contains("log_every")) in.log_every = j.at("log_every").get<std::uint64_t>();
        return true;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", path.c_str(), e.what());
        return false;
    }
}

void run_spot(const std::filesystem::path& path) {
    SolveTurnInput in;
    if (!read_spot(path, in)) return;
    const auto start = Clock::now();
    solve_turn_spot(in);
    const double secs = std::chrono::duration<double>(Clock::now() - start).count();
    const std::uint64_t iterations = solver_progress_total.load();

    RetainedTurnSolve& slot = retained_turn_solve();
    std::lock_guard lock(slot.mutex);
    if (!slot.state) {
        std::printf("%-28s nothing to solve\n", path.filename().c_str());
        return;
    }
    const TurnSolveState& s = *slot.state;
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
    const std::filesystem::path dir = std::filesystem::path(TEVLO_SOURCE_DIR) / "bench" / "spots";
    std::vector<std::filesystem::path> spots;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (name.rfind("turn_", 0) == 0 && e.path().extension() == ".json") spots.push_back(e.path());
    }
    std::sort(spots.begin(), spots.end());
    for (const auto& p : spots) run_spot(p);
    return 0;
}
