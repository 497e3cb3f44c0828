/*
 * Sizes and allocates the bucket game's CFR tables: per player and per level (at most three) one
 * regret vector and one strategy-sum vector, the sums single precision on the third level of a
 * three-level tree. table_rows places a decision node's rows on one context, and
 * average_strategy_entry and release_regrets read and write entries through that placement.
 * release_regrets writes a regret-matched strategy into empty sums before it drops a level's
 * regrets, so the average can still be read afterwards.
 */
#include "flop/cfr_tables.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "common/worker_pool.h"

namespace tevlo {
namespace {

// Saturation value: the sizes computed here stop at it, and new_cfr_tables takes it as overflow.
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

std::uint64_t sat_mul(std::uint64_t a, std::uint64_t b) {
    std::uint64_t p = 0;
    return __builtin_mul_overflow(a, b, &p) ? kMax : p;
}

std::uint64_t sat_add(std::uint64_t a, std::uint64_t b) { return a > kMax - b ? kMax : a + b; }

// Entries (node x context x action x live combo) of one player at one level.
std::uint64_t level_entries(const ShapeTree& s, const DealContexts& d, bool hero, std::uint8_t level) {
    const std::uint64_t actions = hero ? s.hero_actions[level] : s.villain_actions[level];
    const LevelLive& live = d.live(hero, level);
    // A level with no contexts has no entries.
    if (live.start.empty()) return 0;
    return sat_mul(actions, live.start.back());
}

}  // namespace

TableRows table_rows(const ShapeTree& shapes, const DealContexts& deals, std::uint64_t node, std::uint64_t ctx) {
    const auto& d = std::get<Decision>(shapes.tree.nodes[node]);
    const bool hero = d.to_act == Player::Hero;
    const std::uint8_t level = shapes.level[node];
    const LevelLive& live = deals.live(hero, level);
    const std::uint64_t total = hero ? shapes.hero_actions[level] : shapes.villain_actions[level];
    TableRows r;
    r.actions = static_cast<std::uint32_t>(d.edges.size());
    // A node with fewer than two actions gets only its action count; stride and offset are not set
    // here.
    if (r.actions < 2) return r;
    r.stride = live.count(ctx);
    // Example: 10 actions for this player on the level, live.offset(ctx) 50, actions_before 3 and
    // a live count of 7 give offset 500 + 21 = 521, and row a starts at 521 + 7a.
    r.offset = total * live.offset(ctx) + std::uint64_t{shapes.actions_before[node]} * r.stride;
    return r;
}

std::array<bool, 3> narrow_levels(const ShapeTree& shapes) {
    // Only the third level of a three-level tree keeps its strategy sums as float.
    return {false, false, shapes.levels == 3};
}

std::uint64_t cfr_table_bytes_for(std::span<const std::uint64_t> entries, std::array<bool, 3> narrow) {
    std::uint64_t total = 0;
    for (std::size_t l = 0; l < entries.size() && l < 3; ++l)
        total = sat_add(total, sat_mul(entries[l], sizeof(float) + (narrow[l] ? sizeof(float) : sizeof(double))));
    return total;
}

std::uint64_t cfr_table_bytes(const ShapeTree& shapes, const DealContexts& deals) {
    std::array<std::uint64_t, 3> entries{};
    for (std::uint8_t l = 0; l < shapes.levels && l < 3; ++l)
        entries[l] = sat_add(level_entries(shapes, deals, true, l), level_entries(shapes, deals, false, l));
    return cfr_table_bytes_for(entries, narrow_levels(shapes));
}

CfrTables new_cfr_tables(const ShapeTree& shapes, const DealContexts& deals) {
    CfrTables t;
    t.narrow = narrow_levels(shapes);
    for (bool hero : {true, false}) {
        PlayerTables& p = t.side(hero);
        for (std::uint8_t l = 0; l < shapes.levels && l < 3; ++l) {
            const std::uint64_t n = level_entries(shapes, deals, hero, l);
            if (n == kMax) throw std::length_error("CFR table size overflows");
            p.regret[l].assign(n, 0.0f);
            // A level holds either sum or sum_narrow; the other vector stays empty.
            if (t.narrow[l]) p.sum_narrow[l].assign(n, 0.0f);
            else p.sum[l].assign(n, 0.0);
        }
    }
    return t;
}

void reset_strategy_sums(CfrTables& t) {
    for (PlayerTables* p : {&t.hero, &t.villain})
        for (std::size_t l = 0; l < 3; ++l) {
            // Filling the empty vector of each pair does nothing, so both are filled without
            // checking narrow.
            std::fill(p->sum[l].begin(), p->sum[l].end(), 0.0);
            std::fill(p->sum_narrow[l].begin(), p->sum_narrow[l].end(), 0.0f);
        }
}

void average_strategy_entry(const CfrTables& tables, bool hero_side, std::uint8_t level, const TableRows& rows,
                            std::uint32_t k, std::span<double> out) {
    const PlayerTables& p = tables.side(hero_side);
    const std::size_t na = rows.actions;
    // A single-action node plays it with probability 1; a node without actions writes nothing.
    if (na < 2) {
        if (na == 1) out[0] = 1.0;
        return;
    }
    const bool narrow = tables.narrow[level];
    double total = 0.0;
    for (std::size_t a = 0; a < na; ++a) {
        const std::uint64_t x = rows.offset + a * rows.stride + k;
        out[a] = narrow ? static_cast<double>(p.sum_narrow[level][x]) : p.sum[level][x];
        total += out[a];
    }
    // The same 1e-9 bound release_regrets uses to pick the entries that need a strategy written.
    if (total > 1e-9) {
        for (std::size_t a = 0; a < na; ++a) out[a] /= total;
        return;
    }
    total = 0.0;
    // After release_regrets the vector is empty, every action reads as 0 and the result is
    // uniform.
    const bool regrets = !p.regret[level].empty();
    for (std::size_t a = 0; a < na; ++a) {
        out[a] = regrets ? std::max(static_cast<double>(p.regret[level][rows.offset + a * rows.stride + k]), 0.0) : 0.0;
        total += out[a];
    }
    if (total > 1e-18) {
        for (std::size_t a = 0; a < na; ++a) out[a] /= total;
    } else {
        for (std::size_t a = 0; a < na; ++a) out[a] = 1.0 / static_cast<double>(na);
    }
}

void release_regrets(const ShapeTree& shapes, const DealContexts& deals, CfrTables& tables, std::uint8_t level) {
    std::vector<std::uint64_t> nodes;
    for (std::uint64_t n = 0; n < shapes.tree.nodes.size(); ++n)
        if (shapes.level[n] == level && has_table_rows(shapes.tree.nodes[n])) nodes.push_back(n);
    // One task per context, each with its own sigma buffer.
    parallel_for(0, deals.contexts(level), [&](std::size_t ctx) {
        std::vector<double> sigma;
        for (std::uint64_t node : nodes) {
            const bool hero = std::get<Decision>(shapes.tree.nodes[node]).to_act == Player::Hero;
            PlayerTables& p = tables.side(hero);
            const TableRows rows = table_rows(shapes, deals, node, ctx);
            sigma.resize(rows.actions);
            for (std::uint32_t k = 0; k < rows.stride; ++k) {
                double total = 0.0;
                for (std::uint32_t a = 0; a < rows.actions; ++a) {
                    const std::uint64_t x = rows.offset + std::uint64_t{a} * rows.stride + k;
                    total += tables.narrow[level] ? static_cast<double>(p.sum_narrow[level][x]) : p.sum[level][x];
                }
                // Entries whose sums already carry weight are kept as they are.
                if (total > 1e-9) continue;
                // The regret-matched (or uniform) strategy is written into the sums; their total
                // is then about 1, above the 1e-9 bound, so average_strategy_entry returns that
                // strategy once the regrets are gone.
                average_strategy_entry(tables, hero, level, rows, k, sigma);
                for (std::uint32_t a = 0; a < rows.actions; ++a) {
                    const std::uint64_t x = rows.offset + std::uint64_t{a} * rows.stride + k;
                    if (tables.narrow[level]) p.sum_narrow[level][x] = static_cast<float>(sigma[a]);
                    else p.sum[level][x] = sigma[a];
                }
            }
        }
    });
    // Swapping with an empty vector frees the memory, which clear would keep; both players'
    // regrets on this level go.
    for (PlayerTables* p : {&tables.hero, &tables.villain}) std::vector<float>().swap(p->regret[level]);
}

}  // namespace tevlo
