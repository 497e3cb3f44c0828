#include <gtest/gtest.h>

#include "flop/cfr_storage.h"
#include "poker/hand_parse.h"
#include "turn/turn_node_strategies.h"
#include "turn/turn_results.h"
#include "turn/turn_tree.h"

namespace tevlo {
namespace {

Combo combo(const char* text) { return parse_hands({text}).at(0).combo; }

std::array<std::uint8_t, 4> board_of(std::initializer_list<const char*> cards) {
    std::array<std::uint8_t, 4> b{};
    std::size_t i = 0;
    for (const char* c : cards) b[i++] = parse_card(c).value();
    return b;
}

TEST(TurnResults, RiverAveragedEquityCountsEveryRemainingCard) {
    const std::vector<Combo> hero{combo("AsAd"), combo("KhKc")};
    const std::vector<Combo> villain{combo("KdQd"), combo("AhKh"), combo("7c7h")};
    const std::vector<float> t = river_avg_equity(hero, villain, board_of({"Ks", "7d", "2c", "4h"}));
    ASSERT_EQ(t.size(), 6u);
    // Aces against K-Q: the two kings and three queens left of 44 cards lose.
    EXPECT_FLOAT_EQ(t[0], 39.0f / 44.0f);
    // Sets of kings against sevens: only the last seven (7s) wins for the villain.
    EXPECT_FLOAT_EQ(t[2 * 0 + 1 * 3 + 2], 43.0f / 44.0f);
    // Shared cards: AsAd/AhKh share nothing, KhKc/AhKh share Kh.
    EXPECT_GE(t[1], 0.0f);
    EXPECT_EQ(t[1 * 3 + 1], -1.0f);
}

TEST(TurnResults, PathBundlesListEveryRiverDealDepthFirstWithoutFolds) {
    const std::vector<double> sizes{0.5};
    const TurnTree t = build_turn_tree(10, 100, sizes, sizes, 2);
    using Keys = std::vector<std::string>;
    const std::vector<Keys> want{{"check", "check"},
                                 {"check", "bet_0", "call"},
                                 {"check", "bet_0", "raise_0", "call"},
                                 {"check", "bet_0", "raise_0", "raise_0", "call"},
                                 {"bet_0", "call"},
                                 {"bet_0", "raise_0", "call"},
                                 {"bet_0", "raise_0", "raise_0", "call"}};
    const std::vector<TurnPathBundle> got = turn_path_bundles(t.tree.nodes, 0);
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].path_keys, want[i]);
        EXPECT_TRUE(got[i].river_bundles.empty());
    }
}

// Root: hero check / bet 0 / bet 1; each child a terminal-free villain node.
std::vector<TreeNode> three_edge_root() {
    std::vector<TreeNode> nodes(8);
    nodes[0] = Decision{Player::Hero, {{Action::check(), 1}, {Action::bet(0), 2}, {Action::bet(1), 3}}};
    nodes[1] = Decision{Player::Villain, {{Action::check(), 4}}};
    nodes[2] = Decision{Player::Villain, {{Action::fold(), 5}, {Action::call(), 6}}};
    nodes[3] = Decision{Player::Villain, {{Action::fold(), 7}, {Action::call(), 2}}};  // shares node 2
    nodes[4] = Chance{};
    nodes[5] = FoldWin{Player::Hero, 10, 0, 0};
    nodes[6] = Chance{};
    nodes[7] = FoldWin{Player::Hero, 10, 0, 0};
    return nodes;
}

TEST(TurnResults, NodeStrategiesCarryPathReachAndRootEvs) {
    const std::vector<TreeNode> nodes = three_edge_root();
    CfrStorage storage = new_cfr_storage(nodes, 2, 2);
    // Hero combo 0 always bets size 1, combo 1 always checks (root row by
    // strategy sums); the villain keeps the uniform strategy.
    const NodeSlot& root = storage.slots[0];
    storage.hero_strategy_sum[root.offset + 2 * 2 + 0] = 1.0;
    storage.hero_den[root.den_offset + 0] = 1.0;
    storage.hero_strategy_sum[root.offset + 0 * 2 + 1] = 1.0;
    storage.hero_den[root.den_offset + 1] = 1.0;

    const std::vector<std::string> hero{"AsAd", "KhKc"}, villain{"QsQd", "JhJc"};
    const std::vector<float> avg_eq{1.0f, 0.75f, -1.0f, 0.25f};  // hero 1 shares a card with villain 0
    const std::vector<float> hero_ev{3.0f, -1.0f}, villain_ev{2.0f};  // villain_ev shorter: 0 past its end
    const std::vector<TurnNodeStrategy> got =
        turn_node_strategies(nodes, 0, storage, hero, villain, avg_eq, hero_ev, villain_ev);

    using Keys = std::vector<std::string>;
    ASSERT_EQ(got.size(), 4u);
    // Root, then the subtree of the last edge first; node 2 once, first met below bet_1.
    EXPECT_EQ(got[0].path_keys, Keys{});
    EXPECT_EQ(got[1].path_keys, (Keys{"bet_1"}));
    EXPECT_EQ(got[2].path_keys, (Keys{"bet_1", "call"}));
    EXPECT_EQ(got[3].path_keys, (Keys{"check"}));

    EXPECT_EQ(got[0].action_keys, (Keys{"check", "bet_0", "bet_1"}));
    EXPECT_EQ(got[0].hero_weights, (std::vector<float>{1.0f, 1.0f}));
    // Root equity against the villain's full reach; hero 1 meets villain 1 only.
    EXPECT_FLOAT_EQ(got[0].combos[0].equity, (1.0f + 0.75f) / 2.0f);
    EXPECT_FLOAT_EQ(got[0].combos[1].equity, 0.25f);
    for (const ActionResult& a : got[0].combos[1].actions) EXPECT_EQ(a.ev, -1.0f);

    // Below bet_1 only hero combo 0 still plays.
    EXPECT_EQ(got[1].hero_weights, (std::vector<float>{1.0f, 0.0f}));
    EXPECT_EQ(got[1].villain_weights, (std::vector<float>{1.0f, 1.0f}));
    EXPECT_FALSE(got[1].is_hero);
    // Villain 1 faces hero 0 alone: 1 - 0.75.
    EXPECT_FLOAT_EQ(got[1].combos[1].equity, 0.25f);
    EXPECT_EQ(got[1].combos[0].actions[0].ev, 2.0f);
    EXPECT_EQ(got[1].combos[1].actions[0].ev, 0.0f);
    // After the villain's call (uniform 0.5) the villain's reach halves.
    EXPECT_EQ(got[2].villain_weights, (std::vector<float>{0.5f, 0.5f}));
    // Below check only hero combo 1 remains; villain 0 has no possible opponent.
    EXPECT_EQ(got[3].hero_weights, (std::vector<float>{0.0f, 1.0f}));
    EXPECT_FLOAT_EQ(got[3].combos[0].equity, 0.5f);
}

}  // namespace
}  // namespace tevlo
