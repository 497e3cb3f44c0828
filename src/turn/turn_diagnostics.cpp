/*
 * Produces the turn solve's debug text. The exploitability log has a header and per-check rows
 * that share one fixed column format; the file is created once and then appended to. The combo-22
 * dump walks a fixed path from the turn root to one villain river node. For each unblocked villain
 * pair of deuces, it prints the accumulated regrets, the regret-matched strategy and the average
 * strategy read from the CFR tables. Open failures are silent for the log and reported on the
 * console for the dump.
 */
#include "turn/turn_diagnostics.h"

#include <cmath>
#include <fstream>
#include <optional>

#include <fmt/format.h>

#include "common/console.h"
#include "common/format.h"
#include "poker/hand_parse.h"
#include "river/debug_switch.h"

namespace tevlo {
namespace {

constexpr const char* kLogName = "turn_exploitability_log.txt";
constexpr const char* kDumpName = "combo22_river_villain.txt";

std::string joined(std::span<const std::string> items) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) out += ' ';
        out += items[i];
    }
    return out;
}

std::string fixed6(double x) { return fmt_fixed(x, 6); }

const Edge* first_edge(const Decision& d, ActionKind kind) {
    for (const Edge& e : d.edges)
        if (e.action.kind == kind) return &e;
    return nullptr;
}

const Decision* decision_at(const GameTree& tree, std::uint64_t n) {
    return n < tree.nodes.size() ? std::get_if<Decision>(&tree.nodes[n]) : nullptr;
}

}  // namespace

std::string turn_log_status(const TurnExploitability& x) {
    // Negative gains are checked first, with a 1e-6 tolerance so that rounding noise is not
    // flagged. After that, the thresholds are inclusive: a pct of exactly 20.0 gives OK and 35
    // gives MED.
    if (x.hero_br_gain < -1e-6 || x.villain_br_gain < -1e-6) return "NEG";
    if (x.exploit_pct <= 20.0) return "OK";
    if (x.exploit_pct <= 50.0) return "MED";
    return "HIGH";
}

std::string turn_log_header(const TurnLogSetup& s) {
    const std::string eq(62, '='), dash(110, '-');
    std::string out;
    out += eq + "\n  EXPLOITABILITY LOG  --  CFR+ Turn+River Solver\n" + eq + "\n\n";
    out += fmt::format("Board: {}  River cards sampled: {}\n", joined(s.board), joined(s.river_names));
    out += fmt::format("Hero: {} combos  Villain: {} combos  Iters: {}  Warmup: {}\n", s.hero_combos,
                       s.villain_combos, s.iterations, s.warmup);
    out += fmt::format("Turn bets: {}  River bets: {}  Pot: {}\n", fmt_list_f64_debug(s.turn_sizes),
                       fmt_list_f64_debug(s.river_sizes), fmt_f64(s.pot));
    out += "\n";
    out += "WHAT IS EXPLOITABILITY?\n";
    out += "  Exploitability = chips either player gives up vs a perfect best-responder,\n";
    out += "  given the AVERAGE strategy so far.\n";
    out += "  Formula: exploitability = hero_br_gain + villain_br_gain\n";
    out += "  At Nash equilibrium both gains = 0 -> exploitability = 0.\n";
    out += "\n";
    out += "COLUMNS\n";
    out += "  iter           -- CFR outer iteration number.\n";
    out += "  exploitability -- Total best-response gain (chips). Should trend toward 0.\n";
    out += "  hero_br_gain   -- Extra chips a perfect hero earns vs villain avg strategy.\n";
    out += "  villain_br_gain-- Extra chips a perfect villain earns vs hero avg strategy.\n";
    out += "  hero_avg_ev    -- Hero EV when both use avg strategies (should converge).\n";
    out += "  villain_avg_ev -- Villain EV = pot - hero_avg_ev (constant-sum check).\n";
    out += "  avg_ev_sum     -- hero_avg_ev + villain_avg_ev (MUST equal initial pot).\n";
    out += "\n";
    out += "STATUS key\n";
    out += "  OK   exploit <= 20% pot   MED  exploit 20-50% pot\n";
    out += "  HIGH exploit > 50% pot    NEG  br_gain < 0 (arithmetic bug)\n";
    out += "\n";
    out += dash + "\n";
    // These widths must match the format string in turn_log_row, or the header and rows stop
    // lining up.
    out += fmt::format("{:<8},{:<16},{:<16},{:<16},{:<14},{:<14},{:<14},{:<12},{:<12}\n", "iter", "exploitability",
                       "hero_br_gain", "villain_br_gain", "hero_avg_ev", "villain_avg_ev", "avg_ev_sum",
                       "exploit_pct", "status");
    out += dash + "\n";
    return out;
}

