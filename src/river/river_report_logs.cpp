/*
 * Produces the river solve's debug config and log text. read_debug_config reads the
 * detail-iteration set from the config file through parse_detail_iterations, and writes the
 * default config when the file is missing or unreadable. exploitability_log_header and
 * exploitability_row give the header lines and matching comma-separated rows of the exploitability
 * log. strategy_sum_header and strategy_sum_block give the strategy-sum log, one block per
 * snapshot with a hero part and a villain part. Every returned string already ends in a line feed,
 * ready for write_pieces.
 */
#include "river/river_report_logs.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <unordered_map>

#include <fmt/format.h>

#include "common/format.h"
#include "common/text.h"
#include "river/river_report_common.h"

namespace tevlo {

// Written verbatim when the config cannot be read; on a later read, its last line parses to {500,
// 501, 900, 901}.
const std::string_view kDefaultDebugConfig =
    "# Tevlo Solver Debug Config\n"
    "# Which CFR+ iterations write full detail snapshots (same format as solver_debug_report.txt).\n"
    "# Format: detail_iterations=500,501,900,901  (comma-separated, 1-based)\n"
    "# Leave blank to fall back to automatic snapshots every 200 iterations.\n"
    "detail_iterations=500,501,900,901\n";

namespace {

constexpr std::string_view kDetailKey = "detail_iterations=";

// An unsigned decimal number with an optional leading "+"; nothing on any
// other text or on overflow.
std::optional<std::uint64_t> parse_unsigned(std::string_view s) {
    // Example: "+42" gives 42; "4a" and "-1" give nothing.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        const std::uint64_t d = static_cast<std::uint64_t>(c - '0');
        // Tests value x 10 + d against the maximum without overflowing. With value
        // 1844674407370955161, d = 5 is accepted (the result is exactly the maximum), but d = 6 is
        // rejected.
        if (value > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return std::nullopt;
        value = value * 10 + d;
    }
    return value;
}

// Appends the line feed that every log line needs.
std::string line(std::string_view text) { return std::string(text) + "\n"; }

}  // namespace

// Scans every line, so several key lines are merged into one set; the set also drops duplicates
// and sorts. Example: "detail_iterations= 5, x,0,5,7" gives {5, 7}, since the piece x fails to
// parse and 0 is excluded because the numbers are 1-based.
std::set<std::uint64_t> parse_detail_iterations(std::string_view text) {
    std::set<std::uint64_t> out;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view raw = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        // Strips a carriage return so that files with CRLF line ends parse the same way.
        if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
        const std::string_view l = trim_white_space(raw);
        if (l.empty() || l.front() == '#' || l.size() < kDetailKey.size()) continue;
        // The key must open the trimmed line exactly, so a line with a space before the equals
        // sign, or any other line, is ignored.
        if (!l.starts_with(kDetailKey)) continue;
        std::string_view list = l.substr(kDetailKey.size());
        while (true) {
            const std::size_t comma = list.find(',');
            // substr with npos takes the rest, so the last piece is read before the loop ends. An
            // empty list after the key adds nothing.
            const std::string_view piece = trim_white_space(list.substr(0, comma));
            if (const auto n = parse_unsigned(piece); n && *n != 0) out.insert(*n);
            if (comma == std::string_view::npos) break;
            list.remove_prefix(comma + 1);
        }
    }
    return out;
}

std::set<std::uint64_t> read_debug_config(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::in | std::ios::binary);
    // A file that opens, reads without a hard error and is valid UTF-8 is parsed. A readable file
    // with no key line gives an empty set and is left as it is.
    if (in.is_open()) {
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (!in.bad() && is_valid_utf8(text)) return parse_detail_iterations(text);
    }
    // Any other case (missing file, read error, invalid UTF-8) replaces the file with the default
    // config and returns an empty set. This run therefore falls back to automatic snapshots, even
    // though the default lists iterations.
    in.close();
    ensure_folder(path.parent_path());
    const std::string content(kDefaultDebugConfig);
    write_pieces(path, std::span<const std::string>(&content, 1), false);
    return {};
}

