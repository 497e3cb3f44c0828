#include "flop/solve/solve_estimate.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <array>
#include <span>
#include <string>
#include <vector>

#include "common/worker_pool.h"
#include "flop/deal/bucketing.h"
#include "flop/discounted_run/discounted_loop.h"
#include "flop/tables/cfr_tables.h"
#include "flop/engine/scratch_arena.h"
#include "flop/deal/deal_contexts.h"
#include "flop/tree/shape_tree.h"
#include "poker/hand_parse.h"
#include "river/river_solve.h"
#include "river/river_tree.h"

namespace tevlo {
namespace {

// Cost of one unit of walk work (one live combo at one visited node) on one
// thread, measured on the standard spots, and the share of the pool's threads
// a walk keeps busy.
constexpr double kSecondsPerUnit = 5e-9;
constexpr double kPoolEfficiency = 0.6;
// Bytes of one strategy row in the results (the combo text and its lists),
// one action record, and one recorded action EV.
constexpr double kRowBytes = 64.0;
constexpr double kActionBytes = 40.0;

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

// Nodes, decisions and actions of each level, counted over the shapes:
// `visited` counts a Chance node's children as a sampled iteration visits
// them, `expanded` as the tree with every card.
struct LevelCounts {
    std::array<double, 3> visited{};
    std::array<double, 3> expanded{};
    std::array<double, 3> decisions{};  // expanded, both players
    std::array<double, 3> actions{};    // expanded, both players
};

LevelCounts level_counts(const ShapeTree& s) {
    LevelCounts c;
    // Each node once per street instance above it: multiplicity by level.
    const double first = static_cast<double>(s.first_deal);
    const double second = static_cast<double>(s.second_deal);
    const auto sampled = [](double n) { return n > 8 ? 8.0 : n; };
    const std::array<double, 3> every{1.0, first, first * second};
    const std::array<double, 3> per_iteration{1.0, sampled(first), sampled(first) * sampled(second)};
    for (std::size_t n = 0; n < s.tree.nodes.size(); ++n) {
        const std::uint8_t l = s.level[n];
        c.visited[l] += per_iteration[l];
        c.expanded[l] += every[l];
        if (const auto* d = std::get_if<Decision>(&s.tree.nodes[n])) {
            c.decisions[l] += every[l];
            c.actions[l] += every[l] * static_cast<double>(d->edges.size());
        }
    }
    return c;
}

double shape_bytes(const ShapeTree& s) {
    double b = static_cast<double>(s.tree.nodes.size()) * (sizeof(TreeNode) + sizeof(std::uint32_t) + 1);
    for (const TreeNode& n : s.tree.nodes) {
        if (const auto* d = std::get_if<Decision>(&n)) b += static_cast<double>(d->edges.size()) * sizeof(Edge);
        else if (const auto* c = std::get_if<Chance>(&n)) b += static_cast<double>(c->children.size()) * 8.0;
    }
    return b;
}

// Table bytes from the live entries each level holds per combo, in the
// storage the solve will use; `contexts` per level give compact storage's
// scales (one per node and context).
double table_bytes(const ShapeTree& s, std::array<double, 3> hero_live, std::array<double, 3> villain_live,
                   TableStorage storage, std::array<double, 3> contexts) {
    std::array<std::uint64_t, 3> entries{}, blocks{};
    for (std::size_t l = 0; l < 3; ++l) {
        entries[l] = to_bytes(static_cast<double>(s.hero_actions[l]) * hero_live[l] +
                              static_cast<double>(s.villain_actions[l]) * villain_live[l]);
        blocks[l] = to_bytes(static_cast<double>(s.hero_table_nodes[l] + s.villain_table_nodes[l]) * contexts[l]);
    }
    return static_cast<double>(cfr_table_bytes_for(entries, narrow_levels(s, storage), storage, blocks));
}

// A discounted iteration walks every card twice (once for each player), its
// terminals one side's products in single precision; its checks (two
// evaluating walks every twenty iterations, later further apart) add about a
// tenth.
constexpr double kDiscountedSecondsPerUnit = 2e-9;
constexpr double kDiscountedCheckShare = 1.1;

double discounted_seconds_per_iteration(const LevelCounts& c, double combos) {
    double expanded = 0;
    for (double v : c.expanded) expanded += v;
    // The solve's own thread works beside the pool's.
    const double threads = static_cast<double>(worker_pool_size() + 1);
    return kDiscountedCheckShare * expanded * combos * kDiscountedSecondsPerUnit / (threads * kPoolEfficiency);
}

// Per level, the share of the deals whose table rows a discounted solve keeps:
// one of each class of deals that a suit permutation leaving the board and
// both weighted ranges unchanged maps onto each other (see combo_classes).
// `rivers`: the turn solve's river cards; none for a flop solve.
std::array<double, 3> kept_share(const BoardCards& board, std::size_t board_cards, const std::vector<Combo>& hero,
                                 std::span<const double> hero_given, const std::vector<Combo>& villain,
                                 std::span<const double> villain_given, bool flop) {
    std::array<double, 3> share{1.0, 1.0, 1.0};
    if (!discounted_settings().suit_classes) return share;
    std::vector<std::uint8_t> on_board(board.slots.begin(), board.slots.begin() + board_cards);
    const auto pairs = [](const std::vector<Combo>& combos) {
        std::vector<CardPair> out;
        for (const Combo& c : combos) out.emplace_back(card_id(c.cards[0]), card_id(c.cards[1]));
        return out;
    };
    const auto weights = [](std::span<const double> given, std::size_t n) {
        std::vector<double> w(n, 1.0);
        for (std::size_t i = 0; i < n && i < given.size(); ++i) w[i] = given[i] > 0.0 ? given[i] : 0.0;
        return w;
    };
    const std::vector<CardPair> hp = pairs(hero), vp = pairs(villain);
    for (const std::vector<CardPair>* p : {&hp, &vp}) {
        std::vector<CardPair> sorted = *p;
        std::sort(sorted.begin(), sorted.end());
        if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) return share;  // a combo listed twice
    }
    const std::vector<SuitPerm> perms =
        absent_suit_symmetries(on_board, hp, weights(hero_given, hero.size()), vp, weights(villain_given, villain.size()));
    if (perms.size() < 2) return share;
    std::vector<std::uint8_t> cards;
    for (std::uint8_t id = 0; id < 52; ++id)
        if (std::find(on_board.begin(), on_board.end(), id) == on_board.end()) cards.push_back(id);
    // A deal keeps rows when no permutation takes it to an earlier one.
    const auto kept = [&](std::uint8_t first, int second) {
        for (const SuitPerm& p : perms) {
            const std::uint8_t a = permute_card(p, first);
            if (a < first) return false;
            if (a == first && second >= 0 && permute_card(p, static_cast<std::uint8_t>(second)) < second) return false;
        }
        return true;
    };
    double first = 0, both = 0, pairs_dealt = 0;
    for (std::uint8_t t : cards) {
        first += kept(t, -1);
        if (!flop) continue;
        for (std::uint8_t r : cards) {
            if (r == t) continue;
            pairs_dealt += 1;
            both += kept(t, r);
        }
    }
    share[1] = first / static_cast<double>(cards.size());
    if (flop) share[2] = both / pairs_dealt;
    return share;
}

// What a discounted solve's walks hold besides the tables: each thread's
// scratch (a block of it, the solve's own thread among them), the
// allocator's spare room (a fiftieth of the rest) and, under an
// address-space limit, what it reserves beyond what it fills (the large
// tables' alignment, measured at 30 to 45 MiB on 2 cores).
double discounted_walk_bytes(double rest) {
    constexpr double kReserved = 48.0 * 1048576.0;
    const double threads = static_cast<double>(worker_pool_size() + 1);
    return threads * static_cast<double>(kScratchCells * sizeof(double)) + rest / 50.0 + kReserved;
}

TableStorage estimate_storage(SolveMethod method, std::optional<SolveStorage> storage) {
    if (method != SolveMethod::Discounted) return TableStorage::Standard;
    return storage == SolveStorage::Compact ? TableStorage::Compact : TableStorage::Single;
}

// Rows the results hold for the levels they report whole (the rows at each
// node and the recorded EV of each action of each combo), about twice over
// for the lists that repeat a node.
double result_bytes(const LevelCounts& c, std::size_t levels, double combos) {
    double rows = 0, actions = 0;
    for (std::size_t l = 0; l < levels; ++l) {
        rows += c.decisions[l];
        actions += c.actions[l];
    }
    return 2 * (rows * (combos / 2) * kRowBytes + actions * (combos / 2) * (kActionBytes + sizeof(double)));
}

double seconds_per_iteration(const LevelCounts& c, double combos) {
    double visited = 0;
    for (double v : c.visited) visited += v;
    const double threads = static_cast<double>(std::max<std::size_t>(worker_pool_size(), 1));
    return visited * combos * kSecondsPerUnit / std::max(1.0, threads * kPoolEfficiency);
}

}  // namespace

