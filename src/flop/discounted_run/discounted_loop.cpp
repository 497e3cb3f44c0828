/*
 * Drives a discounted solve. Each iteration derives the discount factors from its number, walks
 * once for the hero and once for the villain, and, on the check schedule, calls the caller's
 * check. The loop stops at the target, at a cancel or after cap iterations. Settings come from one
 * process-wide instance read at every iteration, and the shared convergence atomics are reset
 * before the loop and stored after each check. With suit classes, the non-representative contexts
 * are filled in after the loop, whatever ended it.
 */
#include "flop/discounted_run/discounted_loop.h"

#include <chrono>
#include <algorithm>
#include <cmath>
#include <limits>

#include "common/concern_timing.h"
#include "common/console.h"
#include "common/format.h"
#include "common/solve_control.h"
#include "common/worker_pool.h"
#include "flop/discounted/discounted_walk.h"

namespace tevlo {
namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// For t = 1 the result is 1/2 whatever the power; t = 0 gives 0, which the first iteration uses.
double discount(double t, double power) {
    if (t <= 0.0) return 0.0;
    // t^p / (t^p + 1), written so that a large |p| gives 0 or 1, not NaN.
    return 1.0 / (1.0 + std::pow(t, -power));
}

}  // namespace

DiscountedSettings& discounted_settings() {
    static DiscountedSettings s;
    return s;
}

DiscountedUpdate discounted_update(const DiscountedSettings& s, std::uint64_t t) {
    // The discounts of the iterations before this one, applied as the
    // regrets are next touched: what iteration t - 1 left is scaled once.
    DiscountedUpdate u;
    // Example with the defaults at t = 2: prev = 1, so positive = negative = 1/2 and past =
    // (1/2)^3 = 0.125. At t = 1, prev = 0 makes positive and negative 0, and past 0 for any gamma
    // above zero.
    const double prev = static_cast<double>(t) - 1.0;
    u.positive = discount(prev, s.alpha);
    u.negative = discount(prev, s.beta);
    u.past = std::pow(prev / static_cast<double>(t), s.gamma);
    return u;
}


// With interval 20: there is no check before 20, then one every 20 up to 399. From 400 (t / 200 =
// 2) the step is 40, from 600 it is 60, and so on. An interval of 0 checks only the cap.
bool is_discounted_check(std::uint64_t t, std::uint64_t cap, std::uint64_t interval) {
    if (t == cap) return true;
    if (interval == 0 || t < interval) return false;
    const std::uint64_t step = interval * std::max<std::uint64_t>(1, t / (10 * interval));
    return t % step == 0;
}

namespace {

// Iteration t: a traversal for the hero, then one for the villain.
void iterate(const Engine& e, CfrTables& tables, const DiscountedTraversal& base, const ComboClasses* classes,
             std::uint64_t t) {
    // The settings are read afresh at every iteration, so a replacement takes effect from the next
    // one.
    const DiscountedSettings& s = discounted_settings();
    const DiscountedUpdate u = discounted_update(s, t);
    for (bool hero : {true, false}) {
        DiscountedTraversal step = base;
        step.hero = hero;
        step.positive = static_cast<float>(u.positive);
        step.negative = static_cast<float>(u.negative);
        step.average = true;
        step.past = static_cast<float>(u.past);
        step.iteration = static_cast<std::uint32_t>(t);
        step.classes = classes;
        step.batched = s.batched;
        discounted_traversal(e, tables, step);
    }
}

// Check time accumulates across checks, while the percentage and the iteration overwrite the
// previous check's.
void record_check(DiscountedOutcome& out, SolveFigures& figures, std::uint64_t t, double pct, double seconds) {
    figures.check_seconds += seconds;
    figures.checks += 1;
    figures.exploitability_pct = pct;
    out.checked = true;
    out.exploitability_pct = pct;
    out.checked_at = t;
    out.last_was_check = true;
    solver_convergence_pct.store(pct);
    solver_convergence_checked_at.store(t);
}

DiscountedOutcome iterations(const Engine& e, CfrTables& tables, double target_pct, std::uint64_t cap,
                             std::uint64_t interval, const DiscountedTraversal& base,
                             const std::function<std::optional<double>(std::uint64_t)>& check, SolveFigures& figures,
                             const char* label, const ComboClasses* classes) {
    DiscountedOutcome out;
    for (std::uint64_t t = 1; t <= cap; ++t) {
        // This is tested before each iteration, so t - 1 iterations have completed when it fires.
        if (solve_cancel_requested.load()) {
            console_outf("[{}] Cancelled at iteration {}/{}", label, t - 1, cap);
            out.stopped = true;
            break;
        }
        solver_progress_current.store(t);
        iterate(e, tables, base, classes, t);
        out.iterations = t;
        figures.iterations = t;
        // This is cleared after every iteration and set again only by a recorded check.
        out.last_was_check = false;
        if (!is_discounted_check(t, cap, interval)) continue;
        const auto check_start = Clock::now();
        std::optional<double> pct;
        {
            // The scope object lives only for the duration of the check call.
            const CheckingScope checking;
            pct = check(t);
        }
        // A check that gives nothing ends the loop as stopped, and nothing is recorded for it.
        if (!pct) {
            out.stopped = true;
            break;
        }
        record_check(out, figures, t, *pct, seconds_since(check_start));
        // Only a recorded check can end the loop as reached; the cap ends it through the loop
        // condition instead.
        if (*pct <= target_pct) {
            out.reached = true;
            break;
        }
    }
    // The other contexts of each class take their representative's rows for
    // what reads the tables next.
    if (classes != nullptr) fill_symmetric_contexts(*classes, e.shapes, e.deals, tables);
    return out;
}

}  // namespace

