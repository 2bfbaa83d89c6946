#include "platform/ptserv32/Notices.h"

#include <algorithm>

namespace ptserv {
namespace {
// How long the end of the library waits for a callback that is still running in the host.
constexpr auto EndWithin = std::chrono::seconds(2);
// How often the watcher looks at a reader's callbacks while one reads.
constexpr auto WatchEvery = std::chrono::milliseconds(50);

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

// Under mutex_: the watcher is to run what waits, as no reader will soon.
void Notices::Due() {
    due_ = true;
    changed_.notify_all();
}

// Under mutex_: whether the calling thread runs the callback that runs just now.
bool Notices::Mine() const {
    return running_.now && running_.thread == std::this_thread::get_id();
}

void Notices::SetCallback(int32_t client, PT_ADVISE_CALLBACK cb) {
    std::unique_lock<std::mutex> lk(mutex_);
    if (cb) {
        callbacks_[client] = cb;
        return;
    }
    callbacks_.erase(client);
    if (Mine()) return;
    changed_.wait(lk, [&] { return !running_.now || running_.client != client; });
}

bool Notices::HasCallback(int32_t client) {
    std::lock_guard<std::mutex> lk(mutex_);
    return callbacks_.count(client) != 0;
}

void Notices::Barrier(int16_t advise) {
    std::unique_lock<std::mutex> lk(mutex_);
    if (Mine()) return;
    changed_.wait(lk, [&] { return !running_.now || running_.advise != advise; });
}

void Notices::Attach(bool reading) {
    std::lock_guard<std::mutex> lk(mutex_);
    reading_ = reading;
    Due();
}

void Notices::Hold(uint64_t c) {
    std::lock_guard<std::mutex> lk(mutex_);
    holdFrom_ = c;
}

void Notices::Release() {
    std::lock_guard<std::mutex> lk(mutex_);
    holdFrom_ = 0;
    Due();
}

void Notices::HoldForCall() {
    std::lock_guard<std::mutex> lk(mutex_);
    heldForCall_ = true;
}

void Notices::ReleaseForCall() {
    std::lock_guard<std::mutex> lk(mutex_);
    heldForCall_ = false;
    Due();
}

bool Notices::Push(Notice n) {
    {
        std::lock_guard<std::mutex> lk(mutex_);
        const std::size_t texts = TextOf(n);
        if (queue_.size() < MaxKeptStates && queuedTexts_ + texts <= MaxKeptTexts) {
            queuedTexts_ += texts;
            queue_.push_back(std::move(n));
            if (queue_.back().pending) waiting_.push_back(&queue_.back());
            // A reader runs what it took in after its turn; what another thread took in, the
            // watcher.
            if (!t_reader) Due();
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
    if (!advises.empty() && !t_reader) Due();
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
    if (!passed.empty() && !t_reader) Due();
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

void Notices::Run() {
    std::unique_lock<std::mutex> lk(mutex_);
    if (delivering_) return;
    delivering_ = true;
    while (!stopping_ && !queue_.empty() && Deliverable(queue_.front(), Clock::now())) {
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
        running_ = {n.client,    n.advise, callback != nullptr, t_reader, std::this_thread::get_id(),
                    Clock::now()};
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
    delivering_ = false;
    if (queue_.empty()) due_ = false;
}

// The watcher: runs the callbacks no reader will, and takes in for a reader whose callback lasts.
void Notices::Loop() {
    t_library = true;
    std::unique_lock<std::mutex> lk(mutex_);
    while (!stopping_) {
        const auto now = Clock::now();
        const Notice* head = queue_.empty() ? nullptr : &queue_.front();
        const bool expired = head && head->pending && now >= head->deadline;
        if (!delivering_ && head && Deliverable(*head, now) && (!reading_ || due_ || expired)) {
            lk.unlock();
            Run();
            lk.lock();
            continue;
        }
        if (running_.now && running_.onReader && now - running_.since >= StandInAfter) {
            lk.unlock();
            const bool took = hooks_.standIn();  // bounded: one turn
            lk.lock();
            if (!took) changed_.wait_for(lk, WatchEvery);
            continue;
        }
        // While a reader runs, its callbacks are looked at now and then; else the head's time.
        Clock::time_point until = Clock::time_point::max();
        if (reading_) until = now + WatchEvery;
        if (head && head->pending) until = std::min(until, head->deadline);
        if (until == Clock::time_point::max())
            changed_.wait(lk);
        else
            changed_.wait_until(lk, until);
    }
    // What still waits is not delivered: the library ends.
    waiting_.clear();
    for (const Notice& n : queue_) hooks_.unpin(n.moment);
    queue_.clear();
    ended_ = true;
    changed_.notify_all();
}

}  // namespace ptserv
