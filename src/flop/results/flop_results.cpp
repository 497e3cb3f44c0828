/*
 * Assembles the flop job's result from a solved state. One walk under the average strategies
 * records per-action EVs, and the range equities for every flop and turn context are precomputed
 * in parallel; both feed every row builder, the equities through an EquityFill callback. The flop
 * root rows come first. Then, for each flop line ending in a chance node, a bundle of turn-card
 * rows is built in parallel, followed by the deeper flop-street node strategies. The debug switch
 * adds a dump of the root's tables.
 */
#include "flop/results/flop_results.h"

#include <array>
#include <chrono>
#include <cmath>
#include <string>

#include "common/console.h"
#include "common/format.h"
#include "common/worker_pool.h"
#include "flop/eval/eval_walks.h"
#include "flop/results/street_rows.h"
#include "flop/results/strategy_rows.h"
#include "river/debug_switch.h"

namespace tevlo {
namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Equity against the opponent's range weights depends only on the context,
// so each (context, player) of the flop and turn streets is computed once,
// before the rows that show it are built (on several threads).
class RangeEquity {
public:
    explicit RangeEquity(const RowSource& src) {
        // Only levels 0 and 1 are tabled, so operator() must only be given frames at those levels.
        for (std::uint8_t level : {0, 1}) {
            const std::uint64_t n = src.e.deals.contexts(level);
            for (bool hero : {true, false}) {
                std::vector<std::vector<float>>& out = table_[level][hero ? 0 : 1];
                out = parallel_map<std::vector<float>>(n, [&](std::size_t ctx) {
                    std::vector<ComboResult> probe((hero ? src.hero_texts : src.villain_texts).size());
                    const At at{0, level, ctx};
                    // The opponent's per-combo range weights, rearranged into the order of the
                    // opponent's units live at this context.
                    const std::vector<double> opp =
                        unit_weights(src, !hero, at, hero ? src.e.units.villain_weight : src.e.units.hero_weight);
                    // probe only serves as the buffer fill_equity writes into; only its equity
                    // field is kept, narrowed to float.
                    fill_equity(src, at, hero, opp, probe);
                    std::vector<float> eq(probe.size());
                    for (std::size_t c = 0; c < probe.size(); ++c) eq[c] = probe[c].equity;
                    return eq;
                });
            }
        }
    }

    void operator()(const RowFrame& f, bool hero, std::vector<ComboResult>& rows) const {
        const std::vector<float>& eq = table_[f.at.level][hero ? 0 : 1][f.at.ctx];
        // The loop is bounded by both sizes, so rows past the tabled combos keep the equity they
        // already had.
        for (std::size_t c = 0; c < rows.size() && c < eq.size(); ++c) rows[c].equity = eq[c];
    }

private:
    // Indexed by level, then 0 for hero and 1 for villain, then context.
    std::array<std::array<std::vector<std::vector<float>>, 2>, 2> table_;  // [level][side][context]
};

// Flop lines that reach the turn, in depth-first edge order.
std::vector<RowFrame> flop_lines(const RowSource& src, const RowFrame& root) {
    std::vector<RowFrame> kept, stack{root};
    while (!stack.empty()) {
        RowFrame f = std::move(stack.back());
        stack.pop_back();
        const TreeNode& n = src.e.shapes.tree.nodes[f.at.node];
        if (std::holds_alternative<Decision>(n)) {
            std::vector<RowFrame> children = child_frames(src, f);
            // Children are pushed in reverse so the first edge is popped first, which keeps
            // depth-first edge order.
            for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(std::move(*it));
        } else if (std::holds_alternative<Chance>(n)) {
            // A chance node ends the flop street, so it is kept and not descended into. Terminal
            // nodes are dropped, and fold edges never appear because child_frames skips them.
            kept.push_back(std::move(f));
        }
    }
    return kept;
}

RiverBundle turn_card_bundle(const RowSource& src, const RowFrame& turn_root, const ActionEvRecorder& evs,
                             const EquityFill& equity) {
    // One RiverBundle holds the turn root's rows plus the node strategies listed from it, both
    // using the shared EVs and equity table.
    return street_bundle(street_root_rows(src, turn_root, &evs, equity),
                         node_strategies(src, turn_root, NodeListing{1, false, false, true}, &evs, equity));
}

// With the debug switch on: the hero's tables at the flop root, combo by
// combo, flagging strategies that never left uniform.
void dump_root_tables(const FlopSolveState& s) {
    const std::uint64_t root = s.shapes.tree.root;
    const auto* d = std::get_if<Decision>(&s.shapes.tree.nodes[root]);
    // Only a hero decision at the root has hero tables to dump.
    if (d == nullptr || d->to_act != Player::Hero) return;
    const TableRows rows = table_rows(s.shapes, s.deals, root, 0);
    const std::uint64_t k = rows.actions, h = rows.stride;
    console_errf("[FLOP POST-CFR] flop_root={}, na={}, h_len={}", root, k, h);
    for (std::uint64_t c = 0; c < h; ++c) {
        double den = 0.0;
        const auto a32 = [](std::uint64_t a) { return static_cast<std::uint32_t>(a); };
        const std::uint32_t e = static_cast<std::uint32_t>(c);
        // den sums the strategy sums over all actions for this combo, and each action's shown
        // probability is its sum over den.
        for (std::uint64_t a = 0; a < k; ++a) den += entry_sum(s.tables, true, 0, rows, a32(a), e);
        std::vector<std::string> sums, regs, strat;
        std::vector<double> p;
        for (std::uint64_t a = 0; a < k; ++a) {
            const double sum = entry_sum(s.tables, true, 0, rows, a32(a), e);
            sums.push_back(fmt::format("{:.2f}", sum));
            regs.push_back(fmt::format("{:.2f}", entry_regret(s.tables, true, 0, rows, a32(a), e)));
            // A combo whose sums total at most 1e-12 shows the uniform 1/k, for example 0.3333
            // with three actions, and is then flagged uniform.
            p.push_back(den > 1e-12 ? sum / den : 1.0 / static_cast<double>(k));
            strat.push_back(fmt::format("{:.4f}", p.back()));
        }
        bool uniform = true;
        // Uniform means every adjacent pair of probabilities differs by less than 0.01; a single
        // action always counts as uniform.
        for (std::size_t a = 1; a < p.size(); ++a) uniform = uniform && std::abs(p[a] - p[a - 1]) < 0.01;
        const std::string& key = c < s.hero_combo_texts.size() ? s.hero_combo_texts[c] : std::string();
        // The printed combos are the uniform ones, the first 20, and those whose text contains
        // either of two fixed card strings.
        if (uniform || c < 20 || key.find("Qs") != std::string::npos || key.find("6s") != std::string::npos) {
            console_errf("  hero[{}] {} den={:.4f} sums={} regs={} strat={} {}", c, key, den, fmt_list_quoted(sums),
                         fmt_list_quoted(regs), fmt_list_quoted(strat), uniform ? "** UNIFORM **" : "");
        }
    }
}

}  // namespace

