/*
 * Computes, for eight lanes at once, how much opponent reach each own combo can meet and, at a
 * showdown, how much of it that combo beats. Per-card sums and a running total let each combo's
 * share come from inclusion-exclusion instead of a pairwise loop. The showdown path builds those
 * sums while it sweeps groups of equal strength, then passes them to the same meet step that folds
 * use. lane_values8 turns the interleaved products into per-lane terminal values, and interleave8
 * converts separate lane vectors into the interleaved layout.
 */
#include "flop/discounted/side_products.h"

#include <immintrin.h>

#include <cstring>

namespace tevlo {
namespace {

using Lanes = __m256;
// Each entry's eight lanes fill exactly one 256-bit register, so one load or store moves a whole
// entry or a whole per-card slot.
static_assert(kSideLanes * sizeof(float) == sizeof(Lanes));

// This is an unaligned load, so the interleaved vectors that callers pass need no 32-byte
// alignment.
inline Lanes lanes_at(const float* p, std::uint32_t i) { return _mm256_loadu_ps(p + std::size_t{i} * kSideLanes); }
inline float* at(float* base, std::uint8_t card) { return base + std::size_t{card} * kSideLanes; }
// add_to uses aligned loads and stores, so it is only applied to the alignas(32) per-card arrays,
// where each slot is 32 bytes and every card's address stays aligned.
inline void add_to(float* p, Lanes x) { _mm256_store_ps(p, _mm256_add_ps(_mm256_load_ps(p), x)); }

// meet for every own entry: the opponent's total less what holds either of
// its cards (`card`, per card, lanes innermost), with the same combo (taken
// out twice) put back once.
void meet_from(const LevelLive& own, std::uint64_t ctx, const float* card, Lanes total, const float* opp_reach,
               float* meet) {
    const std::uint32_t oo = own.offset(ctx), on = own.count(ctx);
    const std::array<std::uint8_t, 2>* own_cards = own.cards.data() + oo;
    const std::int16_t* same = own.same.data() + oo;
    alignas(32) const float none[kSideLanes] = {};
    for (std::uint32_t i = 0; i < on; ++i) {
        // This is inclusion-exclusion. With total 10, card[c0] 3 and card[c1] 2, removing the
        // combos that share a card leaves 5. The combo holding both cards was removed twice, so
        // adding back its reach of 0.5 gives 5.5. `card` must be 32-byte aligned because of these
        // loads.
        const Lanes m = _mm256_sub_ps(_mm256_sub_ps(total, _mm256_load_ps(card + std::size_t{own_cards[i][0]} * kSideLanes)),
                                      _mm256_load_ps(card + std::size_t{own_cards[i][1]} * kSideLanes));
        // A negative `same` means the opponent has no identical combo, so a row of zeros is added
        // instead.
        const float* back = same[i] >= 0 ? opp_reach + std::size_t{static_cast<std::uint16_t>(same[i])} * kSideLanes : none;
        _mm256_storeu_ps(meet + std::size_t{i} * kSideLanes, _mm256_add_ps(m, _mm256_loadu_ps(back)));
    }
}

// meet alone (a fold): the opponent's reach in total and per card first.
void meet_of(const LevelLive& own, const LevelLive& opp, std::uint64_t ctx, const float* opp_reach, float* meet) {
    const std::uint32_t po = opp.offset(ctx), pn = opp.count(ctx);
    const std::array<std::uint8_t, 2>* opp_cards = opp.cards.data() + po;
    // There are 52 per-card slots of eight lanes each, and they are zeroed because every slot is
    // only ever added to.
    alignas(32) float card[52 * kSideLanes];
    std::memset(card, 0, sizeof card);
    Lanes total = _mm256_setzero_ps();
    // Each opponent combo adds its reach to the total and to the slots of both its cards.
    for (std::uint32_t j = 0; j < pn; ++j) {
        const Lanes y = lanes_at(opp_reach, j);
        total = _mm256_add_ps(total, y);
        add_to(at(card, opp_cards[j][0]), y);
        add_to(at(card, opp_cards[j][1]), y);
    }
    meet_from(own, ctx, card, total, opp_reach, meet);
}

// The sweep in order of strength: an own entry beats the opponent's reach
// below its strength, less the pairs sharing a card; equal strengths tie.
void win_of(const DealContexts& d, bool hero_side, std::uint64_t ctx, std::uint32_t n, const float* opp_reach,
            float* win, float* meet) {
    // The context's sweep lists both sides' entries, n in all, in groups of equal strength, and
    // each group is closed by group_end.
    const SweepEntry* sw = d.sweep.data() + d.sweep_start[ctx];
    // Entries whose villain flag equals own_flag belong to the side being valued; all other
    // entries index opp_reach.
    const std::uint8_t own_flag = hero_side ? 0 : 1;
    alignas(32) float less[52 * kSideLanes], eq[52 * kSideLanes];
    std::memset(less, 0, sizeof less);
    std::memset(eq, 0, sizeof eq);
    const Lanes zero = _mm256_setzero_ps(), half = _mm256_set1_ps(0.5f);
    Lanes less_t = zero;
    std::uint32_t k = 0;
    while (k < n) {
        std::uint32_t e = k;
        Lanes eq_t = zero;
        // A continue inside this do-while jumps to the condition, so e still advances past own
        // entries. After the loop, e is one past the group's last entry.
        do {
            const SweepEntry& x = sw[e];
            if (x.villain == own_flag) continue;
            const Lanes r = lanes_at(opp_reach, x.index);
            eq_t = _mm256_add_ps(eq_t, r);
            add_to(at(eq, x.card0), r);
            add_to(at(eq, x.card1), r);
        } while (!sw[e++].group_end);
        for (std::uint32_t g = k; g < e; ++g) {
            const SweepEntry& x = sw[g];
            if (x.villain != own_flag) continue;
            // This is the weaker opponent reach less what shares a card. The identical combo has
            // equal strength and so is never in `less`, which means nothing needs adding back. For
            // example, less_t 4, less[c0] 1 and less[c1] 0.5 give 2.5 beaten.
            const Lanes beaten = _mm256_sub_ps(_mm256_sub_ps(less_t, _mm256_load_ps(at(less, x.card0))),
                                               _mm256_load_ps(at(less, x.card1)));
            const Lanes same = x.same >= 0 ? lanes_at(opp_reach, static_cast<std::uint16_t>(x.same)) : zero;
            // Opponent reach of the same strength that shares no card counts half. For example,
            // eq_t 2, eq[c0] 0.5, eq[c1] 0 and same 0.5 give tied = 2, so win = 2.5 + 0.5 x 2 =
            // 3.5.
            const Lanes tied = _mm256_add_ps(
                _mm256_sub_ps(_mm256_sub_ps(eq_t, _mm256_load_ps(at(eq, x.card0))), _mm256_load_ps(at(eq, x.card1))),
                same);
            _mm256_storeu_ps(win + std::size_t{x.index} * kSideLanes, _mm256_fmadd_ps(tied, half, beaten));
        }
        // The group's opponent entries join `less` only after the whole group is valued, so equal
        // strengths never count as beaten. Every nonzero eq slot belongs to a card of this group's
        // opponent entries, so zeroing those slots leaves eq clear for the next group.
        for (std::uint32_t g = k; g < e; ++g) {
            const SweepEntry& x = sw[g];
            if (x.villain == own_flag) continue;
            for (std::uint8_t c : {x.card0, x.card1}) {
                add_to(at(less, c), _mm256_load_ps(at(eq, c)));
                _mm256_store_ps(at(eq, c), zero);
            }
        }
        less_t = _mm256_add_ps(less_t, eq_t);
        k = e;
    }
    // Swept whole, `less` holds the opponent's reach per card and less_t
    // its total: meet needs no pass of its own.
    meet_from(d.live(hero_side, d.levels - 1), ctx, less, less_t, opp_reach, meet);
}

// An 8 x 8 transpose of rows r[0..7] (eight floats each).
inline void transpose8(Lanes r[8]) {
    // Afterwards, lane j of r[l] holds what lane l of r[j] held. The unpacks pair rows, the
    // shuffles form 4x4 blocks within each 128-bit half, and permute2f128 joins the halves.
    const Lanes t0 = _mm256_unpacklo_ps(r[0], r[1]), t1 = _mm256_unpackhi_ps(r[0], r[1]);
    const Lanes t2 = _mm256_unpacklo_ps(r[2], r[3]), t3 = _mm256_unpackhi_ps(r[2], r[3]);
    const Lanes t4 = _mm256_unpacklo_ps(r[4], r[5]), t5 = _mm256_unpackhi_ps(r[4], r[5]);
    const Lanes t6 = _mm256_unpacklo_ps(r[6], r[7]), t7 = _mm256_unpackhi_ps(r[6], r[7]);
    const Lanes u0 = _mm256_shuffle_ps(t0, t2, 0x44), u1 = _mm256_shuffle_ps(t0, t2, 0xEE);
    const Lanes u2 = _mm256_shuffle_ps(t1, t3, 0x44), u3 = _mm256_shuffle_ps(t1, t3, 0xEE);
    const Lanes u4 = _mm256_shuffle_ps(t4, t6, 0x44), u5 = _mm256_shuffle_ps(t4, t6, 0xEE);
    const Lanes u6 = _mm256_shuffle_ps(t5, t7, 0x44), u7 = _mm256_shuffle_ps(t5, t7, 0xEE);
    r[0] = _mm256_permute2f128_ps(u0, u4, 0x20);
    r[1] = _mm256_permute2f128_ps(u1, u5, 0x20);
    r[2] = _mm256_permute2f128_ps(u2, u6, 0x20);
    r[3] = _mm256_permute2f128_ps(u3, u7, 0x20);
    r[4] = _mm256_permute2f128_ps(u0, u4, 0x31);
    r[5] = _mm256_permute2f128_ps(u1, u5, 0x31);
    r[6] = _mm256_permute2f128_ps(u2, u6, 0x31);
    r[7] = _mm256_permute2f128_ps(u3, u7, 0x31);
}

}  // namespace

void side_products8(const DealContexts& d, bool hero_side, std::uint8_t level, std::uint64_t ctx, bool showdown,
                    const float* opp_reach, float* win, float* meet) {
    const LevelLive& own = d.live(hero_side, level);
    const LevelLive& opp = d.live(!hero_side, level);
    // A showdown sweeps every own and opponent entry because win_of builds meet from its own sums;
    // a fold needs only the per-card sums.
    if (showdown) win_of(d, hero_side, ctx, own.count(ctx) + opp.count(ctx), opp_reach, win, meet);
    else meet_of(own, opp, ctx, opp_reach, meet);
}

void lane_values8(const float* win, const float* meet, std::uint32_t n, const float* pot, const float* invested,
                  const float* fold, bool showdown, float* const out[kSideLanes]) {
    // pot, invested and fold each hold one value per lane, and that value applies to every entry.
    const Lanes P = _mm256_loadu_ps(pot), I = _mm256_loadu_ps(invested), F = _mm256_loadu_ps(fold);
    const auto value = [&](std::uint32_t k) {
        const Lanes m = lanes_at(meet, k);
        // The showdown value is pot x win - invested x meet, formed by fnmadd. win is read only at
        // a showdown, because the conditional evaluates just one branch.
        return showdown ? _mm256_fnmadd_ps(I, m, _mm256_mul_ps(P, lanes_at(win, k))) : _mm256_mul_ps(F, m);
    };
    std::uint32_t k = 0;
    // Entries are taken eight at a time. The transpose turns eight per-entry registers into eight
    // per-lane runs, each stored contiguously at out[l] + k, and lanes whose out is null are
    // skipped.
    for (; k + 8 <= n; k += 8) {
        Lanes r[8];
        for (std::uint32_t j = 0; j < 8; ++j) r[j] = value(k + j);
        transpose8(r);
        for (std::size_t l = 0; l < kSideLanes; ++l)
            if (out[l]) _mm256_storeu_ps(out[l] + k, r[l]);
    }
    // Fewer than eight tail entries remain, and they pass through an aligned stack copy one value
    // per lane.
    for (; k < n; ++k) {
        alignas(32) float v[kSideLanes];
        _mm256_store_ps(v, value(k));
        for (std::size_t l = 0; l < kSideLanes; ++l)
            if (out[l]) out[l][k] = v[l];
    }
}

void interleave8(const float* const src[kSideLanes], std::uint32_t n, float* out) {
    std::uint32_t k = 0;
    for (; k + 8 <= n; k += 8) {
        Lanes r[8];
        // This reverses lane_values8's layout change. Row l loads lane l's eight values, or zeros
        // if that lane is null, and after the transpose row j holds entry k+j's eight lanes.
        for (std::size_t l = 0; l < kSideLanes; ++l) r[l] = src[l] ? _mm256_loadu_ps(src[l] + k) : _mm256_setzero_ps();
        transpose8(r);
        for (std::size_t j = 0; j < 8; ++j) _mm256_storeu_ps(out + (k + j) * kSideLanes, r[j]);
    }
    for (; k < n; ++k)
        for (std::size_t l = 0; l < kSideLanes; ++l) out[k * kSideLanes + l] = src[l] ? src[l][k] : 0.0f;
}

}  // namespace tevlo
