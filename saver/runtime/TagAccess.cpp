/*
 * Loads a tag-manager shared library at run time with dlopen and dlsym into one process-wide
 * function table, then wraps each entry so that a missing function gives a fixed fallback (false,
 * 0, -1, nothing, or a plainer advise or write) instead of a call through null. Nine functions are
 * required and a load fails without any one of them; the rest are optional and stay null when
 * absent. Reads and writes convert between the library's PT_TIME record and the program's double
 * dates, and a write's status text is parsed into bits and a mask from a keyword table. Nothing
 * answers until LoadTagLibrary or SetTagLibrary has filled the table, and ResetTagLibrary returns
 * every wrapper to its fallback.
 */
#include "saver/runtime/TagAccess.h"

#include <dlfcn.h>

#include <QByteArray>
#include <QFile>
#include <QStringList>
#include <cstring>

#include "common/DateUtil.h"

namespace {

// The one table every wrapper reads; it is replaced whole by LoadTagLibrary, SetTagLibrary and
// ResetTagLibrary, and a null member means the wrapper returns its fallback.
TagLibraryApi g_api;
void* g_handle = nullptr;

// Looks up one symbol into its slot; on failure it names that symbol in error. Chained with && in
// LoadTagLibrary, only the first missing name is reported and no later lookup is tried.
template <typename Fn>
bool Take(void* lib, const char* name, Fn& slot, QString* error) {
    slot = reinterpret_cast<Fn>(dlsym(lib, name));
    if (slot) return true;
    if (error)
        *error = QStringLiteral("The tag-manager library has no function [%1].").arg(QLatin1String(name));
    return false;
}

// A keyword sets `bits` inside `mask`; `group` indexes the per-group counts in ParseTagStatus so
// that each group is named at most once. Quality uses the low three bits (mask 7), alarm bits 4 to
// 6 (mask 112).
struct StatusKeyword {
    const char* word;
    uint16_t bits;
    uint16_t mask;
    int group;
};

// quality, fault, alarm, acknowledge
constexpr StatusKeyword kStatusWords[] = {
    {"UNKNOWN", 0, 7, 0},    {"UNCERTAIN", 1, 7, 0},  {"OFFLINE", 2, 7, 0},    {"ONLINE", 3, 7, 0},
    {"FAULT", 8, 8, 1},      {"NOFAULT", 0, 8, 1},    {"NOALARM", 0, 112, 2},  {"HIALARM", 16, 112, 2},
    {"LOALARM", 32, 112, 2}, {"HHALARM", 48, 112, 2}, {"LLALARM", 64, 112, 2}, {"ACK", 128, 128, 3},
    {"NOACK", 0, 128, 3},
};

}  // namespace

