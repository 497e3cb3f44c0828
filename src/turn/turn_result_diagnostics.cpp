/*
 * Produces the turn result's diagnostics: a console summary of the rows facing each bet and of the
 * first node strategies, and, with the debug switch on, a text file of reach weights at three
 * fixed lines (the root, a hero bet_0, and a villain call of it). weight_debug_text finds each
 * line's node by its '|'-joined path. When a line has no strategy entry, it rebuilds the weights
 * from the parent entry times the parent actor's frequency for the last action.
 */
#include "turn/turn_result_diagnostics.h"

#include <string_view>
#include <unordered_map>

#include <fmt/format.h>

#include "common/console.h"
#include "common/format.h"
#include "river/debug_switch.h"

namespace tevlo {
namespace {

// Keys are joined with '|', so {bet_0, call} becomes "bet_0|call" and the root's empty path
// becomes the empty string.
std::string join_path(std::span<const std::string> keys) {
    std::string out;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (i) out += '|';
        out += keys[i];
    }
    return out;
}

std::vector<float> frequencies(const ComboResult& row) {
    std::vector<float> f;
    for (const ActionResult& a : row.actions) f.push_back(a.frequency);
    return f;
}

// Rows hold only the actor's combos, matched by exact text; the first match wins and no match
// gives nullptr.
const ComboResult* row_for(const TurnNodeStrategy& e, std::string_view text) {
    for (const ComboResult& r : e.combos)
        if (r.combo == text) return &r;
    return nullptr;
}

// Prints one action per entry as name=frequency to three places, two spaces apart; the text is
// empty without a row.
std::string actions_text(const ComboResult* row) {
    if (!row) return {};
    std::string out;
    for (std::size_t i = 0; i < row->actions.size(); ++i) {
        if (i) out += "  ";
        out += fmt::format("{}={:.3f}", row->actions[i].action, row->actions[i].frequency);
    }
    return out;
}

// A reach list shorter than the combo list reads as full weight 1.0 past its end.
float weight_at(const std::vector<float>& w, std::size_t k) { return k < w.size() ? w[k] : 1.0f; }

const char* actor(bool hero) { return hero ? "HERO" : "VILLAIN"; }

// Lists every hero and villain combo with its reach weight; actions appear only on a line whose
// text matches one of the actor's rows.
void write_node_section(std::string& out, const TurnNodeStrategy& e, std::span<const std::string> hero_texts,
                        std::span<const std::string> villain_texts) {
    out += fmt::format("  Actor: {}  actions: {}\n", actor(e.is_hero), fmt_list_quoted(e.action_keys));
    out += fmt::format("\n  HERO ({} combos):\n", hero_texts.size());
    for (std::size_t k = 0; k < hero_texts.size(); ++k)
        out += fmt::format("  {:<10} hw={:.4f}  {}\n", hero_texts[k], weight_at(e.hero_weights, k),
                           actions_text(row_for(e, hero_texts[k])));
    out += fmt::format("\n  VILLAIN ({} combos):\n", villain_texts.size());
    for (std::size_t k = 0; k < villain_texts.size(); ++k)
        out += fmt::format("  {:<10} vw={:.4f}  {}\n", villain_texts[k], weight_at(e.villain_weights, k),
                           actions_text(row_for(e, villain_texts[k])));
}

// Frequency multiplier of combo k of the parent's actor for action a.
float parent_multiplier(const TurnNodeStrategy& q, std::size_t k, std::optional<std::size_t> a) {
    // A missing action or row leaves the weight unscaled at 1.0.
    if (!a || k >= q.combos.size() || *a >= q.combos[k].actions.size()) return 1.0f;
    return q.combos[k].actions[*a].frequency;
}

void write_parent_section(std::string& out, const std::string& parent, const std::string& action,
                          const TurnNodeStrategy& q, std::span<const std::string> hero_texts,
                          std::span<const std::string> villain_texts) {
    // The first key equal to the action picks the index.
    std::optional<std::size_t> a;
    for (std::size_t i = 0; i < q.action_keys.size(); ++i)
        if (q.action_keys[i] == action) {
            a = i;
            break;
        }
    out += fmt::format("  [Chance node: weights = parent({}) x action({})]\n", parent, action);
    out += fmt::format("  Parent actor: {}  actions: {}\n", actor(q.is_hero), fmt_list_quoted(q.action_keys));
    out += fmt::format("\n  HERO ({} combos):\n", hero_texts.size());
    for (std::size_t k = 0; k < hero_texts.size(); ++k) {
        // Only the parent's actor is scaled: hero weight 0.8 with a bet_0 frequency of 0.25 prints
        // 0.2, while the other player's weight prints unchanged.
        const float m = q.is_hero ? parent_multiplier(q, k, a) : 1.0f;
        out += fmt::format("  {:<10} hw={:.4f}\n", hero_texts[k], weight_at(q.hero_weights, k) * m);
    }
    out += fmt::format("\n  VILLAIN ({} combos):\n", villain_texts.size());
    for (std::size_t k = 0; k < villain_texts.size(); ++k) {
        const float m = q.is_hero ? 1.0f : parent_multiplier(q, k, a);
        out += fmt::format("  {:<10} vw={:.4f}\n", villain_texts[k], weight_at(q.villain_weights, k) * m);
    }
}

}  // namespace

