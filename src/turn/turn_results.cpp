/*
 * Builds a finished turn solve's result from its tables. It makes one EV walk from the root,
 * builds the first street's rows with range-weighted equity, lists the paths ending at river
 * deals, and builds per-node strategies with path-weighted equity. The state is then moved into
 * the retained solve. The two equity fills differ only in the opponent weights handed to
 * unit_weights.
 */
#include "turn/turn_results.h"

#include <chrono>
#include <utility>

#include "common/console.h"
#include "flop/results/street_rows.h"
#include "turn/turn_result_diagnostics.h"

namespace tevlo {
namespace {

// Equity against the opponent's reach along the path (its strategy products
// from the root, range weights aside), over the river cards.
EquityFill path_equity(const RowSource& src) {
    // The lambda keeps a reference to src, so it must not be called after src is gone.
    return [&src](const RowFrame& f, bool hero, std::vector<ComboResult>& rows) {
        const std::vector<float>& product = hero ? f.villain_product : f.hero_product;
        // The float products are widened to double for unit_weights.
        const std::vector<double> per_combo(product.begin(), product.end());
        fill_equity(src, f.at, hero, unit_weights(src, !hero, f.at, per_combo), rows);
    };
}

EquityFill range_equity(const RowSource& src) {
    return [&src](const RowFrame& f, bool hero, std::vector<ComboResult>& rows) {
        fill_equity(src, f.at, hero,
                    unit_weights(src, !hero, f.at, hero ? src.e.units.villain_weight : src.e.units.hero_weight), rows);
    };
}

}  // namespace

std::vector<TurnPathBundle> turn_path_bundles(const TurnSolveState& s) {
    const Engine e = s.engine();
    const RowSource src{e, s.tables, s.hero_combo_texts, s.villain_combo_texts};
    std::vector<TurnPathBundle> out;
    std::vector<RowFrame> stack{root_frame(src)};
    while (!stack.empty()) {
        RowFrame f = std::move(stack.back());
        stack.pop_back();
        const TreeNode& n = s.shapes.tree.nodes[f.at.node];
        if (std::holds_alternative<Decision>(n)) {
            std::vector<RowFrame> children = child_frames(src, f);
            // Children are pushed in reverse so the first child pops first and paths come out in
            // edge order.
            for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(std::move(*it));
        } else if (std::holds_alternative<Chance>(n)) {
            // A Chance node ends the path; terminal nodes add nothing.
            out.push_back({std::move(f.keys), {}});
        }
    }
    return out;
}

SolveTurnOutput extract_turn_results(TurnSolveState s, double* hero_average) {
    const Engine e = s.engine();
    // src and e read s, so every use of them must come before s is moved away at the end.
    const RowSource src{e, s.tables, s.hero_combo_texts, s.villain_combo_texts};
    const RowFrame root = root_frame(src);

    // One EV walk: every combo's value at the root and the EV of every action
    // on the turn street.
    const ActionEvRecorder evs = root_action_evs(src, root, 1, "TURN", nullptr, hero_average);

    SolveTurnOutput out;
    set_first_street_rows(out, street_root_rows(src, root, &evs, range_equity(src)));

    // Path bundles carry keys only; their strategies are left empty here.
    out.turn_path_bundles = turn_path_bundles(s);
    console_outf("   [TURN] {} paths reach river Chance nodes (strategies served lazily)",
                 out.turn_path_bundles.size());
    out.river_cards = s.river_cards;
    out.turn_node_strategies = node_strategies(src, root, NodeListing{0, true, true, true}, &evs, path_equity(src));

    write_weight_debug_log(out.turn_node_strategies, s.hero_combo_texts, s.villain_combo_texts);
    print_turn_result_summary(out);
    // This is retained last, since the whole result is read from s first; queries served later
    // find the state there.
    retain_turn_solve(std::move(s));
    return out;
}

}  // namespace tevlo
