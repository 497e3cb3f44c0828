/*
 * Writes the flop solver's debug reports into one directory. open_flop_logs creates the
 * exploitability log with its column header and writes the header of the root convergence report;
 * append_check_block and append_early_stop later add lines to the log only if it exists. Each
 * check row is followed by diagnostics over the CFR tables (largest regrets and strategy sums, the
 * range of per-combo strategy-sum totals and how many are near zero) and by per-iteration
 * traversal counters. append_benchmark_row adds one tab-separated row per solve to a benchmark
 * file, writing the header when the file is new.
 */
#include "flop/solve/flop_diagnostics.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>

#include <fmt/format.h>

#include "common/console.h"
#include "common/format.h"
#include "common/paths.h"
#include "flop/engine/traversal_counters.h"
#include "river/debug_switch.h"

namespace tevlo {
namespace {

namespace fs = std::filesystem;

constexpr const char* kExplLog = "flop_exploitability_log.txt";
constexpr const char* kConvReport = "flop_root_convergence_report.txt";
constexpr const char* kBenchmark = "solve_benchmark.tsv";

// The items are joined with single spaces and no leading or trailing one, so {"Ah", "Kd"} gives
// "Ah Kd".
std::string joined(const std::vector<std::string>& items) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) out += (i ? " " : "") + items[i];
    return out;
}

std::string number_list(const std::vector<double>& values) {
    std::vector<std::string> items;
    for (double x : values) items.push_back(fmt_f64_debug(x));
    return fmt_list(items);
}

std::string rule(char c, std::size_t n) { return std::string(n, c); }

// Opens for appending an existing file only.
std::ofstream open_existing(const fs::path& p) {
    std::error_code ec;
    // A default-constructed stream is not open, so callers that check is_open() write nothing. An
    // error from exists also counts as a missing file, and a missing file is never created here.
    if (!fs::exists(p, ec)) return {};
    return std::ofstream(p, std::ios::app);
}

template <class T>
double max_abs(const TableVector<T>& v) {
    // This returns the largest magnitude in a table, or 0 for an empty one, and each value is
    // widened to double before abs.
    double m = 0.0;
    for (T x : v) m = std::max(m, std::abs(static_cast<double>(x)));
    return m;
}

struct DenStats {
    // lo starts at the largest double and hi at 0 so that the first total sets both. With nothing
    // counted, lo stays at that maximum.
    double lo = std::numeric_limits<double>::max();
    double hi = 0.0;
    std::size_t dead = 0;
    std::size_t count = 0;
};

// Per (decision node, context, combo) of one player, the total of its
// strategy sums: the reach weight its average strategy is formed over.
DenStats den_stats(const ShapeTree& shapes, const DealContexts& deals, const CfrTables& tables, bool hero) {
    DenStats s;
    for (std::uint64_t node = 0; node < shapes.tree.nodes.size(); ++node) {
        const auto* d = std::get_if<Decision>(&shapes.tree.nodes[node]);
        // Only the chosen player's Decision nodes that have table rows are counted.
        if (d == nullptr || (d->to_act == Player::Hero) != hero || !has_table_rows(shapes.tree.nodes[node])) continue;
        const std::uint8_t level = shapes.level[node];
        for (std::uint64_t ctx = 0; ctx < deals.contexts(level); ++ctx) {
            const TableRows rows = table_rows(shapes, deals, node, ctx);
            // Each of the rows.stride combos gets its total over the node's actions. A total under
            // 1e-9 counts as dead, with almost no weight for its average strategy.
            for (std::uint32_t k = 0; k < rows.stride; ++k) {
                double den = 0.0;
                for (std::uint32_t a = 0; a < rows.actions; ++a) den += entry_sum(tables, hero, level, rows, a, k);
                s.lo = std::min(s.lo, den);
                s.hi = std::max(s.hi, den);
                if (den < 0.000000001) ++s.dead;
                ++s.count;
            }
        }
    }
    return s;
}

double max_entry(const std::array<TableVector<float>, 3>& a, const std::array<TableVector<double>, 3>& b) {
    // This is the largest magnitude over both groups of three tables, and a group of empty tables
    // adds nothing.
    double m = 0.0;
    for (const auto& v : a) m = std::max(m, max_abs(v));
    for (const auto& v : b) m = std::max(m, max_abs(v));
    return m;
}

