// The estimates taken before a solve: the memory figure covers what the solve
// allocates for its betting shapes, deal contexts and tables, and grows with
// the spot.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "flop/tables/cfr_tables.h"
#include "flop/deal/deal_contexts.h"
#include "flop/tree/shape_tree.h"
#include "flop/solve/solve_estimate.h"
#include "poker/hand_parse.h"
#include "river/river_solve.h"

namespace tevlo {
namespace {

// A flop spot on 9s8s2s: of the nine hero combos, 9s8h shares the 9s with the board, so eight are
// dealt; none of the six villain combos touches the board, so all six are dealt.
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

// The combos a spot's range keeps on its board, as the solve deals them.
PlayerCombos combos_on(const std::vector<std::string>& range, const std::vector<std::uint8_t>& board) {
    // Kept combos stay in range order.
    std::vector<Combo> kept;
    for (const std::string& text : range) {
        // Each text is parsed alone, and the first hand it yields is used.
        const Combo c = parse_hands({text}).front().combo;
        const std::uint8_t a = card_id(c.cards[0]), b = card_id(c.cards[1]);
        // A combo is dropped when either of its card ids is on the board.
        if (std::find(board.begin(), board.end(), a) == board.end() &&
            std::find(board.begin(), board.end(), b) == board.end())
            kept.push_back(c);
    }
    return player_combos(kept, {});
}

// The lower bound adds three parts: every stored tree node, the CFR tables, and the deal contexts.
// The deal contexts are for 8 hero and 6 villain combos, with 49 turn cards and 48 river cards.
TEST(SolveEstimate, FlopMemoryCoversTheShapesContextsAndTables) {
    const SolveFlopInput in = small_flop();
    const SolveEstimate e = estimate_flop_solve(in);
    // The shapes use the spot's pot, stack and sizes, with 49 turn cards (52 minus the 3 flop
    // cards) and 48 river cards.
    const ShapeTree shapes = build_flop_shapes(in.pot, in.stack, in.stack, in.flop_bet_sizes, in.turn_bet_sizes,
                                               in.river_bet_sizes, 49, 48);
    const std::vector<std::uint8_t> board{*parse_card("9s"), *parse_card("8s"), *parse_card("2s")};
    const DealContexts deals = build_flop_deals(board, combos_on(in.hero_range, board), combos_on(in.villain_range, board));
    const std::uint64_t needed = shapes.tree.nodes.size() * sizeof(TreeNode) + cfr_table_bytes(shapes, deals) +
                                 deal_context_bytes(8, 6, 49, 48);
    EXPECT_GE(e.bytes, needed);
    // The estimate may exceed the counted parts, but by no more than four times.
    EXPECT_LE(e.bytes, 4 * needed) << "an estimate, not a wild bound";
    EXPECT_GT(e.seconds_per_iteration, 0.0);
    EXPECT_GT(e.warm_start_seconds, 0.0);

    // More sizes and wider ranges never need less.
    SolveFlopInput wider = in;
    // Three river sizes instead of one, plus KcKd, which the board does not block, as a tenth hero
    // combo.
    wider.river_bet_sizes = {0.5, 1.0, 2.0};
    wider.hero_range.push_back("KcKd");
    const SolveEstimate w = estimate_flop_solve(wider);
    EXPECT_GT(w.bytes, e.bytes);
    EXPECT_GT(w.seconds_per_iteration, e.seconds_per_iteration);
}

// The part a solve holds before its tables: some of the whole, never all of
// it, and more for wider ranges, in either method and storage.
TEST(SolveEstimate, SetUpIsPartOfTheWholeAndGrowsWithTheRanges) {
    // None of these six combos touches the Ks7d2c4h board.
    SolveTurnInput turn;
    turn.hero_range = {"AsAd", "KhQh", "6s5s"};
    turn.villain_range = {"KdQd", "8s8h", "AhTh"};
    turn.board = {"Ks", "7d", "2c", "4h"};
    turn.pot = 10;
    turn.stack = 40;
    SolveTurnInput wider_turn = turn;
    // The added combos are unblocked on their boards too, so every one is dealt and can only add
    // to the set-up.
    wider_turn.hero_range.insert(wider_turn.hero_range.end(), {"QsQd", "JhJd", "Tc9c", "9d8d", "AcQc", "5h5d"});
    SolveFlopInput wider_flop = small_flop();
    wider_flop.villain_range.insert(wider_flop.villain_range.end(), {"AcQc", "KdQd", "6h6d", "5c4c", "JcTc"});
    struct Case {
        const char* name;
        SolveMethod method;
        // CFR+ is given no storage choice; the discounted method is run with each of the two.
        std::optional<SolveStorage> storage;
    };
    for (const Case& c : {Case{"CFR+", SolveMethod::CfrPlus, std::nullopt},
                          Case{"discounted, single", SolveMethod::Discounted, SolveStorage::Single},
                          Case{"discounted, compact", SolveMethod::Discounted, SolveStorage::Compact}}) {
        SCOPED_TRACE(c.name);
        // Takes its input by value, so one lambda sets method and storage on a copy of either a
        // flop or a turn input.
        const auto with = [&](auto in) {
            in.method = c.method;
            in.storage = c.storage;
            return in;
        };
        const SolveEstimate flop = estimate_flop_solve(with(small_flop()));
        const SolveEstimate turn_e = estimate_turn_solve(with(turn));
        for (const SolveEstimate* e : {&flop, &turn_e}) {
            EXPECT_GT(e->setup_bytes, 0u);
            // Set-up is strictly between zero and the whole estimate.
            EXPECT_LT(e->setup_bytes, e->bytes);
        }
        EXPECT_GT(estimate_flop_solve(with(wider_flop)).setup_bytes, flop.setup_bytes);
        EXPECT_GT(estimate_turn_solve(with(wider_turn)).setup_bytes, turn_e.setup_bytes);
    }
}

TEST(SolveEstimate, TurnAndRiverFollowTheirSpots) {
    SolveTurnInput turn;
    turn.hero_range = {"AsAd", "KhQh", "6s5s"};
    turn.villain_range = {"KdQd", "8s8h", "AhTh"};
    turn.board = {"Ks", "7d", "2c", "4h"};
    turn.pot = 10;
    turn.stack = 40;
    const SolveEstimate all_rivers = estimate_turn_solve(turn);
    // Limits the turn solve to two river cards.
    turn.fixed_river_cards = {"3s", "Jh"};
    const SolveEstimate two_rivers = estimate_turn_solve(turn);
    // The rows of the turn, their reply text and the threads' records take
    // about as much for either; the estimate grows by at least the tables of
    // the rivers more.
    const std::vector<std::uint8_t> board{*parse_card("Ks"), *parse_card("7d"), *parse_card("2c"),
                                          *parse_card("4h")};
    // Table bytes for a turn tree with half-pot turn and river sizes and one river street per
    // listed card. The deals are built over the same rivers.
    const auto tables = [&](const std::vector<std::uint8_t>& rivers) {
        const std::vector<double> half{0.5};
        const ShapeTree shapes = build_turn_shapes(turn.pot, turn.stack, half, half, rivers.size());
        return cfr_table_bytes(shapes, build_turn_deals(board, rivers, combos_on(turn.hero_range, board),
                                                        combos_on(turn.villain_range, board)));
    };
    // The 48 card ids that are not on the four-card board.
    std::vector<std::uint8_t> every;
    for (std::uint8_t id = 0; id < 52; ++id)
        if (std::find(board.begin(), board.end(), id) == board.end()) every.push_back(id);
    // The table bytes that 46 more rivers add: all 48 rivers minus only 3s and Jh.
    const std::uint64_t more = tables(every) - tables({*parse_card("3s"), *parse_card("Jh")});
    EXPECT_GT(more, 0u);
    // Everything besides the tables may differ a little, but the larger estimate must still cover
    // the whole table growth.
    EXPECT_GE(all_rivers.bytes, two_rivers.bytes + more);
    EXPECT_GT(two_rivers.seconds_per_iteration, 0.0);

    SolveInput river;
    river.hero_range = {"AsKd", "QhQd"};
    river.villain_range = {"JcJd", "Th9h"};
    river.board = {"2c", "5h", "8d", "Ks", "3s"};
    river.pot = 22;
    river.stack = 100;
    river.bet_sizes = {0.3, 0.8};
    // The river estimate's memory figure must equal river_solve_memory_bytes for the same input.
    EXPECT_EQ(estimate_river_solve(river).bytes, river_solve_memory_bytes(river));
}

}  // namespace
}  // namespace tevlo
