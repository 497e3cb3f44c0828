#include "flop/solve/solve_estimate.h"
#include "flop/solve/result_memory.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <array>
#include <span>
#include <string>
#include <vector>

#include "common/memory_info.h"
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

// The spot's lists a solve keeps through its set-up: per combo its parsed
// hand, text, cards and weight (about 128 bytes with the copies the set-up
// makes), and the name of each dealt card.
double spot_list_bytes(double combos, double dealt_names) { return 128.0 * combos + 32.0 * dealt_names; }

// Without an address-space or data limit a solve's memory counts as it is
// filled; under one, as it is mapped (measured in /proc/self/maps). The
// solves' own thread reserves its stack as it starts, and its heap's first
// segment as it first allocates (once: the thread is kept for the next
// solve, which counts the segments beyond the first only; the thread lets go
// of all it can after each solve). The allocator maps each block of more than
// 16 MiB on its own, at its size (the large table arrays), and places the
// rest in segments of 32 MiB, mapped whole; what it lets go leaves gaps that
// later blocks do not always fit, so that the segments it maps hold less
// than they could, by up to half of what they hold and at most a segment (a
// flop set-up of 32 MiB took two segments, a CFR+ solve of 1432 MiB three
// beside its tables, of 46 MiB).
constexpr double kSolveThreadStack = 8.0 * 1048576.0;
constexpr double kHeapSegment = 32.0 * 1048576.0;
constexpr double kAloneAbove = 16.0 * 1048576.0;

// What a solve holds: `alone` in blocks mapped on their own, `among` in the
// allocator's segments.
struct Held {
    double alone = 0;
    double among = 0;
};

double held_bytes(Held h) {
    if (!any_mapping_limit()) return h.alone + h.among;
    const double gaps = std::min(h.among / 2.0, kHeapSegment);
    const double segments = std::max(1.0, std::ceil((h.among + gaps) / kHeapSegment));
    if (solve_thread_started()) return h.alone + kHeapSegment * (segments - 1.0);
    return kSolveThreadStack + h.alone + kHeapSegment * segments;
}

