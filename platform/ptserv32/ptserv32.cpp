// PTSERV32.dll: the tag-manager library as a client of the running HMI runtime (hexvane-sim).
// The exported functions; the link behind them (Link.h) holds the connection, its reader, the
// mirror of the runtime's tags, the kept advises, the notifications and the keeper.
#include "platform/ptserv32/ptserv32.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>
#include <string>

#include "platform/hexvane-sim/HexvaneProtocol.h"
#include "platform/ptserv32/Link.h"

namespace {

using ptserv::Link;
using ptserv::TagView;
using ptserv::Tokens;

// One link for the whole library, built on the first call that reaches it; every export goes
// through it, so all share its connection, mirror and advises.
Link& TheLink() {
    static Link link;
    return link;
}

// A call of the host that runs out of memory fails, and the connection is lost with that reason:
// no exception leaves the library.
template <typename R, typename Call>
R Guarded(R failed, Call call) {
    // Only std::bad_alloc is caught; the link hears of it through OutOfMemory and the export
    // returns `failed`, which is 0 or PT_NO_TAG in every caller here.
    try {
        return call();
    } catch (const std::bad_alloc&) {
        TheLink().OutOfMemory();
        return failed;
    }
}

uint16_t Lookup(const char* name) {
    // A null name, or one longer than the wire's text limit, is answered PT_NO_TAG without asking
    // the link.
    if (!name || std::strlen(name) > HexvaneWire::MaxText) return PT_NO_TAG;  // no tag has such a name
    return TheLink().Find(name);
}

// Day of the week, 1 Sunday to 7 Saturday.
uint16_t DayOfWeek(int y, int m, int d) {
    static const int offset[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
    // January and February count in the year before, so the leap day falls at that year's end; the
    // sum taken mod 7 is 0 for Sunday, hence the added 1.
    if (m < 3) y -= 1;
    return static_cast<uint16_t>((y + y / 4 - y / 100 + y / 400 + offset[(m - 1) % 12] + d) % 7 + 1);
}

void FillTime(const HexvaneWire::WireTime& t, PT_TIME* time) {
    if (!time) return;
    time->wYear = static_cast<uint16_t>(t.year);
    time->wMonth = static_cast<uint16_t>(t.month);
    // The weekday is computed from the date and the milliseconds are set to 0, since only year to
    // second are taken from `t`.
    time->wDayOfWeek = DayOfWeek(t.year, t.month, t.day);
    time->wDay = static_cast<uint16_t>(t.day);
    time->wHour = static_cast<uint16_t>(t.hour);
    time->wMinute = static_cast<uint16_t>(t.minute);
    time->wSecond = static_cast<uint16_t>(t.second);
    time->wMilliseconds = 0;
}

// Whether the runtime takes a write's time record (none: now). One it would refuse is not sent:
// a write does not wait to hear the refusal.
bool TakenTime(const PT_TIME* time) {
    if (!time) return true;
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const int y = time->wYear, m = time->wMonth;
    // Year, month and clock fields are checked; weekday and milliseconds are not looked at, and a
    // year of 0 fails.
    if (y < 1 || m < 1 || m > 12 || time->wHour > 23 || time->wMinute > 59 || time->wSecond > 59)
        return false;
    // Gregorian leap rule: year 2000 is leap and 1900 is not, so day 29 of month 2 in 1900 fails
    // the day check below.
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return time->wDay >= 1 && time->wDay <= days[m - 1] + (m == 2 && leap ? 1 : 0);
}

std::string TimeToken(const PT_TIME* time) {
    // No time record goes out as "-", the token for a write stamped now.
    if (!time) return "-";
    return HexvaneWire::FormatTime(
        {time->wYear, time->wMonth, time->wDay, time->wHour, time->wMinute, time->wSecond});
}

// The longest start of a valid UTF-8 text that holds at most `units` UTF-16 units.
std::size_t Utf8PrefixForUnits(const std::string& s, std::size_t units) {
    std::size_t pos = 0, used = 0;
    while (pos < s.size()) {
        const unsigned char c = static_cast<unsigned char>(s[pos]);
        // The lead byte gives the sequence length; a four-byte character is a surrogate pair in
        // UTF-16 and so costs two units.
        const std::size_t len = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
        const std::size_t need = len == 4 ? 2 : 1;
        // Stops before a character that would overrun the units or the string, so a pair is never
        // split: with 81 units, 80 ASCII bytes then a four-byte character give 80.
        if (used + need > units || pos + len > s.size()) break;
        used += need;
        pos += len;
    }
    return pos;
}

// A text of the mirror (valid UTF-8) into a host's buffer of PT_MESSAGE_BUFFER_BYTES: its first
// PT_MESSAGE_CHARS characters and a NUL.
void CopyText(const std::string& s, char* text) {
    // At most 81 units of at most 3 bytes each (a pair is 4 bytes for 2 units): 243 bytes, so the
    // NUL at `n` lands well inside the buffer.
    const std::size_t n = Utf8PrefixForUnits(s, PT_MESSAGE_CHARS);
    std::memcpy(text, s.data(), n);
    text[n] = '\0';
}

// A text of the library's own into a host's buffer of PT_MESSAGE_BUFFER_BYTES, cut at a character.
void CopyCut(const std::string& s, char* text) {
    std::size_t n = std::min(s.size(), static_cast<std::size_t>(PT_MESSAGE_BUFFER_BYTES - 1));
    // When cut at 324 bytes, `n` backs off continuation bytes (10xxxxxx) until s[n] starts a
    // character, so the copy ends on a whole one; a three-byte character at bytes 323 to 325
    // leaves 323 bytes.
    if (n < s.size())
        while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
    std::memcpy(text, s.data(), n);
    text[n] = '\0';
}

}  // namespace

extern "C" {

uint16_t RegisterTag(const char* name) {
    // RegisterTag and FindTag answer alike: both only look the name up.
    return Guarded<uint16_t>(PT_NO_TAG, [&] { return Lookup(name); });
}

uint16_t FindTag(const char* name) {
    return Guarded<uint16_t>(PT_NO_TAG, [&] { return Lookup(name); });
}

int16_t GetTagValue(uint16_t handle, PT_TIME* time, uint16_t* status, double* value) {
    return Guarded<int16_t>(0, [&] {
        const bool read = TheLink().ReadTag(handle, [&](const TagView& v) {
            // An absent tag, or one whose last value could not be read, fails the read; its
            // message can still be read through GetTagMessage.
            if (!v.tag || v.tag->unreadableValue) return false;
            FillTime(v.tag->valueTime, time);
            if (status) *status = v.tag->status;
            if (value) *value = v.tag->value;
            return true;
        });
        return read ? 1 : 0;
    });
}

int16_t GetTagMessage(uint16_t handle, PT_TIME* time, uint16_t* status, char* text) {
    // A null buffer fails before the link is touched; time and status may be null.
    if (!text) return 0;
    return Guarded<int16_t>(0, [&] {
        const bool read = TheLink().ReadTag(handle, [&](const TagView& v) {
            if (!v.tag) return false;
            // The message has its own time, separate from the value's.
            FillTime(v.tag->messageTime, time);
            if (status) *status = v.tag->status;
            CopyText(v.tag->message, text);
            return true;
        });
        return read ? 1 : 0;
    });
}

int16_t SetTagValue(uint16_t handle, const PT_TIME* time, uint16_t statusMask, uint16_t statusBits,
                    double* value, int32_t client) {
    // Checked before the link so a write the runtime would refuse is never sent: a null value or a
    // time outside the calendar returns 0.
    if (!value || !TakenTime(time)) return 0;
    return Guarded<int16_t>(0, [&] {
        return TheLink().WriteFor(handle,
                                  [&](uint16_t r) {
                                      // The request line is built from the number WriteFor passes
                                      // in, then the time token, mask, bits, value and client,
                                      // separated by spaces.
                                      return "SETV " + std::to_string(r) + ' ' + TimeToken(time) + ' ' +
                                             std::to_string(statusMask) + ' ' + std::to_string(statusBits) +
                                             ' ' + HexvaneWire::FormatNumber(*value) + ' ' +
                                             std::to_string(client);
                                  })
                   ? 1
                   : 0;
    });
}

int16_t SetTagMessage(uint16_t handle, const PT_TIME* time, uint16_t statusMask, uint16_t statusBits,
                      const char* text, int32_t client) {
    // A text the runtime would refuse is not sent.
    if (!text || std::strlen(text) > HexvaneWire::MaxText || !TakenTime(time)) return 0;
    return Guarded<int16_t>(0, [&] {
        return TheLink().WriteFor(handle,
                                  [&](uint16_t r) {
                                      return "SETM " + std::to_string(r) + ' ' + TimeToken(time) + ' ' +
                                             std::to_string(statusMask) + ' ' + std::to_string(statusBits) +
                                             ' ' + HexvaneWire::EncodeText(text) + ' ' +
                                             std::to_string(client);
                                  })
                   ? 1
                   : 0;
    });
}

int16_t SetAdviseCallback(int32_t client, PT_ADVISE_CALLBACK callback) {
    return Guarded<int16_t>(0, [&] {
        // The callback is set before the link is checked, so it stays set even when 0 is returned;
        // clearing it with null always answers 1.
        TheLink().SetCallback(client, callback);
        if (!callback) return 1;
        return TheLink().Reachable() ? 1 : 0;
    });
}

int16_t TagAdvise(uint16_t handle, int32_t client, int32_t index) {
    return Guarded<int16_t>(0, [&] { return TheLink().Advise(handle, client, index); });
}

int16_t TagUnadvise(uint16_t handle, int16_t adviseId) {
    return Guarded<int16_t>(0, [&] { return TheLink().Unadvise(handle, adviseId); });
}

void PtSetWaitHook(PT_WAIT_HOOK hook) {
    TheLink().SetWaitHook(hook);
}

int16_t PtIsLinkLost(void) {
    return TheLink().State().IsLost() ? 1 : 0;
}

uint32_t PtLinkGeneration(void) {
    return TheLink().State().Generation();
}

int16_t PtIsTagPresent(uint16_t handle) {
    return TheLink().IsPresent(handle) ? 1 : 0;
}

int16_t PtTagFaultText(uint16_t handle, char* text) {
    return Guarded<int16_t>(0, [&] {
        int16_t kind = 0;
        TheLink().ReadTag(handle, [&](const TagView& v) {
            // A tag the library does not take (untaken) is reported before an unreadable value;
            // when neither holds, `text` is left as it was.
            if (v.untaken)
                kind = 2;
            else if (v.tag && v.tag->unreadableValue)
                kind = 1;
            if (text && kind != 0)
                CopyText(kind == 2 ? std::string(v.untaken) : *v.tag->unreadableValue, text);
            return true;
        });
        return kind;
    });
}

int16_t PtIsAdviseInForce(int16_t adviseId) {
    return TheLink().AdviseInForce(adviseId);
}

int64_t PtMsSinceHeard(void) {
    return TheLink().State().MsSinceHeard();
}

uint32_t PtLinkFault(char* text) {
    // Emptied before the guarded part so the host finds an empty text also when that part fails.
    if (text) text[0] = '\0';
    return Guarded<uint32_t>(0, [&] {
        std::string why;
        const uint32_t number = TheLink().State().Fault(&why);
        if (text) CopyCut(why, text);
        return number;
    });
}

int16_t PtIsChangeKnown(void) {
    return TheLink().ChangeKnown();
}

int16_t PtSetTagValueIf(uint16_t handle, double expected, const PT_TIME* time, uint16_t statusMask,
                        uint16_t statusBits, double* value, int32_t client) {
    if (!value || !TakenTime(time)) return 0;
    return Guarded<int16_t>(0, [&] {
        return TheLink().WriteFor(handle,
                                  [&](uint16_t r) {
                                      // Like SETV, with the expected value placed before the time
                                      // token.
                                      return "SETVIF " + std::to_string(r) + ' ' +
                                             HexvaneWire::FormatNumber(expected) + ' ' + TimeToken(time) +
                                             ' ' + std::to_string(statusMask) + ' ' +
                                             std::to_string(statusBits) + ' ' +
                                             HexvaneWire::FormatNumber(*value) + ' ' + std::to_string(client);
                                  })
                   ? 1
                   : 0;
    });
}

int16_t PtTakeWriteFault(uint16_t* handle, char* text) {
    if (text) text[0] = '\0';
    return Guarded<int16_t>(0, [&] {
        std::string why;
        uint16_t h = 0;
        const int16_t kind = TheLink().TakeWriteFault(&h, &why);
        // On 0 *handle stays untouched and the text stays as emptied above.
        if (kind != 0 && handle) *handle = h;
        if (kind != 0 && text) CopyCut(why, text);
        return kind;
    });
}

int16_t PtTakeLostChanges(uint16_t* handle, uint32_t* count) {
    return Guarded<int16_t>(0, [&] { return TheLink().TakeLost(handle, count); });
}

int16_t PtTakeLinkNotice(char* text) {
    if (text) text[0] = '\0';
    return Guarded<int16_t>(0, [&] {
        std::string notice;
        if (!TheLink().TakeNotice(&notice)) return 0;
        if (text) CopyCut(notice, text);
        return 1;
    });
}

int16_t PtChangeUnknownWhy(void) {
    return TheLink().UnknownWhy();
}

int16_t PtTagAdviseKept(uint16_t handle, int32_t client, int32_t index) {
    return Guarded<int16_t>(0, [&] { return TheLink().AdviseKept(handle, client, index); });
}

}  // extern "C"