SolveTurnOutput build_flop_results(const FlopSolveState& s, EvCapture* walked, SolveFigures* figures) {
    SolveTurnOutput out;
    const Engine engine = s.engine();
    const RowSource src{engine, s.tables, s.hero_combo_texts, s.villain_combo_texts};
    if (debug_enabled()) dump_root_tables(s);

    // One EV walk: every combo's value at the root, and the EV of every action
    // at the flop and turn streets' decision nodes.
    const auto ev_start = Clock::now();
    const RowFrame root = root_frame(src);
    // The recorded EVs are keyed by token path and reused by every row builder below through evs.
    const ActionEvRecorder evs =
        root_action_evs(src, root, 2, "FLOP", walked, figures != nullptr ? &figures->hero_root_ev : nullptr);
    const auto bundles_start = Clock::now();
    // ev_seconds covers only the EV walk. bundle_seconds, set at the end, covers everything from
    // here on, including the range equity tables.
    if (figures != nullptr) figures->ev_seconds = std::chrono::duration<double>(bundles_start - ev_start).count();

    // Built once before any rows, because RangeEquity computes every flop and turn context up
    // front.
    const RangeEquity range_equity(src);
    const EquityFill equity = [&](const RowFrame& f, bool hero, std::vector<ComboResult>& rows) {
        range_equity(f, hero, rows);
    };
    console_outf("   [FLOP] Extracting strategies directly from CFR state ({} nodes, {} hero, {} villain)...",
                 s.shapes.expanded_nodes, s.hero_combo_texts.size(), s.villain_combo_texts.size());
    const auto rows_start = Clock::now();
    set_first_street_rows(out, street_root_rows(src, root, &evs, equity));
    console_outf("   [FLOP] Root strategies extracted in {:.1f}s", seconds_since(rows_start));

    const std::vector<RowFrame> lines = flop_lines(src, root);
    console_outf("   [FLOP BUNDLES] Found {} flop-level Chance nodes", lines.size());
    for (std::size_t n = 0; n < lines.size(); ++n) {
        console_outf("   [FLOP BUNDLES] Processing chance node {}/{}", n + 1, lines.size());
        // std::get cannot throw here, because flop_lines keeps only chance nodes.
        const auto& chance = std::get<Chance>(s.shapes.tree.nodes[lines[n].at.node]);
        // One turn card's bundle per task; the bundles stay in card order.
        TurnPathBundle pb{lines[n].keys, parallel_map<RiverBundle>(chance.children.size(), [&](std::size_t i) {
                              return turn_card_bundle(src, dealt_frame(src, lines[n], i), evs, equity);
                          })};
        out.turn_path_bundles.push_back(std::move(pb));
    }
    console_outf("   [FLOP BUNDLES] Built {} turn_path_bundles", out.turn_path_bundles.size());
    // river_bundles repeats the first flop line's per-card bundles; it stays empty when no line
    // reaches the turn.
    if (!out.turn_path_bundles.empty()) out.river_bundles = out.turn_path_bundles.front().river_bundles;

    out.turn_node_strategies = node_strategies(src, root, NodeListing{2, false, false, true}, &evs, equity);
    console_outf("   [FLOP] Collected {} flop-level depth-2+ node strategies", out.turn_node_strategies.size());
    // Turn card i is child i of every flop chance node, so entry i of each path bundle and of
    // river_bundles belongs to river_cards[i].
    out.river_cards = s.turn_cards;
    console_outf("   [FLOP] Payload: {} flop combos, {} river_bundles, {} turn_path_bundles, {} node_strats",
                 out.turn_hero.size(), out.river_bundles.size(), out.turn_path_bundles.size(),
                 out.turn_node_strategies.size());
    if (figures != nullptr) figures->bundle_seconds = seconds_since(bundles_start);
    return out;
}

}  // namespace tevlo