// Returns the header as separate lines, each given a line feed. The last ruled section holds the
// CSV column line, whose field order exploitability_row follows.
std::vector<std::string> exploitability_log_header() {
    const std::string wide(62, '=');
    const std::string thin(62, '-');
    const std::vector<std::string_view> lines = {
        wide,
        "  EXPLOITABILITY LOG  ?  CFR+ River Solver",
        wide,
        "",
        "WHAT IS EXPLOITABILITY?",
        "  How much a perfect opponent could win against the current average strategy.",
        "  Each player's best response is played against the other's average strategy;",
        "  the gain of a best response is what it wins beyond the average strategy.",
        "  Formula:  exploitability = hero_br_gain + villain_br_gain",
        "",
        "COLUMNS",
        "  iter             1-based CFR+ iteration of the check.",
        "  exploitability   Sum of both best-response gains, in chips.",
        "                   0 at an exact equilibrium; shrinks as the solve converges.",
        "  hero_br_gain     hero_br_ev - hero_avg_ev: what the hero gains by switching to",
        "                   a best response against the villain's average strategy.",
        "  villain_br_gain  villain_br_ev - villain_avg_ev: the same for the villain.",
        "                   Both gains are never negative in exact arithmetic.",
        "  hero_avg_ev      Hero EV (chips) when both players play their average strategy.",
        "                   Counted from the start of the river: pot share won minus",
        "                   chips put in on the river.",
        "",
        "EXPECTED BEHAVIOUR (healthy solver)",
        "  1. exploitability falls steadily as iterations grow, roughly like",
        "     1/sqrt(iterations) or faster for CFR+.",
        "  2. Both gains stay at or above zero in every row.",
        "  3. hero_avg_ev + villain_avg_ev stays equal to the initial pot",
        "     (the pot is only shared out, never created or lost).",
        "  4. exploit_pct_pot drops below 20% of the pot once the solve is",
        "     reasonably converged.",
        "",
        "WARNING CRITERIA  (possible bug or bad setup)",
        "  - A gain below zero (status NEG): a best response cannot do worse than",
        "    the strategy it replaces; look for an arithmetic or indexing bug.",
        "  - avg_ev_sum far from the initial pot: payoffs or reach weights are off.",
        "  - exploitability rising over many checks: regret updates or averaging",
        "    are broken, or the warm-up discards too much.",
        "  - exploitability not finite (status ERR): a division by zero or NaN",
        "    somewhere in the tables.",
        "",
        "NORMALIZATION REFERENCE",
        "  exploit_pct_pot = exploitability / initial pot x 100 (0 when the pot is 0).",
        "  EVs are in chips, averaged over the possible pairs weighted by the product",
        "  of the two range weights (a merged group's first combo carries its size).",
        "  Blocked pairs (shared cards) take no part in any value.",
        "",
        "STATUS key used in the data rows below",
        "  OK    exploit ? 20% of pot   (well-converging)",
        "  MED   exploit 20-50% of pot  (converging, needs more iters)",
        "  HIGH  exploit > 50% of pot   (slow convergence or early iters)",
        "  NEG   br_gain < 0            (arithmetic bug ? investigate)",
        "",
        "  hero_avg_ev      Hero EV under both average strategies (chips).",
        "  villain_avg_ev   Villain EV under both average strategies (chips).",
        "  hero_br_ev       Hero EV when the hero best-responds to the villain's average.",
        "  villain_br_ev    Villain EV when the villain best-responds to the hero's average.",
        "  avg_ev_sum       hero_avg_ev + villain_avg_ev.",
        "                  INVARIANT: hero_avg_ev + villain_avg_ev = initial pot.",
        "                   A drift from the pot points at a payoff bug.",
        "",
        thin,
        "iter,exploitability,hero_br_gain,villain_br_gain,hero_avg_ev,villain_avg_ev,hero_br_ev,villain_br_ev,"
        "avg_ev_sum,status,exploit_pct_pot",
        thin,
    };
    std::vector<std::string> out;
    out.reserve(lines.size());
    for (std::string_view l : lines) out.push_back(line(l));
    return out;
}

std::string exploitability_row(std::uint64_t t, const ExploitabilityResult& r, double pot) {
    // pct is computed once and used both for the status word and for the last column. Example: a
    // pot of 100 and an exploitability of 12.5 give status OK and "12.50%pot" when both gains are
    // non-negative.
    const double pct = exploit_pct_pot(r.exploitability, pot);
    return fmt::format("{},{},{},{},{},{},{},{},{},{},{}%pot\n", t, fmt_fixed(r.exploitability, 6),
                       fmt_fixed(r.hero_br_gain, 6), fmt_fixed(r.villain_br_gain, 6),
                       fmt_fixed(r.hero_avg_ev, 6), fmt_fixed(r.villain_avg_ev, 6), fmt_fixed(r.hero_br_ev, 6),
                       fmt_fixed(r.villain_br_ev, 6), fmt_fixed(r.hero_avg_ev + r.villain_avg_ev, 6),
                       exploit_status(r, pct), fmt_fixed(pct, 2));
}

