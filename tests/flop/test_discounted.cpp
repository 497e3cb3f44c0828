// The discounted method's traversal and loop: its values against the EV walk,
// the batched last street against the node-by-node walk, suit classes against
// walking every card, and solves that reach their targets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "common/concern_timing.h"
#include "common/solve_control.h"
#include "engine_spots.h"
#include "flop/deal/bucketing.h"
#include "flop/discounted/combo_classes.h"
#include "flop/discounted_run/discounted_loop.h"
#include "flop/discounted/discounted_walk.h"
#include "flop/cfr_plus/cfr_walk.h"
#include "flop/discounted_run/discounted_check.h"
#include "flop/discounted/discounted_kernels.h"
#include "flop/tables/cfr_kernels.h"
#include "flop/eval/eval_walks.h"

namespace tevlo {
namespace {

using engine_test::Ranges;
using engine_test::SpotPtr;

// The discounted method's trees give every line its own nodes.
SpotPtr small_flop(const Ranges& r, TableStorage storage = TableStorage::Single) {
    return engine_test::with_storage(
        engine_test::flop_spot({"Ks", "7h", "2h"}, r, 20, 60, {0.5}, {0.75}, {1.0}, StateSharing::PerLine), storage);
}

SpotPtr small_turn(const Ranges& r, TableStorage storage = TableStorage::Single) {
    return engine_test::with_storage(
        engine_test::turn_spot({"Ks", "7h", "2h", "4c"}, {}, r, 20, 80, {0.5, 1.0}, {0.75}, StateSharing::PerLine),
        storage);
}

Ranges weighted_ranges() {
    return {{"AcAd", "AhAs", "KhKd", "QcQs", "JdTd", "Tc9c", "8h7d", "6s5s"},
            {"KcQc", "9d9h", "AdJd", "7c7s", "5h4h", "QhJh", "3c3d"},
            {1.0, 0.5, 0.8},
            {0.7, 1.0}};
}

DiscountedTraversal step_for(bool hero, std::vector<float>* root = nullptr, bool batched = true) {
    DiscountedTraversal s;
    s.hero = hero;
    s.positive = 0.9f;
    s.negative = 0.4f;
    s.average = true;
    s.past = 0.5f;
    s.batched = batched;
    s.root_values = root;
    return s;
}

template <class A, class B>
void expect_near_all(const std::vector<A>& a, const std::vector<B>& b, double tolerance) {
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i)
        EXPECT_NEAR(a[i], b[i], tolerance * (1.0 + std::abs(static_cast<double>(b[i])))) << i;
}

template <class T, class A>
void expect_tables_near(const std::vector<T, A>& a, const std::vector<T, A>& b, double tolerance) {
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i)
        ASSERT_NEAR(a[i], b[i], tolerance * (1.0 + std::abs(static_cast<double>(b[i])))) << i;
}

// With fresh tables both players play uniformly, which is also what the
// average strategies read, so the traverser's root values are the EV walk's.
TEST(DiscountedWalk, FreshTablesGiveTheValuesOfTheEvWalk) {
    struct Case {
        const char* name;
        SpotPtr spot;
    };
    Case cases[] = {{"flop", small_flop(weighted_ranges())}, {"turn", small_turn(weighted_ranges())}};
    for (Case& c : cases) {
        engine_test::Spot& s = *c.spot;
        const Engine e = s.engine();
        std::vector<double> hero_ev(s.units.hero_root.size()), villain_ev(s.units.villain_root.size());
        strategy_values(e, s.tables, At{s.shapes.tree.root, 0, 0}, s.units.hero_root, s.units.villain_root, hero_ev,
                        villain_ev);
        for (bool batched : {true, false}) {
            for (bool hero : {true, false}) {
                CfrTables fresh = new_cfr_tables(s.shapes, s.deals, TableStorage::Single);
                std::vector<float> root;
                discounted_traversal(e, fresh, step_for(hero, &root, batched));
                SCOPED_TRACE(std::string(c.name) + (hero ? " hero" : " villain") + (batched ? " batched" : " plain"));
                // The walk's strategies are single precision (1/3 is not).
                expect_near_all(root, hero ? hero_ev : villain_ev, 1e-6);
            }
        }
    }
}

