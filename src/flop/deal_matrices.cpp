/*
 * Checks once, at a walk's entry, that the storage holds one slot per tree node and that the
 * current, first-card and runout matrices all have the storage's hero by villain shape. Each fault
 * throws std::invalid_argument naming the caller, the list, the position and the fault.
 */
#include "flop/deal_matrices.h"

#include <stdexcept>
#include <string>

#include <fmt/format.h>

namespace tevlo {
namespace {

// Sizes only: the checks run every iteration over every matrix, so they stay
// constant-time; the entries themselves come from the matrix builder.
bool csr_fits(const CsrMatrix& m, std::size_t rows) {
    // A CSR of 3 rows needs 4 row starts, beginning at 0 and ending at the entry count, with one
    // value per column index.
    if (m.row_start.size() != rows + 1 || m.col.size() != m.val.size()) return false;
    return m.row_start.front() == 0 && static_cast<std::size_t>(m.row_start.back()) == m.col.size();
}

std::string shape_fault(const EquityMatrix& m, std::uint64_t h, std::uint64_t v) {
    // Counts are checked first, since the list sizes below are judged against h * v. The first
    // failing check's message is returned, and an empty string means the matrix fits.
    if (m.hero_count != h || m.villain_count != v)
        return fmt::format("matrix of {}x{} combos, tables of {}x{}", m.hero_count, m.villain_count, h, v);
    const std::size_t pairs = h * v;
    if (m.equity.size() != pairs || m.overlap.size() != pairs || m.equity_t.size() != pairs ||
        m.overlap_t.size() != pairs)
        return "dense lists do not hold hero x villain entries";
    if (m.hero_weights.size() != h || m.villain_weights.size() != v)
        return "weight lists do not match the combo counts";
    // Sparse lists are checked only for a matrix that is not dense; the transposed one has a row
    // per villain combo.
    if (!m.dense && (!csr_fits(m.sparse, h) || !csr_fits(m.sparse_t, v)))
        return "sparse rows are malformed";
    return {};
}

}  // namespace

void check_walk_shapes(std::string_view who, const CfrStorage& storage, const EquityMatrix& current,
                       std::span<const EquityMatrix> first_card, std::span<const EquityMatrix> runouts) {
    const std::uint64_t h = storage.n_hero, v = storage.n_villain;
    auto check = [&](const EquityMatrix& m, std::string_view which, std::size_t pos) {
        const std::string fault = shape_fault(m, h, v);
        if (!fault.empty()) throw std::invalid_argument(fmt::format("{}: {} {}: {}", who, which, pos, fault));
    };
    check(current, "current matrix", 0);
    for (std::size_t i = 0; i < first_card.size(); ++i) check(first_card[i], "first-card matrix", i);
    for (std::size_t i = 0; i < runouts.size(); ++i) check(runouts[i], "runout matrix", i);
}

void check_storage_fits(std::string_view who, const CfrStorage& storage, std::size_t node_count) {
    if (storage.slots.size() != node_count)
        throw std::invalid_argument(fmt::format("{}: tables hold {} node slots, the tree has {} nodes", who,
                                                storage.slots.size(), node_count));
}

}  // namespace tevlo
