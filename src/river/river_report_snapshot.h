// Detail snapshots: one file per snapshot iteration of a river solve with the
// exploitability, the villain's answers to the hero's bets, every hero combo's
// root strategy, EVs and matchups, the average strategy at every decision
// node, and the per-node trace of a traced iteration.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "river/equity_matrix.h"
#include "river/node_keys.h"
#include "river/river_cfr_maps.h"
#include "river/river_trace.h"
#include "river/river_tree.h"

namespace tevlo {

// Everything is read only; h and v are the sizes of the weight lists.
struct DetailSnapshotInputs {
    std::uint64_t t = 0;
    std::span<const double> hero_weights;
    std::span<const double> villain_weights;
    const PairTable* table = nullptr;
    double pot = 0.0;
    std::span<const double> bet_sizes;
    const GameTree* tree = nullptr;
    const StrategySumMaps* strategy_sums = nullptr;
    const RegretMaps* regrets = nullptr;
    const ActionEvSumMaps* ev_sums = nullptr;
    std::span<const std::string> hero_texts;
    std::span<const std::string> villain_texts;
    const RiverNodeKeys* node_keys = nullptr;
    const CfrTrace* trace = nullptr;
};

// dir / "solver_debug_report_iter__" + t with at least three digits + ".txt".
std::filesystem::path detail_snapshot_path(const std::filesystem::path& dir, std::uint64_t t);

// The snapshot's main text (without the per-node trace).
std::string detail_snapshot_text(const DetailSnapshotInputs& in);

// The per-node trace section: a header and one node-table dump per record,
// records ordered by hero text, then node key (stable).
std::string snapshot_trace_text(const DetailSnapshotInputs& in);

// Writes the snapshot of iteration t into the report folder and says so on
// the console; a file that cannot be created is reported on standard error.
void write_detail_snapshot(const DetailSnapshotInputs& in);

}  // namespace tevlo