// From the same tables, a traversal with the last street in batched passes
// and one node by node give the same values and leave the same tables, to
// single precision (the node-by-node terminals are formed in double).
TEST(DiscountedWalk, BatchedLastStreetMatchesTheNodeByNodeWalk) {
    SpotPtr s = small_flop(weighted_ranges());
    const Engine e = s->engine();
    for (std::uint64_t t = 1; t <= 3; ++t)
        for (bool hero : {true, false}) discounted_traversal(e, s->tables, step_for(hero));
    for (bool hero : {true, false}) {
        CfrTables a = s->tables, b = s->tables;
        std::vector<float> ra, rb;
        discounted_traversal(e, a, step_for(hero, &ra, true));
        discounted_traversal(e, b, step_for(hero, &rb, false));
        expect_near_all(ra, rb, 1e-6);
        for (std::uint8_t l = 0; l < 3; ++l) {
            expect_tables_near(a.side(hero).regret[l], b.side(hero).regret[l], 1e-4);
            expect_tables_near(a.side(hero).sum_narrow[l], b.side(hero).sum_narrow[l], 1e-5);
        }
    }
}

// Hearts and spades lie on the board; clubs and diamonds do not, and ranges
// of whole ranks treat them alike: walking one card of each class gives what
// walking every card gives.
TEST(DiscountedWalk, SuitClassesGiveWhatEveryCardGives) {
    const Ranges r{engine_test::hand_texts_of_ranks("AQ"), engine_test::hand_texts_of_ranks("J9")};
    SpotPtr with = small_flop(r), without = small_flop(r);
    std::vector<CardPair> hero, villain;
    for (const auto& c : with->deals.hero.cards) hero.emplace_back(c[0], c[1]);
    for (const auto& c : with->deals.villain.cards) villain.emplace_back(c[0], c[1]);
    const ComboClasses classes = combo_classes(
        with->deals, absent_suit_symmetries(engine_test::cards({"Ks", "7h", "2h"}), hero, with->deals.hero.weight,
                                            villain, with->deals.villain.weight));
    ASSERT_TRUE(classes.active);
    const auto reps = representative_counts(classes, with->deals);
    EXPECT_EQ(reps[1], 36u);  // 13 clubs paired with their diamonds
    EXPECT_LT(reps[2], with->deals.contexts(2));

    for (std::uint64_t t = 1; t <= 8; ++t) {
        for (bool hero_side : {true, false}) {
            DiscountedTraversal a = step_for(hero_side), b = step_for(hero_side);
            a.classes = &classes;
            discounted_traversal(with->engine(), with->tables, a);
            discounted_traversal(without->engine(), without->tables, b);
        }
    }
    fill_symmetric_contexts(classes, with->shapes, with->deals, with->tables);
    for (bool hero_side : {true, false})
        for (std::uint8_t l = 0; l < 3; ++l) {
            expect_tables_near(with->tables.side(hero_side).regret[l], without->tables.side(hero_side).regret[l], 1e-4);
            expect_tables_near(with->tables.side(hero_side).sum_narrow[l],
                               without->tables.side(hero_side).sum_narrow[l], 1e-4);
        }
    const ExploitabilityResult x = exploitability(with->engine(), with->tables, with->pot);
    const ExploitabilityResult y = exploitability(without->engine(), without->tables, without->pot);
    EXPECT_NEAR(x.exploitability, y.exploitability, 1e-6);
}

// The discounts of iteration t are those its predecessor t - 1 leaves:
// positive regrets by (t-1)^alpha / ((t-1)^alpha + 1), negative ones by
// (t-1)^beta / ((t-1)^beta + 1), and the average's past by ((t-1)/t)^gamma.
// Cases with alpha != beta and t > 2 tell the two apart and t from t - 1.
TEST(DiscountedUpdate, EachIterationTakesItsPredecessorsDiscounts) {
    struct Case {
        std::uint64_t t;
        double alpha, beta, gamma;
        double positive, negative, past;
    };
    const Case cases[] = {
        {1, 1.5, 0.0, 3.0, 0.0, 0.0, 0.0},                            // nothing before the first
        {2, 1.5, 0.0, 3.0, 0.5, 0.5, 0.125},                          // 1^x = 1 whatever x
        {3, 1.5, 0.0, 3.0, 2.8284271247461903 / 3.8284271247461903, 0.5, 8.0 / 27.0},
        {5, 1.5, 0.5, 2.0, 8.0 / 9.0, 2.0 / 3.0, 16.0 / 25.0},
        {10, 2.0, 1.0, 3.0, 81.0 / 82.0, 9.0 / 10.0, 0.729},
        {10, 1.0, 2.0, 1.0, 9.0 / 10.0, 81.0 / 82.0, 0.9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "t " << c.t << " alpha " << c.alpha << " beta " << c.beta);
        DiscountedSettings s;
        s.alpha = c.alpha;
        s.beta = c.beta;
        s.gamma = c.gamma;
        const DiscountedUpdate u = discounted_update(s, c.t);
        EXPECT_NEAR(u.positive, c.positive, 1e-12);
        EXPECT_NEAR(u.negative, c.negative, 1e-12);
        EXPECT_NEAR(u.past, c.past, 1e-12);
    }
}

