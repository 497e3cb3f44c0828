#include "river/equity_matrix.h"

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <limits>
#include <stdexcept>
#include <string>

#include "poker/hand_eval.h"

namespace tevlo {
namespace {

void check_pair_lists(std::size_t rows, std::size_t cols, std::size_t values, std::size_t flags) {
    if (cols != 0 && rows > std::numeric_limits<std::size_t>::max() / cols)
        throw std::length_error("matrix size overflows");
    if (values < rows * cols || flags < rows * cols)
        throw std::invalid_argument("pair lists hold " + std::to_string(std::min(values, flags)) +
                                    " entries, expected " + std::to_string(rows * cols));
}

// Per-combo facts computed once per board, as 32-bit lanes for the pair
// kernel: the two card ids, the hand value, and whether the combo is free of
// the board (-1) or holds a board card (0).
struct ComboFacts {
    std::vector<std::int32_t> card0, card1, value, free;
    std::size_t size() const { return value.size(); }
};

ComboFacts combo_facts(std::span<const Combo> combos, std::uint64_t board_mask, std::uint64_t board_word) {
    ComboFacts f;
    const std::size_t n = combos.size();
    f.card0.resize(n);
    f.card1.resize(n);
    f.value.resize(n);
    f.free.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t a = card_id(combos[i].cards[0]), b = card_id(combos[i].cards[1]);
        f.card0[i] = a;
        f.card1[i] = b;
        // A malformed combo (a card id past 51, or one card twice) can meet
        // nothing; treating it like a board-blocked combo keeps the counts exact.
        const bool malformed = a > 51 || b > 51 || a == b;
        const bool on_board = malformed || (combo_mask(combos[i]) & board_mask) != 0;
        f.free[i] = on_board ? 0 : -1;
        // Hand values stay below 2^28, so signed compares order them.
        f.value[i] = on_board ? 0
                              : static_cast<std::int32_t>(
                                    evaluate_suit_ranks(board_word | suit_rank_bit(a) | suit_rank_bit(b)));
    }
    return f;
}

inline bool pair_possible(const ComboFacts& a, std::size_t r, const ComboFacts& b, std::size_t c) {
    return a.free[r] != 0 && b.free[c] != 0 && a.card0[r] != b.card0[c] && a.card0[r] != b.card1[c] &&
           a.card1[r] != b.card0[c] && a.card1[r] != b.card1[c];
}

inline float hero_share(std::int32_t hero, std::int32_t villain) {
    return hero > villain ? 1.0f : (hero == villain ? 0.5f : 0.0f);
}

// Possible pairs without visiting them: for each free row combo, the free
// column combos minus those holding either of its cards (a column combo equal
// to the row combo holds both and is subtracted twice).
std::size_t count_possible(const ComboFacts& a, const ComboFacts& b) {
    std::array<std::size_t, 52> holding{};
    std::vector<std::size_t> same(52 * 52, 0);
    std::size_t free_cols = 0;
    for (std::size_t c = 0; c < b.size(); ++c) {
        if (b.free[c] == 0) continue;
        ++free_cols;
        ++holding[b.card0[c]];
        ++holding[b.card1[c]];
        ++same[b.card0[c] * 52 + b.card1[c]];
    }
    std::size_t n = 0;
    for (std::size_t r = 0; r < a.size(); ++r) {
        if (a.free[r] == 0) continue;
        const auto x = a.card0[r], y = a.card1[r];
        n += free_cols - holding[x] - holding[y] + same[x * 52 + y] + same[y * 52 + x];
    }
    return n;
}

// One orientation of the dense lists (rows = a, columns = b) and its sparse
// form, written row by row; eq and ol must come zero-filled. The share is
// always the hero's: HeroRows tells which side a is. Eight columns per step
// with AVX2, then the kept entries of those eight are appended to the sparse
// row.
template <bool HeroRows>
void fill_orientation(const ComboFacts& a, const ComboFacts& b, float* eq, float* ol, CsrMatrix& csr,
                      std::size_t total) {
    const std::size_t rows = a.size(), cols = b.size();
    csr.row_start.assign(rows + 1, 0);
    // Reserved exactly, so the appends below never reallocate; appending
    // also spares a zero-fill of both lists.
    csr.col.clear();
    csr.col.reserve(total);
    csr.val.clear();
    csr.val.reserve(total);
    const std::size_t body = cols - cols % 8;
    const __m256 half = _mm256_set1_ps(0.5f), one = _mm256_set1_ps(1.0f);
    for (std::size_t r = 0; r < rows; ++r) {
        csr.row_start[r] = static_cast<std::int32_t>(csr.col.size());
        if (a.free[r] == 0) continue;  // holds a board card: the row stays zero
        float* er = eq + r * cols;
        float* orow = ol + r * cols;
        const __m256i a0 = _mm256_set1_epi32(a.card0[r]), a1 = _mm256_set1_epi32(a.card1[r]);
        const __m256i rv = _mm256_set1_epi32(a.value[r]);
        for (std::size_t c = 0; c < body; c += 8) {
            const auto ld = [c](const std::vector<std::int32_t>& v) {
                return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(v.data() + c));
            };
            const __m256i b0 = ld(b.card0), b1 = ld(b.card1), bv = ld(b.value);
            const __m256i shared = _mm256_or_si256(
                _mm256_or_si256(_mm256_cmpeq_epi32(b0, a0), _mm256_cmpeq_epi32(b0, a1)),
                _mm256_or_si256(_mm256_cmpeq_epi32(b1, a0), _mm256_cmpeq_epi32(b1, a1)));
            const __m256 ok = _mm256_castsi256_ps(_mm256_andnot_si256(shared, ld(b.free)));
            const __m256i win = HeroRows ? _mm256_cmpgt_epi32(rv, bv) : _mm256_cmpgt_epi32(bv, rv);
            const __m256i loss = HeroRows ? _mm256_cmpgt_epi32(bv, rv) : _mm256_cmpgt_epi32(rv, bv);
            // 0.5 for not losing plus 0.5 for winning.
            const __m256 share = _mm256_add_ps(_mm256_andnot_ps(_mm256_castsi256_ps(loss), half),
                                               _mm256_and_ps(_mm256_castsi256_ps(win), half));
            const __m256 kept = _mm256_and_ps(share, ok);
            _mm256_storeu_ps(er + c, kept);
            _mm256_storeu_ps(orow + c, _mm256_and_ps(one, ok));
            for (unsigned bits = static_cast<unsigned>(_mm256_movemask_ps(ok)); bits != 0; bits &= bits - 1) {
                const unsigned t = static_cast<unsigned>(__builtin_ctz(bits));
                csr.col.push_back(static_cast<std::uint16_t>(c + t));
                csr.val.push_back(er[c + t]);
            }
        }
        for (std::size_t c = body; c < cols; ++c) {
            if (!pair_possible(a, r, b, c)) continue;
            const float s = HeroRows ? hero_share(a.value[r], b.value[c]) : hero_share(b.value[c], a.value[r]);
            er[c] = s;
            orow[c] = 1.0f;
            csr.col.push_back(static_cast<std::uint16_t>(c));
            csr.val.push_back(s);
        }
    }
    csr.row_start[rows] = static_cast<std::int32_t>(csr.col.size());
}

