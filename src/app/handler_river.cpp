/*
 * Handles a river solve command. It reads and checks `input`, optionally prints the console
 * blocks, and brackets the solve with begin_solve and end_solve. It answers with the output as
 * JSON text or with an error text.
 */
#include "app/handler_river.h"

#include <new>

#include "app/handler_console.h"
#include "app/inputs_json.h"
#include "app/json_args.h"
#include "app/json_writer.h"
#include "app/records_json.h"
#include "app/solve_jobs.h"
#include "app/solve_checks.h"
#include "river/river_solve.h"

namespace tevlo {

CommandReply river_solve_command(std::string_view name, const JsonValue& args, bool loud, std::uint64_t ticket) {
    auto input = read_arg<SolveInput>(args, name, "input", read_solve_input);
    if (!input.ok()) return {false, std::move(input.error)};
    if (auto why = refuse_river_solve(*input.value)) return {false, std::move(*why)};
    if (loud) print_solve_input_block(*input.value);
    begin_solve(iterations_of(*input.value), ticket);
    // Runs end_solve on every exit after begin_solve, including when the solve throws something
    // other than std::bad_alloc, which then leaves this function.
    struct Ended {
        ~Ended() { end_solve(); }
    } ended;
    // Made now: when the solve runs out of memory, answering takes none.
    CommandReply out_of_memory{false, "the river solve ran out of memory; use smaller ranges or fewer bet sizes"};
    SolveOutput out;
    try {
        // The input is moved into the solver, which is why the input block has to be printed
        // before this point.
        out = solve_river_spot(std::move(*input.value));
    } catch (const std::bad_alloc&) {
        return out_of_memory;
    }
    if (loud) print_solve_result_block(out);
    return {true, to_json_text(out, FloatForm::Widened)};
}

}  // namespace tevlo
