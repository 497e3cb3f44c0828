/*
 * Turns a solve output into per-node frequency records and compares two sets of them.
 * first_street_frequencies builds records for the root, the reply after a check, the reply to each
 * hero bet, and each listed node strategy two or more keys deep, with paths such as "root/check".
 * Reaches come from that node's hero or villain weights, or 1 where none are given.
 * reach_band_differences matches nodes by path string and finds each combo's largest
 * action-frequency gap. It files that gap under a band by the reference reach and reduces each
 * band to its maximum and 90th percentile.
 */
#include "support/reach_bands.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace tevlo {
namespace {

// Keys {"check", "bet_0"} give "root/check/bet_0"; no keys give "root".
std::string joined(const std::vector<std::string>& keys) {
    std::string out = "root";
    for (const std::string& k : keys) out += "/" + k;
    return out;
}

// Reach is 1 for every combo when no reach vector is given, and for combos past its end; the
// frequencies keep the row's action order.
NodeFrequencies node_of(std::string path, const std::vector<ComboResult>& rows, const std::vector<float>* reach) {
    NodeFrequencies n;
    n.path = std::move(path);
    for (std::size_t c = 0; c < rows.size(); ++c) {
        n.reach.push_back(reach != nullptr && c < reach->size() ? (*reach)[c] : 1.0f);
        std::vector<float> f;
        for (const ActionResult& a : rows[c].actions) f.push_back(a.frequency);
        n.frequencies.push_back(std::move(f));
    }
    return n;
}

}  // namespace

std::vector<NodeFrequencies> first_street_frequencies(const SolveTurnOutput& r) {
    std::vector<NodeFrequencies> out;
    // The root's player and the replies' have not acted before them: all of
    // each combo's weight is there.
    if (!r.turn_hero.empty()) out.push_back(node_of("root", r.turn_hero, nullptr));
    if (!r.turn_villain_after_check.empty()) out.push_back(node_of("root/check", r.turn_villain_after_check, nullptr));
    // Hero bet index b gets the path "root/bet_b", matching the form joined builds from keys.
    for (std::size_t b = 0; b < r.turn_villain_by_hero_bet_by_bet.size(); ++b)
        out.push_back(node_of("root/bet_" + std::to_string(b), r.turn_villain_by_hero_bet_by_bet[b], nullptr));
    for (const TurnNodeStrategy& s : r.turn_node_strategies)
        if (s.path_keys.size() >= 2) out.push_back(node_of(joined(s.path_keys), s.combos, s.is_hero ? &s.hero_weights : &s.villain_weights));
    return out;
}

std::array<BandDifference, 3> reach_band_differences(const std::vector<NodeFrequencies>& reference,
                                                     const std::vector<NodeFrequencies>& other) {
    std::unordered_map<std::string, const NodeFrequencies*> by_path;
    // On a duplicate path, emplace keeps the first node.
    for (const NodeFrequencies& n : other) by_path.emplace(n.path, &n);
    std::array<std::vector<double>, 3> diffs;
    for (const NodeFrequencies& ref : reference) {
        const auto it = by_path.find(ref.path);
        if (it == by_path.end()) continue;
        const NodeFrequencies& o = *it->second;
        // Combos are paired by position; ref.frequencies has one entry per ref.reach entry because
        // node_of pushes both together.
        for (std::size_t c = 0; c < ref.reach.size() && c < o.frequencies.size(); ++c) {
            const double reach = ref.reach[c];
            // A zero reach is skipped, and the negated test also skips NaN, so band 2 holds only
            // reaches above 0; a combo whose action counts differ is left out.
            if (!(reach > 0.0) || ref.frequencies[c].size() != o.frequencies[c].size()) continue;
            double d = 0.0;
            for (std::size_t a = 0; a < ref.frequencies[c].size(); ++a)
                d = std::max(d, std::abs(static_cast<double>(ref.frequencies[c][a]) - o.frequencies[c][a]));
            // A reach of 0.005 is below 0.01 but at least 0.001, so it lands in band 1.
            const std::size_t band = reach >= kReachBandEdges[0] ? 0 : reach >= kReachBandEdges[1] ? 1 : 2;
            diffs[band].push_back(d);
        }
    }
    std::array<BandDifference, 3> out;
    for (std::size_t b = 0; b < 3; ++b) {
        std::vector<double>& v = diffs[b];
        out[b].combos = v.size();
        // An empty band keeps max and p90 at 0 with a count of 0.
        if (v.empty()) continue;
        std::sort(v.begin(), v.end());
        out[b].max = v.back();
        // Nearest-rank percentile: for 25 values, ceil(22.5) = 23 gives index 22; for one value,
        // ceil(0.9) = 1 gives index 0.
        out[b].p90 = v[static_cast<std::size_t>(std::ceil(0.9 * static_cast<double>(v.size()))) - 1];
    }
    return out;
}

}  // namespace tevlo
