/*
 * Allocates the flat CFR tables and converts them to map form. lay_out_slots gives each node a
 * slot with offsets into the hero or villain tables. It is called with a null output to get sizes
 * for the byte estimate, and with st.slots to fill them for allocation. A player's regret and
 * strategy tables share one layout, and dens have their own per-combo offset. The converters walk
 * the slots in node order and copy each combo's per-action entries into lists keyed by node and
 * combo.
 */
#include "river/river_cfr_storage.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "river/slot_layout.h"

namespace tevlo {
namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

std::uint64_t sat_mul(std::uint64_t a, std::uint64_t b) {
    // A zero a skips the division; for example a = 2 and b = UINT64_MAX / 2 + 1 saturates to
    // UINT64_MAX.
    if (a != 0 && b > kMax / a) return kMax;
    return a * b;
}

std::uint64_t sat_add(std::uint64_t a, std::uint64_t b) { return b > kMax - a ? kMax : a + b; }

void insert_lists(std::span<const TreeNode> nodes, const std::vector<NodeSlot>& slots,
                  std::uint64_t kind, std::uint64_t n, const std::vector<double>& table,
                  ActionListMap& out) {
    // Only indices present in both nodes and slots are visited; non-decision nodes and slots of
    // the other player are skipped.
    for (std::size_t s = 0; s < nodes.size() && s < slots.size(); ++s) {
        const NodeSlot& slot = slots[s];
        if (slot.kind != kind || !std::holds_alternative<Decision>(nodes[s])) continue;
        for (std::uint64_t c = 0; c < n; ++c) {
            std::vector<double> list(slot.n_actions);
            // Gathers a stride-n column; with n = 3 and offset 6, combo 1 reads indices 7, 10 and
            // 13 for three actions.
            for (std::uint64_t a = 0; a < slot.n_actions; ++a) list[a] = table[slot.offset + a * n + c];
            // insert_or_assign replaces an existing key, so filling a non-empty map overwrites
            // that node's lists.
            out.insert_or_assign(NodeComboKey{s, c}, std::move(list));
        }
    }
}

void insert_dens(std::span<const TreeNode> nodes, const std::vector<NodeSlot>& slots,
                 std::uint64_t kind, std::uint64_t n, const std::vector<double>& table,
                 NodeComboMap<double>& out) {
    for (std::size_t s = 0; s < nodes.size() && s < slots.size(); ++s) {
        const NodeSlot& slot = slots[s];
        if (slot.kind != kind || !std::holds_alternative<Decision>(nodes[s])) continue;
        for (std::uint64_t c = 0; c < n; ++c)
            out.insert_or_assign(NodeComboKey{s, c}, table[slot.den_offset + c]);
    }
}

}  // namespace

std::uint64_t river_cfr_storage_bytes(std::span<const TreeNode> nodes, std::uint64_t n_hero,
                                      std::uint64_t n_villain) {
    const SlotLayout c = lay_out_slots(nodes, n_hero, n_villain, nullptr);
    // Every entry holds a regret and a strategy sum, hence twice the entries; dens count once, and
    // the slot vector is added in bytes.
    std::uint64_t doubles = sat_mul(2, sat_add(c.hero_entries, c.villain_entries));
    doubles = sat_add(doubles, sat_add(c.hero_dens, c.villain_dens));
    return sat_add(sat_mul(doubles, sizeof(double)), sat_mul(nodes.size(), sizeof(NodeSlot)));
}

RiverCfrStorage new_river_cfr_storage(std::span<const TreeNode> nodes, std::uint64_t n_hero,
                                      std::uint64_t n_villain) {
    RiverCfrStorage st;
    st.slots.resize(nodes.size());
    const SlotLayout c = lay_out_slots(nodes, n_hero, n_villain, &st.slots);
    // Each table is checked against vector<double>::max_size, so the exception is thrown before
    // any table is allocated.
    const std::uint64_t limit = std::vector<double>().max_size();
    if (c.hero_entries >= limit || c.villain_entries >= limit || c.hero_dens >= limit ||
        c.villain_dens >= limit)
        throw std::length_error("river CFR tables too large");
    // A player's regret and strategy tables have the same length, so one slot offset indexes both.
    st.hero_regret_sum.assign(c.hero_entries, 0.0);
    st.hero_strategy_sum.assign(c.hero_entries, 0.0);
    st.villain_regret_sum.assign(c.villain_entries, 0.0);
    st.villain_strategy_sum.assign(c.villain_entries, 0.0);
    st.hero_den.assign(c.hero_dens, 0.0);
    st.villain_den.assign(c.villain_dens, 0.0);
    st.n_hero = n_hero;
    st.n_villain = n_villain;
    return st;
}

// Only the averaging tables are cleared; the regrets keep the current strategy where it was.
void reset_river_accumulators(RiverCfrStorage& storage) {
    std::fill(storage.hero_strategy_sum.begin(), storage.hero_strategy_sum.end(), 0.0);
    std::fill(storage.villain_strategy_sum.begin(), storage.villain_strategy_sum.end(), 0.0);
    std::fill(storage.hero_den.begin(), storage.hero_den.end(), 0.0);
    std::fill(storage.villain_den.begin(), storage.villain_den.end(), 0.0);
}

// Builds map copies of the sums and dens; storage is not changed.
StrategySumMaps tables_to_strategy_maps(std::span<const TreeNode> nodes,
                                        const RiverCfrStorage& storage) {
    StrategySumMaps m;
    insert_lists(nodes, storage.slots, kSlotHero, storage.n_hero, storage.hero_strategy_sum,
                 m.hero_strategy_sum);
    insert_dens(nodes, storage.slots, kSlotHero, storage.n_hero, storage.hero_den, m.hero_den);
    insert_lists(nodes, storage.slots, kSlotVillain, storage.n_villain, storage.villain_strategy_sum,
                 m.villain_strategy_sum);
    insert_dens(nodes, storage.slots, kSlotVillain, storage.n_villain, storage.villain_den,
                m.villain_den);
    return m;
}

RegretMaps tables_to_regret_maps(std::span<const TreeNode> nodes, const RiverCfrStorage& storage) {
    RegretMaps m;
    insert_lists(nodes, storage.slots, kSlotHero, storage.n_hero, storage.hero_regret_sum,
                 m.hero_regret_sum);
    insert_lists(nodes, storage.slots, kSlotVillain, storage.n_villain, storage.villain_regret_sum,
                 m.villain_regret_sum);
    return m;
}

}  // namespace tevlo
