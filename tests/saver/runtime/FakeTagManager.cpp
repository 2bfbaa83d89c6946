/*
 * A fake tag library for the runtime's unit tests. Install clears all state and hands TagAccess a
 * table of these functions, so it must come before Add. Tests then add tags and make changes with
 * Change, which queue notifications carrying a copy of every tag. Deliver runs the registered
 * callback for each one, with reads inside it answering that copy. Writes go to the live tags; in
 * per-change mode, failing writes queue outcomes that TakeWriteOutcome drains oldest first, and
 * the public globals let tests inspect advises and reads and steer the link.
 */
#include "tests/saver/runtime/FakeTagManager.h"

#include <cstring>
#include <new>
#include <tuple>
#include <utility>

#include "saver/runtime/TagAccess.h"

namespace FakeTags {

// One entry per advise that was recorded; InForce finds an advise here by its id, 100 plus the
// index.
std::vector<Advice> advised;
std::vector<std::pair<uint16_t, int16_t>> unadvised;
std::function<void()> onAdvise;
PT_ADVISE_CALLBACK callback = nullptr;
int findCalls = 0;
int readCalls = 0;
bool linkLost = false;
std::vector<char> rawMessage;
uint32_t generation = 0;
int64_t msSinceHeard = -1;
uint32_t faultNumber = 0;
QString faultText;
std::vector<Lost> lost;
std::vector<QString> notices;

namespace {
// Tags keyed by name; lookups by handle scan the map in name order.
std::map<QString, Tag> g_tags;

// A notification waiting for its callback, with every tag's state as of its change.
struct Notification {
    uint16_t handle;
    int32_t index;
    bool known;
    int16_t why;
    std::map<QString, Tag> state;
};
// Notifications queued by Change and by advises; Deliver empties it before running callbacks, so
// any queued during a callback wait for the next Deliver.
std::vector<Notification> g_waiting;
// Inside a callback of Deliver: the notification it runs for (on the thread that delivers).
thread_local const Notification* g_context = nullptr;
// Set by Install; gates the state delivered on Advise and the queuing of write outcomes.
bool g_perChange = true;
// Handle, kind (1 a failed write with its reason, 2 the first success after a failure) and reason,
// oldest first.
std::vector<std::tuple<uint16_t, int16_t, QString>> g_writeOutcomes;

// Returns the first match in name order, or nullptr.
Tag* ByHandle(uint16_t h) {
    for (auto& [n, t] : g_tags)
        if (t.handle == h) return &t;
    return nullptr;
}

// The tag as a read answers it: inside a callback as of its change (none for the notified tag
// of a change whose state is unknown).
const Tag* Readable(uint16_t h) {
    // Outside a callback reads see the live tags.
    if (!g_context) return ByHandle(h);
    // The notified tag of an unknown change reads as failed, so GetValue and GetMessage return 0.
    if (h == g_context->handle && !g_context->known) return nullptr;
    // A tag added after the snapshot was taken is not found and reads as failed.
    for (const auto& [n, t] : g_context->state)
        if (t.handle == h) return &t;
    return nullptr;
}

// Every advise of the tag queues a notification of its state now.
void Notify(uint16_t h, bool known, int16_t why, const std::vector<int32_t>& indexes) {
    // One notification per advise index, each with a full copy of the tags; `why` is kept only for
    // unknown changes. Example: a tag advised at indexes 3 and 5 queues two.
    for (int32_t index : indexes) g_waiting.push_back({h, index, known, known ? int16_t{0} : why, g_tags});
}

uint16_t Find(const char* name) {
    ++findCalls;
    auto it = g_tags.find(QString::fromUtf8(name));
    // An absent tag looks unregistered.
    return it == g_tags.end() || it->second.absent ? PT_NO_TAG : it->second.handle;
}
uint16_t Register(const char* name) {
    return Find(name);
}
int16_t GetValue(uint16_t h, PT_TIME* time, uint16_t* status, double* value) {
    ++readCalls;
    const Tag* t = Readable(h);
    if (t && t->throwOnRead) throw std::bad_alloc();
    // On 0 the output arguments are left untouched.
    if (!t || t->failReads || t->absent) return 0;
    *time = t->time;
    *status = 3;
    *value = t->value;
    return 1;
}
int16_t GetMessage(uint16_t h, PT_TIME* time, uint16_t* status, char* text) {
    ++readCalls;
    const Tag* t = Readable(h);
    // A value the library could not read leaves the message readable.
    if (!t || (t->failReads && t->faultKind != 1) || t->absent) return 0;
    *time = t->time;
    *status = 3;
    // Copies exactly the raw bytes, with no terminator added.
    if (!rawMessage.empty()) {
        std::memcpy(text, rawMessage.data(), rawMessage.size());
    } else {
        const QByteArray b = t->message.toUtf8();
        // Copies the terminator too, so the caller's buffer needs size + 1 bytes.
        std::memcpy(text, b.constData(), static_cast<size_t>(b.size()) + 1);
    }
    return 1;
}
int16_t SetValue(uint16_t h, const PT_TIME* time, uint16_t mask, uint16_t bits, double* value,
                 int32_t client) {
    Tag* t = ByHandle(h);
    // Only value writes check linkLost; SetMessage does not.
    if (!t || t->absent || linkLost) return 0;  // not sent while the link is not up
    // Sent; the outcome of a write that fails, or of the first taken after one, comes later.
    if (g_perChange && !t->writeFault.isEmpty()) {
        // The failing write still returns 1 (sent) and leaves the value unchanged.
        t->writeFailedBefore = true;
        g_writeOutcomes.emplace_back(h, 1, t->writeFault);
        return 1;
    }
    // std::exchange clears the flag, so only the first success after a failure queues kind 2.
    if (g_perChange && std::exchange(t->writeFailedBefore, false))
        g_writeOutcomes.emplace_back(h, 2, QString());
    t->value = *value;
    t->time = *time;
    t->lastMask = mask;
    t->lastBits = bits;
    t->lastClient = client;
    ++t->valueWrites;
    return 1;
}
int16_t SetMessage(uint16_t h, const PT_TIME*, uint16_t, uint16_t, const char* text, int32_t) {
    Tag* t = ByHandle(h);
    if (!t) return 0;
    t->message = QString::fromUtf8(text);
    return 1;
}
int16_t SetValueIf(uint16_t h, double expected, const PT_TIME* time, uint16_t mask, uint16_t bits,
                   double* value, int32_t client) {
    Tag* t = ByHandle(h);
    if (!t || t->absent) return 0;
    // A mismatch is counted and still returns 1. Example: value 4, expected 0: writesLeftOut rises
    // by one and the value stays 4.
    if (t->value != expected) {
        ++t->writesLeftOut;
        return 1;
    }
    return SetValue(h, time, mask, bits, value, client);
}
int16_t ChangeKnown() {
    // -1 when called outside a callback of Deliver.
    return g_context ? (g_context->known ? 1 : 0) : -1;
}
int16_t TakeWriteOutcome(uint16_t* handle, char* text) {
    // 0 when nothing is queued; otherwise the kind, taking the oldest outcome.
    if (g_writeOutcomes.empty()) return 0;
    const auto [h, kind, why] = g_writeOutcomes.front();
    g_writeOutcomes.erase(g_writeOutcomes.begin());
    *handle = h;
    const QByteArray b = why.toUtf8();
    if (text) std::memcpy(text, b.constData(), static_cast<size_t>(b.size()) + 1);
    return kind;
}
int16_t SetCallback(int32_t, PT_ADVISE_CALLBACK cb) {
    callback = cb;
    return 1;
}
int16_t Advise(uint16_t h, int32_t client, int32_t index) {
    const Tag* t = ByHandle(h);
    // A refused new advise returns 0 and is not recorded.
    if (t && t->refuseAdvise) return 0;
    advised.push_back({h, client, index});
    if (g_perChange && t) Notify(h, true, 0, {index});  // the state found, delivered after the advise
    if (onAdvise) onAdvise();
    // The id encodes the index: index 2 gives 102, which InForce maps back.
    return static_cast<int16_t>(100 + index);
}
// Kept whatever the runtime answers: in force while the runtime takes it.
int16_t AdviseKept(uint16_t h, int32_t client, int32_t index) {
    const Tag* t = ByHandle(h);
    // Only an unknown handle fails: a refused tag is still recorded but gets no delivery, and
    // InForce reports 0 for it.
    if (!t) return 0;
    advised.push_back({h, client, index});
    if (!t->refuseAdvise) Notify(h, true, 0, {index});
    if (onAdvise) onAdvise();
    return static_cast<int16_t>(100 + index);
}
int16_t UnknownWhy() {
    return g_context && !g_context->known ? g_context->why : 0;
}
int16_t TakeLost(uint16_t* handle, uint32_t* count) {
    if (lost.empty()) return 0;
    const Lost l = lost.front();
    lost.erase(lost.begin());
    *handle = l.handle;
    *count = l.count;
    return l.reason;
}
int16_t TakeNotice(char* text) {
    if (notices.empty()) return 0;
    const QByteArray b = notices.front().toUtf8();
    notices.erase(notices.begin());
    if (text) std::memcpy(text, b.constData(), static_cast<size_t>(b.size()) + 1);
    return 1;
}
int16_t InForce(int16_t id) {
    // With the link lost every id answers -1 before any lookup.
    if (linkLost) return -1;
    for (const Advice& a : advised)
        if (100 + a.index == id) {
            const Tag* t = ByHandle(a.handle);
            // 1 only while the tag exists, is present and accepts advises.
            return t && !t->refuseAdvise && !t->absent ? 1 : 0;
        }
    // An id no advise produced.
    return -1;
}
int16_t Unadvise(uint16_t h, int16_t id) {
    // Only recorded; `advised` keeps the entry, so InForce still finds it.
    unadvised.emplace_back(h, id);
    return 1;
}
int16_t LinkLost() {
    return linkLost ? 1 : 0;
}
uint32_t Generation() {
    return generation;
}
int16_t Present(uint16_t h) {
    const Tag* t = ByHandle(h);
    return t && !t->absent && !linkLost ? 1 : 0;
}
int16_t FaultText(uint16_t h, char* text) {
    const Tag* t = ByHandle(h);
    if (!t || t->faultText.isEmpty()) return 0;
    const QByteArray b = t->faultText.toUtf8();
    if (text) std::memcpy(text, b.constData(), static_cast<size_t>(b.size()) + 1);
    return static_cast<int16_t>(t->faultKind);
}
int64_t SinceHeard() {
    return msSinceHeard;
}
uint32_t Fault(char* text) {
    const QByteArray b = faultText.toUtf8();
    if (text) std::memcpy(text, b.constData(), static_cast<size_t>(b.size()) + 1);
    return faultNumber;
}
}  // namespace

// Entries not assigned below stay at TagLibraryApi's defaults: IsLinkLost when `tellsLink` is
// false, and all per-change entries when `perChange` is false.
void Install(bool perChange, bool tellsLink) {
    g_tags.clear();
    g_waiting.clear();
    g_context = nullptr;
    g_perChange = perChange;
    g_writeOutcomes.clear();
    advised.clear();
    unadvised.clear();
    onAdvise = nullptr;
    callback = nullptr;
    findCalls = 0;
    readCalls = 0;
    linkLost = false;
    rawMessage.clear();
    generation = 0;
    msSinceHeard = -1;
    faultNumber = 0;
    faultText.clear();
    lost.clear();
    notices.clear();
    TagLibraryApi api;
    api.RegisterTag = &Register;
    api.FindTag = &Find;
    api.GetTagValue = &GetValue;
    api.GetTagMessage = &GetMessage;
    api.SetTagValue = &SetValue;
    api.SetTagMessage = &SetMessage;
    api.SetAdviseCallback = &SetCallback;
    api.TagAdvise = &Advise;
    api.TagUnadvise = &Unadvise;
    if (tellsLink) api.IsLinkLost = &LinkLost;
    api.LinkGeneration = &Generation;
    api.IsTagPresent = &Present;
    api.TagFaultText = &FaultText;
    api.MsSinceHeard = &SinceHeard;
    api.LinkFault = &Fault;
    api.IsAdviseInForce = &InForce;
    if (perChange) {
        api.IsChangeKnown = &ChangeKnown;
        api.SetTagValueIf = &SetValueIf;
        api.TakeWriteFault = &TakeWriteOutcome;
        api.ChangeUnknownWhy = &UnknownWhy;
        api.TakeLostChanges = &TakeLost;
        api.TakeLinkNotice = &TakeNotice;
        api.TagAdviseKept = &AdviseKept;
    }
    // From here TagAccess calls these functions.
    TagAccess::SetTagLibrary(api);
}

uint16_t Add(const QString& name, double value, uint16_t handle) {
    Tag t;
    // The automatic handle is the count before insertion: the first tag gets 1 and the second gets
    // 2; re-adding an existing name keeps the count.
    t.handle = handle ? handle : static_cast<uint16_t>(g_tags.size() + 1);
    t.name = name;
    t.value = value;
    // Re-adding a name replaces its tag, resetting every flag and counter.
    g_tags[name] = t;
    return t.handle;
}

Tag& Get(const QString& name) {
    // An unknown name creates a default tag with handle 0.
    return g_tags[name];
}

bool Has(const QString& name) {
    return g_tags.count(name) > 0;
}

void Change(const QString& name, double value, bool known, int16_t why) {
    // As in Get, an unknown name creates a tag with handle 0.
    Tag& t = g_tags[name];
    t.value = value;
    std::vector<int32_t> indexes;
    for (const Advice& a : advised)
        if (a.handle == t.handle && !t.refuseAdvise) indexes.push_back(a.index);
    Notify(t.handle, known, why, indexes);
}

void Deliver() {
    std::vector<Notification> due;
    // Swapping out first keeps the loop's list fixed while callbacks queue new notifications.
    due.swap(g_waiting);
    for (const Notification& n : due) {
        // The pointer targets `due`, which outlives the loop; it is cleared after each callback so
        // later reads see live tags.
        g_context = &n;
        // Without a callback the notifications are dropped.
        if (callback) callback(n.handle, n.index);
        g_context = nullptr;
    }
}

size_t Waiting() {
    return g_waiting.size();
}

}  // namespace FakeTags
