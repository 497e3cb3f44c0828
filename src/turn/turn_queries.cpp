#include "turn/turn_queries.h"

#include <mutex>

#include "turn/retained_turn_solve.h"

namespace tevlo {
namespace {

struct RiverStreet {
    std::size_t index = 0;
    std::uint64_t root = 0;
};

// Child i of the chance node the keys lead to, i the river card's position.
std::optional<RiverStreet> find_river_street(const TurnSolveState& s, std::span<const std::string> keys,
                                             const std::string& card) {
    const auto i = position_of_name(s.river_cards, card);
    if (!i) return std::nullopt;
    const auto f = walk_to_chance_node(s.tree.nodes, s.root, keys);
    if (!f) return std::nullopt;
    const auto child = chance_child(s.tree.nodes, *f, *i);
    if (!child) return std::nullopt;
    return RiverStreet{*i, *child};
}

}  // namespace

std::optional<RiverBundle> query_turn_river_bundle(std::span<const std::string> turn_sub_path_keys,
                                                   const std::string& river_card) {
    RetainedTurnSolve& slot = retained_turn_solve();
    std::lock_guard lock(slot.mutex);
    if (!slot.state) return std::nullopt;
    const TurnSolveState& s = *slot.state;
    const auto street = find_river_street(s, turn_sub_path_keys, river_card);
    if (!street) return std::nullopt;
    return build_river_bundle(s.tree.nodes, s.storage, street->root, s.hero_combo_texts, s.villain_combo_texts);
}

std::optional<LocalNodeEv> query_local_node_ev_turn(const std::string& river_card,
                                                    std::span<const std::string> turn_sub_path_keys) {
    RetainedTurnSolve& slot = retained_turn_solve();
    std::lock_guard lock(slot.mutex);
    if (!slot.state) return std::nullopt;
    const TurnSolveState& s = *slot.state;
    const auto street = find_river_street(s, turn_sub_path_keys, river_card);
    if (!street || street->index >= s.river_matrices.size()) return std::nullopt;
    // The river matrices sit at first index 0 with the river count as stride.
    const LocalEvQuery q{s.tree.nodes,
                         s.storage,
                         street->root,
                         s.river_matrices[street->index],
                         s.river_matrices,
                         s.river_count,
                         0,
                         s.turn_matrix.hero_weights,
                         s.turn_matrix.villain_weights,
                         s.hero_combo_texts,
                         s.villain_combo_texts,
                         s.pot};
    return local_node_ev(q);
}

}  // namespace tevlo
