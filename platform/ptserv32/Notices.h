// The change callbacks of the host's clients and the notifications waiting for them. The reader
// thread of the open connection runs them, in order, holding no lock of the library but the
// callbacks' own, so a callback may read. While a new connection makes its advises again they
// are held, and run once the link is back; while the host's TagAdvise is under way they wait for
// it to return. Each runs only when its advise is still kept.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>

#include "platform/ptserv32/Mirror.h"
#include "platform/ptserv32/ptserv32.h"

namespace ptserv {

struct Notice {
    int16_t advise = 0;  // the kept advise's ID
    int32_t client = 0, handle = 0, index = 0;
    uint64_t change = 0;             // the runtime's number of the change it tells
    bool known = false;              // whether the state of that change was at hand
    std::optional<MirrorTag> state;  // the tag's state that this notification delivers, when known
};

// The notification whose callback runs on this thread just now: reads of its handle inside the
// callback answer its state.
inline thread_local const Notice* t_notice = nullptr;

class Notices {
  public:
    // `deliver` is asked, under the callbacks' lock, before each callback: false when its
    // advise has been dropped (the notification is then dropped too). `done` hears of each
    // notification once its callback has run or it was dropped.
    Notices(std::function<bool(const Notice&)> deliver, std::function<void(const Notice&)> done)
        : deliver_(std::move(deliver)), done_(std::move(done)) {}
    Notices(const Notices&) = delete;
    Notices& operator=(const Notices&) = delete;
    ~Notices() { Close(); }

    // Installs (or with nullptr removes) the callback of a client. On return no call of a
    // removed callback is running any more (unless it is the caller itself).
    void SetCallback(int32_t client, PT_ADVISE_CALLBACK cb);
    // Returns once no callback is running (unless it is the caller itself).
    void Barrier();

    // A new connection: nothing waiting, held until Release; the returned descriptor wakes its
    // reader thread (-1 when there is none).
    int Open();
    void Close();
    void Release();

    // Queues a notification; one taken in off the reader thread wakes it.
    void Push(Notice n, bool onReader);
    // While a call of the host waits for the runtime to take an advise, callbacks wait for it:
    // the advise's first notification runs after TagAdvise has returned.
    void HoldForCall();
    void ReleaseForCall();
    // On the reader thread: runs the callbacks of what waits, unless held.
    void Run();

  private:
    void Wake();
    std::function<bool(const Notice&)> deliver_;
    std::function<void(const Notice&)> done_;
    std::mutex mutex_;  // queue_, held_, heldForCall_, wake_
    std::deque<Notice> queue_;
    bool held_ = false;
    bool heldForCall_ = false;
    int wake_ = -1;
    std::recursive_mutex callbackMutex_;  // held while a callback runs
    std::map<int32_t, PT_ADVISE_CALLBACK> callbacks_;
};

}  // namespace ptserv
