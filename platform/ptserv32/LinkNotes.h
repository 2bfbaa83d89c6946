// Notices of the library for the host's log: what the runtime sent that could not be right, and
// how the library outlived it. The library writes no log; the host takes them, oldest first. A
// runtime that keeps lying is named once a minute for each kind of lie: the first notice of a
// minute is told, the later ones of that kind are summed up in one notice once the minute has
// passed.
#pragma once
#include <array>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

#include "platform/ptserv32/AnswerWait.h"

namespace ptserv {

// What a notice is about.
enum class Lie {
    Number,     // a state line's number is not the next of the runtime's count
    Snapshot,   // a snapshot row holds a number ahead of the runtime's count
    NotStated,  // a notification of a change whose state line never came
    NotTold,    // a stated change of an advised tag that was never notified
};

class LinkNotes {
  public:
    // The most notices kept for the host; beyond them a notice is summed up with the others.
    static constexpr std::size_t MaxKept = 64;
    static constexpr auto SumUpEvery = std::chrono::minutes(1);

    void Tell(Lie kind, std::string text);
    // The oldest notice not taken yet; false when there is none.
    bool Take(std::string* text);

  private:
    void SumUp(Clock::time_point now);
    struct Kind {
        bool told = false;  // a notice was told within the last minute
        Clock::time_point at{};
        uint64_t untold = 0;  // notices since then, not told one by one
    };
    std::mutex mutex_;
    std::deque<std::string> kept_;
    std::array<Kind, 4> kinds_{};
};

}  // namespace ptserv
