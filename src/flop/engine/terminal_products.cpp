#include "flop/engine/terminal_products.h"

#include <immintrin.h>

#include <array>
#include <cstring>

namespace tevlo {
namespace {

// Per-thread sums by pair of cards, left all zero after use.
struct Buckets {
    std::array<double, 1326> pair{};
};

Buckets& thread_buckets() {
    thread_local Buckets b;
    return b;
}

}  // namespace

SideAt side_at(const DealContexts& d, bool hero_side, std::uint8_t level, std::uint64_t ctx) {
    const bool last = level + 1 == d.levels && ctx + 1 < d.sweep_start.size();
    return {hero_side ? &d.hero : &d.villain, hero_side ? &d.villain : &d.hero, &d.live(hero_side, level),
            &d.live(!hero_side, level), ctx, last ? d.sweep.data() + d.sweep_start[ctx] : nullptr, !hero_side,
            d.repeated};
}

namespace {

// The opponent's reach on each own entry's cards, to put back where a pair
// holding the same cards was taken out twice (once per card): read through
// the entry's `same`, or, when a range lists a combo twice, from sums by pair
// of cards (each copy counts, and ties, once).
class SameCards {
public:
    SameCards(const SideAt& s, std::span<const double> opp_reach) : s_(s), opp_reach_(opp_reach) {
        if (!s.repeated) return;
        const std::uint32_t oo = s.opp_live->offset(s.ctx), on = s.opp_live->count(s.ctx);
        for (std::uint32_t j = 0; j < on; ++j) pairs_.pair[s.opp_live->pair[oo + j]] += opp_reach[j];
    }
    ~SameCards() {
        if (!s_.repeated) return;
        const std::uint32_t oo = s_.opp_live->offset(s_.ctx), on = s_.opp_live->count(s_.ctx);
        for (std::uint32_t j = 0; j < on; ++j) pairs_.pair[s_.opp_live->pair[oo + j]] = 0.0;
    }
    SameCards(const SameCards&) = delete;
    SameCards& operator=(const SameCards&) = delete;