// Nodes of each level, counted over the shapes: `visited` counts a Chance
// node's children as a sampled iteration visits them, `expanded` as the tree
// with every card.
struct LevelCounts {
    std::array<double, 3> visited{};
    std::array<double, 3> expanded{};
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

// The tables' arrays (each side's regrets, strategy sums and compact
// storage's scales, per level), split by how the allocator maps them, and
// of them the river's regrets, which the results let go of.
struct TableArrays {
    Held held;
    Held river_regrets;
};

TableArrays table_arrays(const ShapeTree& s, std::array<double, 3> hero_live, std::array<double, 3> villain_live,
                         TableStorage storage, std::array<double, 3> contexts) {
    const bool compact = storage == TableStorage::Compact;
    const std::array<bool, 3> narrow = narrow_levels(s, storage);
    TableArrays t;
    const auto add = [](Held& h, double bytes) { (bytes > kAloneAbove ? h.alone : h.among) += bytes; };
    for (std::size_t l = 0; l < s.levels && l < 3; ++l) {
        for (const bool hero : {true, false}) {
            const double entries =
                static_cast<double>(hero ? s.hero_actions[l] : s.villain_actions[l]) * (hero ? hero_live[l] : villain_live[l]);
            const double regrets = entries * (compact ? 2.0 : 4.0);
            add(t.held, regrets);
            if (l == kReleasedLevel) add(t.river_regrets, regrets);
            add(t.held, entries * (compact ? 2.0 : narrow[l] ? 4.0 : 8.0));
            if (compact) {
                const double scales = static_cast<double>(hero ? s.hero_table_nodes[l] : s.villain_table_nodes[l]) *
                                      contexts[l] * sizeof(float);
                add(t.held, scales);
                add(t.held, scales);
            }
        }
    }
    return t;
}

// The solve checks, once set up, that its tables fit the room left (the
// whole tables against what is not yet mapped, under a limit): what it
// holds then must leave that room, whatever of the tables would fit the
// set-up's segments.
double tables_after_setup(std::uint64_t setup, const TableArrays& t) {
    return static_cast<double>(setup) + t.held.alone + t.held.among;
}

// A discounted iteration walks every card it keeps rows for twice (once for
// each player), its terminals one side's products in single precision: at
// each node, work in proportion to the live combos and a fixed part about
// as large as a hundred combos' (measured on 4 cores over a turn spot and
// flop spots of 101 to 1882 combos, two of them suit-symmetric). Its checks
// (two evaluating walks every twenty iterations, later further apart) add
// about a tenth.
constexpr double kDiscountedSecondsPerUnit = 2.2e-9;
constexpr double kDiscountedNodeCombos = 100.0;
constexpr double kDiscountedCheckShare = 1.1;

// `walked`: per level, the share of the live entries walked (walked_share).
double discounted_seconds_per_iteration(const LevelCounts& c, double combos, std::array<double, 3> walked) {
    double expanded = 0;
    for (std::size_t l = 0; l < 3; ++l) expanded += c.expanded[l] * walked[l];
    // The solve's own thread works beside the pool's.
    const double threads = static_cast<double>(worker_pool_size() + 1);
    return kDiscountedCheckShare * expanded * (combos + kDiscountedNodeCombos) * kDiscountedSecondsPerUnit /
           (threads * kPoolEfficiency);
}

// Per level, the live entries of each side summed over the contexts whose
// table rows a solve keeps (a discounted solve keeps one of each class of
// deals that a suit permutation leaving the board and both weighted ranges
// unchanged maps onto each other, see combo_classes; contexts differ in how
// many combos their cards leave live), and over every context (the class
// image and layout hold an entry for each); and per card dealt at level 1,
// in the order dealt, the combos of both sides live below it.
struct LiveEntries {
    std::array<double, 3> hero_kept{}, villain_kept{};
    std::array<double, 3> hero_all{}, villain_all{};
    std::array<double, 3> contexts{};
    std::vector<double> dealt_live;
    bool classes = false;
};

// Per level, the share of the live entries a discounted walk visits: those
// of the classes' representatives.
std::array<double, 3> walked_share(const LiveEntries& live) {
    std::array<double, 3> share{1.0, 1.0, 1.0};
    for (std::size_t l = 0; l < 3; ++l) {
        const double all = live.hero_all[l] + live.villain_all[l];
        if (all > 0) share[l] = (live.hero_kept[l] + live.villain_kept[l]) / all;
    }
    return share;
}

// A spot's side as the deals read it: its combos' cards and weights
// (negative ones as 0, missing ones as 1).
struct SideCards {
    std::vector<CardPair> pairs;
    std::vector<double> weights;
};

SideCards side_cards(const std::vector<Combo>& combos, std::span<const double> given) {
    SideCards s;
    for (const Combo& c : combos) s.pairs.emplace_back(card_id(c.cards[0]), card_id(c.cards[1]));
    s.weights.assign(combos.size(), 1.0);
    for (std::size_t i = 0; i < combos.size() && i < given.size(); ++i) s.weights[i] = given[i] > 0.0 ? given[i] : 0.0;
    return s;
}

// The suit permutations whose classes a discounted solve walks (identity
// first), or none: with fewer than two, or a combo listed twice (which keeps
// every context), every deal keeps its rows.
std::vector<SuitPerm> class_permutations(const std::vector<std::uint8_t>& on_board, const SideCards& hero,
                                         const SideCards& villain) {
    if (!discounted_settings().suit_classes) return {};
    for (const SideCards* side : {&hero, &villain}) {
        std::vector<CardPair> sorted = side->pairs;
        std::sort(sorted.begin(), sorted.end());
        if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) return {};
    }
    std::vector<SuitPerm> perms = absent_suit_symmetries(on_board, hero.pairs, hero.weights, villain.pairs,
                                                         villain.weights);
    if (perms.size() < 2) perms.clear();
    return perms;
}

