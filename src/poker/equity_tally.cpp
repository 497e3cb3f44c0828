/*
 * Accumulates range-versus-range equity. prepare_combos encodes each combo once as a card mask and
 * a suit-rank word. tally_board_into drops combos that clash with a board, scores the rest with
 * evaluate_suit_ranks into a reusable BoardScratch, and counts matchups exactly, picking a method
 * by villain count. sample_combo estimates one hero combo by random deals instead. Each matchup
 * adds its pot share to a share sum and one to a matchup count, so sum over count is equity;
 * fill_hand_fields copies one hero combo's totals into the hand fields.
 */
#include "poker/equity_tally.h"

#include <algorithm>

#include <immintrin.h>

#include "poker/hand_eval.h"
#include "poker/rng.h"

namespace tevlo {
namespace equity_detail {
namespace {

// Caps on rejected draws per board card and per villain combo in sample_combo; when a cap runs out
// the sample is dropped instead of retried without end.
constexpr int kBoardDraws = 64;
constexpr int kComboDraws = 96;

// No villain range: the hero takes the whole pot of each live combo.
void tally_alone(const BoardScratch& s, EquityTally& t) {
    // Each live hero combo counts as one matchup won outright, so every one ends at equity 1.
    for (std::uint32_t i : s.hero_live) {
        t.hero_share_sum[i] += 1.0;
        t.hero_matchups[i] += 1.0;
        t.total_share_sum += 1.0;
        t.total_matchups += 1.0;
    }
}

// How a hand value compares with a list of combos that share no card with
// `used`.
struct Comparison {
    std::uint32_t live = 0;   // combos sharing no card with `used`
    std::uint32_t wins = 0;   // live combos with a lower value
    std::uint32_t ties = 0;   // live combos with an equal value
};

// AVX2, four combos per step.
Comparison compare_live(std::uint64_t used, std::uint32_t value, const std::uint64_t* vm,
                        const std::uint32_t* vv, std::size_t n) {
    // Each 64-bit lane holds one combo. ok is all ones (-1) for a combo sharing no card with used,
    // so subtracting it adds one to that lane; wins and ties are masked by ok before the same
    // subtraction. The 32-bit values are zero-extended so the signed 64-bit compare orders them as
    // unsigned. Example: ok = {-1,0,-1,0} adds 2 to live.
    const __m256i zero = _mm256_setzero_si256();
    const __m256i used_mask = _mm256_set1_epi64x(static_cast<long long>(used));
    const __m256i pivot = _mm256_set1_epi64x(value);
    __m256i live = zero, wins = zero, ties = zero;
    std::size_t j = 0;
    for (; j + 4 <= n; j += 4) {
        const __m256i m = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(vm + j));
        const __m256i v = _mm256_cvtepu32_epi64(_mm_loadu_si128(reinterpret_cast<const __m128i*>(vv + j)));
        const __m256i ok = _mm256_cmpeq_epi64(_mm256_and_si256(m, used_mask), zero);  // all ones when live
        live = _mm256_sub_epi64(live, ok);
        wins = _mm256_sub_epi64(wins, _mm256_and_si256(ok, _mm256_cmpgt_epi64(pivot, v)));
        ties = _mm256_sub_epi64(ties, _mm256_and_si256(ok, _mm256_cmpeq_epi64(pivot, v)));
    }
    // Lane totals are summed here, and the scalar loop below counts the remaining n % 4 combos, so
    // any n, zero included, works.
    alignas(32) std::uint64_t lanes[3][4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes[0]), live);
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes[1]), wins);
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes[2]), ties);
    Comparison c;
    for (int k = 0; k < 4; ++k) {
        c.live += static_cast<std::uint32_t>(lanes[0][k]);
        c.wins += static_cast<std::uint32_t>(lanes[1][k]);
        c.ties += static_cast<std::uint32_t>(lanes[2][k]);
    }
    for (; j < n; ++j) {
        if (vm[j] & used) continue;
        ++c.live;
        c.wins += value > vv[j];
        c.ties += value == vv[j];
    }
    return c;
}

// Wins count 1 and ties 1/2, and the villain takes the rest of each live matchup. Example: 10 live
// villain combos with 6 lower and 2 equal give the hero 7 and the villain 3 over 10 matchups.
void tally_heads_up(const PreparedCombos& hero, const BoardScratch& s, EquityTally& t) {
    const std::uint64_t* vm = s.villain_mask[0].data();
    const std::uint32_t* vv = s.villain_value[0].data();
    const std::size_t nv = s.villain_mask[0].size();
    for (std::uint32_t i : s.hero_live) {
        const Comparison c = compare_live(hero.mask[i], s.hero_value[i], vm, vv, nv);
        const double share = c.wins + 0.5 * c.ties;
        t.hero_share_sum[i] += share;
        t.hero_matchups[i] += c.live;
        t.total_share_sum += share;
        t.total_matchups += c.live;
        t.villain_share_sum[0] += c.live - share;
        t.villain_matchups[0] += c.live;
    }
}

