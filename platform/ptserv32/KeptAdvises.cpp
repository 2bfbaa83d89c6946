/*
 * Keeps advises under IDs 1..32767, handed out in turn, in one vector guarded by one mutex. An
 * advise is made by Keep, asked for and put in force on a connection (Asked, InForce), then
 * counted for notifications (Answered, Told). Drop queues one in force as untold for TakeUntold.
 * ForgetRuntimeIds takes every advise out of force for a new connection. Each public method takes
 * mutex_ and then uses the unlocked At.
 */
#include "platform/ptserv32/KeptAdvises.h"

#include <algorithm>
#include <utility>

namespace ptserv {
namespace {
constexpr int16_t MaxId = 32767;
}

int16_t KeptAdvises::Keep(uint16_t handle, int32_t client, int32_t index) {
    std::lock_guard<std::mutex> lk(mutex_);
    // With 32767 advises kept no ID is free and the search below would never end, so 0 is returned
    // instead.
    if (kept_.size() >= static_cast<std::size_t>(MaxId)) return 0;
    // The next free ID after the last one given.
    int16_t id = lastId_;
    // Wraps from 32767 to 1 and skips IDs still kept: lastId_ 32767 with ID 1 kept gives 2; the
    // first call, from 0, gives 1.
    do id = id >= MaxId ? 1 : static_cast<int16_t>(id + 1);
    while (At(id));
    lastId_ = id;
    KeptAdvise k;
    k.id = id;
    k.handle = handle;
    k.client = client;
    k.index = index;
    kept_.push_back(std::move(k));
    // Only Keep moves the version; Drop leaves it as it is.
    ++version_;
    return id;
}

uint64_t KeptAdvises::Version() const {
    std::lock_guard<std::mutex> lk(mutex_);
    return version_;
}

// Under mutex_.
const KeptAdvise* KeptAdvises::At(int16_t id) const {
    // A linear search by ID; the caller holds mutex_.
    const auto it =
        std::find_if(kept_.begin(), kept_.end(), [id](const KeptAdvise& k) { return k.id == id; });
    return it == kept_.end() ? nullptr : &*it;
}

KeptAdvise* KeptAdvises::At(int16_t id) {
    // Shares the const overload's search; the element it finds belongs to the non-const kept_.
    return const_cast<KeptAdvise*>(std::as_const(*this).At(id));
}

std::optional<KeptAdvise> KeptAdvises::Find(int16_t id) const {
    std::lock_guard<std::mutex> lk(mutex_);
    const KeptAdvise* k = At(id);
    return k ? std::optional<KeptAdvise>(*k) : std::nullopt;
}

std::optional<KeptAdvise> KeptAdvises::Drop(uint16_t handle, int16_t id) {
    std::lock_guard<std::mutex> lk(mutex_);
    const auto it = std::find_if(kept_.begin(), kept_.end(),
                                 [&](const KeptAdvise& k) { return k.id == id && k.handle == handle; });
    if (it == kept_.end()) return std::nullopt;
    // Moved out before erase, which invalidates the iterator.
    KeptAdvise k = std::move(*it);
    kept_.erase(it);
    // runtimeId 0 means it was never in force on a connection, so the runtime has nothing to drop.
    if (k.runtimeId != 0) untold_.push_back({k.connection, k.runtimeId, k.runtimeNumber});
    return k;
}

std::vector<AdviseKey> KeptAdvises::NotInForce(uint64_t c, bool unasked) const {
    std::lock_guard<std::mutex> lk(mutex_);
    std::vector<AdviseKey> out;
    for (const KeptAdvise& k : kept_)
        if ((k.connection != c || k.runtimeId == 0) && (!unasked || k.askedOn != c))
            out.push_back({k.id, k.handle, k.client, k.index});
    return out;
}

void KeptAdvises::Asked(int16_t id, uint64_t c) {
    std::lock_guard<std::mutex> lk(mutex_);
    if (KeptAdvise* k = At(id)) k->askedOn = c;
}

int16_t KeptAdvises::StateOn(int16_t id, uint64_t c) const {
    std::lock_guard<std::mutex> lk(mutex_);
    const KeptAdvise* k = At(id);
    if (!k) return -1;
    // A runtimeId left from another connection counts as not in force here.
    return k->connection == c && k->runtimeId != 0 ? 1 : 0;
}

void KeptAdvises::ForgetRuntimeIds() {
    std::lock_guard<std::mutex> lk(mutex_);
    for (KeptAdvise& k : kept_) {
        // `connection` is left as it is: runtimeId 0 alone marks an advise not in force, and
        // untold_ keeps its entries.
        k.runtimeId = 0;
        k.counting = false;
    }
}

bool KeptAdvises::Answered(int16_t id, const std::optional<MirrorTag>& state, uint64_t takenAt,
                           KeptAdvise* copy) {
    std::lock_guard<std::mutex> lk(mutex_);
    KeptAdvise* k = At(id);
    if (!k) return false;
    k->counting = true;
    k->takenAt = takenAt;
    // Read before everTaken is set, so only the first answer ever counts as fresh.
    const bool fresh = !k->everTaken;
    k->everTaken = true;
    // False with no state, or when a made-again advise last told the same state; `copy` is written
    // only on true.
    if (!state || (!fresh && k->told && SameState(k->toldState, state))) return false;
    *copy = *k;
    return true;
}

bool KeptAdvises::InForce(int16_t id, uint64_t connection, uint64_t runtimeId, uint16_t runtimeNumber) {
    std::lock_guard<std::mutex> lk(mutex_);
    KeptAdvise* k = At(id);
    if (!k) return false;
    k->connection = connection;
    k->runtimeId = runtimeId;
    k->runtimeNumber = runtimeNumber;
    return true;
}

std::vector<int16_t> KeptAdvises::Due(uint16_t handle) const {
    std::lock_guard<std::mutex> lk(mutex_);
    std::vector<int16_t> ids;
    for (const KeptAdvise& k : kept_)
        if (k.counting && k.handle == handle) ids.push_back(k.id);
    return ids;
}

std::vector<std::pair<int16_t, uint64_t>> KeptAdvises::Alike(int32_t client, uint16_t handle,
                                                             int32_t index) const {
    std::lock_guard<std::mutex> lk(mutex_);
    std::vector<std::pair<int16_t, uint64_t>> ids;
    for (const KeptAdvise& k : kept_)
        if (k.counting && k.handle == handle && k.client == client && k.index == index)
            ids.emplace_back(k.id, k.takenAt);
    return ids;
}

void KeptAdvises::LimitTakenAt(uint64_t count) {
    std::lock_guard<std::mutex> lk(mutex_);
    // Clamps each count: with `count` 40, takenAt 50 becomes 40 and 30 stays.
    for (KeptAdvise& k : kept_) k.takenAt = std::min(k.takenAt, count);
}

void KeptAdvises::Told(int16_t id, const std::optional<MirrorTag>& state) {
    std::lock_guard<std::mutex> lk(mutex_);
    if (KeptAdvise* k = At(id)) {
        k->told = true;
        k->toldState = state;
    }
}

bool KeptAdvises::IsKept(int16_t id) const {
    std::lock_guard<std::mutex> lk(mutex_);
    return At(id) != nullptr;
}

void KeptAdvises::Untell(uint64_t c, uint64_t runtimeId, uint16_t runtimeNumber) {
    std::lock_guard<std::mutex> lk(mutex_);
    untold_.push_back({c, runtimeId, runtimeNumber});
}

std::vector<Untold> KeptAdvises::TakeUntold() {
    std::lock_guard<std::mutex> lk(mutex_);
    // Leaves untold_ empty, so each entry is handed out once.
    return std::exchange(untold_, {});
}

}  // namespace ptserv