// The warmup count appears in the first line only; each string ends in a line feed.
std::vector<std::string> strategy_sum_header(std::uint64_t warmup) {
    return {
        fmt::format("STRATEGY_SUM DEBUG LOG  (warmup={} iters discarded from avg)\n", warmup),
        line("Format: [hand] @ node_label: avg=[...] den=total_weight  sv_sum=sum_of_sv_entries  "
             "reach=weighted_avg_reach_to_node"),
        line("  reach = den[node,hand] / max_den[hand]  (max_den is at the node with reach_prob=1.0, i.e. "
             "root for hero)"),
        line("  reach=1.0000 at root/first-decision node; downstream values show fold/bet weight reduction."),
        line("  INVARIANT: sv_sum must always == den  (Sigma sv[a] = den * Sigma sigma[a] = den * 1.0).  Any "
             "divergence = bug."),
    };
}

namespace {

// Writes one line per key whose strategy-sum list sums to 1e-12 or more, in node-then-combo order
// whatever order the map yields. avg divides each entry by the list's own sum, not by den. reach
// is the den at the key over the combo's largest den at any node, e.g. 2 at a node against 8 at
// the root gives 0.2500.
void player_block(std::vector<std::string>& out, const ActionListMap& sums, const NodeComboMap<double>& den,
                  std::span<const std::string> texts, const RiverNodeKeys& node_keys) {
    std::vector<std::pair<NodeComboKey, const std::vector<double>*>> entries;
    entries.reserve(sums.size());
    for (const auto& [key, list] : sums) entries.emplace_back(key, &list);
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        return a.first.node != b.first.node ? a.first.node < b.first.node : a.first.combo < b.first.combo;
    });
    // Largest den of each combo over all nodes.
    std::unordered_map<std::uint64_t, double> max_den;
    for (const auto& [key, d] : den) {
        const auto [it, fresh] = max_den.try_emplace(key.combo, d);
        if (!fresh) it->second = std::max(it->second, d);
    }
    for (const auto& [key, list] : entries) {
        double sv_sum = 0.0;
        for (double x : *list) sv_sum += x;
        // Skips all-zero lists so that the shares below never divide by zero.
        if (sv_sum < 1e-12) continue;
        std::string avg;
        for (std::size_t a = 0; a < list->size(); ++a) {
            if (a != 0) avg += ", ";
            avg += fmt_fixed((*list)[a] / sv_sum, 4);
        }
        const auto d_it = den.find(key);
        const double d = d_it != den.end() ? d_it->second : 0.0;
        const auto m_it = max_den.find(key.combo);
        // A combo with no den anywhere falls back to 1 here, and since d is then 0, its reach
        // reads 0.
        const double m = m_it != max_den.end() ? m_it->second : 1.0;
        const double reach = m > 1e-12 ? d / m : 0.0;
        // Combo or node indices outside their lists, or a node without a key, print "?".
        const std::string text = key.combo < texts.size() ? texts[key.combo] : std::string("?");
        const std::string node =
            key.node < node_keys.size() && node_keys[key.node] ? *node_keys[key.node] : std::string("?");
        out.push_back(fmt::format("  [{}] @ {}: avg=[{}] den={}  sv_sum={}  reach={}\n", text, node, avg,
                                  fmt_fixed(d, 1), fmt_fixed(sv_sum, 1), fmt_fixed(reach, 4)));
    }
}

}  // namespace

// Writes the hero block first, then the villain block, each with its own texts and den map but the
// shared node keys.
std::vector<std::string> strategy_sum_block(std::uint64_t t, const StrategySumMaps& sums,
                                            std::span<const std::string> hero_texts,
                                            std::span<const std::string> villain_texts,
                                            const RiverNodeKeys& node_keys) {
    std::vector<std::string> out;
    out.push_back(fmt::format("\n========== STRATEGY_SUM iter={} (post-warmup only) ==========\n", t));
    out.push_back("--- HERO ---\n");
    player_block(out, sums.hero_strategy_sum, sums.hero_den, hero_texts, node_keys);
    out.push_back("--- VILLAIN ---\n");
    player_block(out, sums.villain_strategy_sum, sums.villain_den, villain_texts, node_keys);
    return out;
}

}  // namespace tevlo
