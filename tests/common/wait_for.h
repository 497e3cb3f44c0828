// Test helper: waits for a condition that another thread brings about.
#pragma once

#include <chrono>
#include <thread>

namespace tevlo {

// Whether `done()` held within `limit`, asked every few milliseconds. The
// limit is generous: only a fault keeps the condition from coming.
template <class Done>
bool holds_within(std::chrono::milliseconds limit, Done done) {
    const auto due = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= due) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace tevlo
