/*
 * Answers queries from the retained flop solve by walking from the flop root down to a turn street
 * root and, when asked, on to a river street root. turn_root and river_root do the same three
 * steps: find the card name's position among the cards dealt at that point, follow the action keys
 * to a node of the expected level, and step into that card's child of the chance node there.
 * Either gives nothing on an unknown card, a line that ends at another level, or a position past
 * the chance node's children. The public queries run inside query_retained, which supplies the
 * retained state and its row source.
 */
#include "flop/solve/flop_queries.h"

#include <mutex>

#include "flop/results/flop_solve_state.h"
#include "flop/results/street_rows.h"

namespace tevlo {
namespace {

std::optional<RowFrame> turn_root(const RowSource& src, const FlopSolveState& s, const std::vector<std::string>& keys,
                                  const std::string& turn_card) {
    // The position is the turn card's index in s.turn_cards, which lists the turn cards in the
    // same order as the chance node's children.
    const auto i = position_of_name(s.turn_cards, turn_card);
    if (!i) return std::nullopt;
    const auto line = follow_keys(src, root_frame(src), keys);
    // The flop line has to end on level 0, the flop street, because the node it reaches is then
    // read as the chance node that deals the turn.
    if (!line || line->at.level != 0) return std::nullopt;
    const auto& c = std::get<Chance>(s.shapes.tree.nodes[line->at.node]);
    // A card known by name but past the node's children gives nothing, so dealt_frame never gets
    // an index out of range.
    if (*i >= c.children.size()) return std::nullopt;
    return dealt_frame(src, *line, *i);
}

std::optional<RowFrame> river_root(const RowSource& src, const FlopSolveState& s, const RowFrame& turn,
                                   const std::vector<std::string>& keys, const std::string& river_card) {
    // The turn frame's context is the turn card's index. The river names are pushed per turn in
    // that same order, so this picks that turn's river list.
    const std::uint64_t t = turn.at.ctx;
    if (t >= s.river_cards_by_turn.size()) return std::nullopt;
    const auto r = position_of_name(s.river_cards_by_turn[t], river_card);
    if (!r) return std::nullopt;
    const auto line = follow_keys(src, turn, keys);
    // The turn line has to end on level 1, the turn street, where the chance node deals the river.
    if (!line || line->at.level != 1) return std::nullopt;
    const auto& c = std::get<Chance>(s.shapes.tree.nodes[line->at.node]);
    if (*r >= c.children.size()) return std::nullopt;
    return dealt_frame(src, *line, *r);
}

}  // namespace

std::optional<LocalNodeEv> query_local_node_ev(const std::vector<std::string>& path_keys,
                                               const std::string& turn_card,
                                               const std::optional<std::string>& river_card,
                                               const std::vector<std::string>& turn_sub_path_keys) {
    return query_retained(retained_flop_solve(), [&](const FlopSolveState& s, const RowSource& src) -> std::optional<LocalNodeEv> {
        auto node = turn_root(src, s, path_keys, turn_card);
        // A river card is looked up only below a turn root that was found, and turn_sub_path_keys
        // is followed from that turn root rather than from the flop root.
        if (node && river_card) node = river_root(src, s, *node, turn_sub_path_keys, *river_card);
        if (!node) return std::nullopt;
        return local_node_ev(src, *node);
    });
}

std::optional<RiverBundle> query_flop_river_card_bundle(const std::vector<std::string>& path_keys,
                                                        const std::string& turn_card,
                                                        const std::vector<std::string>& turn_sub_path_keys,
                                                        const std::string& river_card) {
    return query_retained(retained_flop_solve(), [&](const FlopSolveState& s, const RowSource& src) -> std::optional<RiverBundle> {
        const auto turn = turn_root(src, s, path_keys, turn_card);
        // When the turn root is missing, the river lookup is skipped and the query gives nothing.
        const auto river = turn ? river_root(src, s, *turn, turn_sub_path_keys, river_card) : std::nullopt;
        if (!river) return std::nullopt;
        return river_street_bundle(src, *river);
    });
}

}  // namespace tevlo
