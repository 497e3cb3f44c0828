// Answers about a retained multi-street solve, computed on demand: where a
// list of action keys leads, the strategy rows of a later street, and the
// per-hand-class EVs at a street root. Pure functions over a locked state.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "common/records.h"
#include "flop/cfr_storage.h"
#include "river/equity_matrix.h"
#include "river/river_tree.h"

namespace tevlo {

// Hand class → mean value, in order of first appearance.
using HandClassValues = std::vector<std::pair<std::string, double>>;

struct LocalNodeEv {
    HandClassValues hero_ev;
    HandClassValues villain_ev;
};

// Follows the keys from `start` (one key per decision) and returns the first
// Chance node met, even with keys left over; none when a key is not an action
// of its node, the keys run out first, or a terminal is reached.
std::optional<std::uint64_t> walk_to_chance_node(std::span<const TreeNode> nodes, std::uint64_t start,
                                                 std::span<const std::string> keys);

std::optional<std::size_t> position_of_name(std::span<const std::string> names, const std::string& name);

std::optional<std::uint64_t> chance_child(std::span<const TreeNode> nodes, std::uint64_t node, std::uint64_t ordinal);

// Live combos on a matrix's board: those with at least one possible opponent.
struct LiveMasks {
    std::vector<bool> hero;
    std::vector<bool> villain;
};
LiveMasks pair_mask_from_matrix(const EquityMatrix& m);

// Mean of value / divisor per hand class over the live combos (every live
// combo weighs the same). A divisor of magnitude at most 1e-18 counts as 1.
HandClassValues aggregate_by_hand_class(std::span<const std::string> texts, std::span<const double> values,
                                        const std::vector<bool>& mask, double divisor);

// The rows of the street that begins at `root` (ev and equity 0; node
// weights 1.0).
RiverBundle build_river_bundle(std::span<const TreeNode> nodes, const CfrStorage& storage, std::uint64_t root,
                               std::span<const std::string> hero_texts, std::span<const std::string> villain_texts);

// Everything one EV evaluation at a street root reads.
struct LocalEvQuery {
    std::span<const TreeNode> nodes;
    const CfrStorage& storage;
    std::uint64_t node = 0;
    const EquityMatrix& matrix;                      // the board of `node`
    std::span<const EquityMatrix> runout_matrices;  // the river cards below it
    std::uint64_t stride = 0;
    std::uint64_t first_index = 0;  // the dealt turn card
    std::span<const double> hero_reach;
    std::span<const double> villain_reach;
    std::span<const std::string> hero_texts;
    std::span<const std::string> villain_texts;
    double pot = 0.0;
};

// Both players' per-hand-class EVs under the average strategies, normalised
// so that the two sides' weighted values add up to the pot.
LocalNodeEv local_node_ev(const LocalEvQuery& q);

}  // namespace tevlo
