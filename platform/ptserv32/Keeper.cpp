/*
 * Runs one thread that mends the link. Wake sets the next attempt's time from the backoff and
 * rouses the loop; Loop asks down_ outside the lock, then sleeps or calls mend_. woken_ makes the
 * loop ask down_ again after any Wake that came between the question and the lock. The first Wake
 * starts the thread, and Stop joins it.
 */
#include "platform/ptserv32/Keeper.h"

namespace ptserv {

void Keeper::Wake(Down why) {
    std::lock_guard<std::mutex> k(mutex_);
    if (stopping_) return;
    // Only a failed connection lengthens the wait; any other news restarts from PollEvery.
    if (why == Down::Failed)
        backoff_.Failed();
    else
        backoff_.Reset();
    nextTry_ = Clock::now() + backoff_.Wait();
    woken_ = true;
    // After Stop, the early return keeps the thread from being started again.
    if (!thread_.joinable()) thread_ = std::thread([this] { Loop(); });
    wake_.notify_all();
}

void Keeper::Stop() {
    std::thread t;
    {
        std::lock_guard<std::mutex> k(mutex_);
        stopping_ = true;
        wake_.notify_all();
        t = std::move(thread_);
    }
    // Joined outside the lock, which Loop needs to see stopping_.
    if (t.joinable()) t.join();
}

void Keeper::Loop() {
    const auto woken = [this] { return woken_ || stopping_; };
    for (;;) {
        const bool down = down_();
        std::unique_lock<std::mutex> k(mutex_);
        if (stopping_) return;
        if (woken_) {  // something happened since `down` was asked: ask again
            woken_ = false;
            continue;
        }
        if (!down) {
            wake_.wait(k, woken);
            continue;
        }
        if (Clock::now() < nextTry_) {
            wake_.wait_until(k, nextTry_, woken);
            continue;
        }
        // The next attempt after this one, unless its failure sets it.
        nextTry_ = Clock::now() + backoff_.Wait();
        k.unlock();
        // mend_ runs unlocked, so that a Wake from within the attempt can set nextTry_.
        mend_();
    }
}

}  // namespace ptserv
