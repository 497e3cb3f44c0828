#include "flop/terminal_products.h"

#include <array>
#include <cstring>

namespace tevlo {
namespace {

// Per-thread sums by card and by identical combo, left all zero after use.
struct Buckets {
    std::array<double, 52> card{};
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
            &d.live(!hero_side, level), ctx, last ? d.sweep.data() + d.sweep_start[ctx] : nullptr, !hero_side};
}

void meet_products(const SideAt& s, std::span<const double> opp_reach, std::span<double> meet) {
    Buckets& b = thread_buckets();
    const std::uint32_t oo = s.opp_live->offset(s.ctx), on = s.opp_live->count(s.ctx);
    const std::uint16_t* opp_combo = s.opp_live->combo.data() + oo;
    double total = 0.0;
    for (std::uint32_t j = 0; j < on; ++j) {
        const double x = opp_reach[j];
        const std::uint16_t c = opp_combo[j];
        const auto& cards = s.opp->cards[c];
        total += x;
        b.card[cards[0]] += x;
        b.card[cards[1]] += x;
        b.pair[s.opp->pair_id[c]] += x;
    }
    const std::uint32_t mo = s.own_live->offset(s.ctx), mn = s.own_live->count(s.ctx);
    const std::uint16_t* own_combo = s.own_live->combo.data() + mo;
    for (std::uint32_t i = 0; i < mn; ++i) {
        const std::uint16_t c = own_combo[i];
        const auto& cards = s.own->cards[c];
        // A combo holding both cards is the same combo: taken out twice, put back once.
        meet[i] = total - b.card[cards[0]] - b.card[cards[1]] + b.pair[s.own->pair_id[c]];
    }
    for (std::uint32_t j = 0; j < on; ++j) b.pair[s.opp->pair_id[opp_combo[j]]] = 0.0;
    b.card.fill(0.0);
}

void showdown_products(const SideAt& s, std::span<const double> opp_reach, std::span<double> win,
                       std::span<double> meet) {
    meet_products(s, opp_reach, meet);
    // The context's sweep in order of strength: each own entry beats the
    // opponent's reach below its strength, less the pairs sharing a card;
    // equal strengths tie.
    const std::uint32_t n = s.own_live->count(s.ctx) + s.opp_live->count(s.ctx);
    const std::uint8_t own = s.villain ? 1 : 0;
    // The opponent's reach on each pair of cards: a combo listed more than
    // once counts once per entry, and ties with every copy.
    Buckets& b = thread_buckets();
    const std::uint32_t oo = s.opp_live->offset(s.ctx), on = s.opp_live->count(s.ctx);
    for (std::uint32_t j = 0; j < on; ++j) b.pair[s.opp_live->pair[oo + j]] += opp_reach[j];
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
            // The same combo holds both cards: taken out twice, put back once.
            const double tied = eq_t - eq[x.card0] - eq[x.card1] + b.pair[x.pair];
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
    for (std::uint32_t j = 0; j < on; ++j) b.pair[s.opp_live->pair[oo + j]] = 0.0;
}

namespace {

// The same combo of the opponent (holding both cards, so taken out twice by
// card) is put back once per entry of it: by pair of cards when a player
// lists a combo more than once, else straight through the entry's `same`.
template <bool kRepeated>
void both_products(const DealContexts& d, std::uint8_t level, std::uint64_t ctx, bool showdown,
                   std::span<const double> rh, std::span<const double> rv, std::span<double> win_h,
                   std::span<double> meet_h, std::span<double> win_v, std::span<double> meet_v) {
    const LevelLive& H = d.hero_live[level];
    const LevelLive& V = d.villain_live[level];
    const std::uint32_t ho = H.offset(ctx), hn = H.count(ctx), vo = V.offset(ctx), vn = V.count(ctx);
    const std::array<std::uint8_t, 2>* hc = H.cards.data() + ho;
    const std::array<std::uint8_t, 2>* vc = V.cards.data() + vo;
    const std::uint16_t* hp = H.pair.data() + ho;
    const std::uint16_t* vp = V.pair.data() + vo;
    const std::int16_t* hs = kRepeated ? nullptr : H.same.data() + ho;
    const std::int16_t* vs = kRepeated ? nullptr : V.same.data() + vo;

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

void pair_products(const DealContexts& d, std::uint8_t level, std::uint64_t ctx, bool showdown,
                   std::span<const double> rh, std::span<const double> rv, std::span<double> win_h,
                   std::span<double> meet_h, std::span<double> win_v, std::span<double> meet_v) {
    if (d.repeated)
        both_products<true>(d, level, ctx, showdown, rh, rv, win_h, meet_h, win_v, meet_v);
    else
        both_products<false>(d, level, ctx, showdown, rh, rv, win_h, meet_h, win_v, meet_v);
}

}  // namespace tevlo
