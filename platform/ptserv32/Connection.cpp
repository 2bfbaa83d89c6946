/*
 * Opens one socket to the runtime and carries numbered request lines over it. Open resets what
 * belongs to a socket: firstSeq_ marks the first request number whose answer may come on it, and
 * the unsent output and its broken flag are cleared. Exchange registers waitingSeq_, sends, and
 * waits on answered_ until Deliver hands in that answer, EndWaits or Stop ends the waits, or the
 * AnswerWait expires or is given up. Sending never blocks: SendLine appends to unsent_ under
 * sendMutex_, FlushLocked passes on what the socket takes now, and Flush on the reader thread
 * passes on the rest. mutex_ guards the waits and the answer; sendMutex_ guards only the output.
 */
#include "platform/ptserv32/Connection.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "platform/ptserv32/RuntimeSocket.h"

namespace ptserv {

bool Connection::Open(const std::string& folder) {
    // A socket still open is closed first, and its waits are ended, before the new one is made.
    Close();
    std::string refusal;
    const int fd = ConnectRuntimeSocket(folder, refusal);
    {
        std::lock_guard<std::mutex> lk(mutex_);
        refusal_ = std::move(refusal);
    }
    if (fd < 0) return false;
    fd_ = fd;
    // Requests numbered before this socket are no longer answered: with seq_ at 41, firstSeq_
    // becomes 42 and Answers rejects an answer to 41.
    firstSeq_ = seq_ + 1;
    // Checks sent on an earlier socket cannot be answered on this one.
    checksOpen_ = 0;
    {
        std::lock_guard<std::mutex> sl(sendMutex_);
        // Swapping with an empty string also frees the old buffer's memory, which clear would
        // keep.
        std::string().swap(unsent_);
        broken_ = false;
    }
    std::lock_guard<std::mutex> lk(mutex_);
    // ended_ starts true, so no wait can begin before a socket is open.
    ended_ = false;
    answer_.reset();
    waitingSeq_ = 0;
    return true;
}

std::string Connection::Refusal() const {
    std::lock_guard<std::mutex> lk(mutex_);
    return refusal_;
}

void Connection::Close() {
    // The exchange lets only one caller close the descriptor; a second Close finds -1 and returns.
    const int fd = fd_.exchange(-1);
    if (fd < 0) return;
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
    EndWaits();
}

void Connection::Shut() {
    // The descriptor stays open, so that Close can close it once the reader has ended.
    if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
    EndWaits();
}

void Connection::EndWaits() {
    std::lock_guard<std::mutex> lk(mutex_);
    ended_ = true;
    answered_.notify_all();
}

void Connection::Stop() {
    std::lock_guard<std::mutex> lk(mutex_);
    stopping_ = true;
    answered_.notify_all();
}

bool Connection::Awaits(uint64_t seq) const {
    std::lock_guard<std::mutex> lk(mutex_);
    // 0 is the number of the checks, which no call waits for.
    return seq != 0 && seq == waitingSeq_;
}

bool Connection::Answers(uint64_t seq) {
    // With firstSeq_ 42 and seq_ 50, an answer to 45 counts, while 41 (an earlier socket) and 51
    // (never asked) do not.
    if (seq != 0) return seq >= firstSeq_ && seq <= seq_;
    // Each answer numbered 0 takes up one open check; the loop decrements only above zero, so a 0
    // with no check open is refused.
    for (uint32_t open = checksOpen_; open > 0;)
        if (checksOpen_.compare_exchange_weak(open, open - 1)) return true;
    return false;
}

void Connection::Deliver(uint64_t seq, Tokens answer) {
    std::lock_guard<std::mutex> lk(mutex_);
    // A late answer, after Exchange has set waitingSeq_ back to 0, is dropped here.
    if (seq == 0 || seq != waitingSeq_) return;
    answer_ = std::move(answer);
    answered_.notify_all();
}

bool Connection::Send(uint64_t seq, const std::string& request) {
    return SendLine(std::to_string(seq) + ' ' + request + '\n');
}

Connection::Result Connection::Exchange(uint64_t seq, const std::string& request, PT_WAIT_HOOK hook) {
    {
        std::lock_guard<std::mutex> lk(mutex_);
        waitingSeq_ = seq;
        answer_.reset();
    }
    // Progress from the reader raises this to the time of the last snapshot row, which each pass
    // of the loop hands to the wait.
    progress_ = 0;
    AnswerWait wait(hook);
    const bool sent = Send(seq, request);
    if (!sent) Shut();  // the reader ends
    std::unique_lock<std::mutex> lk(mutex_);
    const auto done = [&] { return answer_.has_value() || ended_ || stopping_; };
    while (sent && !done()) {
        wait.Extend(Clock::time_point(Clock::duration(progress_.load())));
        // Each wait lasts at most HookEvery, so that GivenUp runs between waits even while the
        // deadline is far off.
        if (wait.Expired() ||
            answered_.wait_until(lk, std::min(Clock::now() + HookEvery, wait.Deadline()), done))
            break;
        // The lock is released while the host's hook runs.
        lk.unlock();
        const bool givenUp = wait.GivenUp();
        lk.lock();
        if (givenUp) break;
    }
    // Cleared under the lock, so that a late Deliver for this number is dropped.
    waitingSeq_ = 0;
    Result r;
    r.answer = std::move(answer_);
    answer_.reset();
    // Only a wait that ran out, was given up or was stopped while the socket stayed open counts as
    // unanswered; a refused send or an ended socket does not.
    r.unanswered = !r.answer && !ended_ && sent;
    return r;
}

// A whole line into the output, handed to the socket as far as it takes it now; the reader
// thread hands on the rest.
bool Connection::SendLine(const std::string& line) {
    std::lock_guard<std::mutex> sl(sendMutex_);
    // A whole line is refused rather than any part of it: 20 bytes with 8 MiB less 10 already
    // unsent is refused.
    if (broken_ || unsent_.size() + line.size() > MaxUnsent) return false;
    unsent_ += line;
    return FlushLocked();
}

bool Connection::Flush() {
    std::lock_guard<std::mutex> sl(sendMutex_);
    return FlushLocked();
}

bool Connection::HasUnsent() const {
    std::lock_guard<std::mutex> sl(sendMutex_);
    return !unsent_.empty();
}

// Under sendMutex_.
bool Connection::FlushLocked() {
    std::size_t sent = 0;
    // EINTR retries and EAGAIN keeps the rest for Flush; a send of 0 bytes or any other error
    // marks the connection broken.
    while (!broken_ && sent < unsent_.size()) {
        const ssize_t n =
            ::send(fd_, unsent_.data() + sent, unsent_.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0)
            sent += static_cast<std::size_t>(n);
        else if (n < 0 && errno == EINTR)
            continue;
        else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        else
            broken_ = true;
    }
    unsent_.erase(0, sent);
    return !broken_;
}

bool Connection::SendCheck() {
    // Counted before the line is sent, so that an answer coming at once finds the check open; it
    // is undone when sending fails.
    ++checksOpen_;
    if (SendLine("0 PING\n")) return true;
    --checksOpen_;
    return false;
}

}  // namespace ptserv
