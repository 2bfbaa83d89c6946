#include "saver/runtime/xTagQueueUtil.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "common/DateUtil.h"
#include "common/ProgramHooks.h"
#include "common/ProgramState.h"
#include "common/Settings.h"
#include "saver/SaverState.h"
#include "saver/runtime/FieldValues.h"
#include "saver/runtime/LedgrixMain.h"
#include "saver/runtime/MutexUtil.h"
#include "saver/runtime/TagAccess.h"
#include "saver/runtime/TagChangeUtil.h"
#include "saver/runtime/TagDataPoolUtil.h"

namespace {

constexpr uint32_t kLockTimeoutMs = 1000;

MutexUtil::MutexHandle g_mutex = 0;
std::array<std::unique_ptr<xTag>, kQueueSlots + 1> g_slots;  // positions 1 to 512
int16_t g_tail = kQueueSlots;
int16_t g_head = kQueueSlots;
std::atomic<void (*)()> g_wake{nullptr};

// Room in the ring: a callback that finds it full waits until the window thread has taken an
// entry (g_takes moved) or the saver is ending.
std::mutex g_roomLock;
std::condition_variable g_room;
uint64_t g_takes = 0;           // entries taken so far (under g_roomLock)
bool g_ending = false;          // the saver is ending (under g_roomLock)
std::vector<xTag> g_leftAtEnd;  // changes that found the ring full while the saver was ending
// Per bank index, changes that found the ring full and could not wait.
std::map<int32_t, uint32_t> g_notQueued;
// Changes kept for the end beyond this are counted as not queued instead.
constexpr size_t kLeftAtEndMax = 4096;
// A drain that has run this long lets the pass go on (the next pass drains on).
constexpr auto kDrainFor = std::chrono::milliseconds(100);

int16_t NextPosition(int16_t p) {
    return p == kQueueSlots ? int16_t{1} : static_cast<int16_t>(p + 1);
}

int16_t CountEntries() {
    if (g_tail == g_head) return 0;
    if (g_tail > g_head) return static_cast<int16_t>(g_tail - g_head);
    return static_cast<int16_t>(g_tail + kQueueSlots - g_head);
}

void Wake() {
    if (auto wake = g_wake.load()) wake();
}

void CopyIntoSlot(int16_t n, const xTag& tag) {
    auto& slot = g_slots[static_cast<size_t>(n)];
    if (!slot) slot = std::make_unique<xTag>();
    slot->Name = tag.Name;
    slot->Value = tag.Value;
    slot->Msg = tag.Msg;
    slot->DateTime = tag.DateTime;
    slot->ID = tag.ID;
    slot->UserParm = tag.UserParm;
    slot->ValueRead = tag.ValueRead;
    slot->ValueTime = tag.ValueTime;
    slot->ChangeKnown = tag.ChangeKnown;
    slot->UnknownWhy = tag.UnknownWhy;
    slot->Snapshot = tag.Snapshot;
}

// A change that found the ring full and cannot wait: kept for the end to name while the saver is
// ending, else counted for the next pass to name.
void KeepOutOfRing(const xTag& tag) {
    const std::lock_guard lock(g_roomLock);
    if (g_ending && g_leftAtEnd.size() < kLeftAtEndMax)
        g_leftAtEnd.push_back(tag);
    else
        ++g_notQueued[tag.UserParm];
}

// A fatal queue failure: the orderly shutdown, or an immediate stop while debugging.
[[noreturn]] void EndForQueue() {
    if (State().DebugLevel > 0) {
        LedgrixMain::LogEndingBox();
        EndProcessNow(-1);
    }
    sysExit(-1);
}

}  // namespace

void TagChangeCallback(int32_t handle, int32_t index) {
    const auto i = static_cast<int16_t>(index & 0xFFFF);
    if (i < 1 || i > Saver().TagDataBankCount) return;
    xTag change;
    change.UserParm = i;
    change.ID = static_cast<int16_t>(handle);
    change.DateTime = DateUtil::Now();
    // Inside the callback the library answers the state this change delivers (from its mirror, at
    // once), and the other tags as of that change: each change is handled with its own value, and
    // a trigger's record holds the field values of its own moment, however late the drain takes
    // it. A change whose state the library cannot tell is taken as such.
    change.ChangeKnown = TagAccess::IsChangeKnown();
    if (change.ChangeKnown != 0) {
        int16_t status = 0;
        change.ValueRead =
            ReadTagValue(static_cast<uint16_t>(handle), change.Value, change.ValueTime, status);
        change.Snapshot = TakeFieldSnapshot(i);
    } else {
        change.UnknownWhy = TagAccess::ChangeUnknownWhy();
    }
    PutxTagQueue(change);
}

void InitxTagQueue() {
    g_tail = kQueueSlots;
    g_head = kQueueSlots;
    {
        const std::lock_guard lock(g_roomLock);
        g_ending = false;
        g_leftAtEnd.clear();
        g_notQueued.clear();
    }
    MutexUtil::SetWindowThread();
    g_mutex = MutexUtil::CreateMutexA(QStringLiteral("xTagQueue"));
}

