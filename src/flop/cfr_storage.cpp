/*
 * Sizes, allocates and reads the multi-street CFR tables. cfr_storage_bytes and new_cfr_storage
 * both take their entry counts from lay_out_slots, so the byte estimate follows the layout that is
 * actually allocated; only new_cfr_storage passes the slot vector for it to fill.
 * average_strategy_into reads one combo's strategy at one node: the strategy sums over den when
 * den is above 1e-9, otherwise regret matching on the positive regrets, otherwise uniform.
 */
#include "flop/cfr_storage.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "river/slot_layout.h"

namespace tevlo {
namespace {

// Adds a * b into acc and returns false when the product or the sum overflows; the caller then
// discards acc.
bool add_product(std::uint64_t& acc, std::uint64_t a, std::uint64_t b) {
    std::uint64_t prod = 0;
    if (__builtin_mul_overflow(a, b, &prod)) return false;
    return !__builtin_add_overflow(acc, prod, &acc);
}

// Reads an entry, treating indices past the end as 0.
template <class T>
double entry_or_zero(const std::vector<T>& v, std::uint64_t i) {
    return i < v.size() ? static_cast<double>(v[i]) : 0.0;
}

}  // namespace

std::uint64_t cfr_storage_bytes(std::span<const TreeNode> nodes, std::uint64_t n_hero,
                                std::uint64_t n_villain) {
    // A null slot vector asks lay_out_slots for the counts only.
    const SlotLayout t = lay_out_slots(nodes, n_hero, n_villain, nullptr);
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    if (t.overflow) return kMax;
    // The && chain stops at the first overflow, and any overflow gives kMax.
    std::uint64_t total = 0;
    // Each regret entry (float) has a strategy-sum twin (double).
    const bool ok = add_product(total, t.hero_entries, sizeof(float) + sizeof(double)) &&
                    add_product(total, t.villain_entries, sizeof(float) + sizeof(double)) &&
                    add_product(total, t.hero_dens, sizeof(double)) &&
                    add_product(total, t.villain_dens, sizeof(double)) &&
                    add_product(total, nodes.size(), sizeof(NodeSlot));
    return ok ? total : kMax;
}

CfrStorage new_cfr_storage(std::span<const TreeNode> nodes, std::uint64_t n_hero,
                           std::uint64_t n_villain) {
    CfrStorage st;
    // Sized first so lay_out_slots can write one slot per node.
    st.slots.resize(nodes.size());
    const SlotLayout t = lay_out_slots(nodes, n_hero, n_villain, &st.slots);
    if (t.overflow) throw std::length_error("CFR table size overflows");
    st.hero_regret_sum.assign(t.hero_entries, 0.0f);
    st.villain_regret_sum.assign(t.villain_entries, 0.0f);
    st.hero_strategy_sum.assign(t.hero_entries, 0.0);
    st.villain_strategy_sum.assign(t.villain_entries, 0.0);
    st.hero_den.assign(t.hero_dens, 0.0);
    st.villain_den.assign(t.villain_dens, 0.0);
    st.n_hero = n_hero;
    st.n_villain = n_villain;
    return st;
}

void reset_accumulators(CfrStorage& st) {
    std::fill(st.hero_strategy_sum.begin(), st.hero_strategy_sum.end(), 0.0);
    std::fill(st.villain_strategy_sum.begin(), st.villain_strategy_sum.end(), 0.0);
    std::fill(st.hero_den.begin(), st.hero_den.end(), 0.0);
    std::fill(st.villain_den.begin(), st.villain_den.end(), 0.0);
}

std::size_t average_strategy_into(const CfrStorage& st, std::uint64_t node, std::uint64_t combo,
                                  bool hero, std::span<double> out) {
    if (node >= st.slots.size()) return 0;
    const NodeSlot& s = st.slots[node];
    if (s.kind != (hero ? kSlotHero : kSlotVillain)) return 0;
    const std::size_t k = s.n_actions;
    // Returns 0 for a node past the slots, a slot that is not this player's decision, zero
    // actions, or an out too short for the actions.
    if (k == 0 || out.size() < k) return 0;

    const std::uint64_t n = hero ? st.n_hero : st.n_villain;
    const auto& sums = hero ? st.hero_strategy_sum : st.villain_strategy_sum;
    const auto& regrets = hero ? st.hero_regret_sum : st.villain_regret_sum;
    const auto& dens = hero ? st.hero_den : st.villain_den;

    // A den index past the table reads as 0, which sends the combo to the regret fallback.
    const std::uint64_t di = s.den_offset + combo;
    const double d = di < dens.size() ? dens[di] : 0.0;
    if (d > 1e-9) {
        // Example: sums 3 and 1 with den 4 give 0.75 and 0.25.
        for (std::size_t a = 0; a < k; ++a) out[a] = entry_or_zero(sums, s.offset + a * n + combo) / d;
        return k;
    }
    double total = 0.0;
    for (std::size_t a = 0; a < k; ++a) {
        // Negative regrets count as 0: regrets 2, -1, 2 give 0.5, 0, 0.5.
        out[a] = std::max(entry_or_zero(regrets, s.offset + a * n + combo), 0.0);
        total += out[a];
    }
    if (total > 1e-18) {
        for (std::size_t a = 0; a < k; ++a) out[a] /= total;
    } else {
        for (std::size_t a = 0; a < k; ++a) out[a] = 1.0 / static_cast<double>(k);
    }
    return k;
}

std::vector<double> average_strategy(const CfrStorage& st, std::uint64_t node, std::uint64_t combo,
                                     bool hero) {
    std::vector<double> out;
    if (node >= st.slots.size()) return out;
    // Sized to the slot's action count, then shrunk to what average_strategy_into returns, so
    // another player's node yields an empty vector.
    out.resize(st.slots[node].n_actions);
    out.resize(average_strategy_into(st, node, combo, hero, out));
    return out;
}

}  // namespace tevlo
