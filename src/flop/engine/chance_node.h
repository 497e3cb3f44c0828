// A Chance node as the walks deal it: each side's reach gathered from the
// parent's into a vector per child, the children walked (on the worker pool
// when there are several and enough units), and the values of the sides that
// want them scattered back into the parent's, each card with its weight.
//
// With suit classes a context that is not its class's representative is not
// walked: where a side gives images, its values are the representative's,
// each entry to its image's place; otherwise the representative's weight
// stands for the class (`ChanceDeal::class_size`).
//
// Children are dealt in visit order and each side's vectors of all children
// lie in one buffer in that order, so that a walk over every card can hand a
// run of consecutive contexts to a batched pass (context_batch.h).
#pragma once

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <span>
#include <vector>

#include "common/worker_pool.h"
#include "flop/engine/engine_walk.h"
#include "flop/engine/traversal_counters.h"

namespace tevlo {

// Chance children run on the worker pool below the first deal (each carries
// whole streets) and, deeper, when the context holds this many units or more
// (smaller subtrees cost less than a task).
inline constexpr std::uint64_t kParallelUnits = 32;

template <class T>
struct ChanceSide {
    const UnitLevel* units = nullptr;  // the children's level, this side
    std::span<const T> reach;          // the parent's
    // The parent's, added to (empty when not wanted): `width` vectors of the
    // side's units one after another.
    std::span<T> values;
    std::size_t width = 1;
    // Suit classes: per entry of the children's level, its image (empty: none).
    std::span<const std::uint16_t> image;
};

template <class T>
ChanceSide<T> chance_side(const UnitLevel& units, std::span<const T> reach, std::span<T> values = {},
                          std::size_t width = 1) {
    ChanceSide<T> s;
    s.units = &units;
    s.reach = reach;
    s.values = values;
    s.width = width;
    return s;
}

struct ChanceDeal {
    ChanceVisit visit;
    // Per context of the children's level, its class representative; empty
    // when every visited card is walked.
    std::span<const std::uint32_t> rep;
    // Per representative, how many cards it stands for (a factor of its
    // weight); empty when each stands for itself.
    std::span<const std::uint32_t> class_size;
};

// parent[parent_of(image[k])] += weight * child[k]: a context's values given
// by its class representative's (`child`), each entry to its image's place.
void scatter_image(const UnitLevel& level, std::uint64_t ctx, const std::uint16_t* image, std::span<const double> child,
                   double weight, std::span<double> parent);
void scatter_image(const UnitLevel& level, std::uint64_t ctx, const std::uint16_t* image, std::span<const float> child,
                   double weight, std::span<float> parent);

// The visited children of one Chance node and their vectors.
template <class T, std::size_t S>
struct DealtChildren {
    std::uint8_t level = 0;       // the children's
    std::uint64_t count = 0;      // visited
    std::span<std::uint64_t> ctx;       // per child
    std::span<std::uint64_t> node;      // per child
    std::span<double> weight;           // per walked child
    std::span<std::uint8_t> walked;     // per child
    std::span<std::uint32_t> walk_list; // the walked children, in order
    std::array<std::span<T>, S> reach, values;             // all children's, in order
    std::array<std::span<std::uint32_t>, S> offset;        // per child + 1: where its entries start
    std::array<std::size_t, S> width{};                     // value vectors per child and side

