// Small multi-street spots for the engine tests: the betting shapes, deal
// contexts, unit space and tables of a flop or turn spot (or of a hand-made
// tree), and a reference that values a pair of combos by walking the tree
// card by card with its own hand evaluation.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "flop/tables/cfr_tables.h"
#include "flop/deal/deal_contexts.h"
#include "flop/engine/engine_walk.h"
#include "flop/results/node_rows.h"
#include "flop/tree/shape_tree.h"
#include "flop/deal/unit_space.h"
#include "poker/hand_eval.h"
#include "poker/hand_parse.h"

namespace tevlo::engine_test {

inline std::uint8_t card(const std::string& text) { return parse_card(text).value(); }

inline std::vector<std::uint8_t> cards(const std::vector<std::string>& texts) {
    std::vector<std::uint8_t> out;
    for (const std::string& t : texts) out.push_back(card(t));
    return out;
}

// Every two-card combo of the given ranks (upper-case rank characters).
inline std::vector<std::string> hand_texts_of_ranks(const std::string& ranks) {
    std::vector<std::string> singles;
    for (char r : ranks)
        for (char s : std::string("cdhs")) singles.push_back(std::string{r, s});
    std::vector<std::string> out;
    for (std::size_t a = 0; a < singles.size(); ++a)
        for (std::size_t b = a + 1; b < singles.size(); ++b) out.push_back(singles[a] + singles[b]);
    return out;
}

// A solve's fixed parts and its tables. Held by pointer: the unit space
// points into the deal contexts.
struct Spot {
    ShapeTree shapes;
    DealContexts deals;
    UnitSpace units;
    CfrTables tables;
    std::vector<std::string> hero_texts, villain_texts;
    double pot = 0.0;