SolveEstimate estimate_flop_solve(const SolveFlopInput& in) {
    const BoardCards board = board_of(in.board);
    const auto hero = dealt_combos(in.hero_range, board);
    const auto villain = dealt_combos(in.villain_range, board);
    const double h = static_cast<double>(hero.size()), v = static_cast<double>(villain.size());
    const double turns = 49, rivers = 48;
    const ShapeTree shapes = build_flop_shapes(in.pot, in.stack, in.stack, sizes_or_default(in.flop_bet_sizes),
                                               sizes_or_default(in.turn_bet_sizes),
                                               sizes_or_default(in.river_bet_sizes), 49, 48,
                                               state_sharing(in.method));
    const LevelCounts counts = level_counts(shapes);
    // A combo is live below every card it does not hold: 47 of the turn
    // cards, 47 x 46 of the (turn, river) pairs.
    double bytes = shape_bytes(shapes);
    bytes += static_cast<double>(deal_context_bytes(hero.size(), villain.size(), 49, 48));
    const TableStorage storage = estimate_storage(in.method, in.storage);
    const std::array<double, 3> kept =
        in.method == SolveMethod::Discounted
            ? kept_share(board, 3, hero, in.hero_range_weights, villain, in.villain_range_weights, true)
            : std::array<double, 3>{1.0, 1.0, 1.0};
    bytes += table_bytes(shapes, {h, 47 * h * kept[1], 47 * 46 * h * kept[2]},
                         {v, 47 * v * kept[1], 47 * 46 * v * kept[2]}, storage, {1, turns, turns * rivers});
    if (in.method == SolveMethod::Discounted) {
        // The loop, or the results once the river's regrets are let go of
        // (release_regrets), whichever holds more.
        const double river_entries = static_cast<double>(shapes.hero_actions[2]) * 47 * 46 * h * kept[2] +
                                     static_cast<double>(shapes.villain_actions[2]) * 47 * 46 * v * kept[2];
        const double river_regrets = river_entries * (storage == TableStorage::Compact ? 2.0 : 4.0);
        bytes = std::max(bytes, bytes - river_regrets + result_bytes(counts, 2, h + v));
        bytes += discounted_walk_bytes(bytes);
    } else {
        // The warm start's bucket lists (in the combo tables' rows, so no
        // tables of its own): about six bytes a live combo.
        bytes += 6 * (h + v) * (1 + 47 + 47 * 46);
        bytes += result_bytes(counts, 2, h + v);
    }
    SolveEstimate e;
    e.bytes = to_bytes(bytes);
    e.seconds_per_iteration = in.method == SolveMethod::Discounted ? discounted_seconds_per_iteration(counts, h + v)
                                                                    : seconds_per_iteration(counts, h + v);
    const double full = counts.expanded[0] + counts.expanded[1] + counts.expanded[2];
    double visited = 0;
    for (double x : counts.visited) visited += x;
    // Thirty iterations over every card; the discounted method has none.
    if (in.method != SolveMethod::Discounted)
        e.warm_start_seconds = visited > 0 ? 30 * e.seconds_per_iteration * full / visited : 0.0;
    return e;
}

