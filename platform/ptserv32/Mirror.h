// The tags of the runtime as the library last heard them: filled by the snapshot of a new
// connection, then kept current by the state line of each change. The handles the host holds are
// the library's own: each stands for one tag name (its key) for the whole run, and each new
// connection finds the runtime's number of every name anew. What the runtime sends is bounded:
// a text beyond HexvaneWire::MaxText is not taken (its tag reads as failed), and the texts held
// for all tags together stay within MaxTagTexts.
// Each state the mirror takes is a moment of the library's own count (one count for the whole
// run, across connections): the runtime's numbers may be wrong, the library's order is not. The
// mirror keeps the states of handles it replaced while a notification may still need a tag's
// state as of an earlier moment (one pinned by a state line that awaits its notification, or by
// a notification that waits for its callback), within MaxKeptStates and MaxKeptTexts: so a
// callback reads every tag as of its own change, also after its connection was lost.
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
// and a notification of a moment before them cannot be known.
constexpr std::size_t MaxKeptStates = 1u << 16;
constexpr std::size_t MaxKeptTexts = 16u << 20;

struct MirrorTag {
    // The runtime's number of the change that made this state; 0 for none, and for a number found
    // ahead of the runtime's count.
    uint64_t change = 0;
    bool ok = false;  // false after a state line that could not be read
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
bool SameState(const std::optional<MirrorTag>& a, const std::optional<MirrorTag>& b);
// Bytes of text a state holds.
std::size_t TextBytes(const MirrorTag& m);

// A tag as the host may read it.
struct TagView {
    const MirrorTag* tag = nullptr;  // nothing: the runtime lacks it, or its state is not to be read
    const char* untaken = nullptr;   // why the library does not take its state
};
// The view of a tag's state, and of a state that a notification delivers.
TagView ViewOf(const MirrorTag& state);
TagView ViewOf(const std::optional<MirrorTag>& state);

// The state fields "change handle vtime status value mtime :message" from t[i]: the runtime's
// number and tag, and the state; nothing when the change or the tag cannot be told. A state whose
// other fields cannot be read is not ok.
std::optional<std::pair<uint16_t, MirrorTag>> ParseState(const std::vector<std::string_view>& t,
                                                         std::size_t i);

// tags[r - 1] has the runtime's number r.
struct Mirror {
    std::vector<MirrorTag> tags;
    std::unordered_map<std::string, uint16_t> byKey;  // the runtime's upper-case names: the first row
    std::vector<const std::string*> keyOf;            // [r - 1]: its key in byKey, when kept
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

// A state line as the mirror took it.
struct StateLine {
    Applied applied = Applied::Unreadable;
    uint16_t r = 0;       // the runtime's number of its tag
    uint64_t n = 0;       // the runtime's number of its change
    uint64_t moment = 0;  // the library's moment of it
    // Not taken as the tag's state: the tag holds a state of a later change. Its own state, for
    // its notification.
    std::optional<MirrorTag> older;
};

// The mirror of the open connection, shared by the reader, the callbacks and the host's reads.
class LiveMirror {
  public:
    // A new connection: empty, taking snapshot rows.
    void BeginSnapshot();
    // The snapshot's answer (its row count, nothing when it did not come): true when every
    // row came and could be read; the mirror is then ready.
    bool EndSnapshot(std::optional<uint64_t> count);
    // A second snapshot on the open connection: its rows replace the tags' states, one by one.
    void BeginRefresh();
    // Its answer: true when it had every tag of the first, by the same names.
    bool EndRefresh(std::optional<uint64_t> count);
    bool IsReady() const;
    // The connection has ended: the mirror is given up, and its memory with it; the states that
    // notifications still need are kept.
    void Invalidate();
    // A snapshot row ("* ..."), split; `added`: it was the next row of a snapshot under way.
    Applied Row(const std::vector<std::string_view>& t, bool* added = nullptr);
    // A state line ("$ ..."), split; the caller has told its change and tag. A state of a change
    // at or before the one the tag holds (a runtime that sends out of order) is not taken as the
    // tag's state.
    StateLine Apply(const std::vector<std::string_view>& t);
    // The tags holding a change numbered `from` or beyond, which cannot be right: their numbers
    // become 0. The highest such number and its tag (0 when none).
    std::pair<uint64_t, uint16_t> ForgetAhead(uint64_t from);
    // The highest change number the tags hold.
    uint64_t HighestChange() const;
    // The library's latest moment.
    uint64_t Now() const;
    // Mirror::Runtime and Mirror::Handle of the open connection.
    uint16_t Runtime(uint16_t handle) const;
    uint16_t Handle(uint64_t r) const;
    // The upper-case name of the runtime's tag r (empty when not kept), for notices.
    std::string KeyOf(uint64_t r) const;
    // Whether a handle was ever given.
    bool Named(uint16_t handle) const;
    // The upper-case name a handle stands for, for notices.
    std::string NameOf(uint16_t handle) const;
    // The state of the tag with the runtime's number r now.
    std::optional<MirrorTag> StateNow(uint64_t r) const;
    // The state of a handle's tag as of a moment (nothing: absent, or not known).
    std::optional<MirrorTag> StateAt(uint16_t handle, uint64_t moment) const;

