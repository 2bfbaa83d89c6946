// The keeper thread mends a link that is down (a connection that ended or could not be made, or a
// runtime that did not answer): it tries a new connection a second after the link went down, and
// then again and again, whether or not the host calls meanwhile; attempts that keep failing come
// less often (Backoff).
#pragma once
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/ptserv32/AnswerWait.h"

namespace ptserv {

// How long the keeper waits before its next attempt: a second, doubled with each failure in a row
// (an attempt that did not make the link whole, or a connection lost soon after it was made) up
// to five; a second again once a connection has stayed up a while.
class Backoff {
  public:
    static constexpr Clock::duration StayedUp = std::chrono::seconds(10);
    void Failed() {
        if (failures_ < 8) ++failures_;
    }
    void Reset() { failures_ = 0; }
    Clock::duration Wait() const {
        const auto wait = std::chrono::seconds(1) * (1 << (failures_ > 1 ? failures_ - 1 : 0));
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

    // The link has gone down, or an attempt failed (`failed`: also a connection lost soon after it
    // was made): the next attempt is due after the backoff's wait. The thread starts when it is
    // not running yet.
    void Wake(bool failed);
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
