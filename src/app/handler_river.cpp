#include "app/handler_river.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "app/handler_console.h"
#include "app/inputs_json.h"
#include "app/json_args.h"
#include "app/json_writer.h"
#include "app/records_json.h"
#include "app/solve_jobs.h"
#include "river/river_solve.h"

namespace tevlo {

namespace {

// A number read from the first word of a file, or nothing ("max", absent).
std::optional<std::uint64_t> read_number_file(const char* path) {
    std::ifstream in(path);
    std::uint64_t value = 0;
    if (in >> value) return value;
    return std::nullopt;
}

}  // namespace

std::optional<std::uint64_t> available_memory_bytes() {
    std::optional<std::uint64_t> available;
    std::ifstream meminfo("/proc/meminfo");
    std::string line;
    while (std::getline(meminfo, line)) {
        std::istringstream fields(line);
        std::string key;
        std::uint64_t kib = 0;
        if (fields >> key >> kib && key == "MemAvailable:") {
            available = kib * 1024;
            break;
        }
    }
    // Inside a container the cgroup's limit may be the tighter one.
    const auto limit = read_number_file("/sys/fs/cgroup/memory.max");
    const auto used = read_number_file("/sys/fs/cgroup/memory.current");
    if (limit && used) {
        const std::uint64_t room = *limit > *used ? *limit - *used : 0;
        available = available ? std::min(*available, room) : room;
    }
    return available;
}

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
