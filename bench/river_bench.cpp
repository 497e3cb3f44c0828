// River solve figures for the standard spots bench/spots/river_*.json: CFR+
// iterations per second, iterations and seconds until the exploitability
// falls to 0.3 % of the pot, the walk giving every action's EV, and peak
// memory.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench_util.h"
#include "common/inputs.h"
#include "common/worker_pool.h"
#include "poker/hand_parse.h"
#include "river/combo_groups.h"
#include "river/river_action_ev.h"
#include "river/river_best_response.h"
#include "river/river_cfr_session.h"
#include "river/river_extraction.h"
#include "river/river_solve.h"

namespace {

using namespace tevlo;
using namespace tevlo::bench;

// In percent of the pot: 0.3 means 0.3 %, compared against exploit_pct's return, which is already
// multiplied by 100.
constexpr double kTargetPctPot = 0.3;

// bet_sizes is required, since at() throws when it is missing; iterations is optional, and the
// remaining fields are read by read_spot_basics.
SolveInput read_spot(const std::filesystem::path& path) {
    std::ifstream file(path);
    const nlohmann::json j = nlohmann::json::parse(file);
    SolveInput in;
    read_spot_basics(j, in);
    in.bet_sizes = j.at("bet_sizes").get<std::vector<double>>();
    if (j.contains("iterations")) in.iterations = j.at("iterations").get<std::uint64_t>();
    return in;
}

// Builds the pair table, combo groups, hand strengths and CFR session (timed together as set-up),
// runs CFR+ with an exploitability check every 10 iterations until the target is reached or the
// policy's count runs out, then times the action-EV walk.
void run_spot(const std::filesystem::path& path) {
    const SolveInput input = read_spot(path);
    const RiverIterationPolicy policy = river_iteration_policy(input);

    BoardCards board;
    // Only the first five board entries are read; a card that does not parse leaves its slot at
    // its default.
    for (std::size_t k = 0; k < input.board.size() && k < 5; ++k)
        if (const auto id = parse_card(input.board[k])) board.slots[k] = *id;
    std::vector<Combo> hero;
    std::vector<Combo> villain;
    // Board-blocked combos are removed before counting, so h and v are the combo counts after
    // blocking.
    for (const ParsedHand& hand : remove_board_blocked(parse_hands(input.hero_range), board))
        hero.push_back(hand.combo);
    for (const ParsedHand& hand : remove_board_blocked(parse_hands(input.villain_range), board))
        villain.push_back(hand.combo);
    const std::uint64_t h = hero.size();
    const std::uint64_t v = villain.size();

    const Clock::time_point setup_start = Clock::now();
    const PairTable table = build_river_pair_table(hero, villain, board);
    const ComboGroups hg = group_hero_combos(table, h, v);
    const ComboGroups vg = group_villain_combos(table, h, v);
    const std::vector<std::uint32_t> hero_strength = river_hand_values(hero, board);
    const std::vector<std::uint32_t> villain_strength = river_hand_values(villain, board);
    RiverCfrSession session = prepare_river_cfr(h, v, hg.weights, vg.weights, table, input.pot, input.stack,
                                                input.bet_sizes, hero_strength, villain_strength);
    const double setup_s = seconds_since(setup_start);

    std::size_t decisions = 0;
    // A node counts as a decision when its variant holds Decision.
    for (const TreeNode& n : session.tree.nodes) decisions += std::holds_alternative<Decision>(n) ? 1 : 0;
    std::printf("%s: %llu x %llu combos (%llu x %llu groups), %zu nodes (%zu decisions), sizes %zu, "
                "%s step, set-up %.3f s\n",
                path.filename().c_str(), static_cast<unsigned long long>(h), static_cast<unsigned long long>(v),
                static_cast<unsigned long long>(hg.group_count), static_cast<unsigned long long>(vg.group_count),
                session.tree.nodes.size(), decisions, input.bet_sizes.size(),
                !session.plan.usable ? "recursive" : session.plan.hero.equity_prefix ? "prefix" : "dense", setup_s);

    // Turns the storage tables into strategy and regret maps, averages them and measures
    // exploitability; the time goes into check_s and not cfr_s, so the iterations/s figure
    // excludes checks. A pot of 1e-9 or less returns 0, which meets the target at the first check.
    const auto exploit_pct = [&](double& check_s) {
        const Clock::time_point start = Clock::now();
        const StrategySumMaps sums = tables_to_strategy_maps(session.tree.nodes, session.storage);
        const RegretMaps regrets = tables_to_regret_maps(session.tree.nodes, session.storage);
        const AverageStrategyMaps avg = average_strategy_maps(sums, regrets);
        const ExploitabilityResult r = river_exploitability(
            session.tree, session.tree.root, h, v, hg.weights, vg.weights, table, avg.hero, avg.villain);
        check_s += seconds_since(start);
        return input.pot > 1e-9 ? 100.0 * r.exploitability / input.pot : 0.0;
    };

    // At least one iteration runs even when the policy gives 0.
    const std::uint64_t max_iterations = std::max<std::uint64_t>(policy.iterations, 1);
    const std::uint64_t check_every = 10;
    double cfr_s = 0.0;
    double check_s = 0.0;
    std::uint64_t checks = 0;
    std::uint64_t reached_at = 0;
    double reached_s = 0.0;
    double pct = 0.0;
    std::uint64_t t = 1;
    // Iterations are numbered from 1, and t is passed to river_cfr_iteration as that number.
    for (; t <= max_iterations; ++t) {
        const Clock::time_point start = Clock::now();
        river_cfr_iteration(session, t, policy.config.warmup);
        // The accumulators are cleared right after iteration reset_at; a reset_at of 0 means no
        // reset.
        if (policy.config.reset_at != 0 && t == policy.config.reset_at) reset_river_accumulators(session.storage);
        cfr_s += seconds_since(start);
        // With a cap of 25, checks run at 10, 20 and 25.
        if (t % check_every == 0 || t == max_iterations) {
            pct = exploit_pct(check_s);
            ++checks;
            if (pct <= kTargetPctPot) {
                reached_at = t;
                reached_s = cfr_s;
                break;
            }
        }
    }
    // After a break t is the iteration that reached the target; after a full run t is
    // max_iterations + 1, so the min gives the count actually run.
    const std::uint64_t done = std::min(t, max_iterations);
    std::printf("  iterations/s:          %.1f (%llu iterations in %.3f s, %zu threads)\n",
                static_cast<double>(done) / cfr_s, static_cast<unsigned long long>(done), cfr_s,
                worker_pool_size());
    if (reached_at != 0)
        std::printf("  to %.1f%% of the pot:    %llu iterations, %.3f s (exploitability %.4f%% of the pot)\n",
                    kTargetPctPot, static_cast<unsigned long long>(reached_at), reached_s, pct);
    else
        std::printf("  to %.1f%% of the pot:    not reached in %llu iterations (%.4f%% of the pot)\n",
                    kTargetPctPot, static_cast<unsigned long long>(done), pct);
    std::printf("  exploitability checks: %llu, %.3f s each\n", static_cast<unsigned long long>(checks),
                checks ? check_s / static_cast<double>(checks) : 0.0);

    // The averages are rebuilt from the final tables, not taken from the last check.
    const AverageStrategyMaps avg = average_strategy_maps(tables_to_strategy_maps(session.tree.nodes, session.storage),
                                                          tables_to_regret_maps(session.tree.nodes, session.storage));
    // The EV timing starts after averaging, so it covers only river_action_evs.
    const Clock::time_point ev_start = Clock::now();
    const RiverActionEvs evs = river_action_evs(session.tree, table, hg.weights, vg.weights, avg.hero, avg.villain,
                                                hero_strength, villain_strength);
    std::printf("  action EVs:            %.3f s (%zu node visits, every combo)\n", seconds_since(ev_start),
                evs.node.size());
    std::printf("  peak memory:           %.1f MiB (process so far)\n", peak_memory_mib());
}

}  // namespace

int main() {
    // Every file the prefix "river_" matches is solved in turn in this one process.
    const std::vector<std::filesystem::path> spots = spot_files("river_");
    for (const auto& spot : spots) run_spot(spot);
    return 0;
}
