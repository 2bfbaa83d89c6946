// The library's link to the runtime: the session (Session.h) and the open connection with its
// reader, the protocol's dispatch, the check of the runtime's change numbers and the mirror, the
// kept advises, the notifications and the thread that runs their callbacks, the writes on their
// way, the lookups asked of the runtime and the keeper that mends the link. One call of the host
// at a time (the call lock); a call of the host never waits behind an attempt to connect: while the
// link is not up it fails at once. Reads and lookups are answered from what the library knows and
// writes are sent without waiting for their answer.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "platform/hexvane-sim/ChangeCounter.h"
#include "platform/ptserv32/Connection.h"
#include "platform/ptserv32/Dispatch.h"
#include "platform/ptserv32/Keeper.h"
#include "platform/ptserv32/KeptAdvises.h"
#include "platform/ptserv32/LinkNotes.h"
#include "platform/ptserv32/Lookups.h"
#include "platform/ptserv32/Mirror.h"
#include "platform/ptserv32/Notices.h"
#include "platform/ptserv32/Reader.h"
#include "platform/ptserv32/Session.h"
#include "platform/ptserv32/Writes.h"

namespace ptserv {

class Link {
  public:
    Link();
    ~Link();
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;

    // Sends the write `build` makes for the runtime's number of a handle's tag, without waiting
    // for its answer (its outcome comes to TakeWriteFault); false when it cannot be sent: the link
    // is not up, or the runtime lacks the tag or cannot tell it.
    template <typename Build>
    bool WriteFor(uint16_t handle, Build build) {
        const auto call = HostCall();
        const uint16_t r = call.owns_lock() ? mirror_.Runtime(handle) : 0;
        return r != 0 && SendWrite(handle, build(r));
    }
    // The oldest outcome of the host's writes not taken yet (Writes::Take).
    int16_t TakeWriteFault(uint16_t* handle, std::string* why) { return writes_.Take(handle, why); }
    // The handle of a tag name (any letter case): answered from the mirror; a name beyond ASCII
    // that the mirror cannot match is asked of the runtime once a connection (Lookups).
    uint16_t Find(const std::string& name);
    // Changes not delivered (Notices::TakeLost), and the notices for the host's log.
    int16_t TakeLost(uint16_t* handle, uint32_t* count) { return notices_.TakeLost(handle, count); }
    bool TakeNotice(std::string* text) { return notes_.Take(text); }

    // Runs `read` on the view of a handle's tag while the link is up; false when it is not, else
    // the result of `read`. What the runtime has sent so far is taken in first. Inside a change
    // callback every tag reads as of the notified change: the handle it was called for reads the
    // state that its notification delivers (it fails when that cannot be known), the others their
    // state then; the connection is not touched.
    template <typename Read>
    bool ReadTag(uint16_t handle, Read read) {
        if (t_notice) {
            if (t_notice->handle == handle) return ChangeKnown() == 1 && read(ViewOf(t_notice->state));
            return mirror_.ReadAsOf(handle, t_notice->moment, read);
        }
        return Ready() && mirror_.Read([&](const Mirror& m) { return read(m.View(handle)); });
    }
    // Inside a change callback: 1 when its change's state is known, 0 when not; -1 outside.
    int16_t ChangeKnown() const;
    // Inside a change callback whose change is not known: why (Unknown); 0 otherwise.
    int16_t UnknownWhy() const;
    // Whether the runtime of the connection that is up has the name a handle stands for.
    bool IsPresent(uint16_t handle) const;

    // True when the runtime can be reached now.
    bool Reachable();

    // An advise kept for the whole run: its ID, or 0 when the runtime refused it.
    int16_t Advise(uint16_t handle, int32_t client, int32_t index);
    // An advise kept for the whole run without waiting for the runtime: its ID, or 0 when it
    // cannot be kept (a handle never given, a client without a callback, an index the callback
    // could not hand back: outside 1..32767). The runtime is asked when the link is up.
    int16_t AdviseKept(uint16_t handle, int32_t client, int32_t index);
    // 1 when the kept advise `id` is in force on the connection that is up, 0 when it is kept
    // but not in force there, -1 when it is not kept or no connection is up.
    int16_t AdviseInForce(int16_t id) const;
    // Ends a kept advise, also when the runtime cannot be told (it is told when it next can be);
    // on return no callback of it runs any more. 0 for an ID not held.
    int16_t Unadvise(uint16_t handle, int16_t id);

    void SetCallback(int32_t client, PT_ADVISE_CALLBACK cb) { notices_.SetCallback(client, cb); }
    void SetWaitHook(PT_WAIT_HOOK hook) { waitHook_ = hook; }
    const Session& State() const { return session_; }
    // A call of the host ran out of memory: the connection is lost with that reason.
    void OutOfMemory();

  private:
    bool Ready();
    // The call lock with the link up, for a call of the host; not owned when it is not.
    std::unique_lock<std::mutex> HostCall();
    bool Refresh();
    bool SendWrite(uint16_t handle, const std::string& request);
    bool AskAdvise(uint64_t c, const AdviseKey& k, uint16_t r, PT_WAIT_HOOK hook, std::optional<Loss>* loss);
    void Mend();
    bool Connect(uint64_t c, const std::string& folder, PT_WAIT_HOOK hook);
    std::optional<Loss> Readvise(uint64_t c, PT_WAIT_HOOK hook);
    void AskKept(uint64_t c);
    void TellUnadvised(uint64_t c);
    void Disconnect();
    void CatchUp();
    void Lose(uint64_t c, Loss why);

    // Locks, in the order they may be taken (docs/ARCHITECTURE.md): callMutex_, then the reader's
    // lock; under these each other lock is taken alone (the session's, the mirror's, the kept
    // advises', the dispatch's, the lookups', the notes', the queue of notifications', the
    // connection's, the keeper's), but that the queue of notifications' lock may hold the
    // mirror's. No lock is held while a callback runs: a running callback may read, and unadvise.
    // The keeper's thread takes callMutex_ alone, only to let a call of the host on a lost
    // connection return. No lock is held across the host's wait hook but the call lock of the
    // call that waits.
    std::mutex callMutex_;  // one call of the host at a time
    // The connection's parts below are used by the attempt that claimed the connection (Session)
    // while it connects, and under callMutex_ once it is up.
    ChangeCounter changeCount_;
    std::optional<uint64_t> drainedCount_;  // the count seen before the last catch-up
    uint64_t askedConnection_ = 0;          // under callMutex_: the connection retryAt_ is for
    Clock::time_point retryAt_{};           // when refused advises are asked for again
    uint64_t keptSeen_ = 0;                 // the kept advises' version last asked for
    Session session_;
    Connection connection_;
    LiveMirror mirror_;
    KeptAdvises kept_;
    Writes writes_;
    LinkNotes notes_;
    Lookups lookups_;
    Dispatch dispatch_;
    Notices notices_;  // after the dispatch: its thread ends before the parts it uses go
    Reader reader_;
    std::atomic<PT_WAIT_HOOK> waitHook_{nullptr};  // the host's, for its calls' waits
    Keeper keeper_;                                // last: its thread ends first
};

}  // namespace ptserv
