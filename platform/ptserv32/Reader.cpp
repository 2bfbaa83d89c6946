#include "platform/ptserv32/Reader.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <new>

#include "platform/hexvane-sim/HexvaneProtocol.h"
#include "platform/ptserv32/Connection.h"
#include "platform/ptserv32/Session.h"

namespace ptserv {
namespace {
// A connection that has heard nothing for this long asks the runtime for a sign of life.
constexpr auto QuietBeforeCheck = std::chrono::seconds(1);
// How often the reader looks at the time, and ticks at the most.
constexpr int WatchEveryMs = 200;
constexpr auto TickEvery = std::chrono::milliseconds(100);
// The most the reader thread takes in at a time: a runtime that never stops sending does not keep
// it from the time, nor from the output that waits.
constexpr std::size_t ReadTurn = 1 << 20;
}  // namespace

void Reader::Start(uint64_t number) {
    {
        std::lock_guard<std::mutex> rl(readMutex_);
        DropInput();
        inputDead_ = false;
        number_ = number;
    }
    lastHeard_ = Clock::now().time_since_epoch().count();
    std::lock_guard<std::mutex> tl(threadMutex_);
    joining_ = false;
    thread_ = std::thread([this, fd = connection_.Fd(), number] { Loop(fd, number); });
}

void Reader::Join() {
    std::thread t;
    {
        std::lock_guard<std::mutex> tl(threadMutex_);  // a turn taken in for it has ended
        joining_ = true;
        t = std::move(thread_);
    }
    if (!t.joinable()) return;
    if (t.get_id() == std::this_thread::get_id())
        t.detach();
    else
        t.join();
}

bool Reader::StandIn() {
    std::lock_guard<std::mutex> tl(threadMutex_);
    const int fd = connection_.Fd();
    if (joining_ || !thread_.joinable() || fd < 0) return false;
    pollfd p = {fd, static_cast<short>(POLLIN | (connection_.HasUnsent() ? POLLOUT : 0)), 0};
    const int r = ::poll(&p, 1, WatchEveryMs / 4);
    bool open = true;
    {
        std::lock_guard<std::mutex> rl(readMutex_);
        if (r > 0 && (p.revents & ~POLLOUT)) open = ReadAvailable(fd, ReadTurn);
        if (open) Tick();
    }
    if (open && r > 0 && (p.revents & POLLOUT) && !connection_.Flush()) ::shutdown(fd, SHUT_RDWR);
    return open;
}

// Under readMutex_: the tick, at most every TickEvery.
void Reader::Tick() {
    if (!handlers_.tick || Clock::now() - ticked_ < TickEvery) return;
    ticked_ = Clock::now();
    handlers_.tick();
}

void Reader::Drain() {
    const int fd = connection_.Fd();
    if (fd < 0) return;
    std::lock_guard<std::mutex> rl(readMutex_);
    ReadAvailable(fd);
}

// Under readMutex_: the input taken in so far is given up, and its memory with it.
void Reader::DropInput() {
    std::string().swap(input_);
}

void Reader::Loop(int fd, uint64_t number) {
    t_library = true;
    t_reader = true;
    try {
        Watch(fd, number);
    } catch (const std::bad_alloc&) {
        // An allocation that fails here must not end the host's process.
        ::shutdown(fd, SHUT_RDWR);
        {
            std::lock_guard<std::mutex> rl(readMutex_);
            inputDead_ = true;
            DropInput();
        }
        handlers_.lost(number, Loss::NoMemory);
    }
}

void Reader::Watch(int fd, uint64_t number) {
    Clock::time_point checked{};  // the last sign of life asked for
    for (;;) {
        const short out = connection_.HasUnsent() ? POLLOUT : 0;
        pollfd p = {fd, static_cast<short>(POLLIN | out), 0};
        const int r = ::poll(&p, 1, WatchEveryMs);
        if (r < 0 && errno == EINTR) continue;
        bool open = true;
        {
            std::lock_guard<std::mutex> rl(readMutex_);
            if (r < 0) {
                ::shutdown(fd, SHUT_RDWR);
                ReadAvailable(fd);
                open = false;
            } else if (p.revents != 0) {
                open = ReadAvailable(fd, ReadTurn);
            }
            if (open) Tick();
        }
        if (open && (p.revents & POLLOUT) && !connection_.Flush()) {
            ::shutdown(fd, SHUT_RDWR);  // its end is read at the next turn
        }
        if (handlers_.notices) handlers_.notices();
        if (!open) break;
        if (!Answering(checked) || (handlers_.overdue && handlers_.overdue(number))) {
            handlers_.lost(number, Loss::NotAnswering);
            break;
        }
    }
}

// Under readMutex_: reads and handles every complete line waiting on the socket, or those of
// `budget` bytes at least; false when the connection has ended or is lost. Runs no callback, so
// it never waits for the host.
bool Reader::ReadAvailable(int fd, std::size_t budget) {
    if (inputDead_) return false;
    char chunk[16384];
    Loss why = Loss::Ended;
    for (bool readable = true; readable;) {
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        if (n <= 0) break;
        input_.append(chunk, static_cast<std::size_t>(n));
        budget -= std::min(budget, static_cast<std::size_t>(n));
        std::size_t start = 0, nl;
        while (readable && (nl = input_.find('\n', start)) != std::string::npos) {
            std::string_view line = std::string_view(input_).substr(start, nl - start);
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            const LineKind kind = handlers_.line(line);
            if (kind == LineKind::Heard) lastHeard_ = Clock::now().time_since_epoch().count();
            if (kind == LineKind::TooBig) why = Loss::TooBig;
            readable = kind != LineKind::Unreadable && kind != LineKind::TooBig;
            start = nl + 1;
        }
        input_.erase(0, start);
        if (!readable || input_.size() > HexvaneWire::MaxLine) {
            if (why != Loss::TooBig) why = Loss::Unreadable;
            ::shutdown(fd, SHUT_RDWR);
            break;
        }
        if (budget == 0) return true;
    }
    inputDead_ = true;
    DropInput();
    handlers_.lost(number_, why);
    return false;
}

// On the reader thread: a connection quiet for a second asks for a sign of life; one that has
// heard nothing for the answer timeout since it was last heard, and has asked meanwhile, is lost
// (false).
bool Reader::Answering(Clock::time_point& checked) {
    const auto now = Clock::now();
    const Clock::time_point heard{Clock::duration(lastHeard_.load())};
    if (checked > heard && now - heard >= AnswerTimeout) return false;
    if (now - heard < QuietBeforeCheck || now - checked < QuietBeforeCheck) return true;
    checked = now;
    return connection_.SendCheck();
}

}  // namespace ptserv
