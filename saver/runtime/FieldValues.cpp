#include "saver/runtime/FieldValues.h"

#include <algorithm>
#include <map>
#include <optional>

#include "common/DateUtil.h"
#include "common/ProgramState.h"
#include "common/SettingUtil.h"
#include "saver/SaverState.h"
#include "saver/runtime/LedgrixRuntimeUtil.h"
#include "saver/runtime/SaverWindow.h"
#include "saver/runtime/TagAccess.h"
#include "saver/runtime/TagDataPoolUtil.h"
#include "saver/runtime/TagLinkUtil.h"
#include "saver/runtime/xTagQueueUtil.h"
#include "saver/writers/RecordSql.h"

QString NotDefinedTagTime() {
    PT_TIME t{};
    t.wYear = 1995;
    t.wMonth = 1;
    t.wDay = 1;
    t.wSecond = 1;
    return FormatTagTime(t);
}

namespace {

// What the callback of each bank entry reads (position 0 unused); replaced whole, under the
// queue's lock.
struct SnapshotPlan {
    std::vector<std::vector<TagReading>> byIndex;
};
std::shared_ptr<const SnapshotPlan> g_plan;
// The snapshots handed to the next record of each group (window thread).
std::map<int16_t, std::shared_ptr<const FieldSnapshot>> g_recordSnapshots;
// The connection whose first records look up the field tags without a handle, and when the first
// of them did (window thread).
std::optional<uint32_t> g_lookupsFor;
double g_lookupsFrom = 0;
// How long after a new connection the records look them up: the library answers a name it must
// ask the runtime about meanwhile.
constexpr long long kLookUpSeconds = 5;

// Whether a field tag without a handle is looked up for this record: for every record with a
// library that does not count its connections; else only in the first seconds of each connection
// (a tag the runtime lacks is not looked up again for every record).
bool LookUpMissingFieldTags() {
    if (!TagAccess::TellsLinkGeneration()) return true;
    const uint32_t generation = TagAccess::LinkGeneration();
    const double now = DateUtil::Now();
    if (g_lookupsFor != generation) {
        g_lookupsFor = generation;
        g_lookupsFrom = now;
    }
    const long long d = DateUtil::SecondsBetween(g_lookupsFrom, now);
    return d >= 0 && d < kLookUpSeconds;
}

// Reads the parts of a tag that are wanted; without a call while the link is lost.
void ReadTagState(TagReading& r, bool lost) {
    int16_t status = 0;
    if (r.wantValue) r.valueRead = !lost && ReadTagValue(r.handle, r.value, r.valueTime, status);
    if (r.wantMessage) r.messageRead = !lost && ReadTagMessage(r.handle, r.message, r.messageTime, status);
}

// Which parts of a field's tag a record reads.
void Want(TagReading& r, RecordSql::FieldKind kind) {
    if (kind == RecordSql::FieldKind::Value) r.wantValue = true;
    if (kind == RecordSql::FieldKind::Message || kind == RecordSql::FieldKind::TagTime) r.wantMessage = true;
}

// The first reading of a handle not below h, in readings sorted by handle.
template <typename Readings>
auto AtOrAfter(Readings& readings, uint16_t h) {
    return std::lower_bound(readings.begin(), readings.end(), h,
                            [](const TagReading& r, uint16_t x) { return r.handle < x; });
}

bool Has(const TagReading& r, RecordSql::FieldKind kind) {
    if (kind == RecordSql::FieldKind::Value) return r.wantValue;
    return kind == RecordSql::FieldKind::None || r.wantMessage;
}

}  // namespace

const TagReading* FieldSnapshot::Find(uint16_t handle) const {
    const auto it = AtOrAfter(readings, handle);
    return it != readings.end() && it->handle == handle ? &*it : nullptr;
}

