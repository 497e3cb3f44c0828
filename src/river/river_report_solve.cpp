/*
 * Formats the text of a river solve's running report; each function returns text and writes
 * nothing itself. report_input_section echoes the board, pot, stack, bet sizes and both ranges,
 * and lists the parsed villain combos. report_grouping_lines returns the lines that follow the
 * grouping. report_output_section prints the villain's average fold and call rates per bet size;
 * then, for each hero hand found in hero_map, its root strategy, EVs, stored lines and matchups;
 * then the villain hands' stored lines. Matchups index the pair table by hero row and villain
 * column, so the text lists must follow the table's order.
 */
#include "river/river_report_solve.h"

#include <algorithm>

#include <fmt/format.h>

#include "common/format.h"
#include "common/text.h"
#include "river/river_report_common.h"

namespace tevlo {
namespace {

// Returns an owned copy, so the trimmed text outlives the view into s.
std::string trimmed(std::string_view s) { return std::string(trim_white_space(s)); }

void range_block(std::string& out, const char* title, std::span<const std::string> texts, const char* who) {
    out += rule_line('-', 50);
    out += fmt::format("{}\n", title);
    out += rule_line('-', 50);
    // Each text is printed trimmed, while the total counts every entry of texts, blank ones
    // included.
    for (const std::string& t : texts) out += trimmed(t) + "\n";
    out += fmt::format("\nTotal {} combos: {}\n\n", who, texts.size());
}

}  // namespace

std::string report_input_section(const SolveInput& input, std::span<const std::string> hero_texts,
                                 std::span<const std::string> villain_texts, std::span<const Combo> villain_combos) {
    std::string out = rule_line('=', 50) + "?? SOLVER DEBUG REPORT\n" + rule_line('=', 50);
    out += "\n---------------- INPUT ----------------\n\n";
    std::string board;
    // Board cards are trimmed, blanks are dropped and the rest are joined by single spaces: {"
    // Ah", "", "Kd "} gives "Ah Kd".
    for (const std::string& s : input.board) {
        const std::string_view t = trim_white_space(s);
        if (t.empty()) continue;
        if (!board.empty()) board += ' ';
        board += t;
    }
    out += fmt::format("BOARD:\n{}\n\n", board);
    out += fmt::format("POT:\n{}\n\n", fmt_fixed(input.pot, 2));
    out += fmt::format("STACK:\n{}\n\n", fmt_fixed(input.stack, 2));
    std::string sizes;
    // Sizes are joined with ", " at two decimals: {0.5, 1.0} prints [0.50, 1.00].
    for (double s : input.bet_sizes) sizes += (sizes.empty() ? "" : ", ") + fmt_fixed(s, 2);
    out += fmt::format("BET SIZES:\n[{}]\n\n", sizes);
    range_block(out, "HERO RANGE (FULL COMBOS)", hero_texts, "hero");
    range_block(out, "VILLAIN RANGE (FULL COMBOS)", villain_texts, "villain");
    out += rule_line('-', 50);
    out += "PARSED VILLAIN (Combo, after parse)\n";
    out += rule_line('-', 50);
    out += fmt::format("len = {}\n", villain_combos.size());
    for (std::size_t j = 0; j < villain_combos.size(); ++j)
        out += fmt::format("V_PARSED[{}] = {}\n", j, combo_debug(villain_combos[j]));
    out += "\n";
    return out;
}

std::vector<std::string> report_grouping_lines(const std::string& dedup_line, std::span<const Combo> villain_combos) {
    // The list opens with the dedup line, a blank line, the heading and the count, followed by one
    // V_BEFORE line per villain combo.
    std::vector<std::string> lines{dedup_line, "", "---------------- BEFORE CFR ----------------",
                                   fmt::format("Villain combos (len = {}):", villain_combos.size())};
    for (std::size_t j = 0; j < villain_combos.size(); ++j)
        lines.push_back(fmt::format("V_BEFORE[{}] = {}", j, combo_debug(villain_combos[j])));
    return lines;
}

std::string report_output_section(const SolveInput& input, std::span<const std::string> hero_texts,
                                  std::span<const std::string> villain_texts, const PairTable& table,
                                  const ComboStrategyMap& hero_map, const RiverCfrResult& result) {
    const std::size_t nb = input.bet_sizes.size();
    std::string out = "---------------- OUTPUT ----------------\n\n";

    out += rule_line('-', 50) + "VILLAIN STRATEGY (AVERAGE)\n" + rule_line('-', 50);
    const auto& responses = result.villain_bet_responses;
    // The empty case is caught first, so count is never zero in the divisions below.
    if (responses.empty()) {
        out += "(no villain hands)\n";
    } else {
        // The divisor counts every villain entry, including entries too short to add to a given
        // size's sums.
        const double count = static_cast<double>(responses.size());
        // Only the first entry's length caps k; the sums lambda skips any shorter entry at a
        // position it lacks.
        const std::size_t k = std::min(nb, responses.front().size());
        const auto sums = [&](std::size_t r) {
            std::pair<double, double> s{0.0, 0.0};
            for (const auto& entry : responses)
                if (r < entry.size()) {
                    s.first += entry[r].first;
                    s.second += entry[r].second;
                }
            return s;
        };
        // A single size prints bare Fold and Call lines; k = 0 leaves the loop below empty.
        if (k == 1) {
            const auto [fold, call] = sums(0);
            out += fmt::format("Fold: {}%\nCall: {}%\n", fmt_fixed(100.0 * fold / count, 2),
                               fmt_fixed(100.0 * call / count, 2));
        } else {
            for (std::size_t r = 0; r < k; ++r) {
                const auto [fold, call] = sums(r);
                out += fmt::format("After {}% pot bet ? Fold: {}%  Call: {}%\n",
                                   fmt_fixed(100.0 * input.bet_sizes[r], 0), fmt_fixed(100.0 * fold / count, 2),
                                   fmt_fixed(100.0 * call / count, 2));
            }
        }
    }

    out += "\n" + rule_line('-', 50) + "HERO STRATEGY & EV\n" + rule_line('-', 50);
    if (result.root_uniform)
        out += "(Root strategy is uniform 1/n here: no accumulated average weight at root for these hands ? e.g. "
               "denominator ~ 0.)\n\n";

    const std::size_t h = hero_texts.size();
    if (h > 0 && !hero_map.empty()) {
        // The shown actions are the check plus up to two bets, so shown equals a and label(k)
        // never reads past the bet sizes. Each map entry's strategy and ev must hold that many
        // values.
        const std::size_t a = 1 + std::min<std::size_t>(nb, 2);
        const std::size_t shown = std::min<std::size_t>(3, a);
        const auto label = [&](std::size_t k) {
            return k == 0 ? std::string("Check") : fmt::format("Bet {}%", size_percent(input.bet_sizes[k - 1]));
        };
        const double pot = input.pot;
        const double s0 = nb > 0 ? input.bet_sizes[0] : 0.0;
        for (std::size_t i = 0; i < h; ++i) {
            const auto it = hero_map.find(hero_texts[i]);
            // A hand without a map entry is left out entirely, matchups included.
            if (it == hero_map.end()) continue;
            out += "\n" + rule_line('-', 40) + fmt::format("HAND: {}\n", trimmed(hero_texts[i])) + rule_line('-', 40);
            out += "\nStrategy:\n";
            for (std::size_t k = 0; k < shown; ++k)
                out += fmt::format("{}: {}%\n", label(k), fmt_fixed(100.0 * it->second.strategy[k], 2));
            out += "\nEV:\n";
            for (std::size_t k = 0; k < shown; ++k)
                out += fmt::format("{}: {}\n", label(k), fmt_fixed(it->second.ev[k], 2));
            out += "\n";
            if (i < result.hero_lines.size())
                for (const std::string& l : result.hero_lines[i]) out += l + "\n";
            out += rule_line('-', 50) + "VS VILLAIN BREAKDOWN\n" +
                   "(Hero equity: deterministic showdown rank vs villain on this board ? not Monte Carlo.)\n" +
                   rule_line('-', 50);
            for (std::size_t j = 0; j < villain_texts.size(); ++j) {
                const std::size_t p = i * table.stride + j;
                // A pair index past the table ends this hand's matchup list.
                if (p >= table.blocked.size()) break;
                const std::string villain = trimmed(villain_texts[j]);
                if (table.blocked[p] != 0) {
                    out += fmt::format("Vs {} ? (blocked: hero and villain share a hole card)\n", villain);
                    continue;
                }
                // The value of calling a first-size bet: the pot after the
                // call times the equity, minus the call.
                const double q = table.equity[p];
                // For pot 10, s0 0.5 and equity 0.6 the value is (10 + 10) * 0.6 - 5 = 7.
                out += fmt::format("Vs {} ? Equity: {} | Net EV(call, first bet sizing): {}\n", villain,
                                   fmt_fixed(q, 2), fmt_fixed((pot + 2.0 * pot * s0) * q - pot * s0, 2));
            }
            out += "\n";
        }
    }

    out += rule_line('-', 50) + "CFR LEARNING DYNAMICS (VILLAIN HANDS)\n" + rule_line('-', 50) + "\n";
    // Villain hands with no stored lines are skipped.
    for (std::size_t j = 0; j < villain_texts.size() && j < result.villain_lines.size(); ++j) {
        if (result.villain_lines[j].empty()) continue;
        out += fmt::format("VILLAIN HAND: {}\n\n", trimmed(villain_texts[j]));
        for (const std::string& l : result.villain_lines[j]) out += l + "\n";
        out += "\n";
    }
    return out;
}

}  // namespace tevlo
