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

std::size_t TextBytes(const MirrorTag& m) {
    return m.message.size() + (m.unreadableValue ? m.unreadableValue->size() : 0);
}

// The state fields "change handle vtime status value mtime :message" from t[i]; nothing when the
// change or the handle cannot be read, a tag that is not ok when the rest cannot. A value that is
// not a finite number leaves the tag ok, with that value unreadable; a text beyond MaxText leaves
// it ok but not taken.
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

}  // namespace

bool SameState(const MirrorTag& a, const MirrorTag& b) {
    if (!a.ok || !b.ok) return a.ok == b.ok;
    return a.value == b.value && a.unreadableValue == b.unreadableValue && a.status == b.status &&
           a.message == b.message && a.untaken == b.untaken;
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

// Under mutex_: as Mirror::View, as of change n.
TagView LiveMirror::ViewAsOf(uint16_t handle, uint64_t n) const {
    const TagView now = mirror_.View(handle);
    if (!now.tag && !now.untaken) return now;  // the runtime lacks the name
    const uint16_t r = mirror_.runtimeOf[handle - 1];
    return mirror_.ambiguous.count(r) ? now : ViewOf(StateAsOf(r, n));
}

void LiveMirror::BeginSnapshot() {
    std::lock_guard<std::mutex> lk(mutex_);
    mirror_ = Mirror();
    texts_ = 0;
    ForgetKept();
    ready_ = false;
    snapshotting_ = true;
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
    return ready_;
}

uint16_t LiveMirror::HandleOfKey(const std::string& key) {
    std::lock_guard<std::mutex> lk(mutex_);
    const auto it = mirror_.byKey.find(key);
    return ready_ && it != mirror_.byKey.end() ? Give(it->second, key) : PT_NO_TAG;
}

uint16_t LiveMirror::HandleOfRuntime(uint64_t r) {
    std::lock_guard<std::mutex> lk(mutex_);
    if (!ready_) return PT_NO_TAG;
    if (const auto twin = mirror_.twinOf.find(static_cast<uint16_t>(r)); twin != mirror_.twinOf.end())
        r = twin->second;
    for (const auto& [key, n] : mirror_.byKey)
        if (n == r) return Give(n, key);
    return PT_NO_TAG;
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
        ready_ = false;
        snapshotting_ = false;
        mirror_ = Mirror();
        texts_ = 0;
        ForgetKept();
    }
    // A big mirror given up leaves its memory to the system, not to the heap.
    ::malloc_trim(0);
}

Applied LiveMirror::Apply(const std::vector<std::string_view>& t, uint32_t awaited) {
    if (t.size() == 10 && t[0] == "*") return Row(t);
    if (t.size() != 8 || t[0] != "$") return Applied::Unreadable;
    auto s = ParseState(t, 1);
    if (!s || s->second.change == 0) return Applied::Unreadable;
    const bool ok = s->second.ok;
    std::lock_guard<std::mutex> lk(mutex_);
    if (s->first <= mirror_.tags.size()) {
        MirrorTag& m = mirror_.tags[s->first - 1];
        // A state older than the one held (a runtime that sends out of order) is not taken back.
        if (s->second.change <= m.change) return ok ? Applied::Taken : Applied::Unreadable;
        const std::size_t texts = texts_ - TextBytes(m) + TextBytes(s->second);
        if (texts > MaxTagTexts) return Applied::TooBig;
        texts_ = texts;
        const uint64_t change = s->second.change;
        Keep(change, s->first, std::exchange(m, std::move(s->second)), awaited);
        lastChange_ = std::max(lastChange_, change);
    }
    return ok ? Applied::Taken : Applied::Unreadable;
}

// Under mutex_: the state replaced by change `change` of tag r, kept for the notifications that
// may need it.
void LiveMirror::Keep(uint64_t change, uint16_t r, MirrorTag&& before, uint32_t awaited) {
    if (awaited) awaited_[change] += awaited;
    replacedTexts_ += TextBytes(before);
    replaced_.push_back({change, r, std::move(before)});
    replacedOf_[r].push_back(&replaced_.back());
    Tidy();
    while (replaced_.size() > MaxKeptStates || replacedTexts_ > MaxKeptTexts) DropOldest();
}

// Under mutex_: gives up the replaced states no notification needs: those of changes up to the
// earliest change whose notification is to come or whose callback waits.
void LiveMirror::Tidy() {
    uint64_t needed = UINT64_MAX;
    if (!awaited_.empty()) needed = awaited_.begin()->first;
    if (!held_.empty()) needed = std::min(needed, held_.begin()->first);
    while (!replaced_.empty() && replaced_.front().change <= needed) DropOldest();
}