void GetFieldValues(int16_t& group) {
    SaveGroupRecord& grp = State().Group(group);
    std::shared_ptr<const FieldSnapshot> snapshot;
    if (const auto it = g_recordSnapshots.find(group); it != g_recordSnapshots.end()) {
        snapshot = std::move(it->second);
        g_recordSnapshots.erase(it);
    }
    // While the library tells that the link is lost every read fails: the fields get their
    // failed-read values without a call, however many they are.
    const bool lost = TagAccess::IsLinkLost();
    bool linkFailed = false, planAgain = false;
    const bool lookUp = !lost && LookUpMissingFieldTags();
    for (int j = 1; j <= grp.FieldCount; ++j) {
        xField& f = grp.F(j);
        if (f.TagName.isEmpty()) continue;
        const RecordSql::FieldKind kind = RecordSql::KindOf(f);
        if (kind == RecordSql::FieldKind::RecordTime) {
            f.TagValue = Saver().ReferenceDateTime;
            continue;
        }
        const TagReading* taken = snapshot ? snapshot->Find(static_cast<uint16_t>(f.TagID)) : nullptr;
        TagReading now;
        if (!taken || !Has(*taken, kind)) {
            if (static_cast<uint16_t>(f.TagID) > 65534 && lookUp) {
                f.TagID = static_cast<int16_t>(FindTagHandle(f.TagName));
                planAgain = planAgain || static_cast<uint16_t>(f.TagID) != PT_NO_TAG;
            }
            now.handle = static_cast<uint16_t>(f.TagID);
            if (now.handle > 65534) {
                f.TagValue = QVariant::fromValue<int16_t>(-1);
                f.TagMessage.clear();
                f.TagTime = NotDefinedTagTime();
                continue;
            }
            Want(now, kind);
            ReadTagState(now, lost);
            taken = &now;
        }
        bool ok = false;
        double time = 0;
        if (kind == RecordSql::FieldKind::Value) {
            ok = taken->valueRead;
            time = taken->valueTime;
            f.TagValue = ok ? QVariant(taken->value) : QVariant::fromValue<int16_t>(0);
        } else if (kind == RecordSql::FieldKind::Message || kind == RecordSql::FieldKind::TagTime) {
            ok = taken->messageRead;
            time = taken->messageTime;
            if (kind == RecordSql::FieldKind::Message) f.TagMessage = ok ? taken->message : QString();
        }
        if (kind != RecordSql::FieldKind::None &&
            NoteTagRead(ok, taken->handle, f.TagName,
                        kind == RecordSql::FieldKind::Value ? TagPart::Value : TagPart::Message) ==
                ReadFault::Link)
            linkFailed = true;
        // A field of an unknown part reads nothing and gets the not-defined time.
        f.TagTime = ok ? QVariant(time) : QVariant(NotDefinedTagTime());
    }
    if (planAgain) PlanFieldSnapshots();
    // The record of reads that failed for the link comes after the line that names the outage.
    if (linkFailed && Saver().Link.IsOnline()) SetLinkState(false, false);
}

void PlanFieldSnapshots() {
    auto plan = std::make_shared<SnapshotPlan>();
    const int32_t count = Saver().TagDataBankCount;
    plan->byIndex.resize(static_cast<size_t>(count) + 1);
    ProgramState& st = State();
    for (int32_t i = 1; i <= count; ++i) {
        const tagDataBank* e = TagBankEntry(i);
        if (!e) continue;
        std::vector<TagReading>& reads = plan->byIndex[static_cast<size_t>(i)];
        for (const TagRole& role : TagRoles(*e)) {
            if (role.role != QLatin1String("DBSTRIGGERTAG") || role.group < 1 ||
                role.group > st.SaveGroupCount)
                continue;
            SaveGroupRecord& grp = st.Group(role.group);
            for (int j = 1; j <= grp.FieldCount; ++j) {
                const xField& f = grp.F(j);
                const RecordSql::FieldKind kind = RecordSql::KindOf(f);
                const auto h = static_cast<uint16_t>(f.TagID);
                if (f.TagName.isEmpty() || kind == RecordSql::FieldKind::RecordTime || h == 0 || h > 65534)
                    continue;
                auto it = AtOrAfter(reads, h);
                if (it == reads.end() || it->handle != h) {
                    it = reads.insert(it, TagReading{});
                    it->handle = h;
                }
                Want(*it, kind);
            }
        }
    }
    std::shared_ptr<const SnapshotPlan> made = std::move(plan);
    xTagQueueUtil::UnderQueueLock([&made] { g_plan.swap(made); });
}