void tally_three_way(const PreparedCombos& hero, const BoardScratch& s, EquityTally& t) {
    // Shares in sixths (one winner 6, two 3 each, three 2 each). With the hero
    // and the first villain fixed, the second villain's hand only matters by
    // being below, equal to or above the better of the two, so the inner loop
    // just counts those three cases.
    const auto& m1 = s.villain_mask[0];
    const auto& v1 = s.villain_value[0];
    const std::uint64_t* m2 = s.villain_mask[1].data();
    const std::uint32_t* v2 = s.villain_value[1].data();
    const std::size_t n2 = s.villain_mask[1].size();
    for (std::uint32_t i : s.hero_live) {
        const std::uint64_t hm = hero.mask[i];
        const std::uint32_t a = s.hero_value[i];
        std::uint64_t count = 0, hero6 = 0, first6 = 0, second6 = 0;
        for (std::size_t j = 0; j < m1.size(); ++j) {
            if (m1[j] & hm) continue;
            const std::uint64_t used = hm | m1[j];
            const std::uint32_t b = v1[j];
            const std::uint32_t top = std::max(a, b);
            const Comparison c = compare_live(used, top, m2, v2, n2);
            const std::uint32_t live = c.live, below = c.wins, level = c.ties;
            // At least one of wa and wb is 1, because top is the larger of a and b, so neither
            // division can divide by zero. Example: hero and first villain tie (wa = wb = 1): a
            // second-villain combo below gives each of them 3 sixths, an equal one gives all three
            // 2 sixths, and one above gives the second villain 6.
            const std::uint32_t above = live - below - level;
            const std::uint32_t wa = a == top, wb = b == top;
            const std::uint32_t split2 = 6 / (wa + wb), split3 = 6 / (wa + wb + 1);
            count += live;
            hero6 += wa * (below * split2 + level * split3);
            first6 += wb * (below * split2 + level * split3);
            second6 += level * split3 + above * 6;
        }
        // Each counted matchup is a full deal of three hands, so both villains get the same
        // matchup count as the hero.
        const double share = hero6 / 6.0;
        t.hero_share_sum[i] += share;
        t.hero_matchups[i] += static_cast<double>(count);
        t.total_share_sum += share;
        t.total_matchups += static_cast<double>(count);
        t.villain_share_sum[0] += first6 / 6.0;
        t.villain_share_sum[1] += second6 / 6.0;
        t.villain_matchups[0] += static_cast<double>(count);
        t.villain_matchups[1] += static_cast<double>(count);
    }
}

// Any number of villain ranges: depth-first over one combo per range.
void tally_many(std::size_t i, const PreparedCombos& hero, const BoardScratch& s, EquityTally& t,
                std::size_t range, std::uint64_t used, std::vector<std::uint32_t>& values) {
    // At full depth, values holds one combo value per villain range, and the pot splits evenly
    // among all hands equal to top. Example: the hero and one of three villains share top, so each
    // gets 0.5. The work grows with the product of the live range sizes.
    const std::size_t k = s.villain_mask.size();
    if (range == k) {
        std::uint32_t top = s.hero_value[i];
        for (std::uint32_t v : values) top = std::max(top, v);
        int winners = s.hero_value[i] == top;
        for (std::uint32_t v : values) winners += v == top;
        const double share = 1.0 / winners;
        const double hero_share = s.hero_value[i] == top ? share : 0.0;
        t.hero_share_sum[i] += hero_share;
        t.hero_matchups[i] += 1.0;
        t.total_share_sum += hero_share;
        t.total_matchups += 1.0;
        for (std::size_t r = 0; r < k; ++r) {
            t.villain_share_sum[r] += values[r] == top ? share : 0.0;
            t.villain_matchups[r] += 1.0;
        }
        return;
    }
    const auto& masks = s.villain_mask[range];
    for (std::size_t j = 0; j < masks.size(); ++j) {
        if (masks[j] & used) continue;
        values[range] = s.villain_value[range][j];
        tally_many(i, hero, s, t, range + 1, used | masks[j], values);
    }
}

}  // namespace

// OR-ing a combo's word with a board word gives the hand to score, so no combo is re-encoded per
// board.
PreparedCombos prepare_combos(const std::vector<Combo>& combos) {
    PreparedCombos p;
    p.mask.reserve(combos.size());
    p.word.reserve(combos.size());
    for (const Combo& c : combos) {
        p.mask.push_back(combo_mask(c));
        p.word.push_back(suit_rank_bit(card_id(c.cards[0])) | suit_rank_bit(card_id(c.cards[1])));
    }
    return p;
}

