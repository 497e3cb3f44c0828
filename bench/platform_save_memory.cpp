// What saving and exporting a solved flop's later streets take: flop_medium
// solved (discounted, compact, two iterations), then each of these run a few
// times in this process, with the seconds it took, the figure it was weighed
// at, the growth of the resident and of the mapped size at their peaks while
// it ran, and of the mapped size after it:
//   the export streamed, as the bridge and invoke send it (into /dev/null);
//   the export whole, as the window takes it (the reply and the page script);
//   a save with the later streets.
// The peak resident size is reset before each (/proc/self/clear_refs); the
// mapped size is sampled every 0.1 ms.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>

#include "app/handler.h"
#include "app/situations.h"
#include "bench_util.h"
#include "common/memory_info.h"
#include "platform/page_message.h"

namespace {

using namespace tevlo;
using namespace tevlo::bench;

// A /proc/self/status field in KiB, read without allocating.
long status_kib(const char* key) {
    char buf[4096];
    const int fd = ::open("/proc/self/status", O_RDONLY);
    if (fd < 0) return -1;
    const ssize_t n = ::read(fd, buf, sizeof buf - 1);
    ::close(fd);
    if (n <= 0) return -1;
    buf[n] = '\0';
    const char* at = std::strstr(buf, key);
    return at ? std::strtol(at + std::strlen(key), nullptr, 10) : -1;
}

double mib(long kib) { return static_cast<double>(kib) / 1024.0; }

CommandReply call(const std::string& name, const std::string& args, ReplyForm form = ReplyForm::Whole) {
    std::promise<CommandReply> promise;
    auto future = promise.get_future();
    handle_command(name, args, EventSink{}, [&promise](CommandReply r) { promise.set_value(std::move(r)); }, form);
    return future.get();
}

// The figure in a refusal's "it needs about N MiB".
std::string weighed(const std::string& name, const std::string& args, ReplyForm form) {
    set_memory_limit_for_tests(1);
    const CommandReply r = call(name, args, form);
    set_memory_limit_for_tests(std::nullopt);
    const auto at = r.body.find("needs about ");
    if (r.ok || at == std::string::npos) return "?";
    return r.body.substr(at + 12, r.body.find(" MiB", at) - at - 12) + " MiB";
}

// Processor seconds of the whole process so far: a figure that a loaded
// machine moves far less than the wall time.
double processor_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto s = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return s(usage.ru_utime) + s(usage.ru_stime);
}

struct Moment {
    double seconds = 0, processor = 0;
    long rss_before = 0, rss_peak = 0, mapped_before = 0, mapped_peak = 0, mapped_after = 0;
};

template <class Work>
Moment measure(Work&& work) {
    std::ofstream("/proc/self/clear_refs") << "5";
    Moment m;
    m.rss_before = status_kib("VmRSS:");
    m.mapped_before = status_kib("VmSize:");
    std::atomic<bool> done{false};
    std::atomic<long> peak{m.mapped_before};
    double sampling = 0;  // the sampler's own processor seconds
    std::thread sampler([&] {
        const auto own = [] {
            timespec t{};
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
            return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
        };
        const double begun = own();
        while (!done.load()) {
            const long size = status_kib("VmSize:");
            if (size > peak.load()) peak.store(size);
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        sampling = own() - begun;
    });
    const double processor = processor_seconds();
    const auto start = Clock::now();
    work();
    m.seconds = seconds_since(start);
    done = true;
    sampler.join();
    m.processor = processor_seconds() - processor - sampling;
    m.rss_peak = status_kib("VmHWM:");
    m.mapped_peak = peak.load();
    m.mapped_after = status_kib("VmSize:");
    return m;
}

// The figures' own output: standard output and error carry the solver's
// console.
FILE* figures_out = stdout;

[[noreturn]] void fail(const char* what) {
    std::fprintf(figures_out, "%s failed\n", what);
    std::exit(1);
}

void print(const char* what, const std::string& weight, const Moment& m) {
    std::fprintf(figures_out,
                 "%-34s %6.2f s (%5.2f s processor)  weighed %-10s  resident %+6.1f MiB, mapped %+6.1f MiB at the "
                 "peak, mapped %+6.1f MiB after\n",
                 what, m.seconds, m.processor, weight.c_str(), mib(m.rss_peak - m.rss_before),
                 mib(m.mapped_peak - m.mapped_before), mib(m.mapped_after - m.mapped_before));
    std::fflush(figures_out);
}

}  // namespace