std::string utc_time_of_day() {
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
    // Seconds since the epoch are reduced to the second of the current UTC day, so 3725 gives
    // 01:02:05 UTC. The date is dropped, and a non-positive clock reads 00:00:00.
    const long long day = secs > 0 ? secs % 86400 : 0;
    return fmt::format("{:02}:{:02}:{:02} UTC", day / 3600, (day / 60) % 60, day % 60);
}

}  // namespace

fs::path resolve_flop_debug_dir() {
    // The directory from debug_report_dir comes first, then one derived from the executable's
    // path, each used only when canonical_dir yields a value. After those comes the
    // TEVLO_FLOP_REPORT_DIR variable, and an unset or empty variable falls back to the working
    // directory.
    if (auto c = canonical_dir(debug_report_dir())) return *c;
    if (auto exe = executable_path()) {
        if (auto rel = exe_relative_report_dir(*exe)) {
            if (auto c = canonical_dir(*rel)) return *c;
        }
    }
    const char* setting = std::getenv("TEVLO_FLOP_REPORT_DIR");
    return setting && *setting ? fs::path(setting) : fs::path(".");
}

void open_flop_logs(const fs::path& dir, const FlopLogInfo& info) {
    std::error_code ec;
    // An error creating the directory is ignored here; it shows up below as files that cannot be
    // created.
    fs::create_directories(dir, ec);
    console_outf("  [FLOP DEBUG] Writing logs to: {}", dir.string());
    std::error_code err;
    const fs::path log_path = dir / kExplLog;
    // When the log cannot be created, the error from create_report_file is printed. Without the
    // log, the later append functions find no file and write nothing.
    std::ofstream log = create_report_file(log_path, err);
    if (!log.is_open()) {
        console_outf("  [FLOP DEBUG] CANNOT create expl log at {}: {}", quote_str(log_path.string()), err.message());
    } else {
        log << rule('=', 64) << '\n'
            << "  EXPLOITABILITY LOG  --  CFR+ Flop+Turn+River Solver\n"
            << rule('=', 64) << "\n\n"
            << fmt::format("Board (flop): {}  Turn cards: {}  River cards per turn: {}\n", joined(info.board),
                           info.turn_cards, info.rivers_per_turn)
            << fmt::format("Hero: {} combos  Villain: {} combos  Iters: {}  Warmup: {}\n", info.h, info.v,
                           info.iterations, info.warmup)
            << fmt::format("Flop bets: {}  Turn bets: {}  River bets: {}  Pot: {}\n", number_list(info.flop_bets),
                           number_list(info.turn_bets), number_list(info.river_bets), fmt_f64(info.pot))
            << "\nCOLUMNS\n"
            << "  iter           -- CFR outer iteration number.\n"
            << "  exploitability -- Total best-response gain (chips). Trends to 0.\n"
            << "  hero_br_gain   -- Extra chips a perfect hero earns vs villain avg strategy.\n"
            << "  villain_br_gain-- Extra chips a perfect villain earns vs hero avg strategy.\n"
            << "  hero_avg_ev    -- Hero EV when both use avg strategies.\n"
            << "  villain_avg_ev -- Villain EV = pot - hero_avg_ev.\n"
            << "  avg_ev_sum     -- hero_avg_ev + villain_avg_ev (must equal initial pot).\n"
            << "\nSTATUS: OK=exploit<=20%pot  MED=20-50%  HIGH=>50%  NEG=bug\n\n"
            << rule('-', 110) << '\n'
            << fmt::format("{:<8},{:<16},{:<16},{:<16},{:<14},{:<14},{:<14},{:<12},{:<12}\n", "iter", "exploitability",
                           "hero_br_gain", "villain_br_gain", "hero_avg_ev", "villain_avg_ev", "avg_ev_sum",
                           "exploit_pct", "status")
            << rule('-', 110) << '\n';
        // The log is closed at once, because check rows are added later by reopening it for
        // appending.
        log.close();
        console_out("  [FLOP DEBUG] Created flop_exploitability_log.txt OK");
    }
    // The convergence report is attempted even when the log failed, and only its header is written
    // here.
    std::ofstream conv = create_report_file(dir / kConvReport, err);
    if (!conv.is_open()) return;
    conv << rule('=', 64) << '\n'
         << fmt::format("  FLOP ROOT NODE CONVERGENCE REPORT  (pot={})\n", fmt_f64(info.pot)) << rule('=', 64) << '\n'
         << fmt::format("Board: {}   Hero: {} combos   Villain: {} combos\n", joined(info.board), info.h, info.v)
         << fmt::format("Flop bets: {}   Warmup: {}\n", number_list(info.flop_bets), info.warmup)
         << fmt::format("Hero keys:    {}\n", fmt_list_quoted(info.hero_keys))
         << fmt::format("Villain keys: {}\n", fmt_list_quoted(info.villain_keys)) << '\n'
         << "Columns: EV_per_action and NODE_EV are normalized by opp_reach_sum.\n"
         << "         Regret_sum and Instant_regret also normalized.\n"
         << rule('=', 90) << '\n';
}

