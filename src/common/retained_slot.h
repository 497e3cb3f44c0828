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
    // The memory counted for the state in place (0: none), read without the
    // lock: what letting it go gives back.
    std::atomic<std::uint64_t> bytes{0};
};

// Releases the old state under the lock, then puts the new one, holding
// `bytes`, in its place.
template <class State>
void replace_retained(RetainedSlot<State>& slot, State state, std::uint64_t bytes) {
    std::lock_guard lock(slot.mutex);
    slot.state.reset();
    slot.state.emplace(std::move(state));
    slot.bytes.store(bytes);
    slot.generation.fetch_add(1);
}

// Lets the state in place go before a new one is put there, once the queries
// reading it have ended: its memory is wanted by the solve that will replace
// it. The generation stays, as no new state is in place. Returns the memory
// it was counted with (0 when none was in place).
template <class State>
std::uint64_t release_retained(RetainedSlot<State>& slot) {
    std::lock_guard lock(slot.mutex);
    const std::uint64_t held = slot.state ? slot.bytes.load() : 0;
    slot.state.reset();
    slot.bytes.store(0);
    return held;
}

}  // namespace tevlo
