/*
 * Drives a river CFR solve: it copies the inputs into a RiverLoopState, prepares the session and
 * runs the numbered iterations on the session's tables, honouring cancellation and the progress
 * counters. It then builds the result from the map form of the strategies. Iterations update the
 * tables, while strategy_maps and regret_maps are a copy that refresh_maps rebuilds, and
 * maps_stale records whether that copy lags the tables. In debug mode the loop also traces chosen
 * iterations, takes snapshots and runs exploitability checks. Exploitability checks and the final
 * result read the map form, so it is refreshed before them.
 */
#include "river/river_cfr_loop.h"

#include <chrono>
#include <cmath>

#include <fmt/format.h>

#include "common/console.h"
#include "common/format.h"
#include "common/solve_control.h"
#include "river/debug_switch.h"
#include "river/river_best_response.h"
#include "river/river_diagnostics.h"
#include "river/river_extraction.h"

namespace tevlo {
namespace {

using Clock = std::chrono::steady_clock;

// Replaces both map forms with fresh copies of the tables, dropping anything a traced iteration
// wrote into them.
void refresh_maps(RiverLoopState& st) {
    st.strategy_maps = tables_to_strategy_maps(st.session.tree.nodes, st.session.storage);
    st.regret_maps = tables_to_regret_maps(st.session.tree.nodes, st.session.storage);
}

// Highest index with a weight above 0; count - 1 when there is none, 0 when empty.
std::uint64_t last_weighted(std::span<const double> weights) {
    // For example, {0.5, 0, 0} returns 0 and {0, 0} returns 1.
    for (std::size_t k = weights.size(); k-- > 0;)
        if (weights[k] > 0.0) return k;
    return weights.empty() ? 0 : weights.size() - 1;
}

// Counts how many pairs a cutoff of 1e-6 of the total live weight would leave out: blocked,
// zero-weight and below-cutoff pairs are skipped, the rest visited. With a total of 1000 the
// cutoff is 0.001, so weight 0.0005 is skipped while exactly 0.001 is visited.
void pair_statistics(RiverLoopState& st) {
    const std::uint64_t h = st.hero_weights.size();
    const std::uint64_t v = st.villain_weights.size();
    if (h == 0 || v == 0) return;
    const PairTable& t = *st.table;
    double total = 0.0;
    for (std::uint64_t i = 0; i < h; ++i)
        for (std::uint64_t j = 0; j < v; ++j) {
            const double w = st.hero_weights[i] * st.villain_weights[j];
            if (t.blocked[i * t.stride + j] == 0 && w > 0.0) total += w;
        }
    const double threshold = 1e-6 * total;
    std::uint64_t skipped = 0;
    for (std::uint64_t i = 0; i < h; ++i)
        for (std::uint64_t j = 0; j < v; ++j) {
            const double w = st.hero_weights[i] * st.villain_weights[j];
            const bool live = t.blocked[i * t.stride + j] == 0 && w > 0.0 && !(w < threshold);
            if (!live) ++skipped;
        }
    st.total_pair_weight = total;
    st.skipped_pairs = skipped;
    st.visited_pairs = h * v - skipped;
}

// Shows the first entry in the map's iteration order, warning when the map is empty or when every
// regret of that entry is below 1e-12 in size.
void print_regret_sample(const ActionListMap& map, const char* who) {
    if (map.empty()) {
        console_outf("[WARNING] {} regret table is empty after CFR", who);
        return;
    }
    const auto& [key, regrets] = *map.begin();
    console_outf("{} regrets sample (node={}, hand={}): {}", who, key.node, key.combo,
                 fmt_list_f64_debug(regrets));
    bool near_zero = true;
    for (double r : regrets) near_zero = near_zero && std::abs(r) < 1e-12;
    if (near_zero) console_outf("[WARNING] {} regret sample is all near zero", who);
}

// Reads the map form, so the caller refreshes it from the tables first; the [CHECK] line shows the
// gap between the two players' gains.
void exploitability_check(RiverLoopState& st, std::uint64_t t) {
    const RiverCfrSession& s = st.session;
    const AverageStrategyMaps avg = average_strategy_maps(st.strategy_maps, st.regret_maps);
    const ExploitabilityResult r =
        river_exploitability(s.tree, s.tree.root, st.hero_weights.size(), st.villain_weights.size(),
                             st.hero_weights, st.villain_weights, *st.table, avg.hero, avg.villain);
    console_out(fmt::format("ITERATION {}:\nHero Avg EV: {}  Villain Avg EV: {}  (sum={})", t,
                            fmt_fixed(r.hero_avg_ev, 4), fmt_fixed(r.villain_avg_ev, 4),
                            fmt_fixed(r.hero_avg_ev + r.villain_avg_ev, 4)));
    console_outf("Hero BR EV: {}  Villain BR EV: {}  Exploitability: {}", fmt_fixed(r.hero_br_ev, 4),
                 fmt_fixed(r.villain_br_ev, 4), fmt_fixed(r.exploitability, 4));
    console_outf("[CHECK] hero_br_gain={}  villain_br_gain={}  diff={}", fmt_fixed(r.hero_br_gain, 4),
                 fmt_fixed(r.villain_br_gain, 4),
                 fmt_fixed(std::abs(r.hero_br_gain - r.villain_br_gain), 4));
    river_loop_exploitability_row(st, t, r);
}

}  // namespace

// Picks the largest unit the value reaches and prints the fraction without trailing zeros. For
// example, 1,250,000,000 ns gives 1.25s, 1,005,000 ns gives 1.005ms and 999 ns gives 999ns.
std::string fmt_duration_compact(std::uint64_t ns) {
    std::uint64_t whole;
    std::uint64_t frac;
    std::uint64_t digits;  // value of the first fractional digit's unit
    const char* unit;
    if (ns >= 1'000'000'000) {
        whole = ns / 1'000'000'000;
        frac = ns % 1'000'000'000;
        digits = 100'000'000;
        unit = "s";
    } else if (ns >= 1'000'000) {
        whole = ns / 1'000'000;
        frac = ns % 1'000'000;
        digits = 100'000;
        unit = "ms";
    } else if (ns >= 1'000) {
        whole = ns / 1'000;
        frac = ns % 1'000;
        digits = 100;
        unit = "\u00b5s";
    } else {
        return fmt::format("{}ns", ns);
    }
    std::string out = std::to_string(whole);
    if (frac != 0) {
        out += '.';
        // digits starts at a tenth of the unit, so leading zeros of the fraction are written, and
        // the loop ends once the remainder is zero.
        while (frac != 0 && digits != 0) {
            out += static_cast<char>('0' + frac / digits);
            frac %= digits;
            digits /= 10;
        }
    }
    return out + unit;
}

RiverCfrResult run_river_cfr(std::span<const Combo> hero_combos, std::uint64_t h,
                             std::span<const Combo> villain_combos, std::uint64_t v,
                             std::span<const double> hero_weights,
                             std::span<const double> villain_weights, const PairTable& table,
                             double pot, double stack, std::span<const double> bet_sizes,
                             std::uint64_t iterations, std::uint64_t log_every,
                             const RiverCfrConfig& config, CfrTrace& trace,
                             std::span<const std::string> hero_texts,
                             std::span<const std::string> villain_texts,
                             std::span<const std::uint32_t> hero_strength,
                             std::span<const std::uint32_t> villain_strength) {
    const bool debug = debug_enabled();
    RiverLoopState st;
    // Each span is cut to at most h or v entries; h and v are then reset to the weight counts,
    // which size the rest of the solve.
    st.hero_combos = hero_combos.first(std::min<std::size_t>(h, hero_combos.size()));
    st.villain_combos = villain_combos.first(std::min<std::size_t>(v, villain_combos.size()));
    st.hero_weights = hero_weights.first(std::min<std::size_t>(h, hero_weights.size()));
    st.villain_weights = villain_weights.first(std::min<std::size_t>(v, villain_weights.size()));
    st.table = &table;
    st.pot = pot;
    st.stack = stack;
    st.bet_sizes = bet_sizes;
    st.iterations = iterations;
    st.log_every = log_every;
    st.config = config;
    st.hero_texts = hero_texts;
    st.villain_texts = villain_texts;
    st.trace = &trace;
    h = st.hero_weights.size();
    v = st.villain_weights.size();

    // Called before prepare_river_cfr, so st.session is not yet set up.
    if (debug) river_loop_diagnostics_begin(st);

    st.session = prepare_river_cfr(h, v, st.hero_weights, st.villain_weights, table, pot, stack, bet_sizes,
                                   hero_strength, villain_strength);
    st.full_trace.hero_lines.resize(h);
    st.full_trace.villain_lines.resize(v);
    // The full trace follows the last combo of each side with positive weight.
    st.full_trace.traced_hero = last_weighted(st.hero_weights);
    st.full_trace.traced_villain = last_weighted(st.villain_weights);

    const Clock::time_point run_start = Clock::now();
    if (debug) {
        // Traced iterations are read only in debug mode; otherwise detail_iterations stays empty
        // and nothing is traced.
        st.detail_iterations = read_detail_iterations();
        pair_statistics(st);
        river_loop_pruning_line(st);
    }

    solver_progress_total.store(iterations);
    solver_progress_current.store(0);

    const GameTree& tree = st.session.tree;
    // True while ordinary iterations have run since the map form was last
    // rebuilt from the tables.
    bool maps_stale = false;
    for (std::uint64_t t = 1; t <= iterations; ++t) {
        // Checked before iteration t runs, so t - 1 iterations are complete; the maps are rebuilt
        // because the result below is built from them.
        if (solve_cancel_requested.load()) {
            console_outf("[CFR] Cancelled at iteration {}/{}", t, iterations);
            if (st.detail_iterations.empty() || maps_stale) {
                refresh_maps(st);
                maps_stale = false;
            }
            break;
        }
        solver_progress_current.store(t);
        const Clock::time_point iter_start = Clock::now();

        const bool detail = !st.detail_iterations.empty() && st.detail_iterations.contains(t);
        if (detail) {
            // The traced walk starts from the solve's current state and
            // updates only the map form; the tables still run the ordinary
            // step below, so tracing an iteration never changes the
            // strategies a solve ends with.
            if (maps_stale) refresh_maps(st);
            trace.records.clear();
            trace.hero_seen.clear();
            trace.villain_seen.clear();
            run_traced_iteration(st, t);
        }
        // The ordinary step always runs on the tables, traced or not, and leaves the map form
        // behind them.
        river_cfr_iteration(st.session, t, config.warmup);
        maps_stale = true;

        const bool log_point = log_every != 0 && t % log_every == 0;
        if (debug && (log_point || t == 1)) {
            const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - iter_start).count();
            const double total = std::chrono::duration<double>(Clock::now() - run_start).count();
            // Iteration time is passed in whole milliseconds and the running total in seconds.
            river_loop_timing_line(st, t, static_cast<std::uint64_t>(ns) / 1'000'000, total);
        }

        // Clearing the map copies keeps them in step with the reset tables; regret tables and
        // regret maps are untouched.
        if (config.reset_at != 0 && t == config.reset_at) {
            reset_river_accumulators(st.session.storage);
            st.strategy_maps = {};
            st.ev_sum_maps = {};
            console_outf("[CFR] Accumulator reset at iter={} ? strategy average restarted from clean "
                         "slate (regrets preserved).",
                         t);
        }

        // With no traced iterations a debug snapshot falls every 200 iterations; otherwise only
        // traced iterations are snapshotted, from the traced map form without a refresh.
        const bool snapshot =
            debug && (st.detail_iterations.empty() ? t % 200 == 0 : detail);
        if (snapshot) {
            if (!detail) {
                refresh_maps(st);
                maps_stale = false;
            }
            river_loop_snapshot(st, t, detail);
        }
        // After a traced iteration the map form holds the traced update until
        // this refresh replaces it with the tables.
        if (maps_stale && (t == iterations || (debug && log_point))) {
            refresh_maps(st);
            maps_stale = false;
        }
        // Runs after the refresh above, so it measures the tables' current strategies.
        if (debug && (t == iterations || log_point)) exploitability_check(st, t);
    }

