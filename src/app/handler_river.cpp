#include "app/handler_river.h"

#include <fmt/format.h>

#include "app/handler_console.h"
#include "app/inputs_json.h"
#include "app/json_args.h"
#include "app/json_writer.h"
#include "app/records_json.h"
#include "app/solve_jobs.h"
#include "common/memory_info.h"
#include "river/river_solve.h"

namespace tevlo {

std::optional<std::string> river_solve_refusal(const SolveInput& in, std::optional<std::uint64_t> available) {
    if (auto why = check_solve_input(in)) return why;
    if (!available) return std::nullopt;
    const std::uint64_t need = river_solve_memory_bytes(in);
    if (need <= *available) return std::nullopt;
    constexpr double kMiB = 1024.0 * 1024.0;
    return fmt::format("this river spot needs about {:.1f} MiB of memory but only {:.1f} MiB are available; "
                       "use smaller ranges or fewer bet sizes",
                       static_cast<double>(need) / kMiB, static_cast<double>(*available) / kMiB);
}

CommandReply river_solve_command(std::string_view name, const JsonValue& args, bool loud) {
    auto input = read_arg<SolveInput>(args, name, "input", read_solve_input);
    if (!input.ok()) return {false, std::move(input.error)};
    if (auto why = river_solve_refusal(*input.value, available_memory_bytes())) return {false, std::move(*why)};
    if (loud) print_solve_input_block(*input.value);
    begin_solve(river_iteration_policy(*input.value).iterations);
    struct Ended {
        ~Ended() { end_solve(); }
    } ended;
    const SolveOutput out = solve_river_spot(std::move(*input.value));
    if (loud) print_solve_result_block(out);
    return {true, to_json_text(out, FloatForm::Widened)};
}

}  // namespace tevlo
