/*
 * Walks the river tree recursively for one hero/villain combo pair and applies CFR+ updates at
 * each decision node after its children have returned. The strategy at a node comes from the
 * regret map before this visit changes it. Children are walked first, then action EV sums,
 * instantaneous regret sums, floored cumulative regrets and, after the warm-up, strategy sums and
 * their denominators are updated in place in the shared map tables. When tracing is on, the first
 * visit of each (iteration, node, acting combo) also adds a trace record. In dump iterations,
 * nodes of pairs with the traced opponent append a formatted node table to that combo's lines.
 */
#include "river/river_trace_traverse.h"

#include <algorithm>

#include <fmt/format.h>

#include "river/river_extraction.h"
#include "river/river_report_common.h"
#include "river/river_report_dump.h"

namespace tevlo {
namespace {

// The entry of `key`, created with zeros when absent and brought to n values.
std::vector<double>& sized_entry(ActionListMap& map, const NodeComboKey& key, std::size_t n) {
    // operator[] inserts an empty list for a new key, and resize pads with zeros or cuts a longer
    // entry, so the caller may index 0 to n-1.
    std::vector<double>& list = map[key];
    list.resize(n, 0.0);
    return list;
}

// e is the hero's share of the showdown pot: with pot 10, each player in for 5 and e 0.75, the
// hero gets 7.5 - 5 = 2.5 and the villain 2.5 - 5 = -2.5. A fold winner takes the pot minus their
// own stake and the loser loses their stake. Any other node type yields zero for both.
std::pair<double, double> terminal_values(const TreeNode& node, double e) {
    if (const auto* s = std::get_if<Showdown>(&node))
        return {e * s->pot - s->hero_invested, (1.0 - e) * s->pot - s->villain_invested};
    if (const auto* f = std::get_if<FoldWin>(&node)) {
        if (f->winner == Player::Hero) return {f->pot - f->hero_invested, -f->villain_invested};
        return {-f->hero_invested, f->pot - f->villain_invested};
    }
    return {0.0, 0.0};
}

}  // namespace

// An edge whose size index lies outside sizes is labelled with size 0.
std::vector<std::string> dump_labels(std::span<const Edge> edges, std::span<const double> sizes) {
    std::vector<std::string> out;
    out.reserve(edges.size());
    for (const Edge& e : edges) {
        const double size = e.action.size_index < sizes.size() ? sizes[e.action.size_index] : 0.0;
        switch (e.action.kind) {
            case ActionKind::Check: out.emplace_back("Check"); break;
            case ActionKind::Fold: out.emplace_back("Fold"); break;
            case ActionKind::Call: out.emplace_back("Call"); break;
            case ActionKind::Bet: out.push_back(fmt::format("Bet {}%", size_percent(size))); break;
            case ActionKind::Raise: out.push_back(fmt::format("Raise {}%", size_percent(size))); break;
        }
    }
    return out;
}

std::pair<double, double> river_pair_traverse(std::uint64_t node, const PairTraceSpot& spot,
                                              const TracedPair& pair, double hero_reach, double villain_reach,
                                              PairTraceTables& tables, std::vector<RiverPathStep> path) {
    const TreeNode& tree_node = spot.tree->nodes[node];
    const auto* d = std::get_if<Decision>(&tree_node);
    if (d == nullptr) return terminal_values(tree_node, pair.equity);
    const std::size_t n = d->edges.size();
    // A decision with no edges has no strategy to update and is worth zero to both players.
    if (n == 0) return {0.0, 0.0};

    const bool hero = d->to_act == Player::Hero;
    // The actor's combo selects the key, so hero nodes update (node, i) and villain nodes update
    // (node, j); r_p is the actor's reach and r_o the opponent's.
    const std::uint64_t c = hero ? pair.i : pair.j;
    const double r_p = hero ? hero_reach : villain_reach;
    const double r_o = hero ? villain_reach : hero_reach;
    const double w = pair.weight;
    const double t = static_cast<double>(pair.t);
    const NodeComboKey key{node, c};
    const bool tracing = spot.settings.tracing;
    RegretMaps& regrets = *tables.regrets;
    StrategySumMaps& sums = *tables.strategy_sums;
    ActionListMap& regret_map = hero ? regrets.hero_regret_sum : regrets.villain_regret_sum;

    // sigma is taken from the regrets as they stand before this visit, and the entry is created
    // here with n values so the update below finds it sized.
    const std::vector<double> sigma = normalise_or_uniform(sized_entry(regret_map, key, n));

    // Children, each with the path extended the way the node keys are built.
    const auto state = spot.states->find(node);
    std::vector<double> hero_child(n);
    std::vector<double> villain_child(n);
    for (std::size_t k = 0; k < n; ++k) {
        // Each child gets its own copy of the path. A step is added only while the path holds
        // fewer than four steps and only for nodes with a recorded decision state.
        std::vector<RiverPathStep> child_path = path;
        if (child_path.size() < 4 && state != spot.states->end())
            child_path.push_back(RiverPathStep{state->second.to_act, d->edges[k].action});
        // Only the actor's reach is scaled by the probability of the edge taken; the other
        // player's reach passes through unchanged.
        const auto [hv, vv] =
            river_pair_traverse(d->edges[k].child, spot, pair, hero ? hero_reach * sigma[k] : hero_reach,
                                hero ? villain_reach : villain_reach * sigma[k], tables, std::move(child_path));
        hero_child[k] = hv;
        villain_child[k] = vv;
    }
    double hero_value = 0.0;
    double villain_value = 0.0;
    for (std::size_t k = 0; k < n; ++k) {
        hero_value += sigma[k] * hero_child[k];
        villain_value += sigma[k] * villain_child[k];
    }
    // q holds the actor's value for each action and value is its mean under sigma; with sigma
    // {0.5, 0.5} and q {2, -4}, value is -1 and the instantaneous regrets are {3, -3}.
    const std::vector<double>& q = hero ? hero_child : villain_child;
    const double value = hero ? hero_value : villain_value;

    ActionEvSumMaps& evs = *tables.ev_sums;
    std::vector<double>& ev_sum = sized_entry(hero ? evs.hero_ev_sum : evs.villain_ev_sum, key, n);
    // Action EV sums weight each visit by pair weight, iteration number and opponent reach.
    for (std::size_t k = 0; k < n; ++k) ev_sum[k] += w * t * r_o * q[k];

    std::vector<double> instant(n);
    for (std::size_t k = 0; k < n; ++k) instant[k] = q[k] - value;
    FullTraceState& full = *tables.full;
    std::vector<double>& instant_sum =
        sized_entry(hero ? full.hero_instant_regret_sum : full.villain_instant_regret_sum, key, n);
    for (std::size_t k = 0; k < n; ++k) instant_sum[k] += instant[k];

    std::vector<double>& regret = sized_entry(regret_map, key, n);
    std::vector<double> regret_before;
    if (tracing) regret_before = regret;
    // Regrets are floored at zero after each update: regret 1, r_o 0.5, w 2 and instant -3 give 1
    // - 3 = -2, stored as 0.
    for (std::size_t k = 0; k < n; ++k) regret[k] = std::max(0.0, regret[k] + r_o * w * instant[k]);

    ActionListMap& strategy_sum_map = hero ? sums.hero_strategy_sum : sums.villain_strategy_sum;
    // Strategy sums start only after the warm-up iterations. Weighting by t gives later iterations
    // more say. The denominator gets the same weight without sigma, so sum over den is the
    // weighted average strategy.
    if (pair.t > spot.settings.warmup) {
        std::vector<double>& s = sized_entry(strategy_sum_map, key, n);
        for (std::size_t k = 0; k < n; ++k) s[k] += w * t * r_p * sigma[k];
        (hero ? sums.hero_den : sums.villain_den)[key] += w * t * r_p;
    }

    // The trace sums are updated on every traced visit, warm-up included, so the trace shows
    // accumulation from the first iteration.
    if (tracing) {
        ActionListMap& trace_map =
            hero ? tables.trace_sums->hero_trace_strategy_sum : tables.trace_sums->villain_trace_strategy_sum;
        std::vector<double>& trace_sum = sized_entry(trace_map, key, n);
        std::vector<double> trace_before = trace_sum;
        for (std::size_t k = 0; k < n; ++k) trace_sum[k] += w * t * r_p * sigma[k];

        const TraceKey seen_key{pair.t, node, c};
        auto& seen = hero ? tables.trace->hero_seen : tables.trace->villain_seen;
        // insert fails for a key already seen, so only the first visit per (iteration, node,
        // acting combo) leaves a record; later pairs with the same actor combo still update the
        // tables.
        if (seen.insert(seen_key).second) {
            CfrTraceRecord r;
            // Indexes past the text lists give empty texts instead of failing.
            r.hero_text = pair.i < spot.hero_texts.size() ? spot.hero_texts[pair.i] : std::string();
            r.node_key = river_node_key(path);
            r.villain_text = pair.j < spot.villain_texts.size() ? spot.villain_texts[pair.j] : std::string();
            r.labels = river_display_labels(d->edges, spot.bet_sizes);
            r.strategy = sigma;
            r.action_values = q;
            r.regret_before = std::move(regret_before);
            r.regret_after = regret;
            r.next_strategy = normalise_or_uniform(regret);
            r.trace_strategy_sum_before = std::move(trace_before);
            r.trace_strategy_sum_after = trace_sum;
            r.iteration = pair.t;
            r.hero_index = pair.i;
            r.node_value = value;
            r.hero_reach = hero_reach;
            r.villain_reach = villain_reach;
            tables.trace->records.push_back(std::move(r));
        }
    }

    // Node tables of the traced opponent's pairs, once per (t, node, combo).
    const std::uint64_t period = spot.settings.dump_period;
    auto& lines = hero ? full.hero_lines : full.villain_lines;
    const bool traced_opponent = hero ? pair.j == full.traced_villain : pair.i == full.traced_hero;
    const auto* node_key = node < spot.node_keys->size() && (*spot.node_keys)[node] ? &*(*spot.node_keys)[node]
                                                                                       : nullptr;
    // A dump period of 0 disables dumps. Otherwise the iteration must be a multiple of the period,
    // the opponent must be the traced combo, the actor combo must have a line list and the node
    // must have a key. The dumped-set insert runs last, so a key is marked only when every other
    // test passes.
    if (period != 0 && pair.t % period == 0 && traced_opponent && c < lines.size() && node_key != nullptr &&
        (hero ? full.hero_dumped : full.villain_dumped).insert(TraceKey{pair.t, node, c}).second) {
        const std::vector<std::string> labels = dump_labels(d->edges, spot.bet_sizes);
        // The lookup follows this visit's update, so after the warm-up the dumped sum includes
        // this visit; with no entry yet the dump's sum stays empty.
        const auto s_it = strategy_sum_map.find(key);
        const std::span<const std::string> texts = hero ? spot.hero_texts : spot.villain_texts;
        NodeTableDump dump;
        dump.combo_text = c < texts.size() ? texts[c] : std::string();
        dump.node_key = *node_key;
        dump.t = pair.t;
        dump.labels = labels;
        dump.strat_t = sigma;
        dump.ev_action = q;
        dump.node_value = value;
        dump.instant = instant;
        dump.regret_sum = regret;
        if (s_it != strategy_sum_map.end()) dump.strategy_sum = s_it->second;
        const std::vector<double> next = normalise_or_uniform(regret);
        dump.strat_t1 = next;
        // The dump's reach fields receive the actor's and the opponent's reach, not the hero's and
        // the villain's.
        dump.hero_reach = r_p;
        dump.villain_reach = r_o;
        dump.weight = w;
        lines[c].push_back(node_table_dump(dump));
    }
    return {hero_value, villain_value};
}

}  // namespace tevlo