// A regret row takes the positive discount where its regret is above 0 and
// the negative one elsewhere, then the weighted difference of the action's
// value from the node's; an entry of weight 0 is left as it was.
TEST(DiscountedKernels, EachRegretTakesTheDiscountOfItsSign) {
    // Nine entries: the vector loop's two blocks of four and its tail.
    std::vector<float> regret{3, -3, 0, 5, -1, 2, -2, 4, -4};
    const std::vector<float> weight{1, 1, 1, 1, 0, 2, 2, 1, 1};
    const std::vector<float> child{1, 1, 1, 0, 9, 0, 0, 3, 3};
    const std::vector<float> node{0, 0, 1, 0, 0, 1, 1, 1, 1};
    const float p = 0.9f, n = 0.4f;
    const std::vector<float> want{3 * p + 1, -3 * n + 1, 0 * n + 0, 5 * p, -1, 2 * p - 2, -2 * n - 2, 4 * p + 2,
                                  -4 * n + 2};
    discount_regrets(regret.data(), weight.data(), child.data(), node.data(), regret.size(), p, n);
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(regret[i], want[i], 1e-6) << i;
}

// Two flop sizes whose lines reach one betting state meet in one node when
// the builder merges states; the discounted walk refuses that tree, leaving
// the tables as they were, and takes the same spot built per line.
TEST(DiscountedWalk, ATreeWhoseLinesMeetIsRefused) {
    const auto spot = [](StateSharing sharing) {
        return engine_test::flop_spot({"Ks", "7h", "2h"}, weighted_ranges(), 100, 200, {0.25, 0.5}, {0.5}, {0.5},
                                      sharing);
    };
    SpotPtr merged = engine_test::with_storage(spot(StateSharing::Merge), TableStorage::Single);
    SpotPtr apart = engine_test::with_storage(spot(StateSharing::PerLine), TableStorage::Single);
    ASSERT_FALSE(every_line_apart(merged->shapes));
    ASSERT_TRUE(every_line_apart(apart->shapes));
    const CfrTables before = merged->tables;
    EXPECT_THROW(discounted_traversal(merged->engine(), merged->tables, step_for(true)), std::invalid_argument);
    EXPECT_EQ(merged->tables.hero.regret[2], before.hero.regret[2]);
    // Tables of the specified storage are refused as well.
    SpotPtr standard = engine_test::with_storage(spot(StateSharing::PerLine), TableStorage::Standard);
    EXPECT_THROW(discounted_traversal(standard->engine(), standard->tables, step_for(true)), std::invalid_argument);
    EXPECT_NO_THROW(discounted_traversal(apart->engine(), apart->tables, step_for(true)));
}