void print_turn_result_summary(const SolveTurnOutput& out) {
    console_outf("📊 [TURN_RESULT_DEBUG] turn_villain_by_hero_bet_by_bet: {} bet entries",
                 out.turn_villain_by_hero_bet_by_bet.size());
    for (std::size_t k = 0; k < out.turn_villain_by_hero_bet_by_bet.size(); ++k) {
        const auto& rows = out.turn_villain_by_hero_bet_by_bet[k];
        if (rows.empty()) {
            console_outf("   bet[{}]: EMPTY (0 combos)", k);
            continue;
        }
        console_outf("   bet[{}]: {} combos, first combo='{}' freqs={}", k, rows.size(), rows[0].combo,
                     fmt_list_f32_debug(frequencies(rows[0])));
    }
    console_outf("📊 [TURN_RESULT_DEBUG] turn_node_strategies: {} entries", out.turn_node_strategies.size());
    // Only indices 0 to 4 are looked at; an entry among them with no rows prints nothing and does
    // not make room for a later one.
    for (std::size_t i = 0; i < out.turn_node_strategies.size() && i < 5; ++i) {
        const TurnNodeStrategy& e = out.turn_node_strategies[i];
        if (e.combos.empty()) continue;
        console_outf("   path={} hero={} actions={} first='{}' freqs={}", fmt_list_quoted(e.path_keys),
                     e.is_hero ? "true" : "false", fmt_list_quoted(e.action_keys), e.combos[0].combo,
                     fmt_list_f32_debug(frequencies(e.combos[0])));
    }
}

std::string weight_debug_text(std::span<const TurnNodeStrategy> nodes, std::span<const std::string> hero_texts,
                              std::span<const std::string> villain_texts) {
    std::unordered_map<std::string, std::size_t> by_path;
    // When two entries share a path, the later index wins.
    for (std::size_t i = 0; i < nodes.size(); ++i) by_path[join_path(nodes[i].path_keys)] = i;

    struct Line {
        const char* label;
        std::vector<std::string> path;
    };
    const Line lines[] = {{"Turn Root", {}},
                          {"Turn Root + Hero Bet_0", {"bet_0"}},
                          {"Turn Root + Hero Bet_0 + Villain Call", {"bet_0", "call"}}};
    const std::string bar(44, '?');
    std::string out;
    for (const Line& line : lines) {
        out += bar + "\n";
        out += fmt::format("NODE: {}\n", line.label);
        out += bar + "\n";
        const std::string joined = join_path(line.path);
        if (auto it = by_path.find(joined); it != by_path.end()) {
            write_node_section(out, nodes[it->second], hero_texts, villain_texts);
        } else if (!line.path.empty()) {
            // The parent path is the line minus its last key, and that last key is the action
            // taken there.
            const std::string parent = join_path(std::span(line.path).first(line.path.size() - 1));
            const std::string& action = line.path.back();
            if (auto p = by_path.find(parent); p != by_path.end())
                write_parent_section(out, parent, action, nodes[p->second], hero_texts, villain_texts);
            else
                out += fmt::format("  *** parent '{}' not found either\n", parent);
        }
        out += "\n";
    }
    return out;
}

void write_weight_debug_log(std::span<const TurnNodeStrategy> nodes, std::span<const std::string> hero_texts,
                            std::span<const std::string> villain_texts) {
    // Nothing is built or written while the debug switch is off.
    if (!debug_enabled()) return;
    const auto path = debug_report_dir() / "weight_debug_log.txt";
    console_outf("[WEIGHT_DEBUG] writing to {}", path.string());
    std::error_code error;
    // On failure the error code holds the reason, and it is reported only on the console.
    std::ofstream file = create_report_file(path, error);
    if (!file.is_open()) {
        console_outf("[WEIGHT_DEBUG] ERROR creating file: {}", error.message());
        return;
    }
    file << weight_debug_text(nodes, hero_texts, villain_texts);
    file.close();
    console_outf("[WEIGHT_DEBUG] done writing {}", path.string());
}

}  // namespace tevlo