SolveEstimate estimate_turn_solve(const SolveTurnInput& in) {
    const BoardCards board = board_of(in.board);
    const auto hero = dealt_combos(in.hero_range, board);
    const auto villain = dealt_combos(in.villain_range, board);
    const double h = static_cast<double>(hero.size()), v = static_cast<double>(villain.size());
    std::vector<std::uint8_t> list;
    if (in.fixed_river_cards.empty()) {
        for (std::uint8_t id = 0; id < 52; ++id)
            if (std::find(board.slots.begin(), board.slots.end(), id) == board.slots.end()) list.push_back(id);
    } else {
        for (const std::string& c : in.fixed_river_cards)
            if (const auto id = parse_card(c)) list.push_back(*id);
    }
    // A combo is live below every listed card it does not hold.
    auto live = [&](const std::vector<Combo>& combos) {
        double n = 0;
        for (const Combo& c : combos)
            for (std::uint8_t card : list) n += (card != card_id(c.cards[0]) && card != card_id(c.cards[1])) ? 1 : 0;
        return n;
    };
    const ShapeTree shapes = build_turn_shapes(in.pot, in.stack, sizes_or_default(in.turn_bet_sizes),
                                               sizes_or_default(in.river_bet_sizes), list.size(),
                                               state_sharing(in.method));
    const LevelCounts counts = level_counts(shapes);
    double bytes = shape_bytes(shapes);
    bytes += static_cast<double>(deal_context_bytes(hero.size(), villain.size(), list.size(), 0));
    // Suit classes only where every card is dealt.
    const double kept = in.method == SolveMethod::Discounted && in.fixed_river_cards.empty()
                            ? kept_share(board, 4, hero, in.hero_range_weights, villain, in.villain_range_weights,
                                         false)[1]
                            : 1.0;
    bytes += table_bytes(shapes, {h, live(hero) * kept, 0}, {v, live(villain) * kept, 0},
                         estimate_storage(in.method, in.storage), {1, static_cast<double>(list.size()), 0});
    bytes += result_bytes(counts, 1, h + v);
    if (in.method == SolveMethod::Discounted) bytes += discounted_walk_bytes(bytes);
    SolveEstimate e;
    e.bytes = to_bytes(bytes);
    e.seconds_per_iteration = in.method == SolveMethod::Discounted ? discounted_seconds_per_iteration(counts, h + v)
                                                                    : seconds_per_iteration(counts, h + v);
    return e;
}

SolveEstimate estimate_river_solve(const SolveInput& in) {
    const double h = static_cast<double>(in.hero_range.size()), v = static_cast<double>(in.villain_range.size());
    const double nodes =
        in.bet_sizes.empty()
            ? 0.0
            : static_cast<double>(build_river_tree(in.pot, in.stack, in.stack, in.bet_sizes, kRiverNodeLimit).nodes.size());
    const double threads = static_cast<double>(std::max<std::size_t>(worker_pool_size(), 1));
    SolveEstimate e;
    e.bytes = river_solve_memory_bytes(in);
    e.seconds_per_iteration = nodes * (h + v) * kSecondsPerUnit / std::max(1.0, threads * kPoolEfficiency);
    return e;
}

}  // namespace tevlo
