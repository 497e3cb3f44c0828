// The queries answered from the retained flop solve: the river street's
// bundle below one turn card and one river card, and per-hand-class EVs at a
// turn or river street root. Each holds the retained solve's lock for its
// whole run; none answers when there is no retained solve or a key or card
// does not lead to a node.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/records.h"
#include "flop/results/flop_results_queries.h"

namespace tevlo {

// The turn street root below the flop line `path_keys` and `turn_card`; with a
// river card, the river street root below it and the turn line
// `turn_sub_path_keys`.
std::optional<LocalNodeEv> query_local_node_ev(const std::vector<std::string>& path_keys,
                                               const std::string& turn_card,
                                               const std::optional<std::string>& river_card,
                                               const std::vector<std::string>& turn_sub_path_keys);

std::optional<RiverBundle> query_flop_river_card_bundle(const std::vector<std::string>& path_keys,
                                                        const std::string& turn_card,
                                                        const std::vector<std::string>& turn_sub_path_keys,
                                                        const std::string& river_card);

}  // namespace tevlo
