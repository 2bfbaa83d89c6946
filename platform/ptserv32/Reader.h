// What the runtime sends on the open connection: a reader thread takes it in line by line and
// runs the callbacks of its notifications after each turn; while such a callback lasts, the
// watcher of Notices takes in for it (StandIn), so a callback that waits in the host holds up
// nothing here. A read of the host takes in what has arrived on its own thread. A line ends at LF,
// and one CR before it is not part of the line. Only a line the
// library can read is a sign of life: a connection that has heard none for a second asks the
// runtime for one, and one that then hears none within the answer timeout is lost. A line that
// cannot be read loses the connection too, and so does memory running out on the thread, and a
// request whose answer is overdue. The reader thread also hands on to the socket what waits in
// the connection's output. Each report names the connection it is about.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "platform/ptserv32/AnswerWait.h"

namespace ptserv {

class Connection;
enum class Loss;

// What a line from the runtime was to the library.
enum class LineKind {
    Heard,       // read: a sign of life
    Quiet,       // read, but no sign of life (a state that could not be read is the tag's fault)
    Unreadable,  // cannot be read: the connection is lost
    TooBig,      // beyond what the library holds of the runtime's tags: the connection is lost
};

class Reader {
  public:
    struct Handlers {
        std::function<LineKind(std::string_view)> line;
        std::function<void()> notices;             // on the reader thread after its turn, no lock held
        std::function<void()> tick;                // about every WatchEvery, under the reader's lock
        std::function<void(uint64_t, Loss)> lost;  // the connection with that number is lost
        // On the reader thread, about every WatchEvery: true when a request of the connection
        // with that number has waited beyond the answer timeout (the connection is then lost).
        std::function<bool(uint64_t)> overdue;
    };
    Reader(Connection& connection, Handlers handlers)
        : connection_(connection), handlers_(std::move(handlers)) {}
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    // Starts the thread of the new connection `number`.
    void Start(uint64_t number);
    // Waits for the thread to end (the connection is shut).
    void Join();
    // Takes in whatever the runtime has sent so far, on the calling thread.
    void Drain();
    // On another thread while the reader thread runs a callback: one turn of taking in (waiting for
    // the runtime a moment at the most), handing on the output and the tick. False when there is
    // nothing to take in for: the connection has ended, or its thread is being joined.
    bool StandIn();

  private:
    void Loop(int fd, uint64_t number);
    void Watch(int fd, uint64_t number);
    bool ReadAvailable(int fd, std::size_t budget = SIZE_MAX);
    void DropInput();
    bool Answering(Clock::time_point& checked);

    void Tick();

    Connection& connection_;
    Handlers handlers_;
    std::mutex threadMutex_;  // thread_ and joining_, against a turn taken in for it
    std::thread thread_;
    bool joining_ = false;
    Clock::time_point ticked_{};  // under readMutex_
    std::mutex readMutex_;        // input_, inputDead_, number_: one thread reads the socket at a time
    std::string input_;
    bool inputDead_ = false;
    uint64_t number_ = 0;                   // the connection's
    std::atomic<Clock::rep> lastHeard_{0};  // when the runtime last sent a line we could read
};

}  // namespace ptserv
