/*
 * Computes the terminal values and the deal bookkeeping that the walks share. Terminal values come
 * from per-combo products formed by the terminal_products routines: a showdown win share and a
 * meet weight against the opponent's reach. With buckets, reach is first spread over member combos
 * by share, and the results are summed back per bucket by share. Class-weighted deals below level
 * 0 are done one side at a time, with pair factors folded into the opponent's reach per own class;
 * otherwise one pair_products pass serves both sides. Scratch memory comes from the thread's arena
 * and is reset to a mark before each public function returns.
 */
#include "flop/engine/engine_walk.h"

#include <algorithm>

#include "flop/engine/terminal_products.h"

namespace tevlo {
namespace {

// The most children a sampled visit takes, and the child count that must be exceeded before
// sampling starts.
constexpr std::uint64_t kBlock = 8;

// One side's showdown (win and meet) or fold (meet only) products per live
// combo, with the pair factors of a class-weighted deal folded into the
// opponent's reach per class of the own combo.
void combo_products(const DealContexts& d, bool side, const At& at, std::span<const double> opp_reach,
                    std::span<double> win, std::span<double> meet) {
    const SideAt s = side_at(d, side, at.level, at.ctx);
    // An empty win span asks for fold products (meet only).
    const bool showdown = !win.empty();
    const DealWeights& w = d.deal[1];
    // Only the second deal's weights are consulted: at level 0, or when that deal has no classes,
    // the plain products run on the reach as given.
    if (at.level == 0 || !w.by_class) {
        if (showdown) showdown_products(s, opp_reach, win, meet);
        else meet_products(s, opp_reach, meet);
        return;
    }
    // Own classes feed pair_factor's first argument and the opponent's its second; choosing by
    // side keeps that order for either player.
    const auto& own_class = side ? w.hero_class : w.villain_class;
    const auto& opp_class = side ? w.villain_class : w.hero_class;
    const std::uint32_t mo = s.own_live->offset(at.ctx), mn = s.own_live->count(at.ctx);
    const std::uint32_t oo = s.opp_live->offset(at.ctx), on = s.opp_live->count(at.ctx);
    ScratchArena& arena = thread_scratch_arena();
    const ScratchMark mark = scratch_mark(arena);
    // All three are uninitialized: each class pass overwrites all of `weighted`, and only that
    // class's entries are copied out of tw and tm.
    std::span<double> weighted = scratch_take_uninit(arena, on);
    std::span<double> tw = scratch_take_uninit(arena, mn);
    std::span<double> tm = scratch_take_uninit(arena, mn);
    // A listed card may repeat, so a combo can hold up to four entries.
    for (std::uint8_t a = 0; a <= 4; ++a) {
        bool any = false;
        for (std::uint32_t i = 0; i < mn && !any; ++i) any = own_class[s.own_live->combo[mo + i]] == a;
        // A class that no own combo holds needs no product pass.
        if (!any) continue;
        // The opponent's reach reweighted by the pair factor between own class a and each opponent
        // combo's class; for example, a factor of 0.5 halves that combo's reach.
        for (std::uint32_t j = 0; j < on; ++j)
            weighted[j] = opp_reach[j] * w.pair_factor(a, opp_class[s.opp_live->combo[oo + j]]);
        if (showdown) showdown_products(s, weighted, tw, tm);
        else meet_products(s, weighted, tm);
        // Each own combo keeps only the products of the pass matching its class, so entries the
        // other passes formed for it are discarded.
        for (std::uint32_t i = 0; i < mn; ++i) {
            if (own_class[s.own_live->combo[mo + i]] != a) continue;
            meet[i] = tm[i];
            if (showdown) win[i] = tw[i];
        }
    }
    // Releases the three buffers; anything the caller took before the mark stays valid.
    scratch_reset(arena, mark);
}

// Unit reach to per-combo reach: a bucket's reach shared out by weight.
void expand_reach(const Engine& e, bool side, const At& at, std::span<const double> unit_reach,
                  std::span<double> combo_reach) {
    const UnitLevel& u = e.units.level(side, at.level);
    const LevelLive& live = e.deals.live(side, at.level);
    const std::uint32_t off = live.offset(at.ctx), n = live.count(at.ctx);
    const auto& share = side ? e.units.hero_share : e.units.villain_share;
    // Combo k draws its unit's reach times its own share, so a bucket's members split its reach by
    // share, e.g. unit reach 0.6 and share 0.25 give 0.15.
    for (std::uint32_t k = 0; k < n; ++k)
        combo_reach[k] = unit_reach[u.unit_of_combo[off + k]] * share[live.combo[off + k]];
}

// Per-combo values to unit values: a bucket's value is its members' values
// weighted by their shares.
void collect_values(const Engine& e, bool side, const At& at, std::span<const double> combo_values,
                    std::span<double> unit_values) {
    const UnitLevel& u = e.units.level(side, at.level);
    const LevelLive& live = e.deals.live(side, at.level);
    const std::uint32_t off = live.offset(at.ctx), n = live.count(at.ctx);
    const auto& share = side ? e.units.hero_share : e.units.villain_share;
    // Zeroed first because members are accumulated with +=; a unit with no live member stays 0.
    std::fill(unit_values.begin(), unit_values.end(), 0.0);
    for (std::uint32_t k = 0; k < n; ++k)
        unit_values[u.unit_of_combo[off + k]] += share[live.combo[off + k]] * combo_values[k];
}

void unit_products_impl(const Engine& e, bool side, const At& at, std::span<const double> opp_unit_reach,
                        std::span<double> win, std::span<double> meet, ScratchArena& arena) {
    // Without buckets, units are combos and the products run on the given reach directly. With
    // buckets, the opponent's reach is expanded to combos, products are formed per combo, and they
    // are collected back per own bucket.
    if (!e.units.buckets) {
        combo_products(e.deals, side, at, opp_unit_reach, win, meet);
        return;
    }
    const std::uint32_t n_own = e.deals.live(side, at.level).count(at.ctx);
    const std::uint32_t n_opp = e.deals.live(!side, at.level).count(at.ctx);
    // Taken from the caller's arena; the caller resets it to its own mark afterward.
    std::span<double> r = scratch_take_uninit(arena, n_opp);
    expand_reach(e, !side, at, opp_unit_reach, r);
    // cw stays empty when no win is wanted, so combo_products forms meet products only.
    std::span<double> cw = win.empty() ? std::span<double>{} : scratch_take_uninit(arena, n_own);
    std::span<double> cm = scratch_take_uninit(arena, n_own);
    combo_products(e.deals, side, at, r, cw, cm);
    if (!win.empty()) collect_values(e, side, at, cw, win);
    collect_values(e, side, at, cm, meet);
}

}  // namespace

void side_terminal_values(const Engine& e, const TreeNode& node, bool side, const At& at,
                          std::span<const double> opp_unit_reach, std::span<double> out) {
    // The pot is paid only at a showdown on the last level.
    const bool last = at.level + 1 == e.deals.levels;
    const auto* sd = std::get_if<Showdown>(&node);
    const bool showdown = sd != nullptr && last;
    const std::size_t n = out.size();

    ScratchArena& arena = thread_scratch_arena();
    const ScratchMark mark = scratch_mark(arena);
    std::span<double> meet = scratch_take_uninit(arena, n);
    // win is taken only for a real showdown; otherwise only meet is filled.
    std::span<double> win = showdown ? scratch_take_uninit(arena, n) : std::span<double>{};
    unit_products_impl(e, side, at, opp_unit_reach, win, meet, arena);
    if (sd != nullptr) {
        // A showdown before the last level only ends a line cut off by the
        // node limit: it has no pot and nothing put in.
        const double inv = side ? sd->hero_invested : sd->villain_invested;
        // For example, pot 10, win share 0.3, invested 4 and meet 0.5 give 3 - 2 = 1.
        for (std::size_t i = 0; i < n; ++i) out[i] = (showdown ? sd->pot * win[i] : 0.0) - inv * meet[i];
    } else {
        const auto& fw = std::get<FoldWin>(node);
        const Player me = side ? Player::Hero : Player::Villain;
        const double inv = side ? fw.hero_invested : fw.villain_invested;
        // A fold's payoff is the same for every pair: the winner nets the pot less its own stake
        // and the loser loses its stake. Each unit's meet weight scales it.
        const double u = fw.winner == me ? fw.pot - inv : -inv;
        for (std::size_t i = 0; i < n; ++i) out[i] = u * meet[i];
    }
    scratch_reset(arena, mark);
}

ChanceVisit chance_visit(const DealContexts& d, std::uint8_t child_level, std::uint64_t n, std::uint64_t t,
                         bool sample) {
    ChanceVisit v;
    // With no children the default visit has count 0 and weight 0.
    if (n == 0) return v;
    const DealWeights& w = d.deal[child_level];
    // Class-weighted deals apply card probabilities at the terminals, so each card weighs 1 here;
    // otherwise each card's probability is 1 / divisor.
    const double card = w.by_class ? 1.0 : 1.0 / w.divisor;
    if (sample && n > kBlock) {
        // For example, n = 20 and t = 4 give blocks = 3 and first = 1. The ordinals are 1, 4, ...,
        // 19, so count = 7, and each visited child weighs 3 times a card.
        const std::uint64_t blocks = (n + kBlock - 1) / kBlock;
        v.first = t % blocks;
        v.step = blocks;
        v.count = 0;
        while (v.count < kBlock && v.first + v.count * blocks < n) ++v.count;
        v.weight = static_cast<double>(blocks) * card;
    } else {
        v.count = n;
        v.weight = card;
    }
    return v;
}

void gather_reach(const UnitLevel& level, std::uint64_t ctx, std::span<const double> parent,
                  std::span<double> child) {
    const std::uint32_t off = level.offset(ctx), n = level.count(ctx);
    // Each child unit copies the reach of the parent unit it descends from; several children may
    // share one parent.
    for (std::uint32_t k = 0; k < n; ++k) child[k] = parent[level.parent[off + k]];
}

void gather_reach(const UnitLevel& level, std::uint64_t ctx, std::span<const float> parent, std::span<float> child) {
    const std::uint32_t off = level.offset(ctx), n = level.count(ctx);
    for (std::uint32_t k = 0; k < n; ++k) child[k] = parent[level.parent[off + k]];
}

void scatter_values(const UnitLevel& level, std::uint64_t ctx, std::span<const double> child, double weight,
                    std::span<double> parent) {
    const std::uint32_t off = level.offset(ctx), n = level.count(ctx);
    // Accumulates with +=, so the parent vector must start zeroed or hold earlier children's sums.
    // Entries are added in index order.
    for (std::uint32_t k = 0; k < n; ++k) parent[level.parent[off + k]] += weight * child[k];
}

void scatter_values(const UnitLevel& level, std::uint64_t ctx, std::span<const float> child, double weight,
                    std::span<float> parent) {
    const std::uint32_t off = level.offset(ctx), n = level.count(ctx);
    const float w = static_cast<float>(weight);
    for (std::uint32_t k = 0; k < n; ++k) parent[level.parent[off + k]] += w * child[k];
}

void terminal_values(const Engine& e, const TreeNode& node, const At& at, std::span<const double> hero_reach,
                     std::span<const double> villain_reach, std::span<double> hero_out,
                     std::span<double> villain_out) {
    // Class-weighted deals go through side_terminal_values, one side per call, where pair factors
    // are folded in per own class.
    const bool classes = at.level > 0 && e.deals.deal[1].by_class;
    if (classes) {
        if (!hero_out.empty()) side_terminal_values(e, node, true, at, villain_reach, hero_out);
        if (!villain_out.empty()) side_terminal_values(e, node, false, at, hero_reach, villain_out);
        return;
    }
    // Both players at once from one pass over the context (buckets: their
    // members' reaches in, their members' values out).
    const std::size_t nh = e.deals.hero_live[at.level].count(at.ctx);
    const std::size_t nv = e.deals.villain_live[at.level].count(at.ctx);
    const auto* sd = std::get_if<Showdown>(&node);
    const bool showdown = sd != nullptr && at.level + 1 == e.deals.levels;
    ScratchArena& arena = thread_scratch_arena();
    const ScratchMark mark = scratch_mark(arena);
    std::span<double> mh = scratch_take_uninit(arena, nh), mv = scratch_take_uninit(arena, nv);
    // Win vectors are needed only for a showdown on the last level.
    std::span<double> wh = showdown ? scratch_take_uninit(arena, nh) : std::span<double>{};
    std::span<double> wv = showdown ? scratch_take_uninit(arena, nv) : std::span<double>{};
    std::span<const double> rh = hero_reach, rv = villain_reach;
    std::span<double> oh = hero_out, ov = villain_out;
    // With buckets, the pass runs on combos: reaches are expanded into scratch, and the outputs
    // are formed in scratch combo vectors before being collected back.
    if (e.units.buckets) {
        std::span<double> ch = scratch_take_uninit(arena, nh), cv = scratch_take_uninit(arena, nv);
        expand_reach(e, true, at, hero_reach, ch);
        expand_reach(e, false, at, villain_reach, cv);
        rh = ch;
        rv = cv;
        // An unwanted side keeps an empty output, which the value loops below skip.
        oh = hero_out.empty() ? std::span<double>{} : scratch_take_uninit(arena, nh);
        ov = villain_out.empty() ? std::span<double>{} : scratch_take_uninit(arena, nv);
    }
    // One pass fills both sides' win and meet products against each other's reach.
    pair_products(e.deals, at.level, at.ctx, showdown, rh, rv, wh, mh, wv, mv);
    if (sd != nullptr) {
        // A showdown before the last level only ends a line cut off by the
        // node limit: it has no pot and nothing put in.
        const double pot = showdown ? sd->pot : 0.0;
        if (!oh.empty())
            for (std::size_t i = 0; i < nh; ++i) oh[i] = (showdown ? pot * wh[i] : 0.0) - sd->hero_invested * mh[i];
        if (!ov.empty())
            for (std::size_t j = 0; j < nv; ++j) ov[j] = (showdown ? pot * wv[j] : 0.0) - sd->villain_invested * mv[j];
    } else {
        const auto& fw = std::get<FoldWin>(node);
        // Fold payoffs for each side: the winner nets the pot less its own stake, and the other
        // side loses its stake.
        const double uh = fw.winner == Player::Hero ? fw.pot - fw.hero_invested : -fw.hero_invested;
        const double uv = fw.winner == Player::Villain ? fw.pot - fw.villain_invested : -fw.villain_invested;
        if (!oh.empty())
            for (std::size_t i = 0; i < nh; ++i) oh[i] = uh * mh[i];
        if (!ov.empty())
            for (std::size_t j = 0; j < nv; ++j) ov[j] = uv * mv[j];
    }
    // Sums each combo's value, weighted by its share, into its bucket in the caller's output.
    if (e.units.buckets) {
        if (!hero_out.empty()) collect_values(e, true, at, oh, hero_out);
        if (!villain_out.empty()) collect_values(e, false, at, ov, villain_out);
    }
    scratch_reset(arena, mark);
}

void unit_products(const Engine& e, bool side, const At& at, std::span<const double> opponent_reach,
                   std::span<double> win, std::span<double> meet) {
    ScratchArena& arena = thread_scratch_arena();
    const ScratchMark mark = scratch_mark(arena);
    // Wrapped in a mark and reset, so the implementation's scratch is released before returning.
    unit_products_impl(e, side, at, opponent_reach, win, meet, arena);
    scratch_reset(arena, mark);
}

void meet_weights(const Engine& e, bool side, const At& at, std::span<const double> opponent_reach,
                  std::span<double> out) {
    // Meet only: an empty win span makes the products skip the showdown share.
    unit_products(e, side, at, opponent_reach, {}, out);
}

double sum_in_order(std::span<const double> x) {
    // A plain left-to-right sum with no reordering, so a given vector always yields the same
    // result.
    double s = 0.0;
    for (double v : x) s += v;
    return s;
}

}  // namespace tevlo
