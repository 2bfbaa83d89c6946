#include "platform/ptserv32/Link.h"

#include <cerrno>
#include <new>

#include "platform/captions/RuntimeFolder.h"

namespace ptserv {
namespace {
// How often a call of the host asks the runtime again for the advises it refused.
constexpr auto RetryRefusedEvery = std::chrono::seconds(5);
// The indexes a callback hands back: 16 bits, from 1.
constexpr int32_t MaxIndex = 32767;

std::string AdviseRequest(uint16_t r, int32_t client, int32_t index) {
    return "ADV " + std::to_string(r) + ' ' + std::to_string(client) + ' ' + std::to_string(index);
}

std::string UnadviseRequest(uint16_t r, uint64_t runtimeId) {
    return "UNADV " + std::to_string(r) + ' ' + std::to_string(runtimeId);
}

// A name with its ASCII letters in upper case; whether it is all ASCII.
std::string AsciiUpper(const std::string& name, bool* ascii) {
    std::string key = name;
    *ascii = true;
    for (char& c : key) {
        if (static_cast<unsigned char>(c) >= 0x80) *ascii = false;
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return key;
}
}  // namespace

Link::Link()
    : dispatch_(connection_, mirror_, kept_, notices_, writes_, notes_, lookups_),
      notices_({[this](const Notice& n) { return kept_.IsKept(n.advise); },
                [this](uint64_t moment) { mirror_.Pin(moment); },
                [this](uint64_t moment) { mirror_.Unpin(moment); },
                [this](const Notice& n) { dispatch_.NotStated(n); }, [this] { return reader_.StandIn(); }}),
      reader_(connection_, {[this](std::string_view line) {
                                const LineKind kind = dispatch_.Line(line);
                                if (kind == LineKind::Heard) session_.Heard();
                                return kind;
                            },
                            [this] { notices_.Run(); }, [this] { dispatch_.Tick(Clock::now()); },
                            [this](uint64_t c, Loss why) { Lose(c, why); },
                            [this](uint64_t c) { return writes_.Overdue(c, Clock::now()); }}),
      keeper_([this] { return session_.Now() != Phase::Up; }, [this] { Mend(); }) {}

Link::~Link() {
    connection_.Stop();
    keeper_.Stop();
    std::lock_guard<std::mutex> call(callMutex_);
    Disconnect();
}

// Connection `c` is lost: the session says so (unless it has heard of it already or `c` is no
// longer the current connection), no answer comes any more, the writes waiting for theirs have
// failed, and the keeper mends the link. It backs off only from a runtime that took the
// connection and then failed it: one that sent what cannot be read, or ended it before it was up,
// soon after it was made. A runtime that ended a connection that was up, or stopped answering, is
// tried again at once.
void Link::Lose(uint64_t c, Loss why) {
    Clock::duration upFor{};
    bool wasUp = false;
    if (!session_.Lose(c, why, &upFor, &wasUp)) return;
    if (why == Loss::Ended)
        connection_.EndWaits();
    else
        connection_.Shut();  // its reader ends
    writes_.Lost(c);
    const bool failed =
        why != Loss::NotAnswering && !(why == Loss::Ended && wasUp) && upFor < Backoff::StayedUp;
    keeper_.Wake(failed ? Down::Failed : Down::Lost);
}

void Link::OutOfMemory() {
    Lose(session_.Connection(), Loss::NoMemory);
}

// While the link is not up a call of the host fails at once, without the call lock: the keeper
// mends the link. Only a first attempt in the runtime folder that the host names is the host's
// own, so that a host finds a runtime that runs with its first call.
std::unique_lock<std::mutex> Link::HostCall() {
    // Kept out of change callbacks and the library's threads, and out of the wait hook of a call
    // that holds the lock.
    if (t_library || t_inHook) return {};
    std::string folder;
    if (session_.Now() != Phase::Up) {
        folder = LedgrixRuntimeFolderPath();
        if (!session_.HostMayTry(folder)) return {};
    }
    std::unique_lock<std::mutex> call(callMutex_);
    if (session_.Now() == Phase::Up) {
        if (!Refresh()) call.unlock();
        return call;
    }
    if (folder.empty()) folder = LedgrixRuntimeFolderPath();
    std::string tried;
    const uint64_t c = session_.Claim(&folder, &tried);
    if (c == 0 || !Connect(c, tried, waitHook_.load())) call.unlock();
    return call;
}

// Under callMutex_ with the link up: takes in what the runtime has sent, tells it of advises
// ended meanwhile and asks for those not in force (without waiting for its answers); whether
// the link is still up.
bool Link::Refresh() {
    const uint64_t c = session_.Connection();
    CatchUp();
    if (session_.IsUp(c)) TellUnadvised(c);
    if (session_.IsUp(c)) AskKept(c);
    return session_.IsUp(c);
}

// Under callMutex_ with the link up: one write of a handle's tag, sent without waiting; false
// when it could not be sent.
bool Link::SendWrite(uint16_t handle, const std::string& request) {
    const uint64_t c = session_.Connection();
    const uint64_t seq = connection_.NextSeq();
    writes_.Sent(c, seq, handle);
    if (!connection_.Send(seq, request)) {
        writes_.Unsent(seq);
        return false;
    }
    // Lost just now: the loss may have missed it.
    if (!session_.IsUp(c)) writes_.Lost(c);
    return true;
}

uint16_t Link::Find(const std::string& name) {
    bool ascii = true;
    const std::string key = AsciiUpper(name, &ascii);
    if (t_inHook) return PT_NO_TAG;
    if (t_library) {
        // Inside a callback: what the library knows already.
        if (session_.Now() != Phase::Up) return PT_NO_TAG;
        if (const uint16_t h = mirror_.HandleOfKey(key); h != PT_NO_TAG || ascii) return h;
        const auto known = lookups_.Key(name);
        return known ? mirror_.HandleOfKey(*known) : PT_NO_TAG;
    }
    const auto call = HostCall();
    if (!call.owns_lock()) return PT_NO_TAG;
    // A name beyond ASCII that is a key with its ASCII letters in upper case is that key: the
    // runtime's upper case leaves it so.
    if (const uint16_t h = mirror_.HandleOfKey(key); h != PT_NO_TAG || ascii) return h;
    const uint64_t c = session_.Connection();
    Lookups::Ask ask;
    auto known = lookups_.Known(name, c, &ask);
    if (ask != Lookups::Ask::No) {
        const uint64_t seq = connection_.NextSeq();
        lookups_.Asked(seq, name);
        const std::string request = "FIND " + HexvaneWire::EncodeText(name);
        if (ask == Lookups::Ask::Wait) {
            // The answer goes to the lookups, and to this wait.
            if (!connection_.Exchange(seq, request, waitHook_.load()).answer) lookups_.Silent(c);
            known = lookups_.Key(name);
        } else {
            connection_.Send(seq, request);
        }
    }
    return known ? mirror_.HandleOfKey(*known) : PT_NO_TAG;
}

int16_t Link::ChangeKnown() const {
    if (!t_notice) return -1;
    const auto handle = static_cast<uint16_t>(t_notice->handle);
    return t_notice->why == Unknown::No && mirror_.Knows(t_notice->moment, handle) ? 1 : 0;
}

int16_t Link::UnknownWhy() const {
    if (!t_notice) return 0;
    if (t_notice->why != Unknown::No) return static_cast<int16_t>(t_notice->why);
    const auto handle = static_cast<uint16_t>(t_notice->handle);
    return mirror_.Knows(t_notice->moment, handle) ? 0 : static_cast<int16_t>(Unknown::GivenUp);
}

bool Link::Ready() {
    if (!t_library) return HostCall().owns_lock();
    return session_.Now() == Phase::Up;
}

bool Link::IsPresent(uint16_t handle) const {
    return session_.Now() == Phase::Up && mirror_.Read([&](const Mirror& m) { return m.Has(handle); });
}

bool Link::Reachable() {
    return t_library || HostCall().owns_lock();
}

// The runtime's answer to a new advise brings its first notification (the tag's state then),
// which runs once this call ends.
int16_t Link::Advise(uint16_t handle, int32_t client, int32_t index) {
    const auto call = HostCall();
    const uint16_t r = call.owns_lock() ? mirror_.Runtime(handle) : 0;
    if (r == 0) return 0;
    const int16_t id = kept_.Keep(handle, client, index);
    if (id == 0) return 0;
    struct Held {
        Notices& notices;
        explicit Held(Notices& n) : notices(n) { notices.HoldForCall(); }
        ~Held() { notices.ReleaseForCall(); }
    } held(notices_);
    const uint64_t c = session_.Connection();
    std::optional<Loss> loss;
    bool inForce = false;
    try {
        inForce = AskAdvise(c, {id, handle, client, index}, r, waitHook_.load(), &loss);
    } catch (...) {
        kept_.Drop(handle, id);  // the host has no ID of it
        throw;
    }
    if (loss) Lose(c, *loss);
    if (inForce) return id;
    kept_.Drop(handle, id);
    return 0;
}

int16_t Link::AdviseKept(uint16_t handle, int32_t client, int32_t index) {
    if (index < 1 || index > MaxIndex || !mirror_.Named(handle) || !notices_.HasCallback(client)) return 0;
    const int16_t id = kept_.Keep(handle, client, index);
    if (id != 0) HostCall();  // asks the runtime now when the link is up
    return id;
}

// On connection `c`, by whoever may use it: asks the runtime for kept advise `k` (its tag has the
// runtime's number r) and waits for the answer; true when the advise is in force. One dropped
// meanwhile that the runtime took is told to it later. A runtime that does not answer, or answers
// what cannot be read, or a connection that ends meanwhile sets `loss`.
bool Link::AskAdvise(uint64_t c, const AdviseKey& k, uint16_t r, PT_WAIT_HOOK hook,
                     std::optional<Loss>* loss) {
    const uint64_t seq = connection_.NextSeq();
    dispatch_.Asked(seq, {k.id, r, 0});
    kept_.Asked(k.id, c);
    const auto res = connection_.Exchange(seq, AdviseRequest(r, k.client, k.index), hook);
    dispatch_.Answered(seq);
    const auto rid = OneNumber(res.answer);
    if (res.unanswered)
        *loss = Loss::NotAnswering;
    else if (!res.answer)
        *loss = Loss::Ended;
    else if (!rid)
        *loss = Loss::Unreadable;
    if (!rid || *rid == 0) return false;
    if (kept_.InForce(k.id, c, *rid, r)) return true;
    kept_.Untell(c, *rid, r);
    return false;
}

int16_t Link::AdviseInForce(int16_t id) const {
    const uint64_t c = session_.Connection();
    return session_.IsUp(c) ? kept_.StateOn(id, c) : -1;
}

int16_t Link::Unadvise(uint16_t handle, int16_t id) {
    // Told to the runtime under the call lock while the link is up; else the attempt that makes
    // it up again tells it, or the next call that has the lock on the same connection (the
    // runtime drops the advises of a connection that ends).
    std::unique_lock<std::mutex> call;
    if (!t_library && !t_inHook) call = std::unique_lock<std::mutex>(callMutex_);
    if (!kept_.Drop(handle, id)) return 0;
    notices_.Barrier(id);  // its callback may be running just now
    if (call.owns_lock() && session_.Now() == Phase::Up) TellUnadvised(session_.Connection());
    return 1;
}

// On connection `c`, by whoever may use it: tells the runtime of the advises dropped while it
// could not be told, without waiting for its answers. Those of an earlier connection the runtime
// dropped with that connection.
void Link::TellUnadvised(uint64_t c) {
    for (const Untold& u : kept_.TakeUntold())
        if (u.connection == c && session_.IsCurrent(c))
            connection_.Send(connection_.NextSeq(), UnadviseRequest(u.runtimeNumber, u.runtimeId));
}

// On the keeper's thread: one attempt to mend the link, unless it is up or a call of the host is
// making its first attempt. The keeper holds no lock while the runtime answers, or does not.
void Link::Mend() {
    std::string folder;
    const uint64_t c = session_.Claim(nullptr, &folder);
    if (c == 0) return;
    // A call of the host on the connection that was lost has returned; the calls after it see the
    // attempt and fail at once.
    { std::lock_guard<std::mutex> call(callMutex_); }
    try {
        Connect(c, folder, nullptr);
    } catch (const std::bad_alloc&) {
        Lose(c, Loss::NoMemory);
        Disconnect();
    }
}

// By the attempt that claimed connection `c` (no call of the host uses the connection
// meanwhile): a connection in `folder` with its snapshot, every kept advise asked for again and
// the runtime told of advises ended meanwhile. True when the link is up.
bool Link::Connect(uint64_t c, const std::string& folder, PT_WAIT_HOOK hook) {
    Disconnect();
    // Not in a folder where another user could have put the socket; a folder that does not exist
    // is a runtime merely absent.
    const RuntimeFolderState state = CheckRuntimeFolder(folder);
    if (!state.Usable() || !connection_.Open(folder)) {
        const bool missing = state.fault == RuntimeFolderFault::Unavailable && state.error == ENOENT;
        session_.Refused(c, state.Usable() ? connection_.Refusal()
                            : missing      ? std::string()
                                           : RuntimeFolderRefusal(folder, state));
        keeper_.Wake(Down::Absent);
        return false;
    }
    changeCount_.Open(false, folder);
    drainedCount_.reset();
    kept_.ForgetRuntimeIds();
    dispatch_.ForgetAsked();
    lookups_.ForgetAsked();
    mirror_.BeginSnapshot();
    notices_.Hold(c);
    // The rows come before the answer: the mirror is complete when the answer is in.
    const uint64_t seq = connection_.NextSeq();
    dispatch_.Snapshot(seq, c);
    reader_.Start(c);
    notices_.Attach(true);
    const auto snap = connection_.Exchange(seq, "SNAP", hook);
    std::optional<Loss> loss;
    if (snap.unanswered)
        loss = Loss::NotAnswering;
    else if (!snap.answer)
        loss = Loss::Ended;
    else if (!mirror_.IsReady())
        loss = Loss::Unreadable;
    else
        loss = Readvise(c, hook);
    if (!loss) TellUnadvised(c);
    if (!loss && session_.MadeUp(c)) {
        keptSeen_ = 0;
        notices_.Release();
        return session_.IsUp(c);
    }
    Lose(c, loss.value_or(Loss::Ended));  // nothing new when the reader told first
    Disconnect();
    notices_.Release();
    return false;
}

// On connection `c`, by the attempt that makes it: asks again for every kept advise not in force
// there whose tag this runtime has (the others wait for one that has it). An advise the runtime
// refuses stays kept, not in force. Each advise whose tag's state when the runtime took it
// differs from the state its callback was last told gets one notification (Changes::Taken); later
// changes the runtime notifies. Nothing when all went through, else why the connection failed.
std::optional<Loss> Link::Readvise(uint64_t c, PT_WAIT_HOOK hook) {
    std::optional<Loss> loss;
    for (const AdviseKey& k : kept_.NotInForce(c)) {
        const uint16_t r = mirror_.Runtime(k.handle);
        if (r != 0) AskAdvise(c, k, r, hook, &loss);
        if (loss) break;
    }
    return loss;
}

// Under callMutex_ with connection `c` up: the kept advises not asked for on it yet are asked for
// now, and about every RetryRefusedEvery those that the runtime refused, without waiting: each
// answer that takes one puts it in force (Dispatch).
void Link::AskKept(uint64_t c) {
    const auto now = Clock::now();
    if (askedConnection_ != c) {
        askedConnection_ = c;
        retryAt_ = now + RetryRefusedEvery;
    }
    const bool retry = now >= retryAt_;
    const uint64_t version = kept_.Version();
    if (!retry && version == keptSeen_) return;
    keptSeen_ = version;
    if (retry) retryAt_ = now + RetryRefusedEvery;
    for (const AdviseKey& k : kept_.NotInForce(c, !retry)) {
        const uint16_t r = mirror_.Runtime(k.handle);
        if (r == 0 || dispatch_.IsAsked(k.id)) continue;
        const uint64_t seq = connection_.NextSeq();
        dispatch_.Asked(seq, {k.id, r, c});
        kept_.Asked(k.id, c);
        connection_.Send(seq, AdviseRequest(r, k.client, k.index));
    }
}

// By the attempt that claims the next connection (or in the destructor). The changes its runtime
// stated and did not tell are told.
void Link::Disconnect() {
    if (!connection_.IsOpen()) return;
    connection_.Shut();
    reader_.Join();
    notices_.Attach(false);
    dispatch_.End();
    changeCount_.Close();
    connection_.Close();
    mirror_.Invalidate();
}

// Under callMutex_: takes in what the runtime has sent so far, unless its change count shows that
// no state line has been sent since the last time. A runtime without the count is always asked.
void Link::CatchUp() {
    if (!changeCount_.IsOpen()) {
        reader_.Drain();
        return;
    }
    const uint64_t count = changeCount_.Load();
    if (drainedCount_ == count) return;
    reader_.Drain();
    drainedCount_ = count;
}

}  // namespace ptserv