namespace TagAccess {

bool LoadTagLibrary(const QString& path, QString* error) {
    // RTLD_NOW resolves the library's own dependencies at load, so a broken file fails here with
    // dlerror's text rather than at a later call; RTLD_LOCAL keeps its symbols out of the global
    // namespace.
    void* lib = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        if (error) *error = QString::fromLocal8Bit(dlerror());
        return false;
    }
    // Filled locally so that a failed load leaves the table in use untouched.
    TagLibraryApi api;
    const bool ok =
        Take(lib, "RegisterTag", api.RegisterTag, error) && Take(lib, "FindTag", api.FindTag, error) &&
        Take(lib, "GetTagValue", api.GetTagValue, error) &&
        Take(lib, "GetTagMessage", api.GetTagMessage, error) &&
        Take(lib, "SetTagValue", api.SetTagValue, error) &&
        Take(lib, "SetTagMessage", api.SetTagMessage, error) &&
        Take(lib, "SetAdviseCallback", api.SetAdviseCallback, error) &&
        Take(lib, "TagAdvise", api.TagAdvise, error) && Take(lib, "TagUnadvise", api.TagUnadvise, error);
    if (!ok) {
        dlclose(lib);
        return false;
    }
    // Optional functions: dlsym gives null for one the library lacks, which each wrapper below
    // reads as "does not tell".
    api.SetWaitHook = reinterpret_cast<decltype(api.SetWaitHook)>(dlsym(lib, "PtSetWaitHook"));
    api.IsLinkLost = reinterpret_cast<decltype(api.IsLinkLost)>(dlsym(lib, "PtIsLinkLost"));
    api.LinkGeneration = reinterpret_cast<decltype(api.LinkGeneration)>(dlsym(lib, "PtLinkGeneration"));
    api.IsTagPresent = reinterpret_cast<decltype(api.IsTagPresent)>(dlsym(lib, "PtIsTagPresent"));
    api.TagFaultText = reinterpret_cast<decltype(api.TagFaultText)>(dlsym(lib, "PtTagFaultText"));
    api.MsSinceHeard = reinterpret_cast<decltype(api.MsSinceHeard)>(dlsym(lib, "PtMsSinceHeard"));
    api.LinkFault = reinterpret_cast<decltype(api.LinkFault)>(dlsym(lib, "PtLinkFault"));
    api.IsAdviseInForce = reinterpret_cast<decltype(api.IsAdviseInForce)>(dlsym(lib, "PtIsAdviseInForce"));
    api.IsChangeKnown = reinterpret_cast<decltype(api.IsChangeKnown)>(dlsym(lib, "PtIsChangeKnown"));
    api.SetTagValueIf = reinterpret_cast<decltype(api.SetTagValueIf)>(dlsym(lib, "PtSetTagValueIf"));
    api.TakeWriteFault = reinterpret_cast<decltype(api.TakeWriteFault)>(dlsym(lib, "PtTakeWriteFault"));
    api.TakeLostChanges = reinterpret_cast<decltype(api.TakeLostChanges)>(dlsym(lib, "PtTakeLostChanges"));
    api.TakeLinkNotice = reinterpret_cast<decltype(api.TakeLinkNotice)>(dlsym(lib, "PtTakeLinkNotice"));
    api.ChangeUnknownWhy = reinterpret_cast<decltype(api.ChangeUnknownWhy)>(dlsym(lib, "PtChangeUnknownWhy"));
    api.TagAdviseKept = reinterpret_cast<decltype(api.TagAdviseKept)>(dlsym(lib, "PtTagAdviseKept"));
    g_api = api;
    g_handle = lib;  // stays loaded for the life of the process
    return true;
}

void SetTagLibrary(const TagLibraryApi& api) {
    g_api = api;
}

void ResetTagLibrary() {
    g_api = TagLibraryApi{};
}

// Judged by FindTag alone, so a table given to SetTagLibrary without FindTag reads as not loaded.
bool IsTagLibraryLoaded() {
    return g_api.FindTag != nullptr;
}

void SetLinkWaitHook(PT_WAIT_HOOK hook) {
    if (g_api.SetWaitHook) g_api.SetWaitHook(hook);
}

bool IsLinkLost() {
    return g_api.IsLinkLost && g_api.IsLinkLost() != 0;
}

// Both this and IsLinkLost are false when the library lacks PtIsLinkLost, so one is not the
// negation of the other.
bool IsLinkWhole() {
    return g_api.IsLinkLost && g_api.IsLinkLost() == 0;
}

uint32_t LinkGeneration() {
    return g_api.LinkGeneration ? g_api.LinkGeneration() : 0;
}

bool TellsLinkGeneration() {
    return g_api.LinkGeneration != nullptr;
}

std::optional<bool> IsTagPresent(uint16_t handle) {
    if (!g_api.IsTagPresent) return std::nullopt;
    return g_api.IsTagPresent(handle) != 0;
}

