/*
 * Runs one flop solve from the request to the result. It checks the board and ranges, lists every
 * turn and river runout, and builds equity matrices for each runout, each turn and the flop. It
 * then runs a bucketed warm start and the per-combo CFR loop, with optional GPU help for
 * terminals, periodic exploitability checks and early stop. FlopSolveState `s` gathers the
 * matrices, tree and storage, and global atomics carry cancel requests and progress. Order
 * matters: bucket data is freed before the main loop, the GPU set goes before its device, and
 * results are built before `s` is moved into retention.
 */
#include "flop/flop_solve.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <fstream>
#include <limits>
#include <thread>

#include "common/console.h"
#include "common/keep_awake.h"
#include "common/memory_info.h"
#include "common/format.h"
#include "common/solve_control.h"
#include "common/worker_pool.h"
#include "flop/best_response.h"
#include "flop/bucketing.h"
#include "flop/cfr_storage.h"
#include "flop/flop_cfr_iteration.h"
#include "flop/flop_diagnostics.h"
#include "flop/flop_results.h"
#include "flop/flop_solve_state.h"
#include "flop/flop_tree.h"
#include "flop/gpu_compute.h"
#include "flop/traversal_counters.h"
#include "poker/hand_parse.h"
#include "river/debug_switch.h"
#include "river/equity_matrix.h"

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

// At most ten keys, fewer when the list is shorter.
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
    const auto r = kRanks.find(text[0]);
    const auto s = kSuits.find(text[1]);
    if (r == std::string_view::npos || s == std::string_view::npos) return std::nullopt;
    // Card ids run 0..51 as rank index × 4 + suit index; "Kh" gives 11 × 4 + 2 = 46.
    return static_cast<std::uint8_t>(r * 4 + s);
}

// Missing entries weigh 1.0, non-positive or NaN entries become 0, and entries past `n` are
// ignored; {2, -1} with n = 3 gives {2, 0, 1}.
std::vector<double> clamped_weights(std::span<const double> given, std::size_t n) {
    std::vector<double> w(n, 1.0);
    for (std::size_t i = 0; i < n && i < given.size(); ++i) w[i] = given[i] > 0.0 ? given[i] : 0.0;
    return w;
}

