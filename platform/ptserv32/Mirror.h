// The tags of the runtime as the library last heard them: filled by the snapshot of a new
// connection, then kept current by the state line of each change. The handles the host holds are
// the library's own: each stands for one tag name (its key) for the whole run, and each new
// connection finds the runtime's number of every name anew. What the runtime sends is bounded:
// a text beyond HexvaneWire::MaxText is not taken (its tag reads as failed), and the texts held
// for all tags together stay within MaxTagTexts.
// Each state carries the runtime's number of its change. The mirror keeps the states it replaced
// while a notification may still need the runtime's state as of an earlier change (one that has
// come and waits for its callback, or one whose state line has come before it), within
// MaxKeptStates and MaxKeptTexts: so a callback reads every tag as of its own change.
#pragma once
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/hexvane-sim/HexvaneProtocol.h"

namespace ptserv {

// The most text the mirror holds for all tags together (messages, values that are no number,
// names): far beyond a real plant's 65534 tags with messages of about 80 characters.
constexpr std::size_t MaxTagTexts = 64u << 20;
// The most replaced states, and text in them, kept for notifications: beyond them the oldest go,
// and a notification of a change before them cannot be known.
constexpr std::size_t MaxKeptStates = 1u << 16;
constexpr std::size_t MaxKeptTexts = 16u << 20;

struct MirrorTag {
    uint64_t change = 0;  // the runtime's number of the change that made this state; 0 none yet
    bool ok = false;      // false after a state line that could not be read
    HexvaneWire::WireTime valueTime, messageTime;
    uint16_t status = 0;
    double value = 0;
    // The value as received (valid UTF-8) when it is not a finite number: the tag's own fault.
    std::optional<std::string> unreadableValue;
    std::string message;  // valid UTF-8
    // Why the library does not take this state (a text beyond MaxText); its texts are not kept.
    const char* untaken = nullptr;
};

// What the host reads of a tag: the same value, message and status (times aside).
bool SameState(const MirrorTag& a, const MirrorTag& b);

// A tag as the host may read it.
struct TagView {
    const MirrorTag* tag = nullptr;  // nothing: the runtime lacks it, or its state is not to be read
    const char* untaken = nullptr;   // why the library does not take its state
};
// The view of a tag's state, and of a state that a notification delivers.
TagView ViewOf(const MirrorTag& state);
TagView ViewOf(const std::optional<MirrorTag>& state);

// tags[r - 1] has the runtime's number r.
struct Mirror {
    std::vector<MirrorTag> tags;
    std::unordered_map<std::string, uint16_t> byKey;  // the runtime's upper-case names: the first row
    std::unordered_set<uint16_t> ambiguous;           // rows whose name the runtime lists twice
    std::unordered_map<uint16_t, uint16_t> twinOf;    // a later row of a name: its first row
    std::vector<uint16_t> runtimeOf;                  // [h - 1]: the number of handle h's name, or 0
    std::vector<uint16_t> handleOf;                   // [r - 1]: the handle of number r's name, or 0
    TagView View(uint16_t handle) const;
    // The runtime's number of a handle's name, for requests; 0 when it lacks the name or lists it
    // twice (a tag that cannot be told is neither read, written nor advised).
    uint16_t Runtime(uint16_t handle) const;
    // Whether the runtime has a handle's name, once or more.
    bool Has(uint16_t handle) const;
    // The handle of the tag with the runtime's number r; 0 when none was given.
    uint16_t Handle(uint64_t r) const;
};

// What a state line or snapshot row was to the mirror.
enum class Applied { Taken, Unreadable, TooBig };

// A tag's state as of a notified change: known only when the state line of that very change has
// come and the states after it are still kept.
struct StateOfChange {
    bool known = false;
    std::optional<MirrorTag> state;
};

// The mirror of the open connection, shared by the reader and the host's reads.
class LiveMirror {
  public:
    // A new connection: empty, taking snapshot rows.
    void BeginSnapshot();
    // The snapshot's answer (its row count, nothing when it did not come): true when every
    // row came and could be read; the mirror is then ready.
    bool EndSnapshot(std::optional<uint64_t> count);
    // The connection has ended: the mirror is given up, and its memory with it.
    void Invalidate();
    // A state line ("$ ...") or snapshot row ("* ..."), split. `awaited` notifications of a state
    // line's change are to come (advises in force for its tag).
    Applied Apply(const std::vector<std::string_view>& t, uint32_t awaited = 0);
    // Mirror::Runtime and Mirror::Handle of the open connection.
    uint16_t Runtime(uint16_t handle) const;
    uint16_t Handle(uint64_t r) const;
    // A notification of change n of the tag with the runtime's number r has come (`matched`: for
    // an advise that calls back, which keeps the states it needs until Release(n)): that tag's
    // state at change n.
    StateOfChange Notified(uint64_t r, uint64_t n, bool matched);
    // For a notification the library makes itself: the tag's state now and the number of the
    // last change the mirror has (kept as Notified keeps it, until Release of that number).
    std::pair<uint64_t, std::optional<MirrorTag>> NotifiedNow(uint64_t r);
    // The callback of a notification of change n has run, or was dropped.
    void Release(uint64_t n);
    // Whether every state after change n is still at hand.
    bool Knows(uint64_t n) const;
    // The handle standing for a key (an upper-case name), given now when the runtime has the
    // name and none was given yet; PT_NO_TAG when the ready mirror lacks the name.
    uint16_t HandleOfKey(const std::string& key);
    // Likewise for the runtime's number r.
    uint16_t HandleOfRuntime(uint64_t r);

