/*
 * Sets up a river CFR+ run and runs one iteration of it. prepare_river_cfr builds its parts in
 * dependency order: the tree, the decision states from the tree, the node keys from both, the
 * equity matrix from the pair table and weights, and the zeroed tables sized from the tree's
 * nodes. Last comes the step plan, which needs the tree, matrix and storage. river_cfr_iteration
 * sends each iteration to the batched step when the plan is usable and to the recursive traversal
 * otherwise. river_cfr_memory_bytes adds the storage and plan estimates to a per-pair and
 * per-combo base.
 */
#include "river/river_cfr_session.h"

#include <limits>

#include "river/river_cfr_step.h"

namespace tevlo {
namespace {

// Returns a + b, or UINT64_MAX when the sum would wrap; for example a = UINT64_MAX - 1 and b = 2
// gives UINT64_MAX.
std::uint64_t sat_add(std::uint64_t a, std::uint64_t b) {
    return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max()
                                                             : a + b;
}

}  // namespace

std::uint64_t river_cfr_memory_bytes(const GameTree& tree, std::uint64_t h, std::uint64_t v) {
    // Pair table (byte + float), four dense float lists, two sparse forms.
    const std::uint64_t pairs = h * v;
    // Each pair costs 5 + 16 + 12 = 33 bytes and each combo of either side 16 bytes; for example h
    // = 100 and v = 200 gives 20000 * 33 + 300 * 16 = 664800 bytes.
    std::uint64_t bytes = pairs * 5 + pairs * 16 + pairs * 12 + (h + v) * 16;
    bytes = sat_add(bytes, river_cfr_storage_bytes(tree.nodes, h, v));
    bytes = sat_add(bytes, river_step_plan_bytes(tree, h, v));
    return bytes;
}

RiverCfrSession prepare_river_cfr(std::uint64_t h, std::uint64_t v,
                                  std::span<const double> hero_weights,
                                  std::span<const double> villain_weights, const PairTable& table,
                                  double pot, double stack, std::span<const double> bet_sizes,
                                  std::span<const std::uint32_t> hero_strength,
                                  std::span<const std::uint32_t> villain_strength) {
    RiverCfrSession s;
    s.tree = build_river_tree(pot, stack, stack, bet_sizes, kRiverNodeLimit);
    s.states = decision_states(s.tree, bet_sizes, street_root_state(pot, stack, stack));
    s.node_keys = build_river_node_keys(s.tree, s.states);
    s.matrix = assemble_equity_matrix(h, v, table.equity, table.blocked, hero_weights, villain_weights);
    s.storage = new_river_cfr_storage(s.tree.nodes, h, v);
    s.plan = build_river_step_plan(s.tree, s.matrix, s.storage, hero_strength, villain_strength);
    return s;
}

void river_cfr_iteration(RiverCfrSession& session, std::uint64_t t, std::uint64_t warmup) {
    if (session.plan.usable) {
        river_batched_iteration(session.plan, session.storage, t, warmup);
        return;
    }
    // The empty-tree check guards only the recursive path; the batched path is taken whenever the
    // plan reports itself usable.
    if (session.tree.nodes.empty()) return;
    std::vector<double> hero_values(session.storage.n_hero, 0.0);
    std::vector<double> villain_values(session.storage.n_villain, 0.0);
    // The root reaches are the players' range weights from the matrix. The root values land in the
    // two local vectors and are then dropped, so only the tables in storage carry the iteration's
    // result.
    river_cfr_traverse(session.tree.root, session.tree, session.matrix.hero_weights,
                       session.matrix.villain_weights, hero_values, villain_values, session.matrix,
                       session.storage, t, warmup);
}

}  // namespace tevlo
