// The working state of a river CFR+ run: the tree, its node names, the
// equity matrix, the tables and the batched step's plan; and one ordinary
// iteration over it. The loop (river_cfr_loop.h) and the benchmark drive it.
#pragma once

#include <cstdint>
#include <span>

#include "river/equity_matrix.h"
#include "river/node_keys.h"
#include "river/river_batched_step.h"
#include "river/river_cfr_storage.h"
#include "river/river_tree.h"

namespace tevlo {

struct RiverCfrSession {
    GameTree tree;
    DecisionStates states;
    RiverNodeKeys node_keys;
    EquityMatrix matrix;
    RiverCfrStorage storage;
    RiverStepPlan plan;  // unusable for trees with merged nodes
};

// Bytes a run on this tree with h and v combos needs (matrices, tables, step
// buffers), estimated before anything is allocated.
std::uint64_t river_cfr_memory_bytes(const GameTree& tree, std::uint64_t h, std::uint64_t v);

// Builds the tree (bet_sizes must not be empty), node names, matrix, zero
// tables and plan. The pair table holds h x v entries. The hand strengths of
// the combos (hand values on the board), when given, speed up the step.
RiverCfrSession prepare_river_cfr(std::uint64_t h, std::uint64_t v,
                                  std::span<const double> hero_weights,
                                  std::span<const double> villain_weights, const PairTable& table,
                                  double pot, double stack, std::span<const double> bet_sizes,
                                  std::span<const std::uint32_t> hero_strength = {},
                                  std::span<const std::uint32_t> villain_strength = {});

// One ordinary iteration t from the root; strategy sums grow when t > warmup.
void river_cfr_iteration(RiverCfrSession& session, std::uint64_t t, std::uint64_t warmup);

}  // namespace tevlo