int TagFaultText(uint16_t handle, QString& text) {
    if (!g_api.TagFaultText) return 0;
    // One byte more than the library's buffer, all zeroed: when the library fills every
    // PT_MESSAGE_BUFFER_BYTES byte, the last byte still ends the text for strlen.
    char buffer[PT_MESSAGE_BUFFER_BYTES + 1];
    std::memset(buffer, 0, sizeof buffer);
    const int16_t kind = g_api.TagFaultText(handle, buffer);
    // Any other kind returns 0 and leaves text as it was.
    if (kind != 1 && kind != 2) return 0;
    text = QString::fromUtf8(buffer, static_cast<qsizetype>(std::strlen(buffer)));
    return kind;
}

std::optional<int> IsAdviseInForce(int16_t adviseId) {
    if (!g_api.IsAdviseInForce) return std::nullopt;
    return g_api.IsAdviseInForce(adviseId);
}

int64_t MsSinceHeard() {
    return g_api.MsSinceHeard ? g_api.MsSinceHeard() : -1;
}

uint32_t LinkFault(QString* text) {
    if (!g_api.LinkFault) return 0;
    char buffer[PT_MESSAGE_BUFFER_BYTES + 1];
    std::memset(buffer, 0, sizeof buffer);
    const uint32_t number = g_api.LinkFault(buffer);
    // The text is written whenever the caller asks, also when the number is 0.
    if (text) *text = QString::fromUtf8(buffer, static_cast<qsizetype>(std::strlen(buffer)));
    return number;
}

int16_t IsChangeKnown() {
    return g_api.IsChangeKnown ? g_api.IsChangeKnown() : -1;
}

int16_t ChangeUnknownWhy() {
    return g_api.ChangeUnknownWhy ? g_api.ChangeUnknownWhy() : 0;
}

bool DeliversOnAdvise() {
    return g_api.IsChangeKnown != nullptr;
}

int TakeWriteFault(uint16_t& handle, QString& text) {
    if (!g_api.TakeWriteFault) return 0;
    char buffer[PT_MESSAGE_BUFFER_BYTES + 1];
    std::memset(buffer, 0, sizeof buffer);
    // Read into locals so that the caller's handle and text change only for kind 1 or 2.
    uint16_t h = 0;
    const int16_t kind = g_api.TakeWriteFault(&h, buffer);
    if (kind != 1 && kind != 2) return 0;
    handle = h;
    text = QString::fromUtf8(buffer, static_cast<qsizetype>(std::strlen(buffer)));
    return kind;
}

int TakeLostChanges(uint16_t& handle, uint32_t& count) {
    if (!g_api.TakeLostChanges) return 0;
    uint16_t h = 0;
    uint32_t n = 0;
    // As in TakeWriteFault, the outputs change only for reason 1 or 2.
    const int16_t reason = g_api.TakeLostChanges(&h, &n);
    if (reason != 1 && reason != 2) return 0;
    handle = h;
    count = n;
    return reason;
}

bool TakeLinkNotice(QString& text) {
    if (!g_api.TakeLinkNotice) return false;
    char buffer[PT_MESSAGE_BUFFER_BYTES + 1];
    std::memset(buffer, 0, sizeof buffer);
    if (g_api.TakeLinkNotice(buffer) == 0) return false;
    text = QString::fromUtf8(buffer, static_cast<qsizetype>(std::strlen(buffer)));
    return true;
}

bool KeepsAdvisesWithoutWaiting() {
    return g_api.TagAdviseKept != nullptr;
}

}  // namespace TagAccess

uint16_t FindTagHandle(const QString& name) {
    // PT_NO_TAG without a library, the same as a name it does not know.
    if (!g_api.FindTag) return PT_NO_TAG;
    return g_api.FindTag(name.toUtf8().constData());
}

uint16_t RegisterTagHandle(const QString& name) {
    if (!g_api.RegisterTag) return PT_NO_TAG;
    return g_api.RegisterTag(name.toUtf8().constData());
}

void ResolveTagID(xTag& tag) {
    tag.ID =
        tag.Name.isEmpty() ? static_cast<int16_t>(-1) : static_cast<int16_t>(RegisterTagHandle(tag.Name));
}