void PutxTagQueue(const xTag& tag) {
    // A full ring is never the saver's end: the callback waits for the window thread to take an
    // entry, on the library's thread, which holds back what it has not delivered meanwhile.
    for (;;) {
        if (!MutexUtil::LockMutex(g_mutex, kLockTimeoutMs)) return;
        const int16_t n = NextPosition(g_tail);
        if (n != g_head) {
            g_tail = n;
            CopyIntoSlot(n, tag);
            MutexUtil::ReleaseMutex(g_mutex);
            Wake();
            return;
        }
        uint64_t takes = 0;
        bool ending = false;
        {
            const std::lock_guard lock(g_roomLock);
            takes = g_takes;
            ending = g_ending;
        }
        MutexUtil::ReleaseMutex(g_mutex);
        // The window thread cannot wait for itself; an ending saver takes no more entries.
        if (ending || MutexUtil::OnWindowThread()) {
            KeepOutOfRing(tag);
            Wake();
            return;
        }
        Wake();
        std::unique_lock lock(g_roomLock);
        g_room.wait(lock, [takes] { return g_takes != takes || g_ending; });
    }
}

QVariant GetxTagQueueCount() {
    if (!MutexUtil::LockMutex(g_mutex, kLockTimeoutMs)) return QVariant();
    const int16_t count = CountEntries();
    MutexUtil::ReleaseMutex(g_mutex);
    return QVariant::fromValue<int16_t>(count);
}

bool GetxTagQueue(xTag& tag) {
    if (!MutexUtil::LockMutex(g_mutex, kLockTimeoutMs)) return false;
    if (g_head == g_tail) {
        // No lock is held across a box: the callback goes on meanwhile.
        MutexUtil::ReleaseMutex(g_mutex);
        MsgBox(QStringLiteral("圖控系統的Tag資料貯列Underflow，程式無法執行!"),
               MsgStyle::Critical | MsgStyle::OkOnly, QStringLiteral("GetxTagQueue.GetxTagQueue"));
        EndForQueue();
    }
    g_head = NextPosition(g_head);
    auto& slot = g_slots[static_cast<size_t>(g_head)];
    if (!slot) slot = std::make_unique<xTag>();
    tag.Name = slot->Name;
    tag.Value = slot->Value;
    tag.Msg = slot->Msg;
    tag.DateTime = slot->DateTime;
    tag.UserParm = slot->UserParm;
    tag.ValueRead = slot->ValueRead;
    tag.ValueTime = slot->ValueTime;
    tag.ChangeKnown = slot->ChangeKnown;
    tag.UnknownWhy = slot->UnknownWhy;
    tag.Snapshot = std::move(slot->Snapshot);  // the ring keeps no snapshot once it is taken
    MutexUtil::ReleaseMutex(g_mutex);
    {
        const std::lock_guard lock(g_roomLock);
        ++g_takes;
    }
    g_room.notify_all();
    return true;
}

void DrainxTagQueue() {
    MutexUtil::ShowDeferredBoxes();
    // The entries held (a ring's worth at most) are taken first and then handled together, in
    // order: changes of one tag that came together are known as such. Entries that arrive
    // meanwhile are taken next, by the same drain, while it has not run long: a library that
    // holds back a flood refills the ring as fast as it is taken, and the cyclic groups keep their
    // slots. A failed lock in a count ends it.
    const auto start = std::chrono::steady_clock::now();
    std::vector<xTag> changes;
    for (bool more = true; more && std::chrono::steady_clock::now() - start < kDrainFor;) {
        changes.clear();
        for (;;) {
            if (changes.size() >= static_cast<size_t>(kQueueSlots - 1)) break;
            const QVariant count = GetxTagQueueCount();
            if (!count.isValid() || count.value<int16_t>() <= 0) {
                more = count.isValid();
                break;
            }
            xTag change;
            if (GetxTagQueue(change)) changes.push_back(std::move(change));
        }
        if (changes.empty()) break;
        ProcessTagChanges(changes);
    }
    ActOnLateStates();
    NameChangesNotRecorded();
}

void ClosexTagQueueMutex() {
    if (g_mutex != 0) MutexUtil::CloseHandle(g_mutex);
    g_mutex = 0;
}

namespace xTagQueueUtil {

void SetWakeUp(void (*wake)()) {
    g_wake = wake;
}

void EndWaitsForRoom() {
    {
        const std::lock_guard lock(g_roomLock);
        g_ending = true;
    }
    g_room.notify_all();
}

std::map<int32_t, uint32_t> TakeChangesNotQueued() {
    std::map<int32_t, uint32_t> taken;
    const std::lock_guard lock(g_roomLock);
    taken.swap(g_notQueued);
    return taken;
}

bool UnderQueueLock(const std::function<void()>& f) {
    if (g_mutex == 0) {
        f();
        return true;
    }
    if (!MutexUtil::LockMutex(g_mutex, kLockTimeoutMs)) return false;
    f();
    MutexUtil::ReleaseMutex(g_mutex);
    return true;
}

std::vector<xTag> TakeEntriesLeft() {
    std::vector<xTag> left;
    if (g_mutex == 0) return left;
    for (;;) {
        const QVariant count = GetxTagQueueCount();
        if (!count.isValid() || count.value<int16_t>() <= 0) break;
        xTag e;
        if (!GetxTagQueue(e)) break;  // its lock not had: the rest is not taken
        left.push_back(std::move(e));
    }
    // What came after them while the saver was ending.
    const std::lock_guard lock(g_roomLock);
    for (xTag& e : g_leftAtEnd) left.push_back(std::move(e));
    g_leftAtEnd.clear();
    return left;
}

int16_t Head() {
    return g_head;
}
int16_t Tail() {
    return g_tail;
}

}  // namespace xTagQueueUtil
