/*
 * Answers two lookups into the retained turn solve by finding the river street's root frame below
 * a turn line and a river card, then handing that frame to the shared row builders. Each query
 * runs its lambda through query_retained on retained_turn_solve().
 */
#include "turn/turn_queries.h"

#include <mutex>

#include "flop/results/street_rows.h"
#include "turn/retained_turn_solve.h"

namespace tevlo {
namespace {

// The river street's root below the turn line `keys` and river card `card`.
std::optional<RowFrame> river_root(const RowSource& src, const TurnSolveState& s, std::span<const std::string> keys,
                                   const std::string& card) {
    // The card's position in the solve's river list is also the child index at the deal.
    const auto i = position_of_name(s.river_cards, card);
    if (!i) return std::nullopt;
    const auto line = follow_keys(src, root_frame(src), keys);
    if (!line) return std::nullopt;
    // The frame reached by the keys is read as a Chance node, and the card index must still fall
    // within its children.
    const auto& c = std::get<Chance>(s.shapes.tree.nodes[line->at.node]);
    if (*i >= c.children.size()) return std::nullopt;
    return dealt_frame(src, *line, *i);
}

}  // namespace

std::optional<RiverBundle> query_turn_river_bundle(std::span<const std::string> turn_sub_path_keys,
                                                   const std::string& river_card) {
    return query_retained(retained_turn_solve(), [&](const TurnSolveState& s, const RowSource& src) -> std::optional<RiverBundle> {
        const auto root = river_root(src, s, turn_sub_path_keys, river_card);
        if (!root) return std::nullopt;
        return river_street_bundle(src, *root);
    });
}

std::optional<LocalNodeEv> query_local_node_ev_turn(const std::string& river_card,
                                                    std::span<const std::string> turn_sub_path_keys) {
    return query_retained(retained_turn_solve(), [&](const TurnSolveState& s, const RowSource& src) -> std::optional<LocalNodeEv> {
        const auto root = river_root(src, s, turn_sub_path_keys, river_card);
        if (!root) return std::nullopt;
        return local_node_ev(src, *root);
    });
}

}  // namespace tevlo