// Whether the deal of `first` (and `second`, or -1 at level 1) keeps rows:
// no permutation takes it to an earlier deal.
bool deal_kept(std::span<const SuitPerm> perms, std::uint8_t first, int second) {
    for (const SuitPerm& p : perms) {
        const std::uint8_t a = permute_card(p, first);
        if (a < first) return false;
        if (a == first && second >= 0 && permute_card(p, static_cast<std::uint8_t>(second)) < second) return false;
    }
    return true;
}

// One side's combos holding each card, and holding each two cards.
struct Holding {
    double combos = 0;
    std::array<double, 52> with{};
    std::array<std::array<std::uint8_t, 52>, 52> both{};

    // The combos live below a deal of these cards.
    double live(std::uint8_t card) const { return combos - with[card]; }
    double live(std::uint8_t first, std::uint8_t second) const {
        return combos - with[first] - with[second] + both[first][second];
    }
};

std::unique_ptr<Holding> holding(const std::vector<CardPair>& pairs) {
    auto h = std::make_unique<Holding>();
    h->combos = static_cast<double>(pairs.size());
    for (const auto& [a, b] : pairs) {
        h->with[a] += 1;
        h->with[b] += 1;
        h->both[a][b] += 1;
        h->both[b][a] += 1;
    }
    return h;
}

// `dealt`: the cards dealt at level 1 (the turn cards of a flop solve, the
// river cards of a turn solve); a flop solve deals every other card at level
// 2. `classes`: whether the solve may keep one context per class.
LiveEntries live_entries(const BoardCards& board, std::size_t board_cards, const std::vector<Combo>& hero,
                         std::span<const double> hero_given, const std::vector<Combo>& villain,
                         std::span<const double> villain_given, const std::vector<std::uint8_t>& dealt, bool flop,
                         bool classes) {
    const std::vector<std::uint8_t> on_board(board.slots.begin(), board.slots.begin() + board_cards);
    const SideCards hs = side_cards(hero, hero_given), vs = side_cards(villain, villain_given);
    const std::vector<SuitPerm> perms = classes ? class_permutations(on_board, hs, vs) : std::vector<SuitPerm>{};
    const auto hh = holding(hs.pairs), vh = holding(vs.pairs);
    LiveEntries out;
    out.classes = !perms.empty();
    out.hero_kept[0] = out.hero_all[0] = hh->combos;
    out.villain_kept[0] = out.villain_all[0] = vh->combos;
    out.contexts[0] = 1;
    // Adds a context of `level` with these live combos, kept or not.
    const auto add = [&](std::size_t level, double h, double v, bool kept) {
        out.hero_all[level] += h;
        out.villain_all[level] += v;
        out.contexts[level] += 1;
        if (kept) {
            out.hero_kept[level] += h;
            out.villain_kept[level] += v;
        }
    };
    for (std::uint8_t t : dealt) {
        const double lh = hh->live(t), lv = vh->live(t);
        add(1, lh, lv, deal_kept(perms, t, -1));
        out.dealt_live.push_back(lh + lv);
        if (!flop) continue;
        for (std::uint8_t r = 0; r < 52; ++r)
            if (r != t && std::find(on_board.begin(), on_board.end(), r) == on_board.end())
                add(2, hh->live(t, r), vh->live(t, r), deal_kept(perms, t, r));
    }
    return out;
}

// The suit classes' image (per live entry of every context, its image's
// entry) and the tables' layout (per live entry, the representative's entry
// it reads; per context, its representative and where its rows start): two
// bytes and two bytes a live entry per side, and 24 bytes a context.
double class_bytes(const LiveEntries& live) {
    if (!live.classes) return 0.0;
    double b = 0;
    for (std::size_t l = 1; l < 3; ++l)
        b += 4.0 * (live.hero_all[l] + live.villain_all[l]) + 24.0 * live.contexts[l];
    return b;
}

// Runs of the last street's contexts are cut at about this many units of
// both sides (at least one context each).
constexpr double kRunUnits = 4096.0;

