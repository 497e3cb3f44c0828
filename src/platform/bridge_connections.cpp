#include "platform/bridge_connections.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <list>
#include <mutex>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

#include "common/memory_info.h"

namespace tevlo {
namespace {

using Clock = std::chrono::steady_clock;

// An idle request thread waits this long for the next request before it ends.
constexpr auto kThreadLinger = std::chrono::seconds(30);
constexpr std::size_t kReadChunk = 16 * 1024;

// Waits for `events` on the socket up to `wait` (0 or less: only looks).
bool wait_for(socket_t sock, short events, std::chrono::milliseconds wait) {
    pollfd p{sock, events, 0};
    for (;;) {
        const int n = ::poll(&p, 1, static_cast<int>(std::max<std::int64_t>(wait.count(), 0)));
        if (n < 0 && errno == EINTR) continue;
        return n > 0 && (p.revents & (events | POLLHUP | POLLERR)) != 0;
    }
}

void address_of(socket_t sock, bool peer, std::string& ip, int& port) {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    const int r = peer ? ::getpeername(sock, reinterpret_cast<sockaddr*>(&addr), &len)
                       : ::getsockname(sock, reinterpret_cast<sockaddr*>(&addr), &len);
    if (r != 0 || addr.ss_family != AF_INET) return;
    const auto* in = reinterpret_cast<const sockaddr_in*>(&addr);
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
    ip = text;
    port = ntohs(in->sin_port);
}

void close_socket(socket_t sock) {
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
}

// One admitted request's stream. It starts with the bytes the head reader
// took in (the whole head, perhaps more); further reads wait at most the read
// pause, and body bytes are counted against the limit.
class ConnectionStream final : public httplib::Stream {
public:
    ConnectionStream(socket_t sock, const ConnectionLimits& limits, const std::string& pending)
        : sock_(sock), limits_(limits), body_cap_(limits.max_body_bytes + kFramingSlack),
          buffer_(std::max(kReadChunk, pending.size())), end_(pending.size()) {
        std::memcpy(buffer_.data(), pending.data(), pending.size());
    }

    void headers_read() {
        in_headers_ = false;
        body_start_ = Clock::now();
    }

    // What was read past this request: the start of the next one.
    std::string take_unread() const { return std::string(buffer_.data() + begin_, end_ - begin_); }

    // The head came whole from the reader: only a body waits for more.
    bool is_readable() const override { return buffered() || (!in_headers_ && wait_for(sock_, POLLIN, body_wait())); }

    bool is_writable() const override {
        if (!wait_for(sock_, POLLOUT, limits_.write_pause)) return false;
        // A peer that hung up reads as end of stream.
        char byte = 0;
        return !wait_for(sock_, POLLIN, std::chrono::milliseconds(0)) ||
               ::recv(sock_, &byte, 1, MSG_PEEK | MSG_DONTWAIT) != 0;
    }

    ssize_t read(char* ptr, size_t size) override {
        if (!buffered()) {
            // The head came whole from the reader; only a body is read here.
            if (in_headers_) return -1;
            // However long a body pauses, it is cut only where its rate rule
            // says: nothing more came by its deadline.
            const auto wait = body_wait();
            if (wait.count() <= 0 || !wait_for(sock_, POLLIN, wait)) {
                fell_behind = true;
                return -1;
            }
            const ssize_t n = ::recv(sock_, buffer_.data(), std::min(buffer_.size(), kReadChunk), 0);
            if (n <= 0) return n;
            begin_ = 0;
            end_ = static_cast<std::size_t>(n);
        }
        const std::size_t n = std::min(size, end_ - begin_);
        if (!in_headers_) {
            body_read_ += n;
            if (body_read_ > body_cap_) return -1;
        }
        std::memcpy(ptr, buffer_.data() + begin_, n);
        begin_ += n;
        return static_cast<ssize_t>(n);
    }

