// Multi-street engine figures on a flop spot with every turn and river card:
// matrix and tree build times, table memory, CFR+ iterations per second
// (block-sampled runouts, as the flop solve runs them), the time of one
// exploitability check, and peak memory.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_util.h"
#include "common/worker_pool.h"
#include "flop/best_response.h"
#include "flop/cfr_storage.h"
#include "flop/flop_cfr_iteration.h"
#include "flop/flop_tree.h"
#include "poker/hand_parse.h"
#include "river/equity_matrix.h"

namespace {

using namespace tevlo;
using namespace tevlo::bench;

// Every two-card hand from the given ranks in all four suits, pairs, suited and offsuit alike,
// each card pair once with the lower-indexed card first: "AKQ" gives 12 cards and 66 hands.
std::vector<std::string> pairs_and_broadways(const std::string& ranks) {
    std::vector<std::string> cards;
    for (char r : ranks)
        for (char s : std::string("cdhs")) cards.push_back(std::string{r, s});
    std::vector<std::string> out;
    for (std::size_t a = 0; a < cards.size(); ++a)
        for (std::size_t b = a + 1; b < cards.size(); ++b) out.push_back(cards[a] + cards[b]);
    return out;
}

// One benchmark setup: two rank strings expanded by pairs_and_broadways, the pot and stack, and
// the bet sizes of each street as build_flop_tree takes them.
struct Spot {
    const char* name;
    std::string hero_ranks, villain_ranks;
    double pot, stack;
    std::vector<double> flop, turn, river;
    std::vector<std::uint64_t> checks;  // iteration counts at which to measure
};

// Uses a fixed Ks 7h 2d flop for every spot and times the matrix build, the tree build and each
// stretch of CFR on their own clocks.
void run(const Spot& spot) {
    const std::vector<std::string> board_text = {"Ks", "7h", "2d"};
    BoardCards board;
    std::vector<std::uint8_t> flop;
    for (std::size_t k = 0; k < 3; ++k) {
        flop.push_back(*parse_card(board_text[k]));
        board.slots[k] = flop.back();
    }
    // Hands holding a board card are dropped before any matrix is built; each remaining combo gets
    // weight 1.0.
    std::vector<Combo> hero, villain;
    for (const ParsedHand& p : remove_board_blocked(parse_hands(pairs_and_broadways(spot.hero_ranks)), board))
        hero.push_back(p.combo);
    for (const ParsedHand& p : remove_board_blocked(parse_hands(pairs_and_broadways(spot.villain_ranks)), board))
        villain.push_back(p.combo);
    const std::vector<double> wh(hero.size(), 1.0), wv(villain.size(), 1.0);

    // Cards are numbered 0 to 51; the 49 cards off the flop are the turns, and each turn leaves 48
    // rivers.
    std::vector<std::uint8_t> turns;
    for (std::uint8_t c = 0; c < 52; ++c)
        if (c != flop[0] && c != flop[1] && c != flop[2]) turns.push_back(c);
    const std::uint64_t rivers = turns.size() - 1;

    const Clock::time_point t0 = Clock::now();
    // One matrix per turn and river pair, at index k = turn index * rivers + river index, so 49 *
    // 48 = 2352 in all.
    const std::vector<EquityMatrix> runouts =
        parallel_map<EquityMatrix>(turns.size() * rivers, [&](std::size_t k) {
            const std::uint8_t turn = turns[k / rivers];
            std::vector<std::uint8_t> b = flop;
            b.push_back(turn);
            // r picks the r-th card of `turns` other than the turn itself. For example, k = 50
            // gives the turn turns[1] and r = 2: turns[0] and turns[2] are counted, turns[1] is
            // passed over, and turns[3] is taken.
            std::size_t r = k % rivers;
            for (std::uint8_t c : turns)
                if (c != turn && r-- == 0) {
                    b.push_back(c);
                    break;
                }
            return build_equity_matrix(hero, villain, b, wh, wv);
        });
    const std::vector<EquityMatrix> turn_matrices = parallel_map<EquityMatrix>(turns.size(), [&](std::size_t i) {
        std::vector<std::uint8_t> b = flop;
        b.push_back(turns[i]);
        return build_equity_matrix(hero, villain, b, wh, wv);
    });
    const EquityMatrix flop_matrix = build_equity_matrix(hero, villain, flop, wh, wv);
    const double matrix_s = seconds_since(t0);

    const Clock::time_point t1 = Clock::now();
    // Both players get the same stack, and the tree is sized by the turn and river counts used for
    // the matrices above.
    const FlopTree tree = build_flop_tree(spot.pot, spot.stack, spot.stack, spot.flop, spot.turn, spot.river,
                                          turns.size(), rivers);
    const double tree_s = seconds_since(t1);
    CfrStorage st = new_cfr_storage(tree.tree.nodes, hero.size(), villain.size());
    const double table_mib = static_cast<double>(cfr_storage_bytes(tree.tree.nodes, hero.size(), villain.size())) /
                             (1024.0 * 1024.0);

    std::printf("%s: %zu x %zu combos, %zu runouts, %zu nodes (tables %.1f MiB)\n", spot.name, hero.size(),
                villain.size(), runouts.size(), tree.tree.nodes.size(), table_mib);
    std::printf("  matrices %.2f s, tree %.2f s, %zu threads\n", matrix_s, tree_s, worker_pool_size());
    double cfr_s = 0.0;
    // t is the last iteration run, shared across checks, so each stretch continues the strategy of
    // the one before.
    std::uint64_t t = 0;
    for (std::uint64_t until : spot.checks) {
        const Clock::time_point t2 = Clock::now();
        // Runs iterations t+1 through until and leaves t at until + 1, which the decrement below
        // undoes. With checks {42, 210}, the stretches are 1 to 42 and 43 to 210. A count not
        // above the previous one runs nothing and checks the same strategy again.
        for (++t; t <= until; ++t)
            flop_cfr_iteration(t, 0, tree.flop_root, tree.tree, runouts, rivers, flop_matrix, turn_matrices, st,
                               true, false);
        --t;
        // Only CFR time accumulates here, so it/s covers all iterations so far and leaves out the
        // exploitability checks, which are timed apart.
        cfr_s += seconds_since(t2);
        const Clock::time_point t3 = Clock::now();
        const FlopExploitabilityResult r =
            flop_exploitability(tree.tree, runouts, rivers, flop_matrix, turn_matrices, st, spot.pot);
        std::printf("  %llu iterations in %.2f s = %.1f it/s; exploitability %.4f chips (%.2f %% pot), check %.2f s\n",
                    static_cast<unsigned long long>(t), cfr_s, static_cast<double>(t) / cfr_s, r.exploitability,
                    100.0 * r.exploitability / spot.pot, seconds_since(t3));
    }
    std::printf("  peak memory %.0f MiB\n", peak_memory_mib());
}

}  // namespace

int main() {
    // flop_small: AKQ against AKJ, pot 10, stack 30, one bet size per street, measured at 42 and
    // 210 iterations.
    run({"flop_small", "AKQ", "AKJ", 10.0, 30.0, {0.5}, {0.75}, {0.75}, {42, 210}});
    return 0;
}
