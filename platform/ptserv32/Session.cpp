/*
 * Keeps the state of the link to the runtime under one mutex: its phase, the number of the current
 * connection, whether it was lost, how often a link came up, and the last fault's text with a
 * number that changes when a new fault is given. Claim hands out the next connection number and
 * moves to Connecting. MadeUp, Lose and Refused act only for that number and the right phase, so a
 * late report about an older connection changes nothing.
 */
#include "platform/ptserv32/Session.h"

#include "platform/ptserv32/Mirror.h"

namespace ptserv {
namespace {
// The TooBig reason spells the bound out in words, so the build stops if MaxTagTexts changes and
// the text does not.
static_assert(MaxTagTexts == 64u << 20, "the reason below names the bound");

const char* Reason(Loss why) {
    switch (why) {
        case Loss::Ended:
            return "the runtime ended the connection";
        case Loss::NotAnswering:
            return "the runtime does not answer";
        case Loss::Unreadable:
            return "the runtime sent a line that cannot be read";
        case Loss::TooBig:
            return "the runtime's tags hold more than 64 MiB of text";
        case Loss::NoMemory:
            return "the library ran out of memory";
    }
    return "";
}
}  // namespace

Phase Session::Now() const {
    std::lock_guard<std::mutex> lk(mutex_);
    return phase_;
}

uint64_t Session::Connection() const {
    std::lock_guard<std::mutex> lk(mutex_);
    return connection_;
}

bool Session::IsUp(uint64_t connection) const {
    std::lock_guard<std::mutex> lk(mutex_);
    return phase_ == Phase::Up && connection_ == connection;
}

bool Session::IsCurrent(uint64_t c) const {
    std::lock_guard<std::mutex> lk(mutex_);
    return c == connection_ && (phase_ == Phase::Up || phase_ == Phase::Connecting);
}

bool Session::IsLost() const {
    std::lock_guard<std::mutex> lk(mutex_);
    return lost_;
}

uint32_t Session::Generation() const {
    std::lock_guard<std::mutex> lk(mutex_);
    return generation_;
}

uint64_t Session::Claim(const std::string* hostFolder, std::string* folder) {
    std::lock_guard<std::mutex> lk(mutex_);
    // 0 means no claim. Each claim takes a fresh number, so numbers given out earlier stop
    // matching connection_.
    if (phase_ == Phase::Up || phase_ == Phase::Connecting) return 0;
    if (hostFolder) {
        // With a folder from the host, the same folder is not claimed twice in a row; without one,
        // the folder tried last is used again.
        if (*hostFolder == tried_) return 0;
        tried_ = *hostFolder;
    }
    *folder = tried_;
    phase_ = Phase::Connecting;
    return ++connection_;
}

bool Session::HostMayTry(const std::string& hostFolder) const {
    std::lock_guard<std::mutex> lk(mutex_);
    return phase_ != Phase::Up && phase_ != Phase::Connecting && hostFolder != tried_;
}

bool Session::MadeUp(uint64_t c) {
    std::lock_guard<std::mutex> lk(mutex_);
    if (c != connection_ || phase_ != Phase::Connecting) return false;
    phase_ = Phase::Up;
    upAt_ = Clock::now();
    // Counts each time a link comes up, so a caller can tell a new link from the one it saw
    // before.
    ++generation_;
    lost_ = false;
    return true;
}

bool Session::Lose(uint64_t c, Loss why, Clock::duration* upFor, bool* wasUpOut) {
    std::lock_guard<std::mutex> lk(mutex_);
    // A loss of a stale connection, or a second loss of the same one, returns false, so each loss
    // is handled once.
    if (c != connection_ || (phase_ != Phase::Up && phase_ != Phase::Connecting)) return false;
    // A link that was up starts a new episode, also for the reason given last time.
    const bool wasUp = phase_ == Phase::Up;
    Give(Reason(why), wasUp);
    if (upFor) *upFor = wasUp ? Clock::now() - upAt_ : Clock::duration::zero();
    if (wasUpOut) *wasUpOut = wasUp;
    phase_ = why == Loss::NotAnswering ? Phase::NotAnswering : Phase::Absent;
    lost_ = true;
    return true;
}

void Session::Refused(uint64_t c, const std::string& refusal) {
    std::lock_guard<std::mutex> lk(mutex_);
    if (c != connection_ || phase_ != Phase::Connecting) return;
    phase_ = Phase::Absent;
    lost_ = true;
    if (!refusal.empty()) Give(refusal, false);
}

// Under mutex_.
void Session::Give(const std::string& reason, bool again) {
    // The same text given again without `again` keeps its number, so a repeated refusal is one
    // fault, not many.
    if (!again && reason == fault_) return;
    fault_ = reason;
    // The number skips 0 when it wraps past UINT32_MAX.
    if (++faultNumber_ == 0) faultNumber_ = 1;
}

uint32_t Session::Fault(std::string* text) const {
    std::lock_guard<std::mutex> lk(mutex_);
    if (text) *text = fault_;
    return faultNumber_;
}

void Session::Heard() {
    heard_ = Clock::now().time_since_epoch().count();
}

int64_t Session::MsSinceHeard() const {
    const Clock::rep at = heard_;
    // A count of 0 means nothing heard yet, reported as -1.
    if (at == 0) return -1;
    const auto since = Clock::now() - Clock::time_point(Clock::duration(at));
    return std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
}

}  // namespace ptserv