void tally_board_into(const PreparedCombos& hero, const std::vector<PreparedCombos>& villains,
                      std::uint64_t board_mask, std::uint64_t board_word, EquityTally& into,
                      BoardScratch& s) {
    // hero_value keeps original indices and only hero_live entries are written for this board, so
    // entries for clashing combos are stale. Villain lists, by contrast, are compacted to live
    // combos.
    const std::size_t h = hero.mask.size();
    s.hero_value.resize(h);
    s.hero_live.clear();
    for (std::size_t i = 0; i < h; ++i) {
        if (hero.mask[i] & board_mask) continue;
        s.hero_live.push_back(static_cast<std::uint32_t>(i));
        s.hero_value[i] = evaluate_suit_ranks(board_word | hero.word[i]);
    }
    // Clearing and resizing instead of rebuilding lets one BoardScratch keep its capacity across
    // boards.
    s.villain_mask.resize(villains.size());
    s.villain_value.resize(villains.size());
    for (std::size_t r = 0; r < villains.size(); ++r) {
        s.villain_mask[r].clear();
        s.villain_value[r].clear();
        const PreparedCombos& v = villains[r];
        for (std::size_t j = 0; j < v.mask.size(); ++j) {
            if (v.mask[j] & board_mask) continue;
            s.villain_mask[r].push_back(v.mask[j]);
            s.villain_value[r].push_back(evaluate_suit_ranks(board_word | v.word[j]));
        }
    }
    switch (villains.size()) {
        case 0: tally_alone(s, into); break;
        case 1: tally_heads_up(hero, s, into); break;
        case 2: tally_three_way(hero, s, into); break;
        default: {
            std::vector<std::uint32_t> values(villains.size());
            for (std::uint32_t i : s.hero_live) tally_many(i, hero, s, into, 0, hero.mask[i], values);
        }
    }
}

// Deals the missing board cards from deck and one combo per villain range by rejection against
// used. A sample in which any slot or range found nothing within its cap is dropped, so matchups
// can end below samples.
ComboSamples sample_combo(std::size_t hero_index, const PreparedCombos& hero,
                          const std::vector<PreparedCombos>& villains, const std::uint8_t* board,
                          int board_count, const std::vector<std::uint8_t>& deck, std::size_t samples) {
    const std::size_t k = villains.size();
    ComboSamples out;
    out.villain_share_sum.assign(k, 0.0);
    out.villain_matchups.assign(k, 0.0);
    std::uint64_t board_mask = 0, board_word = 0;
    for (int b = 0; b < board_count; ++b) {
        board_mask |= card_bit(board[b]);
        board_word |= suit_rank_bit(board[b]);
    }
    const std::uint64_t hm = hero.mask[hero_index];
    // A hero combo that clashes with the board returns all-zero totals.
    if (hm & board_mask) return out;

    // The seed depends only on hero_index, so a combo's draws do not depend on the order in which
    // combos are sampled.
    Rng rng{(static_cast<std::uint64_t>(hero_index) * 1099511628211ull) ^ 0x9E3779B97F4A7C15ull};
    std::vector<std::uint32_t> values(k);
    for (std::size_t n = 0; n < samples; ++n) {
        std::uint64_t used = board_mask | hm;
        std::uint64_t word = board_word;
        bool dealt = true;
        // Once one slot fails, dealt stops the rest of the sample, and an empty deck or villain
        // range always fails. With a full board and no villains, every sample is a sole win.
        for (int slot = board_count; slot < 5 && dealt; ++slot) {
            dealt = false;
            for (int d = 0; d < kBoardDraws && !deck.empty(); ++d) {
                const std::uint8_t c = deck[rng.below(deck.size())];
                if (used & card_bit(c)) continue;
                used |= card_bit(c);
                word |= suit_rank_bit(c);
                dealt = true;
                break;
            }
        }
        for (std::size_t r = 0; r < k && dealt; ++r) {
            dealt = false;
            const PreparedCombos& v = villains[r];
            for (int d = 0; d < kComboDraws && !v.mask.empty(); ++d) {
                const std::size_t j = rng.below(v.mask.size());
                if (v.mask[j] & used) continue;
                used |= v.mask[j];
                values[r] = evaluate_suit_ranks(word | v.word[j]);
                dealt = true;
                break;
            }
        }
        if (!dealt) continue;
        const std::uint32_t hv = evaluate_suit_ranks(word | hero.word[hero_index]);
        std::uint32_t top = hv;
        for (std::uint32_t v : values) top = std::max(top, v);
        int winners = hv == top;
        for (std::uint32_t v : values) winners += v == top;
        const double share = 1.0 / winners;
        out.share_sum += hv == top ? share : 0.0;
        out.matchups += 1.0;
        for (std::size_t r = 0; r < k; ++r) {
            out.villain_share_sum[r] += values[r] == top ? share : 0.0;
            out.villain_matchups[r] += 1.0;
        }
    }
    return out;
}

// With no chosen hand, or an index past the hero list, the hand fields are left as they were.
void fill_hand_fields(EquityTally& tally, std::optional<std::size_t> chosen_hand) {
    if (!chosen_hand || *chosen_hand >= tally.hero_share_sum.size()) return;
    tally.hand_share_sum = tally.hero_share_sum[*chosen_hand];
    tally.hand_matchups = tally.hero_matchups[*chosen_hand];
}

}  // namespace equity_detail
}  // namespace tevlo