    // Runs `read` on the mirror when it is ready; false when it is not, else its result.
    template <typename Reading>
    bool Read(Reading read) const {
        std::lock_guard<std::mutex> lk(mutex_);
        return ready_ && read(static_cast<const Mirror&>(mirror_));
    }
    // Runs `read` on the view of a handle's tag as of change n; false when the mirror is not
    // ready or no longer has the states after n, else its result.
    template <typename Reading>
    bool ReadAsOf(uint16_t handle, uint64_t n, Reading read) const {
        std::lock_guard<std::mutex> lk(mutex_);
        return ready_ && droppedUpTo_ <= n && read(ViewAsOf(handle, n));
    }

  private:
    // A state the mirror replaced, with the number of the change that replaced it.
    struct Replaced {
        uint64_t change;
        uint16_t r;
        MirrorTag before;
    };
    uint16_t Give(uint16_t r, const std::string& key);
    Applied Row(const std::vector<std::string_view>& t);
    const MirrorTag& StateAsOf(uint16_t r, uint64_t n) const;
    TagView ViewAsOf(uint16_t handle, uint64_t n) const;
    void Keep(uint64_t change, uint16_t r, MirrorTag&& before, uint32_t awaited);
    void Tidy();
    void DropOldest();
    void ForgetKept();
    mutable std::mutex mutex_;
    Mirror mirror_;
    std::vector<std::string> names_;  // [h - 1]: the key handle h stands for, for the whole run
    std::size_t texts_ = 0;           // bytes of text the mirror holds
    bool ready_ = false;              // a complete snapshot of the open connection
    bool snapshotting_ = false;
    bool bad_ = false;
    uint64_t lastChange_ = 0;  // the highest change number the mirror has
    // The replaced states in the order they were replaced, and each tag's among them (in the same
    // order, so by change number).
    std::deque<Replaced> replaced_;
    std::unordered_map<uint16_t, std::deque<const Replaced*>> replacedOf_;
    std::size_t replacedTexts_ = 0;
    // Changes whose notifications are to come, and changes whose callbacks wait or run: the
    // states replaced after the earliest of them are kept.
    std::map<uint64_t, uint32_t> awaited_, held_;
    uint64_t droppedUpTo_ = 0;  // the highest change of a replaced state given up
};

}  // namespace ptserv
