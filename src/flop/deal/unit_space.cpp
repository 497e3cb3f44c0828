/*
 * Builds the units a walk indexes its vectors by at each level. In combo mode these are views
 * straight into the deal's live combo lists. In bucket mode they are lists built here of the
 * buckets with a live member at each context, and each entry is linked to its bucket's entry in
 * the parent context's list. Bucket weights sum their members' weights, and each combo keeps its
 * share of its bucket. set_roots then sets root reach from the level-0 unit ids. set_deal_classes
 * maps bucket contexts onto suit-permutation class representatives.
 */
#include "flop/deal/unit_space.h"

#include <algorithm>

#include "common/worker_pool.h"

namespace tevlo {
namespace {

// Combo units: the id list is the live combo list itself, so unit entry k is live entry k and no
// unit_of_combo is needed.
UnitLevel view_of(const LevelLive& live) { return {live.start, live.parent, live.combo, {}}; }

UnitLevel view_of(const UnitSpace::Owned& o) { return {o.start, o.parent, o.id, o.unit_of_combo}; }

struct BucketList {
    std::vector<std::uint16_t> parent, id, unit_of_combo;
};

// The buckets with a live member at every context of one level, in bucket
// order, linked to the lists of the level above.
UnitSpace::Owned bucket_level(const LevelLive& live, std::uint64_t contexts, std::span<const std::uint64_t> bucket_of,
                              std::uint64_t n_buckets, const UnitSpace::Owned* above,
                              std::uint64_t (*parent_ctx)(std::uint64_t, std::uint64_t), std::uint64_t stride) {
    // Per context, this marks the buckets of its live combos, numbers them in bucket order and
    // gives each live entry its bucket's number. Live combos in buckets 5, 2, 5 give id {2, 5} and
    // unit_of_combo {1, 0, 1}.
    std::vector<BucketList> lists = parallel_map<BucketList>(contexts, [&](std::size_t ctx) {
        BucketList out;
        std::vector<std::int32_t> pos(n_buckets, -1);
        const std::uint32_t off = live.offset(ctx), n = live.count(ctx);
        for (std::uint32_t k = 0; k < n; ++k) pos[bucket_of[live.combo[off + k]]] = 0;
        for (std::uint64_t b = 0; b < n_buckets; ++b) {
            if (pos[b] < 0) continue;
            pos[b] = static_cast<std::int32_t>(out.id.size());
            out.id.push_back(static_cast<std::uint16_t>(b));
        }
        for (std::uint32_t k = 0; k < n; ++k)
            out.unit_of_combo.push_back(static_cast<std::uint16_t>(pos[bucket_of[live.combo[off + k]]]));
        if (above == nullptr) {
            out.parent = out.id;
        } else {
            const std::uint64_t pctx = parent_ctx(ctx, stride);
            std::vector<std::int32_t> at(n_buckets, -1);
            for (std::uint32_t u = above->start[pctx]; u < above->start[pctx + 1]; ++u)
                at[above->id[u]] = static_cast<std::int32_t>(u - above->start[pctx]);
            // A bucket live below is live above: its member is.
            for (std::uint16_t b : out.id) out.parent.push_back(static_cast<std::uint16_t>(at[b]));
        }
        return out;
    });
    UnitSpace::Owned o;
    o.start.push_back(0);
    // start is the running total of list lengths: contexts holding 2 and 3 buckets give {0, 2, 5},
    // so count(ctx) = start[ctx + 1] - start[ctx].
    for (const BucketList& l : lists) o.start.push_back(o.start.back() + static_cast<std::uint32_t>(l.id.size()));
    for (BucketList& l : lists) {
        o.parent.insert(o.parent.end(), l.parent.begin(), l.parent.end());
        o.id.insert(o.id.end(), l.id.begin(), l.id.end());
        o.unit_of_combo.insert(o.unit_of_combo.end(), l.unit_of_combo.begin(), l.unit_of_combo.end());
        // Each context's lists are released once copied, so the per-context copies and the joined
        // lists are not all held at the end.
        l = {};
    }
    return o;
}

// Level 0 and level 1 contexts sit under context 0, and a level-2 context sits under first-card
// context ctx / stride. With stride 10, context 23 sits under 2.
std::uint64_t root_parent(std::uint64_t, std::uint64_t) { return 0; }
std::uint64_t first_parent(std::uint64_t, std::uint64_t) { return 0; }
std::uint64_t second_parent(std::uint64_t ctx, std::uint64_t stride) { return ctx / stride; }

// Each level-0 unit's root reach is its weight looked up by id: a combo's range weight in combo
// mode, or its bucket's summed weight in bucket mode.
void set_roots(UnitSpace& u) {
    for (bool side : {true, false}) {
        const UnitLevel& l = u.level(side, 0);
        const auto w = u.weights(side);
        std::vector<double>& root = side ? u.hero_root : u.villain_root;
        root.resize(l.count(0));
        for (std::uint32_t k = 0; k < root.size(); ++k) root[k] = w[l.id[k]];
    }
}

}  // namespace

UnitSpace combo_units(const DealContexts& deals) {
    UnitSpace u;
    u.hero_weight = deals.hero.weight;
    u.villain_weight = deals.villain.weight;
    for (std::uint8_t l = 0; l < deals.levels; ++l) {
        u.hero[l] = view_of(deals.hero_live[l]);
        u.villain[l] = view_of(deals.villain_live[l]);
    }
    set_roots(u);
    return u;
}

UnitSpace bucket_units(const DealContexts& deals, std::span<const std::uint64_t> hero_bucket_of,
                       std::uint64_t hero_buckets, std::span<const std::uint64_t> villain_bucket_of,
                       std::uint64_t villain_buckets) {
    UnitSpace u;
    u.buckets = true;
    for (bool side : {true, false}) {
        const PlayerCombos& p = side ? deals.hero : deals.villain;
        const auto bucket_of = side ? hero_bucket_of : villain_bucket_of;
        const std::uint64_t nb = side ? hero_buckets : villain_buckets;
        std::vector<double>& weight = side ? u.hero_weight : u.villain_weight;
        std::vector<double>& share = side ? u.hero_share : u.villain_share;
        weight.assign(nb, 0.0);
        for (std::size_t c = 0; c < p.weight.size(); ++c) weight[bucket_of[c]] += p.weight[c];
        share.assign(p.weight.size(), 0.0);
        for (std::size_t c = 0; c < p.weight.size(); ++c) {
            const double w = weight[bucket_of[c]];
            // Shares within a bucket sum to 1: members weighted 0.5 and 1.5 give a bucket of 2 and
            // shares 0.25 and 0.75. A bucket of weight 0 gives its members 0 instead of dividing
            // by zero.
            share[c] = w > 0.0 ? p.weight[c] / w : 0.0;
        }
        auto& owned = side ? u.hero_owned : u.villain_owned;
        auto& views = side ? u.hero : u.villain;
        for (std::uint8_t l = 0; l < deals.levels; ++l) {
            const auto parent_of = l == 0 ? root_parent : l == 1 ? first_parent : second_parent;
            // Levels run top down because each level reads the finished owned list of the level
            // above. second_count is the stride that takes a level-2 context to its first-card
            // context.
            owned[l] = bucket_level(deals.live(side, l), deals.contexts(l), bucket_of, nb,
                                    l == 0 ? nullptr : &owned[l - 1], parent_of, deals.second_count);
            views[l] = view_of(owned[l]);
        }
    }
    set_roots(u);
    return u;
}

void set_deal_classes(UnitSpace& u, const DealContexts& d, std::span<const std::array<std::uint8_t, 4>> perms) {
    // With the identity alone or no first-card level, class_rep and class_size stay as they were.
    if (perms.size() < 2 || d.levels < 2) return;
    // permute keeps all but a card's low two bits and replaces those through p.
    auto permute = [](const std::array<std::uint8_t, 4>& p, std::uint8_t card) {
        return static_cast<std::uint8_t>((card & ~3u) | p[card & 3u]);
    };
    // ordinal gives a card's position in the list, or the list's size when the card is absent.
    auto ordinal = [](const std::vector<std::uint8_t>& cards, std::uint8_t card) {
        return static_cast<std::uint32_t>(std::find(cards.begin(), cards.end(), card) - cards.begin());
    };
    const std::uint64_t n1 = d.contexts(1);
    auto& rep1 = u.class_rep[1];
    auto& size1 = u.class_size[1];
    rep1.resize(n1);
    size1.assign(n1, 0);
    // best starts at t, so a context no permutation lowers is its own representative. size1 counts
    // each class's members at its representative.
    for (std::uint64_t t = 0; t < n1; ++t) {
        std::uint32_t best = static_cast<std::uint32_t>(t);
        for (const auto& p : perms) best = std::min(best, ordinal(d.first_cards, permute(p, d.first_cards[t])));
        rep1[t] = best;
        size1[best] += 1;
    }
    if (d.levels < 3) return;
    const std::uint64_t n2 = d.contexts(2), m = d.second_count;
    auto& rep2 = u.class_rep[2];
    auto& size2 = u.class_size[2];
    rep2.resize(n2);
    size2.assign(n2, 0);
    // River context ctx is first-card index ctx / m with river position ctx % m, and t2 * m + r2
    // compares the first card before the river. With m = 10, context 23 mapped to first card 1,
    // river 7 gets representative 17.
    for (std::uint64_t ctx = 0; ctx < n2; ++ctx) {
        const std::uint64_t t = ctx / m;
        const std::uint8_t turn = d.first_cards[t], river = d.second_cards[t][ctx % m];
        std::uint64_t best = ctx;
        for (const auto& p : perms) {
            const std::uint32_t t2 = ordinal(d.first_cards, permute(p, turn));
            const std::uint32_t r2 = ordinal(d.second_cards[t2], permute(p, river));
            best = std::min<std::uint64_t>(best, std::uint64_t{t2} * m + r2);
        }
        rep2[ctx] = static_cast<std::uint32_t>(best);
        // Only representatives below a representative turn card are walked;
        // they stand for their siblings under that card.
        if (best / m == t) size2[best] += 1;
    }
}

}  // namespace tevlo
