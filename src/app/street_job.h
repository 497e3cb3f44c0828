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

// The opening every flop and turn job shares: lets the kept result go when
// `memory` asks (telling the window), takes compact tables where the freed
// room holds only those, runs `solve(input, &figures)` and notes the state it
// left and where a Stop ended it.
template <class Input, class Solve>
JobResult run_street_solve(const StreetKept& kept, const Input& given, const JobMemory& memory, Solve&& solve) {
    // The kept result goes now, or when this solve's state replaces it.
    if (memory.release_kept) release_kept_result(kept.street, kept.release, kept.identity(), memory.window);
    std::optional<Input> refit;
    if (memory.release_kept) refit = storage_after_release(given, memory.storage_open);
    const Input& input = refit ? *refit : given;
    SolveFigures figures;
    const std::uint64_t before = kept.generation();
    JobResult done{solve(input, &figures), {}, {}, {}};
    done.solve_id = identity_left_by(before, kept.generation());
    if (figures.stopped) {
        done.stopped_at = figures.iterations;
        keep_method_keys(done.result, input.method, input.target_exploitability, input.storage);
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
                            memory = JobMemory{memory.estimate, memory.release_kept, memory.storage_open, window},
                            body] { return body(input, memory); });
}

}  // namespace tevlo
