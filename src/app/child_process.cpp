/*
 * Runs an absolute-path program through posix_spawn with standard input read from /dev/null and
 * standard output and error sent into two close-on-exec pipes, then polls both pipes until each
 * closes, keeping at most a set number of bytes per stream, and finally reaps the child with
 * waitpid. The order matters: make the pipes, spawn, close the parent's write ends, drain, then
 * wait, because the pipes only report end of file once no write end stays open, and waiting before
 * draining could leave a child blocked on a full pipe.
 */
#include "app/child_process.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

extern char** environ;

namespace tevlo {
namespace {

// The system's text for an errno value, in the form "No such file or
// directory (os error 2)".
std::string os_error_text(int code) {
    // The char-pointer form of strerror_r is used here; its result may point into buf or at a
    // string of its own, so only the returned pointer is read.
    char buf[256];
    const char* text = strerror_r(code, buf, sizeof buf);
    return fmt::format("{} (os error {})", text, code);
}

// Owns one descriptor and closes it on reset or destruction, with -1 meaning none; copying is
// deleted so a descriptor is never closed twice.
struct Fd {
    int fd = -1;
    Fd() = default;
    explicit Fd(int f) : fd(f) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }
    void reset() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
};

bool make_pipe(Fd& read_end, Fd& write_end) {
    int p[2];
    // O_CLOEXEC keeps these ends out of the child; only the copies made by dup2 onto 1 and 2 reach
    // it, and those copies lose the flag.
    if (::pipe2(p, O_CLOEXEC) != 0) return false;
    read_end.fd = p[0];
    write_end.fd = p[1];
    return true;
}

// Reads both pipes as data arrives until both are closed.
void drain(Fd& out_fd, Fd& err_fd, ChildRun& run, std::size_t limit) {
    char buf[65536];
    while (out_fd.fd >= 0 || err_fd.fd >= 0) {
        // The poll set is rebuilt each round from the pipes still open; owners, sinks and cuts are
        // indexed in step with fds.
        pollfd fds[2];
        nfds_t n = 0;
        Fd* owners[2];
        std::string* sinks[2];
        bool* cuts[2];
        if (out_fd.fd >= 0) fds[n] = {out_fd.fd, POLLIN, 0}, owners[n] = &out_fd, cuts[n] = &run.out_cut, sinks[n++] = &run.out;
        if (err_fd.fd >= 0) fds[n] = {err_fd.fd, POLLIN, 0}, owners[n] = &err_fd, cuts[n] = &run.err_cut, sinks[n++] = &run.err;
        // A poll failure other than EINTR closes both pipes and ends the loop, keeping whatever
        // was captured so far.
        if (::poll(fds, n, -1) < 0) {
            if (errno == EINTR) continue;
            for (nfds_t i = 0; i < n; ++i) owners[i]->reset();
            break;
        }
        for (nfds_t i = 0; i < n; ++i) {
            // Nonzero revents also covers hang-up and error, where read returns 0 or fails and the
            // pipe is closed below.
            if (fds[i].revents == 0) continue;
            const ssize_t got = ::read(fds[i].fd, buf, sizeof buf);
            if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (got <= 0) {
                owners[i]->reset();
                continue;
            }
            std::string& sink = *sinks[i];
            // Example: limit 10, sink holding 8, got 5: room is 2, two bytes are kept and the
            // stream is marked cut; later reads keep nothing but are still read so the child never
            // blocks.
            const std::size_t room = sink.size() < limit ? limit - sink.size() : 0;
            if (static_cast<std::size_t>(got) > room) *cuts[i] = true;
            sink.append(buf, std::min<std::size_t>(room, static_cast<std::size_t>(got)));
        }
    }
}

}  // namespace

ChildRun run_child(const std::filesystem::path& program, std::size_t capture_limit) {
    ChildRun run;
    // A relative path is refused before any pipe or process is made.
    if (!program.is_absolute()) {
        run.error = fmt::format("program path is not absolute: {}", program.string());
        return run;
    }
    Fd out_r, out_w, err_r, err_w;
    if (!make_pipe(out_r, out_w) || !make_pipe(err_r, err_w)) {
        run.error = os_error_text(errno);
        return run;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out_w.fd, 1);
    posix_spawn_file_actions_adddup2(&actions, err_w.fd, 2);
    // Nothing else of ours (sockets, files) leaks into the child.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // The child starts with no signals blocked and SIGPIPE at its default action.
    sigset_t empty, defaults;
    sigemptyset(&empty);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);  // a server may ignore it; the child must not inherit that
    posix_spawnattr_setsigmask(&attr, &empty);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    const std::string path = program.string();
    char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
    pid_t pid = -1;
    // posix_spawn returns its error number rather than setting errno, so rc is what gets reported.
    const int rc = ::posix_spawn(&pid, path.c_str(), &actions, &attr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        run.error = os_error_text(rc);
        return run;
    }
    // Without closing the parent's write ends, drain would never see end of file.
    out_w.reset();
    err_w.reset();

    drain(out_r, err_r, run, capture_limit);

    int status = 0;
    pid_t waited;
    do {
        waited = ::waitpid(pid, &status, 0);
    } while (waited < 0 && errno == EINTR);
    if (waited < 0) {
        run.error = os_error_text(errno);
        return run;
    }
    // Reached only once the child has been reaped; exited or signal then tells how it ended.
    run.ran = true;
    if (WIFEXITED(status)) {
        run.exited = true;
        run.exit_code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        run.signal = WTERMSIG(status);
    }
    return run;
}

}  // namespace tevlo
