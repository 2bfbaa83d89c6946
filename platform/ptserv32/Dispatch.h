// The protocol's side of what the runtime sends: each line to the part it is for. Answers go to
// the waiting call, to the advise, the lookup or the write they answer, or to a second snapshot;
// state lines and notifications to the change numbers' check (Changes), snapshot rows to the
// mirror. It knows nothing of the session: it only tells what each line was.
#pragma once
#include <cstdint>
#include <map>
#include <mutex>
#include <string_view>

#include "platform/ptserv32/Changes.h"
#include "platform/ptserv32/Connection.h"
#include "platform/ptserv32/KeptAdvises.h"
#include "platform/ptserv32/Lookups.h"
#include "platform/ptserv32/Mirror.h"
#include "platform/ptserv32/Notices.h"
#include "platform/ptserv32/Reader.h"
#include "platform/ptserv32/Writes.h"

namespace ptserv {

// An ADV request on its way: for kept advise `id`, the runtime's number r of its tag.
struct AdviseAsked {
    int16_t id = 0;
    uint16_t r = 0;
    uint64_t connection = 0;  // set for one nobody waits for: its answer puts it in force there
    Clock::time_point at = Clock::now();
    bool givenUp = false;  // not answered in time: asked for again, and a late answer is untold
};

class Dispatch {
  public:
    Dispatch(Connection& connection, LiveMirror& mirror, KeptAdvises& kept, Notices& notices, Writes& writes,
             LinkNotes& notes, Lookups& lookups)
        : connection_(connection),
          mirror_(mirror),
          kept_(kept),
          writes_(writes),
          lookups_(lookups),
          changes_(mirror, kept, notices, notes) {}
    Dispatch(const Dispatch&) = delete;
    Dispatch& operator=(const Dispatch&) = delete;

    // Under the reader's lock: one line from the runtime.
    LineKind Line(std::string_view line);
    // Under the reader's lock, about every WatchEvery.
    void Tick(Clock::time_point now);
    // Request `seq` asks for the snapshot of connection `c`, before its reader starts; its answer
    // makes the mirror ready. The connection's lines have ended (after its reader).
    void Snapshot(uint64_t seq, uint64_t c);
    void End() { changes_.End(); }
    // A notification whose state line did not come (any thread).
    void NotStated(const Notice& n) { changes_.NotStated(n); }

    // Request `seq` asks for an advise; Answered(seq) once its caller stops waiting for it. A new
    // connection forgets those of the one before.
    void Asked(uint64_t seq, AdviseAsked a);
    void Answered(uint64_t seq);
    void ForgetAsked();
    // Whether an ADV for kept advise `id` that nobody waits for is on its way (one not answered
    // within the answer timeout is given up).
    bool IsAsked(int16_t id);

  private:
    LineKind Answer(uint64_t seq, Tokens answer);
    LineKind Notification(const std::vector<std::string_view>& t);
    void RefreshIfDue(Clock::time_point now);

    Connection& connection_;
    LiveMirror& mirror_;
    KeptAdvises& kept_;
    Writes& writes_;
    Lookups& lookups_;
    Changes changes_;
    std::mutex askedMutex_;  // asked_
    std::map<uint64_t, AdviseAsked> asked_;
    // Under the reader's lock: the snapshot of the connection being made, a second one on its way.
    uint64_t snapshotSeq_ = 0, snapshotConnection_ = 0, refreshSeq_ = 0;
};

}  // namespace ptserv
