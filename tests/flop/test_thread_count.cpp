// A flop solve gives the same numbers, to the last bit, with one worker
// thread and with seven.
//
// The pool takes its size from the processor count the threading library
// sees when the pool is first used, once per process. So the test runs the
// solve in two child processes of this test program, each told to see a
// given number of processors: the child sees them through the override of
// sched_getaffinity below, which answers for the child alone (any other run
// of this program gets the real answer), so the check needs neither a
// machine of eight cores nor a change of the pool.
#include <dlfcn.h>
#include <sched.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>

#include "common/worker_pool.h"
#include "flop/eval/eval_walks.h"
#include "flop/solve/flop_solve.h"
#include "flop/results/flop_solve_state.h"

namespace {

constexpr const char* kCpuVariable = "TEVLO_TEST_SEEN_CPUS";

}  // namespace

// The processors a child is told to see: CPUs 0 .. n-1.
extern "C" int sched_getaffinity(pid_t pid, size_t size, cpu_set_t* mask) {
    if (const char* seen = std::getenv(kCpuVariable); seen != nullptr && mask != nullptr) {
        const int n = std::atoi(seen);
        CPU_ZERO_S(size, mask);
        for (int c = 0; c < n; ++c) CPU_SET_S(static_cast<std::size_t>(c), size, mask);
        return 0;
    }
    using Fn = int (*)(pid_t, size_t, cpu_set_t*);
    static const Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "sched_getaffinity"));
    return real(pid, size, mask);
}

namespace tevlo {
namespace {

SolveFlopInput threaded_spot() {
    SolveFlopInput in;
    in.board = {"Ks", "7h", "2d"};
    const std::string ranks_h = "AQ", ranks_v = "JT";
    for (const std::string* ranks : {&ranks_h, &ranks_v}) {
        std::vector<std::string>& out = ranks == &ranks_h ? in.hero_range : in.villain_range;
        std::vector<std::string> singles;
        for (char r : *ranks)
            for (char s : std::string("cdhs")) singles.push_back(std::string{r, s});
        for (std::size_t a = 0; a < singles.size(); ++a)
            for (std::size_t b = a + 1; b < singles.size(); ++b) out.push_back(singles[a] + singles[b]);
    }
    in.pot = 10;
    in.stack = 5;
    in.flop_bet_sizes = {0.5};
    in.turn_bet_sizes = {0.5};
    in.river_bet_sizes = {1.0};
    in.iterations = 4;
    return in;
}

// The child's part: solve, then print the pool size and the exploitability
// figures as exact hexadecimal floats.
std::string solve_and_describe() {
    testing::internal::CaptureStdout();
    solve_flop_spot(threaded_spot());
    testing::internal::GetCapturedStdout();
    RetainedFlopSolve& slot = retained_flop_solve();
    std::lock_guard lock(slot.mutex);
    const FlopSolveState& s = *slot.state;
    const ExploitabilityResult r = exploitability(s.engine(), s.tables, s.pot);
    char line[512];
    std::snprintf(line, sizeof line, "pool=%zu exploitability=%a hero=%a villain=%a hero_br=%a villain_br=%a",
                  worker_pool_size(), r.exploitability, r.hero_avg_ev, r.villain_avg_ev, r.hero_br_ev,
                  r.villain_br_ev);
    return line;
}

std::string run_child(int seen_cpus) {
    std::array<char, 4096> exe{};
    const ssize_t n = readlink("/proc/self/exe", exe.data(), exe.size() - 1);
    if (n <= 0) return "no executable path";
    const std::string command = std::string(kCpuVariable) + "=" + std::to_string(seen_cpus) + " '" +
                                std::string(exe.data(), static_cast<std::size_t>(n)) +
                                "' --gtest_filter=FlopSolveThreads.* 2>/dev/null";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe) return "no child";
    std::string out;
    char buf[1024];
    while (std::fgets(buf, sizeof buf, pipe.get()) != nullptr) out += buf;
    const auto at = out.find("RESULT ");
    if (at == std::string::npos) return "no result in: " + out;
    return out.substr(at + 7, out.find('\n', at) - at - 7);
}

TEST(FlopSolveThreads, ExploitabilityIsTheSameWithOneAndSevenWorkers) {
    if (std::getenv(kCpuVariable) != nullptr) {
        std::printf("RESULT %s\n", solve_and_describe().c_str());
        return;
    }
    const std::string one = run_child(2);
    const std::string seven = run_child(8);
    ASSERT_EQ(one.rfind("pool=1 ", 0), 0u) << one;
    ASSERT_EQ(seven.rfind("pool=7 ", 0), 0u) << seven;
    EXPECT_EQ(one.substr(7), seven.substr(7));
}

}  // namespace
}  // namespace tevlo
