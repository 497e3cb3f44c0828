// The row sets the results and bundles show for one street: the rows at the
// street's root and one action below it, and the strategies of the street's
// deeper decision nodes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/records.h"
#include "flop/results/node_rows.h"

namespace tevlo {

// Sets the equity of rows built at a frame for one player.
using EquityFill = std::function<void(const RowFrame&, bool hero, std::vector<ComboResult>&)>;

struct StreetRows {
    std::vector<std::string> action_keys;  // of the root
    std::vector<ComboResult> hero;         // at the root
    std::vector<ComboResult> villain;      // after the hero's (first) check
    std::vector<std::vector<ComboResult>> hero_facing_bet_by_bet;     // after the check, per villain Bet edge
    std::vector<std::vector<ComboResult>> villain_facing_bet_by_bet;  // per hero Bet edge at the root
};

// Bet edges give one list each, in edge order (Raise edges none); a child
// where the player does not act gives a uniform list, which still takes its
// place.
StreetRows street_root_rows(const RowSource& src, const RowFrame& root, const ActionEvRecorder* evs,
                            const EquityFill& equity);

struct NodeListing {
    std::uint64_t min_depth = 0;
    bool once_per_node = false;      // a merged node only at its first visit
    bool last_edge_first = false;    // visiting order of a node's children
    bool products_as_weights = true; // else weights of 1.0
};

// Depth-first from `start`, stopping at Chance and terminal nodes.
std::vector<TurnNodeStrategy> node_strategies(const RowSource& src, const RowFrame& start, const NodeListing& listing,
                                              const ActionEvRecorder* evs, const EquityFill& equity);

// A street's bundle: its root rows (hero_facing_bet is the first of the
// facing-bet lists) and the given node strategies.
RiverBundle street_bundle(StreetRows rows, std::vector<TurnNodeStrategy> nodes);

// The first street's rows as a turn or flop result holds them.
void set_first_street_rows(SolveTurnOutput& out, StreetRows rows);

// The EVs of every action at decision nodes of levels below `below_level`,
// from one walk of the average strategies from the root; logs both players'
// average value per possible pair under `tag` (they sum to the pot). A
// complete capture of that same walk at these tables is taken instead of
// walking again.
ActionEvRecorder root_action_evs(const RowSource& src, const RowFrame& root, std::uint8_t below_level,
                                 const char* tag, EvCapture* walked = nullptr, double* hero_average = nullptr);

// A river street's bundle from its root frame, with the action EVs of its
// nodes and equities against the opponent's range weights.
RiverBundle river_street_bundle(const RowSource& src, const RowFrame& root);

}  // namespace tevlo
