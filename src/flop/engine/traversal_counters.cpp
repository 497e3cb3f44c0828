/*
 * Turns per-walk tallies into the shared process-wide counters and back: walks add a whole
 * CounterTally at once, and the solve resets the counters and reads them as one plain tally.
 */
#include "flop/engine/traversal_counters.h"

namespace tevlo {

// Each counter is stored on its own with relaxed order, so a reset made while walks are still
// adding may keep some of their additions.
void reset_traversal_counters() {
    TraversalCounters& c = traversal_counters;
    for (std::atomic<std::uint64_t>* a : {&c.terminal_ns, &c.terminal_calls, &c.decision_ns,
                                          &c.decision_calls, &c.pruned, &c.act_pruned_h,
                                          &c.act_pruned_v, &c.gpu, &c.cpu, &c.dense})
        a->store(0, std::memory_order_relaxed);
}

// One atomic addition per counter. The tally's wait_ns is dropped, since TraversalCounters has no
// field for it.
void add_to_traversal_counters(const CounterTally& t) {
    TraversalCounters& c = traversal_counters;
    constexpr auto relaxed = std::memory_order_relaxed;
    c.terminal_ns.fetch_add(t.terminal_ns, relaxed);
    c.terminal_calls.fetch_add(t.terminal_calls, relaxed);
    c.decision_ns.fetch_add(t.decision_ns, relaxed);
    c.decision_calls.fetch_add(t.decision_calls, relaxed);
    c.pruned.fetch_add(t.pruned, relaxed);
    c.act_pruned_h.fetch_add(t.act_pruned_h, relaxed);
    c.act_pruned_v.fetch_add(t.act_pruned_v, relaxed);
    c.gpu.fetch_add(t.gpu, relaxed);
    c.cpu.fetch_add(t.cpu, relaxed);
    c.dense.fetch_add(t.dense, relaxed);
}

// Each counter is loaded separately, so a read taken during walks may mix totals from before and
// after one tally. wait_ns comes back as its default 0.
CounterTally read_traversal_counters() {
    const TraversalCounters& c = traversal_counters;
    constexpr auto relaxed = std::memory_order_relaxed;
    return {c.terminal_ns.load(relaxed),  c.terminal_calls.load(relaxed),
            c.decision_ns.load(relaxed),  c.decision_calls.load(relaxed),
            c.pruned.load(relaxed),       c.act_pruned_h.load(relaxed),
            c.act_pruned_v.load(relaxed), c.gpu.load(relaxed),
            c.cpu.load(relaxed),          c.dense.load(relaxed)};
}

}  // namespace tevlo
