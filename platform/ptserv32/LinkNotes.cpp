#include "platform/ptserv32/LinkNotes.h"

namespace ptserv {

void LinkNotes::Tell(Lie kind, std::string text) {
    std::lock_guard<std::mutex> lk(mutex_);
    const auto now = Clock::now();
    SumUp(now);
    Kind& k = kinds_[static_cast<std::size_t>(kind)];
    if (k.told || kept_.size() >= MaxKept) {
        ++k.untold;
        return;
    }
    k.told = true;
    k.at = now;
    kept_.push_back(std::move(text));
}

bool LinkNotes::Take(std::string* text) {
    std::lock_guard<std::mutex> lk(mutex_);
    SumUp(Clock::now());
    if (kept_.empty()) return false;
    *text = std::move(kept_.front());
    kept_.pop_front();
    return true;
}

// Under mutex_: once the minute after a kind's last notice has passed, its notices not told
// meanwhile are summed up in one.
void LinkNotes::SumUp(Clock::time_point now) {
    for (Kind& k : kinds_) {
        if (!k.told || now - k.at < SumUpEvery) continue;
        if (k.untold == 0) {
            k.told = false;
            continue;
        }
        if (kept_.size() >= MaxKept) continue;  // summed up once the host takes them
        kept_.push_back("the runtime sent " + std::to_string(k.untold) +
                        " more changes like it within a minute; the library outlived each");
        k.untold = 0;
        k.at = now;
    }
}

}  // namespace ptserv
