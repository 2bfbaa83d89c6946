// The keeper thread mends a link that is down (a connection that ended or could not be made, or a
// runtime that did not answer): it tries a new connection at once and then every PollEvery,
// whether or not the host calls meanwhile, so that the link is whole again within a second of a
// runtime that answers, however long it was away. Only a runtime that takes the connection and
// then fails it is tried less often (Backoff).
#pragma once
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/ptserv32/AnswerWait.h"

namespace ptserv {

// How often the keeper tries a runtime that is not there, or did not answer.
constexpr Clock::duration PollEvery = std::chrono::milliseconds(250);

// Why the link is down, as the keeper hears it.
enum class Down {
    Absent,  // no runtime could be reached (none runs, or its folder or socket was refused)
    Lost,    // the runtime ended a connection that was up, or did not answer
    Failed,  // the runtime took the connection and failed it, before it was up or soon after
};

// How long the keeper waits before its next attempt: PollEvery; after a runtime that took the
// connection and failed it, a second, doubled with each such failure in a row up to five. Any
// other news of the link starts again from PollEvery.
class Backoff {
  public:
    static constexpr Clock::duration StayedUp = std::chrono::seconds(10);
    void Failed() {
        if (failures_ < 8) ++failures_;
    }
    void Reset() { failures_ = 0; }
    Clock::duration Wait() const {
        if (failures_ == 0) return PollEvery;
        const auto wait = std::chrono::seconds(1) * (1 << (failures_ - 1));
        return std::min<Clock::duration>(wait, std::chrono::seconds(5));
    }

  private:
    int failures_ = 0;
};

class Keeper {
  public:
    // `down` tells whether the link needs mending; `mend` makes one attempt. Neither runs under a
    // lock of the keeper.
    Keeper(std::function<bool()> down, std::function<void()> mend)
        : down_(std::move(down)), mend_(std::move(mend)) {}
    Keeper(const Keeper&) = delete;
    Keeper& operator=(const Keeper&) = delete;
    ~Keeper() { Stop(); }

    // The link has gone down, or an attempt failed: the next attempt is due after the backoff's
    // wait. The thread starts when it is not running yet.
    void Wake(Down why);
    // Ends the thread (an attempt under way ends first).
    void Stop();

  private:
    void Loop();
    std::function<bool()> down_;
    std::function<void()> mend_;
    std::mutex mutex_;  // the thread, backoff_, nextTry_, woken_
    std::condition_variable wake_;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    bool woken_ = false;
    Backoff backoff_;
    Clock::time_point nextTry_{};
};

}  // namespace ptserv
