// Consecutive contexts of one level that a walk takes together: each side's
// vectors hold the units of every context in turn, so that one visit of a
// node serves every context (the river cards below a turn card, say) and the
// work of a node runs over long vectors. Every figure of a context is formed
// as a walk of that context alone would form it.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "flop/engine/scratch_arena.h"
#include "flop/deal/unit_space.h"

namespace tevlo {

struct ContextBatch {
    std::uint8_t level = 0;
    std::uint64_t lo = 0;  // first context
    std::uint64_t hi = 1;  // one past the last
    std::uint64_t size() const { return hi - lo; }
};

// Where one context's units lie in a batch's vectors of one side.
struct BatchSlice {
    std::uint32_t off = 0;
    std::uint32_t n = 0;
};

inline BatchSlice slice_of(const UnitLevel& u, const ContextBatch& b, std::uint64_t ctx) {
    return {u.offset(ctx) - u.offset(b.lo), u.count(ctx)};
}

// Units of one side in the whole batch.
inline std::uint32_t batch_units(const UnitLevel& u, const ContextBatch& b) { return u.offset(b.hi) - u.offset(b.lo); }

// Per context of a batch: 1 while the walk still follows it. A context whose
// two reaches have both become negligible is left, its values staying 0.
inline std::span<std::uint8_t> take_live(ScratchArena& arena, std::size_t n) {
    void* p = scratch_take_uninit(arena, (n + sizeof(double) - 1) / sizeof(double)).data();
    return {static_cast<std::uint8_t*>(p), n};
}

// A batched pass's lists (its visits of the nodes, their children, its
// terminals), kept per thread and per kind of visit so that the passes
// allocate nothing once grown; empty when taken.
template <class Visit>
struct PassLists {
    std::vector<Visit>& visits;
    std::vector<std::uint32_t>& children;
    std::vector<std::uint32_t>& terminals;
};

template <class Visit>
PassLists<Visit> thread_pass_lists() {
    thread_local std::vector<Visit> visits;
    thread_local std::vector<std::uint32_t> children, terminals;
    visits.clear();
    children.clear();
    terminals.clear();
    return {visits, children, terminals};
}

}  // namespace tevlo