std::vector<CardPair> card_pairs(const std::vector<ParsedHand>& hands) {
    std::vector<CardPair> out;
    out.reserve(hands.size());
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

// Stored sparse entries as a percentage of the full h × v grid; 0 when the grid is empty.
double density_of(const EquityMatrix& m, std::uint64_t entries) {
    return entries > 0 ? 100.0 * static_cast<double>(m.sparse.val.size()) / static_cast<double>(entries) : 0.0;
}

// Saturates at the maximum, so an overflowing size estimate stays huge instead of wrapping to a
// small number.
std::uint64_t sat_add(std::uint64_t a, std::uint64_t b) {
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

std::uint64_t sat_mul(std::uint64_t a, std::uint64_t b) {
    // `a` = 0 gives 0; otherwise the product is clamped when it would exceed the maximum.
    if (a != 0 && b > std::numeric_limits<std::uint64_t>::max() / a) return std::numeric_limits<std::uint64_t>::max();
    return a * b;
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

// Prints only the root's edges and one level below them.
void print_tree_dump(const FlopTree& ft) {
    console_outf("[TREE DUMP] flop_root = {}", ft.flop_root);
    const auto& nodes = ft.tree.nodes;
    if (const auto* d = std::get_if<Decision>(&nodes[ft.flop_root])) {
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

FlopExploitabilityResult check_exploitability(const FlopSolveState& s) {
    // A non-positive or NaN pot yields a default result without running best response.
    if (!(s.pot > 0.0)) return {};
    return flop_exploitability(s.tree, s.runout_matrices, s.rivers_per_turn, s.flop_matrix, s.turn_matrices,
                               s.storage, s.pot);
}

void print_perf_line(const CounterTally& c, std::uint64_t iterations) {
    // Iterations are floored at 1 so the per-iteration figures never divide by zero; call counts
    // use integer division and truncate.
    const std::uint64_t n = std::max<std::uint64_t>(iterations, 1);
    const double nn = static_cast<double>(n);
    const double tns = static_cast<double>(c.terminal_ns), dns = static_cast<double>(c.decision_ns);
    const double both = tns + dns;
    console_outf("  PERF: terminal={:.0f}ms/iter ({} calls, {:.0f}%) | decision={:.0f}ms/iter ({} calls, {:.0f}%) | "
                 "sum={:.0f}ms/iter | pruned={}/iter | act_pruned_h={}/iter act_pruned_v={}/iter | gpu={} cpu={} dense={}",
                 tns / 1e6 / nn, c.terminal_calls / n, both > 0 ? 100.0 * tns / both : 0.0, dns / 1e6 / nn,
                 c.decision_calls / n, both > 0 ? 100.0 * dns / both : 0.0, both / 1e6 / nn, c.pruned / n,
                 c.act_pruned_h / n, c.act_pruned_v / n, c.gpu, c.cpu, c.dense);
}

SolveTurnOutput run_solve(const SolveFlopInput& input, Clock::time_point solve_start) {
    console_out("?? SOLVE_FLOP CALLED");
    console_outf("   Board (3 cards): {}", fmt_list_quoted(input.board));
    auto hero = parse_hands(input.hero_range);
    auto villain = parse_hands(input.villain_range);
    // A bad board returns an empty output.
    if (input.board.size() != 3) {
        console_outf("   ? SOLVE_FLOP: need exactly 3 board cards, got {}", input.board.size());
        return {};
    }
    BoardCards board;
    std::vector<std::uint8_t> board_ids;
    for (std::size_t k = 0; k < 3; ++k) {
        const auto id = parse_board_card(input.board[k]);
        // `board_ids` holds the cards accepted so far, so a card repeated on the board is refused.
        if (!id || std::find(board_ids.begin(), board_ids.end(), *id) != board_ids.end()) {
            console_outf("   ? SOLVE_FLOP: board card {} is not a valid, distinct card", quote_str(input.board[k]));
            return {};
        }
        board.slots[k] = *id;
        board_ids.push_back(*id);
    }
    // Combos that share a card with the board are dropped before the emptiness and size checks.
    hero = remove_board_blocked(std::move(hero), board);
    villain = remove_board_blocked(std::move(villain), board);
    if (hero.empty() || villain.empty()) return {};
    // Either range above 65536 combos after board removal refuses the solve.
    if (hero.size() > 65536 || villain.size() > 65536) {
        console_out("   ? SOLVE_FLOP: a range holds more than 65536 combos");
        return {};
    }

    FlopSolveState s;
    s.pot = input.pot;
    s.hero_combo_texts = texts_of(hero);
    s.villain_combo_texts = texts_of(villain);
    const auto hero_combos = combos_of(hero);
    const auto villain_combos = combos_of(villain);
    const auto hero_pairs = card_pairs(hero);
    const auto villain_pairs = card_pairs(villain);
    const std::uint64_t h = hero.size(), v = villain.size();
    const auto hero_w = clamped_weights(input.hero_range_weights, h);
    const auto villain_w = clamped_weights(input.villain_range_weights, v);

    console_errf("[FLOP DIAG] Hero combos: {}, Villain combos: {}", h, v);
    console_errf("[FLOP DIAG] Hero keys (first 10): {}", first_keys(s.hero_combo_texts));
    console_errf("[FLOP DIAG] Villain keys (first 10): {}", first_keys(s.villain_combo_texts));
    auto first_weights = [](const std::vector<double>& w) {
        return fmt_number_list(std::span(w.data(), std::min<std::size_t>(w.size(), 10)));
    };
    console_errf("[FLOP DIAG] Hero range_weights len: {}, first 10: {}", input.hero_range_weights.size(),
                 first_weights(input.hero_range_weights));
    console_errf("[FLOP DIAG] Villain range_weights len: {}, first 10: {}", input.villain_range_weights.size(),
                 first_weights(input.villain_range_weights));

    // Each range is grouped into buckets for the warm start; `hb` and `vb` are read now because
    // the maps are moved later.
    BucketMap hero_buckets = build_bucket_map(hero_pairs, board_ids, hero_w);
    BucketMap villain_buckets = build_bucket_map(villain_pairs, board_ids, villain_w);
    const std::uint64_t hb = hero_buckets.n_buckets, vb = villain_buckets.n_buckets;
    console_outf("   [BUCKET] Hero: {} combos → {} buckets ({:.1f}× reduction)", h, hb,
                 static_cast<double>(h) / static_cast<double>(std::max<std::uint64_t>(hb, 1)));
    console_outf("   [BUCKET] Villain: {} combos → {} buckets ({:.1f}× reduction)", v, vb,
                 static_cast<double>(v) / static_cast<double>(std::max<std::uint64_t>(vb, 1)));
    console_outf("   [SUIT ISO] Hero: {} groups   Villain: {} groups (subset of buckets)",
                 suit_iso_groups(hero_pairs, board_ids).n_groups, suit_iso_groups(villain_pairs, board_ids).n_groups);

    // With three distinct board cards, 49 turn cards remain in id order. Each pairs with the other
    // 48 as river cards, giving 49 × 48 = 2352 runouts stored turn-major, so runout index = turn
    // index × 48 + river index.
    std::vector<std::uint8_t> turn_ids;
    for (std::uint8_t id = 0; id < 52; ++id) {
        if (std::find(board_ids.begin(), board_ids.end(), id) == board_ids.end()) turn_ids.push_back(id);
    }
    std::vector<std::pair<std::uint8_t, std::uint8_t>> runouts;
    for (std::uint8_t t : turn_ids) {
        s.turn_cards.push_back(format_card(t));
        std::vector<std::string> names;
        for (std::uint8_t r : turn_ids) {
            if (r == t) continue;
            names.push_back(format_card(r));
            runouts.emplace_back(t, r);
        }
        s.river_cards_by_turn.push_back(std::move(names));
    }
    const std::uint64_t turn_count = turn_ids.size();
    // Every turn has the same river count, so the first turn's count serves as the stride.
    s.rivers_per_turn = s.river_cards_by_turn.empty() ? 0 : s.river_cards_by_turn[0].size();
    {
        std::vector<std::string> first5(s.turn_cards.begin(), s.turn_cards.begin() + std::min<std::size_t>(5, turn_count));
        console_outf("   Turn cards: {} total (first 5: {})", turn_count, fmt_list_quoted(first5));
    }

    // The matrices (per-combo and bucket-level) are the bulk of the solve.
    const std::uint64_t matrix_count = runouts.size() + turn_count + 1;
    // Example: 2352 runouts + 49 turns + 1 flop = 2402 matrices. Each is counted once at combo
    // level and twice at bucket level, and the sums saturate.
    std::uint64_t matrix_bytes = sat_mul(matrix_count, equity_matrix_bytes(h, v));
    matrix_bytes = sat_add(matrix_bytes, sat_mul(matrix_count, sat_mul(equity_matrix_bytes(hb, vb), 2)));
    if (!memory_fits("FLOP", "equity matrices", matrix_bytes)) return {};

    const unsigned hc = std::thread::hardware_concurrency();
    // hardware_concurrency may return 0; 4 is then used for this log line only.
    const unsigned cores = hc == 0 ? 4 : hc;
    console_outf("   [POOL] Worker pool: {} threads on {} cores (one core left to the system and the window)",
                 worker_pool_size(), cores);

    const auto precompute_start = Clock::now();
    // Matrix i takes runouts[i] as board slots 3 and 4, matching the turn-major layout above.
    s.runout_matrices = parallel_map<EquityMatrix>(runouts.size(), [&](std::size_t i) {
        BoardCards b = board;
        b.slots[3] = runouts[i].first;
        b.slots[4] = runouts[i].second;
        return build_equity_matrix(hero_combos, villain_combos, b, 5, hero_w, villain_w);
    });
    console_outf("   Precomputed {} equity matrices ({}×{}) in {:.1f}s [parallel]", s.runout_matrices.size(),
                 turn_count, s.rivers_per_turn, seconds_since(precompute_start));
    // Cancellation is checked only once the river matrices are done; the flop and turn matrices
    // below are always built.
    if (solve_cancel_requested.load()) {
        console_out("[FLOP] Cancelled during precompute phase");
        return {};
    }
    s.flop_matrix = build_equity_matrix(hero_combos, villain_combos, board, 3, hero_w, villain_w);
    // Turn matrix i uses turn_ids[i], so its index lines up with `s.turn_cards`.
    s.turn_matrices = parallel_map<EquityMatrix>(turn_count, [&](std::size_t i) {
        BoardCards b = board;
        b.slots[3] = turn_ids[i];
        return build_equity_matrix(hero_combos, villain_combos, b, 4, hero_w, villain_w);
    });
    console_outf("   Precomputed: {} river matrices ({} turn × {} river), {} turn matrices, 1 flop base",
                 s.runout_matrices.size(), turn_count, s.rivers_per_turn, s.turn_matrices.size());

    const std::uint64_t entries = h * v;
    console_outf("   [DENSITY] River matrices (h×v = {}×{} = {} entries):", h, v, entries);
    {
        double lo = 0, hi = 0, sum = 0;
        std::size_t nlo = 0, nhi = 0;
        for (std::size_t i = 0; i < s.runout_matrices.size(); ++i) {
            const double d = density_of(s.runout_matrices[i], entries);
            const std::size_t nnz = s.runout_matrices[i].sparse.val.size();
            // The first matrix seeds min and max; later ones narrow them.
            lo = i == 0 ? d : std::min(lo, d);
            hi = i == 0 ? d : std::max(hi, d);
            nlo = i == 0 ? nnz : std::min(nlo, nnz);
            nhi = i == 0 ? nnz : std::max(nhi, nnz);
            sum += d;
        }
        const double avg = s.runout_matrices.empty() ? 0.0 : sum / static_cast<double>(s.runout_matrices.size());
        console_outf("     hv: min={:.1f}% avg={:.1f}% max={:.1f}% (nnz range: {}..{})", lo, avg, hi, nlo, nhi);
        // The accumulators are reset for the turn pass; the nnz bounds are reported for the river
        // matrices only.
        lo = hi = sum = 0;
        for (std::size_t i = 0; i < s.turn_matrices.size(); ++i) {
            const double d = density_of(s.turn_matrices[i], entries);
            lo = i == 0 ? d : std::min(lo, d);
            hi = i == 0 ? d : std::max(hi, d);
            sum += d;
        }
        const double tavg = s.turn_matrices.empty() ? 0.0 : sum / static_cast<double>(s.turn_matrices.size());
        console_outf("   [DENSITY] Turn matrices: min={:.1f}% avg={:.1f}% max={:.1f}%", lo, tavg, hi);
        console_outf("   [DENSITY] Flop base: {:.1f}% ({} nnz / {})", density_of(s.flop_matrix, entries),
                     s.flop_matrix.sparse.val.size(), entries);
    }

    // The context takes ownership of both bucket maps, so later reads go through `buckets`.
    BucketContext buckets = build_bucket_context(std::move(hero_buckets), std::move(villain_buckets), s.runout_matrices);
    console_outf("   [BUCKET] BucketContext built: {} bucket-equity matrices ({}×{})", buckets.bucket_matrices.size(), hb, vb);
    const auto& hbw = buckets.hero_buckets.bucket_weights;
    const auto& vbw = buckets.villain_buckets.bucket_weights;
    std::vector<EquityMatrix> bucket_rivers = bucket_equity_matrices(buckets.bucket_matrices, hbw, vbw);
    // The bucket flop matrix is the weighted mean of all bucket river matrices. When there are
    // none, the per-combo flop matrix stands in.
    EquityMatrix bucket_flop = bucket_rivers.empty()
                                   ? s.flop_matrix
                                   : mean_bucket_matrix(bucket_rivers, 0, bucket_rivers.size(), hbw, vbw);
    std::vector<EquityMatrix> bucket_turns =
        average_bucket_turn_matrices(bucket_rivers, s.rivers_per_turn, turn_count, hbw, vbw);

    // An empty size list becomes a single 0.5 bet.
    auto sizes_or_default = [](const std::vector<double>& v) { return v.empty() ? std::vector<double>{0.5} : v; };
    const auto flop_sizes = sizes_or_default(input.flop_bet_sizes);
    const auto turn_sizes = sizes_or_default(input.turn_bet_sizes);
    const auto river_sizes = sizes_or_default(input.river_bet_sizes);
    // The same `input.stack` is passed for both players.
    FlopTree ft = build_flop_tree(input.pot, input.stack, input.stack, flop_sizes, turn_sizes, river_sizes, turn_count,
                                  s.rivers_per_turn);
    console_outf("   Flop tree: {} nodes, {} flop-chance nodes", ft.tree.nodes.size(), ft.flop_chance_nodes.size());
    print_tree_dump(ft);
    {
        // Nodes under each flop chance child get that child's ordinal, and all other nodes keep
        // -1.
        std::vector<std::int16_t> turn_card_map(ft.tree.nodes.size(), -1);
        for (std::uint64_t c : ft.flop_chance_nodes) {
            if (const auto* ch = std::get_if<Chance>(&ft.tree.nodes[c])) {
                for (std::size_t i = 0; i < ch->children.size(); ++i) {
                    mark_turn_subtree(ch->children[i], ft.tree, static_cast<std::int16_t>(i), turn_card_map);
                }
            }
        }
        console_outf("  [FLOP] turn_card_map: {} nodes mapped", turn_card_map.size());
    }
    // The root is copied out before the tree is moved, and `nodes` then refers to the tree held in
    // `s`.
    s.root = ft.flop_root;
    s.tree = std::move(ft.tree);
    const auto& nodes = s.tree.nodes;
    const std::uint64_t iterations = input.iterations.value_or(kDefaultFlopIterations);
    const std::uint64_t warmup = flop_warmup(iterations, input.warmup_iters);

    // The warm start runs only when bucketing shrinks both ranges.
    const bool warm = hb > 0 && vb > 0 && hb < h && vb < v;
    std::uint64_t table_bytes = cfr_storage_bytes(nodes, h, v);
    // The bucket tables are added to the estimate only when they will be allocated alongside the
    // per-combo tables.
    if (warm) table_bytes = sat_add(table_bytes, cfr_storage_bytes(nodes, hb, vb));
    if (!memory_fits("FLOP", "CFR tables", table_bytes)) return {};

    if (!warm) {
        console_out("  [WARM-START] Skipped (no buckets or bucket count ≥ combo count)");
        s.storage = new_cfr_storage(nodes, h, v);
    } else {
        console_outf("  [WARM-START] Phase 1: Running {} bucketed iterations ({}×{} buckets vs {}×{} combos)",
                     kWarmStartIterations, hb, vb, h, v);
        const auto warm_start = Clock::now();
        CfrStorage bucket_storage = new_cfr_storage(nodes, hb, vb);
        // A cancel stops the warm start early, but the partial bucket values are still expanded
        // below.
        for (std::uint64_t t = 1; t <= kWarmStartIterations; ++t) {
            if (solve_cancel_requested.load()) {
                console_outf("[FLOP] Cancelled during warm-start at iter {}/{}", t, kWarmStartIterations);
                break;
            }
            flop_cfr_iteration(t, 0, s.root, s.tree, bucket_rivers, s.rivers_per_turn, bucket_flop, bucket_turns,
                               bucket_storage, false, false);
        }
        // Bucket values are spread to every combo of each bucket, then reset_accumulators runs on
        // the expanded storage before the per-combo phase.
        s.storage = expand_bucket_values(bucket_storage, nodes, h, v, buckets);
        reset_accumulators(s.storage);
        console_outf("  [WARM-START] Phase 1 complete: {} bucketed iters in {}ms", kWarmStartIterations,
                     std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - warm_start).count());
        console_outf("  [WARM-START] Phase 2: Continuing with per-combo CFR+ ({} iters)", iterations);
    }
    // The bucket-level values serve only the warm start.
    bucket_rivers = {};
    bucket_turns = {};
    bucket_flop = {};
    buckets = {};

    const bool debug = debug_enabled();
    const auto debug_dir = resolve_flop_debug_dir();
    const FlopLogInfo log_info{input.board, turn_count, s.rivers_per_turn, h, v, iterations, warmup,
                               flop_sizes, turn_sizes, river_sizes, input.pot, s.hero_combo_texts,
                               s.villain_combo_texts, hb, vb};
    if (debug) open_flop_logs(debug_dir, log_info);

    // With a valid three-card board turn_count is always 49, so this flag is set on every solve
    // that gets here.
    const bool block = turn_count >= 9;
    console_outf("  [FLOP] {} traversal: {} iterations × {} runouts/iter (block_mccfr={}, alternating=false)",
                 block ? "Block MCCFR" : "Full", iterations, turn_count * s.rivers_per_turn, block);
    const auto cfr_start = Clock::now();
    reset_traversal_counters();
    // The matrix set must go before the device it was uploaded to.
    GpuContextPtr gpu = open_gpu_device(GpuAdapterPolicy::DiscreteOnly);
    std::unique_ptr<GpuMatrixSet> gpu_set;
    if (!gpu) {
        console_out("   [GPU] No GPU detected, using CPU-only path");
    } else if (h * v < kGpuDispatchThreshold) {
        console_outf("   [GPU] h×v={} < threshold {}, using CPU path", h * v, kGpuDispatchThreshold);
    } else {
        console_outf("   [GPU] GPU acceleration ENABLED for terminal nodes (threshold: h×v > {})", kGpuDispatchThreshold);
        gpu_set = preupload_gpu_matrices(*gpu, s.runout_matrices, s.turn_matrices, s.flop_matrix);
    }
    // Progress reports only the low 32 bits of the iteration count.
    solver_progress_total.store(iterations & 0xFFFFFFFFu);
    solver_progress_current.store(0);

    std::uint32_t early = 0;
    for (std::uint64_t t = 1; t <= iterations; ++t) {
        if (solve_cancel_requested.load()) {
            console_outf("[FLOP CFR] Cancelled at iteration {}/{}", t, iterations);
            break;
        }
        solver_progress_current.store(t);
        // With 1000 iterations and warmup 250, the reset runs before iteration 251; with warmup 0
        // it runs at iteration 1.
        if (t == warmup + 1) reset_accumulators(s.storage);
        const auto iter_start = Clock::now();
        // The device pointer is passed only together with an uploaded matrix set.
        flop_cfr_iteration(t, warmup, s.root, s.tree, s.runout_matrices, s.rivers_per_turn, s.flop_matrix,
                           s.turn_matrices, s.storage, true, false, gpu_set ? gpu.get() : nullptr, gpu_set.get());
        if (debug && (t == 1 || t % 500 == 0 || t == iterations)) {
            const double total = seconds_since(cfr_start);
            console_outf("  [FLOP MCCFR] iter {}/{} in {}ms (avg {:.2f}ms/iter, {:.1f}s total, {} threads)", t,
                         iterations,
                         std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - iter_start).count(),
                         1000.0 * total / static_cast<double>(t), total, worker_pool_size());
        }
        // Checks run at iteration 1, every 1000th and the last.
        if (is_check_iteration(t, iterations)) {
            const FlopExploitabilityResult r = check_exploitability(s);
            const double pct = flop_exploit_pct(r.exploitability, s.pot);
            if (debug)
                append_check_block(debug_dir, t, r, pct, flop_check_status(pct, r.hero_br_gain, r.villain_br_gain),
                                   s.storage);
            // The count grows only after warmup + 100 iterations with at most 0.3% of the pot, and
            // any other check resets it. The loop stops after kEarlyStopRun such checks in a row.
            early = next_early_stop_count(early, t, warmup, pct);
            if (early >= kEarlyStopRun) {
                if (debug) append_early_stop(debug_dir, t, pct, early);
                console_outf("   [EARLY STOP] Flop solver converged at iter {} ({:.4f}% pot)", t, pct);
                break;
            }
        }
    }
    const double cfr_s = seconds_since(cfr_start);
    const double grand = seconds_since(solve_start);
    console_outf("   ✅ Flop CFR done: {} iters in {:.1f}s ({:.1f} min). Logs: flop_exploitability_log.txt", iterations,
                 cfr_s, cfr_s / 60.0);
    console_outf("   ✅ Grand total (precompute + warmstart + CFR): {:.1f}s ({:.1f} min)", grand, grand / 60.0);
    {
        const CounterTally c = read_traversal_counters();
        const double term_ms = static_cast<double>(c.terminal_ns) / 1e6;
        const double total_ms = 1000.0 * cfr_s;
        // The terminal share is measured against the CFR loop time only, not the precompute.
        console_outf("   [TERMINAL TIMING] {:.0f}ms in terminals / {:.0f}ms total solve = {:.1f}% of solve time ({} terminal calls)",
                     term_ms, total_ms, total_ms > 0 ? term_ms / total_ms * 100.0 : 0.0, c.terminal_calls);
        print_perf_line(c, iterations);
        if (debug) {
            append_benchmark_row(debug_dir, log_info, FlopBenchmarkTimes{grand - cfr_s, cfr_s, grand, term_ms},
                                 check_exploitability(s));
        }
    }

    // The upload set is dropped before its device, then the device itself, before results are
    // built.
    gpu_set.reset();
    gpu.reset();
    // Results are read from `s` before it is moved into retention; after the move it cannot be
    // read.
    SolveTurnOutput out = build_flop_results(s);
    replace_retained_flop_solve(std::move(s));
    console_out("   [PHASE2 EV] Retained solved CFR state for lazy local-EV queries");
    return out;
}

}  // namespace

std::uint64_t flop_warmup(std::uint64_t iterations, std::optional<std::uint64_t> warmup_iters) {
    // A positive explicit warmup wins. Otherwise 1000 iterations give 250, and fewer than 200 give
    // none.
    if (warmup_iters && *warmup_iters > 0) return *warmup_iters;
    return iterations >= 200 ? iterations / 4 : 0;
}

double flop_exploit_pct(double exploitability, double pot) {
    // A pot of at most 1e-9 reports 0%.
    return pot > 1e-9 ? 100.0 * exploitability / pot : 0.0;
}

std::string flop_check_status(double pct, double hero_gain, double villain_gain) {
    // A negative best-response gain on either side gives "NEG" whatever the percentage.
    if (hero_gain < -1e-6 || villain_gain < -1e-6) return "NEG";
    if (pct <= 20.0) return "OK";
    if (pct <= 50.0) return "MED";
    return "HIGH";
}

bool is_check_iteration(std::uint64_t t, std::uint64_t iterations) {
    return t == 1 || t % 1000 == 0 || t == iterations;
}

std::uint32_t next_early_stop_count(std::uint32_t count, std::uint64_t t, std::uint64_t warmup, double pct) {
    return (t > warmup + 100 && pct <= 0.3) ? count + 1 : 0;
}

SolveTurnOutput solve_flop_spot(const SolveFlopInput& input) {
    const auto start = Clock::now();
    const KeepAwakeScope keep_awake;  // withdrawn on every return path
    try {
        // Any exception is logged and turned into an empty output, so callers never see it.
        return run_solve(input, start);
    } catch (const std::exception& e) {
        console_outf("   ? SOLVE_FLOP failed: {}", e.what());
    } catch (...) {
        console_out("   ? SOLVE_FLOP failed");
    }
    return {};
}

}  // namespace tevlo