// The method's own check (single precision, batched, one deal of each suit
// class) finds the figures the specified check finds on the strategy the
// result reads (the flop's river released first), in either storage; with
// no iteration averaged, every entry's strategy is its regrets' fallback.
TEST(DiscountedCheck, FindsWhatTheSpecifiedCheckFinds) {
    const Ranges r{engine_test::hand_texts_of_ranks("AQ8"), engine_test::hand_texts_of_ranks("KJ9")};
    for (bool averaged : {true, false})
    for (bool flop : {true, false})
        for (TableStorage st : {TableStorage::Single, TableStorage::Compact}) {
            SCOPED_TRACE(testing::Message() << (flop ? "flop" : "turn") << (st == TableStorage::Compact ? " compact" : "")
                                            << (averaged ? "" : " not averaged"));
            SpotPtr s = flop ? small_flop(r, st) : small_turn(r, st);
            std::vector<CardPair> hero, villain;
            for (const auto& c : s->deals.hero.cards) hero.emplace_back(c[0], c[1]);
            for (const auto& c : s->deals.villain.cards) villain.emplace_back(c[0], c[1]);
            const ComboClasses classes = combo_classes(
                s->deals, absent_suit_symmetries(s->deals.board, hero, s->deals.hero.weight, villain,
                                                 s->deals.villain.weight));
            ASSERT_EQ(classes.active, flop);  // the turn's board leaves one suit out: no swap
            for (std::uint64_t t = 1; t <= 12; ++t)
                for (bool side : {true, false}) {
                    DiscountedTraversal step = step_for(side);
                    step.classes = &classes;
                    step.average = averaged;
                    discounted_traversal(s->engine(), s->tables, step);
                }
            DiscountedTraversal base;
            base.classes = &classes;
            const std::optional<ExploitabilityResult> own = discounted_exploitability(s->engine(), s->tables, s->pot, base);
            fill_symmetric_contexts(classes, s->shapes, s->deals, s->tables);
            if (flop) release_regrets(s->shapes, s->deals, s->tables, kReleasedLevel, !averaged);
            const ExploitabilityResult specified = exploitability(s->engine(), s->tables, s->pot);
            ASSERT_TRUE(own.has_value());
            const double tolerance = 1e-5 * s->pot;
            EXPECT_NEAR(own->hero_avg_ev, specified.hero_avg_ev, tolerance);
            EXPECT_NEAR(own->villain_avg_ev, specified.villain_avg_ev, tolerance);
            EXPECT_NEAR(own->hero_br_ev, specified.hero_br_ev, tolerance);
            EXPECT_NEAR(own->villain_br_ev, specified.villain_br_ev, tolerance);
            EXPECT_NEAR(own->exploitability, specified.exploitability, 2 * tolerance);
            EXPECT_GT(specified.exploitability, 0.01 * s->pot);  // far from solved: a check with work to do
        }
}

// Empties the strategy sums of every decision row of a level at the contexts
// `pick` names, as at a node no iteration averaged; the rows emptied.
template <class Pick>
std::size_t empty_sums(engine_test::Spot& s, std::uint8_t level, Pick&& pick) {
    std::size_t emptied = 0;
    for (std::uint64_t node = 0; node < s.shapes.tree.nodes.size(); ++node) {
        if (s.shapes.level[node] != level || !has_table_rows(s.shapes.tree.nodes[node])) continue;
        const bool hero = std::get<Decision>(s.shapes.tree.nodes[node]).to_act == Player::Hero;
        PlayerTables& p = s.tables.side(hero);
        for (std::uint64_t ctx = 0; ctx < s.deals.contexts(level); ++ctx) {
            if (!pick(ctx)) continue;
            const TableRows rows = table_rows(s.shapes, s.deals, node, ctx);
            for (std::uint64_t x = rows.offset; x < rows.offset + std::uint64_t{rows.actions} * rows.stride; ++x) {
                if (s.tables.compact()) p.sum16[level][x] = 0;
                else p.sum_narrow[level][x] = 0.0f;
            }
            emptied += rows.stride;
        }
    }
    return emptied;
}

bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

// The walk of a check after which the loop may end gives the result its EVs
// (the root's values and every flop and turn action's EV); once the river's
// regrets are released, the result's rows show the strategies of the tables
// as they are. Both must be the same strategy: walked again from the
// released tables, every value and EV is the captured one to the last bit,
// in both storages, where rows of the flop and turn have no strategy sums
// (no iteration averaged, or rows emptied by hand beside averaged ones).
TEST(DiscountedResult, TheFinalWalksEvsAreThoseOfTheRowsTheResultShows) {
    for (bool averaged : {true, false})
        for (TableStorage st : {TableStorage::Single, TableStorage::Compact}) {
            SCOPED_TRACE(testing::Message() << (st == TableStorage::Compact ? "compact" : "single")
                                            << (averaged ? ", some rows emptied" : ", not averaged"));
            SpotPtr s = small_flop(weighted_ranges(), st);
            const Engine e = s->engine();
            for (std::uint64_t t = 1; t <= 6; ++t)
                for (bool side : {true, false}) {
                    DiscountedTraversal step = step_for(side);
                    step.average = averaged;
                    step.iteration = static_cast<std::uint32_t>(t);
                    discounted_traversal(e, s->tables, step);
                }
            if (averaged) {
                const auto every_other = [](std::uint64_t ctx) { return ctx % 2 == 0; };
                ASSERT_GT(empty_sums(*s, 0, every_other), 0u);
                ASSERT_GT(empty_sums(*s, 1, every_other), 0u);
            }
            EvCapture captured;
            captured.recorder.below_level = 2;
            const std::atomic<bool> stop{false};
            ASSERT_TRUE(exploitability_unless_stopped(e, s->tables, s->pot, stop, &captured).has_value());
            ASSERT_TRUE(captured.complete);
            release_regrets(s->shapes, s->deals, s->tables, kReleasedLevel, !averaged);

            ActionEvRecorder walked;
            walked.below_level = 2;
            std::vector<double> vh(s->units.hero_root.size()), vv(s->units.villain_root.size());
            strategy_values(e, s->tables, At{s->shapes.tree.root, 0, 0}, s->units.hero_root, s->units.villain_root,
                            vh, vv, &walked);
            EXPECT_TRUE(same_bits(captured.hero_values, vh));
            EXPECT_TRUE(same_bits(captured.villain_values, vv));
            ASSERT_EQ(captured.recorder.evs.size(), walked.evs.size());
            std::size_t turn_nodes = 0, differ = 0;
            for (const auto& [path, evs] : walked.evs) {
                ASSERT_TRUE(captured.recorder.evs.contains(path));
                differ += !same_bits(captured.recorder.evs.at(path), evs);
                turn_nodes += std::any_of(path.begin(), path.end(), [](std::uint32_t x) { return x >= kDealtCard; });
            }
            EXPECT_EQ(differ, 0u) << "of " << walked.evs.size() << " nodes' action EVs";
            EXPECT_GT(turn_nodes, 0u) << "no turn node recorded";
        }
}