DiscountedOutcome run_discounted_loop(const Engine& e, CfrTables& tables, double target_pct, std::uint64_t cap,
                                      std::uint64_t interval, const DiscountedTraversal& base,
                                      const std::function<std::optional<double>(std::uint64_t)>& check,
                                      SolveFigures& figures, const char* label, const ComboClasses* classes) {
    // NaN marks that no measurement exists yet for this solve.
    solver_convergence_pct.store(std::numeric_limits<double>::quiet_NaN());
    solver_convergence_checked_at.store(0);
    solver_convergence_target.store(target_pct);
    solver_convergence_active.store(true);
    DiscountedOutcome out;
    // The lambda writes the outcome by reference, so the same body runs whether or not the pool's
    // threads take part.
    const auto loop = [&] {
        out = iterations(e, tables, target_pct, cap, interval, base, check, figures, label, classes);
    };
    // Timing is read into the figures only if it was on, and therefore reset, at the start.
    const bool timed = concern_timing_on();
    if (timed) reset_concern_timing();
    // The solve's thread takes part in the walks beside the pool's threads.
    if (discounted_settings().every_core) on_every_core(loop);
    else loop();
    if (timed) figures.concerns = read_concern_timing();
    return out;
}

std::string discounted_summary(const DiscountedOutcome& o, double target_pct, std::uint64_t cap) {
    const DiscountedSettings& s = discounted_settings();
    const std::string method =
        fmt::format("Discounted regret minimization (alpha {}, beta {}, gamma {}), target {}% of the pot",
                    fmt_f64(s.alpha), fmt_f64(s.beta), fmt_f64(s.gamma), fmt_f64(target_pct));
    // The cases are tried in order: no check at all, target reached, cancel, then the cap ran out.
    if (!o.checked) return fmt::format("   [DISCOUNTED] {}: stopped after {} iterations, before any check", method, o.iterations);
    const std::string reached = fmt::format("{:.4f}% of the pot after {} iterations", o.exploitability_pct, o.checked_at);
    if (o.reached) return fmt::format("   [DISCOUNTED] {}: reached {}", method, reached);
    if (o.stopped) return fmt::format("   [DISCOUNTED] {}: stopped; the last check measured {}", method, reached);
    return fmt::format("   [DISCOUNTED] {}: not reached within the cap of {} iterations; {}", method, cap, reached);
}

SolveMethodReport discounted_report(const DiscountedOutcome& o, double target_pct) {
    SolveMethodReport r;
    r.method = "discounted";
    r.target_exploitability = target_pct;
    // Without any check, the report's exploitability keeps its default.
    if (o.checked) r.exploitability_pct = o.exploitability_pct;
    return r;
}

}  // namespace tevlo
