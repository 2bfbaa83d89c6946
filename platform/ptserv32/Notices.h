// The change callbacks of the host's clients and the notifications waiting for them. The callbacks
// run in order, one at a time, holding no lock of the library, so a callback may read and may wait
// in the host as long as it needs. The reader thread runs them itself after each turn of taking in
// (no thread hand-off for a change and its callback); while a callback of it lasts beyond
// StandInAfter, the library's own thread (the watcher) takes in what the runtime sends in its place,
// so a callback that waits holds up neither the lines nor the link. The watcher also runs the
// callbacks no reader will: while no connection reads, of notifications taken in by a call of the
// host, held back and let go, or waiting for a state line past their time. What waits is held
// within MaxKeptStates notifications and MaxKeptTexts of text in their states; a notification
// beyond that is not delivered but counted for its handle. A notification whose state line has not
// come yet waits for it (and the ones after it wait behind it) until that state comes, a later
// state of its tag comes, or NotStatedWithin has passed. While a new connection makes its advises
// again its notifications are held, and run once the link is back; while the host's TagAdvise is
// under way they all wait for it to end. Each runs only when its advise is still kept.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/ptserv32/AnswerWait.h"
#include "platform/ptserv32/Mirror.h"
#include "platform/ptserv32/ptserv32.h"

namespace ptserv {

// How long a notification waits for its state line.
constexpr auto NotStatedWithin = std::chrono::seconds(1);
// How long a callback run by the reader may last before the watcher takes in for it.
constexpr auto StandInAfter = std::chrono::milliseconds(100);

// Why a change is not known (PtChangeUnknownWhy).
enum class Unknown : int16_t { No = 0, NotStated = 1, GivenUp = 2, WrongNumber = 3 };
// Why changes were not delivered (PtTakeLostChanges).
enum class LostWhy : int16_t { HostBehind = 1, ReadAfresh = 2 };

struct Notice {
    int16_t advise = 0;  // the kept advise's ID
    int32_t client = 0, handle = 0, index = 0;
    uint64_t connection = 0;  // the connection it came on
    uint64_t moment = 0;      // the library's moment its callback reads the other tags as of (pinned)
    Unknown why = Unknown::No;
    std::optional<MirrorTag> state;  // the tag's state that this notification delivers, when known
    // Waiting for the state line of change n of the runtime's tag r, until `deadline`.
    bool pending = false;
    uint16_t r = 0;
    uint64_t n = 0;
    Clock::time_point deadline{};
};

// The notification whose callback runs on this thread just now: reads of its handle inside the
// callback answer its state.
inline thread_local const Notice* t_notice = nullptr;

class Notices {
  public:
    struct Hooks {
        // Asked before each callback: false when its advise has been dropped (the notification is
        // then dropped too).
        std::function<bool(const Notice&)> deliver;
        // A moment is read as of, and no longer.
        std::function<void(uint64_t)> pin, unpin;
        // A notification whose state line did not come in time, before its callback.
        std::function<void(const Notice&)> notStated;
        // One turn of taking in what the runtime sends, for a reader whose callback lasts; false
        // when there is nothing to take in for.
        std::function<bool()> standIn;
    };
    explicit Notices(Hooks hooks);
    Notices(const Notices&) = delete;
    Notices& operator=(const Notices&) = delete;
    ~Notices();

    // Installs (or with nullptr removes) the callback of a client. On return no call of a
    // removed callback is running any more (unless it is the caller itself).
    void SetCallback(int32_t client, PT_ADVISE_CALLBACK cb);
    bool HasCallback(int32_t client);
    // Returns once no callback of this advise is running (unless it is the caller itself).
    void Barrier(int16_t advise);

    // A reader thread runs (or no longer does): it runs the callbacks of what it takes in.
    void Attach(bool reading);
    // Runs the callbacks of what waits, in order, unless another thread does just now; on a reader
    // thread after its turn of taking in.
    void Run();

    // The notifications of connection `c` and later wait until Release: it makes its advises.
    void Hold(uint64_t c);
    void Release();
    // While a call of the host waits for the runtime to take an advise, callbacks wait for it:
    // the advise's first notification runs once that call ends, never while it waits.
    void HoldForCall();
    void ReleaseForCall();

    // Queues a notification, whose moment is pinned; beyond the bounds it is counted as lost for
    // its handle instead, and its moment released. False then.
    bool Push(Notice n);
    // The notifications of connection c waiting for the state line of change n of tag r: known
    // now, with that state as of `moment`. The advises they are for.
    std::vector<int16_t> Stated(uint64_t c, uint16_t r, uint64_t n, uint64_t moment,
                                const std::optional<MirrorTag>& state);
    // Those of tag r waiting for a change before n: its state will not come (a later one did).
    // The advises they are for; `first` gets the earliest change number.
    std::vector<int16_t> PassedBy(uint64_t c, uint16_t r, uint64_t n, uint64_t* first);
    // Whether a notification of connection c for a change of tag r waits for its state line.
    bool IsWaitingFor(uint64_t c, uint16_t r);
    // Whether a notification of connection c for change n of tag r and this advise waits.
    bool IsWaiting(uint64_t c, uint16_t r, uint64_t n, int16_t advise);

    // Changes not delivered, oldest first: the reason, the handle and how many (0 when none).
    void CountLost(LostWhy why, uint16_t handle, uint32_t count = 1);
    int16_t TakeLost(uint16_t* handle, uint32_t* count);

  private:
    void Loop();
    bool Deliverable(const Notice& n, Clock::time_point now) const;
    void Forget(const Notice& n);
    void Due();
    bool Mine() const;
    Hooks hooks_;
    std::mutex mutex_;  // everything below
    std::condition_variable changed_;
    std::deque<Notice> queue_;
    std::size_t queuedTexts_ = 0;
    std::vector<Notice*> waiting_;  // queued notifications waiting for their state lines
    uint64_t holdFrom_ = 0;         // 0: none held
    bool heldForCall_ = false;
    std::map<int32_t, PT_ADVISE_CALLBACK> callbacks_;
    bool delivering_ = false;  // a thread runs the callbacks
    bool reading_ = false;     // a reader thread runs them after its turns
    bool due_ = false;         // the watcher is to run what waits: no reader will soon
    struct Running {
        int32_t client = 0;
        int16_t advise = 0;
        bool now = false;
        bool onReader = false;
        std::thread::id thread;
        Clock::time_point since{};
    } running_;
    struct Lost {
        LostWhy why;
        uint16_t handle;
        uint32_t count;
    };
    std::deque<Lost> lost_;
    bool stopping_ = false, ended_ = false;
    std::thread thread_;
};

}  // namespace ptserv
