// The runtime's change numbers on the open connection, as the library checks them, and each
// notification matched to the state line of its change. A mirroring connection hears a state line
// for every change, numbered one after the other; so the library knows the runtime's count. A
// number that cannot be right (ahead of the count, repeated, going back, a snapshot row ahead of
// the count, a notification of a change that is never stated) is named once (LinkNotes) and
// outlived: the tags holding numbers ahead of the count forget them, and where the mirror may
// have missed a state, the connection's state is read afresh (a second snapshot, at most once a
// second). The library's own order of the states (its moments) never depends on the runtime's
// numbers. A state line of an advised tag awaits a notification for each advise in force; one
// that does not come (the runtime told a later change of that tag, or NotToldWithin passed) is
// made by the library itself, with that state. A notification whose state line has not come waits
// for it in the queue (Notices). Under the reader's lock, but for WantRefresh.
#pragma once
#include <atomic>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/ptserv32/KeptAdvises.h"
#include "platform/ptserv32/LinkNotes.h"
#include "platform/ptserv32/Mirror.h"
#include "platform/ptserv32/Notices.h"
#include "platform/ptserv32/Reader.h"

namespace ptserv {

// How long a stated change of an advised tag waits for its notification before the library makes
// it itself.
constexpr auto NotToldWithin = std::chrono::seconds(5);
// A second snapshot at most this often.
constexpr auto RefreshEvery = std::chrono::seconds(1);

class Changes {
  public:
    Changes(LiveMirror& mirror, KeptAdvises& kept, Notices& notices, LinkNotes& notes)
        : mirror_(mirror), kept_(kept), notices_(notices), notes_(notes) {}
    Changes(const Changes&) = delete;
    Changes& operator=(const Changes&) = delete;

    // Connection `c` has its snapshot: the runtime's count is that of the highest row until the
    // first state line tells it.
    void Begin(uint64_t c);
    // Its lines have ended: the states that awaited notifications no longer do.
    void End();
    // A second snapshot on the connection is in.
    void Refreshed();
    // The runtime's count as the library knows it (for an advise it takes now).
    uint64_t Count() const;

    // A state line (split; its change and tag are whole numbers).
    LineKind State(const std::vector<std::string_view>& t);
    // A notification of change n of tag r for (client, index).
    void Notification(uint64_t n, int32_t client, uint16_t r, int32_t index);
    // The runtime took advise `id` (of its tag r): its first notification tells the tag's state
    // now, or for an advise made again, the state when it differs from the one last told.
    void Taken(int16_t id, uint16_t r);
    // About every WatchEvery: the notifications not told in time are made.
    void Tick(Clock::time_point now);

    // The connection's state is to be read afresh (any thread).
    void WantRefresh() { refreshWanted_ = true; }
    // Whether a second snapshot is to be asked for now (then it counts as asked).
    bool RefreshDue(Clock::time_point now);
    // A notification of connection `c` whose state line never came: named.
    void NotStated(const Notice& n);

  private:
    // A state line of an advised tag, awaiting the notifications of the advises in `due`.
    struct Awaited {
        uint64_t n = 0;       // the runtime's number of its change
        uint64_t moment = 0;  // the library's (pinned)
        std::vector<int16_t> due;
        std::optional<MirrorTag> older;  // its state, when the tag holds a later one
        Clock::time_point at{};
    };
    void CheckNumber(uint64_t n);
    void Name(Lie kind, const std::string& text, bool readAfresh);
    std::optional<MirrorTag> StateOf(uint16_t h, const Awaited& a) const;
    void Tell(int16_t advise, uint16_t handle, uint64_t moment, Unknown why, std::optional<MirrorTag> state,
              const Notice* pending = nullptr);
    void TellItself(uint16_t r, Awaited& a, int16_t advise);
    void Sweep(uint16_t r);

    LiveMirror& mirror_;
    KeptAdvises& kept_;
    Notices& notices_;
    LinkNotes& notes_;
    uint64_t connection_ = 0;
    std::optional<uint64_t> count_;  // the number of the last state line in order
    uint64_t lastCount_ = 0;         // the last count known
    uint64_t rowsHighest_ = 0;       // after a snapshot: the highest number its rows hold
    bool afterSnapshot_ = false;     // the count is unknown since a snapshot (else since a lie)
    std::unordered_map<uint16_t, std::deque<Awaited>> awaited_;  // by the runtime's number of the tag
    std::size_t awaitedCount_ = 0;
    // Changes (tag, number) the library told itself: their late notifications are not told again.
    std::deque<std::pair<uint16_t, uint64_t>> toldItself_;
    std::atomic<bool> refreshWanted_{false};
    bool refreshAsked_ = false;
    Clock::time_point refreshedAt_{};
};

}  // namespace ptserv
