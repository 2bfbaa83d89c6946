#include "platform/ptserv32/Dispatch.h"

#include <limits>

namespace ptserv {
namespace {
bool IsInt32(int64_t v) {
    return v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max();
}

LineKind KindOf(Applied a) {
    return a == Applied::Taken ? LineKind::Heard : a == Applied::TooBig ? LineKind::TooBig : LineKind::Quiet;
}
}  // namespace

void Dispatch::Asked(uint64_t seq, AdviseAsked a) {
    std::lock_guard<std::mutex> lk(askedMutex_);
    asked_[seq] = a;
}

void Dispatch::Answered(uint64_t seq) {
    std::lock_guard<std::mutex> lk(askedMutex_);
    asked_.erase(seq);
}

void Dispatch::ForgetAsked() {
    std::lock_guard<std::mutex> lk(askedMutex_);
    asked_.clear();
}

bool Dispatch::IsAsked(int16_t id) {
    std::lock_guard<std::mutex> lk(askedMutex_);
    for (const auto& [seq, a] : asked_)
        if (a.id == id && a.connection != 0) return true;
    return false;
}

LineKind Dispatch::Line(std::string_view line) {
    const auto t = HexvaneWire::Split(line);
    if (t.size() >= 2 && t[0] == "=") {
        const auto seq = HexvaneWire::ParseWhole(t[1]);
        if (!seq) return LineKind::Unreadable;
        return Answer(*seq, Tokens(t.begin() + 2, t.end()));
    }
    if (t[0] == "!") return Notification(t);
    if (t[0] == "$") {
        // A state line whose change or tag cannot be told cannot be read; one whose state cannot
        // be read is that tag's fault.
        const auto change = t.size() == 8 ? HexvaneWire::ParseWhole(t[1]) : std::nullopt;
        const auto r = t.size() == 8 ? HexvaneWire::ParseWhole(t[2]) : std::nullopt;
        if (!change || *change == 0 || !r || *r == 0 || *r >= PT_NO_TAG) return LineKind::Unreadable;
        const uint16_t h = mirror_.Handle(*r);
        return KindOf(mirror_.Apply(t, h ? kept_.Awaiting(h) : 0));
    }
    if (t[0] == "*") return KindOf(mirror_.Apply(t));
    return LineKind::Unreadable;
}

LineKind Dispatch::Answer(uint64_t seq, Tokens answer) {
    if (!connection_.Answers(seq)) return LineKind::Unreadable;  // to no request made
    AdviseAsked asked;
    {
        std::lock_guard<std::mutex> lk(askedMutex_);
        if (const auto it = asked_.find(seq); it != asked_.end()) {
            asked = it->second;
            if (asked.connection != 0) asked_.erase(it);
        }
    }
    const auto taken = OneNumber(answer);
    if (asked.id != 0 && taken && *taken != 0) {
        // The runtime took an advise: what the tag's state was then, in the order of the lines.
        auto [at, state] = mirror_.NotifiedNow(asked.r);
        KeptAdvise k;
        if (kept_.Answered(asked.id, state, asked.fresh, at, &k))
            notices_.Push({asked.id, k.client, k.handle, k.index, at, true, std::move(state)}, t_reader);
        else
            mirror_.Release(at);
        // One asked for again on an open connection is in force once its answer comes.
        if (asked.connection != 0 && !kept_.InForce(asked.id, asked.connection, *taken, asked.r))
            kept_.Untell(asked.connection, *taken, asked.r);
    }
    if (!writes_.Answered(seq, answer.size() == 1 && (answer[0] == "1" || answer[0] == "2")))
        connection_.Deliver(seq, std::move(answer));
    return LineKind::Heard;
}

LineKind Dispatch::Notification(const std::vector<std::string_view>& t) {
    if (t.size() != 5) return LineKind::Unreadable;
    const auto change = HexvaneWire::ParseWhole(t[1]);
    const auto client = HexvaneWire::ParseSigned(t[2]);
    const auto r = HexvaneWire::ParseWhole(t[3]);
    const auto index = HexvaneWire::ParseSigned(t[4]);
    if (!change || *change == 0 || !client || !r || !index || !IsInt32(*client) || !IsInt32(*index) ||
        *r == 0 || *r >= PT_NO_TAG)
        return LineKind::Unreadable;
    const uint16_t h = mirror_.Handle(*r);
    const int16_t id =
        h ? kept_.Match(static_cast<int32_t>(*client), h, static_cast<int32_t>(*index), *change) : 0;
    StateOfChange s = mirror_.Notified(*r, *change, id != 0);
    // Taken in by a read on another thread: the reader thread runs it.
    if (id != 0)
        notices_.Push({id, static_cast<int32_t>(*client), h, static_cast<int32_t>(*index), *change, s.known,
                       std::move(s.state)},
                      t_reader);
    return LineKind::Heard;
}

}  // namespace ptserv
