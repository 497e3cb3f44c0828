// The flop bundle document of a solved flop_medium: its size and the seconds
// to export it from the stores and to import it back (the median of five
// runs each, wall and processor time). With a path argument, also writes the `import_flop_bundles`
// arguments there, for timing the command through `tevlo_solver invoke`.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "app/bundle_store.h"
#include "app/flop_commands.h"
#include "app/json_parse.h"
#include "app/json_writer.h"
#include "bench_util.h"

namespace {

using namespace tevlo;
using namespace tevlo::bench;

// Processor seconds of the calling thread: export and import run on one
// thread, and this figure moves far less than wall time on a shared machine.
double thread_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double median(std::vector<double> xs) {
    std::sort(xs.begin(), xs.end());
    return xs[xs.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const auto spots = spot_files("flop_medium");
    if (spots.empty()) return 0;
    SolveFlopInput input;
    const bool read = read_spot_file(spots.front(), input, [&input](const nlohmann::json& j) {
        SolveFlopInput& in = input;
        in.flop_bet_sizes = j.at("flop_bet_sizes").get<std::vector<double>>();
        in.turn_bet_sizes = j.at("turn_bet_sizes").get<std::vector<double>>();
        in.river_bet_sizes = j.at("river_bet_sizes").get<std::vector<double>>();
        in.iterations = j.at("iterations").get<std::uint64_t>();
    });
    if (!read) return 1;
    // The solver's console lines are not the figures.
    std::fflush(stdout);
    const int saved_stdout = ::dup(STDOUT_FILENO);
    const int null_fd = ::open("/dev/null", O_WRONLY);
    ::dup2(null_fd, STDOUT_FILENO);
    run_flop_solve(input);
    std::fflush(stdout);
    ::dup2(saved_stdout, STDOUT_FILENO);
    ::close(null_fd);
    ::close(saved_stdout);

    constexpr int kRuns = 5;
    std::vector<double> export_s, import_s, export_cpu, import_cpu;
    std::string reply;
    for (int k = 0; k < kRuns; ++k) {
        const auto start = Clock::now();
        const double cpu = thread_cpu_seconds();
        reply = export_flop_bundles_reply();
        export_cpu.push_back(thread_cpu_seconds() - cpu);
        export_s.push_back(seconds_since(start));
    }
    const std::string doc = parse_json(reply).value->get<std::string>();
    for (int k = 0; k < kRuns; ++k) {
        const auto start = Clock::now();
        const double cpu = thread_cpu_seconds();
        const auto error = import_flop_bundles(doc);
        import_cpu.push_back(thread_cpu_seconds() - cpu);
        import_s.push_back(seconds_since(start));
        if (error) {
            std::printf("import failed: %s\n", error->c_str());
            return 1;
        }
    }
    if (export_flop_bundles_reply() != reply) {
        std::printf("export after import differs\n");
        return 1;
    }
    if (argc > 1) {
        std::ofstream args(argv[1], std::ios::binary);
        args << "{\"data\":" << reply << "}";
    }
    std::printf("flop_medium bundle document: %.1f MB; export %.3f s (%.3f s processor), import %.3f s (%.3f s "
                "processor), median of %d\n",
                static_cast<double>(doc.size()) / 1e6, median(export_s), median(export_cpu), median(import_s),
                median(import_cpu), kRuns);
    std::printf("peak memory %.0f MiB\n", peak_memory_mib());
    return 0;
}