// Whole solves reach their targets, checked on the loop's schedule.
TEST(DiscountedLoop, SmallFlopAndTurnSpotsReachTheirTargets) {
    struct Case {
        const char* name;
        SpotPtr spot;
        double target;
    };
    Case cases[] = {{"turn", small_turn(weighted_ranges()), 0.3}, {"flop", small_flop(weighted_ranges()), 0.5}};
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        engine_test::Spot& s = *c.spot;
        SolveFigures figures;
        std::vector<std::uint64_t> checked;
        const auto check = [&](std::uint64_t t) -> std::optional<double> {
            checked.push_back(t);
            return 100.0 * exploitability(s.engine(), s.tables, s.pot).exploitability / s.pot;
        };
        const DiscountedOutcome o =
            run_discounted_loop(s.engine(), s.tables, c.target, 2000, 20, DiscountedTraversal{}, check, figures, "TEST");
        EXPECT_TRUE(o.reached);
        EXPECT_LE(o.exploitability_pct, c.target);
        EXPECT_EQ(o.checked_at, o.iterations);
        EXPECT_LT(o.iterations, 2000u);
        for (std::uint64_t t : checked) EXPECT_TRUE(is_discounted_check(t, 2000, 20)) << t;
        EXPECT_EQ(figures.checks, checked.size());
    }
}

// The loop's thread time by concern, switched on: every part of the loop
// is charged, no time twice (the concerns fit in the charged threads' wall
// time), and the solve's figures are those of a loop timed off, which
// charges nothing.
TEST(DiscountedLoop, ConcernTimingChargesEachPartOnceAndChangesNothing) {
    struct Run {
        DiscountedOutcome outcome;
        SolveFigures figures;
    };
    const auto run = [](bool timed) {
        SpotPtr spot = small_flop(weighted_ranges());
        engine_test::Spot& s = *spot;
        const auto check = [&](std::uint64_t) -> std::optional<double> {
            return 100.0 * exploitability(s.engine(), s.tables, s.pot).exploitability / s.pot;
        };
        set_concern_timing(timed);
        Run r;
        r.outcome = run_discounted_loop(s.engine(), s.tables, 0.0, 40, 20, DiscountedTraversal{}, check, r.figures, "TEST");
        set_concern_timing(false);
        return r;
    };
    const Run off = run(false), on = run(true);
    EXPECT_EQ(on.outcome.exploitability_pct, off.outcome.exploitability_pct);
    EXPECT_EQ(off.figures.concerns.threads, 0u);
    for (double x : off.figures.concerns.seconds) EXPECT_EQ(x, 0.0);
    const ConcernSeconds& c = on.figures.concerns;
    double charged = 0.0;
    for (std::size_t k = 0; k < kConcerns; ++k) {
        SCOPED_TRACE(kConcernNames[k]);
        if (static_cast<Concern>(k) != Concern::Waiting) EXPECT_GT(c.seconds[k], 0.0);
        charged += c.seconds[k];
    }
    EXPECT_GE(c.threads, 1u);
    EXPECT_LE(charged, static_cast<double>(c.threads) * c.wall_seconds * 1.01);
}

