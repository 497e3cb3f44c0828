// A process-wide slot holding the state a finished solve leaves behind, so
// later queries can read it without solving again.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <utility>

namespace tevlo {

// Readers hold the mutex for a whole query; a finished solve replaces the
// state whole under the same mutex.
template <class State>
struct RetainedSlot {
    std::mutex mutex;
    std::optional<State> state;
    // How many states have been put in place (0: none yet). Read without the
    // lock, it tells one solve's state from any later one's.
    std::atomic<std::uint64_t> generation{0};
};

// Releases the old state under the lock, then puts the new one in its place.
template <class State>
void replace_retained(RetainedSlot<State>& slot, State state) {
    std::lock_guard lock(slot.mutex);
    slot.state.reset();
    slot.state.emplace(std::move(state));
    slot.generation.fetch_add(1);
}

}  // namespace tevlo
