/*
 * Runs a flop solve from the spot's description to results kept for later queries. run_solve reads
 * and checks the board and ranges, buckets the combos, and deals every turn and river into deal
 * contexts. It then builds the three streets' betting shapes, allocates the CFR tables and, for
 * CFR+ with a smaller bucket game, warm-starts from that game. Next it runs either the CFR+ loop,
 * with its periodic exploitability checks and early stop, or the discounted solve. Last it reports
 * timings, releases the river regrets, builds the results and replaces the retained solve. Setup
 * steps test for a cancel in between, and the debug switch adds the diagnostic files.
 */
#include "flop/solve/flop_solve.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <fstream>
#include <limits>
#include <new>
#include <thread>

#include "common/console.h"
#include "common/keep_awake.h"
#include "common/memory_info.h"
#include "common/format.h"
#include "common/solve_control.h"
#include "common/worker_pool.h"
#include "flop/deal/bucketing.h"
#include "flop/tables/cfr_tables.h"
#include "flop/cfr_plus/cfr_walk.h"
#include "flop/gpu/context_matrices.h"
#include "flop/deal/deal_contexts.h"
#include "flop/discounted/combo_classes.h"
#include "flop/discounted_run/discounted_loop.h"
#include "flop/discounted_run/discounted_solve.h"
#include "flop/eval/eval_walks.h"
#include "flop/solve/flop_diagnostics.h"
#include "flop/solve/solve_setup.h"
#include "flop/results/flop_results.h"
#include "flop/results/flop_solve_state.h"
#include "flop/gpu/gpu_compute.h"
#include "flop/tree/shape_tree.h"
#include "flop/engine/terminal_products.h"
#include "flop/engine/traversal_counters.h"
#include "flop/deal/unit_space.h"
#include "flop/cfr_plus/warm_start_walk.h"
#include "poker/hand_parse.h"
#include "river/debug_switch.h"

