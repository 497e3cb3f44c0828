// The two queries on the retained turn solve: the strategy bundle of the
// river street below one river card, and per-hand-class EVs at its root.
// Each holds the retained solve's lock for its whole run.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "common/records.h"
#include "flop/results/flop_results_queries.h"

namespace tevlo {

// Both answer nothing when there is no retained turn solve, the card is not
// one of its river cards (exact text) or the keys do not lead from the turn
// root to a river deal with that child.
std::optional<RiverBundle> query_turn_river_bundle(std::span<const std::string> turn_sub_path_keys,
                                                   const std::string& river_card);
std::optional<LocalNodeEv> query_local_node_ev_turn(const std::string& river_card,
                                                    std::span<const std::string> turn_sub_path_keys);

}  // namespace tevlo