    // A notification needs the states as of `moment` until Unpin of it.
    void Pin(uint64_t moment);
    void Unpin(uint64_t moment);
    // Whether every state after a moment is still at hand, but those of one handle (0: none).
    bool Knows(uint64_t moment, uint16_t except = 0) const;

    // The handle standing for a key (an upper-case name), given now when the runtime has the
    // name and none was given yet; PT_NO_TAG when the ready mirror lacks the name.
    uint16_t HandleOfKey(const std::string& key);
    // The key of the runtime's number r (its first row's when it lists the name twice); empty
    // when the ready mirror has none.
    std::string KeyOfRuntime(uint64_t r) const;

    // Runs `read` on the mirror when it is ready; false when it is not, else its result.
    template <typename Reading>
    bool Read(Reading read) const {
        std::lock_guard<std::mutex> lk(mutex_);
        return ready_ && read(static_cast<const Mirror&>(mirror_));
    }
    // Runs `read` on the view of a handle's tag as of a moment; false when its states after it
    // are no longer kept, else its result.
    template <typename Reading>
    bool ReadAsOf(uint16_t handle, uint64_t moment, Reading read) const {
        std::lock_guard<std::mutex> lk(mutex_);
        if (const auto d = droppedOf_.find(handle); d != droppedOf_.end() && d->second > moment) return false;
        return read(ViewAsOf(handle, moment));
    }

  private:
    // A state the mirror replaced, with the moment that replaced it (nothing: the tag was absent).
    struct Replaced {
        uint64_t moment;
        uint16_t handle;
        std::optional<MirrorTag> before;
    };
    uint16_t Give(uint16_t r, const std::string& key);
    Applied Take(uint16_t r, MirrorTag&& state);
    const std::optional<MirrorTag>* KeptAt(uint16_t handle, uint64_t moment) const;
    TagView ViewAsOf(uint16_t handle, uint64_t moment) const;
    void Keep(uint16_t handle, std::optional<MirrorTag>&& before);
    void KeepAll(bool present);
    void Tidy();
    void DropOldest();
    mutable std::mutex mutex_;
    Mirror mirror_;
    std::vector<std::string> names_;  // [h - 1]: the key handle h stands for, for the whole run
    std::size_t texts_ = 0;           // bytes of text the mirror holds
    bool ready_ = false;              // a complete snapshot of the open connection
    bool snapshotting_ = false;
    std::optional<std::size_t> refreshing_;  // rows of a second snapshot so far
    bool bad_ = false;
    uint64_t moment_ = 0;  // the library's count of the states it took
    // The replaced states in the order they were replaced, and each handle's among them (in the
    // same order, so by moment).
    std::deque<Replaced> replaced_;
    std::unordered_map<uint16_t, std::deque<const Replaced*>> replacedOf_;
    std::size_t replacedTexts_ = 0;
    // Moments that notifications still read as of: the states replaced after the earliest of
    // them are kept.
    std::map<uint64_t, uint32_t> pins_;
    uint64_t droppedUpTo_ = 0;                          // the latest moment of a replaced state given up
    std::unordered_map<uint16_t, uint64_t> droppedOf_;  // the same, of each handle
};

}  // namespace ptserv
