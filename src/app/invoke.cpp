#include "app/invoke.h"

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include <unistd.h>

#include "app/handler.h"
#include "app/solve_jobs.h"
#include "common/memory_info.h"

namespace tevlo {
namespace {

// Replies and events arrive on other threads; this is where invoke waits.
// Taking them allocates nothing, so that a thread out of memory still gets
// its answer through.
struct Mailbox {
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<CommandReply> reply;
    const char* awaited = nullptr;           // the event a "started" reply promises
    std::optional<std::string> completion;  // its first payload
};

bool read_all(std::istream& in, std::string& out) {
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

bool only_blanks(std::string_view text) {
    return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

// The event a command's "started" reply promises, if any.
const char* completion_event(std::string_view command) {
    if (command == "solve_flop") return "solve-flop-result";
    if (command == "solve_turn") return "solve-turn-result";
    return nullptr;
}

// A line for standard error when a cancel stopped the solve the command
// started: its printed result is then what the solve had reached.
std::optional<std::string> stopped_note(std::string_view command) {
    const bool flop = command == "solve_flop";
    ResultSlot& slot = flop ? flop_result_slot() : turn_result_slot();
    std::lock_guard lock(slot.mutex);
    if (!slot.stopped_at) return std::nullopt;
    return "the " + std::string(flop ? "flop" : "turn") + " solve was stopped at iteration " +
           std::to_string(*slot.stopped_at) + "; the result is the state it had reached\n";
}

bool write_fd(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t put = ::write(fd, text.data(), text.size());
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        text.remove_prefix(static_cast<std::size_t>(put));
    }
    return true;
}

// With TEVLO_PEAK_MEMORY set, a line on standard error giving the peak
// resident and mapped size once the command has answered: read before the
// program ends, so that the code its libraries run on the way out (read into
// memory only then) counts in no command's figure.
void report_peak_memory() {
    const char* setting = std::getenv("TEVLO_PEAK_MEMORY");
    if (setting == nullptr || setting[0] == '\0') return;
    const auto peak = peak_memory_bytes();
    if (!peak) return;
    std::fprintf(stderr, "peak memory: %llu KiB resident, %llu KiB mapped\n",
                 static_cast<unsigned long long>(peak->resident / 1024),
                 static_cast<unsigned long long>(peak->mapped / 1024));
}

// A reply written as it is produced, onto standard output, and a line end.
// Should it not be written whole, standard error says why and the exit
// status is 1: what standard output holds is then not the reply.
int print_as_written(int fd, const std::string& command, const PieceWriter& stream) {
    int error = 0;
    const PutPiece put = [&](std::string_view piece) {
        if (write_fd(fd, piece)) return true;
        error = errno;
        return false;
    };
    std::string why;
    try {
        if (stream(put) && put("\n")) return 0;
        why = "cannot write the reply to standard output: " + std::string(std::strerror(error ? error : EIO));
    } catch (const std::bad_alloc&) {
        why = "command `" + command + "` ran out of memory; free some memory and try again";
    } catch (const std::exception& e) {
        why = "command `" + command + "` failed: " + e.what();
    }
    why.push_back('\n');
    std::fwrite(why.data(), 1, why.size(), stderr);
    return 1;
}

int usage() {
    std::fputs("usage: tevlo_solver invoke <name> [file.json|-]\n", stderr);
    return 2;
}

}  // namespace

int run_invoke(int argc, char** argv) {
    if (argc < 1 || argc > 2) return usage();
    const std::string name = argv[0];
    const std::string source = argc == 2 ? argv[1] : "-";

    std::string args;
    if (source == "-") {
        // With nothing piped in there is nothing to wait for: no arguments.
        if (!::isatty(STDIN_FILENO) && !read_all(std::cin, args)) {
            std::fprintf(stderr, "cannot read the arguments from standard input\n");
            return 1;
        }
    } else {
        std::ifstream file(source, std::ios::binary);
        if (!file || !read_all(file, args)) {
            std::fprintf(stderr, "cannot read %s: %s\n", source.c_str(), std::strerror(errno));
            return 1;
        }
    }
    if (only_blanks(args)) args = "{}";

    // Standard output carries the reply alone: the back end's console lines go
    // to standard error while the command runs.
    std::fflush(stdout);
    const int reply_fd = ::dup(STDOUT_FILENO);
    if (reply_fd < 0 || ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
        std::fprintf(stderr, "cannot set up standard output: %s\n", std::strerror(errno));
        return 1;
    }

    // Shared with the callbacks, which may outlive this call on other threads.
    auto shared = std::make_shared<Mailbox>();
    Mailbox& box = *shared;
    box.awaited = completion_event(name);
    EventSink sink;
    sink.emit = [shared](std::string_view event, std::string payload) {
        std::lock_guard lock(shared->mutex);
        if (!shared->awaited || event != shared->awaited || shared->completion) return;
        shared->completion = std::move(payload);
        shared->changed.notify_all();
    };
    handle_command(
        name, args, sink,
        [shared](CommandReply r) {
            std::lock_guard lock(shared->mutex);
            shared->reply = std::move(r);
            shared->changed.notify_all();
        },
        ReplyForm::Streamed);

    std::unique_lock lock(box.mutex);
    box.changed.wait(lock, [&] { return box.reply.has_value(); });
    CommandReply reply = std::move(*box.reply);
    if (!reply.ok) {
        lock.unlock();
        std::fflush(stdout);
        reply.body.push_back('\n');
        std::fwrite(reply.body.data(), 1, reply.body.size(), stderr);
        return 1;
    }
    if (reply.stream) {
        lock.unlock();
        std::fflush(stdout);
        const int status = print_as_written(reply_fd, name, reply.stream);
        ::close(reply_fd);
        if (status == 0) report_peak_memory();
        return status;
    }
    std::string output = std::move(reply.body);
    std::optional<std::string> failure;
    std::optional<std::string> note;
    if (box.awaited && output == "\"started\"") {
        box.changed.wait(lock, [&] { return box.completion.has_value(); });
        output = std::move(*box.completion);
        failure = job_failure_of(output);
        if (!failure) note = stopped_note(name);
    }
    lock.unlock();
    std::fflush(stdout);
    if (failure) {
        failure->push_back('\n');
        std::fwrite(failure->data(), 1, failure->size(), stderr);
        return 1;
    }
    if (note) std::fwrite(note->data(), 1, note->size(), stderr);
    output.push_back('\n');
    write_fd(reply_fd, output);
    ::close(reply_fd);
    report_peak_memory();
    return 0;
}

}  // namespace tevlo