    Engine engine() const { return Engine{shapes, deals, units}; }
};
using SpotPtr = std::unique_ptr<Spot>;

struct Ranges {
    std::vector<std::string> hero, villain;
    std::vector<double> hero_weights = {}, villain_weights = {};  // cycled; 1.0 when empty
};

inline PlayerCombos combos_on(const std::vector<std::string>& texts, const std::vector<double>& weights,
                              std::span<const std::uint8_t> board, std::vector<std::string>& kept) {
    BoardCards b;
    for (std::size_t k = 0; k < board.size(); ++k) b.slots[k] = board[k];
    std::vector<Combo> combos;
    std::vector<double> w;
    for (const ParsedHand& p : remove_board_blocked(parse_hands(texts), b)) {
        combos.push_back(p.combo);
        kept.push_back(p.text);
        w.push_back(weights.empty() ? 1.0 : weights[(kept.size() - 1) % weights.size()]);
    }
    return player_combos(combos, w);
}

// A turn spot: the river cards of the list (every card off the board when
// empty).
inline SpotPtr turn_spot(const std::vector<std::string>& board, const std::vector<std::string>& rivers,
                         const Ranges& r, double pot, double stack, std::vector<double> turn_sizes,
                         std::vector<double> river_sizes, StateSharing sharing = StateSharing::Merge) {
    auto s = std::make_unique<Spot>();
    const std::vector<std::uint8_t> b = cards(board);
    std::vector<std::uint8_t> list = cards(rivers);
    if (rivers.empty())
        for (std::uint8_t id = 0; id < 52; ++id)
            if (std::find(b.begin(), b.end(), id) == b.end()) list.push_back(id);
    PlayerCombos h = combos_on(r.hero, r.hero_weights, b, s->hero_texts);
    PlayerCombos v = combos_on(r.villain, r.villain_weights, b, s->villain_texts);
    s->deals = build_turn_deals(b, list, std::move(h), std::move(v));
    s->shapes = build_turn_shapes(pot, stack, turn_sizes, river_sizes, list.size(), sharing);
    s->units = combo_units(s->deals);
    s->tables = new_cfr_tables(s->shapes, s->deals);
    s->pot = pot;
    return s;
}

inline SpotPtr flop_spot(const std::vector<std::string>& board, const Ranges& r, double pot, double stack,
                         std::vector<double> flop_sizes, std::vector<double> turn_sizes,
                         std::vector<double> river_sizes, StateSharing sharing = StateSharing::Merge) {
    auto s = std::make_unique<Spot>();
    const std::vector<std::uint8_t> b = cards(board);
    PlayerCombos h = combos_on(r.hero, r.hero_weights, b, s->hero_texts);
    PlayerCombos v = combos_on(r.villain, r.villain_weights, b, s->villain_texts);
    s->deals = build_flop_deals(b, std::move(h), std::move(v));
    s->shapes = build_flop_shapes(pot, stack, stack, flop_sizes, turn_sizes, river_sizes, s->deals.first_cards.size(),
                                  s->deals.second_count, sharing);
    s->units = combo_units(s->deals);
    s->tables = new_cfr_tables(s->shapes, s->deals);
    s->pot = pot;
    return s;
}

// The same spot with fresh tables of another storage (the discounted walk
// keeps single precision or compact ones).
inline SpotPtr with_storage(SpotPtr s, TableStorage storage) {
    s->tables = new_cfr_tables(s->shapes, s->deals, storage);
    return s;
}

inline Decision decision_node(Player p, std::vector<std::pair<Action, std::uint64_t>> edges) {
    Decision d{p, {}};
    for (auto [a, c] : edges) d.edges.push_back({a, c});
    return d;
}

// A hand-made tree of a turn spot (root: node 0): the nodes below a Chance
// node are river-street nodes, each child its own node if the tree says so.
// The table layout follows node order, as the shape builders lay it out.
inline SpotPtr custom_spot(std::vector<TreeNode> nodes, const std::vector<std::string>& board,
                           const std::vector<std::string>& rivers, const Ranges& r, double pot) {
    auto s = std::make_unique<Spot>();
    const std::vector<std::uint8_t> b = cards(board);
    PlayerCombos h = combos_on(r.hero, r.hero_weights, b, s->hero_texts);
    PlayerCombos v = combos_on(r.villain, r.villain_weights, b, s->villain_texts);
    s->deals = build_turn_deals(b, cards(rivers), std::move(h), std::move(v));
    ShapeTree& t = s->shapes;
    t.tree.nodes = std::move(nodes);
    t.levels = 2;
    t.first_deal = rivers.size();
    t.level.assign(t.tree.nodes.size(), 0);
    for (std::uint64_t n = 0; n < t.tree.nodes.size(); ++n) {
        if (const auto* d = std::get_if<Decision>(&t.tree.nodes[n]))
            for (const Edge& e : d->edges) t.level[e.child] = std::max(t.level[e.child], t.level[n]);
        if (const auto* c = std::get_if<Chance>(&t.tree.nodes[n]))
            for (std::uint64_t k : c->children) t.level[k] = static_cast<std::uint8_t>(t.level[n] + 1);
    }
    t.actions_before.assign(t.tree.nodes.size(), 0);
    t.tables_before.assign(t.tree.nodes.size(), 0);
    for (std::uint64_t n = 0; n < t.tree.nodes.size(); ++n)
        if (const auto* d = std::get_if<Decision>(&t.tree.nodes[n])) {
            const bool hero = d->to_act == Player::Hero;
            auto& total = hero ? t.hero_actions : t.villain_actions;
            auto& count = hero ? t.hero_table_nodes : t.villain_table_nodes;
            t.actions_before[n] = static_cast<std::uint32_t>(total[t.level[n]]);
            t.tables_before[n] = static_cast<std::uint32_t>(count[t.level[n]]);
            total[t.level[n]] += d->edges.size();
            count[t.level[n]] += 1;
        }
    t.expanded_nodes = t.tree.nodes.size();
    s->units = combo_units(s->deals);
    s->tables = new_cfr_tables(s->shapes, s->deals);
    s->pot = pot;
    return s;
}

// The live entry of combo c at a context, or -1.
inline int entry_of(const LevelLive& live, std::uint64_t ctx, std::size_t c) {
    for (std::uint32_t k = 0; k < live.count(ctx); ++k)
        if (live.combo[live.offset(ctx) + k] == c) return static_cast<int>(k);
    return -1;
}

inline bool holds(const std::array<std::uint8_t, 2>& c, std::uint8_t x) { return c[0] == x || c[1] == x; }

inline bool disjoint(const std::array<std::uint8_t, 2>& a, const std::array<std::uint8_t, 2>& b) {
    return !holds(b, a[0]) && !holds(b, a[1]);
}

// Hand value of two cards on a complete board, by the five-card evaluator.
inline std::uint32_t value_of(const std::array<std::uint8_t, 2>& c, std::span<const std::uint8_t> board) {
    BoardCards b;
    for (std::size_t k = 0; k < board.size(); ++k) b.slots[k] = board[k];
    Combo combo{{card_from_id(c[0]), card_from_id(c[1])}};
    return hand_value(combo, b, static_cast<int>(board.size()));
}

// Expected chips (won less put in) of hero combo i and villain combo j from a
// node on, both following their average strategies, every card dealt with
// equal probability among the listed cards that neither holds.
struct PairPayoff {
    double hero = 0.0, villain = 0.0;
};

inline PairPayoff reference_payoff(const Spot& s, std::uint64_t node, std::uint8_t level, std::uint64_t ctx,
                                   std::size_t i, std::size_t j) {
    const auto& ci = s.deals.hero.cards[i];
    const auto& cj = s.deals.villain.cards[j];
    const TreeNode& n = s.shapes.tree.nodes[node];
    if (const auto* d = std::get_if<Decision>(&n)) {
        const bool hero = d->to_act == Player::Hero;
        const int k = entry_of(s.deals.live(hero, level), ctx, hero ? i : j);
        std::vector<double> sigma(d->edges.size());
        average_strategy_entry(s.tables, hero, level, table_rows(s.shapes, s.deals, node, ctx),
                               static_cast<std::uint32_t>(k), sigma);
        PairPayoff out;
        for (std::size_t a = 0; a < d->edges.size(); ++a) {
            const PairPayoff c = reference_payoff(s, d->edges[a].child, level, ctx, i, j);
            out.hero += sigma[a] * c.hero;
            out.villain += sigma[a] * c.villain;
        }
        return out;
    }
    if (const auto* c = std::get_if<Chance>(&n)) {
        const std::vector<std::uint8_t>& list =
            level == 0 ? s.deals.first_cards : s.deals.second_cards[ctx];
        std::vector<std::size_t> open;
        for (std::size_t k = 0; k < c->children.size(); ++k)
            if (!holds(ci, list[k]) && !holds(cj, list[k])) open.push_back(k);
        PairPayoff out;
        for (std::size_t k : open) {
            const std::uint64_t child_ctx = level == 0 ? k : ctx * s.deals.second_count + k;
            const PairPayoff p = reference_payoff(s, c->children[k], static_cast<std::uint8_t>(level + 1), child_ctx, i, j);
            out.hero += p.hero / static_cast<double>(open.size());
            out.villain += p.villain / static_cast<double>(open.size());
        }
        return out;
    }
    if (const auto* f = std::get_if<FoldWin>(&n))
        return {(f->winner == Player::Hero ? f->pot : 0.0) - f->hero_invested,
                (f->winner == Player::Villain ? f->pot : 0.0) - f->villain_invested};
    const auto& sd = std::get<Showdown>(n);
    if (level + 1 != s.deals.levels) return {0.0, 0.0};  // a line cut off by the node limit
    const std::vector<std::uint8_t> board = s.deals.board_of(level, ctx);
    const std::uint32_t a = value_of(ci, board), b = value_of(cj, board);
    const double share = a > b ? 1.0 : a == b ? 0.5 : 0.0;
    return {share * sd.pot - sd.hero_invested, (1.0 - share) * sd.pot - sd.villain_invested};
}

// Counterfactual root values by the reference: each combo's expected chips
// against every combo of the opponent it can meet, weighted by that combo's
// range weight.
struct Values {
    std::vector<double> hero, villain;
};

inline Values reference_root_values(const Spot& s) {
    const std::size_t nh = s.deals.hero.cards.size(), nv = s.deals.villain.cards.size();
    Values out{std::vector<double>(nh, 0.0), std::vector<double>(nv, 0.0)};
    for (std::size_t i = 0; i < nh; ++i)
        for (std::size_t j = 0; j < nv; ++j) {
            if (!disjoint(s.deals.hero.cards[i], s.deals.villain.cards[j])) continue;
            const PairPayoff p = reference_payoff(s, s.shapes.tree.root, 0, 0, i, j);
            out.hero[i] += s.deals.villain.weight[j] * p.hero;
            out.villain[j] += s.deals.hero.weight[i] * p.villain;
        }
    return out;
}

}  // namespace tevlo::engine_test
