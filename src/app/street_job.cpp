/*
 * Carries out the memory handling a flop or turn job does around its solve: it fills in a stopped
 * discounted solve's method report, and decides, when the solve's tables are about to be
 * allocated, whether the street's kept result stays, is let go, or the solve is refused.
 * room_for_tables runs place_solve again on the estimate less what the running job has already
 * taken. It first counts the kept result's room as available, then, once that result has gone,
 * uses the memory actually freed to choose compact tables. Every release goes through
 * let_kept_result_go, so the window hears of each one.
 */
#include "app/street_job.h"

#include <fmt/format.h>

#include "common/console.h"
#include "common/memory_info.h"
#include "common/solve_control.h"
#include "flop/discounted_run/discounted_solve.h"

namespace tevlo {

void keep_method_keys(SolveTurnOutput& result, SolveMethod method, std::optional<double> target,
                      std::optional<SolveStorage> storage) {
    // Only a discounted solve that has no report yet gets one; an existing report is left as it
    // is, so a second call changes nothing.
    if (method != SolveMethod::Discounted || result.method_report) return;
    // The exploitability slot stays empty because the stopped solve measured none; the storage
    // named is the one table_storage derives from the method and the requested storage.
    result.method_report = SolveMethodReport{"discounted", discounted_target(target), std::nullopt,
                                             storage_name(table_storage(method, storage))};
}

namespace {

// 1048576 is 1024 × 1024, so 3145728 bytes print as 3.0.
double mib(std::uint64_t bytes) { return static_cast<double>(bytes) / 1048576.0; }

}  // namespace

void let_kept_result_go(const StreetKept& kept, const JobMemory& memory) {
    release_kept_result(kept.street, kept.release, kept.identity(), memory.window);
}

bool room_for_tables(const StreetKept& kept, const JobMemory& memory, bool released, TableStorage& tables) {
    if (!memory.release_kept) return true;
    // A Stop now still finds the kept result in place.
    if (solve_cancel_requested.load()) return false;
    const std::uint64_t taken = running_job_taken_bytes();
    const auto left = [&](std::uint64_t estimate) {
        SolveEstimate e;
        // The estimate less what is already allocated, clamped at zero: an 800 MiB estimate with
        // 300 MiB taken asks for 500 MiB, and a 200 MiB estimate with 300 MiB taken asks for 0.
        e.bytes = estimate > taken ? estimate - taken : 0;
        return e;
    };
    std::optional<SolveEstimate> compact;
    // Compact tables are offered as a fallback only when a compact estimate exists and the tables
    // are not compact already.
    if (memory.compact_estimate > 0 && tables != TableStorage::Compact) compact = left(memory.compact_estimate);
    if (!released) {
        const std::optional<std::uint64_t> available = available_memory_bytes();
        // The room that letting the kept result go would add; place_solve weighs it together with
        // the memory available now.
        const std::uint64_t room = kept_results(kept.street).replaced;
        const std::optional<Placement> now =
            available ? place_solve(left(memory.estimate), compact, *available, room) : std::nullopt;
        // When available memory cannot be read, now stays empty and the code falls through to
        // letting the kept result go without a check.
        if (available && !now) {
            const std::string why = fmt::format(
                "not enough memory for the CFR tables, even once the kept {} result is let go: needs {:.1f} MB, {:.1f} "
                "MB available with it",
                kept.street, mib(left(memory.estimate).bytes), mib(*available + room));
            console_errf("[{}] {}; the kept result stays", kept.street, why);
            note_memory_refusal(why);
            return false;
        }
        // A placement that needs no release means the tables fit beside the kept result, so it
        // stays and nothing more is decided here.
        if (now && !now->release_kept) {
            if (now->compact) tables = TableStorage::Compact;
            console_outf("[MEMORY] The {} solve's tables now fit beside the kept result ({:.1f} MiB available); it "
                         "stays, and the solve runs on {} tables",
                         kept.street, mib(*available), now->compact ? "compact (16-bit)" : "its");
            return true;
        }
        let_kept_result_go(kept, memory);
    }
    // The room the release left decides, for an input that named no storage.
    if (!compact) return true;
    const std::optional<std::uint64_t> freed = available_memory_bytes();
    if (!freed) return true;
    // Room is zero because the kept result is already gone; only the freed memory counts now.
    const std::optional<Placement> p = place_solve(left(memory.estimate), compact, *freed, 0);
    if (p && p->compact) {
        tables = TableStorage::Compact;
        console_outf("[ESTIMATE] {} solve: letting the kept result go left {:.1f} MiB, less than the {:.1f} MiB "
                     "single-precision tables still need; it runs on compact (16-bit) tables",
                     kept.street, mib(*freed), mib(left(memory.estimate).bytes));
    }
    return true;
}

}  // namespace tevlo
