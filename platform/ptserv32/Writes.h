// The host's writes on their way to the runtime, and what became of them. A write is sent without
// waiting for its answer; the answer comes to the reader later. A write the runtime refuses, does
// not answer within the answer timeout, or whose connection is lost first is a fault of its tag;
// the first answered write of a tag after a fault takes it back. The host takes these outcomes,
// oldest first, from a bounded list.
#pragma once
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "platform/ptserv32/AnswerWait.h"

namespace ptserv {

class Writes {
  public:
    // The most outcomes kept for the host: beyond it, the last kept one counts the others.
    static constexpr std::size_t MaxOutcomes = 64;

    // Write `seq` of handle `handle` goes out on connection `c`.
    void Sent(uint64_t c, uint64_t seq, uint16_t handle);
    // It could not be sent after all (the host hears that from the call itself).
    void Unsent(uint64_t seq);
    // Its answer: taken (written, or left out as the tag held another value) or refused. False
    // when `seq` is no write waiting for its answer.
    bool Answered(uint64_t seq, bool taken);
    // The writes of connections up to `c` that wait for their answer: their connection is lost.
    void Lost(uint64_t c);
    // The writes of connection `c` that have waited beyond the answer timeout are faults; true
    // when there was one.
    bool Overdue(uint64_t c, Clock::time_point now);

    // The oldest outcome not taken yet: 1 a fault of *handle (`why` says why), 2 a write of
    // *handle taken again after a fault, 0 none.
    int16_t Take(uint16_t* handle, std::string* why);

  private:
    struct Pending {
        uint64_t connection;
        uint16_t handle;
        Clock::time_point at;
    };
    struct Outcome {
        int16_t kind;
        uint16_t handle;
        const char* why;
        uint64_t notKept = 0;  // outcomes after it that the bound left out
    };
    void Fault(uint16_t handle, const char* why);
    void Add(Outcome o);

    std::mutex mutex_;
    std::map<uint64_t, Pending> pending_;  // by request number, oldest first
    std::deque<Outcome> outcomes_;
    std::set<uint16_t> faulted_;  // handles whose last outcome was a fault
};

}  // namespace ptserv