// The most the batched pass over one last-street subtree takes from a
// thread's scratch for a run of `run` units of both sides (`share_h` of them
// the hero's): it visits every node of the subtree, keeping per node the
// traverser's values (two vectors when evaluating), and per decision node
// the actor's strategies and the reach down each action.
double last_street_scratch(const ShapeTree& s, double share_h, double run) {
    const std::uint8_t last = static_cast<std::uint8_t>(s.levels - 1);
    double most = 0;
    for (std::size_t n = 0; n < s.tree.nodes.size(); ++n) {
        const auto* c = std::get_if<Chance>(&s.tree.nodes[n]);
        if (c == nullptr || c->children.empty() || s.level[c->children.front()] != last) continue;
        for (const bool hero : {true, false}) {
            const double own = run * (hero ? share_h : 1.0 - share_h);
            double cells = 0;
            std::vector<std::uint64_t> stack{c->children.front()};
            while (!stack.empty()) {
                const std::uint64_t k = stack.back();
                stack.pop_back();
                cells += 2.0 * own;
                if (const auto* d = std::get_if<Decision>(&s.tree.nodes[k])) {
                    const double actor = run * ((d->to_act == Player::Hero) ? share_h : 1.0 - share_h);
                    if (d->edges.size() > 1) cells += 2.0 * static_cast<double>(d->edges.size()) * actor;
                    for (const Edge& e : d->edges) stack.push_back(e.child);
                }
            }
            most = std::max(most, cells * sizeof(float));
        }
    }
    return most;
}

// What a thread's scratch holds when the walk fills `filled` bytes of it: as
// filled, or under an address-space or data limit its blocks of 2 MiB
// whole (at least one), as they are mapped.
double scratch_held(double filled) {
    if (!any_mapping_limit()) return filled;
    const double block = static_cast<double>(kScratchCells * sizeof(double));
    return block * std::max(1.0, std::ceil(filled / block));
}

// The last street's scratch of the thread that reaches a deal and of each
// other thread. A flop solve walks the turn's cards in parallel, so any
// thread may reach a river deal and run a full run.
struct LastStreetScratch {
    double reaching = 0;
    double others = 0;
};

LastStreetScratch flop_last_street_scratch(const ShapeTree& s, double hero_units, double villain_units) {
    const double share_h = hero_units / std::max(1.0, hero_units + villain_units);
    const double full = last_street_scratch(s, share_h, std::max(kRunUnits, hero_units + villain_units));
    return {full, full};
}

// A turn solve reaches its river deals on the solve's own thread alone (its
// turn is one line, each traversal after the other), which runs the first
// run of each deal itself; the parallel loop hands the other runs to the
// threads that take them. `units`: per river card, in the deal's order, the
// units of both sides live there. The runs are cut as the walk cuts them
// (context_runs), so only a deal's last run is short: where a deal makes two
// runs, no thread but the solve's holds a full one.
LastStreetScratch turn_last_street_scratch(const ShapeTree& s, double hero_units, double villain_units,
                                           const std::vector<double>& units) {
    std::vector<double> runs;
    for (std::size_t i = 0; i < units.size();) {
        double run = units[i++];
        while (i < units.size() && run + units[i] <= kRunUnits) run += units[i++];
        runs.push_back(run);
    }
    const double share_h = hero_units / std::max(1.0, hero_units + villain_units);
    LastStreetScratch out;
    for (std::size_t r = 0; r < runs.size(); ++r) {
        const double bytes = last_street_scratch(s, share_h, runs[r]);
        out.reaching = std::max(out.reaching, bytes);
        if (r > 0) out.others = std::max(out.others, bytes);
    }
    return out;
}

// What a discounted solve's walks hold besides the tables: each thread's
// scratch (the solve's own thread among them) as far as the last street's
// batched pass and the walk above it fill it (kept for the thread's life),
// the allocator's spare room (a fiftieth of the rest) and the small records
// of the solve's threads (their heaps' first pages). Under an address-space
// or data limit every scratch block of 2 MiB counts whole.
double discounted_walk_bytes(double rest, LastStreetScratch last_street) {
    constexpr double kWalkAbove = 256.0 * 1024.0;
    // Measured at 2 to 3 MiB on small spots, read inside the program as it
    // answers.
    constexpr double kThreadHeaps = 3.0 * 1048576.0;
    const double others = static_cast<double>(worker_pool_size());
    return scratch_held(last_street.reaching + kWalkAbove) + others * scratch_held(last_street.others + kWalkAbove) +
           rest / 50.0 + kThreadHeaps;
}

