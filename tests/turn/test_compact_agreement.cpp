// A discounted turn solve in compact storage against the same solve in
// single precision: combos that reach a node with a share of their weight
// worth reading play the same frequencies, however small their share.
#include <gtest/gtest.h>

#include <algorithm>

#include "support/reach_bands.h"
#include "turn/turn_solve.h"

namespace tevlo {
namespace {

SolveTurnInput weighted_turn_spot(SolveStorage storage) {
    SolveTurnInput in;
    in.hero_range = {"AsAd", "AhAc", "KhQh", "KcQc", "6s5s", "QcJc", "Th9h", "9s8s", "7h7c", "KdJd", "AdQd", "5d4d"};
    in.villain_range = {"KdQd", "8s8h", "AhTh", "9c9d", "JsTs", "QsJs", "7s6s", "AcKc", "3c3h", "Td9d", "KhTh"};
    // Weights from a thirtieth to whole: some combos reach a node with a
    // small share of their weight.
    in.hero_range_weights = {1.0, 0.6, 1.0, 0.05, 0.8, 0.4, 1.0, 0.03, 0.9, 0.2, 1.0, 0.1};
    in.villain_range_weights = {1.0, 0.7, 0.05, 1.0, 0.5, 0.04, 1.0, 0.3, 0.8, 0.1, 1.0};
    in.board = {"Ks", "7d", "2c", "4h"};
    in.pot = 10;
    in.stack = 40;
    in.turn_bet_sizes = {0.5, 1.0};
    in.river_bet_sizes = {0.75};
    in.fixed_river_cards = {"3s", "Jh", "Ac", "8d", "Qs"};
    in.method = SolveMethod::Discounted;
    in.target_exploitability = 0.001;  // runs every iteration
    in.iterations = 400;
    in.storage = storage;
    return in;
}

SolveTurnOutput quiet_solve(const SolveTurnInput& in) {
    testing::internal::CaptureStdout();
    SolveTurnOutput out = solve_turn_spot(in);
    testing::internal::GetCapturedStdout();
    return out;
}

// Run to 400 iterations (the target is out of reach), compact storage's
// frequencies against single storage's. At the turn's first nodes, which
// every combo reaches with all of its weight, they agree closely (max 0.023
// to 0.065 over sixteen choices of the rounding's draws). Deeper, this spot
// leaves combos nearly indifferent, and any random change of the regrets
// moves them: over sixteen choices of draws, compact storage differs from
// single by p90 0.042 to 0.081 (max 0.094 to 0.169) at reaches from 1 % and
// max 0.058 to 0.223 (p90 0.023 to 0.147) from 0.1 % to 1 %, and single
// storage whose regrets are rounded at random to 22 significant bits after
// each update (compact keeps 11) differs from plain single storage by as
// much: p90 0.023 to 0.071 (max 0.061 to 0.182), and max 0.034 to 0.259 (p90
// 0.017 to 0.205). The bounds sit above that spread; a storage that misreads
// or misplaces values moves frequencies by tenths everywhere.
TEST(CompactAgreement, ReachingCombosPlayWhatSinglePrecisionPlays) {
    const SolveTurnOutput single = quiet_solve(weighted_turn_spot(SolveStorage::Single));
    const SolveTurnOutput compact = quiet_solve(weighted_turn_spot(SolveStorage::Compact));
    ASSERT_TRUE(single.method_report && compact.method_report);
    EXPECT_EQ(compact.method_report->storage, "compact");
    std::vector<NodeFrequencies> reference = first_street_frequencies(single);
    const std::vector<NodeFrequencies> other = first_street_frequencies(compact);
    const std::array<BandDifference, 3> bands = reach_band_differences(reference, other);
    ASSERT_GE(bands[0].combos, 50u);
    ASSERT_GE(bands[1].combos, 10u);
    EXPECT_LE(bands[0].p90, 0.1);
    EXPECT_LE(bands[0].max, 0.25);
    EXPECT_LE(bands[1].max, 0.3);
    EXPECT_LE(bands[1].p90, 0.25);
    // The root and the replies to its actions.
    std::erase_if(reference,
                  [](const NodeFrequencies& n) { return std::count(n.path.begin(), n.path.end(), '/') > 1; });
    const std::array<BandDifference, 3> first = reach_band_differences(reference, other);
    ASSERT_GE(first[0].combos, 40u);
    EXPECT_EQ(first[1].combos + first[2].combos, 0u);
    EXPECT_LE(first[0].max, 0.1);
}

// The bands: each combo's largest action difference, banded by its reach in
// the reference, nodes matched by path; a node only one side lists is left
// out.
TEST(CompactAgreement, DifferencesFallInTheBandOfTheReferencesReach) {
    const auto node = [](std::string path, std::vector<float> reach, std::vector<std::vector<float>> f) {
        return NodeFrequencies{std::move(path), std::move(reach), std::move(f)};
    };
    const std::vector<NodeFrequencies> reference = {
        node("root", {1.0f, 0.005f, 0.0005f, 0.0f}, {{0.5f, 0.5f}, {1.0f, 0.0f}, {0.2f, 0.8f}, {0.5f, 0.5f}}),
        node("root/check", {0.02f}, {{0.3f, 0.7f}}),
        node("root/only_here", {1.0f}, {{0.0f, 1.0f}}),
    };
    const std::vector<NodeFrequencies> other = {
        node("root/check", {0.5f}, {{0.25f, 0.75f}}),
        node("root", {0.0f, 0.0f, 0.0f, 1.0f}, {{0.4f, 0.6f}, {0.9f, 0.1f}, {0.7f, 0.3f}, {0.0f, 1.0f}}),
    };
    const std::array<BandDifference, 3> b = reach_band_differences(reference, other);
    EXPECT_EQ(b[0].combos, 2u);  // root's first combo and the check's
    EXPECT_NEAR(b[0].max, 0.1, 1e-6);
    EXPECT_NEAR(b[0].p90, 0.1, 1e-6);
    EXPECT_EQ(b[1].combos, 1u);
    EXPECT_NEAR(b[1].max, 0.1, 1e-6);
    EXPECT_EQ(b[2].combos, 1u);  // the unreached combo is left out
    EXPECT_NEAR(b[2].max, 0.5, 1e-6);
}

}  // namespace
}  // namespace tevlo