// Status is passed through as a signed 16-bit value; the time goes through TagTimeToDate and its
// per-thread cache.
bool ReadTagValue(uint16_t handle, double& value, double& time, int16_t& status) {
    if (!g_api.GetTagValue) return false;
    PT_TIME t{};
    uint16_t st = 0;
    double v = 0;
    if (g_api.GetTagValue(handle, &t, &st, &v) == 0) return false;
    value = v;
    status = static_cast<int16_t>(st);
    time = TagTimeToDate(t);
    return true;
}

bool ReadTagMessage(uint16_t handle, QString& text, double& time, int16_t& status) {
    if (!g_api.GetTagMessage) return false;
    // 81 blanks; the rest of the buffer stays NUL so that a full buffer still ends.
    char buffer[PT_MESSAGE_BUFFER_BYTES + 1];
    std::memset(buffer, 0, sizeof buffer);
    std::memset(buffer, ' ', PT_MESSAGE_CHARS);
    PT_TIME t{};
    uint16_t st = 0;
    if (g_api.GetTagMessage(handle, &t, &st, buffer) == 0) return false;
    // Ends the text at the extra byte again, whatever the library wrote there.
    buffer[PT_MESSAGE_BUFFER_BYTES] = '\0';
    text = QString::fromUtf8(buffer, static_cast<qsizetype>(std::strlen(buffer)));
    status = static_cast<int16_t>(st);
    time = TagTimeToDate(t);
    return true;
}

namespace {

// What every write passes: the status bits and mask of the keyword text and the time record (0:
// now); false for a status text that is not valid.
struct WriteArgs {
    // `mask` selects the status bits a write sets and `bits` holds their values; an empty status
    // text gives mask 0.
    uint16_t bits = 0, mask = 0;
    PT_TIME time{};
    bool Make(double date, const QString& status) {
        if (!ParseTagStatus(status, bits, mask)) return false;
        // The status is checked first: an invalid keyword text fails the write before any time is
        // made.
        DateToTagTime(date == 0 ? DateUtil::Now() : date, time);
        return true;
    }
};

}  // namespace

// A bad status fails the write even when the library is loaded; the value is copied because the
// library takes a pointer to it.
bool WriteTagValue(uint16_t handle, double value, double time, const QString& status, int32_t client) {
    WriteArgs a;
    if (!a.Make(time, status) || !g_api.SetTagValue) return false;
    double v = value;
    return g_api.SetTagValue(handle, &a.time, a.mask, a.bits, &v, client) != 0;
}

bool WriteTagValueIf(uint16_t handle, double expected, double value, double time, const QString& status,
                     int32_t client) {
    // Without PtSetTagValueIf the value is written unconditionally and `expected` is not checked.
    if (!g_api.SetTagValueIf) return WriteTagValue(handle, value, time, status, client);
    WriteArgs a;
    if (!a.Make(time, status)) return false;
    double v = value;
    return g_api.SetTagValueIf(handle, expected, &a.time, a.mask, a.bits, &v, client) != 0;
}

bool WriteTagMessage(uint16_t handle, const QString& text, double time, const QString& status,
                     int32_t client) {
    WriteArgs a;
    if (!a.Make(time, status) || !g_api.SetTagMessage) return false;
    return g_api.SetTagMessage(handle, &a.time, a.mask, a.bits, text.toUtf8().constData(), client) != 0;
}

bool CallSetAdviseCallback(int32_t client, PT_ADVISE_CALLBACK callback) {
    if (!g_api.SetAdviseCallback) return false;
    return g_api.SetAdviseCallback(client, callback) != 0;
}

int16_t CallTagAdvise(uint16_t handle, int32_t client, int32_t index) {
    // 0 without a library.
    if (!g_api.TagAdvise) return 0;
    return g_api.TagAdvise(handle, client, index);
}

int16_t CallTagAdviseKept(uint16_t handle, int32_t client, int32_t index) {
    if (!g_api.TagAdviseKept) return CallTagAdvise(handle, client, index);
    return g_api.TagAdviseKept(handle, client, index);
}

