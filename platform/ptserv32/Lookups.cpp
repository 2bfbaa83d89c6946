/*
 * Keeps, under one mutex, each looked-up name's last matched key and the connection it was last
 * asked on, plus the requests still awaiting answers. Known decides whether to ask and whether to
 * wait, Asked ties a request number to its name, Answered stores the reply's key, and ForgetAsked
 * drops requests when a new connection begins.
 */
#include "platform/ptserv32/Lookups.h"

namespace ptserv {

std::optional<std::string> Lookups::Known(const std::string& name, uint64_t c, Ask* ask) {
    std::lock_guard<std::mutex> lk(mutex_);
    auto it = names_.find(name);
    if (it == names_.end()) {
        // When the map is full, a new name is not stored, so every lookup of it asks again and
        // returns nothing.
        if (names_.size() >= MaxNames) {
            *ask = Ask::Send;
            return std::nullopt;
        }
        it = names_.emplace(name, Entry{}).first;
        *ask = silentOn_ == c ? Ask::Send : Ask::Wait;
    } else {
        *ask = it->second.connection == c ? Ask::No : Ask::Send;
    }
    // Recording c makes the next lookup of this name on the same connection return Ask::No.
    it->second.connection = c;
    return it->second.key;
}

std::optional<std::string> Lookups::Key(const std::string& name) {
    std::lock_guard<std::mutex> lk(mutex_);
    const auto it = names_.find(name);
    return it == names_.end() ? std::nullopt : it->second.key;
}

void Lookups::Asked(uint64_t seq, const std::string& name) {
    std::lock_guard<std::mutex> lk(mutex_);
    asked_[seq] = name;
}

bool Lookups::IsAsking(uint64_t seq) {
    std::lock_guard<std::mutex> lk(mutex_);
    return asked_.count(seq) != 0;
}

void Lookups::Answered(uint64_t seq, const std::string& key) {
    std::lock_guard<std::mutex> lk(mutex_);
    const auto a = asked_.find(seq);
    // An answer to a request not recorded, or already cleared by ForgetAsked, changes nothing.
    if (a == asked_.end()) return;
    // An empty key clears the stored key; the request is dropped even if its name is no longer
    // kept.
    if (const auto it = names_.find(a->second); it != names_.end())
        it->second.key = key.empty() ? std::nullopt : std::optional<std::string>(key);
    asked_.erase(a);
}

void Lookups::Silent(uint64_t c) {
    std::lock_guard<std::mutex> lk(mutex_);
    silentOn_ = c;
}

void Lookups::ForgetAsked() {
    std::lock_guard<std::mutex> lk(mutex_);
    asked_.clear();
}

}  // namespace ptserv
