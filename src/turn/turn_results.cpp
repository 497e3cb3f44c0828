#include "turn/turn_results.h"

#include <chrono>
#include <utility>

#include "common/console.h"
#include "flop/strategy_rows.h"
#include "turn/retained_turn_solve.h"
#include "turn/turn_eval_walks.h"
#include "turn/turn_node_strategies.h"
#include "turn/turn_result_diagnostics.h"

namespace tevlo {
namespace {

void set_ev(std::vector<ComboResult>& rows, std::span<const float> ev) {
    for (std::size_t k = 0; k < rows.size(); ++k) {
        const float x = k < ev.size() ? ev[k] : 0.0f;
        for (ActionResult& a : rows[k].actions) a.ev = x;
    }
}

// Rows of one player at the child of every Bet edge, in edge order.
std::vector<std::vector<ComboResult>> bet_rows(const Decision& d, std::span<const TreeNode> nodes,
                                               const CfrStorage& storage, bool hero,
                                               std::span<const std::string> texts, std::span<const float> ev) {
    std::vector<std::vector<ComboResult>> out;
    for (const Edge& e : d.edges) {
        if (e.action.kind != ActionKind::Bet) continue;
        std::vector<ComboResult> rows =
            strategy_rows(storage, e.child, hero, texts, action_labels(nodes, e.child));
        set_ev(rows, ev);
        out.push_back(std::move(rows));
    }
    return out;
}

const Edge* first_check(const Decision& d) {
    for (const Edge& e : d.edges)
        if (e.action.kind == ActionKind::Check) return &e;
    return nullptr;
}

}  // namespace

TurnComboEvs turn_combo_evs(const TurnSolveParts& p) {
    const std::vector<TreeNode>& nodes = p.turn_tree.tree.nodes;
    const std::vector<double>& hw = p.turn_matrix.hero_weights;
    const std::vector<double>& vw = p.turn_matrix.villain_weights;
    std::vector<double> hero_ev(p.storage.n_hero, 0.0), villain_ev(p.storage.n_villain, 0.0);
    turn_strategy_ev(p.turn_tree.tree.root, nodes, hw, vw, p.river_matrices, p.turn_matrix, p.storage, hero_ev,
                     villain_ev);
    double hsum = 0.0, vsum = 0.0;
    for (std::size_t i = 0; i < hw.size() && i < hero_ev.size(); ++i) hsum += hw[i] * hero_ev[i];
    for (std::size_t j = 0; j < vw.size() && j < villain_ev.size(); ++j) vsum += vw[j] * villain_ev[j];
    const double mass = (hsum + vsum) / p.pot;
    double hero_div = 1.0, villain_div = 1.0;
    TurnComboEvs out;
    if (mass > 1e-18) {
        hero_div = mass / static_cast<double>(hero_ev.size());
        villain_div = mass / static_cast<double>(villain_ev.size());
        out.hero_avg = hsum / mass;
        out.villain_avg = vsum / mass;
    }
    out.hero.reserve(hero_ev.size());
    for (double x : hero_ev) out.hero.push_back(static_cast<float>(x / hero_div));
    out.villain.reserve(villain_ev.size());
    for (double x : villain_ev) out.villain.push_back(static_cast<float>(x / villain_div));
    return out;
}

std::vector<TurnPathBundle> turn_path_bundles(std::span<const TreeNode> nodes, std::uint64_t root) {
    std::vector<TurnPathBundle> out;
    std::vector<std::pair<std::uint64_t, std::vector<std::string>>> stack;
    stack.emplace_back(root, std::vector<std::string>{});
    while (!stack.empty()) {
        auto [node, path] = std::move(stack.back());
        stack.pop_back();
        if (node >= nodes.size()) continue;
        if (const auto* d = std::get_if<Decision>(&nodes[node])) {
            for (auto it = d->edges.rbegin(); it != d->edges.rend(); ++it) {
                if (it->action.kind == ActionKind::Fold) continue;
                std::vector<std::string> next = path;
                next.push_back(action_key(it->action));
                stack.emplace_back(it->child, std::move(next));
            }
        } else if (std::holds_alternative<Chance>(nodes[node])) {
            out.push_back({std::move(path), {}});
        }
    }
    return out;
}

SolveTurnOutput extract_turn_results(TurnSolveParts p) {
    const auto started = std::chrono::steady_clock::now();
    const std::vector<TreeNode>& nodes = p.turn_tree.tree.nodes;
    const std::uint64_t root = p.turn_tree.tree.root;

    const TurnComboEvs evs = turn_combo_evs(p);
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    console_outf("   [TURN EV] Computed per-combo EVs in {:.1f}s — hero_avg={:.3f} villain_avg={:.3f}", secs,
                 evs.hero_avg, evs.villain_avg);

    const std::vector<float> hero_w = to_f32_list(p.turn_matrix.hero_weights);
    const std::vector<float> villain_w = to_f32_list(p.turn_matrix.villain_weights);

    SolveTurnOutput out;
    out.turn_action_keys = action_labels(nodes, root);
    out.turn_hero = strategy_rows(p.storage, root, true, p.hero_combo_texts, out.turn_action_keys);
    fill_row_equity(out.turn_hero, p.turn_matrix, true, villain_w);
    set_ev(out.turn_hero, evs.hero);

    if (const auto* d = std::get_if<Decision>(&nodes[root])) {
        if (const Edge* check = first_check(*d)) {
            out.turn_villain_after_check = strategy_rows(p.storage, check->child, false, p.villain_combo_texts,
                                                         action_labels(nodes, check->child));
            fill_row_equity(out.turn_villain_after_check, p.turn_matrix, false, hero_w);
            set_ev(out.turn_villain_after_check, evs.villain);
            if (const auto* c = std::get_if<Decision>(&nodes[check->child]))
                out.turn_hero_facing_bet_by_bet =
                    bet_rows(*c, nodes, p.storage, true, p.hero_combo_texts, evs.hero);
        }
        out.turn_villain_by_hero_bet_by_bet = bet_rows(*d, nodes, p.storage, false, p.villain_combo_texts, evs.villain);
    }

    out.turn_path_bundles = turn_path_bundles(nodes, root);
    console_outf("   [TURN] {} paths reach river Chance nodes (strategies served lazily)",
                 out.turn_path_bundles.size());
    out.river_cards = p.river_names;

    const std::vector<float> avg_eq = river_avg_equity(p.hero_combos, p.villain_combos, p.board);
    out.turn_node_strategies = turn_node_strategies(nodes, root, p.storage, p.hero_combo_texts,
                                                    p.villain_combo_texts, avg_eq, evs.hero, evs.villain);

    write_weight_debug_log(out.turn_node_strategies, p.hero_combo_texts, p.villain_combo_texts);
    print_turn_result_summary(out);

    TurnSolveState state;
    state.river_count = p.river_matrices.size();
    state.tree = std::move(p.turn_tree.tree);
    state.storage = std::move(p.storage);
    state.river_matrices = std::move(p.river_matrices);
    state.turn_matrix = std::move(p.turn_matrix);
    state.hero_combo_texts = std::move(p.hero_combo_texts);
    state.villain_combo_texts = std::move(p.villain_combo_texts);
    state.river_cards = std::move(p.river_names);
    state.root = root;
    state.pot = p.pot;
    retain_turn_solve(std::move(state));
    return out;
}

}  // namespace tevlo