// A cancel ends the loop before the next iteration, and the console names
// the iterations run: none when it came before the first, else the last one.
TEST(DiscountedLoop, ACancelNamesTheIterationItCameAt) {
    struct Case {
        std::uint64_t cancel_after;  // 0: raised before the loop
        const char* line;
    };
    const Case cases[] = {{0, "[TEST] Cancelled at iteration 0/2000\n"}, {40, "[TEST] Cancelled at iteration 40/2000\n"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cancel_after);
        SpotPtr s = small_turn(weighted_ranges());
        SolveFigures figures;
        const auto check = [&](std::uint64_t t) -> std::optional<double> {
            if (t == c.cancel_after) solve_cancel_requested.store(true);
            return 100.0;  // never at the target
        };
        solve_cancel_requested.store(c.cancel_after == 0);
        testing::internal::CaptureStdout();
        const DiscountedOutcome o =
            run_discounted_loop(s->engine(), s->tables, 0.3, 2000, 20, DiscountedTraversal{}, check, figures, "TEST");
        const std::string out = testing::internal::GetCapturedStdout();
        solve_cancel_requested.store(false);
        EXPECT_TRUE(o.stopped);
        EXPECT_EQ(o.iterations, c.cancel_after);
        EXPECT_EQ(figures.iterations, c.cancel_after);
        EXPECT_NE(out.find(c.line), std::string::npos) << out;
    }
}

// Compact blocks keep each value to within its own half-float step (eleven
// significant bits however far below the block's largest it lies), round at
// random without a bias, store an untouched value again bit for bit when the
// block's scale moves, and read as regret matching reads single-precision
// rows.
TEST(DiscountedKernels, CompactBlocksKeepEachValueToItsOwnPrecisionWithoutBias) {
    const std::vector<std::vector<float>> rows_of_values = {
        {0, 0, 0},                                                          // all zero: scale 0
        {3.5f, -7.25f, 0.001f, 1e-9f, -2, 0, 6, 7.25f, -0.5f},              // the vector loop and its tail
        {1e-3f, 2e-3f, -4e-3f, 5e-4f, 1e-3f, 0, 0, 1e-6f, 3e-3f, -1e-3f, 7e-4f, 2e-4f, 0, 1e-3f, 4e-3f, 1e-5f, 2e-5f},
        {5e4f, 1.0f, 3e-2f, 7e-4f, 1e-5f, 2.5e-6f, 4e-7f, 9e-8f, 123.456f},  // eleven orders below the largest
    };
    for (const std::vector<float>& x : rows_of_values) {
        SCOPED_TRACE(x.size());
        // One row, stored with a stride wider than its entries.
        const std::size_t n = x.size(), stride = n + 3;
        std::vector<std::uint16_t> q(stride, 77);
        const float scale = encode_block(x.data(), n, 1, q.data(), stride, 7);
        float most = 0;
        for (float v : x) most = std::max(most, std::abs(v));
        if (most == 0.0f) EXPECT_EQ(scale, 0.0f);
        else {
            EXPECT_EQ(std::exp2(std::round(std::log2(scale))), scale) << "a power of two";
            EXPECT_GE(most / scale, 16384.0f);
            EXPECT_LT(most / scale, 32768.0f);
        }
        std::vector<float> back(n);
        decode_block(q.data(), stride, scale, back.data(), n, 1);
        for (std::size_t k = 0; k < n; ++k)
            EXPECT_NEAR(back[k], x[k], std::abs(x[k]) / 1024.0f + scale * 0x1p-24f) << k;
        for (std::size_t k = n; k < stride; ++k) EXPECT_EQ(q[k], 77) << "beyond the row";
        // Stored again, alone and beside a value that doubles the scale: the
        // same values.
        std::vector<std::uint16_t> again(n);
        EXPECT_EQ(encode_block(back.data(), n, 1, again.data(), n, 99), scale);
        for (std::size_t k = 0; k < n; ++k) EXPECT_EQ(again[k], q[k]) << k;
        if (most == 0.0f) continue;
        std::vector<float> wider = back;
        wider.push_back(2.0f * most);
        std::vector<std::uint16_t> q2(n + 1);
        const float scale2 = encode_block(wider.data(), n + 1, 1, q2.data(), n + 1, 5);
        EXPECT_EQ(scale2, 2.0f * scale);
        std::vector<float> back2(n + 1);
        decode_block(q2.data(), n + 1, scale2, back2.data(), n + 1, 1);
        for (std::size_t k = 0; k < n; ++k)
            if (std::abs(back[k]) >= scale2 * 0x1p-14f) EXPECT_EQ(back2[k], back[k]) << k;
    }
    // Three actions over eleven entries: the stored shares are those of the
    // decoded regrets.
    const std::size_t n = 11, na = 3;
    std::vector<float> r(na * n);
    for (std::size_t k = 0; k < r.size(); ++k) r[k] = static_cast<float>((k * 37) % 23) - 9.0f;
    r[4] = 1e-4f;  // a small positive regret keeps its share
    std::vector<std::uint16_t> q(na * n);
    const float scale = encode_block(r.data(), n, na, q.data(), n, 11);
    std::vector<float> decoded(na * n), from_compact(na * n), from_single(na * n);
    decode_block(q.data(), n, scale, decoded.data(), n, na);
    regret_matching_compact(q.data(), n, from_compact.data(), n, na);
    regret_matching_rows(decoded.data(), n, from_single.data(), n, na);
    for (std::size_t k = 0; k < r.size(); ++k) EXPECT_NEAR(from_compact[k], from_single[k], 1e-6f) << k;
    // A value a third of a step above a half, beside a large one and in the
    // range where halves are evenly spaced, stored over many seeds, reads a
    // third of a step above it on the average.
    for (float step : {1.0f / 16.0f, 0x1p-24f}) {
        SCOPED_TRACE(step);
        const float base = step == 0x1p-24f ? 0x1p-20f : 100.0f;
        const std::vector<float> third{20000.0f, base + step / 3.0f};
        double mean = 0;
        for (std::uint32_t seed = 0; seed < 3000; ++seed) {
            std::uint16_t stored[2];
            EXPECT_EQ(encode_block(third.data(), 2, 1, stored, 2, seed), 1.0f);
            const float v = half_to_float(stored[1]);
            EXPECT_TRUE(v == base || v == base + step) << v;
            mean += v / 3000.0;
        }
        EXPECT_NEAR(mean, base + step / 3.0, step * 0.03);
    }
}

