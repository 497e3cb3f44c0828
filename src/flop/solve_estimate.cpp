#include "flop/solve_estimate.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <tuple>
#include <span>
#include <string>
#include <vector>

#include "common/worker_pool.h"
#include "flop/bucketing.h"
#include "flop/flop_tree.h"
#include "poker/hand_parse.h"
#include "river/equity_matrix.h"
#include "river/node_slot.h"
#include "river/river_solve.h"
#include "river/river_tree.h"

namespace tevlo {
namespace {

// Children of a chance node the traversal visits per iteration when it
// samples runouts (turn and flop solves).
constexpr double kSampledChildren = 8.0;
// Rough costs, measured on the standard spots: one unit of traversal work
// (one combo pair at a terminal node, one combo-action at a decision node) on
// one thread of the multi-street engine and of the river solver, and the
// fixed cost of visiting one node of the multi-street engine.
constexpr double kSecondsPerUnit = 1e-8;
constexpr double kRiverSecondsPerUnit = 1e-9;
constexpr double kSecondsPerNode = 2.5e-7;
// Bytes of one strategy row in the results: the combo text and its list,
// plus one action record per action.
constexpr double kRowBytes = 64.0;
constexpr double kActionBytes = 40.0;

// Counts of one street (or one whole tree) as real numbers: products of
// street counts overflow integers long before they stop meaning "too big".
struct Shape {
    double nodes = 0, edges = 0;
    double hero_decisions = 0, villain_decisions = 0;
    double hero_actions = 0, villain_actions = 0;
    double terminals = 0;

    Shape& operator+=(const Shape& o) {
        nodes += o.nodes;
        edges += o.edges;
        hero_decisions += o.hero_decisions;
        villain_decisions += o.villain_decisions;
        hero_actions += o.hero_actions;
        villain_actions += o.villain_actions;
        terminals += o.terminals;
        return *this;
    }
};

Shape times(Shape s, double k) {
    s.nodes *= k;
    s.edges *= k;
    s.hero_decisions *= k;
    s.villain_decisions *= k;
    s.hero_actions *= k;
    s.villain_actions *= k;
    s.terminals *= k;
    return s;
}

Shape shape_of(std::span<const TreeNode> nodes) {
    Shape s;
    s.nodes = static_cast<double>(nodes.size());
    for (const TreeNode& n : nodes) {
        if (const auto* d = std::get_if<Decision>(&n)) {
            const double a = static_cast<double>(d->edges.size());
            s.edges += a;
            (d->to_act == Player::Hero ? s.hero_decisions : s.villain_decisions) += 1;
            (d->to_act == Player::Hero ? s.hero_actions : s.villain_actions) += a;
        } else if (const auto* c = std::get_if<Chance>(&n)) {
            s.edges += static_cast<double>(c->children.size());
        } else {
            s.terminals += 1;
        }
    }
    return s;
}

// The streets of a solve, first to last: each one's bet sizes and the number
// of cards dealt below each of its closing nodes (the last street is a river
// street and closes in showdowns and folds only).
struct Street {
    std::vector<double> sizes;
    double cards = 0;
};

// The whole tree below a street that starts at a given pot and stacks: each
// street is built on its own (equal starts once), and the streets below each
// of its ends are counted `cards` times (at most `sampled` times when only the
// part one iteration visits is wanted).
class TreeCount {
public:
    TreeCount(const std::vector<Street>& streets, double sampled) : streets_(streets), sampled_(sampled) {}

