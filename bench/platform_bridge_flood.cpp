// The page's requests through `tevlo_solver serve` while a crowd of clients
// without the token dawdles over request heads (a header line every 2 s) and
// comes back as soon as it is put out: the seconds each page request takes
// (the page's file and a command, alternately, each on a fresh connection,
// with the cookie), and how the crowd's connections were ended.
//
//   bench_platform_bridge_flood [clients ...]   (default: 1000)
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

#include "../tests/platform/slow_clients.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

struct Server {
    pid_t pid = -1;
    int port = 0;
    std::string token;
    std::thread drain;  // reads what the server prints on, so it never blocks
};

// Starts `serve` on a free port and reads the address it prints.
bool start_server(const std::string& program, Server& s) {
    int out[2];
    if (::pipe(out) != 0) return false;
    s.pid = ::fork();
    if (s.pid == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::close(out[0]);
        ::close(out[1]);
        ::execl(program.c_str(), program.c_str(), "serve", "--port", "0", static_cast<char*>(nullptr));
        std::_Exit(127);
    }
    ::close(out[1]);
    std::string text;
    char buf[512];
    for (ssize_t n; text.find('\n') == std::string::npos && (n = ::read(out[0], buf, sizeof buf)) > 0;)
        text.append(buf, static_cast<std::size_t>(n));
    s.drain = std::thread([fd = out[0]] {
        char rest[4096];
        while (::read(fd, rest, sizeof rest) > 0) {
        }
        ::close(fd);
    });
    const auto at = text.find("127.0.0.1:");
    const auto token = text.find("token=");
    if (at == std::string::npos || token == std::string::npos) return false;
    s.port = std::atoi(text.c_str() + at + 10);
    s.token = text.substr(token + 6, text.find_first_of("\r\n", token) - token - 6);
    return s.port > 0;
}

void stop_server(Server& s) {
    if (s.pid <= 0) return;
    ::kill(s.pid, SIGTERM);
    ::waitpid(s.pid, nullptr, 0);
    s.pid = -1;
    if (s.drain.joinable()) s.drain.join();
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    const auto k = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(k, v.size() - 1)];
}

void run(const std::string& program, int clients) {
    Server server;
    if (!start_server(program, server)) {
        std::printf("clients=%d: the server did not start\n", clients);
        stop_server(server);
        return;
    }
    tevlo::test::SlowClients crowd(server.port, clients, std::chrono::seconds(2));
    std::this_thread::sleep_for(std::chrono::seconds(3));  // the crowd settles in

    const httplib::Headers cookie{{"Cookie", "tevlo_token=" + server.token}};
    std::vector<double> ms;
    int failed = 0;
    const int requests = 200;
    for (int i = 0; i < requests; ++i) {
        httplib::Client cl("127.0.0.1", server.port);
        cl.set_connection_timeout(10, 0);
        cl.set_read_timeout(10, 0);
        const auto t0 = Clock::now();
        auto res = i % 2 ? cl.Post("/invoke/get_solver_progress", cookie, "{}", "application/json")
                         : cl.Get("/", cookie);
        const double took = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        if (res && res->status == 200) ms.push_back(took);
        else ++failed;
    }
    crowd.stop();
    const auto c = crowd.counts();
    stop_server(server);
    std::printf(
        "clients=%d page requests=%d answered=%zu failed=%d ms p50=%.2f p99=%.2f max=%.2f | crowd connections=%llu "
        "503=%llu 408=%llu other=%llu unanswered=%llu connect failures=%llu\n",
        clients, requests, ms.size(), failed, percentile(ms, 0.5), percentile(ms, 0.99),
        ms.empty() ? 0.0 : *std::max_element(ms.begin(), ms.end()), static_cast<unsigned long long>(c.connections),
        static_cast<unsigned long long>(c.answered_503), static_cast<unsigned long long>(c.answered_408),
        static_cast<unsigned long long>(c.answered_other), static_cast<unsigned long long>(c.unanswered),
        static_cast<unsigned long long>(c.failed_connects));
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    ::signal(SIGPIPE, SIG_IGN);
    const char* given = std::getenv("TEVLO_SOLVER");
    const std::string program =
        given ? given : (fs::read_symlink("/proc/self/exe").parent_path() / "tevlo_solver").string();
    std::vector<int> counts;
    for (int i = 1; i < argc; ++i) counts.push_back(std::atoi(argv[i]));
    if (counts.empty()) counts.push_back(1000);
    // A socket each, here and in the server (which inherits the limit).
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = std::min<rlim_t>(files.rlim_max, 65536);
        ::setrlimit(RLIMIT_NOFILE, &files);
    }
    for (int n : counts) run(program, n);
    return 0;
}