// The discounted average and regrets kept compact, iteration after
// iteration, for entries whose reach is a thousandth to a millionth of the
// largest in their block: each entry's average strategy and current
// strategy stay those of single precision.
TEST(DiscountedKernels, CompactRowsKeepSmallEntriesBesideLargeOnes) {
    const std::size_t n = 10, na = 2;
    const std::vector<float> reach{1.0f, 0.5f, 1e-3f, 3e-4f, 1e-4f, 1e-5f, 1e-6f, 1e-7f, 0.9f, 2e-3f};
    std::vector<float> sums(na * n, 0.0f), regrets(na * n, 0.0f), values(na * n), node(n);
    std::vector<std::uint16_t> sums16(na * n, 0), regrets16(na * n, 0);
    float sum_scale = 0.0f, regret_scale = 0.0f;
    std::vector<float> sigma(na * n), sigma16(na * n), work(na * n), weight(n, 1.0f);
    for (std::uint32_t t = 1; t <= 400; ++t) {
        // Action values that favour action 0 by a margin that shifts with t
        // and with the entry; an entry's values scale with its reach, as
        // counterfactual values of a rarely reached line do.
        for (std::size_t c = 0; c < n; ++c) {
            const float margin = 0.3f * std::sin(0.05f * static_cast<float>(t) + static_cast<float>(c)) + 0.1f;
            values[c] = reach[c] * (1.0f + margin);
            values[n + c] = reach[c];
        }
        regret_matching_rows(regrets.data(), n, sigma.data(), n, na);
        regret_matching_compact(regrets16.data(), n, sigma16.data(), n, na);
        for (std::size_t k = 0; k < sigma.size(); ++k) ASSERT_NEAR(sigma16[k], sigma[k], 0.03f) << "t " << t << " k " << k;
        const float tt = std::pow(static_cast<float>(t), 1.5f), positive = tt / (tt + 1.0f), past = std::pow(
                                                                    static_cast<float>(t) / (t + 1.0f), 3.0f);
        const auto update = [&](float* r, float* s, const float* strategy) {
            weighted_values(strategy, values.data(), node.data(), n, na);
            for (std::size_t a = 0; a < na; ++a)
                discount_regrets(r + a * n, weight.data(), values.data() + a * n, node.data(), n, positive, 0.5f);
            average_into(s, n, strategy, reach.data(), past, n, na);
        };
        update(regrets.data(), sums.data(), sigma.data());
        decode_block(regrets16.data(), n, regret_scale, work.data(), n, na);
        std::vector<float> sums_back(na * n);
        decode_block(sums16.data(), n, sum_scale, sums_back.data(), n, na);
        update(work.data(), sums_back.data(), sigma16.data());
        regret_scale = encode_block(work.data(), n, na, regrets16.data(), n, t);
        sum_scale = encode_block(sums_back.data(), n, na, sums16.data(), n, t ^ 0x5bd1e995u);
    }
    std::vector<float> decoded(na * n);
    decode_block(sums16.data(), n, sum_scale, decoded.data(), n, na);
    for (std::size_t c = 0; c < n; ++c) {
        const float single = sums[c] / (sums[c] + sums[n + c]);
        const float compact = decoded[c] / (decoded[c] + decoded[n + c]);
        EXPECT_NEAR(compact, single, 0.01f) << "entry " << c << ", reach " << reach[c];
    }
}

