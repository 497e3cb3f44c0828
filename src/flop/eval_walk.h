// What the sequential evaluation walks of a solved multi-street tree share
// (the EV walk and the two best-response walks): the fixed inputs of a
// walk, the deal position, and the per-node helpers. These walks only read
// the tree, the matrices and the tables; every chance child is visited.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "flop/cfr_storage.h"
#include "flop/scratch_arena.h"
#include "river/equity_matrix.h"
#include "river/river_tree.h"

namespace tevlo {

// Below this reach sum a side is idle; a node where both sides are idle is
// left untouched.
inline constexpr double kIdleReach = 1e-10;

struct EvalWalk {
    std::span<const TreeNode> nodes;
    std::span<const EquityMatrix> runouts;
    std::uint64_t stride = 0;
    std::span<const EquityMatrix> first_card;
    const CfrStorage& storage;
    std::uint64_t h = 0;
    std::uint64_t v = 0;
    ScratchArena& arena;
};

// Where the walk stands in the deal: whether the first chance node has been
// passed, and the child index taken there.
struct DealPosition {
    bool first_card_dealt = false;
    std::uint64_t first_index = 0;
};

// Checks the node list, storage, matrices and list lengths of a walk's entry;
// throws std::invalid_argument naming `who`.
void check_eval_entry(std::string_view who, std::span<const TreeNode> nodes, const CfrStorage& storage,
                      const EquityMatrix& matrix, std::span<const EquityMatrix> first_card,
                      std::span<const EquityMatrix> runouts, std::size_t hero_len, std::size_t villain_len);

// The node, or std::out_of_range for an index outside the list.
const TreeNode& eval_node(const EvalWalk& w, std::uint64_t node);

bool side_idle(std::span<const double> reach);

// Matrix and deal position of chance child c.
const EquityMatrix& chance_child_board(const EvalWalk& w, const EquityMatrix& current, DealPosition at,
                                       std::uint64_t c, DealPosition& child_at);

// Average strategies of every combo of one player at a decision node with k
// edges, one k-wide row per combo (entries the tables do not supply are 0).
std::span<double> strategy_rows_of(EvalWalk& w, std::uint64_t node, bool hero, std::size_t k);

// The number of cards a chance node's n children are averaged over: a full
// deck deal (49 turn cards, or 48 river cards once the turn is dealt) leaves
// n - 4 cards that neither hand of a pair holds; any other list counts n.
double chance_divisor(std::size_t n, bool deals_river);

// Sum over n children turned into the chance average (see chance_divisor);
// zero when there are none.
void scale_by_child_count(std::span<double> sums, std::size_t n, bool deals_river);

}  // namespace tevlo
