// What the page shows for one decision node of a solved multi-street tree:
// the node's action keys and, per combo of the acting player, a strategy row
// (one frequency per action, an EV per action, the combo's equity).
//
// Action keys: "check", "fold", "call", "bet_{i}" and "raise_{i}" with i the
// 0-based index of the size in the street's bet-size list.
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

std::string action_key(const Action& a);

// One key per edge in edge order; empty for a node that is not a Decision.
// Throws std::out_of_range for an index outside the list.
std::vector<std::string> action_labels(std::span<const TreeNode> nodes, std::uint64_t node);

// One row per combo text, one action per key, in order; ev and equity 0. The
// frequencies are the average strategy (strategy sum / den when den exceeds
// 1e-12, else the positive regrets normalised, else uniform over the node's
// actions); keys beyond the node's action count get 0. At a node that is
// not a decision of the requested player every frequency is 1 / (number of
// keys). No keys give no rows. Throws std::out_of_range for a node outside
// the storage's slots.
std::vector<ComboResult> strategy_rows(const CfrStorage& storage, std::uint64_t node, bool is_hero,
                                       std::span<const std::string> combo_texts,
                                       std::span<const std::string> action_keys);

// Sets every row's equity: its showdown share against the opponent's
// weighted combos it can meet (weights beyond the list count 1), or 0.5 when
// those weights sum to at most 1e-9. Hero rows read matrix rows, villain rows
// matrix columns.
void fill_row_equity(std::vector<ComboResult>& rows, const EquityMatrix& matrix, bool is_hero,
                     std::span<const float> opponent_weights);

std::vector<float> to_f32_list(std::span<const double> values);

// Rows at the child of every Bet edge of a node, in edge order (Raise edges
// give none): the acting player's rows there with equity filled against the
// opponent's weights and every action's ev set to the combo's entry of
// `values` (0 past its end). A child where the player does not act gives an
// empty or uniform list, which still takes its place.
std::vector<std::vector<ComboResult>> collect_hero_bet_rows(
    std::span<const Edge> edges, std::span<const TreeNode> nodes, const CfrStorage& storage,
    std::span<const std::string> hero_texts, const EquityMatrix& matrix,
    std::span<const float> villain_weights, std::span<const float> hero_values);

std::vector<std::vector<ComboResult>> collect_villain_bet_rows(
    std::span<const Edge> edges, std::span<const TreeNode> nodes, const CfrStorage& storage,
    std::span<const std::string> villain_texts, const EquityMatrix& matrix,
    std::span<const float> hero_weights, std::span<const float> villain_values);

// Steps over a node's edges from `cursor`, moving it on. next_bet_rows skips
// edges that are not Bet and yields the hero rows at the next Bet child
// (ev and equity 0); next_labelled_edge skips Fold edges and yields the next
// edge's key and child. Both yield nothing once the edges are used up.
std::optional<std::vector<ComboResult>> next_bet_rows(std::span<const Edge> edges, std::size_t& cursor,
                                                      std::span<const TreeNode> nodes,
                                                      const CfrStorage& storage,
                                                      std::span<const std::string> hero_texts);
std::optional<std::pair<std::string, std::uint64_t>> next_labelled_edge(std::span<const Edge> edges,
                                                                        std::size_t& cursor);

}  // namespace tevlo