    ssize_t write(const char* ptr, size_t size) override {
        wrote = true;
        if (!wait_for(sock_, POLLOUT, limits_.write_pause)) return -1;
        for (;;) {
            const ssize_t n = ::send(sock_, ptr, size, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            return n;
        }
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override { address_of(sock_, true, ip, port); }
    void get_local_ip_and_port(std::string& ip, int& port) const override { address_of(sock_, false, ip, port); }
    socket_t socket() const override { return sock_; }

    bool close_requested = false;
    bool fell_behind = false;  // the body's floor rate cut it off
    bool wrote = false;        // some of the answer may have gone out

private:
    // Chunk sizes and line ends around a body's data.
    static constexpr std::uint64_t kFramingSlack = 64 * 1024;

    bool buffered() const { return begin_ < end_; }

    // How long a read may wait for more of the body: until the deadline the
    // bytes so far have earned (nothing at all past it).
    std::chrono::milliseconds body_wait() const {
        const double floor = static_cast<double>(std::max<std::uint64_t>(limits_.body_floor, 1));
        const double earned = static_cast<double>(body_read_) / floor;
        const auto deadline = body_start_ + limits_.body_grace +
                              std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(earned));
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        // poll() takes an int of milliseconds: a day is far beyond any body's due.
        return std::clamp(left, std::chrono::milliseconds(0), std::chrono::milliseconds(std::chrono::hours(24)));
    }

    socket_t sock_;
    const ConnectionLimits& limits_;
    std::uint64_t body_cap_;
    std::vector<char> buffer_;
    std::size_t begin_ = 0, end_ = 0;
    bool in_headers_ = true;
    Clock::time_point body_start_;
    std::uint64_t body_read_ = 0;
};

thread_local ConnectionStream* current_stream = nullptr;

const char* reason_of(int status) {
    switch (status) {
        case 400: return "Bad Request";
        case 403: return "Forbidden";
        case 408: return "Request Timeout";
        case 414: return "URI Too Long";
        case 431: return "Request Header Fields Too Large";
        case 500: return "Internal Server Error";
        case 503: return "Service Unavailable";
        default: return "Error";
    }
}

// The answer to a request that is refused, or that memory ran out for,
// written into a buffer of the caller's: sending it takes no memory.
class Refusal {
public:
    Refusal(int status, std::string_view text) {
        put("HTTP/1.1 ");
        put_number(static_cast<unsigned>(status));
        put(" ");
        put(reason_of(status));
        put("\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: ");
        text = text.substr(0, std::min(text.size(), sizeof buf_ - size_ - 64));
        put_number(static_cast<unsigned>(text.size()));
        put("\r\nConnection: close\r\n\r\n");
        put(text);
    }

    // Best effort: a peer that does not read loses the answer, not us a thread.
    void send_to(socket_t sock) const {
        [[maybe_unused]] const ssize_t n = ::send(sock, buf_, size_, MSG_DONTWAIT | MSG_NOSIGNAL);
    }

private:
    void put(std::string_view part) {
        const std::size_t n = std::min(part.size(), sizeof buf_ - size_);
        std::memcpy(buf_ + size_, part.data(), n);
        size_ += n;
    }
    void put_number(unsigned value) {
        char digits[16];
        const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
        put(std::string_view(digits, static_cast<std::size_t>(end - digits)));
    }

    char buf_[1024];
    std::size_t size_ = 0;
};

constexpr std::string_view kOutOfMemory = kOutOfMemoryText;
constexpr std::string_view kNotServed = "The request could not be served";
constexpr std::string_view kTooManyWaiting = "Too many connections are waiting for the server; try again";

// Where a connection waiting for its head stands when room must be made:
// those that have shown the token go last, and only for one of their own.
enum class WaitClass : std::uint8_t {
    Closing,  // refused and answered, its input drained for a moment
    Sending,  // sent some of a head, no token yet
    Silent,   // sent nothing yet
    Vouched,  // showed the token (in this head or an earlier request)
};
constexpr std::size_t kWaitClasses = 4;

}  // namespace

// A connection between requests, owned by the head reader or by the thread
// serving its request.
struct BridgeConnection {
    BridgeConnection(socket_t s, std::size_t requests) : sock(s), requests_left(requests) {}

