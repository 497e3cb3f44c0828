// The estimates taken before a solve: the memory figure covers what the solve
// allocates for its tree, tables and matrices, and grows with the spot.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "flop/cfr_storage.h"
#include "flop/flop_tree.h"
#include "flop/solve_estimate.h"
#include "river/equity_matrix.h"
#include "river/river_solve.h"

namespace tevlo {
namespace {

SolveFlopInput small_flop() {
    SolveFlopInput in;
    in.hero_range = {"AhKd", "AdKh", "AcKh", "AsKd", "QcQd", "QhQs", "JcJd", "AsKs", "9s8h"};  // the last is blocked
    in.villain_range = {"JhTh", "JdTd", "7c7d", "7h7c", "Tc9c", "Td9d"};
    in.board = {"9s", "8s", "2s"};
    in.pot = 10;
    in.stack = 20;
    in.flop_bet_sizes = {0.5};
    in.turn_bet_sizes = {0.5, 1.0};
    in.river_bet_sizes = {1.0};
    return in;
}

TEST(SolveEstimate, FlopMemoryCoversTheTreeTablesAndMatrices) {
    const SolveFlopInput in = small_flop();
    const SolveEstimate e = estimate_flop_solve(in);
    const FlopTree tree = build_flop_tree(in.pot, in.stack, in.stack, in.flop_bet_sizes, in.turn_bet_sizes,
                                          in.river_bet_sizes, 49, 48);
    const std::uint64_t h = 8, v = 6;  // combos dealt on the board
    const std::uint64_t needed = tree.tree.nodes.size() * sizeof(TreeNode) + cfr_storage_bytes(tree.tree.nodes, h, v) +
                                 (49 * 48 + 49 + 1) * equity_matrix_bytes(h, v);
    EXPECT_GE(e.bytes, needed);
    EXPECT_LE(e.bytes, 4 * needed) << "an estimate, not a wild bound";
    EXPECT_GT(e.seconds_per_iteration, 0.0);

    // More sizes and wider ranges never need less.
    SolveFlopInput wider = in;
    wider.river_bet_sizes = {0.5, 1.0, 2.0};
    wider.hero_range.push_back("KcKd");
    const SolveEstimate w = estimate_flop_solve(wider);
    EXPECT_GT(w.bytes, e.bytes);
    EXPECT_GT(w.seconds_per_iteration, e.seconds_per_iteration);
}

TEST(SolveEstimate, TurnAndRiverFollowTheirSpots) {
    SolveTurnInput turn;
    turn.hero_range = {"AsAd", "KhQh", "6s5s"};
    turn.villain_range = {"KdQd", "8s8h", "AhTh"};
    turn.board = {"Ks", "7d", "2c", "4h"};
    turn.pot = 10;
    turn.stack = 40;
    const SolveEstimate all_rivers = estimate_turn_solve(turn);
    turn.fixed_river_cards = {"3s", "Jh"};
    const SolveEstimate two_rivers = estimate_turn_solve(turn);
    EXPECT_GT(all_rivers.bytes, 10 * two_rivers.bytes / 2);
    EXPECT_GT(two_rivers.bytes, 3 * equity_matrix_bytes(3, 3));

    SolveInput river;
    river.hero_range = {"AsKd", "QhQd"};
    river.villain_range = {"JcJd", "Th9h"};
    river.board = {"2c", "5h", "8d", "Ks", "3s"};
    river.pot = 22;
    river.stack = 100;
    river.bet_sizes = {0.3, 0.8};
    EXPECT_EQ(estimate_river_solve(river).bytes, river_solve_memory_bytes(river));
}

}  // namespace
}  // namespace tevlo