void set_counts(EquityMatrix& m, std::size_t h, std::size_t v, std::size_t possible,
                std::span<const double> hero_weights, std::span<const double> villain_weights) {
    m.hero_weights.assign(hero_weights.begin(), hero_weights.end());
    m.villain_weights.assign(villain_weights.begin(), villain_weights.end());
    m.hero_count = h;
    m.villain_count = v;
    const double pairs = static_cast<double>(h) * static_cast<double>(v);
    m.density_pct = pairs > 0.0 ? static_cast<double>(possible) / pairs * 100.0 : 0.0;
    m.dense = m.density_pct >= 75.0;
}

void check_sparse_limits(std::size_t h, std::size_t v, std::size_t possible) {
    if (h > 65536 || v > 65536)
        throw std::length_error("combo lists of " + std::to_string(h) + " and " + std::to_string(v) +
                                " exceed 65536 entries");
    if (possible > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
        throw std::length_error("too many possible pairs for the sparse form");
}

// out[c * rows + r] = in[r * cols + c], in tiles that stay in cache.
template <class T>
void transpose(const T* in, T* out, std::size_t rows, std::size_t cols) {
    constexpr std::size_t kTile = 64;
    for (std::size_t r0 = 0; r0 < rows; r0 += kTile)
        for (std::size_t c0 = 0; c0 < cols; c0 += kTile) {
            const std::size_t r1 = std::min(rows, r0 + kTile), c1 = std::min(cols, c0 + kTile);
            for (std::size_t r = r0; r < r1; ++r)
                for (std::size_t c = c0; c < c1; ++c) out[c * rows + r] = in[r * cols + c];
        }
}

// Shares and possible flags of n pairs in their given order; returns the
// number of possible pairs.
std::size_t dense_lists(const float* shares, const std::uint8_t* blocked, std::size_t n,
                        std::vector<float>& eq, std::vector<float>& ol) {
    eq.resize(n);
    ol.resize(n);
    std::size_t possible = 0;
    for (std::size_t k = 0; k < n; ++k) {
        const bool ok = blocked[k] == 0;
        eq[k] = ok ? shares[k] : 0.0f;
        ol[k] = ok ? 1.0f : 0.0f;
        possible += ok;
    }
    return possible;
}

}  // namespace

std::uint64_t equity_matrix_bytes(std::uint64_t h, std::uint64_t v) {
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t pairs = 0, total = 0;
    if (__builtin_mul_overflow(h, v, &pairs)) return kMax;
    // Four dense float lists, two sparse forms (column and value per pair),
    // the two row-start lists and the two weight lists.
    const std::uint64_t per_pair = 4 * sizeof(float) + 2 * (sizeof(std::uint16_t) + sizeof(float));
    const std::uint64_t per_combo = sizeof(std::int32_t) + sizeof(double);
    std::uint64_t a = 0, b = 0;
    if (__builtin_mul_overflow(pairs, per_pair, &a) || __builtin_mul_overflow(h + v + 2, per_combo, &b) ||
        __builtin_add_overflow(a, b, &total))
        return kMax;
    return total + sizeof(EquityMatrix);
}

