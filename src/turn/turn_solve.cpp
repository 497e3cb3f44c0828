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
#include "flop/discounted/combo_classes.h"
#include "flop/discounted/discounted_loop.h"
#include "flop/deal/unit_space.h"
#include "poker/hand_parse.h"
#include "river/debug_switch.h"
#include "turn/turn_diagnostics.h"
#include "turn/turn_exploitability.h"
#include "turn/turn_results.h"

namespace tevlo {
namespace {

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
constexpr std::uint64_t kEarlyStopAfterWarmup = 100;

std::vector<SuitPerm> turn_suit_symmetries(std::span<const std::uint8_t> board, const std::vector<Combo>& hero,
                                           std::span<const double> hero_weights, const std::vector<Combo>& villain,
                                           std::span<const double> villain_weights) {
    auto pairs = [](const std::vector<Combo>& combos) {
        std::vector<CardPair> out;
        out.reserve(combos.size());
        for (const Combo& c : combos) out.emplace_back(card_id(c.cards[0]), card_id(c.cards[1]));
        return out;
    };
    return absent_suit_symmetries(board, pairs(hero), hero_weights, pairs(villain), villain_weights);
}

}  // namespace

RiverCardList fixed_river_card_list(const std::vector<std::string>& entries, std::span<const std::uint8_t> board) {
    RiverCardList out;
    for (const std::string& raw : entries) {
        const std::string_view t = trim_white_space(raw);
        if (t.size() < 2) continue;
        const std::size_t r = kRanks.find(t[0]);
        const std::size_t s = kSuits.find(t[1]);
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
    for (std::uint8_t id = 0; id < 52; ++id) {
        if (on_board(board, id)) continue;
        out.ids.push_back(id);
        out.names.push_back(format_card(id));
    }
    return out;
}

std::uint64_t turn_warmup(std::uint64_t iterations, std::optional<std::uint64_t> warmup_iters) {
    if (warmup_iters && *warmup_iters != 0) return *warmup_iters;
    return iterations >= 200 ? iterations / 4 : 0;
}

SolveTurnOutput solve_turn_spot(const SolveTurnInput& input, SolveFigures* figures) {
    const auto solve_start = std::chrono::steady_clock::now();
    SolveFigures local;
    SolveFigures& fig = figures != nullptr ? *figures : local;
    // Until this solve's loop sets its own, no convergence figures are its.
    solver_convergence_active.store(false);
    console_out("?? SOLVE_TURN CALLED");
    console_outf("   Board (4 cards): {}", fmt_list_quoted(input.board));

    std::vector<ParsedHand> hero = parse_hands(input.hero_range);
    std::vector<ParsedHand> villain = parse_hands(input.villain_range);

    // The page always sends four different cards; anything else cannot be
    // solved and gives the empty result.
    std::array<std::uint8_t, 4> board{};
    bool board_ok = input.board.size() >= 4;
    for (std::size_t i = 0; board_ok && i < 4; ++i) {
        const auto id = parse_card(input.board[i]);
        if (!id || on_board(std::span(board).first(i), *id)) board_ok = false;
        else board[i] = *id;
    }
    if (!board_ok) {
        console_err("[TURN] The board must hold four different cards; nothing to solve");
        return {};
    }
    BoardCards slots;
    for (int i = 0; i < 4; ++i) slots.slots[i] = board[i];
    hero = remove_board_blocked(std::move(hero), slots);
    villain = remove_board_blocked(std::move(villain), slots);
    if (hero.empty() || villain.empty()) return {};

    TurnSolveState s;
    s.pot = input.pot;
    std::vector<Combo> hero_combos, villain_combos;
    for (ParsedHand& h : hero) {
        hero_combos.push_back(h.combo);
        s.hero_combo_texts.push_back(std::move(h.text));
    }
    for (ParsedHand& v : villain) {
        villain_combos.push_back(v.combo);
        s.villain_combo_texts.push_back(std::move(v.text));
    }
    const std::vector<double> hw = combo_weights(input.hero_range_weights, hero_combos.size());
    const std::vector<double> vw = combo_weights(input.villain_range_weights, villain_combos.size());

    RiverCardList rivers = input.fixed_river_cards.empty() ? all_river_cards(board)
                                                           : fixed_river_card_list(input.fixed_river_cards, board);
    const std::uint64_t river_count = rivers.ids.size();
    s.river_cards = rivers.names;
    const std::vector<std::string> first_five(rivers.names.begin(),
                                              rivers.names.begin() + std::min<std::size_t>(5, rivers.names.size()));
    console_outf("   River cards: {} total ({}...)", river_count, fmt_list_quoted(first_five));

    const std::vector<double> turn_sizes =
        input.turn_bet_sizes.empty() ? std::vector<double>{0.5} : input.turn_bet_sizes;
    const std::vector<double> river_sizes =
        input.river_bet_sizes.empty() ? std::vector<double>{0.5} : input.river_bet_sizes;
    s.shapes = build_turn_shapes(input.pot, input.stack, turn_sizes, river_sizes, river_count,
                                 state_sharing(input.method));
    console_outf("   Tree: {} nodes, {} chance nodes", s.shapes.expanded_nodes, s.shapes.first_ends.size());

    s.deals = build_turn_deals(board, rivers.ids, player_combos(hero_combos, hw), player_combos(villain_combos, vw));
    s.units = combo_units(s.deals);

    const bool discounted = input.method == SolveMethod::Discounted;
    const std::uint64_t iterations = input.iterations.value_or(discounted ? kDefaultDiscountedIterations : 500);
    const std::uint64_t warmup = discounted ? 0 : turn_warmup(iterations, input.warmup_iters);
    // A check every 0 iterations means a check at the first and last only.
    const std::uint64_t log_every = input.log_every.value_or(500);

    if (!memory_fits("TURN", "CFR tables", cfr_table_bytes(s.shapes, s.deals))) return {};
    s.tables = new_cfr_tables(s.shapes, s.deals);
    const Engine engine = s.engine();
    const bool debug = debug_enabled();
    TurnLogSetup log_setup{input.board, rivers.names, hero_combos.size(), villain_combos.size(),
                           iterations, warmup, turn_sizes, river_sizes, input.pot};
    if (debug) write_turn_log_header(log_setup);

    solver_progress_total.store(iterations);
    solver_progress_current.store(0);
    const auto loop_start = std::chrono::steady_clock::now();
    fig.setup_seconds = std::chrono::duration<double>(loop_start - solve_start).count();
    auto seconds_since_start = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - loop_start).count();
    };

