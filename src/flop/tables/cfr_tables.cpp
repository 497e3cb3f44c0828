/*
 * Sizes, allocates, zeroes and reads the per-player CFR regret and strategy-sum tables in their
 * three storage forms, and at the end of a solve folds a finished level's regret fallback into its
 * sums before freeing that level's regrets. table_rows turns a decision node and a context into
 * the offset, stride and compact block of the node's rows, and every reader and release_regrets
 * index through it. new_cfr_tables sizes each vector unfilled, hints huge pages, then has
 * zero_on_every_core write the zeroes in parallel. average_strategy_entry is the reference reader;
 * the row and fold helpers add in the same action order four entries at a time. release_regrets
 * must come after the level's last walk, since it empties the regret vectors that the fallbacks
 * read.
 */
#include "flop/tables/cfr_tables.h"

#include <immintrin.h>
#include <sys/mman.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "common/worker_pool.h"

namespace tevlo {
namespace {

// The saturation value; new_cfr_tables treats an entry count equal to it as an overflow.
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// Saturating product: 2^32 * 2^32 overflows 64 bits and yields kMax instead of wrapping to 0.
std::uint64_t sat_mul(std::uint64_t a, std::uint64_t b) {
    std::uint64_t p = 0;
    return __builtin_mul_overflow(a, b, &p) ? kMax : p;
}

// Comparing against kMax - b cannot itself wrap, since b never exceeds kMax.
std::uint64_t sat_add(std::uint64_t a, std::uint64_t b) { return a > kMax - b ? kMax : a + b; }

// Entries (node x context x action x live combo) of one player at one level,
// of the contexts that keep rows of their own.
std::uint64_t level_entries(const ShapeTree& s, const DealContexts& d, bool hero, std::uint8_t level) {
    // With an active layout only the stored contexts (the class representatives) keep rows, so
    // their count times the actions is the size.
    const std::uint64_t actions = hero ? s.hero_actions[level] : s.villain_actions[level];
    if (d.layout.active(level))
        return sat_mul(actions, hero ? d.layout.hero_stored[level] : d.layout.villain_stored[level]);
    const LevelLive& live = d.live(hero, level);
    // A level with no start values has no entries; back() on an empty vector would be undefined.
    if (live.start.empty()) return 0;
    return sat_mul(actions, live.start.back());
}

// Room for n entries, in 2 MiB pages where the system grants them (the walks
// jump between contexts whose rows lie megabytes apart, and small pages would
// cost a translation miss, and when first written a page fault, per 4 KiB),
// sized to n but not yet written: `unfilled` takes them.
template <class T>
void size_unfilled(TableVector<T>& v, std::uint64_t n, std::vector<std::span<std::byte>>& unfilled) {
    // Reserving first fixes data() at the final allocation, so the advised range stays valid; the
    // later resize to n fits the capacity and does not move it.
    v.reserve(n);
    constexpr std::uintptr_t kHuge = std::uintptr_t{1} << 21;
    const auto begin = reinterpret_cast<std::uintptr_t>(v.data());
    // lo rounds the start up and hi rounds the end down to 2 MiB bounds, so only whole huge pages
    // inside the buffer are advised: begin 0x1F0000 with 0x400000 bytes gives lo 0x200000, hi
    // 0x400000, one 2 MiB page.
    const std::uintptr_t lo = (begin + kHuge - 1) & ~(kHuge - 1);
    const std::uintptr_t hi = (begin + n * sizeof(T)) & ~(kHuge - 1);
    // A buffer holding no whole 2 MiB page gets no advice; madvise's result is ignored, as the
    // pages are only a hint.
    if (hi > lo) ::madvise(reinterpret_cast<void*>(lo), hi - lo, MADV_HUGEPAGE);
    // UnfilledAllocator leaves the new entries unwritten; they hold no defined value until
    // zero_on_every_core reaches them.
    v.resize(n);
    // An empty vector adds no span to zero.
    if (n > 0) unfilled.push_back(std::as_writable_bytes(std::span(v)));
}

}  // namespace

// Only decision nodes are valid here: std::get throws for any other node kind.
TableRows table_rows(const ShapeTree& shapes, const DealContexts& deals, std::uint64_t node, std::uint64_t ctx) {
    const auto& d = std::get<Decision>(shapes.tree.nodes[node]);
    const bool hero = d.to_act == Player::Hero;
    const std::uint8_t level = shapes.level[node];
    const LevelLive& live = deals.live(hero, level);
    const std::uint64_t total = hero ? shapes.hero_actions[level] : shapes.villain_actions[level];
    TableRows r;
    r.actions = static_cast<std::uint32_t>(d.edges.size());
    // A node with fewer than two actions keeps offset 0 and stride 0 and has no rows.
    if (r.actions < 2) return r;
    r.stride = live.count(ctx);
    // By default the context stores its own rows, after the live combos of the contexts before it.
    std::uint64_t stored = ctx, before = live.offset(ctx);
    // Under an active layout the rows live at the class representative; a non-representative
    // context also gets an entry map, starting at its live offset, that at(k) reads through.
    if (deals.layout.active(level)) {
        stored = deals.layout.rep[level][ctx];
        before = deals.layout.start(hero, level)[ctx];
        if (stored != ctx) r.entry = deals.layout.entry(hero, level).data() + live.offset(ctx);
    }
    // Each context's block holds every action row of the level, so the entries before it times the
    // level's action total reach the block, and the node's earlier action rows times the stride
    // reach the node: total 10, before 300, actions_before 4, stride 50 give 3000 + 200 = 3200.
    r.offset = total * before + std::uint64_t{shapes.actions_before[node]} * r.stride;
    // Nodes past the end of tables_before keep block 0.
    if (node < shapes.tables_before.size()) {
        const std::uint64_t nodes = hero ? shapes.hero_table_nodes[level] : shapes.villain_table_nodes[level];
        // The compact scale index: the stored context times the table nodes per context, plus the
        // node's place among them.
        r.block = stored * nodes + shapes.tables_before[node];
    }
    return r;
}

// Single and Compact storage mark every level narrow; Standard marks only the third level, and
// only when the tree has three levels.
std::array<bool, 3> narrow_levels(const ShapeTree& shapes, TableStorage storage) {
    if (storage != TableStorage::Standard) return {true, true, true};
    return {false, false, shapes.levels == 3};
}

std::uint64_t cfr_table_bytes_for(std::span<const std::uint64_t> entries, std::array<bool, 3> narrow,
                                  TableStorage storage, std::span<const std::uint64_t> blocks) {
    std::uint64_t total = 0;
    // At most three levels are counted, however long `entries` is.
    for (std::size_t l = 0; l < entries.size() && l < 3; ++l) {
        if (storage == TableStorage::Compact) {
            // A regret and a strategy sum per entry, a scale of each per block.
            total = sat_add(total, sat_mul(entries[l], 2 * sizeof(HalfBits)));
            // Scales are counted only for levels that `blocks` covers; an empty `blocks` counts
            // none.
            if (l < blocks.size()) total = sat_add(total, sat_mul(blocks[l], 2 * sizeof(float)));
            continue;
        }
        // Standard and Single: a 4-byte regret plus a 4-byte (narrow) or 8-byte sum per entry, so
        // 1e9 wide entries take 12e9 bytes.
        total = sat_add(total, sat_mul(entries[l], sizeof(float) + (narrow[l] ? sizeof(float) : sizeof(double))));
    }
    return total;
}

namespace {

// Nodes and contexts of a level: the compact scales' count.
std::uint64_t level_blocks(const ShapeTree& s, const DealContexts& d, bool hero, std::uint8_t level) {
    // Counts every context of the level, stored or not, which is also the size new_cfr_tables
    // gives each scale vector.
    return sat_mul(hero ? s.hero_table_nodes[level] : s.villain_table_nodes[level], d.contexts(level));
}

}  // namespace

// Each level's entries and blocks are the sums over both players.
std::uint64_t cfr_table_bytes(const ShapeTree& shapes, const DealContexts& deals, TableStorage storage) {
    std::array<std::uint64_t, 3> entries{}, blocks{};
    for (std::uint8_t l = 0; l < shapes.levels && l < 3; ++l) {
        entries[l] = sat_add(level_entries(shapes, deals, true, l), level_entries(shapes, deals, false, l));
        blocks[l] = sat_add(level_blocks(shapes, deals, true, l), level_blocks(shapes, deals, false, l));
    }
    return cfr_table_bytes_for(entries, narrow_levels(shapes, storage), storage, blocks);
}

// Cuts every span into pieces that end at multiples of `piece` in the address, so the first piece
// of a span may be shorter: piece 32 MiB and a 100 MiB span starting 8 MiB past a bound give 24,
// 32, 32 and 12 MiB.
bool zero_on_every_core(std::span<const std::span<std::byte>> spans, std::size_t piece,
                        const std::atomic<bool>* cancel) {
    std::vector<std::span<std::byte>> pieces;
    for (const std::span<std::byte> s : spans) {
        std::size_t at = 0;
        while (at < s.size()) {
            const auto address = reinterpret_cast<std::uintptr_t>(s.data() + at);
            const std::size_t n = std::min<std::size_t>(piece - address % piece, s.size() - at);
            pieces.push_back(s.subspan(at, n));
            at += n;
        }
    }
    // Set by whichever thread sees the cancel flag, read once all threads are done.
    std::atomic<bool> stopped{false};
    on_every_core([&] {
        // A grain of one lets idle threads take single pieces.
        parallel_for_ranges(0, pieces.size(), 1, [&](std::size_t lo, std::size_t hi) {
            for (std::size_t i = lo; i < hi; ++i) {
                // The flag is checked before each piece, so a raised cancel leaves the unchecked
                // pieces unwritten; returning ends only this thread's range.
                if (cancel != nullptr && cancel->load(std::memory_order_relaxed)) {
                    stopped.store(true, std::memory_order_relaxed);
                    return;
                }
                std::memset(pieces[i].data(), 0, pieces[i].size());
            }
        });
    });
    // True when no thread saw the flag; a cancel raised after the last check still counts as
    // complete.
    return !stopped.load();
}

CfrTables new_cfr_tables(const ShapeTree& shapes, const DealContexts& deals, TableStorage storage,
                         const std::atomic<bool>* cancel) {
    CfrTables t;
    t.storage = storage;
    t.narrow = narrow_levels(shapes, storage);
    std::vector<std::span<std::byte>> unfilled;
    for (bool hero : {true, false}) {
        PlayerTables& p = t.side(hero);
        for (std::uint8_t l = 0; l < shapes.levels && l < 3; ++l) {
            const std::uint64_t n = level_entries(shapes, deals, hero, l);
            // Only the saturated entry count is treated as an overflow.
            if (n == kMax) throw std::length_error("CFR table size overflows");
            // Compact tables size the half-float regrets and sums unfilled and fill their scales
            // with 0 here, not in the parallel zeroing.
            if (storage == TableStorage::Compact) {
                size_unfilled(p.regret16[l], n, unfilled);
                size_unfilled(p.sum16[l], n, unfilled);
                const std::uint64_t blocks = level_blocks(shapes, deals, hero, l);
                p.regret_scale[l].assign(blocks, 0.0f);
                p.sum_scale[l].assign(blocks, 0.0f);
                continue;
            }
            size_unfilled(p.regret[l], n, unfilled);
            // A narrow level gets only sum_narrow and a wide one only sum; the other stays empty,
            // which later readers rely on through tables.narrow.
            if (t.narrow[l]) size_unfilled(p.sum_narrow[l], n, unfilled);
            else size_unfilled(p.sum[l], n, unfilled);
        }
    }
    // On cancel the partly zeroed tables in t are dropped and an empty CfrTables is returned.
    if (!zero_on_every_core(unfilled, kZeroPiece, cancel)) return CfrTables{};
    return t;
}

void reset_strategy_sums(CfrTables& t) {
    // All four sum forms are filled; the ones this storage leaves empty cost nothing.
    for (PlayerTables* p : {&t.hero, &t.villain})
        for (std::size_t l = 0; l < 3; ++l) {
            std::fill(p->sum[l].begin(), p->sum[l].end(), 0.0);
            std::fill(p->sum_narrow[l].begin(), p->sum_narrow[l].end(), 0.0f);
            std::fill(p->sum16[l].begin(), p->sum16[l].end(), std::uint16_t{0});
            std::fill(p->sum_scale[l].begin(), p->sum_scale[l].end(), 0.0f);
        }
}

double entry_sum(const CfrTables& tables, bool hero_side, std::uint8_t level, const TableRows& rows, std::uint32_t a,
                 std::uint32_t k) {
    const PlayerTables& p = tables.side(hero_side);
    // Entry index: row offset, plus the action's row times the stride, plus the entry as mapped
    // through the representative's map.
    const std::uint64_t x = rows.offset + std::uint64_t{a} * rows.stride + rows.at(k);
    // The half float times its block's scale.
    if (tables.compact()) return static_cast<double>(half_to_float(p.sum16[level][x])) * p.sum_scale[level][rows.block];
    return tables.narrow[level] ? static_cast<double>(p.sum_narrow[level][x]) : p.sum[level][x];
}

double entry_regret(const CfrTables& tables, bool hero_side, std::uint8_t level, const TableRows& rows,
                    std::uint32_t a, std::uint32_t k) {
    const PlayerTables& p = tables.side(hero_side);
    const std::uint64_t x = rows.offset + std::uint64_t{a} * rows.stride + rows.at(k);
    // Once release_regrets has emptied the regrets, both forms read 0.
    if (tables.compact())
        return p.regret16[level].empty()
                   ? 0.0
                   : static_cast<double>(half_to_float(p.regret16[level][x])) * p.regret_scale[level][rows.block];
    return p.regret[level].empty() ? 0.0 : static_cast<double>(p.regret[level][x]);
}

namespace {

// Where release_regrets stores a compact entry's fallback: its shares times
// this, as half floats (the block's scale does not enter an entry's
// strategy, and the level is not updated again).
constexpr float kCompactFoldUnit = 16384.0f;

// The share times 16384 rounded to the nearest half float: 0.5 gives exactly 8192, while 1/3
// (5461.33) lands on 5460, as halves between 4096 and 8192 step by 4.
std::uint16_t folded_share(double share) {
    return static_cast<std::uint16_t>(_cvtss_sh(static_cast<float>(share) * kCompactFoldUnit, _MM_FROUND_TO_NEAREST_INT));
}

// A compact entry's average strategy: its sums over their total, else its
// positive regrets over theirs, else uniform; with `as_released`, empty sums
// read as release_regrets stores the fallback in them.
void compact_average(const PlayerTables& p, std::uint8_t level, const TableRows& rows, std::uint32_t k,
                     bool as_released, double* out, std::size_t out_stride) {
    const std::size_t na = rows.actions;
    const std::uint16_t* sums = p.sum16[level].data() + rows.offset + k;
    double total = 0.0;
    // The block's scale is left out: it multiplies every sum of the entry alike and cancels in the
    // quotients.
    for (std::size_t a = 0; a < na; ++a) total += half_to_float(sums[a * rows.stride]);
    // Any positive total uses the sums; the compact form has no 1e-9 floor.
    if (total > 0.0) {
        for (std::size_t a = 0; a < na; ++a)
            out[a * out_stride] = static_cast<double>(half_to_float(sums[a * rows.stride])) / total;
        return;
    }
    double positive = 0.0;
    // Released regrets give a null pointer, so positive stays 0 and the entry reads uniform.
    const std::uint16_t* regrets = p.regret16[level].empty() ? nullptr : p.regret16[level].data() + rows.offset + k;
    const auto positive_regret = [&](std::size_t a) {
        return std::max(static_cast<double>(half_to_float(regrets[a * rows.stride])), 0.0);
    };
    for (std::size_t a = 0; a < na && regrets != nullptr; ++a) positive += positive_regret(a);
    for (std::size_t a = 0; a < na; ++a)
        out[a * out_stride] = positive > 0.0 ? positive_regret(a) / positive : 1.0 / static_cast<double>(na);
    // Rounds each share through folded_share as release stores it and renormalises: 0.7 and 0.3
    // become 11472 and 4916, read back as 11472/16388 and 4916/16388.
    if (!as_released) return;
    double stored = 0.0;
    for (std::size_t a = 0; a < na; ++a) {
        out[a * out_stride] = half_to_float(folded_share(out[a * out_stride]));
        stored += out[a * out_stride];
    }
    for (std::size_t a = 0; a < na; ++a) out[a * out_stride] /= stored;
}

// compact_average over entries 0 .. n-1 of rows read in place, four at a
// time where their sums are not empty (the same sums and quotients in
// double, in action order), entry by entry where they are.
void compact_average_rows(const PlayerTables& p, std::uint8_t level, const TableRows& rows, std::size_t n,
                          bool as_released, double* out, std::size_t out_stride) {
    const std::size_t na = rows.actions;
    const std::uint16_t* sums = p.sum16[level].data() + rows.offset;
    const __m256d zero = _mm256_setzero_pd();
    std::size_t k = 0;
    for (; k + 4 <= n; k += 4) {
        // Room for 16 actions; the caller sends only rows with at most 16.
        __m256d s[16];
        __m256d total = zero;
        for (std::size_t a = 0; a < na; ++a) {
            // Loads four consecutive half floats (64 bits) of one action row.
            const __m128i h = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(sums + a * rows.stride + k));
            s[a] = _mm256_cvtps_pd(_mm_cvtph_ps(h));
            total = _mm256_add_pd(total, s[a]);
        }
        // Quotients are written for all four lanes; those with empty sums are overwritten just
        // below.
        for (std::size_t a = 0; a < na; ++a) _mm256_storeu_pd(out + a * out_stride + k, _mm256_div_pd(s[a], total));
        // Lanes whose total is not above 0 (a NaN total included) take compact_average's fallback.
        const int empty = ~_mm256_movemask_pd(_mm256_cmp_pd(total, zero, _CMP_GT_OQ)) & 0xf;
        for (std::size_t l = 0; l < 4; ++l)
            if (empty & (1 << l))
                compact_average(p, level, rows, static_cast<std::uint32_t>(k + l), as_released, out + k + l, out_stride);
    }
    // The last n mod 4 entries go one by one.
    for (; k < n; ++k) compact_average(p, level, rows, static_cast<std::uint32_t>(k), as_released, out + k, out_stride);
}

}  // namespace