CsrMatrix build_csr_matrix(std::size_t rows, std::size_t cols, std::span<const float> values,
                           std::span<const std::uint8_t> blocked) {
    check_pair_lists(rows, cols, values.size(), blocked.size());
    if (cols > 65536) throw std::length_error("sparse form allows at most 65536 columns");
    const std::size_t n = rows * cols;
    const std::size_t stored =
        static_cast<std::size_t>(std::count(blocked.begin(), blocked.begin() + n, std::uint8_t{0}));
    if (stored > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
        throw std::length_error("too many entries for the sparse form");

    CsrMatrix m;
    m.row_start.reserve(rows + 1);
    m.col.reserve(stored);
    m.val.reserve(stored);
    for (std::size_t r = 0; r < rows; ++r) {
        m.row_start.push_back(static_cast<std::int32_t>(m.col.size()));
        const std::size_t base = r * cols;
        for (std::size_t c = 0; c < cols; ++c) {
            if (blocked[base + c] != 0) continue;
            m.col.push_back(static_cast<std::uint16_t>(c));
            m.val.push_back(values[base + c]);
        }
    }
    m.row_start.push_back(static_cast<std::int32_t>(m.col.size()));
    return m;
}

EquityMatrix assemble_equity_matrix(std::size_t h, std::size_t v, std::span<const float> shares,
                                    std::span<const std::uint8_t> blocked,
                                    std::span<const double> hero_weights,
                                    std::span<const double> villain_weights) {
    check_pair_lists(h, v, shares.size(), blocked.size());
    const std::size_t n = h * v;
    // Villain-major copies of the inputs, so that every output list is then
    // written in its own order.
    std::vector<float> shares_t(n);
    std::vector<std::uint8_t> blocked_t(n);
    transpose(shares.data(), shares_t.data(), h, v);
    transpose(blocked.data(), blocked_t.data(), h, v);

    EquityMatrix m;
    const std::size_t possible = dense_lists(shares.data(), blocked.data(), n, m.equity, m.overlap);
    dense_lists(shares_t.data(), blocked_t.data(), n, m.equity_t, m.overlap_t);
    m.sparse = build_csr_matrix(h, v, shares, blocked);
    m.sparse_t = build_csr_matrix(v, h, shares_t, blocked_t);
    set_counts(m, h, v, possible, hero_weights, villain_weights);
    return m;
}

EquityMatrix build_equity_matrix(std::span<const Combo> hero, std::span<const Combo> villain,
                                 std::span<const std::uint8_t> board,
                                 std::span<const double> hero_weights,
                                 std::span<const double> villain_weights) {
    if (board.size() < 3 || board.size() > 5)
        throw std::invalid_argument("board must hold 3 to 5 cards, got " + std::to_string(board.size()));
    std::uint64_t board_mask = 0, board_word = 0;
    for (std::uint8_t id : board) {
        if (id > 51) throw std::invalid_argument("board card id " + std::to_string(id) + " out of range");
        board_mask |= card_bit(id);
        board_word |= suit_rank_bit(id);
    }
    const std::size_t h = hero.size(), v = villain.size();

    // Hand values once per combo; a pair is then a few compares.
    const ComboFacts hf = combo_facts(hero, board_mask, board_word);
    const ComboFacts vf = combo_facts(villain, board_mask, board_word);
    const std::size_t possible = count_possible(hf, vf);
    check_sparse_limits(h, v, possible);

    // Each orientation is written row by row; the transposed lists are
    // recomputed rather than scattered, which is cheaper than strided stores.
    EquityMatrix m;
    m.equity.assign(h * v, 0.0f);
    m.overlap.assign(h * v, 0.0f);
    m.equity_t.assign(h * v, 0.0f);
    m.overlap_t.assign(h * v, 0.0f);
    fill_orientation<true>(hf, vf, m.equity.data(), m.overlap.data(), m.sparse, possible);
    fill_orientation<false>(vf, hf, m.equity_t.data(), m.overlap_t.data(), m.sparse_t, possible);
    set_counts(m, h, v, possible, hero_weights, villain_weights);
    return m;
}

EquityMatrix build_equity_matrix(std::span<const Combo> hero, std::span<const Combo> villain,
                                 const BoardCards& board, std::size_t n,
                                 std::span<const double> hero_weights,
                                 std::span<const double> villain_weights) {
    if (n > board.slots.size())
        throw std::invalid_argument("board must hold 3 to 5 cards, got " + std::to_string(n));
    std::vector<std::uint8_t> ids;  // empty slots block nothing
    for (std::size_t k = 0; k < n; ++k)
        if (board.slots[k] != kNoCard) ids.push_back(board.slots[k]);
    return build_equity_matrix(hero, villain, ids, hero_weights, villain_weights);
}

}  // namespace tevlo
