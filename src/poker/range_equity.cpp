/*
 * Computes the equity percentages of a hero range, of one chosen hero hand and of each villain
 * range from text input. make_setup parses the board and ranges, drops board-blocked combos and
 * builds the remaining deck. compute_range_equity then picks one counting path: exhaustive board
 * enumeration, random board completions with exhaustive matchups, or Monte Carlo sampling per hero
 * combo. Each path yields an EquityTally of share sums and matchup counts, merged from parallel
 * parts. fill_hand_fields adds the chosen combo's sums, and the tally becomes percentages and
 * per-class averages.
 */
#include "poker/range_equity.h"

#include <algorithm>
#include <unordered_map>

#include "common/worker_pool.h"
#include "poker/equity_tally.h"
#include "poker/hand_eval.h"
#include "poker/hand_parse.h"
#include "poker/rng.h"

namespace tevlo {

using namespace equity_detail;

namespace {

// Above this many matchups (estimated) the board is not enumerated: the
// request samples deals instead, so no request runs for minutes.
constexpr unsigned __int128 kMaxMatchups = 2'000'000'000;
// The number of random completions drawn when the board has fewer than three cards. It also stands
// in as the board count in the matchup estimate.
constexpr std::size_t kBoardSamples = 20000;
// Split evenly over the hero combos, with a floor per combo: 50 combos get 8000 deals each, 1000
// combos get max(400, 2000) = 2000.
constexpr std::size_t kTotalDeals = 400000;
constexpr std::size_t kMinDealsPerCombo = 2000;

struct Setup {
    // The deck holds the 52 ids minus the board cards, in ascending order. chosen indexes into
    // hero.
    std::vector<std::uint8_t> board;  // valid, distinct board cards in order
    std::vector<ParsedHand> hero;
    std::vector<std::vector<Combo>> villains;
    std::optional<std::size_t> chosen;
    std::vector<std::uint8_t> deck;
};

std::vector<Combo> combos_of(const std::vector<ParsedHand>& hands) {
    std::vector<Combo> out;
    out.reserve(hands.size());
    for (const auto& h : hands) out.push_back(h.combo);
    return out;
}

Setup make_setup(const RangeEquityInput& input) {
    Setup s;
    BoardCards board;
    std::uint64_t board_mask = 0;
    // Board entries past the fifth are never read.
    const std::size_t entries = std::min<std::size_t>(input.board.size(), 5);
    for (std::size_t k = 0; k < entries; ++k) {
        // A card that does not parse, or repeats one already on the board,
        // is left out: the board gets shorter rather than holding a hole.
        const auto id = parse_card(input.board[k]);
        if (!id || (board_mask & card_bit(*id))) continue;
        board_mask |= card_bit(*id);
        // Valid cards fill slots contiguously, so board.slots[i] matches s.board[i].
        board.slots[s.board.size()] = *id;
        s.board.push_back(*id);
    }
    s.hero = remove_board_blocked(parse_hands(input.hero_range), board);
    for (const auto& range : input.villain_ranges)
        s.villains.push_back(combos_of(remove_board_blocked(parse_hands(range), board)));

    // A hero hand is used only when it has exactly two entries. Masks are compared, so card order
    // does not matter. If the hand is not in the filtered hero range, chosen stays empty.
    if (input.hero_hand && input.hero_hand->size() == 2) {
        const auto a = parse_card((*input.hero_hand)[0]);
        const auto b = parse_card((*input.hero_hand)[1]);
        if (a && b) {
            const std::uint64_t want = card_bit(*a) | card_bit(*b);
            for (std::size_t i = 0; i < s.hero.size(); ++i) {
                if (combo_mask(s.hero[i].combo) == want) {
                    s.chosen = i;
                    break;
                }
            }
        }
    }
    for (std::uint8_t id = 0; id < 52; ++id)
        if (!(board_mask & card_bit(id))) s.deck.push_back(id);
    return s;
}

// Multiplies boards by each range size, with empty ranges counted as 1, in 128 bits so the product
// cannot overflow. For example 1176 × 200 × 300 = 70,560,000 is under the limit, but a second
// villain range of 300 makes it 21,168,000,000, which is over it.
unsigned __int128 matchup_estimate(std::size_t boards, std::size_t h, const std::vector<std::vector<Combo>>& villains) {
    unsigned __int128 e = boards;
    e *= std::max<std::size_t>(h, 1);
    for (const auto& v : villains) e *= std::max<std::size_t>(v.size(), 1);
    return e;
}

// Starts from correctly sized zero vectors so that empty parts still leave full-length results.
EquityTally merge_all(const std::vector<EquityTally>& parts, std::size_t h, std::size_t k) {
    EquityTally total = make_tally(h, k);
    for (const auto& p : parts) merge_tally(total, p);
    return total;
}

EquityTally enumerate_boards(const Setup& s, const PreparedCombos& hero, const std::vector<PreparedCombos>& villains) {
    const std::size_t h = hero.mask.size(), k = villains.size();
    std::uint64_t mask = 0, word = 0;
    for (std::uint8_t id : s.board) {
        mask |= card_bit(id);
        word |= suit_rank_bit(id);
    }
    // A complete board needs only one tally, run on the calling thread.
    if (s.board.size() == 5) {
        EquityTally t = make_tally(h, k);
        BoardScratch scratch;
        tally_board_into(hero, villains, mask, word, t, scratch);
        return t;
    }
    const auto& deck = s.deck;
    const bool turn = s.board.size() == 4;
    // There is one task per deck card i. On a flop each i is paired only with later cards j, so
    // each unordered turn-river pair is visited once: 49 * 48 / 2 = 1176 boards. On a turn each
    // task is one of the 48 rivers.
    const auto parts = parallel_map<EquityTally>(deck.size(), [&](std::size_t i) {
        EquityTally t = make_tally(h, k);
        BoardScratch scratch;
        const std::uint64_t m1 = mask | card_bit(deck[i]);
        const std::uint64_t w1 = word | suit_rank_bit(deck[i]);
        if (turn) {
            tally_board_into(hero, villains, m1, w1, t, scratch);
        } else {
            for (std::size_t j = i + 1; j < deck.size(); ++j)
                tally_board_into(hero, villains, m1 | card_bit(deck[j]), w1 | suit_rank_bit(deck[j]), t, scratch);
        }
        return t;
    });
    return merge_all(parts, h, k);
}

EquityTally sample_boards(const Setup& s, const PreparedCombos& hero, const std::vector<PreparedCombos>& villains) {
    const std::size_t h = hero.mask.size(), k = villains.size();
    const std::size_t chunks = worker_pool_size();
    // Ceiling division: 20000 samples over 6 workers gives 3334 per chunk, and the last chunk
    // covers 16670 to 20000. The min calls leave surplus chunks empty.
    const std::size_t chunk_len = (kBoardSamples + chunks - 1) / chunks;
    const std::size_t missing = 5 - s.board.size();
    std::uint64_t mask = 0, word = 0;
    for (std::uint8_t id : s.board) {
        mask |= card_bit(id);
        word |= suit_rank_bit(id);
    }
    const auto parts = parallel_map<EquityTally>(chunks, [&](std::size_t c) {
        EquityTally t = make_tally(h, k);
        BoardScratch scratch;
        // Each chunk seeds its own generator from its index, so the chunks draw separate streams.
        Rng rng{c + 42};
        // Each chunk has its own copy because the deck is shuffled in place.
        std::vector<std::uint8_t> deck = s.deck;
        const std::size_t begin = std::min(kBoardSamples, c * chunk_len);
        const std::size_t end = std::min(kBoardSamples, begin + chunk_len);
        for (std::size_t n = begin; n < end; ++n) {
            // A full shuffle per sample, after which the first `missing` cards complete the board.
            // Because each sample reshuffles, the order left by the previous sample does not
            // matter.
            for (std::size_t i = deck.size() - 1; i > 0; --i) std::swap(deck[i], deck[rng.below(i + 1)]);
            std::uint64_t m = mask, w = word;
            for (std::size_t d = 0; d < missing; ++d) {
                m |= card_bit(deck[d]);
                w |= suit_rank_bit(deck[d]);
            }
            tally_board_into(hero, villains, m, w, t, scratch);
        }
        return t;
    });
    return merge_all(parts, h, k);
}

EquityTally monte_carlo(const Setup& s, const PreparedCombos& hero, const std::vector<PreparedCombos>& villains) {
    const std::size_t h = hero.mask.size(), k = villains.size();
    EquityTally total = make_tally(h, k);
    // If any villain range is empty, no matchup exists and the zero tally is returned, which reads
    // as 50 percent.
    for (const auto& v : villains)
        if (v.mask.empty()) return total;
    // h is never zero here, because compute_range_equity returns early on an empty hero range, so
    // the division is defined.
    const std::size_t per_combo = std::max(kTotalDeals / h, kMinDealsPerCombo);
    const auto parts = parallel_map<ComboSamples>(h, [&](std::size_t i) {
        return sample_combo(i, hero, villains, s.board.data(), static_cast<int>(s.board.size()), s.deck, per_combo);
    });
    // Parts are indexed by hero combo and summed on this thread, so their totals add up in index
    // order.
    for (std::size_t i = 0; i < h; ++i) {
        const ComboSamples& p = parts[i];
        total.hero_share_sum[i] += p.share_sum;
        total.hero_matchups[i] += p.matchups;
        total.total_share_sum += p.share_sum;
        total.total_matchups += p.matchups;
        for (std::size_t r = 0; r < k; ++r) {
            total.villain_share_sum[r] += p.villain_share_sum[r];
            total.villain_matchups[r] += p.villain_matchups[r];
        }
    }
    return total;
}

// Zero matchups give the neutral 50 percent instead of a division by zero.
double percent_or_half(double share, double matchups) { return matchups > 0 ? share / matchups * 100.0 : 50.0; }

}  // namespace

EquityTally make_tally(std::size_t hero_count, std::size_t villain_range_count) {
    EquityTally t;
    t.hero_share_sum.assign(hero_count, 0.0);
    t.hero_matchups.assign(hero_count, 0.0);
    t.villain_share_sum.assign(villain_range_count, 0.0);
    t.villain_matchups.assign(villain_range_count, 0.0);
    return t;
}

// add grows the destination when from is longer, so tallies of different sizes can still be
// merged. The hand fields are summed like the rest.
void merge_tally(EquityTally& into, const EquityTally& from) {
    const auto add = [](std::vector<double>& a, const std::vector<double>& b) {
        if (a.size() < b.size()) a.resize(b.size(), 0.0);
        for (std::size_t i = 0; i < b.size(); ++i) a[i] += b[i];
    };
    add(into.hero_share_sum, from.hero_share_sum);
    add(into.hero_matchups, from.hero_matchups);
    add(into.villain_share_sum, from.villain_share_sum);
    add(into.villain_matchups, from.villain_matchups);
    into.total_share_sum += from.total_share_sum;
    into.total_matchups += from.total_matchups;
    into.hand_share_sum += from.hand_share_sum;
    into.hand_matchups += from.hand_matchups;
}

// Counts one fixed board for callers that hold plain combos. Board ids of 52 or more are skipped,
// and the ranges are prepared anew on every call.
EquityTally tally_board(const std::vector<Combo>& hero, const std::vector<std::vector<Combo>>& villains,
                        const std::array<std::uint8_t, 5>& board, std::optional<std::size_t> chosen_hand) {
    std::vector<PreparedCombos> prepared;
    for (const auto& v : villains) prepared.push_back(prepare_combos(v));
    std::uint64_t mask = 0, word = 0;
    for (std::uint8_t id : board) {
        if (id >= 52) continue;
        mask |= card_bit(id);
        word |= suit_rank_bit(id);
    }
    EquityTally t = make_tally(hero.size(), villains.size());
    BoardScratch scratch;
    tally_board_into(prepare_combos(hero), prepared, mask, word, t, scratch);
    fill_hand_fields(t, chosen_hand);
    return t;
}

EquityTally sample_hero_combo(std::size_t hero_index, const std::vector<Combo>& hero,
                              const std::vector<std::vector<Combo>>& villains,
                              const std::array<std::uint8_t, 5>& board, int board_count,
                              const std::vector<std::uint8_t>& deck, std::size_t samples,
                              std::optional<std::size_t> chosen_hand) {
    EquityTally t = make_tally(hero.size(), villains.size());
    // An out-of-range index returns the zero tally, still sized for every combo and range.
    if (hero_index >= hero.size()) return t;
    std::vector<PreparedCombos> prepared;
    for (const auto& v : villains) prepared.push_back(prepare_combos(v));
    const int n = std::clamp(board_count, 0, 5);
    const ComboSamples p = sample_combo(hero_index, prepare_combos(hero), prepared, board.data(), n, deck, samples);
    t.hero_share_sum[hero_index] = p.share_sum;
    t.hero_matchups[hero_index] = p.matchups;
    t.total_share_sum = p.share_sum;
    t.total_matchups = p.matchups;
    // The villain vectors are replaced by the sample's vectors, not added to.
    t.villain_share_sum = p.villain_share_sum;
    t.villain_matchups = p.villain_matchups;
    fill_hand_fields(t, chosen_hand);
    return t;
}

RangeEquityOutput compute_range_equity(const RangeEquityInput& input) {
    const Setup s = make_setup(input);
    const std::size_t h = s.hero.size(), k = s.villains.size();
    RangeEquityOutput out;
    // With no hero combos, every villain reads 50 and the hero fields keep their defaults.
    if (h == 0) {
        out.villain_equities.assign(k, 50.0);
        return out;
    }
    const PreparedCombos hero = prepare_combos(combos_of(s.hero));
    std::vector<PreparedCombos> villains;
    for (const auto& v : s.villains) villains.push_back(prepare_combos(v));

    // Completions of the board that enumeration would visit; below three
    // board cards a fixed number of random completions is enumerated instead.
    const std::size_t n = s.board.size();
    // A turn leaves 48 rivers and a flop leaves 49 * 48 / 2 = 1176 turn-river pairs. With fewer
    // than three cards, kBoardSamples completions are drawn.
    const std::size_t boards = n == 5 ? 1 : n == 4 ? 48 : n == 3 ? 1176 : kBoardSamples;
    EquityTally t;
    // More than two villain ranges always take the Monte Carlo path, whatever their size.
    if (k > 2 || matchup_estimate(boards, h, s.villains) > kMaxMatchups) {
        t = monte_carlo(s, hero, villains);
    } else if (n >= 3) {
        t = enumerate_boards(s, hero, villains);
    } else {
        t = sample_boards(s, hero, villains);
    }
    // Runs once on the merged tally, after every path, so the chosen hand's sums come from the
    // final totals.
    fill_hand_fields(t, s.chosen);

    out.hero_range_equity = percent_or_half(t.total_share_sum, t.total_matchups);
    if (s.chosen) out.hero_hand_equity = percent_or_half(t.hand_share_sum, t.hand_matchups);
    for (std::size_t r = 0; r < k; ++r)
        out.villain_equities.push_back(percent_or_half(t.villain_share_sum[r], t.villain_matchups[r]));

    // Combos are grouped by hand_class in first-seen order, using index as the lookup. The sums
    // are added, so a class's equity weights each combo by its matchups.
    struct ClassSums {
        double share = 0.0;
        double matchups = 0.0;
    };
    std::vector<std::pair<std::string, ClassSums>> classes;
    std::unordered_map<std::string, std::size_t> index;
    for (std::size_t i = 0; i < h; ++i) {
        std::string cls = hand_class(s.hero[i].text);
        auto [it, fresh] = index.try_emplace(cls, classes.size());
        if (fresh) classes.push_back({std::move(cls), {}});
        classes[it->second].second.share += t.hero_share_sum[i];
        classes[it->second].second.matchups += t.hero_matchups[i];
    }
    for (const auto& [cls, sums] : classes)
        if (sums.matchups > 0) out.per_hand_equities.emplace_back(cls, sums.share / sums.matchups);
    return out;
}

}  // namespace tevlo