    socket_t sock;
    std::size_t requests_left;
    std::string in;  // received and not yet served: a head, perhaps more
    // While waiting for a head:
    std::optional<RequestHeadReader> head;
    std::unique_ptr<HeadJudge> judge;
    bool started = false;  // the head's first byte came
    // The token was shown: by an admitted request, or in the head so far.
    bool vouched = false;
    // After a refusal: shut for writing, its input drained until the peer closes.
    bool closing = false;
    std::size_t drained = 0;
    Clock::time_point deadline;
    WaitClass wait_class = WaitClass::Silent;
    std::list<socket_t>::iterator place;  // in its class's order
};

// Runs each accepted connection's hand-over at once on the accepting thread.
class BridgeHandOver final : public httplib::TaskQueue {
public:
    explicit BridgeHandOver(BridgeHttpServer::Engine& engine) : engine_(engine) {}
    void enqueue(std::function<void()> fn) override { fn(); }
    void shutdown() override;

private:
    BridgeHttpServer::Engine& engine_;
};

struct BridgeHttpServer::Engine {
    Engine(BridgeHttpServer& s, const ConnectionLimits& l) : server(s), limits(l) {
        epoll_fd = ::epoll_create1(EPOLL_CLOEXEC);
        wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (epoll_fd < 0 || wake_fd < 0) {
            release_fds();
            throw std::system_error(errno, std::generic_category(), "cannot watch connections");
        }
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.fd = wake_fd;
        ::epoll_ctl(epoll_fd, EPOLL_CTL_ADD, wake_fd, &ev);
        // Room for every request thread's socket: noting one takes no memory.
        serving.reserve(limits.max_connections);
        // Every ready connection in one round: a round that took only some
        // could leave a head unread while newcomers push its connection out.
        events.resize(std::clamp<std::size_t>(limits.max_waiting + 1, 64, 4096));
        scratch.resize(kReadChunk);
        // The reader and the first request thread start with the server,
        // each with a heap of its own, and stay: with memory short later on,
        // a request still finds a thread that can answer it. Without the
        // room for them the server does not start.
        try {
            reader = std::thread([this] { run_reader(); });
        } catch (...) {
            release_fds();
            throw;
        }
        try {
            {
                std::lock_guard lock(work_mutex);
                start_worker(true);
            }
            std::unique_lock lock(start_mutex);
            start_changed.wait(lock, [this] { return reader_heap >= 0 && first_worker_heap >= 0; });
            if (!reader_heap || !first_worker_heap) throw std::bad_alloc();
        } catch (...) {
            stop();
            release_fds();
            throw;
        }
    }

    // A starting thread's word on whether it holds a heap of its own.
    void report_heap(int Engine::*slot, bool held) {
        std::lock_guard lock(start_mutex);
        this->*slot = held ? 1 : 0;
        start_changed.notify_all();
    }

    ~Engine() {
        stop();
        release_fds();
    }

    void release_fds() {
        if (epoll_fd >= 0) ::close(epoll_fd);
        if (wake_fd >= 0) ::close(wake_fd);
        epoll_fd = wake_fd = -1;
    }

    // Idempotent: closes every waiting connection, ends the ones being served
    // and waits for their threads.
    void stop() {
        if (stopping.exchange(true)) return;
        wake();
        if (reader.joinable()) reader.join();
        std::unique_lock lock(work_mutex);
        work_stopped = true;
        for (auto& c : queue) close_socket(c->sock);
        queue.clear();
        for (socket_t s : serving) ::shutdown(s, SHUT_RDWR);
        work_changed.notify_all();
        work_changed.wait(lock, [this] { return threads == 0; });
    }

    // From any thread: the connection waits for its next head (or, closing,
    // for its peer to go). Without memory to note it, it ends.
    void hand_over(std::unique_ptr<BridgeConnection> c) noexcept {
        try {
            std::lock_guard lock(inbox_mutex);
            if (!reader_stopped) {
                inbox.push_back(std::move(c));
                c = nullptr;
            }
        } catch (...) {
        }
        if (c) close_socket(c->sock);
        else wake();
    }

    void wake() {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(wake_fd, &one, sizeof one);
    }

    // ---- the head reader (its own thread) ----

