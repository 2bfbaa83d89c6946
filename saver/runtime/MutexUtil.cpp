/*
 * Emulates named, recursive mutexes owned by threads, reached through integer handles, and queues
 * message boxes raised off the window thread. Handles with the same non-empty name share one
 * NamedMutex. WaitForSingleObject and ReleaseMutex find it through the registry and take or give
 * up ownership under its own guard, counting re-entries in depth. LockMutex turns a failed wait
 * into a box, shown at once on the window thread or queued until ShowDeferredBoxes runs there.
 * Until SetWindowThread is called, every thread counts as the window thread.
 */
#include "saver/runtime/MutexUtil.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "common/ProgramHooks.h"

namespace MutexUtil {
namespace {

// Owned by one thread at a time, which may take it again; a waiter is woken when it is let go.
// (A condition variable rather than a timed mutex: the thread check sees its waits.)
struct NamedMutex {
    QString name;
    std::mutex guard;
    std::condition_variable freed;
    // The default id means no thread owns it; the wait's predicate tests for exactly this.
    std::thread::id owner{};  // under guard
    int depth = 0;            // under guard
};

struct Registry {
    std::mutex guard;
    std::map<MutexHandle, std::shared_ptr<NamedMutex>> handles;
    // Handles start at 1 and only go up, so a closed handle is not handed out again and 0 is never
    // one.
    MutexHandle next = 1;
};

Registry& Reg() {
    static Registry r;
    return r;
}

// The shared_ptr returned keeps the object alive through a wait or release even if CloseHandle
// drops the handle meanwhile.
std::shared_ptr<NamedMutex> Find(MutexHandle h) {
    Registry& r = Reg();
    std::lock_guard<std::mutex> g(r.guard);
    auto it = r.handles.find(h);
    return it == r.handles.end() ? nullptr : it->second;
}

std::atomic<std::thread::id> g_windowThread{};

struct DeferredBox {
    QString text;
    int style;
    QString title;
};
std::mutex g_deferredGuard;
std::vector<DeferredBox> g_deferred;

void Report(const QString& text) {
    const QString title = QStringLiteral("MutexUtil.LockMutex");
    // The saver goes on after it: the box shows beside the window.
    if (OnWindowThread())
        MsgNotice(text, MsgStyle::Critical | MsgStyle::OkOnly, title);
    else
        DeferBox(text, MsgStyle::Critical | MsgStyle::OkOnly, title);
}

}  // namespace

MutexHandle CreateMutexA(const QString& name) {
    Registry& r = Reg();
    std::lock_guard<std::mutex> g(r.guard);
    std::shared_ptr<NamedMutex> object;
    // An empty name never matches, so each unnamed call makes its own object.
    if (!name.isEmpty())
        for (auto& [h, m] : r.handles)
            if (m->name == name) object = m;
    if (!object) {
        object = std::make_shared<NamedMutex>();
        object->name = name;
    }
    // A new handle is made even for a name already held, so each handle must be closed on its own.
    const MutexHandle h = r.next++;
    r.handles[h] = object;
    return h;
}

uint32_t WaitForSingleObject(MutexHandle handle, uint32_t timeoutMs) {
    auto m = Find(handle);
    if (!m) return WAIT_FAILED;
    const auto self = std::this_thread::get_id();
    std::unique_lock<std::mutex> g(m->guard);
    // Re-entry by the owner never blocks; it only deepens the count.
    if (m->owner == self) {
        ++m->depth;
        return WAIT_OBJECT_0;
    }
    // With a timeout of 0 the predicate is tested once and the call does not wait.
    if (!m->freed.wait_for(g, std::chrono::milliseconds(timeoutMs),
                           [&m] { return m->owner == std::thread::id{}; }))
        return WAIT_TIMEOUT;
    m->owner = self;
    m->depth = 1;
    return WAIT_OBJECT_0;
}

bool ReleaseMutex(MutexHandle handle) {
    auto m = Find(handle);
    if (!m) return false;
    std::lock_guard<std::mutex> g(m->guard);
    if (m->owner != std::this_thread::get_id()) return false;
    // A mutex taken twice needs two releases before another thread can have it.
    if (--m->depth == 0) {
        m->owner = std::thread::id{};
        m->freed.notify_one();
    }
    return true;
}

bool CloseHandle(MutexHandle handle) {
    Registry& r = Reg();
    std::lock_guard<std::mutex> g(r.guard);
    // Erasing a handle leaves the object's owner and depth as they are.
    return r.handles.erase(handle) > 0;
}

bool LockMutex(MutexHandle handle, uint32_t timeoutMs) {
    const uint32_t result = WaitForSingleObject(handle, timeoutMs);
    switch (result) {
        case WAIT_OBJECT_0:
            return true;
        case WAIT_FAILED:
            Report(QStringLiteral("企圖鎖住Mutex的動作失敗!\r\n失敗原因: WaitForSingleObject[WAIT_FAILED]"));
            return false;
        case WAIT_ABANDONED:
            ReleaseMutex(handle);
            Report(QStringLiteral(
                "企圖鎖住Mutex的動作被迫放棄!\r\n失敗原因: WaitForSingleObject[WAIT_ABANDONED]"));
            return false;
        case WAIT_TIMEOUT:
            // A zero timeout is a try-lock: failing it is expected and shows no box.
            if (timeoutMs != 0)
                Report(QStringLiteral(
                    "企圖鎖住Mutex的動作超過等待的期限!\r\n失敗原因: WaitForSingleObject[WAIT_TIMEOUT]"));
            return false;
        default:
            return false;
    }
}

void SetWindowThread() {
    g_windowThread.store(std::this_thread::get_id());
}

bool OnWindowThread() {
    const auto w = g_windowThread.load();
    return w == std::thread::id{} || w == std::this_thread::get_id();
}

void DeferBox(const QString& text, int style, const QString& title) {
    std::lock_guard<std::mutex> g(g_deferredGuard);
    g_deferred.push_back({text, style, title});
}

void ShowDeferredBoxes() {
    std::vector<DeferredBox> boxes;
    {
        std::lock_guard<std::mutex> g(g_deferredGuard);
        // The queue is swapped out under the lock and shown outside it, so a box that stays up
        // does not hold up threads queuing more.
        boxes.swap(g_deferred);
    }
    for (const auto& b : boxes) MsgNotice(b.text, b.style, b.title);
}

}  // namespace MutexUtil
