// A discounted turn solve in compact storage against the same solve in
// single precision: combos that reach a node with a share of their weight
// worth reading play the same frequencies, however small their share.
#include <gtest/gtest.h>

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

// Run to 400 iterations (the target is out of reach), each storage's
// frequencies where each combo's reach is at least 0.1 % of its weight
// differ by about what a change of a millionth in the discounts makes in
// single precision (the strategies of nearly indifferent combos drift with
// any rounding): p90 0.024 and max 0.065 at reaches from 1 %, max 0.027 from
// 0.1 % to 1 %. Compact storage in fixed steps of its block's largest value
// differs by p90 0.057 and max 0.12 there.
TEST(CompactAgreement, ReachingCombosPlayWhatSinglePrecisionPlays) {
    const SolveTurnOutput single = quiet_solve(weighted_turn_spot(SolveStorage::Single));
    const SolveTurnOutput compact = quiet_solve(weighted_turn_spot(SolveStorage::Compact));
    ASSERT_TRUE(single.method_report && compact.method_report);
    EXPECT_EQ(compact.method_report->storage, "compact");
    const std::array<BandDifference, 3> bands =
        reach_band_differences(first_street_frequencies(single), first_street_frequencies(compact));
    ASSERT_GE(bands[0].combos, 50u);
    ASSERT_GE(bands[1].combos, 10u);
    EXPECT_LE(bands[0].p90, 0.035);
    EXPECT_LE(bands[0].max, 0.15);
    EXPECT_LE(bands[1].max, 0.08);
    EXPECT_LE(bands[1].p90, 0.04);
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