    const auto run_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - run_start).count();
    console_outf("CFR runtime: {}", fmt_duration_compact(static_cast<std::uint64_t>(run_ns)));
    print_regret_sample(st.regret_maps.hero_regret_sum, "Hero");
    print_regret_sample(st.regret_maps.villain_regret_sum, "Villain");

    RiverCfrResult result;
    // The returned strategies come from the map form, averaged with the regret maps.
    AverageStrategyMaps avg = average_strategy_maps(st.strategy_maps, st.regret_maps);
    result.hero_strategy = std::move(avg.hero);
    result.villain_strategy = std::move(avg.villain);
    // Each player's average EV divides their summed EVs by their denominator from the strategy
    // maps.
    result.hero_ev = average_ev_map(st.ev_sum_maps.hero_ev_sum, st.strategy_maps.hero_den);
    result.villain_ev = average_ev_map(st.ev_sum_maps.villain_ev_sum, st.strategy_maps.villain_den);
    result.root_strategies = node_strategies_by_combo(tree.nodes, tree.root, h,
                                                      st.strategy_maps.hero_strategy_sum,
                                                      st.strategy_maps.hero_den);
    result.root_uniform = root_uniform(tree.root, h, st.strategy_maps.hero_den);
    result.villain_bet_responses =
        villain_bet_responses(tree.nodes, tree.root, v, bet_sizes.size(), result.villain_strategy);
    if (debug && config.full_trace) river_loop_diagnostics_end(st);
    result.hero_lines = std::move(st.full_trace.hero_lines);
    result.villain_lines = std::move(st.full_trace.villain_lines);
    // The tree is moved out of the session last, after every call above that reads it.
    result.tree = std::move(st.session.tree);
    return result;
}

}  // namespace tevlo
