/*
 * Builds the deal contexts of a flop or turn solve: the cards each deal uses, the combos of each
 * player still live at every context, and the data a showdown walk reads. Levels are built top
 * down, because each context filters its parent context's entries by the one new card. Only the
 * last level also gets hand strengths and a strength order. link_levels then pairs hero and
 * villain entries holding the same cards. build_sweeps merges both players' entries by strength
 * and frees the strengths and orders, so the order of build_levels' calls matters. Per-context
 * work runs on the worker pool, and each task writes only its own context's lists or slice.
 */
#include "flop/deal/deal_contexts.h"

#include <algorithm>
#include <numeric>

#include "common/worker_pool.h"
#include "poker/hand_eval.h"

namespace tevlo {
namespace {

bool holds(const std::array<std::uint8_t, 2>& c, std::uint8_t card) { return c[0] == card || c[1] == card; }

// One context's live entries, before they are concatenated.
struct ContextList {
    // Position within the parent context, counted from that context's offset, not a global index.
    std::vector<std::uint16_t> parent;
    std::vector<std::uint16_t> combo;
    std::vector<std::uint32_t> strength;
    std::vector<std::uint16_t> order;
};

// Entries of the parent list whose combo does not hold `card`.
ContextList live_below(const LevelLive& parent, std::uint64_t parent_ctx, const PlayerCombos& p,
                       std::uint8_t card) {
    ContextList out;
    const std::uint32_t off = parent.offset(parent_ctx), n = parent.count(parent_ctx);
    for (std::uint32_t k = 0; k < n; ++k) {
        const std::uint16_t c = parent.combo[off + k];
        // Only the context's new card can block here. Survivors keep the parent's order, hence
        // combo order.
        if (holds(p.cards[c], card)) continue;
        out.parent.push_back(static_cast<std::uint16_t>(k));
        out.combo.push_back(c);
    }
    return out;
}

void add_strengths(ContextList& list, const PlayerCombos& p, std::span<const std::uint8_t> board) {
    std::uint64_t word = 0;
    // The board's bits are combined once, and each combo adds its own two cards.
    for (std::uint8_t b : board) word |= suit_rank_bit(b);
    list.strength.resize(list.combo.size());
    for (std::size_t k = 0; k < list.combo.size(); ++k) {
        const auto& c = p.cards[list.combo[k]];
        list.strength[k] = evaluate_suit_ranks(word | suit_rank_bit(c[0]) | suit_rank_bit(c[1]));
    }
    list.order.resize(list.combo.size());
    std::iota(list.order.begin(), list.order.end(), std::uint16_t{0});
    // stable_sort keeps combo order among equal strengths, so the order and the sweeps built from
    // it are fixed by the input.
    std::stable_sort(list.order.begin(), list.order.end(),
                     [&](std::uint16_t a, std::uint16_t b) { return list.strength[a] < list.strength[b]; });
}

LevelLive concatenate(std::vector<ContextList>& lists, bool with_strength) {
    LevelLive out;
    out.start.reserve(lists.size() + 1);
    std::uint32_t total = 0;
    out.start.push_back(0);
    // Prefix sums of the list sizes: lists of 3 and 5 entries give start {0, 3, 8}.
    for (const ContextList& l : lists) {
        total += static_cast<std::uint32_t>(l.combo.size());
        out.start.push_back(total);
    }
    out.parent.reserve(total);
    out.combo.reserve(total);
    if (with_strength) {
        out.strength.reserve(total);
        out.order.reserve(total);
    }
    for (ContextList& l : lists) {
        out.parent.insert(out.parent.end(), l.parent.begin(), l.parent.end());
        out.combo.insert(out.combo.end(), l.combo.begin(), l.combo.end());
        if (with_strength) {
            out.strength.insert(out.strength.end(), l.strength.begin(), l.strength.end());
            out.order.insert(out.order.end(), l.order.begin(), l.order.end());
        }
        // Each list is freed once copied, so only one copy of the entries is held per list.
        l = {};
    }
    return out;
}

LevelLive root_level(const PlayerCombos& p, std::span<const std::uint8_t> board, bool with_strength) {
    std::vector<ContextList> one(1);
    for (std::size_t c = 0; c < p.cards.size(); ++c) {
        one[0].parent.push_back(static_cast<std::uint16_t>(c));
        one[0].combo.push_back(static_cast<std::uint16_t>(c));
    }
    // Strengths only when level 0 is also the last level.
    if (with_strength) add_strengths(one[0], p, board);
    return concatenate(one, with_strength);
}

// The level below `parent_level`: context k deals cards[k] below parent
// context parent_of(k).
template <class ParentOf, class BoardOf>
LevelLive next_level(const LevelLive& parent_level, const PlayerCombos& p, std::uint64_t contexts,
                     ParentOf parent_of, BoardOf board_of, bool with_strength) {
    // concatenate lays the lists out in the order of the returned vector.
    std::vector<ContextList> lists = parallel_map<ContextList>(contexts, [&](std::size_t k) {
        const std::vector<std::uint8_t> board = board_of(k);
        // The newest card is board.back(). Cards dealt above were already filtered in the parent
        // list.
        ContextList l = live_below(parent_level, parent_of(k), p, board.back());
        if (with_strength) add_strengths(l, p, board);
        return l;
    });
    return concatenate(lists, with_strength);
}

std::vector<std::uint8_t> cards_not_on(std::span<const std::uint8_t> board, std::uint8_t skip = 0xFF) {
    std::vector<std::uint8_t> out;
    for (std::uint8_t id = 0; id < 52; ++id)
        if (id != skip && std::find(board.begin(), board.end(), id) == board.end()) out.push_back(id);
    return out;
}

bool lists_a_combo_twice(const PlayerCombos& p) {
    // 1326 is the number of pair_index values.
    std::vector<bool> seen(1326, false);
    for (const std::uint16_t id : p.pair_id) {
        if (seen[id]) return true;
        seen[id] = true;
    }
    return false;
}

// Cards and pair index of every entry and, where no combo is listed twice,
// the opponent's entry with the same two cards.
void link_levels(DealContexts& d) {
    // When a combo repeats, `same` stays empty and the sweeps record -1.
    d.repeated = lists_a_combo_twice(d.hero) || lists_a_combo_twice(d.villain);
    for (std::uint8_t l = 0; l < d.levels; ++l) {
        for (bool hero : {true, false}) {
            LevelLive& live = hero ? d.hero_live[l] : d.villain_live[l];
            const PlayerCombos& p = hero ? d.hero : d.villain;
            live.cards.resize(live.combo.size());
            live.pair.resize(live.combo.size());
            for (std::size_t k = 0; k < live.combo.size(); ++k) {
                live.cards[k] = p.cards[live.combo[k]];
                live.pair[k] = p.pair_id[live.combo[k]];
            }
        }
        if (d.repeated) continue;
        LevelLive& h = d.hero_live[l];
        LevelLive& v = d.villain_live[l];
        h.same.assign(h.combo.size(), -1);
        v.same.assign(v.combo.size(), -1);
        parallel_for(0, d.contexts(l), [&](std::size_t ctx) {
            // Maps pair_index to the villain entry of this context and is refilled per context.
            // Its int16_t entries hold any count up to 1326.
            std::array<std::int16_t, 1326> at;
            at.fill(-1);
            for (std::uint32_t k = 0; k < v.count(ctx); ++k) at[v.pair[v.offset(ctx) + k]] = static_cast<std::int16_t>(k);
            for (std::uint32_t k = 0; k < h.count(ctx); ++k) {
                const std::int16_t j = at[h.pair[h.offset(ctx) + k]];
                h.same[h.offset(ctx) + k] = j;
                // Both directions are set in one pass. Villain entries with no hero match keep -1.
                if (j >= 0) v.same[v.offset(ctx) + static_cast<std::uint32_t>(j)] = static_cast<std::int16_t>(k);
            }
        });
    }
}

// Both players' entries of every last-level context merged by strength.
void build_sweeps(DealContexts& d) {
    const std::uint8_t last = static_cast<std::uint8_t>(d.levels - 1);
    const LevelLive& h = d.hero_live[last];
    const LevelLive& v = d.villain_live[last];
    const std::uint64_t n = d.contexts(last);
    d.sweep_start.assign(n + 1, 0);
    // Each sweep holds every live entry of both players: 3 hero and 4 villain entries take 7
    // slots.
    for (std::uint64_t ctx = 0; ctx < n; ++ctx) d.sweep_start[ctx + 1] = d.sweep_start[ctx] + h.count(ctx) + v.count(ctx);
    d.sweep.resize(d.sweep_start[n]);
    parallel_for(0, n, [&](std::size_t ctx) {
        SweepEntry* out = d.sweep.data() + d.sweep_start[ctx];
        const std::uint32_t ho = h.offset(ctx), hn = h.count(ctx), vo = v.offset(ctx), vn = v.count(ctx);
        std::uint32_t p = 0, q = 0, k = 0;
        auto strength = [&](bool villain, std::uint32_t at) {
            return villain ? v.strength[vo + v.order[vo + at]] : h.strength[ho + h.order[ho + at]];
        };
        while (p < hn || q < vn) {
            // The villain entry is taken only when strictly weaker, so at equal strength hero
            // entries come first. Hero strengths [5, 7] and villain [5, 6] merge to h5, v5, v6,
            // h7.
            const bool villain = p >= hn || (q < vn && strength(true, q) < strength(false, p));
            const LevelLive& l = villain ? v : h;
            const std::uint32_t off = villain ? vo : ho;
            const std::uint16_t i = l.order[off + (villain ? q++ : p++)];
            const std::int16_t same = l.same.empty() ? std::int16_t{-1} : l.same[off + i];
            out[k++] = SweepEntry{i, l.cards[off + i][0], l.cards[off + i][1], l.pair[off + i], same,
                                  static_cast<std::uint8_t>(villain), 0};
        }
        for (std::uint32_t e = 0; e < k; ++e) {
            const auto s_of = [&](const SweepEntry& x) {
                return x.villain ? v.strength[vo + x.index] : h.strength[ho + x.index];
            };
            // Marks the last entry of each run of equal strength. For h5, v5, v6, h7 this gives 0,
            // 1, 1, 1.
            out[e].group_end = e + 1 == k || s_of(out[e + 1]) != s_of(out[e]) ? 1 : 0;
        }
    });
    // Swapping with an empty vector releases the capacity, not just the size.
    for (LevelLive* l : {&d.hero_live[last], &d.villain_live[last]}) {
        std::vector<std::uint32_t>().swap(l->strength);
        std::vector<std::uint16_t>().swap(l->order);
    }
}

// Every level's live lists (hand strengths on the last), then their links and
// the showdown sweeps.
void build_levels(DealContexts& d) {
    const std::uint8_t last = static_cast<std::uint8_t>(d.levels - 1);
    for (bool side : {true, false}) {
        const PlayerCombos& p = side ? d.hero : d.villain;
        auto& live = side ? d.hero_live : d.villain_live;
        live[0] = root_level(p, d.board, last == 0);
        for (std::uint8_t l = 1; l <= last; ++l)
            live[l] = next_level(
                live[l - 1], p, d.contexts(l),
                [&](std::size_t k) { return l == 1 ? std::uint64_t{0} : k / d.second_count; },
                [&](std::size_t k) { return d.board_of(l, k); }, l == last);
    }
    // link_levels must come first: the sweeps read cards, pair and same from it, and build_sweeps
    // then releases the strengths.
    link_levels(d);
    build_sweeps(d);
}

std::vector<std::uint8_t> list_classes(const PlayerCombos& p, std::span<const std::uint8_t> list) {
    std::vector<std::uint8_t> out(p.cards.size(), 0);
    for (std::size_t c = 0; c < p.cards.size(); ++c)
        for (std::uint8_t card : p.cards[c])
            out[c] += static_cast<std::uint8_t>(std::count(list.begin(), list.end(), card));
    return out;
}

}  // namespace

std::vector<std::uint8_t> DealContexts::board_of(std::uint8_t level, std::uint64_t ctx) const {
    std::vector<std::uint8_t> b = board;
    // With second_count 48, level 2 context 100 appends first_cards[2] and second_cards[2][4].
    if (level >= 1) b.push_back(first_cards[level == 1 ? ctx : ctx / second_count]);
    if (level >= 2) b.push_back(second_cards[ctx / second_count][ctx % second_count]);
    return b;
}

std::uint16_t pair_index(std::uint8_t a, std::uint8_t b) {
    if (a > b) std::swap(a, b);
    // Pairs (a, b) with a < b in lexicographic order.
    return static_cast<std::uint16_t>(a * 51 - a * (a - 1) / 2 + (b - a - 1));
}

PlayerCombos player_combos(std::span<const Combo> combos, std::span<const double> weights) {
    PlayerCombos p;
    for (std::size_t k = 0; k < combos.size(); ++k) {
        const std::uint8_t a = card_id(combos[k].cards[0]), b = card_id(combos[k].cards[1]);
        p.cards.push_back({a, b});
        p.pair_id.push_back(pair_index(a, b));
        p.weight.push_back(k < weights.size() ? weights[k] : 1.0);
    }
    return p;
}

DealContexts build_flop_deals(std::span<const std::uint8_t> board, PlayerCombos hero, PlayerCombos villain) {
    DealContexts d;
    d.levels = 3;
    d.board.assign(board.begin(), board.end());
    d.first_cards = cards_not_on(board);
    for (std::uint8_t t : d.first_cards) d.second_cards.push_back(cards_not_on(board, t));
    // Each river list is first_cards minus its turn card, so all lists have the first's size: a
    // three-card board gives 49 turn cards and 48 rivers.
    d.second_count = d.second_cards.empty() ? 0 : d.second_cards.front().size();
    d.hero = std::move(hero);
    d.villain = std::move(villain);
    // A full deck: every pair that can meet holds four of the dealt cards.
    d.deal[1].divisor = static_cast<double>(d.first_cards.size()) - 4.0;
    d.deal[1].list_size = d.first_cards.size();
    d.deal[2].divisor = static_cast<double>(d.second_count) - 4.0;
    d.deal[2].list_size = d.second_count;
    build_levels(d);
    return d;
}

DealContexts build_turn_deals(std::span<const std::uint8_t> board, std::span<const std::uint8_t> river_cards,
                              PlayerCombos hero, PlayerCombos villain) {
    DealContexts d;
    d.levels = 2;
    d.board.assign(board.begin(), board.end());
    d.first_cards.assign(river_cards.begin(), river_cards.end());
    d.hero = std::move(hero);
    d.villain = std::move(villain);
    DealWeights& w = d.deal[1];
    w.list_size = d.first_cards.size();
    // The vectors compare element by element in order, so every remaining card listed in another
    // order still goes by class.
    w.by_class = d.first_cards != cards_not_on(board);
    if (w.by_class) {
        w.hero_class = list_classes(d.hero, d.first_cards);
        w.villain_class = list_classes(d.villain, d.first_cards);
    } else {
        // A four-card board with all 48 river cards gives 44.
        w.divisor = static_cast<double>(w.list_size) - 4.0;
    }
    build_levels(d);
    return d;
}

std::uint64_t deal_context_bytes(std::uint64_t h, std::uint64_t v, std::uint64_t first_cards,
                                 std::uint64_t second_count) {
    const std::uint64_t combos = h + v;
    // parent, combo, cards, pair and same per entry; strength and order at
    // the last level; starts.
    const std::uint64_t upper = (1 + first_cards) * combos * 10 + (first_cards + 1) * 8;
    // A turn solve passes second_count 0, and its last level is the river cards.
    const std::uint64_t last_contexts = second_count > 0 ? first_cards * second_count : first_cards;
    const std::uint64_t last = last_contexts * (combos * (16 + sizeof(SweepEntry)) + 12);
    return upper + last;
}

}  // namespace tevlo