    bool last_qualified = false;
    std::optional<DiscountedOutcome> outcome;
    if (discounted) {
        const double target = input.target_exploitability.value_or(kDefaultTargetExploitability);
        const ComboClasses classes =
            discounted_settings().suit_classes ? combo_classes(s.deals, turn_suit_symmetries(board, hero_combos, hw,
                                                                                           villain_combos, vw))
                                               : ComboClasses{};
        if (classes.active)
            console_outf("  [SUIT ISO] Walking {} of {} river cards (suit-symmetric deals)",
                         representative_counts(classes, s.deals)[1], s.deals.contexts(1));
        const DiscountedOutcome o = run_discounted_loop(
            engine, s.tables, target, iterations, check_interval(last_level_symmetry(classes, s.deals)), DiscountedTraversal{},
            [&](std::uint64_t t) -> std::optional<double> {
                const auto x = turn_exploitability_unless_stopped(engine, s.tables, input.pot, solve_cancel_requested);
                if (!x) {
                    console_outf("[TURN CFR] Cancelled during the check after iteration {}/{}", t, iterations);
                    return std::nullopt;
                }
                fig.trace.push_back(
                    {t, std::chrono::duration<double>(std::chrono::steady_clock::now() - solve_start).count(),
                     x->exploit_pct});
                if (debug) append_turn_log_row(t, *x);
                return x->exploit_pct;
            }, fig, "TURN CFR", &classes);
        fig.stopped = o.stopped;
        outcome = o;
    }
    for (std::uint64_t t = 1; t <= iterations && !discounted; ++t) {
        if (solve_cancel_requested.load()) {
            console_outf("[TURN CFR] Cancelled at iteration {}/{}", t, iterations);
            fig.stopped = true;
            break;
        }
        solver_progress_current.store(t);
        fig.iterations = t;
        if (t == warmup + 1) reset_strategy_sums(s.tables);
        cfr_iteration(engine, s.tables, CfrIteration{t, warmup, true});
        if (debug && (t == 1 || t % 100 == 0 || t == iterations)) {
            const double secs = seconds_since_start();
            console_outf("  [TURN MCCFR] iter {}/{} ({:.2f}ms/iter, {:.1f}s total)", t, iterations,
                         secs * 1000.0 / static_cast<double>(t), secs);
        }
        const bool check_now = t == 1 || (log_every != 0 && t % log_every == 0) || t == iterations;
        if (!check_now) continue;
        const auto check_start = std::chrono::steady_clock::now();
        const auto checked = turn_exploitability_unless_stopped(engine, s.tables, input.pot, solve_cancel_requested);
        if (!checked) {
            console_outf("[TURN CFR] Cancelled during the check after iteration {}/{}", t, iterations);
            fig.stopped = true;
            break;
        }
        const TurnExploitability& x = *checked;
        fig.check_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - check_start).count();
        fig.checks += 1;
        fig.exploitability_pct = x.exploit_pct;
        fig.trace.push_back(
            {t, std::chrono::duration<double>(std::chrono::steady_clock::now() - solve_start).count(), x.exploit_pct});
        if (debug) append_turn_log_row(t, x);
        const bool qualifies = t > warmup + kEarlyStopAfterWarmup && x.exploit_pct <= kEarlyStopPct;
        if (qualifies && last_qualified) {
            console_outf("   [EARLY STOP] Turn solver converged at iter {} ({:.4f}% pot)", t, x.exploit_pct);
            break;
        }
        last_qualified = qualifies;
    }

    solver_progress_current.store(outcome ? outcome->iterations : iterations);
    fig.loop_seconds = seconds_since_start();
    console_outf("   [TURN] CFR loop done in {:.1f}s, extracting strategies...", seconds_since_start());
    if (debug) write_combo22_dump(s.shapes, s.deals, s.tables, s.villain_combo_texts, iterations, input.pot);

    SolveTurnOutput out = extract_turn_results(std::move(s));
    if (outcome) {
        const double target = input.target_exploitability.value_or(kDefaultTargetExploitability);
        console_out(discounted_summary(*outcome, target, iterations));
        out.method_report = discounted_report(*outcome, target);
    }
    fig.total_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - solve_start).count();
    return out;
}

}  // namespace tevlo