void average_strategy_entry(const CfrTables& tables, bool hero_side, std::uint8_t level, const TableRows& rows,
                            std::uint32_t k, std::span<double> out) {
    const PlayerTables& p = tables.side(hero_side);
    const std::size_t na = rows.actions;
    // One action plays with probability 1; with no actions nothing is written.
    if (na < 2) {
        if (na == 1) out[0] = 1.0;
        return;
    }
    // k is mapped once through the representative's map and used as a direct index below.
    k = rows.at(k);
    if (tables.compact()) {
        compact_average(p, level, rows, k, false, out.data(), 1);
        return;
    }
    const bool narrow = tables.narrow[level];
    double total = 0.0;
    for (std::size_t a = 0; a < na; ++a) {
        const std::uint64_t x = rows.offset + a * rows.stride + k;
        out[a] = narrow ? static_cast<double>(p.sum_narrow[level][x]) : p.sum[level][x];
        total += out[a];
    }
    // Sums at or below 1e-9 in total count as empty, and the entry falls back to its regrets.
    if (total > 1e-9) {
        for (std::size_t a = 0; a < na; ++a) out[a] /= total;
        return;
    }
    total = 0.0;
    // Released regrets read as zeros, which leads to the uniform strategy.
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

namespace {

// What the average strategy of a narrow level's entry without sums reads once
// release_regrets has stored `sigma` (its fallback) in them: each value
// narrowed, over their sum in action order.
void read_as_folded(double* sigma, std::size_t na) {
    double total = 0.0;
    for (std::size_t a = 0; a < na; ++a) {
        // Rounds to single precision as sum_narrow stores it, then renormalises in action order,
        // as the reader of the stored sums would.
        sigma[a] = static_cast<double>(static_cast<float>(sigma[a]));
        total += sigma[a];
    }
    for (std::size_t a = 0; a < na; ++a) sigma[a] /= total;
}

}  // namespace

void average_strategy_rows(const CfrTables& tables, bool hero_side, std::uint8_t level, const TableRows& rows,
                           std::size_t n, double* out, std::size_t out_stride, bool as_released) {
    const std::size_t na = rows.actions;
    if (na < 2) {
        // Fills only action 0's n values.
        if (na == 1) std::fill(out, out + n, 1.0);
        return;
    }
    // Only the released level's entries change in the release; there the
    // specified storage's sums are narrow as in the others.
    const bool released = as_released && level == kReleasedLevel;
    // Only a narrow level changes on folding; a wide level stores the fallback in double and reads
    // it back unchanged.
    const bool fold = released && tables.narrow[level];
    const PlayerTables& p = tables.side(hero_side);
    if (tables.compact()) {
        // The vector path needs at most 16 actions (its register arrays) and direct entries;
        // mapped rows are not contiguous per entry.
        if (na <= 16 && rows.entry == nullptr) {
            compact_average_rows(p, level, rows, n, released, out, out_stride);
            return;
        }
        for (std::size_t k = 0; k < n; ++k)
            compact_average(p, level, rows, rows.at(static_cast<std::uint32_t>(k)), released, out + k, out_stride);
        return;
    }
    // Entry by entry where many actions, or a representative's rows read
    // through their images.
    if (na > 16 || rows.entry != nullptr) {
        // One buffer reused for every entry.
        std::vector<double> one(na);
        for (std::size_t k = 0; k < n; ++k) {
            average_strategy_entry(tables, hero_side, level, rows, static_cast<std::uint32_t>(k), one);
            if (fold) {
                double total = 0.0;
                for (std::size_t a = 0; a < na; ++a)
                    total += static_cast<double>(
                        p.sum_narrow[level][rows.offset + a * rows.stride + rows.at(static_cast<std::uint32_t>(k))]);
                // The same test as the entry form: only an entry whose own sums are not above 1e-9
                // was given its fallback, so only it is folded.
                if (!(total > 1e-9)) read_as_folded(one.data(), na);
            }
            for (std::size_t a = 0; a < na; ++a) out[a * out_stride + k] = one[a];
        }
        return;
    }
    const bool narrow = tables.narrow[level];
    // Exactly one of sn and sw is set, by the level's narrowness.
    const float* sn = narrow ? p.sum_narrow[level].data() + rows.offset : nullptr;
    const double* sw = narrow ? nullptr : p.sum[level].data() + rows.offset;
    // Null once the level's regrets are released; the fallback then reads zeros.
    const float* rg = p.regret[level].empty() ? nullptr : p.regret[level].data() + rows.offset;
    const __m256d floor = _mm256_set1_pd(1e-9), tiny = _mm256_set1_pd(1e-18), zero = _mm256_setzero_pd();
    const __m256d uniform = _mm256_set1_pd(1.0 / static_cast<double>(na));
    // Four entries at a time (the last few under a mask), each entry's sums
    // added in action order as the entry form adds them; an entry whose sums
    // are empty takes the entry form's fallback.
    for (std::size_t k = 0; k < n; k += 4) {
        const std::size_t m = std::min<std::size_t>(4, n - k);
        // Lanes below m are all ones: with m = 3 lanes 0, 1 and 2 load and store, lane 3 stays
        // off, so nothing past the rows' end is touched.
        const __m256i mask =
            _mm256_cmpgt_epi64(_mm256_set1_epi64x(static_cast<long long>(m)), _mm256_setr_epi64x(0, 1, 2, 3));
        const __m128i mask32 = _mm_cmpgt_epi32(_mm_set1_epi32(static_cast<int>(m)), _mm_setr_epi32(0, 1, 2, 3));
        __m256d total = _mm256_setzero_pd();
        __m256d s[16];
        for (std::size_t a = 0; a < na; ++a) {
            const std::size_t x = a * rows.stride + k;
            // Masked loads read zero in the inactive lanes.
            if (m == 4) s[a] = narrow ? _mm256_cvtps_pd(_mm_loadu_ps(sn + x)) : _mm256_loadu_pd(sw + x);
            else s[a] = narrow ? _mm256_cvtps_pd(_mm_maskload_ps(sn + x, mask32)) : _mm256_maskload_pd(sw + x, mask);
            // Sums in action order, as the entry form's running total adds them, so the quotients
            // agree to the last bit.
            total = _mm256_add_pd(total, s[a]);
        }
        for (std::size_t a = 0; a < na; ++a) {
            // Divided before knowing which lanes are empty; the fallback lanes are overwritten
            // below.
            const __m256d q = _mm256_div_pd(s[a], total);
            if (m == 4) _mm256_storeu_pd(out + a * out_stride + k, q);
            else _mm256_maskstore_pd(out + a * out_stride + k, mask, q);
        }
        // Lanes in range whose total is not above 1e-9: totals 5, 0 with m = 2 give need 0b10,
        // entry k+1 only.
        const int need = ~_mm256_movemask_pd(_mm256_cmp_pd(total, floor, _CMP_GT_OQ)) & ((1 << m) - 1);
        if (need == 0) continue;
        // The entry form's fallback: the positive regrets over their sum when
        // that exceeds 1e-18, else uniform.
        __m256d r[16];
        __m256d regret_total = zero;
        for (std::size_t a = 0; a < na; ++a) {
            const std::size_t x = a * rows.stride + k;
            // Always loaded under the 32-bit mask, even for a full group.
            r[a] = rg != nullptr ? _mm256_max_pd(zero, _mm256_cvtps_pd(_mm_maskload_ps(rg + x, mask32))) : zero;
            regret_total = _mm256_add_pd(regret_total, r[a]);
        }
        // Per lane, regrets normalised when their total exceeds 1e-18, else uniform.
        const __m256d use_regrets = _mm256_cmp_pd(regret_total, tiny, _CMP_GT_OQ);
        __m256d folded_total = zero;
        for (std::size_t a = 0; a < na; ++a) {
            r[a] = _mm256_blendv_pd(uniform, _mm256_div_pd(r[a], regret_total), use_regrets);
            if (fold) {
                // Folding rounds each value through single precision and sums the rounded values,
                // as read_as_folded does.
                r[a] = _mm256_cvtps_pd(_mm256_cvtpd_ps(r[a]));
                folded_total = _mm256_add_pd(folded_total, r[a]);
            }
        }
        // Turns need's bits into a 64-bit lane mask: lane i is set when bit i of need is.
        const __m256i lanes = _mm256_cmpgt_epi64(
            _mm256_and_si256(_mm256_set1_epi64x(need), _mm256_setr_epi64x(1, 2, 4, 8)), _mm256_setzero_si256());
        for (std::size_t a = 0; a < na; ++a)
            _mm256_maskstore_pd(out + a * out_stride + k, lanes, fold ? _mm256_div_pd(r[a], folded_total) : r[a]);
    }
}

namespace {

// release_regrets on one node's rows at one context of a narrow level, four
// entries at a time (the last few under a mask): each entry whose sums are
// empty takes average_strategy_entry's regret fallback, formed as that forms
// it, narrowed into its sums.
void fold_fallback_rows(PlayerTables& p, std::uint8_t level, const TableRows& rows, bool sums_empty) {
    const std::size_t na = rows.actions;
    float* sums = p.sum_narrow[level].data() + rows.offset;
    // Reads the regrets, so this must run before release_regrets frees them.
    const float* regrets = p.regret[level].data() + rows.offset;
    const __m256d floor = _mm256_set1_pd(1e-9), tiny = _mm256_set1_pd(1e-18), zero = _mm256_setzero_pd();
    const __m256d uniform = _mm256_set1_pd(1.0 / static_cast<double>(na));
    // Walks every entry of the rows in groups of four, the last group masked.
    for (std::size_t k = 0; k < rows.stride; k += 4) {
        const std::size_t m = std::min<std::size_t>(4, rows.stride - k);
        const __m128i mask = _mm_cmpgt_epi32(_mm_set1_epi32(static_cast<int>(m)), _mm_setr_epi32(0, 1, 2, 3));
        __m256d total = zero;
        // With sums_empty the sums are never read and every lane in range takes the fallback.
        if (!sums_empty)
            for (std::size_t a = 0; a < na; ++a)
                total = _mm256_add_pd(total, _mm256_cvtps_pd(_mm_maskload_ps(sums + a * rows.stride + k, mask)));
        // Entries in range whose sums do not exceed the floor.
        const int need = ~_mm256_movemask_pd(_mm256_cmp_pd(total, floor, _CMP_GT_OQ)) & ((1 << m) - 1);
        if (need == 0) continue;
        // The same set of lanes as a 32-bit mask for the float stores.
        const __m128i empty =
            _mm_cmpgt_epi32(_mm_and_si128(_mm_set1_epi32(need), _mm_setr_epi32(1, 2, 4, 8)), _mm_setzero_si128());
        __m256d r[16];
        __m256d regret_total = zero;
        for (std::size_t a = 0; a < na; ++a) {
            r[a] = _mm256_max_pd(zero, _mm256_cvtps_pd(_mm_maskload_ps(regrets + a * rows.stride + k, mask)));
            regret_total = _mm256_add_pd(regret_total, r[a]);
        }
        const __m256d use_regrets = _mm256_cmp_pd(regret_total, tiny, _CMP_GT_OQ);
        for (std::size_t a = 0; a < na; ++a) {
            const __m256d sigma = _mm256_blendv_pd(uniform, _mm256_div_pd(r[a], regret_total), use_regrets);
            // Only entries with empty sums are overwritten; the others keep their sums.
            _mm_maskstore_ps(sums + a * rows.stride + k, empty, _mm256_cvtpd_ps(sigma));
        }
    }
}

// release_regrets on one node's compact rows at one context: an entry with
// empty sums stores its fallback (see kCompactFoldUnit).
void fold_compact_fallback(PlayerTables& p, std::uint8_t level, const TableRows& rows) {
    std::vector<double> sigma(rows.actions);
    std::uint16_t* sums = p.sum16[level].data() + rows.offset;
    // k indexes directly: release_regrets calls this only for a context that is its own
    // representative, whose rows have no entry map.
    for (std::uint32_t k = 0; k < rows.stride; ++k) {
        double total = 0.0;
        for (std::uint32_t a = 0; a < rows.actions; ++a) total += half_to_float(sums[std::uint64_t{a} * rows.stride + k]);
        // An entry with any positive sum keeps it, matching compact_average's test.
        if (total > 0.0) continue;
        // The fallback is formed as compact_average reads it, then stored as folded shares.
        compact_average(p, level, rows, k, false, sigma.data(), 1);
        for (std::uint32_t a = 0; a < rows.actions; ++a) sums[std::uint64_t{a} * rows.stride + k] = folded_share(sigma[a]);
    }
}

}  // namespace

void release_regrets(const ShapeTree& shapes, const DealContexts& deals, CfrTables& tables, std::uint8_t level,
                     bool sums_empty) {
    // The level's decision nodes with table rows, found once and shared by every context's task.
    std::vector<std::uint64_t> nodes;
    for (std::uint64_t n = 0; n < shapes.tree.nodes.size(); ++n)
        if (shapes.level[n] == level && has_table_rows(shapes.tree.nodes[n])) nodes.push_back(n);
    // Each task writes only the rows of its own context.
    parallel_for(0, deals.contexts(level), [&](std::size_t ctx) {
        // A class's other contexts read their representative's rows.
        if (deals.layout.active(level) && deals.layout.rep[level][ctx] != ctx) return;
        // Per task, so the parallel tasks share no buffer.
        std::vector<double> sigma;
        for (std::uint64_t node : nodes) {
            const bool hero = std::get<Decision>(shapes.tree.nodes[node]).to_act == Player::Hero;
            PlayerTables& p = tables.side(hero);
            const TableRows rows = table_rows(shapes, deals, node, ctx);
            if (tables.compact()) {
                fold_compact_fallback(p, level, rows);
                continue;
            }
            // Narrow rows of up to 16 actions take the vector path; wide rows or more actions go
            // entry by entry below.
            if (tables.narrow[level] && rows.actions <= 16) {
                fold_fallback_rows(p, level, rows, sums_empty);
                continue;
            }
            // This path reads the sums even when sums_empty is set.
            sigma.resize(rows.actions);
            for (std::uint32_t k = 0; k < rows.stride; ++k) {
                double total = 0.0;
                for (std::uint32_t a = 0; a < rows.actions; ++a) {
                    const std::uint64_t x = rows.offset + std::uint64_t{a} * rows.stride + k;
                    total += tables.narrow[level] ? static_cast<double>(p.sum_narrow[level][x]) : p.sum[level][x];
                }
                // The same 1e-9 floor as average_strategy_entry, so the value it returns next is
                // its regret fallback.
                if (total > 1e-9) continue;
                average_strategy_entry(tables, hero, level, rows, k, sigma);
                for (std::uint32_t a = 0; a < rows.actions; ++a) {
                    const std::uint64_t x = rows.offset + std::uint64_t{a} * rows.stride + k;
                    // A narrow level stores the fallback rounded to single precision, which
                    // read_as_folded reproduces.
                    if (tables.narrow[level]) p.sum_narrow[level][x] = static_cast<float>(sigma[a]);
                    else p.sum[level][x] = sigma[a];
                }
            }
        }
    });
    // Runs after every context's fold is done; swapping with empty vectors frees the storage of
    // both players' regrets and scales, and entry_regret reads 0 from then on.
    for (PlayerTables* p : {&tables.hero, &tables.villain}) {
        TableVector<float>().swap(p->regret[level]);
        TableVector<std::uint16_t>().swap(p->regret16[level]);
        std::vector<float>().swap(p->regret_scale[level]);
    }
}

}  // namespace tevlo
