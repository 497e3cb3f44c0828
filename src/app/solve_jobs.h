// Background flop and turn solves: their result slots and running flags, and
// the status answer the page polls.
#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <string>

#include "common/records.h"

namespace tevlo {

// A finished solve's result, kept until the next launch of that street.
struct ResultSlot {
    std::mutex mutex;
    std::optional<SolveTurnOutput> result;
};

ResultSlot& flop_result_slot();
ResultSlot& turn_result_slot();

inline std::atomic<bool> flop_solve_running{false};
inline std::atomic<bool> turn_solve_running{false};

// {"status":"running"} while the flag is raised; else {"status":"idle"} for an
// empty slot or {"status":"complete","result":…} with the stored result in its
// reply form. Reading leaves the result in the slot.
std::string solve_status_reply(ResultSlot& slot, const std::atomic<bool>& running);

}  // namespace tevlo
