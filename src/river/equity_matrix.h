// Showdown results of every hero combo against every villain combo on one
// board, in dense and sparse shapes, with the range weights.
//
// A pair is blocked when either combo holds a board card or the two combos
// share a card. Blocked pairs are 0 in all four dense lists and absent from
// both sparse forms. equity_t and sparse_t still carry the hero's share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "poker/cards.h"

namespace tevlo {

// Compressed sparse rows: row r's entries are row_start[r] .. row_start[r+1]-1.
struct CsrMatrix {
    std::vector<std::int32_t> row_start;
    std::vector<std::uint16_t> col;  // ascending within a row
    std::vector<float> val;
};

struct EquityMatrix {
    std::vector<float> equity;     // h x v, hero-major: hero share 1 / 0.5 / 0
    std::vector<float> equity_t;   // v x h, villain-major, still the hero's share
    std::vector<float> overlap;    // h x v: 1 possible, 0 blocked
    std::vector<float> overlap_t;  // v x h
    CsrMatrix sparse;              // h rows, v columns
    CsrMatrix sparse_t;            // v rows, h columns
    std::vector<double> hero_weights;
    std::vector<double> villain_weights;
    std::uint64_t hero_count = 0;
    std::uint64_t villain_count = 0;
    double density_pct = 0.0;  // possible pairs as a share of h x v, in percent
    bool dense = false;        // density_pct >= 75
};

// The river solve's pair table, hero-major, entry i * stride + j.
struct PairTable {
    std::vector<std::uint8_t> blocked;  // 1 when the pair cannot meet
    std::vector<float> equity;          // hero share; 0 when blocked by the board
    std::uint64_t stride = 0;           // villain combo count
};

// Upper bound of the bytes one matrix of h x v combos holds (every pair
// possible), so that a solve can refuse a spot that will not fit before it
// builds its matrices. Saturates at UINT64_MAX.
std::uint64_t equity_matrix_bytes(std::uint64_t h, std::uint64_t v);

// Board given as card ids (3 to 5 cards). Throws std::invalid_argument for
// another card count or an id past 51, std::length_error for a combo list
// longer than 65536.
EquityMatrix build_equity_matrix(std::span<const Combo> hero, std::span<const Combo> villain,
                                 std::span<const std::uint8_t> board,
                                 std::span<const double> hero_weights,
                                 std::span<const double> villain_weights);

// Board given as slots; the first n (3, 4 or 5) are used.
EquityMatrix build_equity_matrix(std::span<const Combo> hero, std::span<const Combo> villain,
                                 const BoardCards& board, std::size_t n,
                                 std::span<const double> hero_weights,
                                 std::span<const double> villain_weights);

// shares and blocked are h x v, hero-major; blocked is 1 for a blocked pair.
EquityMatrix assemble_equity_matrix(std::size_t h, std::size_t v, std::span<const float> shares,
                                    std::span<const std::uint8_t> blocked,
                                    std::span<const double> hero_weights,
                                    std::span<const double> villain_weights);

// Keeps the entries whose flag is 0. values and blocked are rows x cols,
// row-major. cols must not exceed 65536.
CsrMatrix build_csr_matrix(std::size_t rows, std::size_t cols, std::span<const float> values,
                           std::span<const std::uint8_t> blocked);

}  // namespace tevlo
