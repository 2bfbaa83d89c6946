/*
 * Keeps each write that waits for its answer under its request number, with its connection and
 * send time, and turns how it ended into outcomes the host takes. Sent starts a write; Answered,
 * Lost or Overdue end it, a failure becoming a fault of its tag, while Unsent drops it with no
 * outcome. All state sits under one lock.
 */
#include "platform/ptserv32/Writes.h"

namespace ptserv {
namespace {
// The texts below name 5 s, so a changed timeout stops the build instead of leaving them wrong.
static_assert(AnswerTimeout == std::chrono::seconds(5), "the text below names the timeout");
const char* const Refused = "the runtime refused the write";
const char* const NotAnswered = "the runtime did not answer the write in 5 s";
const char* const LinkLost = "the link was lost before the write was answered";
const char* const TakenAgain = "the runtime took a write of the tag again";
}  // namespace

void Writes::Sent(uint64_t c, uint64_t seq, uint16_t handle) {
    std::lock_guard<std::mutex> lk(mutex_);
    pending_[seq] = {c, handle, Clock::now()};
}

void Writes::Unsent(uint64_t seq) {
    std::lock_guard<std::mutex> lk(mutex_);
    pending_.erase(seq);
}

bool Writes::Answered(uint64_t seq, bool taken) {
    std::lock_guard<std::mutex> lk(mutex_);
    const auto it = pending_.find(seq);
    if (it == pending_.end()) return false;
    const uint16_t handle = it->second.handle;
    pending_.erase(it);
    // A refusal is a fault; a taken write adds an outcome only when its handle was marked faulted,
    // and the erase that tests the mark also clears it, so later taken writes add nothing.
    if (!taken)
        Fault(handle, Refused);
    else if (faulted_.erase(handle))
        Add({2, handle, TakenAgain});
    return true;
}

void Writes::Lost(uint64_t c) {
    std::lock_guard<std::mutex> lk(mutex_);
    for (auto it = pending_.begin(); it != pending_.end();) {
        // Writes of connections after `c` keep waiting; those of `c` and older ones can no longer
        // be answered.
        if (it->second.connection > c) {
            ++it;
            continue;
        }
        Fault(it->second.handle, LinkLost);
        it = pending_.erase(it);
    }
}

bool Writes::Overdue(uint64_t c, Clock::time_point now) {
    std::lock_guard<std::mutex> lk(mutex_);
    bool any = false;
    for (auto it = pending_.begin(); it != pending_.end();) {
        if (it->second.connection != c || now - it->second.at < AnswerTimeout) {
            ++it;
            continue;
        }
        Fault(it->second.handle, NotAnswered);
        it = pending_.erase(it);
        any = true;
    }
    return any;
}

// Under mutex_.
void Writes::Fault(uint16_t handle, const char* why) {
    faulted_.insert(handle);
    Add({1, handle, why});
}

// Under mutex_.
void Writes::Add(Outcome o) {
    // Past 64, the outcome itself is dropped and only counted on the last kept one.
    if (outcomes_.size() < MaxOutcomes)
        outcomes_.push_back(o);
    else
        ++outcomes_.back().notKept;
}

int16_t Writes::Take(uint16_t* handle, std::string* why) {
    std::lock_guard<std::mutex> lk(mutex_);
    if (outcomes_.empty()) return 0;
    const Outcome o = outcomes_.front();
    outcomes_.pop_front();
    if (handle) *handle = o.handle;
    if (why) {
        *why = o.why;
        if (o.notKept) *why += "; " + std::to_string(o.notKept) + " later outcomes of writes were not kept";
    }
    return o.kind;
}

}  // namespace ptserv
