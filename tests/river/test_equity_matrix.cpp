/*
 * Tests the river equity matrix. For every hero combo against every villain combo, the matrix
 * records whether the pair can meet and the hero's showdown share. It stores these dense and
 * row-major (hero index times villain count plus villain index), dense and transposed, and as two
 * compressed sparse row matrices that list only the possible pairs. A fixture on one river board
 * checks pairs one by one, and other tests cover the card id 0, ties, empty and malformed input,
 * and the size estimate. A pair-by-pair reference builder is compared with build_equity_matrix on
 * random ranges, and the assembly and CSR steps are tested alone.
 */
#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "poker/hand_eval.h"
#include "poker/hand_parse.h"
#include "river/equity_matrix.h"

namespace tevlo {
namespace {

// Throws instead of returning an empty optional, so a mistyped card in a test fails loudly rather
// than yielding a wrong id.
std::uint8_t card(const std::string& s) {
    const auto id = parse_card(s);
    if (!id) throw std::invalid_argument("bad card " + s);
    return *id;
}

Combo combo(const std::string& s) {
    // The text holds two characters per card, such as "AsKd": substr(0, 2) is the first card and
    // substr(2, 2) the second.
    return make_combo(card_from_id(card(s.substr(0, 2))), card_from_id(card(s.substr(2, 2))));
}

std::vector<Combo> combos(const std::vector<std::string>& texts) {
    std::vector<Combo> out;
    for (const auto& t : texts) out.push_back(combo(t));
    return out;
}

std::vector<std::uint8_t> board(const std::vector<std::string>& texts) {
    std::vector<std::uint8_t> out;
    for (const auto& t : texts) out.push_back(card(t));
    return out;
}

// Copies the column indices of row r, which lie between row_start[r] and row_start[r + 1], widened
// to int32 so they compare directly with expected int32 vectors.
std::vector<std::int32_t> row_entries(const CsrMatrix& m, std::size_t r) {
    return {m.col.begin() + m.row_start[r], m.col.begin() + m.row_start[r + 1]};
}

// Straight from the definition: two hand evaluations per pair, then the
// general assembly. The fast builder must give exactly the same matrix.
EquityMatrix reference_matrix(const std::vector<Combo>& hero, const std::vector<Combo>& villain,
                              const std::vector<std::uint8_t>& ids, const std::vector<double>& hw,
                              const std::vector<double>& vw) {
    // Only the first ids.size() slots are written, and that same count is passed to hand_value
    // with each combo.
    BoardCards b;
    for (std::size_t k = 0; k < ids.size(); ++k) b.slots[k] = ids[k];
    // True when either card of the combo equals any board id; such a combo meets nobody.
    auto holds_board = [&](const Combo& c) {
        for (std::uint8_t id : ids)
            if (card_id(c.cards[0]) == id || card_id(c.cards[1]) == id) return true;
        return false;
    };
    // One entry per pair, indexed i * villain.size() + j like the dense matrices.
    std::vector<float> shares(hero.size() * villain.size());
    std::vector<std::uint8_t> blocked(shares.size());
    for (std::size_t i = 0; i < hero.size(); ++i)
        for (std::size_t j = 0; j < villain.size(); ++j) {
            const std::size_t k = i * villain.size() + j;
            // A board collision on either side blocks the pair and skips evaluation, leaving its
            // share at 0.
            if (holds_board(hero[i]) || holds_board(villain[j])) {
                blocked[k] = 1;
                continue;
            }
            // Pairs clear of the board are blocked when their card masks intersect, yet their
            // share is still computed below; the assembly must drop it, as
            // AssemblyZeroesBlockedPairsInEveryShape checks.
            blocked[k] = (combo_mask(hero[i]) & combo_mask(villain[j])) != 0;
            const auto a = hand_value(hero[i], b, static_cast<int>(ids.size()));
            const auto c = hand_value(villain[j], b, static_cast<int>(ids.size()));
            // The hero's share is 1 for a higher hand value, 0.5 for an equal one and 0 for a
            // lower one.
            shares[k] = a > c ? 1.0f : a == c ? 0.5f : 0.0f;
        }
    return assemble_equity_matrix(hero.size(), villain.size(), shares, blocked, hw, vw);
}

void expect_same(const EquityMatrix& a, const EquityMatrix& b) {
    // Float arrays are compared exactly, so the fast builder must give identical shares; only
    // density_pct, a quotient, gets EXPECT_DOUBLE_EQ's tolerance.
    EXPECT_EQ(a.equity, b.equity);
    EXPECT_EQ(a.equity_t, b.equity_t);
    EXPECT_EQ(a.overlap, b.overlap);
    EXPECT_EQ(a.overlap_t, b.overlap_t);
    EXPECT_EQ(a.sparse.row_start, b.sparse.row_start);
    EXPECT_EQ(a.sparse.col, b.sparse.col);
    EXPECT_EQ(a.sparse.val, b.sparse.val);
    EXPECT_EQ(a.sparse_t.row_start, b.sparse_t.row_start);
    EXPECT_EQ(a.sparse_t.col, b.sparse_t.col);
    EXPECT_EQ(a.sparse_t.val, b.sparse_t.val);
    EXPECT_EQ(a.hero_weights, b.hero_weights);
    EXPECT_EQ(a.villain_weights, b.villain_weights);
    EXPECT_EQ(a.hero_count, b.hero_count);
    EXPECT_EQ(a.villain_count, b.villain_count);
    EXPECT_DOUBLE_EQ(a.density_pct, b.density_pct);
    EXPECT_EQ(a.dense, b.dense);
}

// One matrix on the river board Ah Kd 7c 2s 3h, with combos that share cards with each other and
// with the board.
class RiverBoardMatrix : public testing::Test {
protected:
    // Board Ah Kd 7c 2s 3h.
    const std::vector<std::string> hero_texts = {"AsAd", "KhKs", "AhQd", "AsKs", "QcQh"};
    const std::vector<std::string> villain_texts = {"KhKs", "AcKc", "AsAd", "AsQs", "Tc9c"};
    const std::vector<double> hw = {1.0, 0.5, 0.25, 1.0, 0.75};
    const std::vector<double> vw = {0.1, 0.2, 0.3, 0.4, 0.5};
    // In-class initializers run in declaration order, so the texts and weights must stay declared
    // above m, which reads them. Possible pairs here: AsAd meets 3 villains, KhKs 4, AhQd none,
    // AsKs 2, QcQh 5, so 14 of 25.
    EquityMatrix m = build_equity_matrix(combos(hero_texts), combos(villain_texts),
                                         board({"Ah", "Kd", "7c", "2s", "3h"}), hw, vw);
    static constexpr std::size_t h = 5, v = 5;
    // Hero i against villain j sits at i * v + j.
    float eq(std::size_t i, std::size_t j) const { return m.equity[i * v + j]; }
    float ol(std::size_t i, std::size_t j) const { return m.overlap[i * v + j]; }
};

TEST_F(RiverBoardMatrix, SharesAndBlockedPairs) {
    struct Case {
        std::size_t hero, villain;
        float overlap, share;
        const char* what;
    };
    // Overlap 1 means the pair can meet; a blocked pair must read 0 for both overlap and share.
    const std::vector<Case> cases = {
        {0, 0, 1, 1.0f, "AsAd (trip aces) beats KhKs (trip kings)"},
        {0, 1, 1, 1.0f, "AsAd beats AcKc (two pair)"},
        {1, 2, 1, 0.0f, "KhKs loses to AsAd"},
        {3, 3, 0, 0.0f, "AsKs and AsQs share the As"},
        {0, 2, 0, 0.0f, "the same combo on both sides"},
        {4, 4, 1, 1.0f, "QcQh beats Tc9c"},
        {4, 1, 1, 0.0f, "QcQh loses to AcKc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ol(c.hero, c.villain), c.overlap);
        EXPECT_EQ(eq(c.hero, c.villain), c.share);
        // Transposes carry the same numbers, still the hero's share.
        EXPECT_EQ(m.overlap_t[c.villain * h + c.hero], c.overlap);
        EXPECT_EQ(m.equity_t[c.villain * h + c.hero], c.share);
    }
}

TEST_F(RiverBoardMatrix, ComboHoldingABoardCardIsBlockedEverywhere) {
    // AhQd holds the Ah of the board.
    for (std::size_t j = 0; j < v; ++j) {
        EXPECT_EQ(eq(2, j), 0.0f);
        EXPECT_EQ(ol(2, j), 0.0f);
    }
    // A blocked hero row stores no entries, so its two row_start bounds are equal.
    EXPECT_TRUE(row_entries(m.sparse, 2).empty());
}

// Rebuilds every CSR row from the dense overlap, columns ascending, and checks both sparse forms,
// the totals and the metadata against it.
TEST_F(RiverBoardMatrix, SparseFormsHoldExactlyThePossiblePairs) {
    std::size_t possible = 0;
    for (std::size_t i = 0; i < h; ++i) {
        std::vector<std::int32_t> cols;
        std::vector<float> vals;
        for (std::size_t j = 0; j < v; ++j)
            if (ol(i, j) == 1.0f) {
                cols.push_back(static_cast<std::int32_t>(j));
                vals.push_back(eq(i, j));
            }
        possible += cols.size();
        EXPECT_EQ(row_entries(m.sparse, i), cols) << "hero row " << i;
        EXPECT_EQ(std::vector<float>(m.sparse.val.begin() + m.sparse.row_start[i],
                                     m.sparse.val.begin() + m.sparse.row_start[i + 1]),
                  vals);
    }
    for (std::size_t j = 0; j < v; ++j) {
        std::vector<std::int32_t> cols;
        for (std::size_t i = 0; i < h; ++i)
            if (ol(i, j) == 1.0f) cols.push_back(static_cast<std::int32_t>(i));
        EXPECT_EQ(row_entries(m.sparse_t, j), cols) << "villain row " << j;
        // Villain row j holds hero indices as columns, and each value must be the hero's share at
        // (col, j).
        for (std::int32_t k = m.sparse_t.row_start[j]; k < m.sparse_t.row_start[j + 1]; ++k)
            EXPECT_EQ(m.sparse_t.val[k], eq(m.sparse_t.col[k], j));
    }
    ASSERT_EQ(m.sparse.row_start.size(), h + 1);
    ASSERT_EQ(m.sparse_t.row_start.size(), v + 1);
    // The last row_start is the entry count; it is the same in both forms because each possible
    // pair appears once in each.
    EXPECT_EQ(static_cast<std::size_t>(m.sparse.row_start.back()), possible);
    EXPECT_EQ(static_cast<std::size_t>(m.sparse_t.row_start.back()), possible);
    // 14 possible pairs give 14 * 100 / 25 = 56.
    EXPECT_DOUBLE_EQ(m.density_pct, possible * 100.0 / (h * v));
    // 56 is below the 75 percent from which the matrix counts as dense.
    EXPECT_FALSE(m.dense);
    EXPECT_EQ(m.hero_weights, hw);
    EXPECT_EQ(m.villain_weights, vw);
    EXPECT_EQ(m.hero_count, h);
    EXPECT_EQ(m.villain_count, v);
}

// 2c is card id 0: it must block like any other card, and an empty board slot
// must not be mistaken for it.
TEST(EquityMatrix, DeuceOfClubsOnTheBoardBlocks) {
    const auto hero = combos({"2c3c", "AsAd", "2d2h"});
    const auto villain = combos({"KsKh", "3d2c", "4c5c"});
    const std::vector<double> hw(3, 1.0), vw(3, 1.0);

    BoardCards turn;  // four cards; the fifth slot stays empty
    const std::vector<std::uint8_t> ids = board({"2c", "7d", "9h", "Ts"});
    for (std::size_t k = 0; k < ids.size(); ++k) turn.slots[k] = ids[k];
    // This overload takes a BoardCards and the number of filled slots instead of a vector of ids.
    const EquityMatrix m = build_equity_matrix(hero, villain, turn, 4, hw, vw);

    // Row 0 (2c3c) and column 1 (3d2c) hold the board's 2c, so they are blocked throughout.
    for (std::size_t j = 0; j < 3; ++j) EXPECT_EQ(m.overlap[0 * 3 + j], 0.0f) << "2c3c vs " << j;
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(m.overlap[i * 3 + 1], 0.0f) << i << " vs 3d2c";
    EXPECT_EQ(m.overlap[1 * 3 + 0], 1.0f);
    EXPECT_EQ(m.equity[1 * 3 + 0], 1.0f);  // aces beat kings
    EXPECT_EQ(m.equity[2 * 3 + 2], 1.0f);  // trip deuces beat five high
    EXPECT_EQ(m.overlap[2 * 3 + 2], 1.0f);

    // Without the 2c on the board nothing involving it is blocked by the board.
    const EquityMatrix open = build_equity_matrix(hero, villain, board({"8c", "7d", "9h", "Ts"}), hw, vw);
    EXPECT_EQ(open.overlap[0 * 3 + 0], 1.0f);
    EXPECT_EQ(open.overlap[0 * 3 + 1], 0.0f);  // 2c3c and 3d2c still share the 2c
    // 2d2h and 3d2c share no card, so once the 2c leaves the board the pair is possible.
    EXPECT_EQ(open.overlap[2 * 3 + 1], 1.0f);
}

TEST(EquityMatrix, BoardThatPlaysGivesHalfBothWays) {
    const auto hero = combos({"2c3d", "4h5h"});
    const auto villain = combos({"2d3c", "6c7d"});
    const std::vector<double> w(2, 1.0);
    // Every combo plays the board's royal flush, so every pair ties at 0.5; no two combos share a
    // card, so all 4 pairs are possible, giving 100 percent density and a dense matrix.
    const EquityMatrix m = build_equity_matrix(hero, villain, board({"As", "Ks", "Qs", "Js", "Ts"}), w, w);
    for (float x : m.equity) EXPECT_EQ(x, 0.5f);
    for (float x : m.equity_t) EXPECT_EQ(x, 0.5f);
    for (float x : m.sparse.val) EXPECT_EQ(x, 0.5f);
    EXPECT_TRUE(m.dense);
    EXPECT_DOUBLE_EQ(m.density_pct, 100.0);
}

TEST(EquityMatrix, EmptyHeroList) {
    const auto villain = combos({"KsKh", "4c5c", "9c9d"});
    const std::vector<double> vw(3, 1.0);
    // With no hero combos, every dense array is empty, but each CSR form still has count + 1 row
    // starts: 1 on the hero side, and 4 for the three villain rows.
    const EquityMatrix m = build_equity_matrix({}, villain, board({"2c", "7d", "9h"}), {}, vw);
    EXPECT_TRUE(m.equity.empty());
    EXPECT_TRUE(m.equity_t.empty());
    EXPECT_TRUE(m.overlap.empty());
    EXPECT_TRUE(m.overlap_t.empty());
    EXPECT_EQ(m.sparse.row_start, std::vector<std::int32_t>{0});
    EXPECT_EQ(m.sparse_t.row_start, std::vector<std::int32_t>(4, 0));
    // Zero pairs give a density of 0, and such a matrix is not dense.
    EXPECT_DOUBLE_EQ(m.density_pct, 0.0);
    EXPECT_FALSE(m.dense);
    EXPECT_EQ(m.villain_count, 3u);
}

TEST(EquityMatrix, BadBoardsAreRefused) {
    const auto c = combos({"KsKh"});
    const std::vector<double> w(1, 1.0);
    // Two cards are too few for a board.
    EXPECT_THROW(build_equity_matrix(c, c, board({"2c", "7d"}), w, w), std::invalid_argument);
    // Six cards are more than a river board holds.
    EXPECT_THROW(build_equity_matrix(c, c, std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6}, w, w),
                 std::invalid_argument);
    // Ids run from 0 to 51, as the deck loops below build them, so 52 is out of range.
    EXPECT_THROW(build_equity_matrix(c, c, std::vector<std::uint8_t>{1, 2, 52}, w, w), std::invalid_argument);
}

TEST(EquityMatrix, MalformedCombosMeetNothing) {
    Combo twice;  // one card twice
    twice.cards = {card_from_id(40), card_from_id(40)};
    Combo off_deck;  // rank past the ace
    off_deck.cards = {card_from_id(4), Card{13, 0}};
    const std::vector<Combo> hero = {twice, combo("AsAd"), off_deck};
    const auto villain = combos({"KsKh", "QsQh"});
    const std::vector<double> hw(3, 1.0), vw(2, 1.0);
    const EquityMatrix m = build_equity_matrix(hero, villain, board({"2c", "7d", "9h"}), hw, vw);
    // Only AsAd in row 1 meets the two villains; the malformed combos are not rejected with an
    // exception, and their rows are fully blocked.
    EXPECT_EQ(m.overlap, (std::vector<float>{0, 0, 1, 1, 0, 0}));
    // Empty rows 0 and 2 repeat the previous row_start.
    EXPECT_EQ(m.sparse.row_start, (std::vector<std::int32_t>{0, 0, 2, 2}));
}

// The fast builder against the definition, on flop, turn and river boards,
// with combos that collide with the board and with each other.
TEST(EquityMatrix, MatchesTheDefinitionOnRandomRanges) {
    // A fixed seed keeps the ranges, and so any failure, reproducible.
    std::mt19937 rng(12345);
    // All 52 * 51 / 2 = 1326 two-card combos, with each pair of distinct ids once.
    std::vector<Combo> all;
    for (std::uint8_t a = 0; a < 52; ++a)
        for (std::uint8_t b = a + 1; b < 52; ++b) all.push_back(make_combo(card_from_id(a), card_from_id(b)));

    // Three, four and five board cards cover the flop, turn and river.
    for (std::size_t n : {3u, 4u, 5u}) {
        SCOPED_TRACE("board of " + std::to_string(n));
        std::vector<std::uint8_t> deck(52);
        for (std::uint8_t k = 0; k < 52; ++k) deck[k] = k;
        std::shuffle(deck.begin(), deck.end(), rng);
        const std::vector<std::uint8_t> ids(deck.begin(), deck.begin() + n);
        // Hero and villain come from separate shuffles, so the two ranges can hold the same combos
        // or share cards, and board cards from the independent deck shuffle can fall inside
        // combos.
        std::shuffle(all.begin(), all.end(), rng);
        const std::vector<Combo> hero(all.begin(), all.begin() + 150);
        std::shuffle(all.begin(), all.end(), rng);
        const std::vector<Combo> villain(all.begin(), all.begin() + 170);
        std::vector<double> hw(hero.size()), vw(villain.size());
        for (auto& x : hw) x = std::uniform_real_distribution<double>(0, 1)(rng);
        for (auto& x : vw) x = std::uniform_real_distribution<double>(0, 1)(rng);

        expect_same(build_equity_matrix(hero, villain, ids, hw, vw), reference_matrix(hero, villain, ids, hw, vw));
    }
}

TEST(EquityMatrix, SizeEstimateBoundsARealMatrix) {
    std::vector<Combo> all;
    for (std::uint8_t a = 0; a < 52; ++a)
        for (std::uint8_t b = a + 1; b < 52; ++b) all.push_back(make_combo(card_from_id(a), card_from_id(b)));
    const std::vector<Combo> hero(all.begin(), all.begin() + 300), villain(all.end() - 200, all.end());
    const std::vector<double> hw(300, 1.0), vw(200, 1.0);
    const EquityMatrix m = build_equity_matrix(hero, villain, board({"2c", "7d", "9h"}), hw, vw);
    // Counts only the element bytes of each vector, not its capacity.
    auto bytes = [](const auto& v) { return v.size() * sizeof(v[0]); };
    const std::uint64_t held = bytes(m.equity) + bytes(m.equity_t) + bytes(m.overlap) + bytes(m.overlap_t) +
                               bytes(m.sparse.row_start) + bytes(m.sparse.col) + bytes(m.sparse.val) +
                               bytes(m.sparse_t.row_start) + bytes(m.sparse_t.col) + bytes(m.sparse_t.val) +
                               bytes(m.hero_weights) + bytes(m.villain_weights);
    // The estimate must bound the real element bytes from above while staying under twice them.
    EXPECT_GE(equity_matrix_bytes(300, 200), held);
    EXPECT_LT(equity_matrix_bytes(300, 200), held * 2);
    // 2^40 times 2^40 is 2^80, beyond 64 bits, so the estimate saturates at the largest uint64
    // instead of wrapping.
    EXPECT_EQ(equity_matrix_bytes(std::uint64_t{1} << 40, std::uint64_t{1} << 40),
              std::numeric_limits<std::uint64_t>::max());
}

TEST(EquityMatrix, DenseFromSeventyFivePercent) {
    struct Case {
        std::size_t blocked;
        bool dense;
    };
    // 20 x 20 pairs: 100 blocked is exactly 75 % possible.
    for (const Case c : {Case{100, true}, Case{101, false}, Case{0, true}, Case{400, false}}) {
        std::vector<float> shares(400, 1.0f);
        std::vector<std::uint8_t> blocked(400, 0);
        // All shares are 1, so only the number of blocked pairs changes between cases.
        for (std::size_t k = 0; k < c.blocked; ++k) blocked[k] = 1;
        // Empty weight vectors are accepted here.
        const EquityMatrix m = assemble_equity_matrix(20, 20, shares, blocked, {}, {});
        EXPECT_EQ(m.dense, c.dense) << c.blocked << " blocked";
        // Density is possible pairs over 400, times 100: blocking 100 gives exactly 75 and is
        // dense, blocking 101 gives 74.75 and is not, and blocking all 400 gives 0.
        EXPECT_DOUBLE_EQ(m.density_pct, (400.0 - c.blocked) / 4.0);
    }
}

TEST(EquityMatrix, AssemblyZeroesBlockedPairsInEveryShape) {
    // Shares of blocked pairs are given but must not show anywhere.
    const std::vector<float> shares = {1.0f, 0.5f, 0.0f, 1.0f, 1.0f, 0.5f};
    const std::vector<std::uint8_t> blocked = {0, 1, 0, 1, 0, 0};
    const std::vector<double> hw = {2.0, 3.0}, vw = {0.5, 0.25, 0.125};
    // The matrix is 2 heroes by 3 villains; pairs (0,1) and (1,0) are blocked, at flat positions 1
    // and 3.
    const EquityMatrix m = assemble_equity_matrix(2, 3, shares, blocked, hw, vw);
    // The given shares 0.5 and 1.0 at the blocked positions become 0.
    EXPECT_EQ(m.equity, (std::vector<float>{1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.5f}));
    EXPECT_EQ(m.overlap, (std::vector<float>{1, 0, 1, 0, 1, 1}));
    // Transposed row j lists heroes 0 and 1: (1.0, blocked 0), then (blocked 0, 1.0), then (0.0,
    // 0.5).
    EXPECT_EQ(m.equity_t, (std::vector<float>{1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.5f}));
    EXPECT_EQ(m.overlap_t, (std::vector<float>{1, 0, 0, 1, 1, 1}));
    EXPECT_EQ(m.sparse.row_start, (std::vector<std::int32_t>{0, 2, 4}));
    EXPECT_EQ(m.sparse.col, (std::vector<std::uint16_t>{0, 2, 1, 2}));
    // The share 0 of possible pair (0,2) stays an entry.
    EXPECT_EQ(m.sparse.val, (std::vector<float>{1.0f, 0.0f, 1.0f, 0.5f}));
    EXPECT_EQ(m.sparse_t.row_start, (std::vector<std::int32_t>{0, 1, 2, 4}));
    EXPECT_EQ(m.sparse_t.col, (std::vector<std::uint16_t>{0, 1, 0, 1}));
    EXPECT_EQ(m.sparse_t.val, (std::vector<float>{1.0f, 1.0f, 0.0f, 0.5f}));
    EXPECT_EQ(m.hero_weights, hw);
    EXPECT_EQ(m.villain_weights, vw);
}

TEST(CsrMatrix, BuildsFromFlags) {
    const std::vector<float> values = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f};
    const std::vector<std::uint8_t> flags = {0, 1, 0, 1, 1, 0};
    // Flags mark the entries to leave out: over 2 x 3, row 0 keeps columns 0 and 2 and row 1 keeps
    // only column 2, so row_start is {0, 2, 3}.
    const CsrMatrix m = build_csr_matrix(2, 3, values, flags);
    EXPECT_EQ(m.row_start, (std::vector<std::int32_t>{0, 2, 3}));
    EXPECT_EQ(m.col, (std::vector<std::uint16_t>{0, 2, 2}));
    EXPECT_EQ(m.val, (std::vector<float>{0.1f, 0.3f, 0.6f}));

    // Zero columns still give one start per row plus one, all 0; zero rows give {0}.
    EXPECT_EQ(build_csr_matrix(3, 0, {}, {}).row_start, std::vector<std::int32_t>(4, 0));
    EXPECT_EQ(build_csr_matrix(0, 3, {}, {}).row_start, std::vector<std::int32_t>{0});
    // Five flags for six values is a size mismatch.
    EXPECT_THROW(build_csr_matrix(2, 3, values, std::vector<std::uint8_t>(5, 0)), std::invalid_argument);
    // Column indices are stored as uint16, which cannot index 65537 columns, so the build refuses
    // with length_error.
    EXPECT_THROW(build_csr_matrix(1, 65537, std::vector<float>(65537), std::vector<std::uint8_t>(65537)),
                 std::length_error);
}

}  // namespace
}  // namespace tevlo