bool CallTagUnadvise(uint16_t handle, int16_t adviseId) {
    if (!g_api.TagUnadvise) return false;
    return g_api.TagUnadvise(handle, adviseId) != 0;
}

QString FormatTagTime(const PT_TIME& time) {
    // Pads to two digits: month 7 reads as 07; the year is left unpadded.
    auto two = [](int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    return QString::number(time.wYear) + u'/' + two(time.wMonth) + u'/' + two(time.wDay) + u' ' +
           two(time.wHour) + u':' + two(time.wMinute) + u':' + two(time.wSecond);
}

// The cache is thread_local, so threads never share it; only fields down to the second are
// compared, so milliseconds never make a miss. Fields that do not form a date give 0, and that 0
// is cached as well.
double TagTimeToDate(const PT_TIME& time) {
    // The date its text (FormatTagTime) reads as, without going through the text. The tags of a
    // record mostly share their time: the last one is kept.
    thread_local PT_TIME last{};
    thread_local double lastDate = 0;
    if (time.wYear == last.wYear && time.wMonth == last.wMonth && time.wDay == last.wDay &&
        time.wHour == last.wHour && time.wMinute == last.wMinute && time.wSecond == last.wSecond)
        return lastDate;
    DateUtil::Fields f;
    f.year = time.wYear;
    f.month = time.wMonth;
    f.day = time.wDay;
    f.hour = time.wHour;
    f.minute = time.wMinute;
    f.second = time.wSecond;
    lastDate = DateUtil::FromFields(f).value_or(0.0);
    last = time;
    return lastDate;
}

void DateToTagTime(double date, PT_TIME& time) {
    // A date that DateUtil cannot split gives an all-zero record; milliseconds are always 0, as
    // tag times are whole seconds.
    const auto f = DateUtil::ToFields(date);
    if (!f) {
        time = PT_TIME{};
        return;
    }
    time.wYear = static_cast<uint16_t>(f->year);
    time.wMonth = static_cast<uint16_t>(f->month);
    time.wDayOfWeek = static_cast<uint16_t>(f->weekday);
    time.wDay = static_cast<uint16_t>(f->day);
    time.wHour = static_cast<uint16_t>(f->hour);
    time.wMinute = static_cast<uint16_t>(f->minute);
    time.wSecond = static_cast<uint16_t>(f->second);
    time.wMilliseconds = 0;
}

// Example: "online, hialarm" becomes the words ONLINE (bits 3, mask 7) and HIALARM (bits 16, mask
// 112), giving status 19 and mask 119. Blank text succeeds with mask 0, a write that sets no
// status bits.
bool ParseTagStatus(const QString& text, uint16_t& status, uint16_t& mask) {
    // Cleared first so that a failure leaves both outputs 0.
    status = 0;
    mask = 0;
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) return true;
    // Commas and spaces both separate words, and empty pieces are dropped, so "ACK,,NOFAULT" is
    // two words.
    const QStringList words = trimmed.toUpper().replace(u',', u' ').split(u' ', Qt::SkipEmptyParts);
    int named[4] = {0, 0, 0, 0};
    uint16_t bits = 0, m = 0;
    for (const QString& w : words) {
        const StatusKeyword* found = nullptr;
        for (const auto& k : kStatusWords)
            if (w == QLatin1String(k.word)) found = &k;
        if (!found) return false;
        // NOFAULT and NOACK clear their single flag bit; other words OR their bits in.
        if (found->bits == 0 && (found->mask == 8 || found->mask == 128))
            bits = static_cast<uint16_t>(bits & ~found->mask);
        else
            bits = static_cast<uint16_t>(bits | found->bits);
        m = static_cast<uint16_t>(m | found->mask);
        ++named[found->group];
    }
    // A group named twice fails even with the same word, e.g. "HIALARM LOALARM" or "ACK ACK".
    for (int n : named)
        if (n > 1) return false;
    status = bits;
    mask = m;
    return true;
}
