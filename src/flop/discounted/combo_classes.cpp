/*
 * Finds the suit-symmetry classes of first-card and river contexts for combo units. combo_classes
 * takes each context's representative as the smallest context any permutation sends it to, and
 * maps the representative's live entries onto the context's. table_layout turns this into offsets
 * where a class shares its representative's rows. For levels not laid out that way,
 * fill_symmetric_contexts copies the representative's rows out. Both need the classes built first.
 */
#include "flop/discounted/combo_classes.h"

#include <algorithm>

#include "common/worker_pool.h"

namespace tevlo {
namespace {

// Per permutation, each combo's image among the player's combos.
std::vector<std::vector<std::uint16_t>> combo_images(const PlayerCombos& p, std::span<const SuitPerm> perms) {
    // -1 marks a pair the player does not hold; by_pair turns a permuted pair back into the
    // player's combo index.
    std::vector<std::int32_t> by_pair(1326, -1);
    for (std::size_t c = 0; c < p.cards.size(); ++c) by_pair[p.pair_id[c]] = static_cast<std::int32_t>(c);
    std::vector<std::vector<std::uint16_t>> out(perms.size());
    for (std::size_t k = 0; k < perms.size(); ++k) {
        out[k].resize(p.cards.size());
        for (std::size_t c = 0; c < p.cards.size(); ++c) {
            const std::uint16_t pair =
                pair_index(permute_card(perms[k], p.cards[c][0]), permute_card(perms[k], p.cards[c][1]));
            // The permutations keep the range, so every image is listed.
            out[k][c] = static_cast<std::uint16_t>(by_pair[pair] < 0 ? c : by_pair[pair]);
        }
    }
    return out;
}

// The card's position in the list, or the list's size when the card is absent.
std::uint32_t ordinal_of(const std::vector<std::uint8_t>& cards, std::uint8_t card) {
    return static_cast<std::uint32_t>(std::find(cards.begin(), cards.end(), card) - cards.begin());
}

// The context a permutation takes ctx of `level` to.
std::uint64_t image_context(const DealContexts& d, const SuitPerm& p, std::uint8_t level, std::uint64_t ctx) {
    // A level-1 context is a first-card index. A level-2 context is first-card index times
    // second_count plus the river's position, and the river is looked up in the image card's own
    // list.
    if (level == 1) return ordinal_of(d.first_cards, permute_card(p, d.first_cards[ctx]));
    const std::uint64_t m = d.second_count, t = ctx / m;
    const std::uint32_t t2 = ordinal_of(d.first_cards, permute_card(p, d.first_cards[t]));
    const std::uint32_t r2 = ordinal_of(d.second_cards[t2], permute_card(p, d.second_cards[t][ctx % m]));
    return std::uint64_t{t2} * m + r2;
}

// Fills one side's image entries of context ctx, reached from its
// representative by permutation k.
void fill_images(const LevelLive& live, const std::vector<std::uint16_t>& combo_image, std::uint64_t rep,
                 std::uint64_t ctx, std::vector<std::uint16_t>& image) {
    const std::uint32_t ro = live.offset(rep), co = live.offset(ctx), n = live.count(ctx);
    const auto begin = live.combo.begin() + co, end = begin + n;
    for (std::uint32_t k = 0; k < n; ++k) {
        const std::uint16_t target = combo_image[live.combo[ro + k]];
        // Needs each context's live combos in ascending order. A representative entry holding
        // combo 7, which the permutation takes to 12, lands at position 1 of a context list {3,
        // 12, 20}.
        image[co + k] = static_cast<std::uint16_t>(std::lower_bound(begin, end, target) - begin);
    }
}

}  // namespace

ComboClasses combo_classes(const DealContexts& d, std::span<const SuitPerm> perms) {
    ComboClasses c;
    // Nothing is active with the identity alone, without a first-card level, with d.repeated set,
    // or with the first deal by_class.
    if (perms.size() < 2 || d.levels < 2 || d.repeated || d.deal[1].by_class) return c;
    const auto hero_images = combo_images(d.hero, perms);
    const auto villain_images = combo_images(d.villain, perms);
    for (std::uint8_t level = 1; level < d.levels; ++level) {
        const std::uint64_t n = d.contexts(level);
        std::vector<std::uint32_t>& rep = c.rep[level];
        std::vector<std::uint8_t> by(n, 0);  // the permutation taking the representative to it
        rep.resize(n);
        for (std::uint64_t ctx = 0; ctx < n; ++ctx) {
            // The smallest context of the class; from it, some permutation
            // reaches this one (the inverse of the one that took this one there).
            std::uint64_t best = ctx;
            for (std::size_t k = 0; k < perms.size(); ++k) best = std::min(best, image_context(d, perms[k], level, ctx));
            rep[ctx] = static_cast<std::uint32_t>(best);
            // Finds the first permutation taking the representative onto this context; by is read
            // only for contexts that are not their own representative.
            for (std::size_t k = 0; k < perms.size(); ++k)
                if (image_context(d, perms[k], level, best) == ctx) {
                    by[ctx] = static_cast<std::uint8_t>(k);
                    break;
                }
        }
        // Entries of representative contexts stay 0; only the other contexts are filled below.
        c.hero_image[level].assign(d.hero_live[level].combo.size(), 0);
        c.villain_image[level].assign(d.villain_live[level].combo.size(), 0);
        for (std::uint64_t ctx = 0; ctx < n; ++ctx) {
            if (rep[ctx] == ctx) continue;
            fill_images(d.hero_live[level], hero_images[by[ctx]], rep[ctx], ctx, c.hero_image[level]);
            fill_images(d.villain_live[level], villain_images[by[ctx]], rep[ctx], ctx, c.villain_image[level]);
        }
    }
    c.active = true;
    return c;
}

std::array<std::uint64_t, 3> representative_counts(const ComboClasses& c, const DealContexts& d) {
    // Level 0 counts its one root context. With the classes inactive, walked is true everywhere,
    // so these are the full context counts.
    std::array<std::uint64_t, 3> out{1, 0, 0};
    for (std::uint8_t level = 1; level < d.levels; ++level)
        for (std::uint64_t ctx = 0; ctx < d.contexts(level); ++ctx) out[level] += c.walked(level, ctx);
    return out;
}

TableLayout table_layout(const ComboClasses& c, const DealContexts& d) {
    TableLayout t;
    if (!c.active) return t;
    for (std::uint8_t level = 1; level < d.levels; ++level) {
        t.rep[level] = c.rep[level];
        for (bool hero : {true, false}) {
            const LevelLive& live = d.live(hero, level);
            const std::uint64_t n = d.contexts(level);
            std::vector<std::uint64_t>& start = hero ? t.hero_start[level] : t.villain_start[level];
            std::vector<std::uint16_t>& entry = hero ? t.hero_entry[level] : t.villain_entry[level];
            const std::vector<std::uint16_t>& image = c.image(hero, level);
            start.assign(n, 0);
            entry.assign(live.combo.size(), 0);
            // stored grows by representatives' counts only: representatives with 30 and 28 live
            // combos give 58 stored entries.
            std::uint64_t stored = 0;
            for (std::uint64_t ctx = 0; ctx < n; ++ctx) {
                const std::uint32_t off = live.offset(ctx), count = live.count(ctx);
                if (c.rep[level][ctx] == ctx) {
                    start[ctx] = stored;
                    stored += count;
                    for (std::uint32_t k = 0; k < count; ++k) entry[off + k] = static_cast<std::uint16_t>(k);
                    continue;
                }
                // Representatives come first in their class.
                start[ctx] = start[c.rep[level][ctx]];
                // The context's entry holding the image of representative entry k reads entry k.
                // With image {1, 0, 2}, the context's entries read {1, 0, 2} of the
                // representative.
                for (std::uint32_t k = 0; k < count; ++k) entry[off + image[off + k]] = static_cast<std::uint16_t>(k);
            }
            (hero ? t.hero_stored : t.villain_stored)[level] = stored;
        }
    }
    return t;
}

namespace {

// A block is actions rows of n entries, starting at from in the source and to in the target. Entry
// k of each source row goes to place image[k] of the target row.
template <class T>
void copy_block(const TableVector<T>& table, std::uint64_t actions, std::uint64_t from, std::uint64_t to,
                std::uint32_t n, const std::uint16_t* image, TableVector<T>& out) {
    if (table.empty()) return;  // released
    for (std::uint64_t r = 0; r < actions; ++r) {
        const T* src = table.data() + from + r * n;
        T* dst = out.data() + to + r * n;
        for (std::uint32_t k = 0; k < n; ++k) dst[image[k]] = src[k];
    }
}

}  // namespace

// Levels whose layout already shares representative rows are skipped. Representatives return at
// once, so their blocks are only read while each other context writes its own.
void fill_symmetric_contexts(const ComboClasses& c, const ShapeTree& shapes, const DealContexts& d,
                             CfrTables& tables) {
    if (!c.active) return;
    for (std::uint8_t level = 1; level < d.levels; ++level) {
        if (d.layout.active(level)) continue;
        const std::uint64_t n = d.contexts(level);
        parallel_for(0, n, [&](std::size_t ctx) {
            const std::uint64_t rep = c.rep[level][ctx];
            if (rep == ctx) return;
            for (bool hero : {true, false}) {
                const LevelLive& live = d.live(hero, level);
                const std::uint64_t actions = hero ? shapes.hero_actions[level] : shapes.villain_actions[level];
                const std::uint32_t count = live.count(ctx);
                // A context's block begins at actions times its live offset, since the level's
                // tables hold actions entries per live entry.
                const std::uint64_t from = actions * live.offset(rep), to = actions * live.offset(ctx);
                const std::uint16_t* image = c.image(hero, level).data() + live.offset(ctx);
                PlayerTables& p = tables.side(hero);
                copy_block(p.regret[level], actions, from, to, count, image, p.regret[level]);
                copy_block(p.regret16[level], actions, from, to, count, image, p.regret16[level]);
                copy_block(p.sum16[level], actions, from, to, count, image, p.sum16[level]);
                // Only one strategy-sum table is copied per level: the narrow one when
                // tables.narrow is set.
                if (tables.narrow[level]) copy_block(p.sum_narrow[level], actions, from, to, count, image, p.sum_narrow[level]);
                else copy_block(p.sum[level], actions, from, to, count, image, p.sum[level]);
                // A context's blocks (one per node) take their representative's scales.
                const std::uint64_t nodes = hero ? shapes.hero_table_nodes[level] : shapes.villain_table_nodes[level];
                for (std::vector<float>* scales : {&p.regret_scale[level], &p.sum_scale[level]})
                    if (!scales->empty())
                        std::copy_n(scales->begin() + rep * nodes, nodes, scales->begin() + ctx * nodes);
            }
        });
    }
}

}  // namespace tevlo