    void run_reader() {
        const ThreadHeapHold heap;
        report_heap(&Engine::reader_heap, heap.held());
        bool more_ready = false;
        while (heap.held() && !stopping) {
            const int n = ::epoll_wait(epoll_fd, events.data(), static_cast<int>(events.size()),
                                       more_ready ? 0 : sweep_wait_ms());
            more_ready = n == static_cast<int>(events.size());
            // What came on the connections already held is read before any
            // newcomer may push one of them out.
            for (int i = 0; i < n && !stopping; ++i) {
                const socket_t fd = events[static_cast<std::size_t>(i)].data.fd;
                if (fd == wake_fd) continue;
                // A connection closed earlier in this round has no entry.
                auto it = conns.find(fd);
                if (it == conns.end()) continue;
                try {
                    on_readable(*it->second);
                } catch (...) {
                    // No memory for its head: answered, and ended.
                    Refusal(503, kOutOfMemory).send_to(fd);
                    drop(fd);
                }
            }
            take_inbox();
            try {
                sweep();
            } catch (...) {
                next_sweep = Clock::now() + std::chrono::milliseconds(100);  // soon again
            }
        }
        for (auto& [fd, c] : conns) close_socket(fd);
        conns.clear();
        std::lock_guard lock(inbox_mutex);
        reader_stopped = true;
        for (auto& c : inbox) close_socket(c->sock);
        inbox.clear();
    }

    void take_inbox() {
        std::uint64_t count = 0;
        [[maybe_unused]] const ssize_t r = ::read(wake_fd, &count, sizeof count);
        std::vector<std::unique_ptr<BridgeConnection>> taken;
        {
            std::lock_guard lock(inbox_mutex);
            taken.swap(inbox);
        }
        for (auto& c : taken) add(std::move(c));
    }

    // Without memory to keep it, a connection is answered so and ends; so
    // is one that finds no room. Whatever of its head has come is read at
    // once, so that a whole head with the token is admitted rather than
    // left to wait.
    void add(std::unique_ptr<BridgeConnection> owned) noexcept {
        BridgeConnection& c = *owned;
        const socket_t fd = c.sock;
        if (conns.size() >= limits.max_waiting) {
            // One answered already ends at once rather than push another out.
            if (c.closing) return close_answered(fd);
            if (!make_room(c.vouched)) {
                Refusal(503, kTooManyWaiting).send_to(fd);
                return close_answered(fd);
            }
        }
        std::list<socket_t> place;
        try {
            place.push_back(fd);
            conns.emplace(fd, std::move(owned));
        } catch (...) {
            Refusal(503, kOutOfMemory).send_to(fd);
            close_socket(fd);
            return;
        }
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.fd = fd;
        if (::epoll_ctl(epoll_fd, EPOLL_CTL_ADD, fd, &ev) != 0) {
            conns.erase(fd);
            close_socket(fd);
            return;
        }
        c.place = place.begin();
        c.wait_class = class_of(c);
        wait_list(c.wait_class).splice(wait_list(c.wait_class).end(), place);
        if (c.closing) {
            c.closing = false;  // begin_closing below sets it again
            begin_closing(c);
            return;
        }
        try {
            begin_head(c);
            // Bytes read past the previous request: the next head may be whole.
            if (!c.in.empty()) process(c);
            // A closed or admitted connection has left the set.
            if (conns.count(fd) && !c.closing) on_readable(c);
        } catch (...) {
            Refusal(503, kOutOfMemory).send_to(fd);
            drop(fd);
        }
    }

    void begin_head(BridgeConnection& c) {
        c.head.emplace(limits.head);
        c.judge = make_judge ? make_judge() : nullptr;
        c.started = !c.in.empty();
        requeue(c);
        set_deadline(c, Clock::now() + (c.started ? limits.header_deadline : limits.idle));
    }

    std::list<socket_t>& wait_list(WaitClass k) { return wait_lists[static_cast<std::size_t>(k)]; }

    static WaitClass class_of(const BridgeConnection& c) {
        if (c.closing) return WaitClass::Closing;
        if (c.vouched) return WaitClass::Vouched;
        return c.started ? WaitClass::Sending : WaitClass::Silent;
    }

    // To the end of its class's order, when its class changed.
    void requeue(BridgeConnection& c) {
        const WaitClass k = class_of(c);
        if (k == c.wait_class) return;
        wait_list(k).splice(wait_list(k).end(), wait_list(c.wait_class), c.place);
        c.wait_class = k;
    }

