/*
 * Prepares and runs the turn's discounted CFR. Suit permutations found from the board and the
 * weighted ranges are narrowed to those that keep the set of listed river cards. Those
 * permutations then become combo classes on the state's deals. The solve loop runs on the state's
 * engine and tables. Its check callback adds each exploitability check to the figures' trace and,
 * in debug mode, appends a row to the turn log.
 */
#include "turn/turn_discounted.h"

#include <algorithm>
#include <chrono>

#include "common/console.h"
#include "flop/discounted/combo_classes.h"
#include "turn/turn_diagnostics.h"
#include "turn/turn_exploitability.h"

namespace tevlo {

std::vector<SuitPerm> turn_suit_symmetries(std::span<const std::uint8_t> board, std::span<const std::uint8_t> rivers,
                                           const std::vector<Combo>& hero, std::span<const double> hero_weights,
                                           const std::vector<Combo>& villain, std::span<const double> villain_weights) {
    auto pairs = [](const std::vector<Combo>& combos) {
        std::vector<CardPair> out;
        out.reserve(combos.size());
        // absent_suit_symmetries works on card id pairs, so each combo's two cards are converted
        // first.
        for (const Combo& c : combos) out.emplace_back(card_id(c.cards[0]), card_id(c.cards[1]));
        return out;
    };
    std::vector<SuitPerm> perms =
        absent_suit_symmetries(board, pairs(hero), hero_weights, pairs(villain), villain_weights);
    const auto listed = [&](std::uint8_t card) { return std::find(rivers.begin(), rivers.end(), card) != rivers.end(); };
    std::erase_if(perms, [&](const SuitPerm& p) {
        // A permutation survives only when every listed river card maps onto a listed card. If any
        // river card maps to a card outside the list, the deals would differ and it is dropped.
        return std::any_of(rivers.begin(), rivers.end(), [&](std::uint8_t r) { return !listed(permute_card(p, r)); });
    });
    return perms;
}

ComboClasses turn_classes(TurnSolveState& s, std::span<const SuitPerm> symmetries) {
    return prepare_classes(s.deals, symmetries, [&](const ComboClasses& classes) {
        // Reports how many of the level-1 deal contexts the classes actually walk as
        // representatives.
        console_outf("  [SUIT ISO] Walking {} of {} river cards (suit-symmetric deals)",
                     representative_counts(classes, s.deals)[1], s.deals.contexts(1));
    });
}

DiscountedOutcome run_turn_discounted(const TurnDiscounted& t, TurnSolveState& s, SolveFigures& figures) {
    const Engine engine = s.engine();
    DiscountedSolve solve;
    solve.target_pct = discounted_target(t.input.target_exploitability);
    solve.cap = t.cap;
    solve.classes = &t.classes;
    solve.label = "TURN CFR";
    solve.pot = t.input.pot;
    solve.checked = [&](std::uint64_t it, const ExploitabilityResult& r, double pct) {
        // Each trace entry holds the iteration, the seconds elapsed since solve_start and the
        // exploitability percentage.
        figures.trace.push_back(
            {it, std::chrono::duration<double>(std::chrono::steady_clock::now() - t.solve_start).count(), pct});
        if (t.debug) {
            TurnExploitability x{r};
            // The sum and percentage are filled in here from r and pct before the row is
            // formatted.
            x.avg_ev_sum = r.hero_avg_ev + r.villain_avg_ev;
            x.exploit_pct = pct;
            append_turn_log_row(it, x);
        }
    };
    return run_discounted_solve(engine, s.tables, solve, figures);
}

}  // namespace tevlo
