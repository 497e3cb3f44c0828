// What a flop or turn job does around its solve, the same for both streets:
// the kept result of its street let go when the memory check asked for it,
// the solve run with its figures, the identity of the state it left, and the
// method's keys of a stopped solve.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/solve_checks.h"
#include "app/solve_jobs.h"
#include "common/solve_figures.h"
#include "flop/solve/solve_setup.h"

namespace tevlo {

// A street's kept result, as its job handles it.
struct StreetKept {
    const char* street;                                 // "flop" or "turn"
    std::uint64_t (*release)();                         // lets it go; the memory it was counted with
    std::optional<std::string> (*identity)();           // the identity kept now, if any
    std::uint64_t (*generation)();                      // its slot's generation
};

// A discounted solve stopped in its set-up, before its loop, returns no keys
// of its method; its reply gives them all the same, as its request asked
// (no exploitability measured). Nothing for a CFR+ request, whose replies
// have none, or a result that has them.
void keep_method_keys(SolveTurnOutput& result, SolveMethod method, std::optional<double> target,
                      std::optional<SolveStorage> storage);

// Lets the kept result of the job's street go for room, telling the window.
void let_kept_result_go(const StreetKept& kept, const JobMemory& memory);

// The job's answer when its solve is about to allocate its tables (the
// solve's TablesGate). A solve admitted beside the kept result of its street
// goes on as it was admitted. One that needs the kept result's room: a Stop
// ends it with the kept result in place; otherwise it is placed again by
// place_solve on what it still needs (its estimate less what it has taken),
// the memory available now and the kept result's room. It goes beside the
// kept result where it now fits there, else lets the kept result go, and is
// refused with the kept result in place where it fits neither way. Once the
// kept result has gone (`released`), the room it left decides between single
// and compact tables for an input that named no storage. Changes `tables` to
// compact where those were chosen.
bool room_for_tables(const StreetKept& kept, const JobMemory& memory, bool released, TableStorage& tables);

// The opening every flop and turn job shares: runs `solve(input, &figures,
// gate)`, the gate making room for its tables (room_for_tables; the kept
// result goes before the set-up only where the memory check found that the
// set-up does not fit beside it), and notes the state the solve left and
// where a Stop ended it.
template <class Input, class Solve>
JobResult run_street_solve(const StreetKept& kept, const Input& input, const JobMemory& memory, Solve&& solve) {
    bool released = false;
    if (memory.release_kept && memory.release_first) {
        let_kept_result_go(kept, memory);
        released = true;
    }
    // What the solve runs on, for a stopped solve's keys.
    std::optional<SolveStorage> storage = input.storage;
    const TablesGate gate = [&](TableStorage& tables) {
        const bool go = room_for_tables(kept, memory, released, tables);
        if (tables == TableStorage::Compact) storage = SolveStorage::Compact;
        return go;
    };
    SolveFigures figures;
    const std::uint64_t before = kept.generation();
    JobResult done{solve(input, &figures, gate), {}, {}, {}};
    done.solve_id = identity_left_by(before, kept.generation());
    if (figures.stopped) {
        done.stopped_at = figures.iterations;
        keep_method_keys(done.result, input.method, input.target_exploitability, storage);
    }
    return done;
}

// Starts a flop or turn job on `body(input, memory)`, the memory record
// carrying the window (it is told when the job lets the kept result go).
template <class Input, class Body>
CommandReply start_street_job(const SolveJobKind& kind, const EventSink& window, Input input,
                              const JobMemory& memory, std::uint64_t total, Body body) {
    return start_solve_job(kind, window, total, memory.estimate,
                           [input = std::move(input),
                            memory = JobMemory{memory.estimate, memory.compact_estimate, memory.release_kept,
                                               memory.release_first, window},
                            body] { return body(input, memory); });
}

}  // namespace tevlo