namespace tevlo {
namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string fmt_number_list(std::span<const double> values) {
    std::vector<std::string> items;
    for (double x : values) items.push_back(fmt_f64_debug(x));
    return fmt_list(items);
}

// At most the first ten keys are quoted; a shorter list is shown whole.
std::string first_keys(const std::vector<std::string>& keys) {
    const std::size_t n = std::min<std::size_t>(keys.size(), 10);
    return fmt_list_quoted(std::span(keys.data(), n));
}

// Board strings of exactly the accepted form (rank upper case, suit lower
// case); anything else, or a repeated card, refuses the board.
std::optional<std::uint8_t> parse_board_card(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    if (text.size() < 2) return std::nullopt;
    static constexpr std::string_view kRanks = "23456789TJQKA";
    static constexpr std::string_view kSuits = "cdhs";
    // The lookups are case-sensitive, so a lower-case rank or an upper-case suit finds nothing and
    // refuses the card.
    const auto r = kRanks.find(text[0]);
    const auto s = kSuits.find(text[1]);
    if (r == std::string_view::npos || s == std::string_view::npos) return std::nullopt;
    // The card id is the rank index times four plus the suit index. For example, 2c is 0, 2d is 1,
    // Ts is 8*4+3 = 35 and As is 12*4+3 = 51.
    return static_cast<std::uint8_t>(r * 4 + s);
}

// Weights pair with combos by index. A missing tail defaults to 1, and a zero, negative or NaN
// weight becomes 0, since NaN > 0 is false. For example, given {0.5, -2} with n = 3 gives {0.5, 0,
// 1}.
std::vector<double> clamped_weights(std::span<const double> given, std::size_t n) {
    std::vector<double> w(n, 1.0);
    for (std::size_t i = 0; i < n && i < given.size(); ++i) w[i] = given[i] > 0.0 ? given[i] : 0.0;
    return w;
}

std::vector<CardPair> card_pairs(const std::vector<ParsedHand>& hands) {
    std::vector<CardPair> out;
    out.reserve(hands.size());
    // Each hand becomes the card ids of its two cards, in the order the parsed combo holds them.
    for (const ParsedHand& h : hands) out.emplace_back(card_id(h.combo.cards[0]), card_id(h.combo.cards[1]));
    return out;
}

std::vector<Combo> combos_of(const std::vector<ParsedHand>& hands) {
    std::vector<Combo> out;
    out.reserve(hands.size());
    for (const ParsedHand& h : hands) out.push_back(h.combo);
    return out;
}

std::vector<std::string> texts_of(const std::vector<ParsedHand>& hands) {
    std::vector<std::string> out;
    out.reserve(hands.size());
    for (const ParsedHand& h : hands) out.push_back(h.text);
    return out;
}

std::string node_description(const TreeNode& n) {
    switch (node_kind(n)) {
        case NodeKind::Showdown:
            return fmt::format("Showdown(pot={})", fmt_f64(std::get<Showdown>(n).pot));
        case NodeKind::FoldWin: {
            const auto& f = std::get<FoldWin>(n);
            return fmt::format("FoldWin({}, pot={})", player_name(f.winner), fmt_f64(f.pot));
        }
        case NodeKind::Decision: {
            const auto& d = std::get<Decision>(n);
            return fmt::format("Decision({}, {} edges)", player_name(d.to_act), d.edges.size());
        }
        case NodeKind::Chance:
            return fmt::format("Chance({} children)", std::get<Chance>(n).children.size());
    }
    return {};
}

// Prints the root's edges and, for each child that is itself a decision, that child's edges. It
// stops at two levels and prints only the header lines when the root is not a decision.
void print_tree_dump(const ShapeTree& st) {
    const std::uint64_t root = st.tree.root;
    console_outf("[TREE DUMP] flop_root = {}", root);
    const auto& nodes = st.tree.nodes;
    if (const auto* d = std::get_if<Decision>(&nodes[root])) {
        console_outf("  Root: {} to_act, {} edges:", player_name(d->to_act), d->edges.size());
        for (const Edge& e : d->edges) {
            console_outf("    {} -> node {} = {}", action_name(e.action), e.child, node_description(nodes[e.child]));
            if (const auto* d2 = std::get_if<Decision>(&nodes[e.child])) {
                for (const Edge& e2 : d2->edges) {
                    console_outf("        {} -> node {} = {}", action_name(e2.action), e2.child,
                                 node_description(nodes[e2.child]));
                }
            }
        }
    }
    console_out("[TREE DUMP] node_info[flop_root] = see build output");
}

ExploitabilityResult check_exploitability(const FlopSolveState& s) {
    // !(pot > 0) also catches a NaN pot, which pot <= 0 would not. Such a pot gives a default
    // result instead of being divided by.
    if (!(s.pot > 0.0)) return {};
    return exploitability(s.engine(), s.tables, s.pot);
}

// Nothing means solve_cancel_requested stopped the check. A non-positive pot is not a cancel, so
// it answers an empty result rather than nothing.
std::optional<ExploitabilityResult> check_exploitability_unless_stopped(const FlopSolveState& s, EvCapture* capture) {
    if (!(s.pot > 0.0)) return ExploitabilityResult{};
    return exploitability_unless_stopped(s.engine(), s.tables, s.pot, solve_cancel_requested, capture);
}

void print_perf_line(const CounterTally& c, std::uint64_t iterations) {
    // The iteration count is raised to at least 1, so zero iterations never divides by zero. Call
    // counts are divided as integers and truncate.
    const std::uint64_t n = std::max<std::uint64_t>(iterations, 1);
    const double nn = static_cast<double>(n);
    // The counters hold nanoseconds, so dividing by 1e6 gives milliseconds. For example,
    // terminal_ns 3e9 and decision_ns 1e9 over 10 iterations print terminal=300ms/iter at 75% and
    // decision=100ms/iter at 25%.
    const double tns = static_cast<double>(c.terminal_ns), dns = static_cast<double>(c.decision_ns);
    const double both = tns + dns;
    console_outf("  PERF: terminal={:.0f}ms/iter ({} calls, {:.0f}%) | decision={:.0f}ms/iter ({} calls, {:.0f}%) | "
                 "sum={:.0f}ms/iter | pruned={}/iter | act_pruned_h={}/iter act_pruned_v={}/iter | gpu={} cpu={} dense={}",
                 tns / 1e6 / nn, c.terminal_calls / n, both > 0 ? 100.0 * tns / both : 0.0, dns / 1e6 / nn,
                 c.decision_calls / n, both > 0 ? 100.0 * dns / both : 0.0, both / 1e6 / nn, c.pruned / n,
                 c.act_pruned_h / n, c.act_pruned_v / n, c.gpu, c.cpu, c.dense);
}

// The threads a discounted solve's loop walks on: the pool's, and the
// solve's own beside them unless it is told to wait.
std::size_t discounted_loop_threads() {
    return worker_pool_size() + (discounted_settings().every_core ? 1 : 0);
}

// Possible pairs per context of one level, as a share of h x v, in percent:
// min, mean and max, with the pair counts at the extremes.
struct DensityFigures {
    double lo = 0, avg = 0, hi = 0;
    std::uint64_t nlo = 0, nhi = 0;
};

// Each context's possible pair count comes from meet_products of the hero side against an all-ones
// villain vector. The products are summed and rounded to the nearest integer, and percentages are
// taken against `entries` (h x v).
DensityFigures level_density(const Engine& e, std::uint8_t level, std::uint64_t entries) {
    const std::uint64_t n = e.deals.contexts(level);
    // Contexts are counted in parallel; each result goes to its own slot, so the min, max and mean
    // loop below reads them in context order.
    const std::vector<std::uint64_t> pairs = parallel_map<std::uint64_t>(n, [&](std::size_t ctx) {
        const std::uint32_t nh = e.deals.hero_live[level].count(ctx), nv = e.deals.villain_live[level].count(ctx);
        std::vector<double> ones(nv, 1.0), meet(nh, 0.0);
        meet_products(side_at(e.deals, true, level, ctx), ones, meet);
        double total = 0.0;
        for (double m : meet) total += m;
        return static_cast<std::uint64_t>(total + 0.5);
    });
    DensityFigures f;
    double sum = 0.0;
    for (std::size_t k = 0; k < pairs.size(); ++k) {
        // With zero entries every share is 0% rather than a division by zero.
        const double d = entries > 0 ? 100.0 * static_cast<double>(pairs[k]) / static_cast<double>(entries) : 0.0;
        // The first context seeds the minimum and maximum, and later ones only narrow them. The
        // pair counts are tracked separately from the percentages.
        f.lo = k == 0 ? d : std::min(f.lo, d);
        f.hi = k == 0 ? d : std::max(f.hi, d);
        f.nlo = k == 0 ? pairs[k] : std::min(f.nlo, pairs[k]);
        f.nhi = k == 0 ? pairs[k] : std::max(f.nhi, pairs[k]);
        sum += d;
    }
    // With no contexts the mean stays 0 instead of dividing by zero.
    f.avg = pairs.empty() ? 0.0 : sum / static_cast<double>(pairs.size());
    return f;
}

// Whether the warm start groups deal contexts by suit symmetry. It starts on and is changed only
// through set_deal_classes_for_tests.
bool deal_classes_on = true;

// The spot as the solve reads it: the board and both ranges with the board's
// combos taken out, their weights (negative ones as 0) and texts.
struct FlopSpot {
    std::vector<std::uint8_t> board;
    std::vector<ParsedHand> hero, villain;
    std::vector<Combo> hero_combos, villain_combos;
    std::vector<CardPair> hero_pairs, villain_pairs;
    std::vector<double> hero_w, villain_w;
    std::uint64_t h = 0, v = 0;
};

// Nothing when the board is not three distinct cards or a range is empty or
// too large (each said on the console).
std::optional<FlopSpot> read_flop_spot(const SolveFlopInput& input) {
    console_out("?? SOLVE_FLOP CALLED");
    console_outf("   Board (3 cards): {}", fmt_list_quoted(input.board));
    FlopSpot spot;
    spot.hero = parse_hands(input.hero_range);
    spot.villain = parse_hands(input.villain_range);
    if (input.board.size() != 3) {
        console_outf("   ? SOLVE_FLOP: need exactly 3 board cards, got {}", input.board.size());
        return std::nullopt;
    }
    BoardCards board;
    for (std::size_t k = 0; k < 3; ++k) {
        const auto id = parse_board_card(input.board[k]);
        // A card equal to one already accepted is refused as well, so the three board ids are
        // distinct.
        if (!id || std::find(spot.board.begin(), spot.board.end(), *id) != spot.board.end()) {
            console_outf("   ? SOLVE_FLOP: board card {} is not a valid, distinct card", quote_str(input.board[k]));
            return std::nullopt;
        }
        board.slots[k] = *id;
        spot.board.push_back(*id);
    }
    // Combos that share a card with the board are dropped before counts and weights are taken, so
    // h and v count only playable combos.
    spot.hero = remove_board_blocked(std::move(spot.hero), board);
    spot.villain = remove_board_blocked(std::move(spot.villain), board);
    // A range left empty after the board's cards are taken out is refused with no console line of
    // its own.
    if (spot.hero.empty() || spot.villain.empty()) return std::nullopt;
    // Each side may hold at most 65536 combos; a larger range is refused.
    if (spot.hero.size() > 65536 || spot.villain.size() > 65536) {
        console_out("   ? SOLVE_FLOP: a range holds more than 65536 combos");
        return std::nullopt;
    }
    spot.hero_combos = combos_of(spot.hero);
    spot.villain_combos = combos_of(spot.villain);
    spot.hero_pairs = card_pairs(spot.hero);
    spot.villain_pairs = card_pairs(spot.villain);
    spot.h = spot.hero.size();
    spot.v = spot.villain.size();
    // The weights are matched by index to the combos left after the board's cards were removed.
    spot.hero_w = clamped_weights(input.hero_range_weights, spot.h);
    spot.villain_w = clamped_weights(input.villain_range_weights, spot.v);
    return spot;
}

void tell_ranges(const SolveFlopInput& input, const FlopSolveState& s) {
    console_errf("[FLOP DIAG] Hero combos: {}, Villain combos: {}", s.hero_combo_texts.size(),
                 s.villain_combo_texts.size());
    console_errf("[FLOP DIAG] Hero keys (first 10): {}", first_keys(s.hero_combo_texts));
    console_errf("[FLOP DIAG] Villain keys (first 10): {}", first_keys(s.villain_combo_texts));
    auto first_weights = [](const std::vector<double>& w) {
        return fmt_number_list(std::span(w.data(), std::min<std::size_t>(w.size(), 10)));
    };
    console_errf("[FLOP DIAG] Hero range_weights len: {}, first 10: {}", input.hero_range_weights.size(),
                 first_weights(input.hero_range_weights));
    console_errf("[FLOP DIAG] Villain range_weights len: {}, first 10: {}", input.villain_range_weights.size(),
                 first_weights(input.villain_range_weights));
}

struct SpotBuckets {
    BucketMap hero, villain;
    // The bucket game is smaller than the combo game on both sides.
    bool smaller(const FlopSpot& spot) const {
        // A side with zero buckets is never smaller, so the warm start is skipped. For example, 40
        // buckets for 120 hero combos and 30 for 90 villain combos qualify, but 90 buckets for 90
        // villain combos does not.
        return hero.n_buckets > 0 && villain.n_buckets > 0 && hero.n_buckets < spot.h && villain.n_buckets < spot.v;
    }
};

SpotBuckets bucket_spot(const FlopSpot& spot) {
    SpotBuckets b{build_bucket_map(spot.hero_pairs, spot.board, spot.hero_w),
                  build_bucket_map(spot.villain_pairs, spot.board, spot.villain_w)};
    const std::uint64_t hb = b.hero.n_buckets, vb = b.villain.n_buckets;
    console_outf("   [BUCKET] Hero: {} combos → {} buckets ({:.1f}× reduction)", spot.h, hb,
                 static_cast<double>(spot.h) / static_cast<double>(std::max<std::uint64_t>(hb, 1)));
    console_outf("   [BUCKET] Villain: {} combos → {} buckets ({:.1f}× reduction)", spot.v, vb,
                 static_cast<double>(spot.v) / static_cast<double>(std::max<std::uint64_t>(vb, 1)));
    console_outf("   [SUIT ISO] Hero: {} groups   Villain: {} groups (subset of buckets)",
                 suit_iso_groups(spot.hero_pairs, spot.board).n_groups,
                 suit_iso_groups(spot.villain_pairs, spot.board).n_groups);
    return b;
}

void tell_density(const Engine& engine, std::uint64_t h, std::uint64_t v) {
    // h x v is the denominator of every density. Levels 2, 1 and 0 are the river, turn and flop
    // contexts.
    const std::uint64_t entries = h * v;
    const DensityFigures r = level_density(engine, 2, entries);
    const DensityFigures t = level_density(engine, 1, entries);
    const DensityFigures f = level_density(engine, 0, entries);
    console_outf("   [DENSITY] River matrices (h×v = {}×{} = {} entries):", h, v, entries);
    console_outf("     hv: min={:.1f}% avg={:.1f}% max={:.1f}% (nnz range: {}..{})", r.lo, r.avg, r.hi, r.nlo, r.nhi);
    console_outf("   [DENSITY] Turn matrices: min={:.1f}% avg={:.1f}% max={:.1f}%", t.lo, t.avg, t.hi);
    console_outf("   [DENSITY] Flop base: {:.1f}% ({} nnz / {})", f.avg, f.nlo, entries);
}

// The turn and river cards and their contexts; false on a cancel meanwhile.
bool deal_runouts(const FlopSpot& spot, FlopSolveState& s, SolveFigures& figures) {
    // Every card off the board is a turn card, in card order; the deal
    // contexts below list them the same way.
    std::vector<std::string> turn_names;
    for (std::uint8_t id = 0; id < 52; ++id)
        if (std::find(spot.board.begin(), spot.board.end(), id) == spot.board.end())
            turn_names.push_back(format_card(id));
    // The console shows at most five turn names.
    const std::vector<std::string> first5(turn_names.begin(),
                                          turn_names.begin() + std::min<std::size_t>(5, turn_names.size()));
    console_outf("   Turn cards: {} total (first 5: {})", turn_names.size(), fmt_list_quoted(first5));
    console_outf("   [POOL] Worker pool: {}", worker_pool_description());

    const auto precompute_start = Clock::now();
    // The deal contexts are built from the board and each side's combos with their clamped
    // weights. The turn and river names stored below come from these deals, not from turn_names.
    s.deals = build_flop_deals(spot.board, player_combos(spot.hero_combos, spot.hero_w),
                               player_combos(spot.villain_combos, spot.villain_w));
    const std::uint64_t turn_count = s.deals.first_cards.size();
    s.rivers_per_turn = s.deals.second_count;
    // river_cards_by_turn[i] holds turn i's river names in the deals' order. river_root relies on
    // that order when it maps a river name to a chance child.
    for (std::size_t i = 0; i < turn_count; ++i) {
        s.turn_cards.push_back(format_card(s.deals.first_cards[i]));
        std::vector<std::string> names;
        for (std::uint8_t r : s.deals.second_cards[i]) names.push_back(format_card(r));
        s.river_cards_by_turn.push_back(std::move(names));
    }
    // The console keeps the names of the board-by-board equity matrices the
    // deal contexts replaced: a runout's context stands for its river matrix,
    // a turn card's for its turn matrix, its possible pairs for the stored
    // entries.
    const std::uint64_t runouts = s.deals.contexts(2), turn_contexts = s.deals.contexts(1);
    console_outf("   Precomputed {} equity matrices ({}×{}) in {:.1f}s [parallel]", runouts, turn_count,
                 s.rivers_per_turn, seconds_since(precompute_start));
    if (stopped_in_setup(figures, "FLOP", "deal contexts")) return false;
    console_outf("   Precomputed: {} river matrices ({} turn × {} river), {} turn matrices, 1 flop base", runouts,
                 turn_count, s.rivers_per_turn, turn_contexts);
    // The combo units are set only after the cancel test, so a cancelled deal returns without
    // them.
    s.units = combo_units(s.deals);
    return true;
}

// Each street's bet sizes, a pot-half bet where none are given.
struct StreetSizes {
    std::vector<double> flop, turn, river;
};

StreetSizes street_sizes(const SolveFlopInput& input) {
    // An empty size list for a street becomes the single size 0.5. A given list is used as it
    // stands, order included.
    auto sizes_or_default = [](const std::vector<double>& v) { return v.empty() ? std::vector<double>{0.5} : v; };
    return {sizes_or_default(input.flop_bet_sizes), sizes_or_default(input.turn_bet_sizes),
            sizes_or_default(input.river_bet_sizes)};
}

// The betting shapes of the three streets, for the method's way of sharing
// states.
void build_tree(const SolveFlopInput& input, const StreetSizes& sizes, FlopSolveState& s) {
    // Both players get input.stack. The turn and river counts come from the deals, so the tree's
    // chance nodes line up with the deal contexts.
    s.shapes = build_flop_shapes(input.pot, input.stack, input.stack, sizes.flop, sizes.turn, sizes.river,
                                 s.deals.first_cards.size(), s.rivers_per_turn, state_sharing(input.method));
    console_outf("   Flop tree: {} nodes, {} flop-chance nodes", s.shapes.expanded_nodes, s.shapes.first_ends.size());
    print_tree_dump(s.shapes);
    console_outf("  [FLOP] turn_card_map: {} nodes mapped", s.shapes.expanded_nodes);
    console_outf("  [FLOP] Betting shapes: {} nodes, each street's shape shared by the cards dealt above it",
                 s.shapes.tree.nodes.size());
}

// Thirty iterations of the bucket game in the combo tables' rows, expanded to
// every combo; the strategy sums start over after it.
void warm_start(const FlopSpot& spot, const SpotBuckets& buckets, FlopSolveState& s, std::uint64_t iterations,
                SolveFigures& figures) {
    const std::uint64_t hb = buckets.hero.n_buckets, vb = buckets.villain.n_buckets;
    console_outf("  [WARM-START] Phase 1: Running {} bucketed iterations ({}×{} buckets vs {}×{} combos)",
                 kWarmStartIterations, hb, vb, spot.h, spot.v);
    const auto start = Clock::now();
    // Each combo maps to its bucket on the same deal contexts, so the bucket game is hb x vb per
    // runout context.
    UnitSpace bucket_space =
        bucket_units(s.deals, buckets.hero.bucket_of_combo, hb, buckets.villain.bucket_of_combo, vb);
    if (deal_classes_on) {
        const std::vector<SuitPerm> perms =
            absent_suit_symmetries(spot.board, spot.hero_pairs, spot.hero_w, spot.villain_pairs, spot.villain_w);
        set_deal_classes(bucket_space, s.deals, perms);
        // The class counts are told only when there are two or more permutations.
        if (perms.size() > 1) {
            std::uint64_t turn_classes = 0, runout_classes = 0;
            // A context is a class representative when class_rep maps it to itself, so counting
            // those gives the number of classes.
            for (std::uint64_t c = 0; c < s.deals.contexts(1); ++c) turn_classes += bucket_space.class_rep[1][c] == c;
            for (std::uint64_t c = 0; c < s.deals.contexts(2); ++c) runout_classes += bucket_space.class_rep[2][c] == c;
            console_outf("  [WARM-START] Suit symmetry: {} turn cards in {} classes, {} runouts in {} classes",
                         s.deals.contexts(1), turn_classes, s.deals.contexts(2), runout_classes);
        }
    }
    const Engine bucket_engine{s.shapes, s.deals, bucket_space};
    const WarmStartPlan plan = warm_start_plan(s.shapes);
    // A cancel ends the bucket iterations early. The regrets gathered so far are still expanded
    // and the sums still reset below.
    for (std::uint64_t t = 1; t <= kWarmStartIterations; ++t) {
        if (solve_cancel_requested.load()) {
            console_outf("[FLOP] Cancelled during warm-start at iter {}/{}", t, kWarmStartIterations);
            break;
        }
        warm_start_iteration(bucket_engine, plan, s.tables);
    }
    expand_bucket_regrets(bucket_engine, s.tables);
    reset_strategy_sums(s.tables);
    console_outf("  [WARM-START] Phase 1 complete: {} bucketed iters in {}ms", kWarmStartIterations,
                 std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
    // The figure is timed through the expansion and the reset, not just the iterations.
    figures.warm_start_seconds = seconds_since(start);
    console_outf("  [WARM-START] Phase 2: Continuing with per-combo CFR+ ({} iters)", iterations);
}

// The device for the terminals, when one is present and the spot is large
// enough (the matrix set must go before the device it was uploaded to).
struct GpuTerminals {
    GpuContextPtr device;
    std::unique_ptr<GpuMatrixSet> matrices;
    // The members' declaration order gives the same order on destruction: matrices are destroyed
    // first, then device.
    void release() {
        matrices.reset();
        device.reset();
    }
};

// There are three outcomes: no device; a device but a spot below the dispatch threshold, where the
// device is held and matrices stay empty; or uploaded matrices. Callers test matrices, not device,
// to choose the GPU path.
GpuTerminals open_gpu_terminals(const FlopSolveState& s, std::uint64_t h, std::uint64_t v) {
    GpuTerminals g;
    g.device = open_gpu_device(GpuAdapterPolicy::DiscreteOnly);
    if (!g.device) {
        console_out("   [GPU] No GPU detected, using CPU-only path");
    } else if (!gpu_preupload_wanted(h, v)) {
        console_outf("   [GPU] h×v={} < threshold {}, using CPU path", h * v, kGpuDispatchThreshold);
    } else {
        console_outf("   [GPU] GPU acceleration ENABLED for terminal nodes (threshold: h×v > {})", kGpuDispatchThreshold);
        const ContextMatrices m = build_context_matrices(s.deals);
        g.matrices = preupload_gpu_matrices(*g.device, m.second, m.first, m.root);
    }
    return g;
}

// What the iteration loop hands on to the results: the walk of the last check
// when no iteration ran after it (its EVs are the results'), and the
// discounted method's outcome.
struct LoopEnd {
    // Filled by the CFR+ loop's checks. It is handed to the results only when final_capture is
    // set.
    EvCapture capture;
    bool final_capture = false;
    std::optional<DiscountedOutcome> outcome;
};

// Holds references to state that run_solve owns, so a FlopLoop must not outlive the solve call
// that built it.
struct FlopLoop {
    const SolveFlopInput& input;
    FlopSolveState& s;
    const GpuTerminals& gpu;
    std::uint64_t iterations = 0;
    std::uint64_t warmup = 0;
    bool debug = false;
    std::filesystem::path debug_dir;
    Clock::time_point solve_start;
    SolveFigures& figures;
};

// One check after iteration t; nothing when a cancel cut it short. With
// `capture`, the walk under the average strategies is kept for the results.
std::optional<double> flop_check(const FlopLoop& l, std::uint64_t t, EvCapture* capture) {
    const auto checked = check_exploitability_unless_stopped(l.s, capture);
    if (!checked) {
        console_outf("[FLOP CFR] Cancelled during the check after iteration {}/{}", t, l.iterations);
        return std::nullopt;
    }
    // Exploitability is taken as a percent of the pot; for example, 1.5 chips against a pot of 100
    // gives 1.5%.
    const double pct = flop_exploit_pct(checked->exploitability, l.s.pot);
    // Each completed check adds a trace point: the iteration, the seconds since the whole solve
    // began (setup included) and the percent.
    l.figures.trace.push_back({t, seconds_since(l.solve_start), pct});
    if (l.debug)
        append_check_block(l.debug_dir, t, *checked, pct,
                           flop_check_status(pct, checked->hero_br_gain, checked->villain_br_gain), l.s.shapes,
                           l.s.deals, l.s.tables);
    return pct;
}

// The suit classes a discounted flop solve walks, their tables' layout set.
ComboClasses flop_classes(const FlopSpot& spot, FlopSolveState& s) {
    const std::vector<SuitPerm> perms =
        absent_suit_symmetries(spot.board, spot.hero_pairs, spot.hero_w, spot.villain_pairs, spot.villain_w);
    return prepare_classes(s.deals, perms, [&](const ComboClasses& classes) {
        const auto reps = representative_counts(classes, s.deals);
        console_outf("  [SUIT ISO] Walking {} of {} turn cards and {} of {} runouts (suit-symmetric deals)", reps[1],
                     s.deals.contexts(1), reps[2], s.deals.contexts(2));
    });
}

// The discounted solve runs its own loop, checks and stopping. This function supplies the target,
// cap, pot, classes and GPU handles, plus a callback that records each check the way flop_check
// does.
void loop_discounted(const FlopLoop& l, const ComboClasses& classes, LoopEnd& end) {
    DiscountedSolve solve;
    solve.target_pct = discounted_target(l.input.target_exploitability);
    solve.cap = l.iterations;
    solve.pot = l.s.pot;
    solve.classes = &classes;
    // The device is handed on only when matrices were uploaded, the same test the CFR+ loop makes.
    solve.base.gpu = l.gpu.matrices ? l.gpu.device.get() : nullptr;
    solve.base.gpu_matrices = l.gpu.matrices.get();
    solve.label = "FLOP CFR";
    solve.checked = [&](std::uint64_t t, const ExploitabilityResult& r, double pct) {
        l.figures.trace.push_back({t, seconds_since(l.solve_start), pct});
        if (l.debug)
            append_check_block(l.debug_dir, t, r, pct, flop_check_status(pct, r.hero_br_gain, r.villain_br_gain),
                               l.s.shapes, l.s.deals, l.s.tables);
    };
    // The outcome is reported in keep_results. Its iteration count and stop flag are expected to
    // come back through figures.
    end.outcome = run_discounted_solve(l.s.engine(), l.s.tables, solve, l.figures);
}

void loop_cfr_plus(const FlopLoop& l, LoopEnd& end, Clock::time_point cfr_start) {
    const Engine engine = l.s.engine();
    std::uint32_t early = 0;
    for (std::uint64_t t = 1; t <= l.iterations; ++t) {
        // A cancel before an iteration leaves figures.iterations at the last iteration started, so
        // zero means none ran.
        if (solve_cancel_requested.load()) {
            console_outf("[FLOP CFR] Cancelled at iteration {}/{}", t, l.iterations);
            l.figures.stopped = true;
            break;
        }
        solver_progress_current.store(t);
        l.figures.iterations = t;
        // At the first iteration after the warm-up the strategy sums are zeroed, so the averages
        // cover only iterations from warmup+1 on. With warmup 0 this reset happens at t = 1.
        if (t == l.warmup + 1) reset_strategy_sums(l.s.tables);
        const auto iter_start = Clock::now();
        CfrIteration it{t, l.warmup, true};
        if (l.gpu.matrices) {
            it.gpu = l.gpu.device.get();
            it.gpu_matrices = l.gpu.matrices.get();
        }
        cfr_iteration(engine, l.s.tables, it);
        // In debug mode, console progress is printed for the first iteration, each 500th and the
        // last.
        if (l.debug && (t == 1 || t % 500 == 0 || t == l.iterations)) {
            const double total = seconds_since(cfr_start);
            console_outf("  [FLOP MCCFR] iter {}/{} in {}ms (avg {:.2f}ms/iter, {:.1f}s total, {} threads)", t,
                         l.iterations,
                         std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - iter_start).count(),
                         1000.0 * total / static_cast<double>(t), total, worker_pool_size());
        }
        // Cleared every iteration, so a capture kept earlier is not used once later iterations
        // changed the tables. Only a check sets it again.
        end.final_capture = false;
        // Checks run at t = 1, every 1000th iteration and the last. For example, 2500 iterations
        // check at 1, 1000, 2000 and 2500.
        if (!is_check_iteration(t, l.iterations)) continue;
        const auto check_start = Clock::now();
        // Only a check that may end the loop keeps its walk; such a check
        // reads river rows never averaged as the release will leave them.
        const bool may_end = t == l.iterations || t > l.warmup + 100;
        // Each check starts a fresh capture, so nothing from an earlier check's walk carries over.
        end.capture = EvCapture{};
        end.capture.recorder.below_level = 2;
        const std::optional<double> pct = flop_check(l, t, may_end ? &end.capture : nullptr);
        // A cancel during the check marks the solve stopped and leaves final_capture false.
        if (!pct) {
            l.figures.stopped = true;
            break;
        }
        l.figures.check_seconds += seconds_since(check_start);
        l.figures.checks += 1;
        l.figures.exploitability_pct = *pct;
        // The run counts qualifying checks in a row. A check qualifies only after warmup+100 at
        // 0.3% of pot or less, and any other check resets the run to 0.
        early = next_early_stop_count(early, t, l.warmup, *pct);
        end.final_capture = may_end && end.capture.complete;
        // A run of kEarlyStopRun qualifying checks ends the loop. That check is the last one, so
        // its capture stays when it is complete.
        if (early >= kEarlyStopRun) {
            if (l.debug) append_early_stop(l.debug_dir, t, *pct, early);
            console_outf("   [EARLY STOP] Flop solver converged at iter {} ({:.4f}% pot)", t, *pct);
            break;
        }
    }
}

// The console's closing figures of the loop: its time, the terminals' share
// and the walk's profile per iteration. A CFR+ solve tells them as it always
// has (its planned count; the terminals' time summed over the threads against
// the wall time); a discounted solve over the iterations it ran, and the
// terminals' time as a share of what its threads had (threads x wall time).
void tell_loop_end(const FlopLoop& l, Clock::time_point cfr_start, std::uint64_t iterations_told,
                   const FlopLogInfo& log_info) {
    const double cfr_s = seconds_since(cfr_start);
    const double grand = seconds_since(l.solve_start);
    console_outf("   ✅ Flop CFR done: {} iters in {:.1f}s ({:.1f} min). Logs: flop_exploitability_log.txt",
                 iterations_told, cfr_s, cfr_s / 60.0);
    console_outf("   ✅ Grand total (precompute + warmstart + CFR): {:.1f}s ({:.1f} min)", grand, grand / 60.0);
    const CounterTally c = read_traversal_counters();
    const double term_ms = static_cast<double>(c.terminal_ns) / 1e6;
    // The solve's wall time in milliseconds, measured from cfr_start, so the GPU upload before the
    // loop is included.
    const double total_ms = 1000.0 * cfr_s;
    if (l.input.method == SolveMethod::Discounted) {
        const std::size_t threads = discounted_loop_threads();
        const double thread_ms = total_ms * static_cast<double>(threads);
        // For example, 4000 ms in terminals over a 1000 ms solve on 8 threads is 50% of the
        // threads' time.
        console_outf("   [TERMINAL TIMING] {:.0f}ms in terminals / ({:.0f}ms total solve × {} threads) = {:.1f}% of "
                     "the threads' time ({} terminal calls)",
                     term_ms, total_ms, threads, thread_ms > 0 ? term_ms / thread_ms * 100.0 : 0.0, c.terminal_calls);
    } else {
        console_outf("   [TERMINAL TIMING] {:.0f}ms in terminals / {:.0f}ms total solve = {:.1f}% of solve time ({} "
                     "terminal calls)",
                     term_ms, total_ms, total_ms > 0 ? term_ms / total_ms * 100.0 : 0.0, c.terminal_calls);
    }
    print_perf_line(c, iterations_told);
    if (l.debug)
        append_benchmark_row(l.debug_dir, log_info, FlopBenchmarkTimes{grand - cfr_s, cfr_s, grand, term_ms},
                             check_exploitability(l.s));
}

// After the loop: the river regrets released (they served the loop only; the
// average strategies read the same without them, and they are half the
// tables), the results built and the solve kept for the queries.
SolveTurnOutput keep_results(const SolveFlopInput& input, FlopSolveState&& s, LoopEnd& end, std::uint64_t iterations,
                             std::uint64_t warmup, SolveFigures& figures) {
    const auto release_start = Clock::now();
    // Sums are added to only after the warm-up (and zeroed when it ends).
    release_regrets(s.shapes, s.deals, s.tables, kReleasedLevel, figures.iterations <= warmup);
    figures.release_seconds = seconds_since(release_start);
    // The capture goes to the results only when the loop ended on a complete one; otherwise they
    // get nullptr.
    SolveTurnOutput out = build_flop_results(s, end.final_capture ? &end.capture : nullptr, &figures);
    // Only a discounted solve has an outcome, so only it adds its report to the output.
    if (end.outcome)
        report_discounted(*end.outcome, discounted_target(input.target_exploitability), iterations, s.tables.storage,
                          out);
    // The state moves into the retained slot and replaces any earlier solve, so `s` is not used
    // after this.
    replace_retained_flop_solve(std::move(s));
    console_out("   [PHASE2 EV] Retained solved CFR state for lazy local-EV queries");
    return out;
}

SolveTurnOutput run_solve(const SolveFlopInput& input, Clock::time_point solve_start, SolveFigures& figures,
                          const TablesGate& gate) {
    std::optional<FlopSpot> spot = read_flop_spot(input);
    // A refused spot returns an empty output before any state is built or any log is opened.
    if (!spot) return {};
    FlopSolveState s;
    s.pot = input.pot;
    s.hero_combo_texts = texts_of(spot->hero);
    s.villain_combo_texts = texts_of(spot->villain);
    tell_ranges(input, s);
    const SpotBuckets buckets = bucket_spot(*spot);
    // Each stop test between setup steps returns an empty output and leaves the retained solve
    // untouched.
    if (stopped_in_setup(figures, "FLOP", "buckets") || !deal_runouts(*spot, s, figures)) return {};
    tell_density(s.engine(), spot->h, spot->v);
    if (stopped_in_setup(figures, "FLOP", "matrices")) return {};
    // The bucket game is played on the same runout contexts, hb x vb units each.
    console_outf("   [BUCKET] BucketContext built: {} bucket-equity matrices ({}×{})", s.deals.contexts(2),
                 buckets.hero.n_buckets, buckets.villain.n_buckets);
    const StreetSizes sizes = street_sizes(input);
    build_tree(input, sizes, s);
    if (stopped_in_setup(figures, "FLOP", "tree")) return {};

    const bool discounted = input.method == SolveMethod::Discounted;
    // An explicit iteration count wins; otherwise each method has its own default.
    const std::uint64_t iterations =
        input.iterations.value_or(discounted ? kDefaultDiscountedIterations : kDefaultFlopIterations);
    // The discounted method has no warm-up, and the CFR+ warm-up comes from flop_warmup.
    const std::uint64_t warmup = discounted ? 0 : flop_warmup(iterations, input.warmup_iters);
    TableStorage storage = table_storage(input.method, input.storage);
    const ComboClasses classes = discounted ? flop_classes(*spot, s) : ComboClasses{};
    if (stopped_in_setup(figures, "FLOP", "suit classes")) return {};
    // An optional gate decides whether tables of this storage may be allocated, and a refusal is
    // recorded as a setup stop.
    if (gate && !gate(storage)) {
        stopped_in_setup(figures, "FLOP", "room for the tables");
        return {};
    }
    // The tables' byte count is tested against memory before anything is allocated.
    if (!memory_fits("FLOP", "CFR tables", cfr_table_bytes(s.shapes, s.deals, storage))) return {};
    s.tables = new_cfr_tables(s.shapes, s.deals, storage, &solve_cancel_requested);
    if (stopped_in_setup(figures, "FLOP", "tables")) return {};
    // The warm start runs only for CFR+ when both sides' bucket games are smaller than their combo
    // games.
    if (!discounted && buckets.smaller(*spot))
        warm_start(*spot, buckets, s, iterations, figures);
    else if (discounted && buckets.smaller(*spot))
        console_out("  [WARM-START] Skipped (the discounted method starts from zero regrets)");
    else
        console_out("  [WARM-START] Skipped (no buckets or bucket count ≥ combo count)");

    const bool debug = debug_enabled();
    const auto debug_dir = resolve_flop_debug_dir();
    const std::uint64_t turn_count = s.deals.first_cards.size();
    const FlopLogInfo log_info{input.board, turn_count, s.rivers_per_turn, spot->h, spot->v, iterations, warmup,
                               sizes.flop, sizes.turn, sizes.river, input.pot, s.hero_combo_texts,
                               s.villain_combo_texts, buckets.hero.n_buckets, buckets.villain.n_buckets, discounted};
    if (debug) open_flop_logs(debug_dir, log_info);
    // A discounted solve visits every runout (of its suit classes, one of
    // each), one player at a time.
    const bool block = turn_count >= 9 && !discounted;
    if (discounted)
        console_outf("  [FLOP] Full traversal: up to {} iterations × {} of {} runouts/iter (block_mccfr=false, "
                     "alternating=true)",
                     iterations, representative_counts(classes, s.deals)[2], s.deals.contexts(2));
    else
        console_outf("  [FLOP] {} traversal: {} iterations × {} runouts/iter (block_mccfr={}, alternating=false)",
                     block ? "Block MCCFR" : "Full", iterations, turn_count * s.rivers_per_turn, block);
    // cfr_start is taken before the GPU upload and the counter reset, so the CFR time reported
    // later includes the upload.
    const auto cfr_start = Clock::now();
    reset_traversal_counters();
    GpuTerminals gpu = open_gpu_terminals(s, spot->h, spot->v);
    if (stopped_in_setup(figures, "FLOP", "terminals")) return {};
    // The progress total keeps only its low 32 bits; for example, 5000000000 iterations show as
    // 705032704.
    solver_progress_total.store(iterations & 0xFFFFFFFFu);
    solver_progress_current.store(0);
    figures.setup_seconds = seconds_since(solve_start);
    const auto loop_start = Clock::now();
    const FlopLoop loop{input, s, gpu, iterations, warmup, debug, debug_dir, solve_start, figures};
    LoopEnd end;
    if (discounted) loop_discounted(loop, classes, end);
    else loop_cfr_plus(loop, end, cfr_start);
    figures.loop_seconds = seconds_since(loop_start);
    tell_loop_end(loop, cfr_start, discounted ? figures.iterations : iterations, log_info);
    // A capture not meant for the results is dropped here, before the results are built.
    if (!end.final_capture) end.capture = EvCapture{};
    // The GPU is released before the results are built and the state is retained, whether or not
    // the solve gives a result.
    gpu.release();
    // Stopped before its first iteration: its tables hold nothing solved, so
    // there is no result, and the kept one stays.
    if (figures.stopped && figures.iterations == 0) return {};
    return keep_results(input, std::move(s), end, iterations, warmup, figures);
}

}  // namespace

