// Figures of one flop or turn spot (bench/spots/flop_*.json or turn_*.json,
// chosen by its board), solved in this process alone so that its peak memory
// is its own: set-up seconds, loop iterations per second, seconds per
// exploitability check, total seconds for the spot's iteration count (the
// Normal preset's in the standard spots) with the exploitability reached,
// and peak RSS. A flop spot's line then gives each phase of the solve in
// seconds: set-up, warm start, iterations (checks included), the release of
// the tables' river regrets, the per-combo EVs and the rows and bundles.
//
// With `--method cfr_plus|discounted` (and `--iterations N`, the count or the
// cap) the spot is solved by that method to 0.3 % of the pot, and a
// convergence line gives the iterations and seconds (from the call, checks
// included) at which a check first measured 1 %, 0.5 % and 0.3 % or less, and
// the checks' count, seconds and share of the solve, and the seconds an
// iteration took (checks included) beside the estimate's figure for them; a
// flop spot's phases line follows it (set-up apart from the loop).
// `--checks` adds a line with every check's exploitability (what a preset's
// iteration count reaches).
// The discounted method's
// variants: `--alpha A`, `--beta B`, `--gamma G`, `--no-suit-classes` (walk
// every card), `--node-by-node` (the last street without batched passes) and
// `--storage single|compact` (its tables' storage) and `--pool-only` (the
// solve's own thread waits instead of working beside the pool's). A
// discounted run also prints its loop's thread time per concern (terminal
// products, the lane transposes around them, regret matching, regret
// updates, strategy sums, the node walk, the card loops, checks) as shares
// of the time the threads were busy, unless `--no-concerns` is given.
//
// `--frequencies FILE` writes the result's first-street frequencies and
// reaches there; `--against FILE` compares this result's with them (written
// by another run of the spot, single storage's in `make bench`): per band of
// the share of a combo's weight that reaches a node (1 % and more, 0.1 % to
// 1 %, under 0.1 %), the largest and the 90th-percentile difference of an
// action's frequency, on an agreement line.
#include <algorithm>
#include <cstdio>
#include <optional>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench_util.h"
#include "common/concern_timing.h"
#include "common/solve_figures.h"
#include "flop/discounted_run/discounted_loop.h"
#include "support/reach_bands.h"
#include "flop/solve/flop_solve.h"
#include "flop/solve/solve_estimate.h"
#include "turn/turn_solve.h"

