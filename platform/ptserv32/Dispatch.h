// The protocol's side of what the runtime sends: each line to the part it is for. Answers go to
// the waiting call, to the advise or the write they answer; state lines and snapshot rows to the
// mirror, notifications through the kept advises to the queue of callbacks. It knows nothing of
// the session: it only tells what each line was.
#pragma once
#include <cstdint>
#include <map>
#include <mutex>
#include <string_view>

#include "platform/ptserv32/Connection.h"
#include "platform/ptserv32/KeptAdvises.h"
#include "platform/ptserv32/Mirror.h"
#include "platform/ptserv32/Notices.h"
#include "platform/ptserv32/Reader.h"
#include "platform/ptserv32/Writes.h"

namespace ptserv {

// An ADV request on its way: for kept advise `id`, the runtime's number r of its tag.
struct AdviseAsked {
    int16_t id = 0;
    uint16_t r = 0;
    bool fresh = false;       // a new advise of the host, whose first notification delivers the state
    uint64_t connection = 0;  // set for one nobody waits for: its answer puts it in force there
};

class Dispatch {
  public:
    Dispatch(Connection& connection, LiveMirror& mirror, KeptAdvises& kept, Notices& notices, Writes& writes)
        : connection_(connection), mirror_(mirror), kept_(kept), notices_(notices), writes_(writes) {}
    Dispatch(const Dispatch&) = delete;
    Dispatch& operator=(const Dispatch&) = delete;

    // Under the reader's lock: one line from the runtime.
    LineKind Line(std::string_view line);

    // Request `seq` asks for an advise; Answered(seq) once its caller stops waiting for it. A new
    // connection forgets those of the one before.
    void Asked(uint64_t seq, AdviseAsked a);
    void Answered(uint64_t seq);
    void ForgetAsked();
    // Whether an ADV for kept advise `id` that nobody waits for is on its way.
    bool IsAsked(int16_t id);

  private:
    LineKind Answer(uint64_t seq, Tokens answer);
    LineKind Notification(const std::vector<std::string_view>& t);

    Connection& connection_;
    LiveMirror& mirror_;
    KeptAdvises& kept_;
    Notices& notices_;
    Writes& writes_;
    std::mutex askedMutex_;  // asked_
    std::map<uint64_t, AdviseAsked> asked_;
};

}  // namespace ptserv
