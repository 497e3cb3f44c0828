#include "app/solve_jobs.h"

#include "app/json_writer.h"
#include "app/records_json.h"

namespace tevlo {

// Never destroyed: a job thread may still store into its slot at exit.
ResultSlot& flop_result_slot() {
    static auto* slot = new ResultSlot;
    return *slot;
}

ResultSlot& turn_result_slot() {
    static auto* slot = new ResultSlot;
    return *slot;
}

std::string solve_status_reply(ResultSlot& slot, const std::atomic<bool>& running) {
    if (running.load()) return R"({"status":"running"})";
    std::lock_guard lock(slot.mutex);
    if (!slot.result) return R"({"status":"idle"})";
    JsonWriter w;
    w.floats = FloatForm::Widened;
    json_begin_object(w);
    json_key(w, "status");
    json_string(w, "complete");
    json_key(w, "result");
    write_json(w, *slot.result);
    json_end_object(w);
    return std::move(w.out);
}

}  // namespace tevlo