namespace {

using namespace tevlo;
using namespace tevlo::bench;

template <class Input>
void read_common(const nlohmann::json& j, Input& in) {
    if (j.contains("iterations")) in.iterations = j.at("iterations").get<std::uint64_t>();
    if (j.contains("warmup_iters")) in.warmup_iters = j.at("warmup_iters").get<std::uint64_t>();
    if (j.contains("hero_range_weights")) in.hero_range_weights = j.at("hero_range_weights").get<std::vector<double>>();
    if (j.contains("villain_range_weights"))
        in.villain_range_weights = j.at("villain_range_weights").get<std::vector<double>>();
    in.turn_bet_sizes = j.value("turn_bet_sizes", std::vector<double>{});
    in.river_bet_sizes = j.value("river_bet_sizes", std::vector<double>{});
}

void print_flop_phases(const std::filesystem::path& path, const SolveFigures& f) {
    std::printf("phases  %-22s phases: set-up %.2f s | warm start %.2f s | iterations %.2f s | release %.2f s | EVs %.2f s | "
                "bundles %.2f s\n",
                path.filename().c_str(), f.setup_seconds - f.warm_start_seconds, f.warm_start_seconds, f.loop_seconds,
                f.release_seconds, f.ev_seconds, f.bundle_seconds);
    std::fflush(stdout);
}

void print(const std::filesystem::path& path, const SolveFigures& f) {
    const double loop_only = f.loop_seconds - f.check_seconds;
    std::printf("figures %-22s set-up %.2f s | loop %.1f it/s | check %.2f s each (%llu) | total %.1f s for %llu iterations, "
                "exploitability %.3f %% pot | peak RSS %.0f MiB\n",
                path.filename().c_str(), f.setup_seconds, loop_only > 0 ? static_cast<double>(f.iterations) / loop_only : 0.0,
                f.checks > 0 ? f.check_seconds / static_cast<double>(f.checks) : 0.0,
                static_cast<unsigned long long>(f.checks), f.total_seconds,
                static_cast<unsigned long long>(f.iterations), f.exploitability_pct, peak_memory_mib());
    std::fflush(stdout);
}



void print_convergence(const std::filesystem::path& path, const char* method, const SolveFigures& f,
                       double estimated_seconds) {
    std::string line;
    for (double threshold : {1.0, 0.5, 0.3}) {
        const auto hit = std::find_if(f.trace.begin(), f.trace.end(),
                                      [&](const CheckPoint& c) { return c.exploitability_pct <= threshold; });
        char part[96];
        if (hit == f.trace.end()) std::snprintf(part, sizeof part, " | %.1f%%: not reached", threshold);
        else
            std::snprintf(part, sizeof part, " | %.1f%%: %llu it, %.1f s", threshold,
                          static_cast<unsigned long long>(hit->iteration), hit->seconds);
        line += part;
    }
    std::printf("convergence %-22s %-10s%s | end: %llu it, %.4f %% pot, %.1f s | checks %llu, %.1f s (%.0f %%) | "
                "hero root EV %.3f | %.3g s/it, estimated %.3g | peak RSS %.0f MiB\n",
                path.filename().c_str(), method, line.c_str(), static_cast<unsigned long long>(f.iterations),
                f.exploitability_pct, f.total_seconds, static_cast<unsigned long long>(f.checks), f.check_seconds,
                f.total_seconds > 0 ? 100.0 * f.check_seconds / f.total_seconds : 0.0, f.hero_root_ev,
                f.iterations > 0 ? f.loop_seconds / static_cast<double>(f.iterations) : 0.0, estimated_seconds,
                peak_memory_mib());
    std::fflush(stdout);
}

// Every check's exploitability, for what a preset's iteration count reaches.
void print_checks(const std::filesystem::path& path, const char* method, const SolveFigures& f) {
    std::string line;
    for (const CheckPoint& c : f.trace) {
        char part[64];
        std::snprintf(part, sizeof part, " | %llu it %.3f %%", static_cast<unsigned long long>(c.iteration), c.exploitability_pct);
        line += part;
    }
    std::printf("checks %-22s %-10s%s\n", path.filename().c_str(), method, line.c_str());
    std::fflush(stdout);
}

void print_concerns(const std::filesystem::path& path, const char* method, const char* storage,
                    const ConcernSeconds& c) {
    const std::size_t waiting = static_cast<std::size_t>(Concern::Waiting);
    double busy = 0.0;
    for (std::size_t k = 0; k < kConcerns; ++k)
        if (k != waiting) busy += c.seconds[k];
    std::string line;
    for (std::size_t k = 0; k < kConcerns; ++k) {
        if (k == waiting) continue;
        char part[64];
        std::snprintf(part, sizeof part, " | %s %.1f %%", kConcernNames[k], busy > 0 ? 100.0 * c.seconds[k] / busy : 0.0);
        line += part;
    }
    std::printf("concerns %-22s %-10s %-7s%s | busy %.1f s over %zu threads, waiting %.1f s | loop %.1f s wall, "
                "%.1f s processor\n",
                path.filename().c_str(), method, storage, line.c_str(), busy, c.threads, c.seconds[waiting],
                c.wall_seconds, c.cpu_seconds);
    std::fflush(stdout);
}

void write_frequencies(const std::filesystem::path& file, const SolveTurnOutput& out) {
    nlohmann::json j = nlohmann::json::array();
    for (const NodeFrequencies& n : first_street_frequencies(out))
        j.push_back({{"path", n.path}, {"reach", n.reach}, {"frequencies", n.frequencies}});
    std::ofstream(file) << j.dump();
}

bool print_agreement(const std::filesystem::path& spot, const std::filesystem::path& file, const SolveTurnOutput& out) {
    std::vector<NodeFrequencies> reference;
    try {
        std::ifstream in(file);
        for (const nlohmann::json& n : nlohmann::json::parse(in))
            reference.push_back({n.at("path").get<std::string>(), n.at("reach").get<std::vector<float>>(),
                                 n.at("frequencies").get<std::vector<std::vector<float>>>()});
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", file.c_str(), e.what());
        return false;
    }
    const std::array<BandDifference, 3> bands = reach_band_differences(reference, first_street_frequencies(out));
    const char* names[] = {">=1%", "0.1-1%", "<0.1%"};
    std::string line;
    for (std::size_t b = 0; b < bands.size(); ++b) {
        char part[128];
        std::snprintf(part, sizeof part, " | reach %s: max %.4f, p90 %.4f (%zu)", names[b], bands[b].max, bands[b].p90,
                      bands[b].combos);
        line += part;
    }
    std::printf("agreement %-22s frequencies against %s%s\n", spot.filename().c_str(), file.filename().c_str(),
                line.c_str());
    std::fflush(stdout);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::optional<std::string> method;
    std::optional<std::uint64_t> iterations;
    std::optional<std::string> storage;
    bool concerns = true;
    bool checks = false;
    std::optional<std::filesystem::path> frequencies_out, against;
    std::vector<std::string> rest;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--method" && i + 1 < argc) method = argv[++i];
        else if (a == "--iterations" && i + 1 < argc) iterations = std::stoull(argv[++i]);
        else if (a == "--alpha" && i + 1 < argc) discounted_settings().alpha = std::stod(argv[++i]);
        else if (a == "--beta" && i + 1 < argc) discounted_settings().beta = std::stod(argv[++i]);
        else if (a == "--gamma" && i + 1 < argc) discounted_settings().gamma = std::stod(argv[++i]);
        else if (a == "--storage" && i + 1 < argc) storage = argv[++i];
        else if (a == "--frequencies" && i + 1 < argc) frequencies_out = argv[++i];
        else if (a == "--against" && i + 1 < argc) against = argv[++i];
        else if (a == "--no-suit-classes") discounted_settings().suit_classes = false;
        else if (a == "--node-by-node") discounted_settings().batched = false;
        else if (a == "--pool-only") discounted_settings().every_core = false;
        else if (a == "--no-concerns") concerns = false;
        else if (a == "--checks") checks = true;
        else rest.push_back(a);
    }
    if (rest.size() != 1 || (method && *method != "cfr_plus" && *method != "discounted") ||
        (storage && *storage != "single" && *storage != "compact")) {
        std::fprintf(stderr,
                     "usage: %s SPOT.json [--method cfr_plus|discounted] [--iterations N] [--alpha A] [--beta B] "
                     "[--gamma G] [--storage single|compact] [--no-suit-classes] [--node-by-node] [--pool-only] "
                     "[--no-concerns] [--checks] [--frequencies FILE] [--against FILE]\n",
                     argv[0]);
        return 2;
    }
    const std::filesystem::path path = rest[0];
    nlohmann::json j;
    try {
        std::ifstream file(path);
        j = nlohmann::json::parse(file);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", path.c_str(), e.what());
        return 1;
    }
    // A convergence run: the method's own target (0.3 %), or the CFR+ early
    // stop at 0.3 %, within the given count.
    const auto choose = [&](auto& in) {
        if (!method) return;
        if (*method == "discounted") {
            in.method = SolveMethod::Discounted;
            in.target_exploitability = 0.3;
            if (storage == "compact") in.storage = SolveStorage::Compact;
        }
        in.iterations = iterations;
        in.warmup_iters.reset();
    };
    const bool discounted = method == "discounted";
    set_concern_timing(discounted && concerns);
    SolveFigures figures;
    SolveTurnOutput out;
    double estimated_seconds = 0.0;
    if (j.at("board").size() == 3) {
        SolveFlopInput in;
        if (!read_spot_file(path, in, [&](const nlohmann::json& x) {
                read_common(x, in);
                in.flop_bet_sizes = x.value("flop_bet_sizes", std::vector<double>{});
            }))
            return 1;
        choose(in);
        estimated_seconds = estimate_flop_solve(in).seconds_per_iteration;
        out = solve_flop_spot(in, &figures);
    } else {
        SolveTurnInput in;
        if (!read_spot_file(path, in, [&](const nlohmann::json& x) {
                read_common(x, in);
                if (x.contains("fixed_river_cards"))
                    in.fixed_river_cards = x.at("fixed_river_cards").get<std::vector<std::string>>();
                if (x.contains("log_every")) in.log_every = x.at("log_every").get<std::uint64_t>();
            }))
            return 1;
        choose(in);
        if (method) in.log_every.reset();
        estimated_seconds = estimate_turn_solve(in).seconds_per_iteration;
        out = solve_turn_spot(in, &figures);
    }
    if (frequencies_out) write_frequencies(*frequencies_out, out);
    if (method) {
        print_convergence(path, method->c_str(), figures, estimated_seconds);
        if (checks) print_checks(path, method->c_str(), figures);
        if (j.at("board").size() == 3) print_flop_phases(path, figures);
        if (discounted && concerns)
            print_concerns(path, method->c_str(), storage.value_or("single").c_str(), figures.concerns);
    } else {
        print(path, figures);
        if (j.at("board").size() == 3) print_flop_phases(path, figures);
    }
    return against && !print_agreement(path, *against, out) ? 1 : 0;
}
