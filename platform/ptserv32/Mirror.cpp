#include "platform/ptserv32/Mirror.h"

#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "platform/ptserv32/ptserv32.h"

namespace ptserv {
namespace {

const char* const TextTooLong = "the runtime sent a text beyond 64 KiB";
const char* const ListedTwice = "the runtime lists its name twice";
static_assert(HexvaneWire::MaxText == 64 * 1024, "TextTooLong names the bound");

bool ValidTime(const std::optional<HexvaneWire::WireTime>& t) {
    return t && t->month >= 1 && t->month <= 12;
}

// A snapshot may hold tens of megabytes of text: texts with nothing to decode or mend are taken
// as they are.
bool IsAscii(std::string_view s) {
    std::size_t i = 0;
    for (uint64_t w; i + sizeof w <= s.size(); i += sizeof w) {
        std::memcpy(&w, s.data() + i, sizeof w);
        if (w & 0x8080808080808080u) return false;
    }
    for (; i < s.size(); ++i)
        if (static_cast<unsigned char>(s[i]) >= 0x80) return false;
    return true;
}

std::optional<std::string> TextOf(std::string_view token) {
    if (!token.empty() && token[0] == ':' && token.find('%') == std::string_view::npos)
        return std::string(token.substr(1));
    return HexvaneWire::DecodeText(token);
}

std::string Utf8(std::string&& s) {
    return IsAscii(s) ? std::move(s) : HexvaneWire::ValidUtf8(s);
}

}  // namespace

std::size_t TextBytes(const MirrorTag& m) {
    return m.message.size() + (m.unreadableValue ? m.unreadableValue->size() : 0);
}

// A value that is not a finite number leaves the tag ok, with that value unreadable; a text beyond
// MaxText leaves it ok but not taken.
std::optional<std::pair<uint16_t, MirrorTag>> ParseState(const std::vector<std::string_view>& t,
                                                         std::size_t i) {
    using namespace HexvaneWire;
    if (t.size() < i + 7) return std::nullopt;
    const auto change = ParseWhole(t[i++]);
    const auto h = ParseWhole(t[i]);
    if (!change || !h || *h == 0 || *h >= PT_NO_TAG) return std::nullopt;
    MirrorTag m;
    m.change = *change;
    const auto vt = ParseTime(t[i + 1]), mt = ParseTime(t[i + 4]);
    const auto st = ParseWhole(t[i + 2]);
    const auto v = ParseNumber(t[i + 3]);
    auto msg = TextOf(t[i + 5]);
    m.ok = ValidTime(vt) && ValidTime(mt) && st && *st <= 0xFFFF && msg;
    if (m.ok) {
        m.valueTime = *vt;
        m.messageTime = *mt;
        m.status = static_cast<uint16_t>(*st);
        const bool number = v && std::isfinite(*v);
        if (msg->size() > MaxText || (!number && t[i + 3].size() > MaxText))
            m.untaken = TextTooLong;
        else if (number)
            m.value = *v;
        else
            m.unreadableValue = ValidUtf8(t[i + 3]);
        if (!m.untaken) m.message = Utf8(std::move(*msg));
    }
    return std::make_pair(static_cast<uint16_t>(*h), std::move(m));
}

bool SameState(const MirrorTag& a, const MirrorTag& b) {
    if (!a.ok || !b.ok) return a.ok == b.ok;
    return a.value == b.value && a.unreadableValue == b.unreadableValue && a.status == b.status &&
           a.message == b.message && a.untaken == b.untaken;
}

bool SameState(const std::optional<MirrorTag>& a, const std::optional<MirrorTag>& b) {
    return a && b ? SameState(*a, *b) : !a && !b;
}

TagView ViewOf(const MirrorTag& state) {
    if (!state.ok) return {};
    if (state.untaken) return {nullptr, state.untaken};
    return {&state, nullptr};
}

TagView ViewOf(const std::optional<MirrorTag>& state) {
    return state ? ViewOf(*state) : TagView{};
}

bool Mirror::Has(uint16_t handle) const {
    return handle != 0 && handle <= runtimeOf.size() && runtimeOf[handle - 1] != 0;
}

uint16_t Mirror::Runtime(uint16_t handle) const {
    if (!Has(handle)) return 0;
    const uint16_t r = runtimeOf[handle - 1];
    return ambiguous.count(r) ? 0 : r;
}

uint16_t Mirror::Handle(uint64_t r) const {
    return r == 0 || r > handleOf.size() ? 0 : handleOf[r - 1];
}

TagView Mirror::View(uint16_t handle) const {
    if (!Has(handle)) return {};
    const uint16_t r = runtimeOf[handle - 1];
    if (ambiguous.count(r)) return {nullptr, ListedTwice};
    return r <= tags.size() ? ViewOf(tags[r - 1]) : TagView{};
}

// Under mutex_: the kept state of a handle that a moment after `moment` replaced; nullptr when
// none did (the state now was the state then).
const std::optional<MirrorTag>* LiveMirror::KeptAt(uint16_t handle, uint64_t moment) const {
    const auto of = replacedOf_.find(handle);
    if (of == replacedOf_.end()) return nullptr;
    const auto after = std::upper_bound(of->second.begin(), of->second.end(), moment,
                                        [](uint64_t m, const Replaced* k) { return m < k->moment; });
    return after == of->second.end() ? nullptr : &(*after)->before;
}

// Under mutex_: as Mirror::View, as of a moment.
TagView LiveMirror::ViewAsOf(uint16_t handle, uint64_t moment) const {
    if (const auto* kept = KeptAt(handle, moment)) return ViewOf(*kept);
    return ready_ ? mirror_.View(handle) : TagView{};
}

std::optional<MirrorTag> LiveMirror::StateAt(uint16_t handle, uint64_t moment) const {
    std::lock_guard<std::mutex> lk(mutex_);
    if (const auto* kept = KeptAt(handle, moment)) return *kept;
    const uint16_t r = ready_ ? mirror_.Runtime(handle) : 0;
    if (r == 0 || r > mirror_.tags.size()) return std::nullopt;
    return mirror_.tags[r - 1];
}

std::optional<MirrorTag> LiveMirror::StateNow(uint64_t r) const {
    std::lock_guard<std::mutex> lk(mutex_);
    if (r == 0 || r > mirror_.tags.size()) return std::nullopt;
    return mirror_.tags[r - 1];
}

void LiveMirror::BeginSnapshot() {
    std::lock_guard<std::mutex> lk(mutex_);
    if (ready_) KeepAll(false);
    mirror_ = Mirror();
    texts_ = 0;
    ready_ = false;
    snapshotting_ = true;
    refreshing_.reset();
    bad_ = false;
}

bool LiveMirror::EndSnapshot(std::optional<uint64_t> count) {
    std::lock_guard<std::mutex> lk(mutex_);
    snapshotting_ = false;
    ready_ = count && !bad_ && *count == mirror_.tags.size();
    // Each name given a handle before, found in this runtime's tags.
    mirror_.runtimeOf.assign(names_.size(), 0);
    mirror_.handleOf.assign(mirror_.tags.size(), 0);
    for (std::size_t i = 0; ready_ && i < names_.size(); ++i) {
        const auto it = mirror_.byKey.find(names_[i]);
        if (it == mirror_.byKey.end()) continue;
        mirror_.runtimeOf[i] = it->second;
        mirror_.handleOf[it->second - 1] = static_cast<uint16_t>(i + 1);
    }
    if (ready_) KeepAll(true);
    return ready_;
}

bool LiveMirror::IsReady() const {
    std::lock_guard<std::mutex> lk(mutex_);
    return ready_;
}

void LiveMirror::BeginRefresh() {
    std::lock_guard<std::mutex> lk(mutex_);
    refreshing_ = 0;
    bad_ = false;
}

bool LiveMirror::EndRefresh(std::optional<uint64_t> count) {
    std::lock_guard<std::mutex> lk(mutex_);
    const bool whole =
        refreshing_ && count && !bad_ && *count == mirror_.tags.size() && *refreshing_ == *count;
    refreshing_.reset();
    return whole;
}

// Under mutex_: every handle present in the ready mirror (`present`: now; else: until now) is
// absent before that (after that), for the notifications that still read as of the moments
// before. Nothing to keep when none pins a moment.
void LiveMirror::KeepAll(bool present) {
    if (pins_.empty()) return;
    ++moment_;
    for (uint16_t h = 1; h <= mirror_.runtimeOf.size(); ++h) {
        const uint16_t r = mirror_.Runtime(h);
        if (r == 0 || r > mirror_.tags.size()) continue;
        Keep(h, present ? std::nullopt : std::optional<MirrorTag>(mirror_.tags[r - 1]));
    }
    while (replaced_.size() > MaxKeptStates || replacedTexts_ > MaxKeptTexts) DropOldest();
}

uint16_t LiveMirror::HandleOfKey(const std::string& key) {
    std::lock_guard<std::mutex> lk(mutex_);
    const auto it = mirror_.byKey.find(key);
    return ready_ && it != mirror_.byKey.end() ? Give(it->second, key) : PT_NO_TAG;
}

std::string LiveMirror::KeyOfRuntime(uint64_t r) const {
    std::lock_guard<std::mutex> lk(mutex_);
    if (!ready_) return {};
    if (const auto twin = mirror_.twinOf.find(static_cast<uint16_t>(r)); twin != mirror_.twinOf.end())
        r = twin->second;
    return r != 0 && r <= mirror_.keyOf.size() && mirror_.keyOf[r - 1] ? *mirror_.keyOf[r - 1]
                                                                       : std::string();
}

std::string LiveMirror::KeyOf(uint64_t r) const {
    std::lock_guard<std::mutex> lk(mutex_);
    return r != 0 && r <= mirror_.keyOf.size() && mirror_.keyOf[r - 1] ? *mirror_.keyOf[r - 1]
                                                                       : std::string();
}

bool LiveMirror::Named(uint16_t handle) const {
    std::lock_guard<std::mutex> lk(mutex_);
    return handle != 0 && handle <= names_.size() && !names_[handle - 1].empty();
}

std::string LiveMirror::NameOf(uint16_t handle) const {
    std::lock_guard<std::mutex> lk(mutex_);
    return handle != 0 && handle <= names_.size() ? names_[handle - 1] : std::string();
}

// Under mutex_: the handle of `key`, which has the runtime's number r, given now when the name
// has none: the number itself when that is free, else the lowest free one.
uint16_t LiveMirror::Give(uint16_t r, const std::string& key) {
    if (const uint16_t h = mirror_.Handle(r)) return h;
    std::size_t h = r;
    if (h <= names_.size() && !names_[h - 1].empty())
        for (h = 1; h <= names_.size() && !names_[h - 1].empty();) ++h;
    if (h >= PT_NO_TAG) return PT_NO_TAG;
    if (h > names_.size()) names_.resize(h);
    names_[h - 1] = key;
    if (h > mirror_.runtimeOf.size()) mirror_.runtimeOf.resize(h, 0);
    mirror_.runtimeOf[h - 1] = r;
    mirror_.handleOf[r - 1] = static_cast<uint16_t>(h);
    return static_cast<uint16_t>(h);
}

void LiveMirror::Invalidate() {
    {
        std::lock_guard<std::mutex> lk(mutex_);
        if (ready_) KeepAll(false);
        ready_ = false;
        snapshotting_ = false;
        refreshing_.reset();
        mirror_ = Mirror();
        texts_ = 0;
    }
    // A big mirror given up leaves its memory to the system, not to the heap.
    ::malloc_trim(0);
}

StateLine LiveMirror::Apply(const std::vector<std::string_view>& t) {
    StateLine line;
    auto s = ParseState(t, 1);
    if (t.size() != 8 || !s) return line;
    line.r = s->first;
    line.n = s->second.change;
    const bool ok = s->second.ok;
    std::lock_guard<std::mutex> lk(mutex_);
    line.applied = ok ? Applied::Taken : Applied::Unreadable;
    if (line.r > mirror_.tags.size()) return line;
    if (s->second.change <= mirror_.tags[line.r - 1].change) {
        // A state older than the one held (a runtime that sends out of order) is not taken back.
        line.moment = moment_;
        line.older = std::move(s->second);
        return line;
    }
    const Applied taken = Take(line.r, std::move(s->second));
    if (taken == Applied::TooBig) line.applied = taken;
    line.moment = moment_;
    return line;
}

// Under mutex_: the new state of tag r, at a new moment; the state it replaces is kept for the
// notifications that may need it.
Applied LiveMirror::Take(uint16_t r, MirrorTag&& state) {
    MirrorTag& m = mirror_.tags[r - 1];
    const std::size_t texts = texts_ - TextBytes(m) + TextBytes(state);
    if (texts > MaxTagTexts) return Applied::TooBig;
    texts_ = texts;
    ++moment_;
    const uint16_t h = mirror_.Handle(r);
    if (h != 0 && !mirror_.ambiguous.count(r)) {
        Keep(h, std::exchange(m, std::move(state)));
        while (replaced_.size() > MaxKeptStates || replacedTexts_ > MaxKeptTexts) DropOldest();
    } else {
        m = std::move(state);
    }
    return Applied::Taken;
}

// Under mutex_: the state of a handle replaced at the moment now, kept for the notifications that
// may need it.
void LiveMirror::Keep(uint16_t handle, std::optional<MirrorTag>&& before) {
    const uint64_t needed = pins_.empty() ? UINT64_MAX : pins_.begin()->first;
    if (moment_ <= needed) return;  // no notification reads as of a moment before it
    replacedTexts_ += before ? TextBytes(*before) : 0;
    replaced_.push_back({moment_, handle, std::move(before)});
    replacedOf_[handle].push_back(&replaced_.back());
}

// Under mutex_: gives up the replaced states no notification needs: those replaced at or before
// the earliest moment pinned.
void LiveMirror::Tidy() {
    const uint64_t needed = pins_.empty() ? UINT64_MAX : pins_.begin()->first;
    while (!replaced_.empty() && replaced_.front().moment <= needed) DropOldest();
}

// Under mutex_.
void LiveMirror::DropOldest() {
    const Replaced& oldest = replaced_.front();
    droppedUpTo_ = std::max(droppedUpTo_, oldest.moment);
    uint64_t& of = droppedOf_[oldest.handle];
    of = std::max(of, oldest.moment);
    replacedTexts_ -= oldest.before ? TextBytes(*oldest.before) : 0;
    const auto kept = replacedOf_.find(oldest.handle);
    kept->second.pop_front();
    if (kept->second.empty()) replacedOf_.erase(kept);
    replaced_.pop_front();
}

std::pair<uint64_t, uint16_t> LiveMirror::ForgetAhead(uint64_t from) {
    std::lock_guard<std::mutex> lk(mutex_);
    std::pair<uint64_t, uint16_t> highest{0, 0};
    for (std::size_t i = 0; i < mirror_.tags.size(); ++i) {
        MirrorTag& m = mirror_.tags[i];
        if (m.change < from) continue;
        if (m.change > highest.first) highest = {m.change, static_cast<uint16_t>(i + 1)};
        m.change = 0;
    }
    return highest;
}

uint64_t LiveMirror::HighestChange() const {
    std::lock_guard<std::mutex> lk(mutex_);
    uint64_t highest = 0;
    for (const MirrorTag& m : mirror_.tags) highest = std::max(highest, m.change);
    return highest;
}

uint64_t LiveMirror::Now() const {
    std::lock_guard<std::mutex> lk(mutex_);
    return moment_;
}

void LiveMirror::Pin(uint64_t moment) {
    std::lock_guard<std::mutex> lk(mutex_);
    ++pins_[moment];
}

void LiveMirror::Unpin(uint64_t moment) {
    std::lock_guard<std::mutex> lk(mutex_);
    const auto p = pins_.find(moment);
    if (p == pins_.end()) return;
    if (--p->second == 0) pins_.erase(p);
    Tidy();
}

bool LiveMirror::Knows(uint64_t moment, uint16_t except) const {
    std::lock_guard<std::mutex> lk(mutex_);
    if (droppedUpTo_ <= moment) return true;
    for (const auto& [handle, dropped] : droppedOf_)
        if (handle != except && dropped > moment) return false;
    return true;
}

// A snapshot row "* change state... :name :key", in handle order 1, 2, ...: of a new connection's
// snapshot, or of a second one, whose rows replace the states of the tags they name.
Applied LiveMirror::Row(const std::vector<std::string_view>& t, bool* added) {
    if (t.size() != 10) return Applied::Unreadable;
    auto s = ParseState(t, 1);
    auto key = TextOf(t[9]);
    const bool readable = s && s->second.ok && key;
    // A name no host can look up (beyond MaxText) is not kept.
    const bool keyKept = readable && key->size() <= HexvaneWire::MaxText;
    std::lock_guard<std::mutex> lk(mutex_);
    if (refreshing_) {
        const std::size_t r = ++*refreshing_;
        if (!readable || s->first != r || r > mirror_.tags.size() ||
            (mirror_.keyOf[r - 1] ? *mirror_.keyOf[r - 1] != *key : keyKept)) {
            bad_ = true;
            return readable ? Applied::Taken : Applied::Unreadable;
        }
        if (added) *added = true;
        MirrorTag& m = mirror_.tags[r - 1];
        if (SameState(m, s->second)) {
            m = std::move(s->second);  // its times, and the runtime's number
            return Applied::Taken;
        }
        return Take(static_cast<uint16_t>(r), std::move(s->second));
    }
    if (!snapshotting_) return readable ? Applied::Taken : Applied::Unreadable;
    if (!readable || s->first != mirror_.tags.size() + 1) {
        bad_ = true;
        return readable ? Applied::Taken : Applied::Unreadable;
    }
    const std::size_t texts = texts_ + TextBytes(s->second) + (keyKept ? key->size() : 0);
    if (texts > MaxTagTexts) return Applied::TooBig;
    texts_ = texts;
    const uint16_t r = s->first;
    const std::string* kept = nullptr;
    if (keyKept) {
        const auto [first, fresh] = mirror_.byKey.emplace(std::move(*key), r);
        if (fresh) kept = &first->first;
        if (!fresh) {
            // A name listed twice: neither row is the tag's.
            mirror_.ambiguous.insert(first->second);
            mirror_.ambiguous.insert(r);
            mirror_.twinOf.emplace(r, first->second);
            kept = &first->first;
        }
    }
    mirror_.keyOf.push_back(kept);
    mirror_.tags.push_back(std::move(s->second));
    if (added) *added = true;
    return Applied::Taken;
}

uint16_t LiveMirror::Runtime(uint16_t handle) const {
    std::lock_guard<std::mutex> lk(mutex_);
    return mirror_.Runtime(handle);
}

uint16_t LiveMirror::Handle(uint64_t r) const {
    std::lock_guard<std::mutex> lk(mutex_);
    return mirror_.Handle(r);
}

}  // namespace ptserv