std::shared_ptr<const FieldSnapshot> TakeFieldSnapshot(int32_t index) {
    std::shared_ptr<const SnapshotPlan> plan;
    if (!xTagQueueUtil::UnderQueueLock([&plan] { plan = g_plan; })) return nullptr;
    if (!plan || index < 1 || static_cast<size_t>(index) >= plan->byIndex.size()) return nullptr;
    const std::vector<TagReading>& reads = plan->byIndex[static_cast<size_t>(index)];
    if (reads.empty()) return nullptr;
    auto snapshot = std::make_shared<FieldSnapshot>();
    snapshot->readings = reads;
    for (TagReading& r : snapshot->readings) ReadTagState(r, false);
    return snapshot;
}

void UseFieldSnapshot(int16_t group, std::shared_ptr<const FieldSnapshot> snapshot) {
    if (snapshot)
        g_recordSnapshots[group] = std::move(snapshot);
    else
        g_recordSnapshots.erase(group);
}

void ForgetFieldSnapshots() {
    g_recordSnapshots.clear();
    g_lookupsFor.reset();
    xTagQueueUtil::UnderQueueLock([] { g_plan.reset(); });
}

bool GetTagRefData(const QString& reference, QString& kind, double& value, QString& message,
                   int16_t& readFlag) {
    kind.clear();
    if (reference.isEmpty()) {
        value = -1;
        message.clear();
        readFlag = 2;
        return false;
    }
    const int dot = reference.indexOf(u'.');
    const QString name = dot < 0 ? reference : reference.left(dot);
    const uint16_t h = FindTagHandle(name);
    if (h == PT_NO_TAG) return false;
    const QString part = dot < 0 ? QString() : reference.mid(dot + 1).toUpper();
    double time = 0;
    int16_t status = 0;
    if (dot < 0 || part == QLatin1String("VALUE")) {
        double v = 0;
        const bool ok = ReadTagValue(h, v, time, status);
        NoteTagRead(ok, h, name);
        value = ok ? v : -1;
        kind = QStringLiteral("VALUE");
        readFlag = ok ? 1 : 0;
    } else if (part == QLatin1String("MESSAGE") || part == QLatin1String("MSG")) {
        QString text;
        const bool ok = ReadTagMessage(h, text, time, status);
        NoteTagRead(ok, h, name, TagPart::Message);
        message = ok ? text : QString();
        kind = QStringLiteral("MSG");
        readFlag = ok ? 1 : 0;
    } else {
        readFlag = 0;
    }
    return true;
}

void RefreshTagView() {
    SaverWindow& window = Window();
    if (!window.Exists()) return;
    const QStringList references = window.TagViewTags();
    const int rows = std::min(9, static_cast<int>(references.size()));
    for (int row = 0; row < rows; ++row) {
        const QString& reference = references[row];
        if (reference.isEmpty()) continue;
        QString kind, message, shown;
        double value = 0;
        int16_t readFlag = 0;
        if (!GetTagRefData(reference, kind, value, message, readFlag)) {
            // A tag the HMI system does not define is no failed read.
            shown = QStringLiteral("圖控中未定義");
        } else {
            if (kind == QLatin1String("VALUE"))
                shown = Numbers::NumberText(value);
            else if (kind == QLatin1String("MSG"))
                shown = message;
            // A failed read is the link's only when the library says so (or does not tell).
            if (Saver().Link.IsOnline() && readFlag == 0 && !TagAccess::IsLinkWhole())
                SetLinkState(false, false);
        }
        window.ShowTagValue(row, shown);
    }
}

QString FormatNameWithTags(const QString& a, const QString& b, const QString& c) {
    if (b.isEmpty()) return a;
    QString out = a + QStringLiteral(" [") + b + u']';
    if (!c.isEmpty()) out += QStringLiteral(" [") + c + u']';
    return out;
}
