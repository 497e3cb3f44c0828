// Small river spots for the CFR tests: parsed combos, pair table, weights and
// hand strengths, built the way the river solve builds them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "poker/hand_parse.h"
#include "river/equity_matrix.h"
#include "river/river_action_ev.h"
#include "river/river_cfr_loop.h"
#include "river/river_cfr_session.h"
#include "river/river_results.h"
#include "river/river_solve.h"

namespace tevlo::testing_spots {

// Fields are parallel by index: hero_texts[i], hero_weights[i] and hero_strength[i] all describe
// hero[i], and likewise on the villain side.
struct Spot {
    BoardCards board;
    std::vector<Combo> hero;
    std::vector<Combo> villain;
    std::vector<std::string> hero_texts;
    std::vector<std::string> villain_texts;
    PairTable table;
    std::vector<double> hero_weights;
    std::vector<double> villain_weights;
    std::vector<std::uint32_t> hero_strength;
    std::vector<std::uint32_t> villain_strength;
    double pot = 100.0;
    double stack = 100.0;
    std::vector<double> sizes;
};

inline Spot make_spot(const std::vector<std::string>& hero, const std::vector<std::string>& villain,
                      const std::vector<std::string>& board, double pot, double stack,
                      std::vector<double> sizes) {
    Spot s;
    // At most five board strings are parsed, one per slot.
    for (std::size_t k = 0; k < board.size() && k < 5; ++k) s.board.slots[k] = *parse_card(board[k]);
    // Combos sharing a card with the board are dropped before anything is stored, so indices count
    // only the surviving combos.
    for (const ParsedHand& h : remove_board_blocked(parse_hands(hero), s.board)) {
        s.hero.push_back(h.combo);
        s.hero_texts.push_back(h.text);
    }
    for (const ParsedHand& h : remove_board_blocked(parse_hands(villain), s.board)) {
        s.villain.push_back(h.combo);
        s.villain_texts.push_back(h.text);
    }
    // The pair table is built from the filtered lists, so its flat index i * villain.size() + j
    // lines up with hero and villain.
    s.table = build_river_pair_table(s.hero, s.villain, s.board);
    // Every combo starts with weight 1; tests that need other weights overwrite these.
    s.hero_weights.assign(s.hero.size(), 1.0);
    s.villain_weights.assign(s.villain.size(), 1.0);
    s.hero_strength = river_hand_values(s.hero, s.board);
    s.villain_strength = river_hand_values(s.villain, s.board);
    s.pot = pot;
    s.stack = stack;
    s.sizes = std::move(sizes);
    return s;
}

// Every two-card combo of the given ranks (upper-case rank characters) that
// misses the board, as hand strings.
inline std::vector<std::string> combos_of(const std::string& ranks, const std::vector<std::string>& board) {
    // Each rank is crossed with the four suits, skipping board cards; ranks "AK" on a board with
    // Ks keep seven cards and give 21 pairs, pocket pairs included.
    const std::string suits = "cdhs";
    std::vector<std::string> cards;
    for (char r : ranks)
        for (char s : suits) {
            const std::string c{r, s};
            bool on_board = false;
            for (const std::string& b : board) on_board = on_board || b == c;
            if (!on_board) cards.push_back(c);
        }
    std::vector<std::string> out;
    for (std::size_t a = 0; a < cards.size(); ++a)
        for (std::size_t b = a + 1; b < cards.size(); ++b) out.push_back(cards[a] + cards[b]);
    return out;
}

// With strengths false both strength lists are passed empty, which the step tests use to force the
// dense equity matrix instead of the prefix form.
inline RiverCfrSession session_of(const Spot& s, bool strengths = true) {
    return prepare_river_cfr(s.hero.size(), s.villain.size(), s.hero_weights, s.villain_weights, s.table,
                             s.pot, s.stack, s.sizes, strengths ? s.hero_strength : std::vector<std::uint32_t>{},
                             strengths ? s.villain_strength : std::vector<std::uint32_t>{});
}

// The results stage's inputs for a spot solved with the given weights.
inline RiverResultInputs result_inputs(const Spot& s, const RiverCfrResult& r, const RiverActionEvs& evs,
                                       std::span<const double> hero_weights,
                                       std::span<const double> villain_weights) {
    // The result keeps pointers into r and evs and views of the weight spans, so all of them must
    // outlive it.
    RiverResultInputs in;
    in.tree = &r.tree;
    in.root_strategies = &r.root_strategies;
    in.hero_strategy = &r.hero_strategy;
    in.villain_strategy = &r.villain_strategy;
    in.action_evs = &evs;
    in.hero_weights = hero_weights;
    in.villain_weights = villain_weights;
    in.hero_texts = s.hero_texts;
    in.villain_texts = s.villain_texts;
    in.bet_sizes = s.sizes;
    return in;
}

}  // namespace tevlo::testing_spots
