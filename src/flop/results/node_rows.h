// What the page shows for the decision nodes of a solved multi-street tree:
// per combo of the acting player one row with the average strategy, each
// action's EV (chips) and the combo's equity; and the walk positions (frames)
// that the result builders and node queries move through to reach a node.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "common/records.h"
#include "flop/tables/cfr_tables.h"
#include "flop/engine/engine_walk.h"
#include "flop/eval/eval_walks.h"

namespace tevlo {

struct RowSource {
    const Engine& e;
    const CfrTables& t;
    std::span<const std::string> hero_texts;
    std::span<const std::string> villain_texts;
};

// Runs fn(state, src) on a retained solve while holding its lock; nothing
// when no solve is retained. fn returns an optional answer.
template <class Slot, class Fn>
auto query_retained(Slot& slot, Fn&& fn) -> decltype(fn(*slot.state, std::declval<const RowSource&>())) {
    std::lock_guard lock(slot.mutex);
    if (!slot.state) return std::nullopt;
    const auto& state = *slot.state;
    const Engine e = state.engine();
    const RowSource src{e, state.tables, state.hero_combo_texts, state.villain_combo_texts};
    return fn(state, src);
}

// A position below a street root. The reaches are the players' true reaches
// (range weight times their strategies on the way), one per unit of the
// context; the products are the strategy products alone along the keys from
// the walk's start, one per combo (1.0 at the start; what node strategies
// report as weights).
struct RowFrame {
    At at;
    std::vector<double> hero_reach;
    std::vector<double> villain_reach;
    std::vector<float> hero_product;
    std::vector<float> villain_product;
    NodePath tokens;                // from the tree's root
    std::vector<std::string> keys;  // action keys from the street root
    std::uint64_t depth = 0;        // actions from the walk's start
};

// The tree's root: reaches are the range weights.
RowFrame root_frame(const RowSource& src);

// The frames below a decision node in edge order, Fold edges left out: the
// acting player's reach and product times his frequency of each action.
std::vector<RowFrame> child_frames(const RowSource& src, const RowFrame& f);

// Below a Chance node: the next street's root with card `ordinal` dealt; keys
// and depth start again, products are kept.
RowFrame dealt_frame(const RowSource& src, const RowFrame& chance, std::uint64_t ordinal);

// Follows the keys (one per decision) to the first Chance node; none when a
// key is not an action of its node, the keys run out first or a terminal is
// reached.
std::optional<RowFrame> follow_keys(const RowSource& src, RowFrame f, std::span<const std::string> keys);

// Rows of one player at the frame's node, one per combo in combo order, one
// action per key: frequencies from the average strategy (uniform for a combo
// not live at the context, or where the node is not that player's decision),
// each action's ev from the recorder entry of the frame's path (NaN where
// none exists). Equity is left at 0.
std::vector<ComboResult> frame_rows(const RowSource& src, const RowFrame& f, bool hero,
                                    std::span<const std::string> keys, const ActionEvRecorder* evs);

// Sets each row's equity: its showdown share against the opponent's reach
// (per unit at the frame's context) over every board still to come, each card
// dealt with its probability given both hands; 0.5 where the combo meets no
// opponent weight. Villain rows get the villain's share.
void fill_equity(const RowSource& src, const At& at, bool hero, std::span<const double> opponent_reach,
                 std::vector<ComboResult>& rows);

// Opponent reach per unit at a context from per-combo weights.
std::vector<double> unit_weights(const RowSource& src, bool hero, const At& at, std::span<const double> per_combo);

// Records the action EVs of the decision nodes below `f` on levels below
// `below_level` (one EV walk from f with its reaches); returns the
// recorder, keyed by tokens that start with f's.
ActionEvRecorder record_action_evs(const RowSource& src, const RowFrame& f, std::uint8_t below_level);

}  // namespace tevlo