std::string check_row(std::uint64_t t, const ExploitabilityResult& r, double pct, const std::string& status) {
    // The row uses the same comma-separated column widths as the header in open_flop_logs.
    // avg_ev_sum is hero plus villain EV, and pct prints with two decimals, for example 12.35%pot.
    return fmt::format("{:<8},{:<16.6f},{:<16.6f},{:<16.6f},{:<14.6f},{:<14.6f},{:<14.6f},{:<12},{:<12}", t,
                       r.exploitability, r.hero_br_gain, r.villain_br_gain, r.hero_avg_ev, r.villain_avg_ev,
                       r.hero_avg_ev + r.villain_avg_ev, fmt::format("{:.2f}%pot", pct), status);
}

void append_check_block(const fs::path& dir, std::uint64_t t, const ExploitabilityResult& r, double pct,
                        const std::string& status, const ShapeTree& shapes, const DealContexts& deals,
                        const CfrTables& tables) {
    std::ofstream log = open_existing(dir / kExplLog);
    if (!log.is_open()) return;
    // Each den_stats pass scans every decision node, context and combo of one player, so one check
    // block makes two full sweeps of the tables.
    const DenStats hd = den_stats(shapes, deals, tables, true), vd = den_stats(shapes, deals, tables, false);
    // This empty group of double tables lets max_entry measure the float regret tables alone.
    const std::array<TableVector<double>, 3> none{};
    // After the row come one DIAG line and one PERF line from the traversal counters averaged over
    // t iterations.
    log << check_row(t, r, pct, status) << '\n'
        << fmt::format("  DIAG: hr_max={:.1f} vr_max={:.1f} hs_max={:.1f} vs_max={:.1f} hd=[{:.6f}..{:.1f}] "
                       "vd=[{:.6f}..{:.1f}] h_dead={}/{} v_dead={}/{}\n",
                       max_entry(tables.hero.regret, none), max_entry(tables.villain.regret, none),
                       max_entry(tables.hero.sum_narrow, tables.hero.sum),
                       max_entry(tables.villain.sum_narrow, tables.villain.sum), hd.lo, hd.hi, vd.lo, vd.hi, hd.dead,
                       hd.count, vd.dead, vd.count)
        << print_profile_counters(t) << '\n';
}

void append_early_stop(const fs::path& dir, std::uint64_t t, double pct, std::uint32_t counter) {
    // This writes nothing unless the log was created earlier by open_flop_logs.
    std::ofstream log = open_existing(dir / kExplLog);
    if (!log.is_open()) return;
    log << "\n"
        << fmt::format("EARLY STOP at iter {} — exploitability {:.4f}% pot < {:.1f}% threshold for {} consecutive checks.\n",
                       t, pct, 0.3, counter);
}

