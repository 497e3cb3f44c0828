/*
 * Groups each player's combos into suit-isomorphic buckets, turns per-combo equity and overlap
 * tables into bucket tables, and copies solved bucket tables back to combos. Each combo's key
 * comes from suit_map and canonical_combo_key, and group_by_key numbers buckets in order of first
 * appearance; every later step indexes by those numbers. build_bucket_matrix reduces combo-pair
 * entries to range-weighted means per bucket pair, dense_bucket_matrix wraps bucket tables as
 * dense EquityMatrix values, and expand_bucket_values gives every combo its bucket's denominator,
 * strategy sums and regrets.
 */
#include "flop/bucketing.h"

#include <unordered_map>

namespace tevlo {
namespace {

// Each key byte fills its own 8 bits, so distinct keys give distinct words and the word can stand
// for the key in the hash map.
std::uint32_t pack_key(const std::array<std::uint8_t, 4>& k) {
    return (std::uint32_t{k[0]} << 24) | (std::uint32_t{k[1]} << 16) | (std::uint32_t{k[2]} << 8) | k[3];
}

// Groups by canonical key in order of first appearance; calls on_combo(i, group).
template <class OnCombo>
std::vector<std::vector<std::uint64_t>> group_by_key(std::span<const CardPair> combos,
                                                     std::span<const std::uint8_t> board, OnCombo on_combo) {
    const auto suits = suit_map(board);
    std::unordered_map<std::uint32_t, std::uint64_t> index_of;
    std::vector<std::vector<std::uint64_t>> groups;
    for (std::uint64_t i = 0; i < combos.size(); ++i) {
        // try_emplace stores groups.size() only for an unseen key, so the first combo with a key
        // opens the next index and later ones reuse it; fresh says a group must be appended before
        // it is indexed.
        const auto [it, fresh] = index_of.try_emplace(pack_key(canonical_combo_key(combos[i], suits)), groups.size());
        if (fresh) groups.emplace_back();
        groups[it->second].push_back(i);
        on_combo(i, it->second);
    }
    return groups;
}

// An index past the end weighs 1.0, so an empty list weights every combo equally.
double weight_at(std::span<const double> w, std::size_t i) { return i < w.size() ? w[i] : 1.0; }

std::vector<float> to_floats(const std::vector<double>& v) { return {v.begin(), v.end()}; }

EquityMatrix dense_bucket_matrix(std::vector<float> equity, std::vector<float> equity_t,
                                 std::vector<float> overlap, std::vector<float> overlap_t, std::uint64_t rows,
                                 std::uint64_t cols, std::span<const double> hw, std::span<const double> vw) {
    EquityMatrix m;
    const std::vector<std::uint8_t> none(rows * cols, 0);
    // The CSR forms are built from equity and equity_t before those vectors are moved into m; the
    // one byte list serves both shapes since rows*cols equals cols*rows.
    m.sparse = build_csr_matrix(rows, cols, equity, none);
    m.sparse_t = build_csr_matrix(cols, rows, equity_t, none);
    m.equity = std::move(equity);
    m.equity_t = std::move(equity_t);
    m.overlap = std::move(overlap);
    m.overlap_t = std::move(overlap_t);
    m.hero_weights.assign(hw.begin(), hw.end());
    m.villain_weights.assign(vw.begin(), vw.end());
    m.hero_count = rows;
    m.villain_count = cols;
    m.density_pct = 100.0;
    m.dense = true;
    return m;
}

// Copies one player's bucket tables to its combos at every decision node of
// that player.
void expand_side(const CfrStorage& b, CfrStorage& f, std::uint64_t kind, const BucketMap& map, bool hero) {
    const std::uint64_t rb = hero ? b.n_hero : b.n_villain;
    const std::uint64_t n = hero ? f.n_hero : f.n_villain;
    const auto& b_den = hero ? b.hero_den : b.villain_den;
    const auto& b_sum = hero ? b.hero_strategy_sum : b.villain_strategy_sum;
    const auto& b_reg = hero ? b.hero_regret_sum : b.villain_regret_sum;
    auto& f_den = hero ? f.hero_den : f.villain_den;
    auto& f_sum = hero ? f.hero_strategy_sum : f.villain_strategy_sum;
    auto& f_reg = hero ? f.hero_regret_sum : f.villain_regret_sum;
    // A node is copied only when both storages hold it with the requested slot kind; the action
    // count comes from the per-combo slot.
    for (std::size_t node = 0; node < f.slots.size() && node < b.slots.size(); ++node) {
        const NodeSlot& bs = b.slots[node];
        const NodeSlot& fs = f.slots[node];
        if (bs.kind != kind || fs.kind != kind) continue;
        const std::uint64_t k = fs.n_actions;
        for (std::uint64_t j = 0; j < rb && j < map.bucket_combos.size(); ++j) {
            // Tables are action-major: action a of bucket j is at offset + a*rb + j, of combo x at
            // offset + a*n + x. With rb = 3 and n = 10, action 1 of bucket 2 reads bs.offset + 5
            // and writes combo 7 at fs.offset + 17.
            const std::uint64_t di = bs.den_offset + j;
            const double d = di < b_den.size() ? b_den[di] : 0.0;
            // Every combo of bucket j gets identical values; combo indices at or beyond the
            // per-combo count are skipped, and out-of-range source indices copy as zero.
            for (std::uint64_t x : map.bucket_combos[j]) {
                if (x >= n) continue;
                if (fs.den_offset + x < f_den.size()) f_den[fs.den_offset + x] = d;
                for (std::uint64_t a = 0; a < k; ++a) {
                    const std::uint64_t from = bs.offset + a * rb + j;
                    const std::uint64_t to = fs.offset + a * n + x;
                    if (to >= f_sum.size()) continue;
                    f_sum[to] = from < b_sum.size() ? b_sum[from] : 0.0;
                    f_reg[to] = from < b_reg.size() ? b_reg[from] : 0.0f;
                }
            }
        }
    }
}

}  // namespace

std::array<std::uint8_t, 4> suit_map(std::span<const std::uint8_t> board) {
    std::array<bool, 4> marked{};
    for (std::uint8_t c : board) {
        if (c < 52) marked[c % 4] = true;
    }
    std::array<std::uint8_t, 4> labels{};
    std::uint8_t next = 0;
    // Board suits are labelled in suit order and every absent suit gets the next label. Example:
    // board suits 1 and 3 give labels[1] = 0, labels[3] = 1 and labels[0] = labels[2] = 2.
    for (int s = 0; s < 4; ++s) {
        if (marked[s]) labels[s] = next++;
    }
    for (int s = 0; s < 4; ++s) {
        if (!marked[s]) labels[s] = next;
    }
    return labels;
}

std::array<std::uint8_t, 4> canonical_combo_key(CardPair combo, const std::array<std::uint8_t, 4>& suits) {
    std::uint8_t r1 = combo.first / 4, l1 = suits[combo.first % 4];
    std::uint8_t r2 = combo.second / 4, l2 = suits[combo.second % 4];
    // Higher rank goes first and, for equal ranks, the smaller label, so both card orders of a
    // combo yield one key. Absent suits share a label, so combos differing only in which absent
    // suit a card has share a key.
    const bool swap = r1 == r2 ? l2 < l1 : r2 > r1;
    if (swap) {
        std::swap(r1, r2);
        std::swap(l1, l2);
    }
    return {r1, l1, r2, l2};
}

SuitIsoGroups suit_iso_groups(std::span<const CardPair> combos, std::span<const std::uint8_t> board) {
    SuitIsoGroups g;
    g.group_of_combo.resize(combos.size());
    g.group_combos = group_by_key(combos, board, [&](std::uint64_t i, std::uint64_t grp) { g.group_of_combo[i] = grp; });
    g.n_groups = g.group_combos.size();
    return g;
}

BucketMap build_bucket_map(std::span<const CardPair> combos, std::span<const std::uint8_t> board,
                           std::span<const double> weights) {
    BucketMap m;
    m.bucket_of_combo.resize(combos.size());
    m.bucket_combos = group_by_key(combos, board, [&](std::uint64_t i, std::uint64_t b) {
        m.bucket_of_combo[i] = b;
        // A new bucket index always equals the current bucket count, so growing by one keeps
        // bucket_weights aligned with bucket_combos.
        if (m.bucket_weights.size() <= b) m.bucket_weights.resize(b + 1, 0.0);
        m.bucket_weights[b] += weight_at(weights, i);
    });
    m.n_buckets = m.bucket_combos.size();
    return m;
}

BucketMatrix build_bucket_matrix(const BucketMap& hero, const BucketMap& villain, const EquityMatrix& m) {
    const std::uint64_t rows = hero.n_buckets, cols = villain.n_buckets;
    const std::uint64_t h = m.hero_count, v = m.villain_count;
    std::vector<double> e(rows * cols), et(rows * cols), o(rows * cols), ot(rows * cols), w(rows * cols);
    for (std::uint64_t i = 0; i < h && i < hero.bucket_of_combo.size(); ++i) {
        const std::uint64_t b = hero.bucket_of_combo[i];
        const double wi = weight_at(m.hero_weights, i);
        for (std::uint64_t j = 0; j < v && j < villain.bucket_of_combo.size(); ++j) {
            const std::uint64_t c = villain.bucket_of_combo[j];
            // Each combo pair adds its equity and overlap, scaled by the product of both range
            // weights, to its bucket-pair cell; w totals the weights for the later division.
            const double wgt = wi * weight_at(m.villain_weights, j);
            const std::uint64_t bc = b * cols + c;
            e[bc] += wgt * m.equity[i * v + j];
            o[bc] += wgt * m.overlap[i * v + j];
            w[bc] += wgt;
            // Transposed tables are villain-major (j*h + i for combos, c*rows + b for buckets) and
            // are read only when the index fits.
            const std::uint64_t ti = j * h + i;
            if (ti < m.equity_t.size() && ti < m.overlap_t.size()) {
                et[c * rows + b] += wgt * m.equity_t[ti];
                ot[c * rows + b] += wgt * m.overlap_t[ti];
            }
        }
    }
    for (std::uint64_t b = 0; b < rows; ++b) {
        for (std::uint64_t c = 0; c < cols; ++c) {
            const double d = w[b * cols + c];
            // Cells with total weight at most 1e-18 are left undivided. Example: pairs with
            // weights 1 and 3 and equities 0.2 and 0.6 give (0.2 + 1.8) / 4 = 0.5.
            if (d > 1e-18) {
                e[b * cols + c] /= d;
                o[b * cols + c] /= d;
                et[c * rows + b] /= d;
                ot[c * rows + b] /= d;
            }
        }
    }
    return BucketMatrix{to_floats(e), to_floats(et), to_floats(o), to_floats(ot), rows, cols};
}

BucketContext build_bucket_context(BucketMap hero, BucketMap villain, std::span<const EquityMatrix> runout_matrices) {
    BucketContext ctx;
    ctx.bucket_matrices.reserve(runout_matrices.size());
    // One bucket matrix per runout, in runout order; the maps are moved into ctx only after all
    // matrices are built from them.
    for (const EquityMatrix& m : runout_matrices) ctx.bucket_matrices.push_back(build_bucket_matrix(hero, villain, m));
    ctx.hero_buckets = std::move(hero);
    ctx.villain_buckets = std::move(villain);
    return ctx;
}

EquityMatrix bucket_level_matrix(const BucketMatrix& b, std::span<const double> hw, std::span<const double> vw) {
    return dense_bucket_matrix(b.equity, b.equity_t, b.overlap, b.overlap_t, b.rows, b.cols, hw, vw);
}

std::vector<EquityMatrix> bucket_equity_matrices(std::span<const BucketMatrix> matrices, std::span<const double> hw,
                                                 std::span<const double> vw) {
    std::vector<EquityMatrix> out;
    out.reserve(matrices.size());
    for (const BucketMatrix& b : matrices) out.push_back(bucket_level_matrix(b, hw, vw));
    return out;
}

EquityMatrix mean_bucket_matrix(std::span<const EquityMatrix> matrices, std::size_t first, std::size_t count,
                                std::span<const double> hw, std::span<const double> vw) {
    // The shape comes from matrices[0], and each matrix is read only up to that cell count.
    const std::uint64_t rows = matrices.empty() ? 0 : matrices[0].hero_count;
    const std::uint64_t cols = matrices.empty() ? 0 : matrices[0].villain_count;
    const std::size_t n = rows * cols;
    std::vector<double> e(n), et(n), o(n), ot(n);
    // Matrices in [first, first + count) are each scaled by 1/count and summed; count zero gives
    // an all-zero matrix. Example: count 2 with entries 0.4 and 0.6 gives 0.5.
    const double scale = count > 0 ? 1.0 / static_cast<double>(count) : 0.0;
    for (std::size_t k = first; k < first + count && k < matrices.size(); ++k) {
        const EquityMatrix& m = matrices[k];
        for (std::size_t x = 0; x < n; ++x) {
            if (x < m.equity.size()) e[x] += m.equity[x] * scale;
            if (x < m.equity_t.size()) et[x] += m.equity_t[x] * scale;
            if (x < m.overlap.size()) o[x] += m.overlap[x] * scale;
            if (x < m.overlap_t.size()) ot[x] += m.overlap_t[x] * scale;
        }
    }
    return dense_bucket_matrix(to_floats(e), to_floats(et), to_floats(o), to_floats(ot), rows, cols, hw, vw);
}

std::vector<EquityMatrix> average_bucket_turn_matrices(std::span<const EquityMatrix> rivers, std::uint64_t k,
                                                       std::uint64_t turn_count, std::span<const double> hw,
                                                       std::span<const double> vw) {
    std::vector<EquityMatrix> out;
    out.reserve(turn_count);
    // Rivers are grouped k per turn, so turn i averages rivers i*k to i*k + k - 1; with k = 3,
    // turn 2 uses rivers 6, 7 and 8.
    for (std::uint64_t i = 0; i < turn_count; ++i) out.push_back(mean_bucket_matrix(rivers, i * k, k, hw, vw));
    return out;
}

CfrStorage expand_bucket_values(const CfrStorage& buckets, std::span<const TreeNode> nodes, std::uint64_t n_hero,
                                std::uint64_t n_villain, const BucketContext& context) {
    // Entries the expansion does not reach keep the values new_cfr_storage gave them.
    CfrStorage f = new_cfr_storage(nodes, n_hero, n_villain);
    expand_side(buckets, f, kSlotHero, context.hero_buckets, true);
    expand_side(buckets, f, kSlotVillain, context.villain_buckets, false);
    return f;
}

}  // namespace tevlo
