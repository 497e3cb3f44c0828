// Small multi-street spots for the engine tests: a flop with a few turn cards
// and a few river cards per turn card, real equity matrices for every board,
// and the flop tree over them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "flop/cfr_storage.h"
#include "flop/flop_tree.h"
#include "poker/hand_parse.h"
#include "river/equity_matrix.h"

namespace tevlo::engine_test {

struct MiniSpot {
    std::vector<std::uint8_t> flop;
    std::vector<std::uint8_t> turns;
    std::vector<std::vector<std::uint8_t>> rivers;  // per turn card
    std::vector<Combo> hero, villain;
    std::vector<std::string> hero_texts, villain_texts;
    std::vector<double> hero_weights, villain_weights;
    EquityMatrix flop_matrix;
    std::vector<EquityMatrix> turn_matrices;
    std::vector<EquityMatrix> runout_matrices;  // turn x rivers_per_turn + river
    std::uint64_t rivers_per_turn = 0;
    FlopTree tree;
    double pot = 0.0;
};

inline std::uint8_t card(const char* text) { return *parse_card(text); }

inline std::vector<std::uint8_t> cards(const std::vector<std::string>& texts) {
    std::vector<std::uint8_t> out;
    for (const std::string& t : texts) out.push_back(*parse_card(t));
    return out;
}

// Every two-card combo of the given ranks (upper-case rank characters), as
// hand strings; combos on the flop are dropped by make_mini_spot.
inline std::vector<std::string> hand_texts_of_ranks(const std::string& ranks) {
    std::vector<std::string> cards_;
    for (char r : ranks)
        for (char s : std::string("cdhs")) cards_.push_back(std::string{r, s});
    std::vector<std::string> out;
    for (std::size_t a = 0; a < cards_.size(); ++a)
        for (std::size_t b = a + 1; b < cards_.size(); ++b) out.push_back(cards_[a] + cards_[b]);
    return out;
}

// Every river list must have the same length. Weights cycle through the given
// list (1.0 when empty).
inline MiniSpot make_mini_spot(const std::vector<std::string>& flop, const std::vector<std::string>& turns,
                               const std::vector<std::vector<std::string>>& rivers,
                               const std::vector<std::string>& hero, const std::vector<std::string>& villain,
                               double pot, double stack, std::vector<double> flop_sizes,
                               std::vector<double> turn_sizes, std::vector<double> river_sizes,
                               const std::vector<double>& hero_w = {}, const std::vector<double>& villain_w = {}) {
    MiniSpot s;
    s.flop = cards(flop);
    s.turns = cards(turns);
    for (const auto& r : rivers) s.rivers.push_back(cards(r));
    BoardCards board;
    for (std::size_t k = 0; k < s.flop.size(); ++k) board.slots[k] = s.flop[k];
    for (const ParsedHand& p : remove_board_blocked(parse_hands(hero), board)) {
        s.hero.push_back(p.combo);
        s.hero_texts.push_back(p.text);
    }
    for (const ParsedHand& p : remove_board_blocked(parse_hands(villain), board)) {
        s.villain.push_back(p.combo);
        s.villain_texts.push_back(p.text);
    }
    for (std::size_t i = 0; i < s.hero.size(); ++i)
        s.hero_weights.push_back(hero_w.empty() ? 1.0 : hero_w[i % hero_w.size()]);
    for (std::size_t i = 0; i < s.villain.size(); ++i)
        s.villain_weights.push_back(villain_w.empty() ? 1.0 : villain_w[i % villain_w.size()]);

    auto matrix_on = [&](std::vector<std::uint8_t> b) {
        return build_equity_matrix(s.hero, s.villain, b, s.hero_weights, s.villain_weights);
    };
    s.flop_matrix = matrix_on(s.flop);
    s.rivers_per_turn = s.rivers.empty() ? 0 : s.rivers.front().size();
    for (std::size_t t = 0; t < s.turns.size(); ++t) {
        std::vector<std::uint8_t> b = s.flop;
        b.push_back(s.turns[t]);
        s.turn_matrices.push_back(matrix_on(b));
        for (std::uint8_t r : s.rivers[t]) {
            std::vector<std::uint8_t> b5 = b;
            b5.push_back(r);
            s.runout_matrices.push_back(matrix_on(b5));
        }
    }
    s.pot = pot;
    s.tree = build_flop_tree(pot, stack, stack, flop_sizes, turn_sizes, river_sizes, s.turns.size(),
                             s.rivers_per_turn);
    return s;
}

// A spot of 2 turn cards x 2 river cards with small ranges, cheap enough to
// solve to a low exploitability in a test.
inline MiniSpot tiny_flop_spot() {
    return make_mini_spot({"Ks", "7h", "2d"}, {"9c", "Qd"}, {{"3s", "Ah"}, {"3s", "8h"}},
                          {"AcAd", "KdQc", "7c7d", "JcTc", "5s4s", "QhJh"},
                          {"KhKc", "AsKc", "8c8d", "9s8s", "Td9d", "TcTh"}, 10.0, 30.0, {0.5}, {1.0}, {1.0});
}

}  // namespace tevlo::engine_test