std::uint64_t flop_warmup(std::uint64_t iterations, std::optional<std::uint64_t> warmup_iters) {
    // An explicit positive warm-up wins. Zero or none means a quarter of the iterations from 200
    // iterations up: 1000 gives 250, and 199 gives 0.
    if (warmup_iters && *warmup_iters > 0) return *warmup_iters;
    return iterations >= 200 ? iterations / 4 : 0;
}

double flop_exploit_pct(double exploitability, double pot) {
    // A pot at or below 1e-9 gives 0% rather than a huge or infinite figure.
    return pot > 1e-9 ? 100.0 * exploitability / pot : 0.0;
}

std::string flop_check_status(double pct, double hero_gain, double villain_gain) {
    // A best-response gain below -1e-6 on either side is NEG whatever the percent. Otherwise the
    // bands are inclusive: 20.0 is OK, 20.1 MED and 50.1 HIGH.
    if (hero_gain < -1e-6 || villain_gain < -1e-6) return "NEG";
    if (pct <= 20.0) return "OK";
    if (pct <= 50.0) return "MED";
    return "HIGH";
}

bool is_check_iteration(std::uint64_t t, std::uint64_t iterations) {
    // The last iteration is always checked, even when it is not a multiple of 1000.
    return t == 1 || t % 1000 == 0 || t == iterations;
}