// The most one thread's scratch holds along a line of the CFR+ walk (its
// vectors in double precision, both players' at every node): at a decision
// of n actions, both players' values down each action, the actor's
// strategies and two vectors more; at a Chance node, both players' reach and
// values below each card it deals (the warm start and the check deal every
// card); at a terminal, the lanes of a block of 32 nodes (the warm start's
// bucketed terminals).
double cfr_walk_scratch(const ShapeTree& s, double hero_units, double villain_units) {
    const double both = hero_units + villain_units;
    std::vector<double> below(s.tree.nodes.size(), -1.0);
    const auto deepest = [&](const auto& self, std::uint64_t n) -> double {
        if (below[n] >= 0) return below[n];
        double own = 0, child = 0;
        if (const auto* d = std::get_if<Decision>(&s.tree.nodes[n])) {
            const double na = static_cast<double>(d->edges.size());
            const double actor = d->to_act == Player::Hero ? hero_units : villain_units;
            if (na > 1) own = sizeof(double) * (na * both + 2.0 * actor) + sizeof(float) * na * actor;
            for (const Edge& e : d->edges) child = std::max(child, self(self, e.child));
        } else if (const auto* c = std::get_if<Chance>(&s.tree.nodes[n])) {
            own = sizeof(double) * 2.0 * both * static_cast<double>(c->children.size());
            for (std::uint64_t k : c->children) child = std::max(child, self(self, k));
        } else {
            own = sizeof(double) * 32.0 * both;
        }
        return below[n] = own + child;
    };
    return deepest(deepest, s.tree.root);
}

// What a CFR+ solve's walks hold besides the tables: each pool thread's
// scratch as far as the walk fills it (kept for the thread's life), or under
// an address-space or data limit its whole blocks of 2 MiB; the small records
// of the solve's threads; and what each thread's heap keeps of the lists it
// built and let go in the set-up and the results (another thread's
// allocations do not reuse it): measured at up to 5 MiB over four threads on
// a small flop spot, whose results now and then took 4 MiB more than in
// other runs. A turn solve's pool threads keep less (`kept_per_pool_thread`):
// each added thread took 0.45 to 0.7 MiB with its scratch on two turn spots.
// A flop solve's take more: flop_3bet_pot took 1416.4, 1427.5, 1434.5 and
// 1439.2 MiB with 1, 3, 5 and 7 pool threads, about 3.8 MiB a thread with
// its 1 MiB of scratch.
double cfr_walk_bytes(double filled, double kept_per_pool_thread) {
    constexpr double kThreadHeaps = 2.0 * 1048576.0;
    constexpr double kKeptSolveThread = 1048576.0;
    const double threads = static_cast<double>(worker_pool_size());
    return threads * (scratch_held(filled) + kept_per_pool_thread) + kThreadHeaps + kKeptSolveThread;
}

TableStorage estimate_storage(SolveMethod method, std::optional<SolveStorage> storage) {
    if (method != SolveMethod::Discounted) return TableStorage::Standard;
    return storage == SolveStorage::Compact ? TableStorage::Compact : TableStorage::Single;
}