    std::span<T> reach_of(std::size_t s, std::uint64_t k) const {
        return reach[s].subspan(offset[s][k], offset[s][k + 1] - offset[s][k]);
    }
    std::span<T> values_of(std::size_t s, std::uint64_t k) const {
        if (values[s].empty()) return {};
        return values[s].subspan(width[s] * offset[s][k], width[s] * (offset[s][k + 1] - offset[s][k]));
    }
};

// Takes every visited child's vectors from `arena` (before any child runs,
// so that tasks on other threads write only into memory this frame owns),
// gathers the walked children's reaches (the others' stay 0) and zeroes
// the values.
template <class T, std::size_t S>
DealtChildren<T, S> deal_children(const Engine& e, const At& at, const Chance& c, const ChanceDeal& deal,
                                  const std::array<ChanceSide<T>, S>& sides, ScratchArena& arena) {
    DealtChildren<T, S> d;
    d.level = static_cast<std::uint8_t>(at.level + 1);
    const std::uint64_t n = deal.visit.count;
    d.count = n;
    d.ctx = scratch_take_as<std::uint64_t>(arena, n);
    d.node = scratch_take_as<std::uint64_t>(arena, n);
    d.weight = scratch_take_as<double>(arena, n);
    d.walked = scratch_take_as<std::uint8_t>(arena, n);
    d.walk_list = scratch_take_as<std::uint32_t>(arena, n);
    std::uint64_t walked = 0;
    for (std::size_t s = 0; s < S; ++s) d.offset[s] = scratch_take_as<std::uint32_t>(arena, n + 1);
    for (std::size_t s = 0; s < S; ++s) d.offset[s][0] = 0;
    for (std::uint64_t k = 0; k < n; ++k) {
        const std::uint64_t ordinal = deal.visit.ordinal(k);
        const std::uint64_t ctx = child_context(e.deals, at.level, at.ctx, ordinal);
        d.ctx[k] = ctx;
        d.node[k] = c.children[ordinal];
        d.walked[k] = deal.rep.empty() || deal.rep[ctx] == ctx;
        double weight = deal.visit.weight;
        if (d.walked[k] && !deal.class_size.empty()) weight *= static_cast<double>(deal.class_size[ctx]);
        d.weight[k] = weight;
        if (d.walked[k]) d.walk_list[walked++] = static_cast<std::uint32_t>(k);
        for (std::size_t s = 0; s < S; ++s) d.offset[s][k + 1] = d.offset[s][k] + sides[s].units->count(ctx);
    }
    d.walk_list = d.walk_list.first(walked);
    for (std::size_t s = 0; s < S; ++s) {
        const std::size_t total = d.offset[s][n];
        d.width[s] = sides[s].width;
        d.reach[s] = scratch_take_as<T>(arena, total);
        if (!sides[s].values.empty()) d.values[s] = scratch_take_as<T>(arena, total * sides[s].width);
    }
    for (std::size_t s = 0; s < S; ++s) std::fill(d.values[s].begin(), d.values[s].end(), T{});
    for (std::uint64_t k = 0; k < n; ++k)
        for (std::size_t s = 0; s < S; ++s) {
            const std::span<T> r = d.reach_of(s, k);
            if (d.walked[k]) gather_reach(*sides[s].units, d.ctx[k], sides[s].reach, r);
            else std::fill(r.begin(), r.end(), T{});
        }
    return d;
}

// Walks the walked children: walk_child(k, task, tally) for child k, on the
// worker pool (each task with a tally of its own, `task` true) when there are
// two or more and `parallel` says the node is worth it; the wait is counted
// in `tally`.
template <class T, std::size_t S, class Fn>
void walk_children(const DealtChildren<T, S>& d, bool parallel, Fn&& walk_child, CounterTally& tally) {
    if (d.walk_list.size() >= 2 && parallel) {
        const auto start = std::chrono::steady_clock::now();
        parallel_for(0, d.walk_list.size(), [&](std::size_t i) {
            CounterTally task;
            walk_child(std::uint64_t{d.walk_list[i]}, true, task);
            add_to_traversal_counters(task);
        });
        tally.wait_ns += elapsed_nanos(start);
    } else {
        for (std::uint32_t k : d.walk_list) walk_child(std::uint64_t{k}, false, tally);
    }
}

// Whether a Chance node's children go to the worker pool: below the first
// deal, or with enough units in the parent's reaches.
template <class T, std::size_t S>
bool parallel_children(const At& at, const std::array<ChanceSide<T>, S>& sides) {
    std::size_t units = 0;
    for (const ChanceSide<T>& s : sides) units += s.reach.size();
    return at.level == 0 || units >= kParallelUnits;
}

// Every visited card in visit order, each side that wants values in turn:
// a walked child's values with its weight, another's by image from its
// representative's (with the card's weight) where the side gives images.
// Images need a visit of every card (child k is ordinal k).
template <class T, std::size_t S>
void scatter_children(const DealtChildren<T, S>& d, const ChanceDeal& deal, const std::array<ChanceSide<T>, S>& sides) {
    const std::uint64_t first = d.count > 0 ? d.ctx[0] : 0;
    for (std::uint64_t k = 0; k < d.count; ++k)
        for (std::size_t s = 0; s < S; ++s) {
            const ChanceSide<T>& side = sides[s];
            if (side.values.empty()) continue;
            const bool walked = d.walked[k];
            if (!walked && side.image.empty()) continue;
            const std::span<T> child = d.values_of(s, walked ? k : deal.rep[d.ctx[k]] - first);
            // Each of the side's value vectors in turn, into its own in the parent's.
            const std::size_t n = side.values.size() / side.width, m = child.size() / side.width;
            for (std::size_t h = 0; h < side.width; ++h) {
                if (walked)
                    scatter_values(*side.units, d.ctx[k], child.subspan(h * m, m), d.weight[k],
                                   side.values.subspan(h * n, n));
                else
                    scatter_image(*side.units, d.ctx[k], side.image.data(), child.subspan(h * m, m),
                                  deal.visit.weight, side.values.subspan(h * n, n));
            }
        }
}

}  // namespace tevlo
