// A process-wide slot holding the state a finished solve leaves behind, so
// later queries can read it without solving again.
#pragma once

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
};

// Releases the old state under the lock, then puts the new one in its place.
template <class State>
void replace_retained(RetainedSlot<State>& slot, State state) {
    std::lock_guard lock(slot.mutex);
    slot.state.reset();
    slot.state.emplace(std::move(state));
}

}  // namespace tevlo
