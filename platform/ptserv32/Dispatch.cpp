/*
 * Sorts each line from the runtime by its first token: "=" answers, "!" notifications, "$" state
 * lines, "*" snapshot rows, any other token unreadable. An answer is matched in turn against the
 * snapshot being made, a second snapshot, the advises asked for, the lookups and the writes, and
 * otherwise goes to the waiting Exchange. After each line that was read, and on each tick, it asks
 * for a second snapshot when Changes says one is due. asked_ is shared with other threads under
 * askedMutex_; everything else runs under the reader's lock.
 */
#include "platform/ptserv32/Dispatch.h"

#include <limits>

namespace ptserv {
namespace {
// Client and index are parsed as 64-bit values and must fit before they are narrowed.
bool IsInt32(int64_t v) {
    return v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max();
}

LineKind KindOf(Applied a) {
    return a == Applied::Taken ? LineKind::Heard : a == Applied::TooBig ? LineKind::TooBig : LineKind::Quiet;
}
}  // namespace

void Dispatch::Asked(uint64_t seq, AdviseAsked a) {
    std::lock_guard<std::mutex> lk(askedMutex_);
    // A request number asked again overwrites the entry it had.
    asked_[seq] = a;
}

void Dispatch::Answered(uint64_t seq) {
    std::lock_guard<std::mutex> lk(askedMutex_);
    asked_.erase(seq);
}

void Dispatch::ForgetAsked() {
    std::lock_guard<std::mutex> lk(askedMutex_);
    asked_.clear();
    // A second snapshot asked for on the earlier connection is no longer awaited.
    refreshSeq_ = 0;
}

bool Dispatch::IsAsked(int16_t id) {
    std::lock_guard<std::mutex> lk(askedMutex_);
    const auto now = Clock::now();
    // Entries with connection 0 have a caller waiting and are never given up here; one older than
    // AnswerTimeout is marked givenUp and stops counting, so the caller asks again.
    for (auto& [seq, a] : asked_) {
        if (a.id != id || a.connection == 0 || a.givenUp) continue;
        if (now - a.at < AnswerTimeout) return true;
        a.givenUp = true;
    }
    return false;
}

void Dispatch::Snapshot(uint64_t seq, uint64_t c) {
    snapshotSeq_ = seq;
    snapshotConnection_ = c;
}

LineKind Dispatch::Line(std::string_view line) {
    const auto t = HexvaneWire::Split(line);
    LineKind kind = LineKind::Unreadable;
    if (t.size() >= 2 && t[0] == "=") {
        const auto seq = HexvaneWire::ParseWhole(t[1]);
        if (!seq) return LineKind::Unreadable;
        kind = Answer(*seq, Tokens(t.begin() + 2, t.end()));
    } else if (t[0] == "!") {
        kind = Notification(t);
    } else if (t[0] == "$") {
        // A state line whose change or tag cannot be told cannot be read; one whose state cannot
        // be read is that tag's fault.
        const auto change = t.size() == 8 ? HexvaneWire::ParseWhole(t[1]) : std::nullopt;
        const auto r = t.size() == 8 ? HexvaneWire::ParseWhole(t[2]) : std::nullopt;
        // A state line needs exactly 8 tokens, a change above 0 and a tag from 1 to below
        // PT_NO_TAG.
        if (!change || *change == 0 || !r || *r == 0 || *r >= PT_NO_TAG) return LineKind::Unreadable;
        kind = changes_.State(t);
    } else if (t[0] == "*") {
        bool added = false;
        kind = KindOf(mirror_.Row(t, &added));
        if (added) connection_.Progress();  // a snapshot's answer comes after its rows
    }
    // Lines that could not be read, or were too big, do not lead to a second snapshot.
    if (kind != LineKind::Unreadable && kind != LineKind::TooBig) RefreshIfDue(Clock::now());
    return kind;
}

void Dispatch::Tick(Clock::time_point now) {
    changes_.Tick(now);
    RefreshIfDue(now);
}

// The connection's state read afresh: a second snapshot, whose rows replace the tags' states.
void Dispatch::RefreshIfDue(Clock::time_point now) {
    if (!changes_.RefreshDue(now)) return;
    // refreshSeq_ lets Answer recognise this request's answer; the mirror is told before the
    // request goes out, so that it is ready for the rows that follow.
    refreshSeq_ = connection_.NextSeq();
    mirror_.BeginRefresh();
    connection_.Send(refreshSeq_, "SNAP");
}

LineKind Dispatch::Answer(uint64_t seq, Tokens answer) {
    // Answers to requests of an earlier socket, or to checks not open, are refused.
    if (!connection_.Answers(seq)) return LineKind::Unreadable;  // to no request made
    // (0 answers the checks of a quiet link.)
    if (seq != 0 && seq == snapshotSeq_) {
        snapshotSeq_ = 0;
        // Changes begins only when the mirror accepts the snapshot's end; the waiting call gets
        // the answer either way.
        if (mirror_.EndSnapshot(OneNumber(answer))) changes_.Begin(snapshotConnection_);
        connection_.Deliver(seq, std::move(answer));
        return LineKind::Heard;
    }
    if (seq != 0 && seq == refreshSeq_) {
        refreshSeq_ = 0;
        // No caller waits for a second snapshot, so its answer goes nowhere else.
        if (!mirror_.EndRefresh(OneNumber(answer))) return LineKind::Unreadable;
        changes_.Refreshed();
        return LineKind::Heard;
    }
    AdviseAsked asked;
    {
        std::lock_guard<std::mutex> lk(askedMutex_);
        if (const auto it = asked_.find(seq); it != asked_.end()) {
            asked = it->second;
            // Entries with a waiting caller stay until Answered; those nobody waits for go once
            // their answer comes.
            if (asked.connection != 0) asked_.erase(it);
        }
    }
    const auto number = OneNumber(answer);
    // Only a single nonzero number counts as the runtime taking the advise; a given-up one is
    // untold, since it was asked for again.
    if (asked.givenUp && number && *number != 0) {
        kept_.Untell(asked.connection, *number, asked.r);  // asked for again meanwhile
    } else if (asked.id != 0 && number && *number != 0) {
        // The runtime took an advise: its first notification tells the tag's state then.
        changes_.Taken(asked.id, asked.r);
        // One asked for again on an open connection is in force once its answer comes.
        if (asked.connection != 0 && !kept_.InForce(asked.id, asked.connection, *number, asked.r))
            kept_.Untell(asked.connection, *number, asked.r);
    }
    // A lookup receives the mirror's key for the runtime's number.
    if (number && lookups_.IsAsking(seq)) lookups_.Answered(seq, mirror_.KeyOfRuntime(*number));
    // An answer of "1" or "2" counts as a write done; one taken by Writes is not delivered
    // further.
    if (writes_.Answered(seq, answer.size() == 1 && (answer[0] == "1" || answer[0] == "2")))
        return LineKind::Heard;
    // Deliver drops it unless a call waits for exactly this number.
    connection_.Deliver(seq, std::move(answer));
    return LineKind::Heard;
}

LineKind Dispatch::Notification(const std::vector<std::string_view>& t) {
    // Exactly 5 tokens: the mark, the change, the client, the tag and the index.
    if (t.size() != 5) return LineKind::Unreadable;
    const auto change = HexvaneWire::ParseWhole(t[1]);
    const auto client = HexvaneWire::ParseSigned(t[2]);
    const auto r = HexvaneWire::ParseWhole(t[3]);
    const auto index = HexvaneWire::ParseSigned(t[4]);
    if (!change || *change == 0 || !client || !r || !index || !IsInt32(*client) || !IsInt32(*index) ||
        *r == 0 || *r >= PT_NO_TAG)
        return LineKind::Unreadable;
    changes_.Notification(*change, static_cast<int32_t>(*client), static_cast<uint16_t>(*r),
                          static_cast<int32_t>(*index));
    return LineKind::Heard;
}

}  // namespace ptserv
