#include "platform/ptserv32/Notices.h"

#include <algorithm>

namespace ptserv {
namespace {
// How long the end of the library waits for a callback that is still running in the host.
constexpr auto EndWithin = std::chrono::seconds(2);

std::size_t TextOf(const Notice& n) {
    return n.state ? TextBytes(*n.state) : 0;
}
}  // namespace

Notices::Notices(Hooks hooks) : hooks_(std::move(hooks)) {
    thread_ = std::thread([this] { Loop(); });
}

Notices::~Notices() {
    std::unique_lock<std::mutex> lk(mutex_);
    stopping_ = true;
    changed_.notify_all();
    // A callback that waits in the host while the library ends is left to end with the process.
    if (changed_.wait_for(lk, EndWithin, [this] { return ended_; })) {
        lk.unlock();
        thread_.join();
    } else {
        thread_.detach();
    }
}

void Notices::SetCallback(int32_t client, PT_ADVISE_CALLBACK cb) {
    std::unique_lock<std::mutex> lk(mutex_);
    if (cb) {
        callbacks_[client] = cb;
        return;
    }
    callbacks_.erase(client);
    if (std::this_thread::get_id() == thread_.get_id()) return;
    changed_.wait(lk, [&] { return !running_.now || running_.client != client; });
}

bool Notices::HasCallback(int32_t client) {
    std::lock_guard<std::mutex> lk(mutex_);
    return callbacks_.count(client) != 0;
}

void Notices::Barrier(int16_t advise) {
    std::unique_lock<std::mutex> lk(mutex_);
    if (std::this_thread::get_id() == thread_.get_id()) return;
    changed_.wait(lk, [&] { return !running_.now || running_.advise != advise; });
}

void Notices::Hold(uint64_t c) {
    std::lock_guard<std::mutex> lk(mutex_);
    holdFrom_ = c;
}

void Notices::Release() {
    std::lock_guard<std::mutex> lk(mutex_);
    holdFrom_ = 0;
    changed_.notify_all();
}

void Notices::HoldForCall() {
    std::lock_guard<std::mutex> lk(mutex_);
    heldForCall_ = true;
}

void Notices::ReleaseForCall() {
    std::lock_guard<std::mutex> lk(mutex_);
    heldForCall_ = false;
    changed_.notify_all();
}

bool Notices::Push(Notice n) {
    {
        std::lock_guard<std::mutex> lk(mutex_);
        const std::size_t texts = TextOf(n);
        if (queue_.size() < MaxKeptStates && queuedTexts_ + texts <= MaxKeptTexts) {
            queuedTexts_ += texts;
            queue_.push_back(std::move(n));
            if (queue_.back().pending) waiting_.push_back(&queue_.back());
            changed_.notify_all();
            return true;
        }
    }
    CountLost(LostWhy::HostBehind, static_cast<uint16_t>(n.handle));
    hooks_.unpin(n.moment);
    return false;
}

std::vector<int16_t> Notices::Stated(uint64_t c, uint16_t r, uint64_t n, uint64_t moment,
                                     const std::optional<MirrorTag>& state) {
    std::vector<int16_t> advises;
    std::lock_guard<std::mutex> lk(mutex_);
    for (auto it = waiting_.begin(); it != waiting_.end();) {
        Notice& w = **it;
        if (w.connection != c || w.r != r || w.n != n) {
            ++it;
            continue;
        }
        advises.push_back(w.advise);
        hooks_.pin(moment);  // the mirror's lock is taken alone under this one
        hooks_.unpin(w.moment);
        w.pending = false;
        w.moment = moment;
        queuedTexts_ += state ? TextBytes(*state) : 0;
        w.state = state;
        it = waiting_.erase(it);
    }
    if (!advises.empty()) changed_.notify_all();
    return advises;
}

std::vector<int16_t> Notices::PassedBy(uint64_t c, uint16_t r, uint64_t n, uint64_t* first) {
    std::lock_guard<std::mutex> lk(mutex_);
    std::vector<int16_t> passed;
    for (auto it = waiting_.begin(); it != waiting_.end();) {
        Notice& w = **it;
        if (w.connection != c || w.r != r || w.n >= n) {
            ++it;
            continue;
        }
        if (passed.empty() || w.n < *first) *first = w.n;
        passed.push_back(w.advise);
        w.pending = false;
        w.why = Unknown::NotStated;
        it = waiting_.erase(it);
    }
    if (!passed.empty()) changed_.notify_all();
    return passed;
}

bool Notices::IsWaitingFor(uint64_t c, uint16_t r) {
    std::lock_guard<std::mutex> lk(mutex_);
    return std::any_of(waiting_.begin(), waiting_.end(),
                       [&](const Notice* w) { return w->connection == c && w->r == r; });
}

bool Notices::IsWaiting(uint64_t c, uint16_t r, uint64_t n, int16_t advise) {
    std::lock_guard<std::mutex> lk(mutex_);
    return std::any_of(waiting_.begin(), waiting_.end(), [&](const Notice* w) {
        return w->connection == c && w->r == r && w->n == n && w->advise == advise;
    });
}

void Notices::CountLost(LostWhy why, uint16_t handle, uint32_t count) {
    std::lock_guard<std::mutex> lk(mutex_);
    for (Lost& l : lost_)
        if (l.why == why && l.handle == handle) {
            l.count = l.count > UINT32_MAX - count ? UINT32_MAX : l.count + count;
            return;
        }
    lost_.push_back({why, handle, count});
}

int16_t Notices::TakeLost(uint16_t* handle, uint32_t* count) {
    std::lock_guard<std::mutex> lk(mutex_);
    if (lost_.empty()) return 0;
    const Lost l = lost_.front();
    lost_.pop_front();
    if (handle) *handle = l.handle;
    if (count) *count = l.count;
    return static_cast<int16_t>(l.why);
}

// Under mutex_.
bool Notices::Deliverable(const Notice& n, Clock::time_point now) const {
    if (heldForCall_ || (holdFrom_ != 0 && n.connection >= holdFrom_)) return false;
    return !n.pending || now >= n.deadline;
}

// Under mutex_: a notification leaves the queue.
void Notices::Forget(const Notice& n) {
    queuedTexts_ -= TextOf(n);
    if (n.pending) waiting_.erase(std::find(waiting_.begin(), waiting_.end(), &n));
}

void Notices::Loop() {
    t_library = true;
    std::unique_lock<std::mutex> lk(mutex_);
    for (;;) {
        if (stopping_) break;
        const auto now = Clock::now();
        if (queue_.empty() || !Deliverable(queue_.front(), now)) {
            const Notice* head = queue_.empty() ? nullptr : &queue_.front();
            const bool held = heldForCall_ || (head && holdFrom_ != 0 && head->connection >= holdFrom_);
            if (head && head->pending && !held)
                changed_.wait_until(lk, head->deadline);
            else
                changed_.wait(lk);
            continue;
        }
        Forget(queue_.front());
        Notice n = std::move(queue_.front());
        queue_.pop_front();
        const bool notStated = n.pending;
        if (notStated) {
            n.pending = false;
            n.why = Unknown::NotStated;
        }
        const auto cb = callbacks_.find(n.client);
        const PT_ADVISE_CALLBACK callback = cb == callbacks_.end() ? nullptr : cb->second;
        running_ = {n.client, n.advise, callback != nullptr};
        lk.unlock();
        if (notStated) hooks_.notStated(n);
        if (callback && hooks_.deliver(n)) {
            t_notice = &n;
            callback(n.handle, n.index);
            t_notice = nullptr;
        }
        hooks_.unpin(n.moment);
        lk.lock();
        running_ = {};
        changed_.notify_all();
    }
    // What still waits is not delivered: the library ends.
    waiting_.clear();
    for (const Notice& n : queue_) hooks_.unpin(n.moment);
    queue_.clear();
    ended_ = true;
    changed_.notify_all();
}

}  // namespace ptserv
