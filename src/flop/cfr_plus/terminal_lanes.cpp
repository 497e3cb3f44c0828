// Built with floating-point contraction off: every fused multiply-add here is
// written out, where terminal_values' compiled code fuses, so that each
// lane's rounding is that of the one-node path.
#include "flop/cfr_plus/terminal_lanes.h"

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace tevlo {
namespace {

// Unaligned loads and stores of four doubles, so no buffer here needs 32-byte alignment.
inline __m256d load(const double* p) { return _mm256_loadu_pd(p); }
inline void store(double* p, __m256d x) { _mm256_storeu_pd(p, x); }

// 4 x 4 transpose: out[k][l] = in[l][k].
inline void transpose4(__m256d& a, __m256d& b, __m256d& c, __m256d& d) {
    // The unpacks pair the rows: t0 = (a0,b0,a2,b2), t1 = (a1,b1,a3,b3), t2 = (c0,d0,c2,d2), t3 =
    // (c1,d1,c3,d3). Selector 0x20 joins the low 128-bit halves, giving a = (a0,b0,c0,d0) and b =
    // (a1,b1,c1,d1), and 0x31 joins the high halves, giving c = (a2,b2,c2,d2) and d =
    // (a3,b3,c3,d3).
    const __m256d t0 = _mm256_unpacklo_pd(a, b), t1 = _mm256_unpackhi_pd(a, b);
    const __m256d t2 = _mm256_unpacklo_pd(c, d), t3 = _mm256_unpackhi_pd(c, d);
    a = _mm256_permute2f128_pd(t0, t2, 0x20);
    b = _mm256_permute2f128_pd(t1, t3, 0x20);
    c = _mm256_permute2f128_pd(t0, t2, 0x31);
    d = _mm256_permute2f128_pd(t1, t3, 0x31);
}

// Lane vectors (one per lane, n values each) side by side: out[u * L + l] =
// in[l][u].
template <int L>
void interleave(const double* const* in, std::uint32_t n, double* out) {
    // L is a multiple of 4, so lanes go four at a time: four lanes by four units are loaded,
    // transposed and stored one unit per register. For example, with L = 8, unit 2 of lane 5 lands
    // at out[21]. Units after the last full group of four are copied one by one.
    std::uint32_t u = 0;
    for (; u + 4 <= n; u += 4) {
        for (int l = 0; l < L; l += 4) {
            __m256d a = load(in[l] + u), b = load(in[l + 1] + u), c = load(in[l + 2] + u), d = load(in[l + 3] + u);
            transpose4(a, b, c, d);
            store(out + (u + 0) * L + l, a);
            store(out + (u + 1) * L + l, b);
            store(out + (u + 2) * L + l, c);
            store(out + (u + 3) * L + l, d);
        }
    }
    for (; u < n; ++u)
        for (int l = 0; l < L; ++l) out[u * L + l] = in[l][u];
}

// The reverse, for the first `lanes` lanes: out[l][u] = in[u * L + l].
template <int L>
void deinterleave(const double* in, std::uint32_t n, double* const* out, std::size_t lanes) {
    // Blocks read all L lanes of the interleaved input but store only rows for lanes below
    // `lanes`, so out needs pointers only for the lanes in use.
    std::uint32_t u = 0;
    for (; u + 4 <= n; u += 4) {
        for (int l = 0; l < L; l += 4) {
            __m256d a = load(in + (u + 0) * L + l), b = load(in + (u + 1) * L + l);
            __m256d c = load(in + (u + 2) * L + l), d = load(in + (u + 3) * L + l);
            transpose4(a, b, c, d);
            const __m256d rows[4] = {a, b, c, d};
            for (int k = 0; k < 4 && static_cast<std::size_t>(l + k) < lanes; ++k) store(out[l + k] + u, rows[k]);
        }
    }
    for (; u < n; ++u)
        for (std::size_t l = 0; l < lanes; ++l) out[l][u] = in[u * L + l];
}

// One side's live entries at the context and their units.
struct SideView {
    // off locates the context's entries in the level's arrays. The pointers below are already
    // advanced by it, so the context's entry i is index i.
    std::uint32_t off = 0, n = 0;  // entries
    const std::array<std::uint8_t, 2>* cards = nullptr;
    const std::int16_t* same = nullptr;
    const std::uint16_t* combo = nullptr;
    const std::uint16_t* unit = nullptr;  // unit entry of each combo entry
    // Indexed by the combo number held in combo[i], not by entry.
    const double* share = nullptr;         // by combo index
    std::uint32_t units = 0;
};

SideView side_view(const Engine& e, bool hero, std::uint8_t level, std::uint64_t ctx) {
    const LevelLive& live = e.deals.live(hero, level);
    const UnitLevel& u = e.units.level(hero, level);
    SideView s;
    s.off = live.offset(ctx);
    s.n = live.count(ctx);
    s.cards = live.cards.data() + s.off;
    s.same = live.same.data() + s.off;
    s.combo = live.combo.data() + s.off;
    // The unit array is advanced by the same live offset as cards, same and combo, so its entries
    // line up with the live entries.
    s.unit = u.unit_of_combo.data() + s.off;
    s.share = (hero ? e.units.hero_share : e.units.villain_share).data();
    s.units = u.count(ctx);
    return s;
}

// Per block: every array is entry-major with L lanes side by side.
template <int G>
struct Work {
    // L lanes per block, held as G four-wide registers per entry or unit.
    static constexpr int L = 4 * G;
    double* unit_reach[2];  // units x L
    double* reach[2];       // entries x L
    double* win[2];         // entries x L (showdowns)
    double* out[2];         // units x L
    // Read as the reach of lanes past the span, so those lanes compute zeros and need no separate
    // case.
    const double* zeros;    // units of the larger side, for lanes left empty
    // Per side: the total reach over all entries, and for each of the 52 cards the reach of
    // entries holding it, used to remove the opponent's blocked combos.
    double total[2][L];
    double card[2][52][L];
};

// Lane reaches in, shared out to the members: reach[i] = unit reach x share,
// with the totals and per-card sums, entries in order.
template <int G>
void spread(const SideView& s, std::span<const TerminalLane> lanes, bool hero, Work<G>& w, int side) {
    constexpr int L = Work<G>::L;
    double* ur = w.unit_reach[side];
    const double* src[L];
    for (std::size_t l = 0; l < static_cast<std::size_t>(L); ++l)
        src[l] = l < lanes.size() ? (hero ? lanes[l].hero_reach : lanes[l].villain_reach) : w.zeros;
    // Unit reaches of all L lanes are interleaved first, so each entry then reads its L lane
    // values from one contiguous row.
    interleave<L>(src, s.units, ur);
    __m256d total[G];
    for (int g = 0; g < G; ++g) total[g] = _mm256_setzero_pd();
    std::memset(w.card[side], 0, sizeof(w.card[side]));
    double* r = w.reach[side];
    // Entries are taken in order, which fixes the summation order of the totals and card sums;
    // each entry adds its reach to both of its cards' sums.
    for (std::uint32_t i = 0; i < s.n; ++i) {
        const __m256d share = _mm256_set1_pd(s.share[s.combo[i]]);
        const double* from = ur + std::size_t{s.unit[i]} * L;
        double* c0 = w.card[side][s.cards[i][0]];
        double* c1 = w.card[side][s.cards[i][1]];
        for (int g = 0; g < G; ++g) {
            const __m256d x = _mm256_mul_pd(load(from + 4 * g), share);
            store(r + std::size_t{i} * L + 4 * g, x);
            total[g] = _mm256_add_pd(total[g], x);
            store(c0 + 4 * g, _mm256_add_pd(load(c0 + 4 * g), x));
            store(c1 + 4 * g, _mm256_add_pd(load(c1 + 4 * g), x));
        }
    }
    for (int g = 0; g < G; ++g) store(w.total[side] + 4 * g, total[g]);
}

// Showdown sweep in strength order (both_products' own): wins of both sides.
template <int G>
void sweep(const DealContexts& d, std::uint64_t ctx, std::uint32_t n, Work<G>& w) {
    constexpr int L = Work<G>::L;
    // sw holds both sides' entries for this context in strength groups, each ending at group_end;
    // x.villain is the side (0 hero, 1 villain) and x.index the entry within that side.
    const SweepEntry* sw = d.sweep.data() + d.sweep_start[ctx];
    // less[side][card] and less_t hold each side's reach from groups already passed, per card and
    // in total. The wins below count those as beaten, so the groups must come weakest first.
    alignas(32) double less[2][52][L];
    std::memset(less, 0, sizeof(less));
    // Each strength group clears what it added, so the equal-strength sums
    // end as they start, all zero, and stay so for the thread's next sweep.
    thread_local std::vector<double> zeroed;
    if (zeroed.empty()) zeroed.assign(2 * 52 * L, 0.0);
    double (*const eq)[52][L] = reinterpret_cast<double (*)[52][L]>(zeroed.data());
    __m256d less_t[2][G];
    for (int v = 0; v < 2; ++v)
        for (int g = 0; g < G; ++g) less_t[v][g] = _mm256_setzero_pd();
    const __m256d half = _mm256_set1_pd(0.5);
    std::uint32_t k = 0;
    while (k < n) {
        // The first pass sums each side's reach over the group into eq_t and the per-card
        // equal-strength sums. The do-while stops after the entry marked group_end, leaving e one
        // past it.
        std::uint32_t e = k;
        __m256d eq_t[2][G];
        for (int v = 0; v < 2; ++v)
            for (int g = 0; g < G; ++g) eq_t[v][g] = _mm256_setzero_pd();
        do {
            const SweepEntry& x = sw[e];
            const double* r = w.reach[x.villain] + std::size_t{x.index} * L;
            double* a = eq[x.villain][x.card0];
            double* b = eq[x.villain][x.card1];
            for (int g = 0; g < G; ++g) {
                const __m256d rr = load(r + 4 * g);
                eq_t[x.villain][g] = _mm256_add_pd(eq_t[x.villain][g], rr);
                store(a + 4 * g, _mm256_add_pd(load(a + 4 * g), rr));
                store(b + 4 * g, _mm256_add_pd(load(b + 4 * g), rr));
            }
        } while (!sw[e++].group_end);
        // beaten is the opponent's weaker reach minus weaker entries sharing either card. tied
        // does the same for the equal group and adds back the identical-card entry (same), which
        // the two card sums removed twice. For example, group total 1.0, card sums 0.3 and 0.2,
        // and same 0.1 give tied = 0.6 and win = beaten + 0.3. beaten needs no add-back, since
        // identical cards have equal strength and sit in the tie group.
        for (std::uint32_t q = k; q < e; ++q) {
            const SweepEntry& x = sw[q];
            const int o = x.villain ^ 1;
            const double* same = x.same >= 0 ? w.reach[o] + std::size_t{static_cast<std::uint16_t>(x.same)} * L : nullptr;
            double* out = w.win[x.villain] + std::size_t{x.index} * L;
            for (int g = 0; g < G; ++g) {
                const __m256d beaten = _mm256_sub_pd(
                    _mm256_sub_pd(less_t[o][g], load(less[o][x.card0] + 4 * g)), load(less[o][x.card1] + 4 * g));
                const __m256d s = same != nullptr ? load(same + 4 * g) : _mm256_setzero_pd();
                const __m256d tied = _mm256_add_pd(
                    _mm256_sub_pd(_mm256_sub_pd(eq_t[o][g], load(eq[o][x.card0] + 4 * g)), load(eq[o][x.card1] + 4 * g)),
                    s);
                store(out + 4 * g, _mm256_add_pd(beaten, _mm256_mul_pd(half, tied)));
            }
        }
        // A card's group sum moves into its running sum once; at a card's
        // later entries in the group both the sum added and the clearing
        // would change nothing.
        std::uint64_t moved[2] = {0, 0};
        for (std::uint32_t q = k; q < e; ++q) {
            const SweepEntry& x = sw[q];
            for (const std::uint8_t c : {x.card0, x.card1}) {
                const std::uint64_t bit = std::uint64_t{1} << c;
                if (moved[x.villain] & bit) continue;
                moved[x.villain] |= bit;
                double* l = less[x.villain][c];
                double* m = eq[x.villain][c];
                for (int g = 0; g < G; ++g) {
                    store(l + 4 * g, _mm256_add_pd(load(l + 4 * g), load(m + 4 * g)));
                    store(m + 4 * g, _mm256_setzero_pd());
                }
            }
        }
        // The group's totals join the running sums only after every win in the group is formed, so
        // entries never count their own group as beaten.
        for (int v = 0; v < 2; ++v)
            for (int g = 0; g < G; ++g) less_t[v][g] = _mm256_add_pd(less_t[v][g], eq_t[v][g]);
        k = e;
    }
}

// Meets, payoffs and the members' values gathered into their units (entries
// in order), then written out to each lane.
template <int G>
void gather_values(const SideView& s, std::span<const TerminalLane> lanes, bool hero,
                   bool showdown, Work<G>& w, int side) {
    constexpr int L = Work<G>::L;
    // Lanes past the span get a pot and amount of 0, and their results are never written out.
    alignas(32) double pot[L], put_in[L];
    for (std::size_t l = 0; l < static_cast<std::size_t>(L); ++l) {
        const TerminalLane* t = l < lanes.size() ? &lanes[l] : nullptr;
        pot[l] = t != nullptr ? t->pot : 0.0;
        put_in[l] = t != nullptr ? (hero ? t->hero_amount : t->villain_amount) : 0.0;
    }
    double* out = w.out[side];
    // Zeroed because members add into their unit's row with a fused multiply-add.
    std::fill(out, out + std::size_t{s.units} * L, 0.0);
    const int o = side ^ 1;
    const double* opp_total = w.total[o];
    for (std::uint32_t i = 0; i < s.n; ++i) {
        const double* c0 = w.card[o][s.cards[i][0]];
        const double* c1 = w.card[o][s.cards[i][1]];
        // meet is the opponent's reach not blocked by this entry's cards: the total minus both
        // card sums, plus the identical-card entry that was removed twice.
        const double* same = s.same[i] >= 0 ? w.reach[o] + std::size_t{static_cast<std::uint16_t>(s.same[i])} * L : nullptr;
        const __m256d share = _mm256_set1_pd(s.share[s.combo[i]]);
        double* to = out + std::size_t{s.unit[i]} * L;
        for (int g = 0; g < G; ++g) {
            const __m256d sm = same != nullptr ? load(same + 4 * g) : _mm256_setzero_pd();
            const __m256d meet = _mm256_add_pd(
                _mm256_sub_pd(_mm256_sub_pd(load(opp_total + 4 * g), load(c0 + 4 * g)), load(c1 + 4 * g)), sm);
            __m256d value;
            // A showdown is worth pot x win - own investment x meet; for example, pot 10, win 0.4,
            // invested 5 and meet 1.0 give 4 - 5 = -1. A fold pays terminal_lane's signed amount
            // times meet.
            if (showdown) {
                const __m256d won = _mm256_mul_pd(load(pot + 4 * g), load(w.win[side] + std::size_t{i} * L + 4 * g));
                value = _mm256_fnmadd_pd(load(put_in + 4 * g), meet, won);
            } else {
                value = _mm256_mul_pd(load(put_in + 4 * g), meet);
            }
            // The unit's value is the share-weighted sum of its members, written as an explicit
            // fused multiply-add.
            store(to + 4 * g, _mm256_fmadd_pd(share, value, load(to + 4 * g)));
        }
    }
    double* dst[L];
    const std::size_t used = std::min<std::size_t>(lanes.size(), L);
    for (std::size_t l = 0; l < used; ++l) dst[l] = hero ? lanes[l].hero_values : lanes[l].villain_values;
    deinterleave<L>(out, s.units, dst, used);
}

template <int G>
void run_block(const Engine& e, std::uint64_t ctx, std::span<const TerminalLane> lanes, bool showdown,
               const SideView& h, const SideView& v, ScratchArena& arena) {
    constexpr int L = Work<G>::L;
    const ScratchMark mark = scratch_mark(arena);
    // Work is carved from the arena in doubles, its size rounded up to whole doubles. Its pointers
    // then refer to further arena takes, all released by the reset at the end.
    auto* w = reinterpret_cast<Work<G>*>(scratch_take_uninit(arena, (sizeof(Work<G>) + 7) / 8).data());
    const SideView* sides[2] = {&h, &v};
    // Sized by the larger side's unit count, because spread reads it as a full unit vector for
    // either side.
    w->zeros = scratch_take(arena, std::max(h.units, v.units)).data();
    for (int side = 0; side < 2; ++side) {
        const SideView& s = *sides[side];
        w->unit_reach[side] = scratch_take_uninit(arena, std::size_t{s.units} * L).data();
        w->reach[side] = scratch_take_uninit(arena, std::size_t{s.n} * L).data();
        w->win[side] = showdown ? scratch_take_uninit(arena, std::size_t{s.n} * L).data() : nullptr;
        w->out[side] = scratch_take_uninit(arena, std::size_t{s.units} * L).data();
    }
    // Both sides are spread before the sweep, which reads both reach arrays. The sweep runs before
    // gathering, which reads win and the opponent's totals and card sums.
    spread<G>(h, lanes, true, *w, 0);
    spread<G>(v, lanes, false, *w, 1);
    if (showdown) sweep<G>(e.deals, ctx, h.n + v.n, *w);
    gather_values<G>(h, lanes, true, showdown, *w, 0);
    gather_values<G>(v, lanes, false, showdown, *w, 1);
    scratch_reset(arena, mark);
}

void run_lanes(const Engine& e, std::uint8_t level, std::uint64_t ctx, std::span<const TerminalLane> lanes,
               bool showdown) {
    if (lanes.empty()) return;
    const SideView h = side_view(e, true, level, ctx);
    const SideView v = side_view(e, false, level, ctx);
    ScratchArena& arena = thread_scratch_arena();
    std::size_t at = 0;
    while (at < lanes.size()) {
        const std::size_t left = lanes.size() - at;
        // With more than 24 lanes left, a block takes 32 lanes (G = 8); with 9 to 24 it takes up
        // to 16 (G = 4), with 5 to 8 it takes 8 (G = 2), and otherwise 4 (G = 1). For example, 40
        // lanes run as 32 then 8, and 20 run as 16 then 4. A block holding fewer lanes than L
        // fills the rest from zeros.
        if (left > 24) {
            run_block<8>(e, ctx, lanes.subspan(at, std::min<std::size_t>(left, 32)), showdown, h, v, arena);
            at += std::min<std::size_t>(left, 32);
        } else if (left > 8) {
            run_block<4>(e, ctx, lanes.subspan(at, std::min<std::size_t>(left, 16)), showdown, h, v, arena);
            at += std::min<std::size_t>(left, 16);
        } else if (left > 4) {
            run_block<2>(e, ctx, lanes.subspan(at, left), showdown, h, v, arena);
            at += left;
        } else {
            run_block<1>(e, ctx, lanes.subspan(at, left), showdown, h, v, arena);
            at += left;
        }
    }
}

}  // namespace

// Lanes serve only bucketed units with unrepeated deals, and past level 0 only when the second
// deal is not by class.
bool terminal_lanes_apply(const Engine& e, std::uint8_t level) {
    return e.units.buckets && !e.deals.repeated && !(level > 0 && e.deals.deal[1].by_class);
}

void showdown_lanes(const Engine& e, std::uint64_t ctx, std::span<const TerminalLane> lanes) {
    // Showdowns use the live combos and units of the last level, levels - 1.
    run_lanes(e, static_cast<std::uint8_t>(e.deals.levels - 1), ctx, lanes, true);
}

void fold_lanes(const Engine& e, std::uint8_t level, std::uint64_t ctx, std::span<const TerminalLane> lanes) {
    run_lanes(e, level, ctx, lanes, false);
}

// Fold amounts are the signed net result. For example, with pot 10, hero invested 4 and villain 6,
// a hero win gives hero 6 and villain -6. A fold leaves pot at TerminalLane's default, which the
// fold path never reads.
TerminalLane terminal_lane(const TreeNode& node, const double* hero_reach, const double* villain_reach,
                           double* hero_values, double* villain_values) {
    TerminalLane t{hero_reach, villain_reach, hero_values, villain_values};
    if (const auto* sd = std::get_if<Showdown>(&node)) {
        t.pot = sd->pot;
        t.hero_amount = sd->hero_invested;
        t.villain_amount = sd->villain_invested;
    } else {
        const auto& fw = std::get<FoldWin>(node);
        t.hero_amount = fw.winner == Player::Hero ? fw.pot - fw.hero_invested : -fw.hero_invested;
        t.villain_amount = fw.winner == Player::Villain ? fw.pot - fw.villain_invested : -fw.villain_invested;
    }
    return t;
}

}  // namespace tevlo
