/*
 * Runs a turn solve from request to result. It parses the board and ranges, picks river cards, and
 * builds the tree, deals and tables. It then runs either a CFR+ loop with periodic exploitability
 * checks and an early stop, or the discounted run, and finally extracts results and retains the
 * state. Each setup phase ends with a stop check that returns an empty result, and a solve stopped
 * before its first iteration returns empty without replacing the retained one. Progress and
 * cancellation go through shared atomic flags, while timing and checks are recorded in
 * SolveFigures.
 */
#include "turn/turn_solve.h"

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <string_view>

#include "common/console.h"
#include "common/format.h"
#include "common/memory_info.h"
#include "common/solve_control.h"
#include "common/text.h"
#include "flop/deal/bucketing.h"
#include "flop/cfr_plus/cfr_walk.h"
#include "turn/turn_discounted.h"
#include "flop/deal/unit_space.h"
#include "flop/solve/solve_setup.h"
#include "poker/hand_parse.h"
#include "river/debug_switch.h"
#include "turn/turn_diagnostics.h"
#include "turn/turn_exploitability.h"
#include "turn/turn_results.h"

namespace tevlo {
namespace {

// A card id is rank index times four plus suit index: "2c" is 0, and "Ah" is 12 * 4 + 2 = 50.
constexpr std::string_view kRanks = "23456789TJQKA";
constexpr std::string_view kSuits = "cdhs";

bool on_board(std::span<const std::uint8_t> board, std::uint8_t id) {
    for (std::uint8_t b : board)
        if (b == id) return true;
    return false;
}

// Early stop needs this share of the pot or less, twice in a row, after
// this many iterations past the warm-up.
constexpr double kEarlyStopPct = 0.3;
// The count is strictly past warmup + 100: with a warm-up of 125, only a check at iteration 226 or
// later can qualify.
constexpr std::uint64_t kEarlyStopAfterWarmup = 100;

}  // namespace

RiverCardList fixed_river_card_list(const std::vector<std::string>& entries, std::span<const std::uint8_t> board) {
    RiverCardList out;
    for (const std::string& raw : entries) {
        // Leading and trailing white space is dropped, and only the first two characters pick the
        // card (rank, then lower-case suit). The stored name is the whole trimmed text, so "Ah "
        // gives id 50 named "Ah".
        const std::string_view t = trim_white_space(raw);
        if (t.size() < 2) continue;
        const std::size_t r = kRanks.find(t[0]);
        const std::size_t s = kSuits.find(t[1]);
        // Unreadable entries and board cards are skipped without a message; repeated entries are
        // kept.
        if (r == std::string_view::npos || s == std::string_view::npos) continue;
        const auto id = static_cast<std::uint8_t>(r * 4 + s);
        if (on_board(board, id)) continue;
        out.ids.push_back(id);
        out.names.emplace_back(t);
    }
    return out;
}

RiverCardList all_river_cards(std::span<const std::uint8_t> board) {
    RiverCardList out;
    // Every id not on the board is listed in ascending order, giving 48 cards for a four-card
    // board.
    for (std::uint8_t id = 0; id < 52; ++id) {
        if (on_board(board, id)) continue;
        out.ids.push_back(id);
        out.names.push_back(format_card(id));
    }
    return out;
}

std::uint64_t turn_warmup(std::uint64_t iterations, std::optional<std::uint64_t> warmup_iters) {
    // A given non-zero warm-up wins, and zero counts as not given. Otherwise 500 iterations give
    // 125, and fewer than 200 give none.
    if (warmup_iters && *warmup_iters != 0) return *warmup_iters;
    return iterations >= 200 ? iterations / 4 : 0;
}

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The spot as the solve reads it: the board, both ranges with the board's
// combos taken out, their weights and the river cards dealt.
struct TurnSpot {
    std::array<std::uint8_t, 4> board{};
    std::vector<Combo> hero, villain;
    std::vector<double> hero_w, villain_w;
    RiverCardList rivers;
};

// Nothing when the board is not four different cards or a range is empty.
std::optional<TurnSpot> read_turn_spot(const SolveTurnInput& input, TurnSolveState& s) {
    console_out("?? SOLVE_TURN CALLED");
    console_outf("   Board (4 cards): {}", fmt_list_quoted(input.board));
    std::vector<ParsedHand> hero = parse_hands(input.hero_range);
    std::vector<ParsedHand> villain = parse_hands(input.villain_range);
    // The page always sends four different cards; anything else cannot be
    // solved and gives the empty result.
    TurnSpot spot;
    // Only the first four entries are read; any beyond them are ignored.
    bool board_ok = input.board.size() >= 4;
    for (std::size_t i = 0; board_ok && i < 4; ++i) {
        const auto id = parse_card(input.board[i]);
        // Each card is checked against the ones already placed, so a repeated card fails the
        // board.
        if (!id || on_board(std::span(spot.board).first(i), *id)) board_ok = false;
        else spot.board[i] = *id;
    }
    if (!board_ok) {
        console_err("[TURN] The board must hold four different cards; nothing to solve");
        return std::nullopt;
    }
    BoardCards slots;
    for (int i = 0; i < 4; ++i) slots.slots[i] = spot.board[i];
    // Combos holding a board card are removed before the emptiness check, so a range made only of
    // blocked hands yields no solve.
    hero = remove_board_blocked(std::move(hero), slots);
    villain = remove_board_blocked(std::move(villain), slots);
    if (hero.empty() || villain.empty()) return std::nullopt;
    // Texts are appended in the same order as the combos, so index k names combo k in both lists.
    for (ParsedHand& h : hero) {
        spot.hero.push_back(h.combo);
        s.hero_combo_texts.push_back(std::move(h.text));
    }
    for (ParsedHand& v : villain) {
        spot.villain.push_back(v.combo);
        s.villain_combo_texts.push_back(std::move(v.text));
    }
    spot.hero_w = combo_weights(input.hero_range_weights, spot.hero.size());
    spot.villain_w = combo_weights(input.villain_range_weights, spot.villain.size());
    // A fixed list replaces the full set of rivers, and its order sets the river child index that
    // river_root later looks up by name.
    spot.rivers = input.fixed_river_cards.empty() ? all_river_cards(spot.board)
                                                  : fixed_river_card_list(input.fixed_river_cards, spot.board);
    s.river_cards = spot.rivers.names;
    const std::vector<std::string> first_five(
        spot.rivers.names.begin(), spot.rivers.names.begin() + std::min<std::size_t>(5, spot.rivers.names.size()));
    console_outf("   River cards: {} total ({}...)", spot.rivers.ids.size(), fmt_list_quoted(first_five));
    return spot;
}

// Each street's bet sizes, a pot-half bet where none are given.
struct TurnSizes {
    std::vector<double> turn, river;
};

TurnSizes turn_sizes(const SolveTurnInput& input) {
    return {input.turn_bet_sizes.empty() ? std::vector<double>{0.5} : input.turn_bet_sizes,
            input.river_bet_sizes.empty() ? std::vector<double>{0.5} : input.river_bet_sizes};
}

// The turn and river shapes, the deals and the units.
void build_turn_game(const SolveTurnInput& input, const TurnSpot& spot, const TurnSizes& sizes, TurnSolveState& s) {
    // The shapes need the river count and the units are built from the deals, so these calls must
    // run in this order.
    s.shapes = build_turn_shapes(input.pot, input.stack, sizes.turn, sizes.river, spot.rivers.ids.size(),
                                 state_sharing(input.method));
    console_outf("   Tree: {} nodes, {} chance nodes", s.shapes.expanded_nodes, s.shapes.first_ends.size());
    s.deals = build_turn_deals(spot.board, spot.rivers.ids, player_combos(spot.hero, spot.hero_w),
                               player_combos(spot.villain, spot.villain_w));
    s.units = combo_units(s.deals);
}

// Holds references to the input, the state and the figures, so it must live no longer than one
// loop_cfr_plus call.
struct TurnLoop {
    const SolveTurnInput& input;
    TurnSolveState& s;
    std::uint64_t iterations = 0;
    std::uint64_t warmup = 0;
    bool debug = false;
    Clock::time_point solve_start, loop_start;
    SolveFigures& figures;
};

void loop_cfr_plus(const TurnLoop& l) {
    const Engine engine = l.s.engine();
    // A check every 0 iterations means a check at the first and last only.
    const std::uint64_t log_every = l.input.log_every.value_or(500);
    bool last_qualified = false;
    for (std::uint64_t t = 1; t <= l.iterations; ++t) {
        // Cancellation is seen before an iteration starts, so figures.iterations still holds the
        // last finished one.
        if (solve_cancel_requested.load()) {
            console_outf("[TURN CFR] Cancelled at iteration {}/{}", t, l.iterations);
            l.figures.stopped = true;
            break;
        }
        solver_progress_current.store(t);
        l.figures.iterations = t;
        // Strategy sums restart once the warm-up is over, so the average covers iterations warmup
        // + 1 onward; with no warm-up the reset happens before the first iteration.
        if (t == l.warmup + 1) reset_strategy_sums(l.s.tables);
        cfr_iteration(engine, l.s.tables, CfrIteration{t, l.warmup, true});
        if (l.debug && (t == 1 || t % 100 == 0 || t == l.iterations)) {
            const double secs = seconds_since(l.loop_start);
            console_outf("  [TURN MCCFR] iter {}/{} ({:.2f}ms/iter, {:.1f}s total)", t, l.iterations,
                         secs * 1000.0 / static_cast<double>(t), secs);
        }
        // The first and last iterations are always checked; with 500 iterations and the default
        // interval, those are the only checks (1 and 500).
        const bool check_now = t == 1 || (log_every != 0 && t % log_every == 0) || t == l.iterations;
        if (!check_now) continue;
        const auto check_start = Clock::now();
        // The check can itself be cancelled, and then it yields nothing.
        const auto checked = turn_exploitability_unless_stopped(engine, l.s.tables, l.input.pot, solve_cancel_requested);
        if (!checked) {
            console_outf("[TURN CFR] Cancelled during the check after iteration {}/{}", t, l.iterations);
            l.figures.stopped = true;
            break;
        }
        const TurnExploitability& x = *checked;
        l.figures.check_seconds += seconds_since(check_start);
        l.figures.checks += 1;
        l.figures.exploitability_pct = x.exploit_pct;
        l.figures.trace.push_back({t, seconds_since(l.solve_start), x.exploit_pct});
        if (l.debug) append_turn_log_row(t, x);
        // Two qualifying checks in a row are needed: with log_every 500 and a warm-up of 125,
        // checks at 500 and 1000 both at or under 0.3 stop the loop at 1000.
        const bool qualifies = t > l.warmup + kEarlyStopAfterWarmup && x.exploit_pct <= kEarlyStopPct;
        if (qualifies && last_qualified) {
            console_outf("   [EARLY STOP] Turn solver converged at iter {} ({:.4f}% pot)", t, x.exploit_pct);
            break;
        }
        last_qualified = qualifies;
    }
}

}  // namespace