// Under mutex_.
void LiveMirror::DropOldest() {
    const Replaced& oldest = replaced_.front();
    droppedUpTo_ = std::max(droppedUpTo_, oldest.change);
    replacedTexts_ -= TextBytes(oldest.before);
    const auto of = replacedOf_.find(oldest.r);
    of->second.pop_front();
    if (of->second.empty()) replacedOf_.erase(of);
    replaced_.pop_front();
    // Notifications still to come of changes given up cannot be known any more: they hold nothing.
    while (!awaited_.empty() && awaited_.begin()->first < droppedUpTo_) awaited_.erase(awaited_.begin());
}

// Under mutex_.
void LiveMirror::ForgetKept() {
    replaced_.clear();
    replacedOf_.clear();
    replacedTexts_ = 0;
    awaited_.clear();
    held_.clear();
    droppedUpTo_ = 0;
    lastChange_ = 0;
}

// Under mutex_: the state of tag r as of change n, as far as the replaced states kept tell it.
const MirrorTag& LiveMirror::StateAsOf(uint16_t r, uint64_t n) const {
    const auto of = replacedOf_.find(r);
    if (of != replacedOf_.end()) {
        // The first change after n replaced the state as of n.
        const auto after = std::upper_bound(of->second.begin(), of->second.end(), n,
                                            [](uint64_t n, const Replaced* k) { return n < k->change; });
        if (after != of->second.end()) return (*after)->before;
    }
    return mirror_.tags[r - 1];
}

StateOfChange LiveMirror::Notified(uint64_t r, uint64_t n, bool matched) {
    std::lock_guard<std::mutex> lk(mutex_);
    if (const auto a = awaited_.find(n); matched && a != awaited_.end() && --a->second == 0)
        awaited_.erase(a);
    if (!matched) return {};
    ++held_[n];
    StateOfChange s;
    if (r == 0 || r > mirror_.tags.size()) return s;
    const MirrorTag& state = StateAsOf(static_cast<uint16_t>(r), n);
    s.known = state.change == n && droppedUpTo_ <= n;
    if (s.known) s.state = state;
    return s;
}

std::pair<uint64_t, std::optional<MirrorTag>> LiveMirror::NotifiedNow(uint64_t r) {
    std::lock_guard<std::mutex> lk(mutex_);
    ++held_[lastChange_];
    if (r == 0 || r > mirror_.tags.size()) return {lastChange_, std::nullopt};
    return {lastChange_, mirror_.tags[r - 1]};
}

void LiveMirror::Release(uint64_t n) {
    std::lock_guard<std::mutex> lk(mutex_);
    const auto h = held_.find(n);
    if (h == held_.end()) return;
    if (--h->second == 0) held_.erase(h);
    Tidy();
}

bool LiveMirror::Knows(uint64_t n) const {
    std::lock_guard<std::mutex> lk(mutex_);
    return droppedUpTo_ <= n;
}

// A snapshot row "* change state... :name :key", in handle order 1, 2, ...
Applied LiveMirror::Row(const std::vector<std::string_view>& t) {
    auto s = ParseState(t, 1);
    auto key = TextOf(t[9]);
    const bool readable = s && s->second.ok && key;
    // A name no host can look up (beyond MaxText) is not kept.
    const bool keyKept = readable && key->size() <= HexvaneWire::MaxText;
    std::lock_guard<std::mutex> lk(mutex_);
    if (!snapshotting_) return readable ? Applied::Taken : Applied::Unreadable;
    if (!readable || s->first != mirror_.tags.size() + 1) {
        bad_ = true;
        return readable ? Applied::Taken : Applied::Unreadable;
    }
    const std::size_t texts = texts_ + TextBytes(s->second) + (keyKept ? key->size() : 0);
    if (texts > MaxTagTexts) return Applied::TooBig;
    texts_ = texts;
    const uint16_t r = s->first;
    lastChange_ = std::max(lastChange_, s->second.change);
    if (keyKept) {
        const auto [first, fresh] = mirror_.byKey.emplace(std::move(*key), r);
        if (!fresh) {
            // A name listed twice: neither row is the tag's.
            mirror_.ambiguous.insert(first->second);
            mirror_.ambiguous.insert(r);
            mirror_.twinOf.emplace(r, first->second);
        }
    }
    mirror_.tags.push_back(std::move(s->second));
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
