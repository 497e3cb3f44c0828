/*
 * Turns one SolveInput into one SolveOutput for a river spot. The board and both ranges are
 * parsed, and hands that touch the board are dropped. A hero-major pair table of blocked flags and
 * showdown shares is built, and combos are merged into groups. CFR then runs on the groups'
 * weights. Each merged combo takes its representative's strategies before action EVs and result
 * rows are built, because both read per-combo strategies. RiverResultInputs only points into
 * locals of solve_river_spot, so all result building happens inside that function.
 */
#include "river/river_solve.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include <fmt/format.h>

#include "common/console.h"
#include "common/format.h"
#include "common/text.h"
#include "poker/hand_eval.h"
#include "poker/hand_parse.h"
#include "river/combo_groups.h"
#include "river/debug_switch.h"
#include "river/river_action_ev.h"
#include "river/river_best_response.h"
#include "river/river_cfr_session.h"
#include "river/river_diagnostics.h"
#include "river/river_results.h"

namespace tevlo {
namespace {

// True when id equals any of the five board slots; a plain linear scan.
bool on_board(const BoardCards& board, std::uint8_t id) {
    return std::find(board.slots.begin(), board.slots.end(), id) != board.slots.end();
}

// Trims each entry, skips blank ones and puts one space between the rest; {" Ah", "", "Kd "} gives
// "Ah Kd".
std::string joined_board(const std::vector<std::string>& board) {
    std::string out;
    for (const std::string& s : board) {
        const std::string_view t = trim_white_space(s);
        if (t.empty()) continue;
        if (!out.empty()) out += ' ';
        out += t;
    }
    return out;
}

// Debug dump only: the board text, its slot bytes, both combo counts and each combo's two card ids
// with a flag for whether neither is a board card.
void combo_validation(const SolveInput& input, const BoardCards& board,
                      std::span<const ParsedHand> hero, std::span<const ParsedHand> villain) {
    console_out("\n=== COMBO VALIDATION (pre-solver) ===");
    console_outf("Board: {}", joined_board(input.board));
    std::vector<std::string> bytes;
    // An empty slot (kNoCard) is printed as 0, not as its stored value.
    for (std::uint8_t s : board.slots) bytes.push_back(std::to_string(s == kNoCard ? 0 : s));
    console_outf("Board card bytes: {}", fmt_list(bytes));
    console_outf("Total hero combos: {}", hero.size());
    console_outf("Total villain combos: {}", villain.size());
    const auto lines = [&](std::span<const ParsedHand> hands, const char* who) {
        for (const ParsedHand& hand : hands) {
            const std::uint8_t c0 = card_id(hand.combo.cards[0]);
            const std::uint8_t c1 = card_id(hand.combo.cards[1]);
            const bool disjoint = !on_board(board, c0) && !on_board(board, c1);
            console_outf("  [{}] {} -> c0={:02} c1={:02} board_disjoint={}", who, hand.text, c0, c1, disjoint);
        }
    };
    lines(hero, "Hero");
    lines(villain, "Villain");
    console_out("=== END COMBO VALIDATION ===\n");
}

}  // namespace

// One hand_value per combo, in combo order; build_river_pair_table treats the larger value as the
// stronger hand.
std::vector<std::uint32_t> river_hand_values(std::span<const Combo> combos, const BoardCards& board) {
    std::vector<std::uint32_t> out(combos.size());
    for (std::size_t k = 0; k < combos.size(); ++k) out[k] = hand_value(combos[k], board, 5);
    return out;
}

// Entry k = i * v + j holds hero combo i against villain combo j (stride v). With h = 2 and v = 3,
// pair (1, 2) sits at k = 5.
PairTable build_river_pair_table(std::span<const Combo> hero, std::span<const Combo> villain,
                           const BoardCards& board) {
    const std::size_t h = hero.size();
    const std::size_t v = villain.size();
    PairTable t;
    t.stride = v;
    t.blocked.assign(h * v, 0);
    t.equity.assign(h * v, 0.0f);
    // Empty slots are skipped so that kNoCard never sets a bit.
    std::uint64_t board_mask = 0;
    for (std::uint8_t s : board.slots)
        if (s != kNoCard) board_mask |= card_bit(s);
    const std::vector<std::uint32_t> hv = river_hand_values(hero, board);
    const std::vector<std::uint32_t> vv = river_hand_values(villain, board);
    for (std::size_t i = 0; i < h; ++i) {
        const std::uint64_t hm = combo_mask(hero[i]);
        for (std::size_t j = 0; j < v; ++j) {
            const std::uint64_t vm = combo_mask(villain[j]);
            const std::size_t k = i * v + j;
            // A pair with any board card is blocked before the shared-card test, and its equity
            // stays 0.
            if (((hm | vm) & board_mask) != 0) {
                t.blocked[k] = 1;
                continue;
            }
            // Two combos sharing a card are blocked, but their equity is still written below.
            t.blocked[k] = (hm & vm) != 0 ? 1 : 0;
            // Hero's showdown share: 1 for a win, 0.5 for a tie and 0 for a loss.
            t.equity[k] = hv[i] > vv[j] ? 1.0f : (hv[i] == vv[j] ? 0.5f : 0.0f);
        }
    }
    return t;
}

namespace {

// Merged combos take their representative's strategies.
void copy_to_members(const ComboGroups& groups, AverageStrategyMap& strategy) {
    // members[r] lists every combo whose representative is r; a representative itself is never
    // listed.
    std::vector<std::vector<std::uint64_t>> members(groups.representative.size());
    bool any = false;
    for (std::size_t c = 0; c < groups.representative.size(); ++c)
        if (groups.representative[c] != c) {
            members[groups.representative[c]].push_back(c);
            any = true;
        }
    // No combo was merged, so there is nothing to copy.
    if (!any) return;
    // Keys are taken first so that the insertions below never happen while the map itself is being
    // iterated.
    std::vector<NodeComboKey> keys;
    keys.reserve(strategy.size());
    for (const auto& entry : strategy) keys.push_back(entry.first);
    for (const NodeComboKey& key : keys) {
        // A key whose combo index lies past the grouping is left alone.
        if (key.combo >= members.size()) continue;
        for (std::uint64_t member : members[key.combo]) {
            const NodeComboKey target{key.node, member};
            // An entry a member already has is kept; only missing node/member keys are filled.
            if (!strategy.contains(target)) strategy.emplace(target, strategy.at(key));
        }
    }
}

// Debug only. It scores the final strategies against the group weights and prints average EVs,
// their sum, best-response EVs and gains. A zero or NaN best-response value gives an error line,
// but nothing stops the solve.
void post_run_exploitability(const RiverCfrResult& r, const PairTable& table,
                             std::span<const double> hw, std::span<const double> vw) {
    console_out("[MAIN] CFR finished, calling exploitability");
    console_out("[EXPLOIT] Post-run exploitability (console only; does not write exploitability_log.txt)");
    const ExploitabilityResult e = river_exploitability(r.tree, r.tree.root, hw.size(), vw.size(), hw,
                                                        vw, table, r.hero_strategy, r.villain_strategy);
    console_outf("Hero Avg EV: {}  Villain Avg EV: {}  (sum={}, should = initial pot)",
                 fmt_f64(e.hero_avg_ev), fmt_f64(e.villain_avg_ev),
                 fmt_fixed(e.hero_avg_ev + e.villain_avg_ev, 4));
    console_outf("Hero BR EV: {}  Villain BR EV: {}", fmt_f64(e.hero_br_ev), fmt_f64(e.villain_br_ev));
    console_outf("Hero BR Gain: {}  Villain BR Gain: {}  Exploitability: {}", fmt_f64(e.hero_br_gain),
                 fmt_f64(e.villain_br_gain), fmt_f64(e.exploitability));
    if (e.villain_br_ev == 0.0) console_out("[ERROR] Villain BR is zero ? BUG");
    if (std::isnan(e.hero_br_ev) || std::isnan(e.villain_br_ev))
        console_out("[ERROR] NaN detected in exploitability");
    if (e.hero_br_ev == 0.0 && e.villain_br_ev == 0.0)
        console_out("[WARNING] Both BR values are zero ? likely bug");
}

}  // namespace

// With 5000 iterations and no warmup_iters, warm-up is min(500, 1000) = 500 and reset_at is also
// 500 unless full trace makes it 0. With 20000 iterations it is capped at 1000. With 999
// iterations it is 0. A warmup_iters of 0 counts as absent. Full trace also sets dump_period to 1
// instead of 10.
RiverIterationPolicy river_iteration_policy(const SolveInput& input) {
    RiverIterationPolicy p;
    p.iterations = input.iterations.value_or(10);
    p.log_every = input.log_every.value_or(500);
    const bool full_trace = input.debug_cfr_full_trace.value_or(false);
    std::uint64_t warmup = 0;
    if (input.warmup_iters && *input.warmup_iters != 0) warmup = *input.warmup_iters;
    else if (p.iterations >= 1000) warmup = std::min<std::uint64_t>(p.iterations / 10, 1000);
    p.config.warmup = warmup;
    p.config.reset_at = input.reset_accumulators_at ? *input.reset_accumulators_at : (full_trace ? 0 : warmup);
    p.config.full_trace = full_trace;
    p.config.dump_period = full_trace ? 1 : 10;
    return p;
}

void check_board_overlap(const BoardCards& board, std::span<const ParsedHand> hands,
                         std::string_view label) {
    // Both cards of every hand are checked. It runs after remove_board_blocked, so any line here
    // means a board card got past that filter.
    for (const ParsedHand& hand : hands)
        for (int k = 0; k < 2; ++k) {
            const std::uint8_t id = card_id(hand.combo.cards[k]);
            if (on_board(board, id))
                console_errf("?? {}: combo {} card{} {:02} overlaps board ? should have been filtered",
                             label, hand.text, k, id);
        }
}

std::uint64_t river_solve_memory_bytes(const SolveInput& input) {
    // No bet sizes gives 0, matching the empty reply of solve_river_spot.
    if (input.bet_sizes.empty()) return 0;
    // Both stacks are taken as input.stack, as in the solve itself.
    const GameTree tree =
        build_river_tree(input.pot, input.stack, input.stack, input.bet_sizes, kRiverNodeLimit);
    // Raw range entries are counted before parsing and board filtering, so the figure can only
    // overstate the combos actually solved.
    const std::uint64_t h = input.hero_range.size();
    const std::uint64_t v = input.villain_range.size();
    std::uint64_t decision_edges = 0;
    for (const TreeNode& n : tree.nodes)
        if (const auto* d = std::get_if<Decision>(&n)) decision_edges += d->edges.size();
    // Grouping keys; the pre-normalised strategies and the action EVs of the
    // result walk, which runs after the loop's tables are gone.
    const std::uint64_t extra = 2 * h * v + 3 * decision_edges * (h + v) * sizeof(double);
    // With h = v = 100 and 50 decision edges, extra = 20000 + 3 * 50 * 200 * 8 = 260000 bytes on
    // top of the CFR tables.
    return river_cfr_memory_bytes(tree, h, v) + extra;
}

SolveOutput solve_river_spot(SolveInput input) {
    console_out("\U0001F7E2 SOLVE CALLED FROM FRONTEND");
    const RiverIterationPolicy policy = river_iteration_policy(input);
    // The trailing 0 is a fixed value in the log line; nothing computes it.
    console_outf("CFR iterations = {} (from payload: {}), warmup = {} (fallback={})", policy.iterations,
                 fmt_option(input.iterations), fmt_option(input.warmup_iters), 0);
    console_outf("Auto-warmup: iterations={}, warmup_iters={} (raw payload: {})", policy.iterations,
                 policy.config.warmup, fmt_option(input.warmup_iters));
    console_outf("Accumulator reset at iter: {} (0=disabled)", policy.config.reset_at);

    SolveOutput out;
    // This check comes after the policy is logged, so the log lines still appear for an input that
    // is refused.
    if (input.bet_sizes.empty()) {
        console_err("[RIVER] No bet sizes given: nothing to solve");
        return out;
    }

    BoardCards board;
    // Only the first five entries are read. An unparsable card is logged, and its slot is not
    // written.
    for (std::size_t k = 0; k < input.board.size() && k < 5; ++k) {
        const auto id = parse_card(input.board[k]);
        if (id) board.slots[k] = *id;
        else console_outf("?? Invalid board card at index {}: {}", k, input.board[k]);
    }

    // The order of the hands that remain fixes every combo index used by the table, the groups,
    // CFR and the result rows.
    std::vector<ParsedHand> hero_hands = remove_board_blocked(parse_hands(input.hero_range), board);
    std::vector<ParsedHand> villain_hands = remove_board_blocked(parse_hands(input.villain_range), board);
    check_board_overlap(board, hero_hands, "hero");
    check_board_overlap(board, villain_hands, "villain");
    const bool debug = debug_enabled();
    if (debug) combo_validation(input, board, hero_hands, villain_hands);

    std::vector<Combo> hero_combos;
    std::vector<Combo> villain_combos;
    std::vector<std::string> hero_texts;
    std::vector<std::string> villain_texts;
    // Parallel vectors: hero_combos[k] and hero_texts[k] describe the same hand.
    for (const ParsedHand& hand : hero_hands) {
        hero_combos.push_back(hand.combo);
        hero_texts.push_back(hand.text);
    }
    for (const ParsedHand& hand : villain_hands) {
        villain_combos.push_back(hand.combo);
        villain_texts.push_back(hand.text);
    }
    const std::uint64_t h = hero_combos.size();
    const std::uint64_t v = villain_combos.size();
    if (debug) river_report_input(input, hero_texts, villain_texts, villain_combos);

    const PairTable table = build_river_pair_table(hero_combos, villain_combos, board);
    // A combo of weight 0 is in no one's way: it plays along with its group
    // (if it has one) but carries no weight and splits no opponent's group.
    const std::vector<double> hero_range_weights = combo_weights(input.hero_range_weights, h);
    const std::vector<double> villain_range_weights = combo_weights(input.villain_range_weights, v);
    const ComboGroups hero_groups = group_hero_combos(table, h, v, hero_range_weights, villain_range_weights);
    const ComboGroups villain_groups = group_villain_combos(table, h, v, hero_range_weights, villain_range_weights);
    const std::uint64_t all = h * v;
    // Pairs per iteration shrink to the product of the group counts. For example, 200 hero combos
    // in 50 groups and 100 villain combos in 40 groups give 20000 / 2000, a speedup of 10.0. Zero
    // active pairs reports 1.0 rather than dividing by zero.
    const std::uint64_t active = hero_groups.group_count * villain_groups.group_count;
    const double speedup = active == 0 ? 1.0 : static_cast<double>(all) / static_cast<double>(active);
    const std::string dedup = fmt::format(
        "[DEDUP] Hero: {} combos ? {} groups | Villain: {} combos ? {} groups | Active pairs/iter: {} ? {} "
        "({}? speedup)",
        h, hero_groups.group_count, v, villain_groups.group_count, all, active, fmt_fixed(speedup, 1));
    console_out(dedup);
    if (debug) river_report_after_grouping(dedup, villain_combos);

    CfrTrace trace;
    const std::vector<std::uint32_t> hero_strength = river_hand_values(hero_combos, board);
    const std::vector<std::uint32_t> villain_strength = river_hand_values(villain_combos, board);
    // CFR sees the groups' weights, not the raw range weights, so only representatives carry play.
    RiverCfrResult result = run_river_cfr(hero_combos, h, villain_combos, v, hero_groups.weights,
                                          villain_groups.weights, table, input.pot, input.stack, input.bet_sizes,
                                          policy.iterations, policy.log_every, policy.config, trace, hero_texts,
                                          villain_texts, hero_strength, villain_strength);

    // A merged hero combo's root row is overwritten with its representative's row. The loop is
    // bounded by both h and the rows CFR returned.
    for (std::uint64_t i = 0; i < h && i < result.root_strategies.size(); ++i)
        if (hero_groups.representative[i] != i)
            result.root_strategies[i] = result.root_strategies[hero_groups.representative[i]];
    // Must run before river_action_evs and the result builders, which look up every combo's own
    // key.
    copy_to_members(hero_groups, result.hero_strategy);
    copy_to_members(villain_groups, result.villain_strategy);

    if (debug) post_run_exploitability(result, table, hero_groups.weights, villain_groups.weights);

    // Every combo's action EVs from the final strategies, merged combos by
    // their own (copied) strategies.
    const RiverActionEvs action_evs =
        river_action_evs(result.tree, table, hero_groups.weights, villain_groups.weights, result.hero_strategy,
                         result.villain_strategy, hero_strength, villain_strength);

    // The spans and pointers refer to result, action_evs, the text vectors and the groups' weight
    // vectors, so in is valid only until this function returns.
    RiverResultInputs in;
    in.tree = &result.tree;
    in.root_strategies = &result.root_strategies;
    in.hero_strategy = &result.hero_strategy;
    in.villain_strategy = &result.villain_strategy;
    in.action_evs = &action_evs;
    in.hero_weights = hero_groups.weights;
    in.villain_weights = villain_groups.weights;
    in.hero_texts = hero_texts;
    in.villain_texts = villain_texts;
    in.bet_sizes = input.bet_sizes;

    const ComboStrategyMap hero_map = hero_strategy_map(in);
    const ComboStrategyMap villain_map = villain_strategy_map(in);
    if (debug) river_report_output(input, hero_texts, villain_texts, table, hero_map, result);
    FacingBetRows facing = facing_bet_rows(in);
    out.river_node_strategies = river_node_strategies(in);
    console_outf("   [RIVER] Collected {} river node strategies (depth 2+)", out.river_node_strategies.size());

    out.hero = strategy_map_to_rows(hero_map);
    out.villain = strategy_map_to_rows(villain_map);
    out.hero_facing_bet_by_bet = std::move(facing.hero_facing_bet_by_bet);
    out.villain_facing_bet_by_bet = std::move(facing.villain_facing_bet_by_bet);
    // The first bet size's list is copied, so hero_facing_bet_by_bet keeps its own entry; no bet
    // lists gives an empty vector.
    out.hero_facing_bet = out.hero_facing_bet_by_bet.empty() ? std::vector<ComboResult>{}
                                                             : out.hero_facing_bet_by_bet[0];
    // The villain count here is the number of per-bet lists, not a row count.
    console_outf("\u2705 SOLVE RETURNING {} hero + {} villain + {} hero-facing-bet + {} villain-facing-bet + {} "
                 "node-strats",
                 out.hero.size(), out.villain.size(), out.hero_facing_bet.size(),
                 out.villain_facing_bet_by_bet.size(), out.river_node_strategies.size());
    return out;
}

}  // namespace tevlo