    // Room for a newcomer: a refused connection goes first, then the one
    // that has sent part of a head without the token for longest, then a
    // silent one. One that showed the token gives way only to another that
    // did (`for_vouched`). False when nothing may go.
    bool make_room(bool for_vouched) {
        if (!wait_list(WaitClass::Closing).empty()) {
            drop(wait_list(WaitClass::Closing).front());
            return true;
        }
        for (WaitClass k : {WaitClass::Sending, WaitClass::Silent}) {
            if (!wait_list(k).empty()) {
                turn_away(wait_list(k).front());
                return true;
            }
        }
        if (for_vouched && !wait_list(WaitClass::Vouched).empty()) {
            turn_away(wait_list(WaitClass::Vouched).front());
            return true;
        }
        return false;
    }

    // An evicted connection is answered before it is closed.
    void turn_away(socket_t fd) {
        Refusal(503, kTooManyWaiting).send_to(fd);
        auto it = conns.find(fd);
        wait_list(it->second->wait_class).erase(it->second->place);
        ::epoll_ctl(epoll_fd, EPOLL_CTL_DEL, fd, nullptr);
        conns.erase(it);
        close_answered(fd);
    }

    // Closes a connection whose answer went out, reading off what it sent
    // first: closing with input unread would send a reset that may overtake
    // the answer.
    void close_answered(socket_t fd) {
        ::shutdown(fd, SHUT_WR);
        for (std::size_t drained = 0; drained <= limits.linger_bytes;) {
            const ssize_t n = ::recv(fd, scratch.data(), scratch.size(), MSG_DONTWAIT);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            drained += static_cast<std::size_t>(n);
        }
        ::close(fd);
    }

    void on_readable(BridgeConnection& c) {
        const socket_t fd = c.sock;
        for (;;) {
            const ssize_t n = ::recv(fd, scratch.data(), scratch.size(), MSG_DONTWAIT);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
            if (n <= 0) return drop(fd);  // the peer went, or the socket failed
            if (c.closing) {
                c.drained += static_cast<std::size_t>(n);
                if (c.drained > limits.linger_bytes) return drop(fd);
                continue;
            }
            if (!c.started) {
                c.started = true;
                requeue(c);
                set_deadline(c, Clock::now() + limits.header_deadline);
            }
            c.in.append(scratch.data(), static_cast<std::size_t>(n));
            return process(c);
        }
    }

    // Takes the head apart as far as it has come; refuses or admits.
    void process(BridgeConnection& c) {
        using Step = RequestHeadReader::Step;
        for (;;) {
            RequestHeadReader& head = *c.head;
            int status = 0;
            switch (head.next(c.in)) {
                case Step::More:
                    return;
                case Step::RequestLine:
                    if (c.judge) status = c.judge->request_line(head.method(), head.target());
                    break;
                case Step::Header:
                    if (c.judge) status = c.judge->header(head.name(), head.value());
                    break;
                case Step::Refused:
                    return refuse(c, head.refusal().status, head.refusal().text);
                case Step::End:
                    if (c.judge) status = c.judge->end();
                    if (status == 0) return admit(c);
                    break;
            }
            if (status != 0) return refuse(c, status, reason_of(status));
            if (!c.vouched && c.judge && c.judge->vouched()) {
                c.vouched = true;
                requeue(c);
            }
        }
    }

    // Answers at once and ends the connection; nothing more of it is kept.
    void refuse(BridgeConnection& c, int status, std::string_view text) {
        Refusal(status, text).send_to(c.sock);
        begin_closing(c);
    }

    // Shut for writing; the peer's unread input is drained for a moment so
    // that closing does not reset the connection before the answer is read.
    void begin_closing(BridgeConnection& c) {
        ::shutdown(c.sock, SHUT_WR);
        c.closing = true;
        c.drained = 0;
        c.head.reset();
        c.judge.reset();
        std::string().swap(c.in);
        requeue(c);
        set_deadline(c, Clock::now() + limits.linger);
    }

    void admit(BridgeConnection& c) {
        const socket_t fd = c.sock;
        ::epoll_ctl(epoll_fd, EPOLL_CTL_DEL, fd, nullptr);
        wait_list(c.wait_class).erase(c.place);
        // Admitted only with the token: its next head on this connection
        // is the page's too.
        c.vouched = true;
        auto node = conns.extract(fd);
        node.mapped()->head.reset();
        node.mapped()->judge.reset();
        dispatch(std::move(node.mapped()));
    }