// The turn solve's reply: the text its rows are written into, about as long
// as the rows take (measured 0.96 to 1.0 on three turn spots, both methods),
// in a string that doubles as it grows, so that moving it holds up to three
// times its length.
double reply_text_bytes(double rows) { return 3.0 * rows; }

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
    double bytes = shape_bytes(shapes) + spot_list_bytes(h + v, turns + turns * rivers);
    bytes += static_cast<double>(deal_context_bytes(hero.size(), villain.size(), 49, 48));
    const TableStorage storage = estimate_storage(in.method, in.storage);
    const bool discounted = in.method == SolveMethod::Discounted;
    std::vector<std::uint8_t> turn_cards;
    for (std::uint8_t id = 0; id < 52; ++id)
        if (std::find(board.slots.begin(), board.slots.begin() + 3, id) == board.slots.begin() + 3)
            turn_cards.push_back(id);
    // A combo is live below every card it does not hold: 47 of the turn
    // cards, 47 x 46 of the (turn, river) pairs; a discounted solve keeps the
    // rows of its classes' representatives.
    const LiveEntries live = live_entries(board, 3, hero, in.hero_range_weights, villain, in.villain_range_weights,
                                          turn_cards, true, discounted);
    if (discounted) bytes += class_bytes(live);
    const double setup = bytes;
    const TableArrays tables =
        table_arrays(shapes, live.hero_kept, live.villain_kept, storage, {1, turns, turns * rivers});
    // Beside the whole tables, a CFR+ solve's warm start (its bucket lists
    // live in the combo tables' rows, so no tables of their own: about six
    // bytes a live combo) and the action EVs its last check records for the
    // results; or the results once the river's regrets are let go of
    // (release_regrets): whichever holds more.
    const double loop_lists =
        discounted ? 0.0 : std::max(6 * (h + v) * (1 + 47 + 47 * 46), flop_recorded_ev_bytes(shapes, h, v));
    Held loop{tables.held.alone, setup + tables.held.among + loop_lists};
    Held results{tables.held.alone - tables.river_regrets.alone,
                 setup + tables.held.among - tables.river_regrets.among + flop_result_bytes(shapes, h, v)};
    const double filled = std::max(loop.alone + loop.among, results.alone + results.among);
    const double walks = discounted ? discounted_walk_bytes(filled, flop_last_street_scratch(shapes, h, v))
                                    : cfr_walk_bytes(cfr_walk_scratch(shapes, h, v), 3.0 * 1048576.0);
    loop.among += walks;
    results.among += walks;
    SolveEstimate e;
    e.setup_bytes = to_bytes(held_bytes({0.0, setup}));
    e.bytes = to_bytes(std::max({held_bytes(loop), held_bytes(results), tables_after_setup(e.setup_bytes, tables)}));
    e.seconds_per_iteration = in.method == SolveMethod::Discounted
                                  ? discounted_seconds_per_iteration(counts, h + v, walked_share(live))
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
    const ShapeTree shapes = build_turn_shapes(in.pot, in.stack, sizes_or_default(in.turn_bet_sizes),
                                               sizes_or_default(in.river_bet_sizes), list.size(),
                                               state_sharing(in.method));
    const LevelCounts counts = level_counts(shapes);
    double bytes = shape_bytes(shapes) + spot_list_bytes(h + v, static_cast<double>(list.size()));
    bytes += static_cast<double>(deal_context_bytes(hero.size(), villain.size(), list.size(), 0));
    // A combo is live below every listed card it does not hold; suit classes
    // only where every card is dealt.
    const bool discounted = in.method == SolveMethod::Discounted;
    const LiveEntries live = live_entries(board, 4, hero, in.hero_range_weights, villain, in.villain_range_weights,
                                          list, false, discounted && in.fixed_river_cards.empty());
    if (discounted) bytes += class_bytes(live);
    const double setup = bytes;
    const TableArrays tables = table_arrays(shapes, live.hero_kept, live.villain_kept,
                                            estimate_storage(in.method, in.storage),
                                            {1, static_cast<double>(list.size()), 0});
    const double rows = turn_result_bytes(shapes, h, v);
    Held held{tables.held.alone, setup + tables.held.among + rows + reply_text_bytes(rows)};
    held.among += discounted ? discounted_walk_bytes(held.alone + held.among,
                                                     turn_last_street_scratch(shapes, h, v, live.dealt_live))
                             : cfr_walk_bytes(cfr_walk_scratch(shapes, h, v), 0.5 * 1048576.0);
    SolveEstimate e;
    e.setup_bytes = to_bytes(held_bytes({0.0, setup}));
    e.bytes = to_bytes(std::max(held_bytes(held), tables_after_setup(e.setup_bytes, tables)));
    e.seconds_per_iteration = in.method == SolveMethod::Discounted
                                  ? discounted_seconds_per_iteration(counts, h + v, walked_share(live))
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
