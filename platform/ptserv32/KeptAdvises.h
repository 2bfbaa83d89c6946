// Every advise the host made, under an advise ID of the library's own that stays valid for the
// whole run; each new connection makes them again and notes the runtime's id of each. Each keeps
// the state of its tag that its last notification delivers, and the runtime's count when the
// runtime took it on the open connection: a notification of a change up to that count, whose
// state line did not come since, is from before the advise, which the library has delivered
// itself or that changed nothing.
#pragma once
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/ptserv32/Mirror.h"

namespace ptserv {

struct KeptAdvise {
    int16_t id = 0;  // the host's, 1..32767
    uint16_t handle = 0;
    int32_t client = 0, index = 0;
    uint64_t connection = 0;             // the connection that runtimeId belongs to
    uint64_t runtimeId = 0;              // 0 = not in force there
    uint16_t runtimeNumber = 0;          // the runtime's number of the tag there
    uint64_t askedOn = 0;                // the connection it was last asked for on
    bool counting = false;               // the runtime took the advise on the open connection
    bool everTaken = false;              // a runtime took it once: its first notification was made
    uint64_t takenAt = 0;                // the runtime's count then
    bool told = false;                   // a notification was made for it
    std::optional<MirrorTag> toldState;  // the state its last notification delivers (nothing: unknown)
};

// What asking the runtime for a kept advise takes.
struct AdviseKey {
    int16_t id;
    uint16_t handle;
    int32_t client, index;
};

// An advise dropped while the runtime of its connection was not told.
struct Untold {
    uint64_t connection, runtimeId;
    uint16_t runtimeNumber;
};

class KeptAdvises {
  public:
    // The ID of a new kept advise, not in force yet; 0 when every ID is taken.
    int16_t Keep(uint16_t handle, int32_t client, int32_t index);
    // Moves with each advise kept.
    uint64_t Version() const;
    // Removes the advise with this ID and handle; nothing when there is none. One in force is
    // noted to be told to the runtime.
    std::optional<KeptAdvise> Drop(uint16_t handle, int16_t id);
    std::optional<KeptAdvise> Find(int16_t id) const;
    // The advises not in force on connection `c` (on a new connection, all of them); `unasked`:
    // only those not asked for on it yet.
    std::vector<AdviseKey> NotInForce(uint64_t c, bool unasked = false) const;
    // Advise `id` is asked for on connection `c`.
    void Asked(int16_t id, uint64_t c);
    // 1 when the advise `id` is in force on connection `c`, 0 when it is kept but not in force
    // there, -1 when it is not kept.
    int16_t StateOn(int16_t id, uint64_t c) const;
    // A new connection: no advise is in force on it yet.
    void ForgetRuntimeIds();

    // In the order of the lines: the runtime took advise `id` when its count was `takenAt`, its
    // tag then in `state`. True when one notification then delivers that state (the advise copied
    // to `k`): always for an advise taken for the first time; for one made again, when `state`
    // differs from the state last delivered.
    bool Answered(int16_t id, const std::optional<MirrorTag>& state, uint64_t takenAt, KeptAdvise* k);
    // In force on `connection` under the runtime's id; false when dropped meanwhile.
    bool InForce(int16_t id, uint64_t connection, uint64_t runtimeId, uint16_t runtimeNumber);
    // The advises of a handle that the runtime has taken on the open connection: a state line of
    // its tag awaits a notification for each.
    std::vector<int16_t> Due(uint16_t handle) const;
    // Those of them alike (one client, one index), with the runtime's count when it took each.
    std::vector<std::pair<int16_t, uint64_t>> Alike(int32_t client, uint16_t handle, int32_t index) const;
    // The runtime's count was found beyond `count` when advises were taken: their counts are
    // taken as `count`.
    void LimitTakenAt(uint64_t count);
    // A notification of advise `id` delivers `state`.
    void Told(int16_t id, const std::optional<MirrorTag>& state);
    // Whether the advise is still kept (a callback is about to run).
    bool IsKept(int16_t id) const;

    // An advise the runtime took on connection `c` after it was dropped: it is told later.
    void Untell(uint64_t c, uint64_t runtimeId, uint16_t runtimeNumber);
    // The dropped advises the runtime was not told of, taken out.
    std::vector<Untold> TakeUntold();

  private:
    KeptAdvise* At(int16_t id);
    const KeptAdvise* At(int16_t id) const;
    mutable std::mutex mutex_;
    std::vector<KeptAdvise> kept_;
    std::vector<Untold> untold_;
    int16_t lastId_ = 0;
    uint64_t version_ = 0;
};

}  // namespace ptserv