std::string turn_log_row(std::uint64_t t, const TurnExploitability& x) {
    return fmt::format("{:<8},{:<16},{:<16},{:<16},{:<14},{:<14},{:<14},{:<12},{:<12}\n", t,
                       fixed6(x.exploitability), fixed6(x.hero_br_gain), fixed6(x.villain_br_gain),
                       fixed6(x.hero_avg_ev), fixed6(x.villain_avg_ev), fixed6(x.avg_ev_sum),
                       fmt_fixed(x.exploit_pct, 2) + "%pot", turn_log_status(x));
}

void write_turn_log_header(const TurnLogSetup& s) {
    std::error_code error;
    // When the file cannot be created, error holds the reason and the header is quietly skipped.
    std::ofstream file = create_report_file(debug_report_dir() / kLogName, error);
    if (file.is_open()) file << turn_log_header(s);
}

void append_turn_log_row(std::uint64_t t, const TurnExploitability& x) {
    // Each call reopens the file in append mode. Rows written before write_turn_log_header has
    // created the file end up without a header.
    std::ofstream file(debug_report_dir() / kLogName, std::ios::app);
    if (file.is_open()) file << turn_log_row(t, x);
}

std::string combo22_dump_text(const ShapeTree& shapes, const DealContexts& deals, const CfrTables& tables,
                              std::span<const std::string> villain_texts, std::uint64_t iterations, double pot,
                              bool& reached) {
    const GameTree& tree = shapes.tree;
    // reached is set true only at the very end, so every early ERROR return leaves it false.
    reached = false;
    std::string out;
    out += "=== VILLAIN COMBO-22  RIVER NODE  (after-hero-check villain acts) ===\n";
    out += fmt::format("Iters: {}  Pot: {}  turn_root_nid: {}\n", iterations, fmt_fixed(pot, 1), tree.root);
    out += "Path: TurnRoot ? [Hero:Check] ? [Villain:Bet(max)] ? [Hero:Call]\n";
    out += "       ? Chance ? card[0] ? RiverRoot ? [Hero:Check] ? TARGET villain node\n\n";

    const std::uint64_t root = tree.root;
    const Decision* rd = decision_at(tree, root);
    // first_edge returns the first edge of that kind in edge order, and null is returned when the
    // root is not a Decision.
    const Edge* check = rd ? first_edge(*rd, ActionKind::Check) : nullptr;
    if (!check) return out + fmt::format("ERROR: No Check edge from turn_root(nid={})\n", root);
    const std::uint64_t vnode = check->child;
    out += fmt::format("  nid[turn_root={}] --Check--> nid[vnode={}]\n", root, vnode);

    const Decision* vd = decision_at(tree, vnode);
    if (!vd) return out + fmt::format("ERROR: vnode={} is not Decision\n", vnode);
    const Edge* bet = nullptr;
    // Keeps the Bet edge with the largest size_index, which is the last bet size. For example,
    // edges Bet(0), Bet(2), Bet(1) select Bet(2).
    for (const Edge& e : vd->edges)
        if (e.action.kind == ActionKind::Bet && (!bet || e.action.size_index > bet->action.size_index)) bet = &e;
    if (!bet) return out + fmt::format("ERROR: No Bet edge from villain nid={}\n", vnode);
    const std::uint64_t hnode = bet->child;
    out += fmt::format("  nid[vnode={}] --Bet({})--> nid[hero_facing_vbet={}]\n", vnode, bet->action.size_index, hnode);

    const Decision* hd = decision_at(tree, hnode);
    const Edge* call = hd ? first_edge(*hd, ActionKind::Call) : nullptr;
    if (!call) return out + fmt::format("ERROR: No Call edge from hero nid={}\n", hnode);
    const std::uint64_t cnode = call->child;
    out += fmt::format("  nid[hero={}] --Call--> nid[chance={}]\n", hnode, cnode);

    const Chance* ch = cnode < tree.nodes.size() ? std::get_if<Chance>(&tree.nodes[cnode]) : nullptr;
    if (!ch) return out + fmt::format("ERROR: nid={} is not a Chance node\n", cnode);
    if (ch->children.empty()) return out + fmt::format("ERROR: Chance node {} has no card children\n", cnode);
    // Chance children follow the dealt card list, so child 0 is the first river card.
    const std::uint64_t river_root = ch->children[0];
    out += fmt::format("  nid[chance={}] --card[0]--> nid[river_root={}]\n", cnode, river_root);

    const Decision* rr = decision_at(tree, river_root);
    const Edge* rcheck = rr ? first_edge(*rr, ActionKind::Check) : nullptr;
    if (!rcheck) return out + fmt::format("ERROR: No Check edge from river_root nid={}\n", river_root);
    const std::uint64_t target = rcheck->child;
    out += fmt::format("  nid[river_root={}] --HeroCheck--> nid[TARGET_villain={}]\n\n", river_root, target);

    const Decision* td = decision_at(tree, target);
    if (!td) return out + fmt::format("ERROR: target nid={} is not a Decision node\n", target);
    std::vector<std::string> labels;
    for (const Edge& e : td->edges) labels.push_back(action_name(e.action));
    out += fmt::format("TARGET villain nid={} ? {} actions: {}\n", target, labels.size(), fmt_list_quoted(labels));
    out += fmt::format("v_len (villain combos) = {}\n\n", villain_texts.size());
    out += "ALL villain keys (for reference):\n";
    for (std::size_t j = 0; j < villain_texts.size(); ++j) out += fmt::format("  j={:<3}  {}\n", j, villain_texts[j]);
    out += "\n";

    std::vector<std::size_t> deuces;
    std::size_t cursor = 0;
    while (auto hit = next_unblocked_deuces(villain_texts, cursor)) deuces.push_back(hit->position);
    if (deuces.empty())
        return out + "No unblocked 22 combos found in villain range (all blocked by 2d on board, or 22 not in range).\n";
    out += fmt::format("Unblocked 22 combos: {}\n\n", deuces.size());

    // The target's tables below river card 0, where the combo is live there.
    const bool villain_node = td->to_act == Player::Villain && has_table_rows(tree.nodes[target]);
    // Rows for deal context 0, matching river card 0, are read only when the target is a villain
    // Decision with table rows; otherwise the rows stay empty.
    const TableRows rows = villain_node ? table_rows(shapes, deals, target, 0) : TableRows{};
    const LevelLive& live = deals.villain_live[shapes.level[target]];
    const std::uint8_t level = shapes.level[target];
    const std::size_t n = labels.size();
    for (std::size_t j : deuces) {
        std::vector<double> regret(n, 0.0), sum(n, 0.0);
        double den = 0.0;
        std::optional<std::uint32_t> k;
        // Looks for key index j among the combos live in context 0 at this level. k stays empty
        // when the combo is not live there, which leaves its regrets and sums at zero.
        for (std::uint32_t e = 0; villain_node && e < live.count(0); ++e)
            if (live.combo[live.offset(0) + e] == j) k = e;
        if (k) {
            // Only actions present both in the edge labels and in the table rows are read; any
            // extra labels print zeros.
            const std::size_t m = std::min<std::size_t>(n, rows.actions);
            for (std::size_t a = 0; a < m; ++a) {
                const auto a32 = static_cast<std::uint32_t>(a);
                regret[a] = entry_regret(tables, false, level, rows, a32, *k);
                sum[a] = entry_sum(tables, false, level, rows, a32, *k);
                den += sum[a];
            }
        }
        out += fmt::format("--- Combo: {}  (villain key index j={}) ---\n", villain_texts[j], j);
        out += "  Regrets (accumulated CFR+):\n";
        for (std::size_t a = 0; a < n; ++a)
            out += fmt::format("    A{}={:<18}  regret={}\n", a, labels[a], fmt_fixed(regret[a], 6));
        double pos = 0.0;
        for (double r : regret) pos += std::max(r, 0.0);
        out += "  Current strategy (from regrets):\n";
        for (std::size_t a = 0; a < n; ++a) {
            // Regret matching normalises positive regrets by their sum, and falls back to uniform
            // when that sum is about zero. For example, regrets 3, -1, 1 give 0.75, 0, 0.25.
            const double p = pos > 1e-18 ? std::max(regret[a], 0.0) / pos : 1.0 / double(n);
            out += fmt::format("    A{}={:<18}  strat_t={}  ({}%)\n", a, labels[a], fmt_fixed(p, 4),
                               fmt_fixed(100.0 * p, 1));
        }
        out += "  Avg strategy (sum/den):\n";
        for (std::size_t a = 0; a < n; ++a) {
            // den is the total of this combo's strategy sums, so the averages add up to 1, with
            // uniform used when nothing has accumulated.
            const double avg = den > 1e-18 ? sum[a] / den : 1.0 / double(n);
            out += fmt::format("    A{}={:<18}  avg={}  ({}%)   sum={}\n", a, labels[a], fmt_fixed(avg, 4),
                               fmt_fixed(100.0 * avg, 1), fmt_fixed(sum[a], 6));
        }
        out += fmt::format("  Den (reach-weight accumulator) = {}\n\n", fmt_fixed(den, 6));
    }
    // Reached only after the walk found the target node and at least one unblocked deuce pair.
    reached = true;
    return out;
}

void write_combo22_dump(const ShapeTree& shapes, const DealContexts& deals, const CfrTables& tables,
                        std::span<const std::string> villain_texts, std::uint64_t iterations, double pot) {
    const auto path = debug_report_dir() / kDumpName;
    std::error_code error;
    std::ofstream file = create_report_file(path, error);
    // Unlike the log, a failure here is reported with the path and the error message.
    if (!file.is_open()) {
        console_errf("[DBG] Cannot create {}: {}", path.string(), error.message());
        return;
    }
    bool reached = false;
    file << combo22_dump_text(shapes, deals, tables, villain_texts, iterations, pot, reached);
    file.close();
    // The file is written either way, holding the ERROR text when the walk stopped early; the
    // console line appears only when the tables were dumped.
    if (reached) console_outf("[DBG] Combo-22 river villain dump ? {}", path.string());
}

}  // namespace tevlo
