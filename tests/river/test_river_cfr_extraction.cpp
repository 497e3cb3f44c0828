// Average strategies, EVs, root strategies, the villain's answers to bets,
// action keys and display labels.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "river/river_extraction.h"
#include "river/river_tree.h"

namespace tevlo {
namespace {

using List = std::vector<double>;

TEST(RiverExtraction, NormaliseAndDivide) {
    struct Case {
        List in;
        List expected;
    };
    // An all-zero input becomes uniform, an empty one becomes {1.0}, and a total as small as 1e-19
    // counts as zero.
    const std::vector<Case> normalise{
        {{0, 0, 0}, {1.0 / 3, 1.0 / 3, 1.0 / 3}},
        {{}, {1.0}},
        {{1, 3}, {0.25, 0.75}},
        {{1e-19, 0}, {0.5, 0.5}},
    };
    for (const Case& c : normalise) EXPECT_EQ(normalise_or_uniform(c.in), c.expected);
    EXPECT_EQ(divide_or_uniform(List{1, 3}, 2.0), (List{0.5, 1.5}));  // not renormalised
    // A denominator of 1e-18 counts as zero, giving uniform over the entries.
    EXPECT_EQ(divide_or_uniform(List{1, 3}, 1e-18), (List{0.5, 0.5}));
    EXPECT_EQ(divide_or_uniform(List{}, 0.0), (List{1.0}));
    // With a usable denominator an empty list stays empty; only a zero one turns it into {1.0}.
    EXPECT_TRUE(divide_or_uniform(List{}, 2.0).empty());
}

TEST(RiverExtraction, AverageStrategiesFallBackToRegretsThenNothing) {
    ActionListMap sums;
    NodeComboMap<double> den;
    ActionListMap regrets;
    sums[{0, 0}] = {2, 6};
    den[{0, 0}] = 8;  // plain average
    sums[{0, 1}] = {1, 1};
    den[{0, 1}] = 1e-18;  // too small: regrets decide
    regrets[{0, 1}] = {3, 1};
    sums[{0, 2}] = {1, 1};
    den[{0, 2}] = 1e-18;
    regrets[{0, 2}] = {1e-12, 0};  // not above 1e-12: no entry
    regrets[{0, 0}] = {0, 5};      // ignored: key has an average already
    // Only the hero's sums, denominators and regrets are filled; the villain's inputs are empty,
    // so its map stays empty.
    const AverageStrategyMaps m = average_strategy_maps(sums, den, {}, {}, regrets, {});
    EXPECT_EQ(m.hero.at({0, 0}), (List{0.25, 0.75}));
    EXPECT_EQ(m.hero.at({0, 1}), (List{0.75, 0.25}));
    EXPECT_FALSE(m.hero.contains({0, 2}));
    EXPECT_TRUE(m.villain.empty());
}

TEST(RiverExtraction, AverageEvsAndRootStrategies) {
    ActionListMap ev_sum;
    NodeComboMap<double> den;
    ev_sum[{0, 0}] = {10, 20};
    den[{0, 0}] = 5;
    ev_sum[{0, 1}] = {1, 2, 3};  // no den: zeros
    // Each EV sum is divided by its combo's denominator, {10, 20} / 5 giving {2, 4}; a missing
    // denominator yields zeros of the same length.
    const ActionEvMap ev = average_ev_map(ev_sum, den);
    EXPECT_EQ(ev.at({0, 0}), (List{2, 4}));
    EXPECT_EQ(ev.at({0, 1}), (List{0, 0, 0}));

    const std::vector<double> sizes{1.0};
    const GameTree tree = build_river_tree(10, 10, 10, sizes, kRiverNodeLimit);  // root: Check, Bet(0)
    ActionListMap sums;
    NodeComboMap<double> dens;
    sums[{0, 0}] = {1, 3};
    dens[{0, 0}] = 4;
    sums[{0, 1}] = {1, 3};
    dens[{0, 1}] = 0;  // uniform over the entry
    // One strategy per combo at node 0: {1, 3} / 4 for combo 0, uniform over its two entries for
    // combo 1 whose den is 0, and 1 / 2 per edge for combo 2, which has no entry.
    const auto roots = node_strategies_by_combo(tree.nodes, 0, 3, sums, dens);
    ASSERT_EQ(roots.size(), 3u);
    EXPECT_EQ(roots[0], (List{0.25, 0.75}));
    EXPECT_EQ(roots[1], (List{0.5, 0.5}));
    EXPECT_EQ(roots[2], (List{0.5, 0.5}));  // no entry: 1 / edges
    // A denominator entry for some combo at the root makes it non-uniform; an empty map or zero
    // combos leave it uniform.
    EXPECT_FALSE(root_uniform(0, 3, dens));
    EXPECT_TRUE(root_uniform(0, 3, {}));
    EXPECT_TRUE(root_uniform(0, 0, dens));
    const std::uint64_t terminal = std::get<Decision>(tree.nodes[0]).edges[1].child + 1;
    EXPECT_TRUE(node_strategies_by_combo(tree.nodes, terminal, 3, sums, dens).empty());
}

TEST(RiverExtraction, VillainFoldContinue) {
    const std::vector<double> sizes{0.5, 1.0};
    // Pot 100, stacks 100: facing the 50 bet the villain has Fold, Call, Raise(0).
    const GameTree tree = build_river_tree(100, 100, 100, sizes, kRiverNodeLimit);
    const Decision& root = std::get<Decision>(tree.nodes[0]);
    const std::uint64_t facing_half = root.edges[1].child;
    const std::uint64_t facing_pot = root.edges[2].child;
    AverageStrategyMap villain;
    villain[{facing_half, 0}] = {0.2, 0.5, 0.3};
    villain[{facing_pot, 0}] = {1, 3};  // fold and call only, not normalised
    villain[{facing_half, 1}] = {2.0};  // shorter than the edge list
    const auto check = [&](std::uint64_t b, std::uint64_t c, double fold, double cont) {
        // The arguments after the nodes are the betting node, the bet index and the villain combo;
        // the pair is the fold share and the share of every other edge at the node facing that
        // bet.
        const auto [f, k] = villain_fold_continue(tree.nodes, 0, b, c, villain);
        EXPECT_DOUBLE_EQ(f, fold) << b << "/" << c;
        EXPECT_DOUBLE_EQ(k, cont) << b << "/" << c;
    };
    check(0, 0, 0.2, 0.8);
    check(1, 0, 0.25, 0.75);
    // Combo 1's entry {2.0} covers only the fold edge and normalises to fold 1, continue 0.
    check(0, 1, 1.0, 0.0);
    check(0, 2, 1.0 / 3, 2.0 / 3);  // no entry: uniform over three edges
    check(5, 0, 0.5, 0.5);          // no such bet
    // Asking at the node that faces the bet rather than the one that bets gives the same even
    // split as a missing bet.
    EXPECT_EQ(villain_fold_continue(tree.nodes, facing_half, 0, 0, villain), (std::pair{0.5, 0.5}));
    // The outer index is the villain combo and the inner one the bet size, so responses[0][1] is
    // combo 0 facing the pot-sized bet, folding 0.25.
    const auto responses = villain_bet_responses(tree.nodes, 0, 3, sizes.size(), villain);
    ASSERT_EQ(responses.size(), 3u);
    EXPECT_EQ(responses[0].size(), 2u);
    EXPECT_DOUBLE_EQ(responses[0][1].first, 0.25);
    EXPECT_TRUE(villain_bet_responses(tree.nodes, 0, 0, 2, villain).empty());
}

TEST(RiverExtraction, ActionKeysAndDisplayLabels) {
    EXPECT_EQ(river_action_key(Action::check()), "check");
    EXPECT_EQ(river_action_key(Action::fold()), "fold");
    EXPECT_EQ(river_action_key(Action::call()), "call");
    EXPECT_EQ(river_action_key(Action::bet(2)), "bet_2");
    EXPECT_EQ(river_action_key(Action::raise(0)), "raise_0");
    const std::vector<Edge> edges{{Action::check(), 0}, {Action::fold(), 0}, {Action::call(), 0},
                                  {Action::bet(0), 0},  {Action::raise(1), 0}, {Action::bet(2), 0}};
    const std::vector<double> sizes{0.33, 0.75, 0.125};
    // Raises are labelled like bets by their size as a whole percentage, so Raise(1) shows Bet75,
    // and 0.125 drops its fraction to show 12.
    EXPECT_EQ(river_display_labels(edges, sizes),
              (std::vector<std::string>{"Check", "Fold", "Call", "Bet33", "Bet75", "Bet12"}));
}

}  // namespace
}  // namespace tevlo
