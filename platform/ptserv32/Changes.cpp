#include "platform/ptserv32/Changes.h"

#include <algorithm>

namespace ptserv {
namespace {
// The changes the library told itself that it remembers, so that a late notification of one is
// not told again.
constexpr std::size_t RememberToldItself = 4096;

std::string Number(uint64_t n) {
    return std::to_string(n);
}
}  // namespace

void Changes::Begin(uint64_t c) {
    End();
    connection_ = c;
    count_.reset();
    afterSnapshot_ = true;
    rowsHighest_ = mirror_.HighestChange();
    refreshWanted_ = false;
    refreshAsked_ = false;
    toldItself_.clear();
}

// The changes stated and not yet told when the connection ends are told now: their notifications
// were cut off with it.
void Changes::End() {
    std::vector<std::pair<uint64_t, std::pair<uint16_t, Awaited*>>> left;
    for (auto& [r, q] : awaited_)
        for (Awaited& a : q) left.push_back({a.moment, {r, &a}});
    std::sort(left.begin(), left.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [moment, ra] : left) {
        const uint16_t h = mirror_.Handle(ra.first);
        for (const int16_t id : ra.second->due) Tell(id, h, moment, Unknown::No, StateOf(h, *ra.second));
        mirror_.Unpin(moment);
    }
    awaited_.clear();
    awaitedCount_ = 0;
}

void Changes::Refreshed() {
    refreshAsked_ = false;
    count_.reset();
    afterSnapshot_ = true;
    rowsHighest_ = mirror_.HighestChange();
}

uint64_t Changes::Count() const {
    return count_ ? *count_ : afterSnapshot_ ? rowsHighest_ : lastCount_;
}

bool Changes::RefreshDue(Clock::time_point now) {
    if (!refreshWanted_ || refreshAsked_ || now - refreshedAt_ < RefreshEvery) return false;
    refreshWanted_ = false;
    refreshAsked_ = true;
    refreshedAt_ = now;
    return true;
}

void Changes::Name(Lie kind, const std::string& text, bool readAfresh) {
    notes_.Tell(kind, text);
    if (readAfresh) WantRefresh();
}

// The number of each state line against the runtime's count: the next one is due. The first line
// after a snapshot or a lie tells the count, and the tags holding numbers from it on forget them.
void Changes::CheckNumber(uint64_t n) {
    if (count_ && n == *count_ + 1) {
        lastCount_ = *count_ = n;
        return;
    }
    if (count_) {
        Name(Lie::Number,
             "the runtime sent change " + Number(n) + " after " + Number(*count_) +
                 "; its changes are read afresh",
             true);
        count_.reset();
        afterSnapshot_ = false;
        return;
    }
    if (afterSnapshot_ && n > rowsHighest_ + 1) {
        Name(Lie::Number,
             "the runtime sent change " + Number(n) + " after " + Number(rowsHighest_) +
                 "; its changes are read afresh",
             true);
        afterSnapshot_ = false;
        return;
    }
    const auto [ahead, r] = mirror_.ForgetAhead(n);
    kept_.LimitTakenAt(n - 1);
    if (afterSnapshot_ && ahead != 0)
        Name(Lie::Snapshot,
             "the runtime's snapshot held change " + Number(ahead) + " of " + mirror_.KeyOf(r) +
                 " ahead of its count " + Number(n - 1) + "; that number is set aside",
             false);
    afterSnapshot_ = false;
    lastCount_ = n;
    count_ = n;
}

std::optional<MirrorTag> Changes::StateOf(uint16_t h, const Awaited& a) const {
    return a.older ? a.older : mirror_.StateAt(h, a.moment);
}

LineKind Changes::State(const std::vector<std::string_view>& t) {
    const uint64_t n = HexvaneWire::ParseWhole(t[1]).value_or(0);
    const auto r = static_cast<uint16_t>(HexvaneWire::ParseWhole(t[2]).value_or(0));
    CheckNumber(n);
    StateLine line = mirror_.Apply(t);
    if (line.applied == Applied::TooBig) return LineKind::TooBig;
    const LineKind kind = line.applied == Applied::Taken ? LineKind::Heard : LineKind::Quiet;
    if (line.older) WantRefresh();  // the tag may not hold the runtime's state
    const uint16_t h = mirror_.Handle(r);
    if (h == 0) return kind;
    Awaited a{n, line.moment, kept_.Due(h), std::move(line.older), Clock::now()};
    if (notices_.IsWaitingFor(connection_, r)) {
        // Notifications that came before this state line take it; those of earlier changes of
        // the tag will not have theirs.
        const std::optional<MirrorTag> state = StateOf(h, a);
        for (const int16_t id : notices_.Stated(connection_, r, n, a.moment, state)) {
            kept_.Told(id, state);
            if (const auto d = std::find(a.due.begin(), a.due.end(), id); d != a.due.end()) a.due.erase(d);
        }
        uint64_t first = 0;
        const std::vector<int16_t> passed = notices_.PassedBy(connection_, r, n, &first);
        for (const int16_t id : passed) kept_.Told(id, std::nullopt);
        if (!passed.empty())
            Name(Lie::NotStated,
                 "the runtime told change " + Number(first) + " of " + mirror_.NameOf(h) +
                     " without stating it; its changes are read afresh",
                 true);
    }
    if (a.due.empty()) return kind;
    mirror_.Pin(a.moment);
    awaited_[r].push_back(std::move(a));
    // Beyond the bound, the oldest awaiting its notifications is told by the library.
    if (++awaitedCount_ > MaxKeptStates) {
        auto oldest = awaited_.end();
        for (auto it = awaited_.begin(); it != awaited_.end(); ++it)
            if (oldest == awaited_.end() || it->second.front().moment < oldest->second.front().moment)
                oldest = it;
        Awaited& o = oldest->second.front();
        for (const int16_t id : std::vector<int16_t>(o.due)) TellItself(oldest->first, o, id);
        Sweep(oldest->first);
    }
    return kind;
}

void Changes::Notification(uint64_t n, int32_t client, uint16_t r, int32_t index) {
    const uint16_t h = mirror_.Handle(r);
    if (h == 0) return;
    const auto alike = kept_.Alike(client, h, index);
    if (alike.empty()) return;  // an advise ended, or none
    const auto isAlike = [&](int16_t id) {
        return std::any_of(alike.begin(), alike.end(), [id](const auto& a) { return a.first == id; });
    };
    if (const auto qi = awaited_.find(r); qi != awaited_.end()) {
        std::deque<Awaited>& q = qi->second;
        for (auto it = q.begin(); it != q.end(); ++it) {
            const auto d = it->n == n ? std::find_if(it->due.begin(), it->due.end(), isAlike) : it->due.end();
            if (d == it->due.end()) continue;
            const int16_t id = *d;
            it->due.erase(d);
            // The changes of this tag stated before it and not told to this advise: the runtime
            // skipped them.
            for (auto before = q.begin(); before != it; ++before)
                if (std::find(before->due.begin(), before->due.end(), id) != before->due.end())
                    TellItself(r, *before, id);
            Tell(id, h, it->moment, Unknown::No, StateOf(h, *it));
            Sweep(r);
            return;
        }
    }
    if (std::find(toldItself_.begin(), toldItself_.end(), std::make_pair(r, n)) != toldItself_.end()) return;
    // Of a change not stated yet: it waits for its state line. Of one stated before the advise
    // was taken: nothing to tell (its first notification told the state then).
    for (const auto& [id, takenAt] : alike) {
        if (n <= takenAt || notices_.IsWaiting(connection_, r, n, id)) continue;
        if (count_ && n > *count_ + MaxKeptStates) {
            // A number far beyond the runtime's count: its state line will not come.
            Tell(id, h, mirror_.Now(), Unknown::WrongNumber, std::nullopt);
            Name(Lie::Number,
                 "the runtime told change " + Number(n) + " of " + mirror_.NameOf(h) + " after " +
                     Number(*count_) + "; its changes are read afresh",
                 true);
            return;
        }
        Notice waiting;
        waiting.pending = true;
        waiting.r = r;
        waiting.n = n;
        waiting.deadline = Clock::now() + NotStatedWithin;
        Tell(id, h, mirror_.Now(), Unknown::No, std::nullopt, &waiting);
        return;
    }
}

void Changes::Taken(int16_t id, uint16_t r) {
    const std::optional<MirrorTag> state = mirror_.StateNow(r);
    const uint64_t moment = mirror_.Now();
    KeptAdvise k;
    if (kept_.Answered(id, state, Count(), &k)) Tell(id, k.handle, moment, Unknown::No, state);
}

void Changes::Tick(Clock::time_point now) {
    std::vector<uint16_t> told;
    for (auto& [r, q] : awaited_) {
        for (Awaited& a : q) {
            if (now - a.at < NotToldWithin) break;
            for (const int16_t id : std::vector<int16_t>(a.due)) TellItself(r, a, id);
            if (told.empty() || told.back() != r) told.push_back(r);
        }
    }
    for (const uint16_t r : told) Sweep(r);
}

void Changes::NotStated(const Notice& n) {
    kept_.Told(n.advise, std::nullopt);
    Name(Lie::NotStated,
         "the runtime told change " + Number(n.n) + " of " + mirror_.NameOf(static_cast<uint16_t>(n.handle)) +
             " without stating it; its changes are read afresh",
         true);
}

// A notification of advise `id`, for its handle, reading the other tags as of `moment`; one
// waiting for its state line takes the fields of `waiting`.
void Changes::Tell(int16_t id, uint16_t handle, uint64_t moment, Unknown why, std::optional<MirrorTag> state,
                   const Notice* waiting) {
    const auto k = kept_.Find(id);
    if (!k) return;
    Notice x;
    if (waiting) x = *waiting;
    x.advise = id;
    x.client = k->client;
    x.handle = handle;
    x.index = k->index;
    x.connection = connection_;
    x.moment = moment;
    x.why = why;
    const std::optional<MirrorTag> told = why == Unknown::No ? state : std::nullopt;
    x.state = std::move(state);
    mirror_.Pin(moment);
    // A notification the library cannot hold is counted, and delivers no state.
    if (notices_.Push(std::move(x)) && !waiting) kept_.Told(id, told);
}

// A change of tag r that the runtime stated and did not tell advise `id`: the library tells it.
void Changes::TellItself(uint16_t r, Awaited& a, int16_t id) {
    const auto d = std::find(a.due.begin(), a.due.end(), id);
    if (d == a.due.end()) return;
    a.due.erase(d);
    const uint16_t h = mirror_.Handle(r);
    Tell(id, h, a.moment, Unknown::No, StateOf(h, a));
    if (toldItself_.size() >= RememberToldItself) toldItself_.pop_front();
    toldItself_.emplace_back(r, a.n);
    Name(Lie::NotTold,
         "the runtime stated change " + Number(a.n) + " of " + mirror_.NameOf(h) +
             " without telling it; the library told it",
         false);
}

// The state lines of tag r that await no notification any more are forgotten.
void Changes::Sweep(uint16_t r) {
    const auto qi = awaited_.find(r);
    if (qi == awaited_.end()) return;
    std::deque<Awaited>& q = qi->second;
    for (auto it = q.begin(); it != q.end();) {
        if (!it->due.empty()) {
            ++it;
            continue;
        }
        mirror_.Unpin(it->moment);
        it = q.erase(it);
        --awaitedCount_;
    }
    if (q.empty()) awaited_.erase(qi);
}

}  // namespace ptserv