    // For own entry i (its pair of cards `pair`).
    double reach(std::uint32_t i, std::uint16_t pair) const {
        if (s_.repeated) return pairs_.pair[pair];
        const std::int16_t j = s_.own_live->same[s_.own_live->offset(s_.ctx) + i];
        return j >= 0 ? opp_reach_[static_cast<std::uint16_t>(j)] : 0.0;
    }

private:
    const SideAt& s_;
    std::span<const double> opp_reach_;
    Buckets& pairs_ = thread_buckets();
};

// Sums of the opponent's reach in total and per card, then per own entry.
void meet_with(const SideAt& s, std::span<const double> opp_reach, const SameCards& same, std::span<double> meet) {
    const std::uint32_t oo = s.opp_live->offset(s.ctx), on = s.opp_live->count(s.ctx);
    const std::array<std::uint8_t, 2>* opp_cards = s.opp_live->cards.data() + oo;
    std::array<double, 52> card{};
    double total = 0.0;
    for (std::uint32_t j = 0; j < on; ++j) {
        const double x = opp_reach[j];
        total += x;
        card[opp_cards[j][0]] += x;
        card[opp_cards[j][1]] += x;
    }
    const std::uint32_t mo = s.own_live->offset(s.ctx), mn = s.own_live->count(s.ctx);
    const std::array<std::uint8_t, 2>* own_cards = s.own_live->cards.data() + mo;
    const std::uint16_t* own_pair = s.own_live->pair.data() + mo;
    for (std::uint32_t i = 0; i < mn; ++i)
        meet[i] = total - card[own_cards[i][0]] - card[own_cards[i][1]] + same.reach(i, own_pair[i]);
}

}  // namespace

void meet_products(const SideAt& s, std::span<const double> opp_reach, std::span<double> meet) {
    const SameCards same(s, opp_reach);
    meet_with(s, opp_reach, same, meet);
}

void showdown_products(const SideAt& s, std::span<const double> opp_reach, std::span<double> win,
                       std::span<double> meet) {
    const SameCards same(s, opp_reach);
    meet_with(s, opp_reach, same, meet);
    // The context's sweep in order of strength: each own entry beats the
    // opponent's reach below its strength, less the pairs sharing a card;
    // equal strengths tie.
    const std::uint32_t n = s.own_live->count(s.ctx) + s.opp_live->count(s.ctx);
    const std::uint8_t own = s.villain ? 1 : 0;
    double less[52] = {}, eq[52] = {};
    double less_t = 0.0;
    std::uint32_t k = 0;
    while (k < n) {
        std::uint32_t e = k;
        double eq_t = 0.0;
        do {
            const SweepEntry& x = s.sweep[e];
            if (x.villain == own) continue;
            const double r = opp_reach[x.index];
            eq_t += r;
            eq[x.card0] += r;
            eq[x.card1] += r;
        } while (!s.sweep[e++].group_end);
        for (std::uint32_t g = k; g < e; ++g) {
            const SweepEntry& x = s.sweep[g];
            if (x.villain != own) continue;
            const double beaten = less_t - less[x.card0] - less[x.card1];
            const double tied = eq_t - eq[x.card0] - eq[x.card1] + same.reach(x.index, x.pair);
            win[x.index] = beaten + 0.5 * tied;
        }
        for (std::uint32_t g = k; g < e; ++g) {
            const SweepEntry& x = s.sweep[g];
            if (x.villain == own) continue;
            less[x.card0] += eq[x.card0];
            less[x.card1] += eq[x.card1];
            eq[x.card0] = 0.0;
            eq[x.card1] = 0.0;
        }
        less_t += eq_t;
        k = e;
    }
}

namespace {

// One context's live entries of both players as the products read them: counts,
// cards, card pairs and (without repeated combos) each entry's same combo on
// the other side.
struct BothLive {
    std::uint32_t hn, vn;
    const std::array<std::uint8_t, 2>*hc, *vc;
    const std::uint16_t *hp, *vp;
    const std::int16_t *hs, *vs;
};

template <bool kRepeated>
BothLive both_live(const DealContexts& d, std::uint8_t level, std::uint64_t ctx) {
    const LevelLive& H = d.hero_live[level];
    const LevelLive& V = d.villain_live[level];
    const std::uint32_t ho = H.offset(ctx), vo = V.offset(ctx);
    return {H.count(ctx),
            V.count(ctx),
            H.cards.data() + ho,
            V.cards.data() + vo,
            H.pair.data() + ho,
            V.pair.data() + vo,
            kRepeated ? nullptr : H.same.data() + ho,
            kRepeated ? nullptr : V.same.data() + vo};
}

// The same combo of the opponent (holding both cards, so taken out twice by
// card) is put back once per entry of it: by pair of cards when a player
// lists a combo more than once, else straight through the entry's `same`.
template <bool kRepeated>
void both_products(const DealContexts& d, std::uint8_t level, std::uint64_t ctx, bool showdown,
                   std::span<const double> rh, std::span<const double> rv, std::span<double> win_h,
                   std::span<double> meet_h, std::span<double> win_v, std::span<double> meet_v) {
    const auto [hn, vn, hc, vc, hp, vp, hs, vs] = both_live<kRepeated>(d, level, ctx);

    // Totals and per-card sums of each player's reach (and, with repeated
    // combos, per pair of cards): a pair sharing a card is taken out by card.
    Buckets& pairs = thread_buckets();
    std::array<double, 1326>& pv = pairs.pair;
    thread_local std::array<double, 1326> ph{};
    std::array<double, 52> ch{}, cv{};
    double th = 0.0, tv = 0.0;
    for (std::uint32_t i = 0; i < hn; ++i) {
        const double x = rh[i];
        th += x;
        ch[hc[i][0]] += x;
        ch[hc[i][1]] += x;
        if constexpr (kRepeated) ph[hp[i]] += x;
    }
    for (std::uint32_t j = 0; j < vn; ++j) {
        const double y = rv[j];
        tv += y;
        cv[vc[j][0]] += y;
        cv[vc[j][1]] += y;
        if constexpr (kRepeated) pv[vp[j]] += y;
    }
    if constexpr (kRepeated) {
        for (std::uint32_t i = 0; i < hn; ++i) meet_h[i] = tv - cv[hc[i][0]] - cv[hc[i][1]] + pv[hp[i]];
        for (std::uint32_t j = 0; j < vn; ++j) meet_v[j] = th - ch[vc[j][0]] - ch[vc[j][1]] + ph[vp[j]];
    } else {
        for (std::uint32_t i = 0; i < hn; ++i)
            meet_h[i] = tv - cv[hc[i][0]] - cv[hc[i][1]] + (hs[i] >= 0 ? rv[static_cast<std::uint32_t>(hs[i])] : 0.0);
        for (std::uint32_t j = 0; j < vn; ++j)
            meet_v[j] = th - ch[vc[j][0]] - ch[vc[j][1]] + (vs[j] >= 0 ? rh[static_cast<std::uint32_t>(vs[j])] : 0.0);
    }
    const auto clear_pairs = [&] {
        if constexpr (kRepeated) {
            for (std::uint32_t i = 0; i < hn; ++i) ph[hp[i]] = 0.0;
            for (std::uint32_t j = 0; j < vn; ++j) pv[vp[j]] = 0.0;
        }
    };
    if (!showdown) {
        clear_pairs();
        return;
    }

    // Sweep both players' entries in order of strength: what each one beats
    // is the other's reach below its strength, less the pairs sharing a card;
    // equal strengths tie.
    const SweepEntry* sw = d.sweep.data() + d.sweep_start[ctx];
    const std::uint32_t n = hn + vn;
    const double* reach[2] = {rh.data(), rv.data()};
    const double* pair_reach[2] = {ph.data(), pv.data()};
    double* win[2] = {win_h.data(), win_v.data()};
    double less[2][52] = {}, eq[2][52] = {};
    double less_t[2] = {0.0, 0.0};
    std::uint32_t k = 0;
    while (k < n) {
        std::uint32_t e = k;
        double eq_t[2] = {0.0, 0.0};
        do {
            const SweepEntry& x = sw[e];
            const double r = reach[x.villain][x.index];
            eq_t[x.villain] += r;
            eq[x.villain][x.card0] += r;
            eq[x.villain][x.card1] += r;
        } while (!sw[e++].group_end);
        for (std::uint32_t g = k; g < e; ++g) {
            const SweepEntry& x = sw[g];
            const std::uint8_t o = x.villain ^ 1;
            const double beaten = less_t[o] - less[o][x.card0] - less[o][x.card1];
            double same = 0.0;
            if constexpr (kRepeated) same = pair_reach[o][x.pair];
            else if (x.same >= 0) same = reach[o][static_cast<std::uint16_t>(x.same)];
            const double tied = eq_t[o] - eq[o][x.card0] - eq[o][x.card1] + same;
            win[x.villain][x.index] = beaten + 0.5 * tied;
        }
        for (std::uint32_t g = k; g < e; ++g) {
            const SweepEntry& x = sw[g];
            less[x.villain][x.card0] += eq[x.villain][x.card0];
            less[x.villain][x.card1] += eq[x.villain][x.card1];
            eq[x.villain][x.card0] = 0.0;
            eq[x.villain][x.card1] = 0.0;
        }
        less_t[0] += eq_t[0];
        less_t[1] += eq_t[1];
        k = e;
    }
    clear_pairs();
}

}  // namespace

namespace {

using Lanes = __m256d;
static_assert(kProductLanes * sizeof(double) == sizeof(Lanes));

inline Lanes lanes_at(const double* p, std::uint32_t i) { return _mm256_loadu_pd(p + std::size_t{i} * kProductLanes); }
// All lanes set for the villain's side (1), none for the hero's (0).
inline Lanes side_mask(std::uint8_t villain) {
    return _mm256_castsi256_pd(_mm256_set1_epi64x(-static_cast<long long>(villain)));
}

inline void add_at(double* p, std::uint32_t i, Lanes x) {
    double* q = p + std::size_t{i} * kProductLanes;
    _mm256_storeu_pd(q, _mm256_add_pd(_mm256_loadu_pd(q), x));
}

// both_products with four lanes: the same additions, in the same order, on
// each lane. A sum that must take one side's reach only adds +0.0 for the
// other side, which leaves a sum of reaches (never below +0) as it was.
template <bool kRepeated>
void both_products_lanes(const DealContexts& d, std::uint8_t level, std::uint64_t ctx, bool showdown,
                         const double* rh, const double* rv, double* win_h, double* meet_h, double* win_v,
                         double* meet_v) {
    const auto [hn, vn, hc, vc, hp, vp, hs, vs] = both_live<kRepeated>(d, level, ctx);

    // Per card (and, with repeated combos, per pair of cards) sums, lanes
    // innermost; the pair sums are kept per thread and left zero after use.
    alignas(32) double ch[52 * kProductLanes], cv[52 * kProductLanes];
    std::memset(ch, 0, sizeof ch);
    std::memset(cv, 0, sizeof cv);
    thread_local std::vector<double> pair_sums;
    if (kRepeated && pair_sums.empty()) pair_sums.assign(2 * 1326 * kProductLanes, 0.0);
    double* ph = kRepeated ? pair_sums.data() : nullptr;
    double* pv = kRepeated ? pair_sums.data() + 1326 * kProductLanes : nullptr;
    Lanes th = _mm256_setzero_pd(), tv = _mm256_setzero_pd();
    for (std::uint32_t i = 0; i < hn; ++i) {
        const Lanes x = lanes_at(rh, i);
        th = _mm256_add_pd(th, x);
        add_at(ch, hc[i][0], x);
        add_at(ch, hc[i][1], x);
        if constexpr (kRepeated) add_at(ph, hp[i], x);
    }
    for (std::uint32_t j = 0; j < vn; ++j) {
        const Lanes y = lanes_at(rv, j);
        tv = _mm256_add_pd(tv, y);
        add_at(cv, vc[j][0], y);
        add_at(cv, vc[j][1], y);
        if constexpr (kRepeated) add_at(pv, vp[j], y);
    }
    const Lanes zero = _mm256_setzero_pd();
    for (std::uint32_t i = 0; i < hn; ++i) {
        Lanes m = _mm256_sub_pd(_mm256_sub_pd(tv, lanes_at(cv, hc[i][0])), lanes_at(cv, hc[i][1]));
        if constexpr (kRepeated) m = _mm256_add_pd(m, lanes_at(pv, hp[i]));
        else m = _mm256_add_pd(m, hs[i] >= 0 ? lanes_at(rv, static_cast<std::uint32_t>(hs[i])) : zero);
        _mm256_storeu_pd(meet_h + std::size_t{i} * kProductLanes, m);
    }
    for (std::uint32_t j = 0; j < vn; ++j) {
        Lanes m = _mm256_sub_pd(_mm256_sub_pd(th, lanes_at(ch, vc[j][0])), lanes_at(ch, vc[j][1]));
        if constexpr (kRepeated) m = _mm256_add_pd(m, lanes_at(ph, vp[j]));
        else m = _mm256_add_pd(m, vs[j] >= 0 ? lanes_at(rh, static_cast<std::uint32_t>(vs[j])) : zero);
        _mm256_storeu_pd(meet_v + std::size_t{j} * kProductLanes, m);
    }
    const auto clear_pairs = [&] {
        if constexpr (kRepeated) {
            for (std::uint32_t i = 0; i < hn; ++i) _mm256_storeu_pd(ph + std::size_t{hp[i]} * kProductLanes, zero);
            for (std::uint32_t j = 0; j < vn; ++j) _mm256_storeu_pd(pv + std::size_t{vp[j]} * kProductLanes, zero);
        }
    };
    if (!showdown) {
        clear_pairs();
        return;
    }

    const SweepEntry* sw = d.sweep.data() + d.sweep_start[ctx];
    const std::uint32_t n = hn + vn;
    const double* reach[2] = {rh, rv};
    const double* pair_reach[2] = {ph, pv};
    double* win[2] = {win_h, win_v};
    // less and eq per side and card, lanes innermost.
    alignas(32) double less[2 * 52 * kProductLanes], eq[2 * 52 * kProductLanes];
    std::memset(less, 0, sizeof less);
    std::memset(eq, 0, sizeof eq);
    const auto at = [](double* base, std::uint8_t side, std::uint8_t card) {
        return base + (std::size_t{side} * 52 + card) * kProductLanes;
    };
    const Lanes half = _mm256_set1_pd(0.5);
    Lanes less_t0 = zero, less_t1 = zero;
    std::uint32_t k = 0;
    while (k < n) {
        std::uint32_t e = k;
        Lanes eq_t0 = zero, eq_t1 = zero;
        do {
            const SweepEntry& x = sw[e];
            const Lanes r = lanes_at(reach[x.villain], x.index);
            const Lanes is_v = side_mask(x.villain);
            eq_t0 = _mm256_add_pd(eq_t0, _mm256_andnot_pd(is_v, r));
            eq_t1 = _mm256_add_pd(eq_t1, _mm256_and_pd(is_v, r));
            double* e0 = at(eq, x.villain, x.card0);
            double* e1 = at(eq, x.villain, x.card1);
            _mm256_store_pd(e0, _mm256_add_pd(_mm256_load_pd(e0), r));
            _mm256_store_pd(e1, _mm256_add_pd(_mm256_load_pd(e1), r));
        } while (!sw[e++].group_end);
        for (std::uint32_t g = k; g < e; ++g) {
            const SweepEntry& x = sw[g];
            const std::uint8_t o = x.villain ^ 1;
            const Lanes is_o = side_mask(o);
            const Lanes lt = _mm256_blendv_pd(less_t0, less_t1, is_o);
            const Lanes et = _mm256_blendv_pd(eq_t0, eq_t1, is_o);
            const Lanes less0 = _mm256_load_pd(at(less, o, x.card0)), less1 = _mm256_load_pd(at(less, o, x.card1));
            const Lanes beaten = _mm256_sub_pd(_mm256_sub_pd(lt, less0), less1);
            Lanes same = zero;
            if constexpr (kRepeated) same = lanes_at(pair_reach[o], x.pair);
            else if (x.same >= 0) same = lanes_at(reach[o], static_cast<std::uint16_t>(x.same));
            const Lanes eq0 = _mm256_load_pd(at(eq, o, x.card0)), eq1 = _mm256_load_pd(at(eq, o, x.card1));
            const Lanes tied = _mm256_add_pd(_mm256_sub_pd(_mm256_sub_pd(et, eq0), eq1), same);
            double* w = win[x.villain] + std::size_t{x.index} * kProductLanes;
            _mm256_storeu_pd(w, _mm256_fmadd_pd(tied, half, beaten));
        }
        for (std::uint32_t g = k; g < e; ++g) {
            const SweepEntry& x = sw[g];
            for (std::uint8_t card : {x.card0, x.card1}) {
                double* l = at(less, x.villain, card);
                double* q = at(eq, x.villain, card);
                _mm256_store_pd(l, _mm256_add_pd(_mm256_load_pd(l), _mm256_load_pd(q)));
                _mm256_store_pd(q, zero);
            }
        }
        less_t0 = _mm256_add_pd(less_t0, eq_t0);
        less_t1 = _mm256_add_pd(less_t1, eq_t1);
        k = e;
    }
    clear_pairs();
}

}  // namespace

void pair_products_lanes(const DealContexts& d, std::uint8_t level, std::uint64_t ctx, bool showdown,
                         const double* hero_reach, const double* villain_reach, double* hero_win, double* hero_meet,
                         double* villain_win, double* villain_meet) {
    if (d.repeated)
        both_products_lanes<true>(d, level, ctx, showdown, hero_reach, villain_reach, hero_win, hero_meet, villain_win,
                                  villain_meet);
    else
        both_products_lanes<false>(d, level, ctx, showdown, hero_reach, villain_reach, hero_win, hero_meet,
                                   villain_win, villain_meet);
}

void pair_products(const DealContexts& d, std::uint8_t level, std::uint64_t ctx, bool showdown,
                   std::span<const double> rh, std::span<const double> rv, std::span<double> win_h,
                   std::span<double> meet_h, std::span<double> win_v, std::span<double> meet_v) {
    if (d.repeated)
        both_products<true>(d, level, ctx, showdown, rh, rv, win_h, meet_h, win_v, meet_v);
    else
        both_products<false>(d, level, ctx, showdown, rh, rv, win_h, meet_h, win_v, meet_v);
}

}  // namespace tevlo