    void drop(socket_t fd) {
        auto it = conns.find(fd);
        if (it == conns.end()) return;
        BridgeConnection& c = *it->second;
        wait_list(c.wait_class).erase(c.place);
        close_socket(fd);  // leaves the epoll set with it
        conns.erase(it);
    }

    void set_deadline(BridgeConnection& c, Clock::time_point at) {
        c.deadline = at;
        next_sweep = std::min(next_sweep, at);
    }

    int sweep_wait_ms() const {
        if (conns.empty()) return -1;
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(next_sweep - Clock::now()).count();
        return static_cast<int>(std::clamp<std::int64_t>(wait, 0, 60'000));
    }

    // Ends what is past its deadline: a silent idle connection quietly, a
    // head that stopped coming with 408, a refused one that lingered enough.
    void sweep() {
        const auto now = Clock::now();
        if (now < next_sweep) return;
        next_sweep = Clock::time_point::max();
        std::vector<socket_t> due;
        for (const auto& [fd, c] : conns) {
            if (c->deadline <= now) due.push_back(fd);
            else next_sweep = std::min(next_sweep, c->deadline);
        }
        for (socket_t fd : due) {
            BridgeConnection& c = *conns.at(fd);
            if (c.closing || !c.started) drop(fd);
            else refuse(c, 408, "The request headers took too long");
        }
    }

    // ---- request threads ----

    // Another request thread while they are fewer than the cap. Under
    // work_mutex; throws when none can be started. The first one reports
    // whether it holds a heap of its own.
    void start_worker(bool first = false) {
        ++threads;
        try {
            std::thread([this, first] { run_worker(first); }).detach();
        } catch (...) {
            --threads;
            throw;
        }
    }

    // A request that cannot be served for want of memory (or a thread) is
    // answered so and its connection ended; none is left waiting.
    void dispatch(std::unique_ptr<BridgeConnection> c) noexcept {
        std::unique_lock lock(work_mutex);
        if (work_stopped) {
            close_socket(c->sock);
            return;
        }
        try {
            queue.push_back(std::move(c));
        } catch (...) {
            Refusal(503, kOutOfMemory).send_to(c->sock);
            close_socket(c->sock);
            return;
        }
        if (idle >= queue.size()) {
            work_changed.notify_one();
            return;
        }
        if (threads >= limits.max_connections) return;  // the next free thread takes it
        // Where an address-space or data limit leaves no room for another
        // thread, the threads there are take it in turn.
        if (!threads_fit(1)) return;
        try {
            start_worker();
        } catch (...) {
            // The threads there are take it in turn.
            if (threads > 0) return;
            auto lost = std::move(queue.back());
            queue.pop_back();
            Refusal(503, kOutOfMemory).send_to(lost->sock);
            close_socket(lost->sock);
        }
    }

    void run_worker(bool first) {
        // A thread that cannot have a heap of its own could answer nothing:
        // it ends, and the others take its requests.
        const ThreadHeapHold heap;
        if (first) report_heap(&Engine::first_worker_heap, heap.held());
        std::unique_lock lock(work_mutex);
        if (!heap.held()) {
            --threads;
            // Under the lock, as at the end below.
            work_changed.notify_all();
            return;
        }
        ++idle;
        for (;;) {
            const bool woken =
                work_changed.wait_for(lock, kThreadLinger, [this] { return work_stopped || !queue.empty(); });
            // The last thread stays for the next request.
            if (!woken && threads == 1 && !work_stopped) continue;
            if (!woken || queue.empty()) break;
            auto c = std::move(queue.front());
            queue.pop_front();
            --idle;
            serving.push_back(c->sock);  // within the room reserved
            lock.unlock();
            const bool keep = serve(*c);
            lock.lock();
            serving.erase(std::find(serving.begin(), serving.end(), c->sock));
            ++idle;
            lock.unlock();
            c->closing = !keep;
            hand_over(std::move(c));
            lock.lock();
        }
        --idle;
        --threads;
        // Under the lock: stop() may destroy the engine as soon as it holds
        // the lock again, and this thread touches nothing of it after the
        // unlock.
        work_changed.notify_all();
    }

    // One request through httplib; whether the connection stays open. When
    // memory runs out before any of the answer went out, the prepared answer
    // goes instead; either way the connection then ends.
    bool serve(BridgeConnection& c) noexcept {
        std::optional<ConnectionStream> stream;
        int failed = 0;
        try {
            stream.emplace(c.sock, limits, c.in);
            current_stream = &*stream;
            bool closed = false;
            const bool last = c.requests_left <= 1;
            const bool ok = server.process_request(*stream, last, closed,
                                                   [&stream](httplib::Request&) { stream->headers_read(); });
            current_stream = nullptr;
            --c.requests_left;
            c.in = stream->take_unread();
            return ok && !closed && !last && !stream->close_requested && !stopping;
        } catch (const std::bad_alloc&) {
            failed = 503;
        } catch (...) {
            failed = 500;
        }
        current_stream = nullptr;
        if (!stream || !stream->wrote) Refusal(failed, failed == 503 ? kOutOfMemory : kNotServed).send_to(c.sock);
        return false;
    }

    BridgeHttpServer& server;
    ConnectionLimits limits;
    std::function<std::unique_ptr<HeadJudge>()> make_judge;
    std::atomic<bool> stopping{false};

    int epoll_fd = -1, wake_fd = -1;
    std::thread reader;
    std::mutex inbox_mutex;
    std::vector<std::unique_ptr<BridgeConnection>> inbox;
    bool reader_stopped = false;
    // The reader thread's own:
    std::unordered_map<socket_t, std::unique_ptr<BridgeConnection>> conns;
    std::array<std::list<socket_t>, kWaitClasses> wait_lists;  // per WaitClass, oldest first
    Clock::time_point next_sweep = Clock::time_point::max();
    std::vector<epoll_event> events;
    std::vector<char> scratch;

    std::mutex start_mutex;
    std::condition_variable start_changed;
    int reader_heap = -1, first_worker_heap = -1;  // unknown, or whether they hold one

    std::mutex work_mutex;
    std::condition_variable work_changed;
    std::deque<std::unique_ptr<BridgeConnection>> queue;
    std::size_t threads = 0, idle = 0;
    bool work_stopped = false;
    std::vector<socket_t> serving;
};

void BridgeHandOver::shutdown() { engine_.stop(); }

BridgeHttpServer::BridgeHttpServer(const ConnectionLimits& limits)
    : engine_(std::make_unique<Engine>(*this, limits)) {
    // Made here, so that the accepting thread allocates nothing to start: it
    // cannot then fail after the server already counts as running.
    auto first = std::make_shared<std::unique_ptr<BridgeHandOver>>(std::make_unique<BridgeHandOver>(*engine_));
    new_task_queue = [this, first]() -> httplib::TaskQueue* {
        if (*first) return first->release();
        return new BridgeHandOver(*engine_);
    };
}

BridgeHttpServer::~BridgeHttpServer() { engine_->stop(); }

void BridgeHttpServer::set_head_judge(std::function<std::unique_ptr<HeadJudge>()> make) {
    engine_->make_judge = std::move(make);
}

void BridgeHttpServer::close_after_response() {
    if (current_stream) current_stream->close_requested = true;
}

bool BridgeHttpServer::body_fell_behind() { return current_stream && current_stream->fell_behind; }

void BridgeHttpServer::widen_backlog() {
    const socket_t listening = svr_sock_;
    if (listening != INVALID_SOCKET) ::listen(listening, SOMAXCONN);
}

bool BridgeHttpServer::process_and_close_socket(socket_t sock) {
    // A response goes out as a head and a body; without this the body waits
    // for the peer's delayed acknowledgement of the head (some 40 ms on a
    // kept connection).
    int yes = 1;
    ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    std::unique_ptr<BridgeConnection> c;
    try {
        c = std::make_unique<BridgeConnection>(sock, engine_->limits.requests_per_connection);
    } catch (...) {
        Refusal(503, kOutOfMemory).send_to(sock);
        close_socket(sock);
        return true;
    }
    engine_->hand_over(std::move(c));
    return true;
}

}  // namespace tevlo