SolveTurnOutput solve_turn_spot(const SolveTurnInput& input, SolveFigures* figures, const TablesGate& gate) {
    const auto solve_start = Clock::now();
    SolveFigures local;
    // Without a caller's figures, a local object takes the writes.
    SolveFigures& fig = figures != nullptr ? *figures : local;
    // Until this solve's loop sets its own, no convergence figures are its.
    solver_convergence_active.store(false);
    TurnSolveState s;
    s.pot = input.pot;
    const std::optional<TurnSpot> spot = read_turn_spot(input, s);
    if (!spot) return {};
    const TurnSizes sizes = turn_sizes(input);
    if (stopped_in_setup(fig, "TURN", "ranges")) return {};
    build_turn_game(input, *spot, sizes, s);
    if (stopped_in_setup(fig, "TURN", "tree and matrices")) return {};

    const bool discounted = input.method == SolveMethod::Discounted;
    // CFR+ defaults to 500 iterations; the discounted run never has a warm-up.
    const std::uint64_t iterations = input.iterations.value_or(discounted ? kDefaultDiscountedIterations : 500);
    const std::uint64_t warmup = discounted ? 0 : turn_warmup(iterations, input.warmup_iters);
    TableStorage storage = table_storage(input.method, input.storage);
    // Suit classes are built only for the discounted method; CFR+ gets empty ones.
    const ComboClasses classes =
        discounted ? turn_classes(s, turn_suit_symmetries(spot->board, spot->rivers.ids, spot->hero, spot->hero_w,
                                                          spot->villain, spot->villain_w))
                   : ComboClasses{};
    if (stopped_in_setup(fig, "TURN", "suit classes")) return {};
    // The gate may refuse the storage, which ends the solve as a setup stop.
    if (gate && !gate(storage)) {
        stopped_in_setup(fig, "TURN", "room for the tables");
        return {};
    }
    // Memory is checked against the estimated table size before the tables are allocated.
    if (!memory_fits("TURN", "CFR tables", cfr_table_bytes(s.shapes, s.deals, storage))) return {};
    s.tables = new_cfr_tables(s.shapes, s.deals, storage, &solve_cancel_requested);
    if (stopped_in_setup(fig, "TURN", "tables")) return {};
    const bool debug = debug_enabled();
    if (debug)
        write_turn_log_header(TurnLogSetup{input.board, spot->rivers.names, spot->hero.size(), spot->villain.size(),
                                           iterations, warmup, sizes.turn, sizes.river, input.pot});

    solver_progress_total.store(iterations);
    solver_progress_current.store(0);
    const auto loop_start = Clock::now();
    fig.setup_seconds = std::chrono::duration<double>(loop_start - solve_start).count();
    std::optional<DiscountedOutcome> outcome;
    if (discounted) {
        outcome = run_turn_discounted(TurnDiscounted{input, iterations, classes, solve_start, debug}, s, fig);
    } else {
        loop_cfr_plus(TurnLoop{input, s, iterations, warmup, debug, solve_start, loop_start, fig});
    }

    // Progress ends at the discounted run's own count, or at the requested total for CFR+ even
    // when it stopped early.
    solver_progress_current.store(outcome ? outcome->iterations : iterations);
    fig.loop_seconds = seconds_since(loop_start);
    // Stopped before its first iteration: its tables hold nothing solved, so
    // there is no result, and the kept one stays.
    if (fig.stopped && fig.iterations == 0) return {};
    console_outf("   [TURN] CFR loop done in {:.1f}s, extracting strategies...", seconds_since(loop_start));
    if (debug) write_combo22_dump(s.shapes, s.deals, s.tables, s.villain_combo_texts, iterations, input.pot);
    // The state is moved in here, so nothing below may use s.
    SolveTurnOutput out = extract_turn_results(std::move(s), &fig.hero_root_ev);
    if (outcome) report_discounted(*outcome, discounted_target(input.target_exploitability), iterations, storage, out);
    fig.total_seconds = seconds_since(solve_start);
    return out;
}

}  // namespace tevlo