    Shape below(std::size_t k, double pot, double hero_stack, double villain_stack) {
        const auto key = std::make_tuple(k, amount_key(pot), amount_key(hero_stack), amount_key(villain_stack));
        if (const auto it = memo_.find(key); it != memo_.end()) return it->second;
        Shape whole;
        if (k + 1 == streets_.size()) {
            whole = shape_of(build_river_tree(pot, hero_stack, villain_stack, streets_[k].sizes, kRiverNodeLimit).nodes);
        } else {
            std::vector<TreeNode> arena;
            const StreetTree street = build_street_tree(arena, pot, hero_stack, villain_stack, streets_[k].sizes);
            whole = shape_of(arena);
            const double cards = std::min(streets_[k].cards, sampled_);
            whole.edges += cards * static_cast<double>(street.ends.size());
            for (const StreetEnd& e : street.ends)
                whole += times(below(k + 1, e.pot, e.hero_stack, e.villain_stack), cards);
        }
        memo_.emplace(key, whole);
        return whole;
    }

private:
    const std::vector<Street>& streets_;
    double sampled_;
    std::map<std::tuple<std::size_t, std::int64_t, std::int64_t, std::int64_t>, Shape> memo_;
};

Shape count_tree(const std::vector<Street>& streets, double pot, double stack, double sampled) {
    return TreeCount(streets, sampled).below(0, pot, stack, stack);
}

double storage_bytes(const Shape& s, double h, double v) {
    return (s.hero_actions * h + s.villain_actions * v) * (sizeof(float) + sizeof(double)) +
           (s.hero_decisions * h + s.villain_decisions * v) * sizeof(double) + s.nodes * sizeof(NodeSlot);
}

// The node arena grows by doubling, so it may hold twice its nodes.
double tree_bytes(const Shape& s) { return 2 * s.nodes * sizeof(TreeNode) + s.edges * sizeof(Edge); }

// Strategy rows of every decision node in `s`, as the results hold them.
double result_bytes(const Shape& s, double h, double v) {
    const double rows = s.hero_decisions * h + s.villain_decisions * v;
    return rows * kRowBytes + (s.hero_actions * h + s.villain_actions * v) * kActionBytes;
}

// One iteration's traversal work of the visited part `s` of a tree.
double seconds_of(const Shape& s, double h, double v, double per_unit, double per_node) {
    const double units = s.terminals * h * v + (s.hero_actions + s.villain_actions) * (h + v);
    return units * per_unit / static_cast<double>(std::max<std::size_t>(worker_pool_size(), 1)) + s.nodes * per_node;
}

std::uint64_t to_bytes(double b) {
    constexpr double kMax = static_cast<double>(std::numeric_limits<std::uint64_t>::max());
    if (!(b < kMax)) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(std::ceil(b));
}

std::vector<double> sizes_or_default(const std::vector<double>& sizes) {
    return sizes.empty() ? std::vector<double>{0.5} : sizes;
}

// The board as checked input holds it: plain card texts.
BoardCards board_of(const std::vector<std::string>& board) {
    static constexpr std::string_view kRanks = "23456789TJQKA", kSuits = "cdhs";
    BoardCards b;
    for (std::size_t i = 0; i < board.size() && i < b.slots.size(); ++i) {
        const std::string& t = board[i];
        if (t.size() != 2 || kRanks.find(t[0]) == std::string_view::npos || kSuits.find(t[1]) == std::string_view::npos)
            continue;
        b.slots[i] = static_cast<std::uint8_t>(kRanks.find(t[0]) * 4 + kSuits.find(t[1]));
    }
    return b;
}

double card_count(std::size_t board_cards) { return 52.0 - static_cast<double>(board_cards); }

}  // namespace

SolveEstimate estimate_flop_solve(const SolveFlopInput& in) {
    const BoardCards board = board_of(in.board);
    const auto hero = dealt_combos(in.hero_range, board);
    const auto villain = dealt_combos(in.villain_range, board);
    const double h = static_cast<double>(hero.size()), v = static_cast<double>(villain.size());

    std::vector<std::uint8_t> board_ids;
    for (std::size_t i = 0; i < 3; ++i) board_ids.push_back(board.slots[i]);
    auto buckets = [&](const std::vector<Combo>& hands, const std::vector<double>& weights) {
        std::vector<CardPair> pairs;
        for (const Combo& c : hands) pairs.emplace_back(card_id(c.cards[0]), card_id(c.cards[1]));
        std::vector<double> w(pairs.size(), 1.0);
        for (std::size_t i = 0; i < w.size() && i < weights.size(); ++i) w[i] = weights[i];
        return static_cast<double>(build_bucket_map(pairs, board_ids, w).n_buckets);
    };
    const double hb = buckets(hero, in.hero_range_weights), vb = buckets(villain, in.villain_range_weights);

    const double turns = card_count(3), rivers = turns - 1;
    const std::vector<Street> streets{{sizes_or_default(in.flop_bet_sizes), turns},
                                      {sizes_or_default(in.turn_bet_sizes), rivers},
                                      {sizes_or_default(in.river_bet_sizes), 0}};
    const Shape whole = count_tree(streets, in.pot, in.stack, turns);
    // The results hold the rows of the flop and turn streets (a street's
    // decisions follow the same rules whichever street it is).
    const Shape above_river = count_tree({streets[0], {streets[1].sizes, 0}}, in.pot, in.stack, turns);

    const double matrices = turns * rivers + turns + 1;
    double bytes = matrices * static_cast<double>(equity_matrix_bytes(hero.size(), villain.size()));
    bytes += 2 * matrices * static_cast<double>(equity_matrix_bytes(static_cast<std::uint64_t>(hb),
                                                                    static_cast<std::uint64_t>(vb)));
    bytes += tree_bytes(whole) + storage_bytes(whole, h, v);
    if (hb < h && vb < v) bytes += storage_bytes(whole, hb, vb);  // the bucketed warm start
    bytes += result_bytes(above_river, h, v);

    const Shape visited = count_tree(streets, in.pot, in.stack, kSampledChildren);
    return {to_bytes(bytes), seconds_of(visited, h, v, kSecondsPerUnit, kSecondsPerNode)};
}

SolveEstimate estimate_turn_solve(const SolveTurnInput& in) {
    const BoardCards board = board_of(in.board);
    const auto hero = dealt_combos(in.hero_range, board);
    const auto villain = dealt_combos(in.villain_range, board);
    const double h = static_cast<double>(hero.size()), v = static_cast<double>(villain.size());
    const double rivers = in.fixed_river_cards.empty() ? card_count(4)
                                                        : static_cast<double>(in.fixed_river_cards.size());

    const std::vector<Street> streets{{sizes_or_default(in.turn_bet_sizes), rivers},
                                      {sizes_or_default(in.river_bet_sizes), 0}};
    const Shape whole = count_tree(streets, in.pot, in.stack, rivers);

    double bytes = (rivers + 1) * static_cast<double>(equity_matrix_bytes(hero.size(), villain.size()));
    bytes += tree_bytes(whole) + storage_bytes(whole, h, v);
    // The result holds every river street's rows, and its event text about as much again.
    bytes += 2 * result_bytes(whole, h, v);

    const Shape visited = count_tree(streets, in.pot, in.stack, kSampledChildren);
    return {to_bytes(bytes), seconds_of(visited, h, v, kSecondsPerUnit, kSecondsPerNode)};
}

SolveEstimate estimate_river_solve(const SolveInput& in) {
    const double h = static_cast<double>(in.hero_range.size()), v = static_cast<double>(in.villain_range.size());
    const Shape river = in.bet_sizes.empty() ? Shape{} : count_tree({{in.bet_sizes, 0}}, in.pot, in.stack, 0);
    return {river_solve_memory_bytes(in), seconds_of(river, h, v, kRiverSecondsPerUnit, 0.0)};
}

}  // namespace tevlo