int main() {
    const auto spots = spot_files("flop_medium");
    if (spots.empty()) return 0;
    std::ifstream spot_file(spots.front());
    nlohmann::json spot = nlohmann::json::parse(spot_file);
    spot["iterations"] = 2;
    spot["method"] = "discounted";
    spot["storage"] = "compact";

    const auto folder = std::filesystem::temp_directory_path() / ("tevlo_bench_save_memory_" + std::to_string(::getpid()));
    set_situation_folders(SituationFolders{folder, std::nullopt});

    // The solver's console lines are not the figures.
    std::fflush(stdout);
    figures_out = ::fdopen(::dup(STDOUT_FILENO), "w");
    const int null_fd = ::open("/dev/null", O_WRONLY);
    ::dup2(null_fd, STDOUT_FILENO);
    ::dup2(null_fd, STDERR_FILENO);
    call("solve_flop", nlohmann::json{{"input", spot}}.dump());
    std::string status;
    while ((status = call("get_flop_solve_status", "{}").body).rfind(R"({"status":"running")", 0) == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    if (status.rfind(R"({"status":"complete")", 0) != 0) fail("the solve");

    const std::string save_args =
        R"({"id":"bench","payload":"{\"name\":\"bench\",\"flopBundles\":null}","flopBundlesFromStores":true})";
    std::fprintf(figures_out, "flop_medium (discounted, compact, 2 iterations) solved; resident %.1f MiB, mapped %.1f MiB\n",
                mib(status_kib("VmRSS:")), mib(status_kib("VmSize:")));
    for (int round = 1; round <= 3; ++round) {
        std::fprintf(figures_out, "round %d\n", round);
        print("export, streamed (bridge, invoke)", weighed("export_flop_bundles", "{}", ReplyForm::Streamed),
              measure([&] {
                  const CommandReply r = call("export_flop_bundles", "{}", ReplyForm::Streamed);
                  if (!r.ok || !r.stream) fail("the streamed export");
                  r.stream([&](std::string_view piece) { return ::write(null_fd, piece.data(), piece.size()) >= 0; });
                  return_freed_memory();
              }));
        print("export, whole (window)", weighed("export_flop_bundles", "{}", ReplyForm::Whole), measure([&] {
                  // As the window does on the command's thread: the script
                  // made, the reply let go and handed back; here the script
                  // goes there too (the window's is mapped apart and goes
                  // once the page has it).
                  std::promise<bool> made;
                  handle_command("export_flop_bundles", "{}", EventSink{}, [&made](CommandReply r) {
                      std::string script = reply_script("1", r);
                      std::string().swap(r.body);
                      return_freed_memory();
                      const bool ok = r.ok && script.size() > 2;
                      std::string().swap(script);
                      return_freed_memory();
                      made.set_value(ok);
                  });
                  if (!made.get_future().get()) fail("the whole export");
              }));
        print("save with the later streets", weighed("save_situation", save_args, ReplyForm::Whole), measure([&] {
                  const CommandReply r = call("save_situation", save_args);
                  if (!r.ok) fail("the save");
              }));
    }
    std::fprintf(figures_out, "saved file %.1f MB\n",
                 static_cast<double>(std::filesystem::file_size(folder / "bench.json")) / 1e6);
    std::fclose(figures_out);
    ::close(null_fd);
    std::filesystem::remove_all(folder);
    return 0;
}