// Solved to 0.5 % (flop) or 0.3 % (turn) of the pot in either storage, a
// small flop and turn spot give the hero a root value within the two solves'
// exploitability of a CFR+
// solve's (double-precision sums, runouts sampled on the flop as its solves
// sample them): the value of a profile lies within its exploitability of the
// game's.
TEST(DiscountedStorage, EachStorageReachesItsTargetNearTheGamesValue) {
    const auto hero_value = [](engine_test::Spot& s) {
        const ExploitabilityResult x = exploitability(s.engine(), s.tables, s.pot);
        return std::pair{x.hero_avg_ev, 100.0 * x.exploitability / s.pot};
    };
    for (bool flop : {true, false}) {
        SCOPED_TRACE(flop ? "flop" : "turn");
        const double target = flop ? 0.5 : 0.3;
        const auto spot = [&](TableStorage st) {
            return flop ? small_flop(weighted_ranges(), st) : small_turn(weighted_ranges(), st);
        };
        SpotPtr reference = spot(TableStorage::Standard);
        for (std::uint64_t t = 1; t <= 1200; ++t)
            cfr_iteration(reference->engine(), reference->tables, CfrIteration{t, 300, flop});
        const auto [ref_value, ref_pct] = hero_value(*reference);
        std::vector<std::pair<double, double>> solved;
        for (TableStorage st : {TableStorage::Single, TableStorage::Compact}) {
            SpotPtr s = spot(st);
            SolveFigures figures;
            const auto check = [&](std::uint64_t) -> std::optional<double> { return hero_value(*s).second; };
            const DiscountedOutcome o =
                run_discounted_loop(s->engine(), s->tables, target, 3000, 20, DiscountedTraversal{}, check, figures, "TEST");
            EXPECT_TRUE(o.reached) << (st == TableStorage::Compact ? "compact" : "single");
            solved.push_back(hero_value(*s));
            const auto [value, pct] = solved.back();
            EXPECT_LE(pct, target);
            EXPECT_NEAR(value, ref_value, (pct + ref_pct) / 100.0 * s->pot);
        }
        EXPECT_NEAR(solved[0].first, solved[1].first, (solved[0].second + solved[1].second) / 100.0 * reference->pot);
    }
}

TEST(DiscountedLoop, ChecksFollowTheirSchedule) {
    // Every interval up to ten of them, then every tenth of the count so far
    // in whole intervals, and the cap.
    const auto checks = [](std::uint64_t cap, std::uint64_t interval) {
        std::vector<std::uint64_t> out;
        for (std::uint64_t t = 1; t <= cap; ++t)
            if (is_discounted_check(t, cap, interval)) out.push_back(t);
        return out;
    };
    EXPECT_EQ(checks(130, 30), (std::vector<std::uint64_t>{30, 60, 90, 120, 130}));
    const std::vector<std::uint64_t> long_run = checks(1000, 30);
    EXPECT_EQ(std::vector<std::uint64_t>(long_run.begin() + 8, long_run.begin() + 14),
              (std::vector<std::uint64_t>{270, 300, 330, 360, 390, 420}));
    EXPECT_TRUE(std::find(long_run.begin(), long_run.end(), 600) != long_run.end());
    EXPECT_TRUE(std::find(long_run.begin(), long_run.end(), 630) == long_run.end());
    EXPECT_EQ(long_run.back(), 1000u);
    EXPECT_EQ(checks(7, 30), (std::vector<std::uint64_t>{7}));
}

}  // namespace
}  // namespace tevlo