std::string benchmark_header() {
    static const char* kColumns[] = {
        "timestamp", "board", "hero_combos", "villain_combos", "iters", "warmup", "warmstart_iters", "use_mccfr",
        "use_alternating", "reach_prune", "dcfr", "pot", "flop_bets", "turn_bets", "river_bets", "precompute_s",
        "warmstart_s", "cfr_s", "terminal_ms", "grand_total_s", "final_exploit", "final_exploit_pct", "hero_avg_ev",
        "villain_avg_ev", "buckets_h", "buckets_v", "avg_ms_per_iter"};
    // Column names are joined by tabs, and their order must match the fields of the row format in
    // append_benchmark_row.
    std::string out;
    for (const char* c : kColumns) out += (out.empty() ? "" : "\t") + std::string(c);
    return out;
}

void append_benchmark_row(const fs::path& dir, const FlopLogInfo& info, const FlopBenchmarkTimes& times,
                          const ExploitabilityResult& fc) {
    const fs::path path = dir / kBenchmark;
    std::error_code ec;
    // Existence is checked before opening, because opening for append creates the file; the header
    // is written only into a file that did not exist.
    const bool existed = fs::exists(path, ec);
    std::ofstream out(path, std::ios::app);
    if (!out.is_open()) return;
    if (!existed) out << benchmark_header() << '\n';
    // This is the average milliseconds per CFR iteration, or 0 when none ran: 12 s over 400
    // iterations gives 30.00.
    const double avg_ms = info.iterations > 0 ? 1000.0 * times.cfr_s / static_cast<double>(info.iterations) : 0.0;
    // use_mccfr is the negation of info.discounted, dcfr prints it as on or off, and precompute_s
    // is grand total less CFR time. final_exploit_pct is exploitability as a percent of the pot,
    // so 0.5 of a 20 pot gives 2.50%.
    out << fmt::format(
        "{}\t{}\t{}\t{}\t{}\t{}\t{}\t{}\t{}\t{}\t{}\t{}\t{}\t{}\t{}\t{:.1f}\t{:.1f}\t{:.1f}\t{}\t{:.1f}\t{:.4f}\t{:.2f}%\t{:.3f}"
        "\t{:.3f}\t{}\t{}\t{:.2f}\n",
        utc_time_of_day(), joined(info.board), info.h, info.v, info.iterations, info.warmup, info.discounted ? 0 : 30,
        !info.discounted, info.discounted, true, info.discounted ? "on" : "off",
        fmt_f64(info.pot), number_list(info.flop_bets), number_list(info.turn_bets), number_list(info.river_bets),
        times.grand_total_s - times.cfr_s, 0.0, times.cfr_s, fmt_f64(times.terminal_ms), times.grand_total_s,
        fc.exploitability, 100.0 * fc.exploitability / info.pot, fc.hero_avg_ev, fc.villain_avg_ev, info.hero_buckets,
        info.villain_buckets, avg_ms);
    console_outf("   [BENCHMARK] Logged to {}", quote_str(path.string()));
}

std::string print_profile_counters(std::uint64_t n) {
    const CounterTally c = read_traversal_counters();
    // Totals are divided by n clamped to at least 1, as a double for times and as an integer for
    // counts, so counts truncate: 1000 calls over 3 iterations show 333. Nanoseconds become
    // milliseconds through 1e6, and each share is of terminal plus decision time, 0 when both are
    // zero.
    const double nn = static_cast<double>(std::max<std::uint64_t>(n, 1));
    const std::uint64_t d = std::max<std::uint64_t>(n, 1);
    const double tns = static_cast<double>(c.terminal_ns), dns = static_cast<double>(c.decision_ns);
    const double both = tns + dns;
    return fmt::format(
        "  PERF: terminal={}ms/iter ({} calls, {}%) | decision={}ms/iter ({} calls, {}%) | sum={}ms/iter | "
        "pruned={}/iter | act_pruned_h={}/iter act_pruned_v={}/iter | gpu={} cpu={} dense={}",
        fmt_f64(tns / 1e6 / nn), c.terminal_calls / d, fmt_f64(both > 0 ? 100.0 * tns / both : 0.0),
        fmt_f64(dns / 1e6 / nn), c.decision_calls / d, fmt_f64(both > 0 ? 100.0 * dns / both : 0.0),
        fmt_f64(both / 1e6 / nn), c.pruned / d, c.act_pruned_h / d, c.act_pruned_v / d, c.gpu, c.cpu, c.dense);
}

}  // namespace tevlo
