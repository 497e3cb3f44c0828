// The discounted iteration loop shared by the flop and turn solves: discounted
// regret minimisation over every runout (Brown and Sandholm, AAAI 2019), with
// exploitability checks on a schedule fixed in iterations, ending at the
// target, at the iteration cap or at a cancel.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "common/records.h"
#include "common/solve_figures.h"
#include "flop/tables/cfr_tables.h"
#include "flop/discounted/discounted_walk.h"
#include "flop/discounted/combo_classes.h"
#include "flop/engine/engine_walk.h"

namespace tevlo {

// Percent of the pot a discounted solve stops at when no target is given,
// and its iteration cap when no count is given.
inline constexpr double kDefaultTargetExploitability = 0.3;
inline constexpr std::uint64_t kDefaultDiscountedIterations = 1000;

// alpha, beta and gamma of the method: after iteration t, positive regrets
// are scaled by t^alpha / (t^alpha + 1), negative ones by t^beta / (t^beta +
// 1), and the average's past by (t / (t + 1))^gamma.
struct DiscountedSettings {
    double alpha = 1.5;
    double beta = 0.0;
    double gamma = 3.0;
    bool suit_classes = true;  // walk one deal of each suit-symmetric class
    bool batched = true;       // the last street in batched passes
    bool every_core = true;    // the solve's own thread works beside the pool's
};

// The settings solves use (the bench may replace them to compare variants).
DiscountedSettings& discounted_settings();

// What iteration t (1-based) does to the traverser's tables: his regrets are
// scaled by `positive` or `negative` (by their sign) before the iteration's
// are added, and the average's past by `past` before his strategy enters
// it with weight 1, which weighs iteration k of t by (k / t)^gamma (the same
// average as weights k^gamma, in sums that stay bounded).
struct DiscountedUpdate {
    double positive = 1.0;
    double negative = 1.0;
    double past = 0.0;
};
DiscountedUpdate discounted_update(const DiscountedSettings& s, std::uint64_t t);

// Iterations between checks at the start. A check (two evaluating walks)
// costs about one and a half iterations; with I iterations between checks,
// a solve of T iterations spends T / I checks and overshoots its target by
// I / 2 iterations on the average, least at I = sqrt(3 T): about 20 for the
// 150 to 250 iterations the standard spots take.
inline constexpr std::uint64_t kCheckInterval = 20;

// Whether iteration t gets a check: every `interval` iterations, then every
// tenth of the count so far (a multiple of the interval), so that the
// overshoot past the target stays within about a tenth of the iterations
// run; the cap is always checked.
bool is_discounted_check(std::uint64_t t, std::uint64_t cap, std::uint64_t interval);

struct DiscountedOutcome {
    std::uint64_t iterations = 0;     // iterations run
    double exploitability_pct = 0.0;  // the last check's
    std::uint64_t checked_at = 0;     // the iteration it followed
    bool checked = false;             // some check ran
    bool reached = false;             // the last check was at or under the target
    bool stopped = false;             // a cancel ended the loop
    bool last_was_check = false;      // no iteration ran after the last check
};

// Runs iterations 1 .. cap, each a traversal for the hero then one for the
// villain (`base` gives the device). `check(t)` measures the exploitability
// in percent of the pot after iteration t, or gives nothing when a cancel cut
// it short (having said so). A cancel seen between iterations is told on the
// console under `label`, as "[label] Cancelled at iteration t/cap", t the
// iterations run (0 when it came before the first). With suit
// classes, only representatives are walked (a check walks them alone as
// well); every table is whole again when the loop ends.
DiscountedOutcome run_discounted_loop(const Engine& e, CfrTables& tables, double target_pct, std::uint64_t cap,
                                      std::uint64_t interval, const DiscountedTraversal& base,
                                      const std::function<std::optional<double>(std::uint64_t)>& check,
                                      SolveFigures& figures, const char* label,
                                      const ComboClasses* classes = nullptr);

// The console line that closes a discounted solve: the method, the target and
// the exploitability reached.
std::string discounted_summary(const DiscountedOutcome& o, double target_pct, std::uint64_t cap);

// What the result says of the method.
SolveMethodReport discounted_report(const DiscountedOutcome& o, double target_pct);

}  // namespace tevlo
