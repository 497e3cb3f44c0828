/*
 * Answers per-node queries on a retained solve. local_node_ev walks both players' values under the
 * average strategies at a frame. It turns each live combo's value into chips per unit of opponent
 * reach it can meet, then averages those per hand class through aggregate_by_hand_class.
 */
#include "flop/results/flop_results_queries.h"

#include <cmath>
#include <unordered_map>

#include "poker/hand_parse.h"

namespace tevlo {

std::optional<std::size_t> position_of_name(std::span<const std::string> names, const std::string& name) {
    for (std::size_t i = 0; i < names.size(); ++i) {
        // With duplicate names the first position wins.
        if (names[i] == name) return i;
    }
    return std::nullopt;
}

HandClassValues aggregate_by_hand_class(std::span<const std::string> texts, std::span<const double> values,
                                        const std::vector<bool>& mask, double divisor) {
    const double d = std::abs(divisor) > 1e-18 ? divisor : 1.0;
    std::unordered_map<std::string, std::size_t> index;
    std::vector<std::pair<std::string, std::pair<double, std::uint64_t>>> sums;
    for (std::size_t k = 0; k < texts.size(); ++k) {
        // Combos past the end of the mask are kept, and combos past the end of values count as 0.
        if (k < mask.size() && !mask[k]) continue;
        const std::string c = hand_class(texts[k]);
        const double v = k < values.size() ? values[k] : 0.0;
        // index maps each class to its slot in sums, which keeps classes in order of first
        // appearance; for example, values 2 and 4 in one class with divisor 2 give (1 + 2) / 2 =
        // 1.5.
        const auto [it, fresh] = index.try_emplace(c, sums.size());
        if (fresh) sums.push_back({c, {0.0, 0}});
        sums[it->second].second.first += v / d;
        sums[it->second].second.second += 1;
    }
    HandClassValues out;
    out.reserve(sums.size());
    for (const auto& [c, sc] : sums) out.emplace_back(c, sc.second ? sc.first / static_cast<double>(sc.second) : 0.0);
    return out;
}

LocalNodeEv local_node_ev(const RowSource& src, const RowFrame& f) {
    std::vector<double> vh(f.hero_reach.size()), vv(f.villain_reach.size());
    strategy_values(src.e, src.t, f.at, f.hero_reach, f.villain_reach, vh, vv);
    LocalNodeEv out;
    for (bool hero : {true, false}) {
        const std::vector<double>& values = hero ? vh : vv;
        const std::vector<double>& opponent = hero ? f.villain_reach : f.hero_reach;
        std::vector<double> meet(values.size());
        meet_weights(src.e, hero, f.at, opponent, meet);
        const std::span<const std::string> texts = hero ? src.hero_texts : src.villain_texts;
        std::vector<double> chips(texts.size(), 0.0);
        std::vector<bool> mask(texts.size(), false);
        const UnitLevel& u = src.e.units.level(hero, f.at.level);
        for (std::uint32_t k = 0; k < u.count(f.at.ctx); ++k) {
            // The negated test also skips NaN, and combos that meet no reach stay out of the
            // averages through the mask.
            if (!(meet[k] > 0.0)) continue;
            const std::uint16_t id = u.id[u.offset(f.at.ctx) + k];
            // values and meet are in unit order, while chips and mask are in combo order through
            // the unit's id.
            chips[id] = values[k] / meet[k];
            mask[id] = true;
        }
        (hero ? out.hero_ev : out.villain_ev) = aggregate_by_hand_class(texts, chips, mask, 1.0);
    }
    return out;
}

}  // namespace tevlo