std::uint32_t next_early_stop_count(std::uint32_t count, std::uint64_t t, std::uint64_t warmup, double pct) {
    // For example, with warmup 250, checks up to iteration 350 never count, whatever their
    // percent.
    return (t > warmup + 100 && pct <= 0.3) ? count + 1 : 0;
}

void set_deal_classes_for_tests(bool on) { deal_classes_on = on; }

SolveTurnOutput solve_flop_spot(const SolveFlopInput& input, SolveFigures* figures, const TablesGate& gate) {
    const auto start = Clock::now();
    // Until this solve's loop sets its own, no convergence figures are its.
    solver_convergence_active.store(false);
    SolveFigures local;
    // Without the caller's figures, a local set collects them and is discarded on return.
    SolveFigures& f = figures != nullptr ? *figures : local;
    const KeepAwakeScope keep_awake;  // withdrawn on every return path
    try {
        SolveTurnOutput out = run_solve(input, start, f, gate);
        f.total_seconds = seconds_since(start);
        return out;
    } catch (const std::bad_alloc&) {
        console_out("   ? SOLVE_FLOP ran out of memory");
        throw;  // the caller reports it
    } catch (const std::exception& e) {
        console_outf("   ? SOLVE_FLOP failed: {}", e.what());
    } catch (...) {
        console_out("   ? SOLVE_FLOP failed");
    }
    return {};
}

}  // namespace tevlo
