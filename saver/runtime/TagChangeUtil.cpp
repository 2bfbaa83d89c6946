#include "saver/runtime/TagChangeUtil.h"

#include <QStringList>
#include <map>
#include <memory>
#include <utility>

#include "common/DateUtil.h"
#include "common/Numbers.h"
#include "common/ProgramHooks.h"
#include "common/ProgramState.h"
#include "common/Texts.h"
#include "saver/SaverState.h"
#include "saver/runtime/FieldValues.h"
#include "saver/runtime/LedgrixMain.h"
#include "saver/runtime/LedgrixRuntimeUtil.h"
#include "saver/runtime/SaverWindow.h"
#include "saver/runtime/TagAccess.h"
#include "saver/runtime/TagDataPoolUtil.h"
#include "saver/runtime/TagLinkUtil.h"
#include "saver/runtime/xTagQueueUtil.h"
#include "saver/writers/WriterUtil.h"
#include "saver/writers/Writers.h"

namespace {

constexpr double kNoValueYet = -9999.99;

const TextPair kUnknownOne{
    " | Warning | Ledgrix.System | A change of %1 came with others; its value is unknown.",
    " | Warning | Ledgrix.System | %1 的一次變化與其他變化同時到達，其值無法得知。"};
const TextPair kUnknownMany{
    " | Warning | Ledgrix.System | %2 changes of %1 came with others; their values are unknown.",
    " | Warning | Ledgrix.System | %1 的 %2 次變化與其他變化同時到達，其值無法得知。"};
// A change whose state the library could not tell, alone in its drain: why.
const TextPair kUnknownWhy[] = {
    {" | Warning | Ledgrix.System | The state of a change of %1 could not be told; its value is unknown.",
     " | Warning | Ledgrix.System | 無法得知 %1 的一次變化的狀態，其值無法得知。"},
    {" | Warning | Ledgrix.System | A change of %1 came before its state; its value is unknown.",
     " | Warning | Ledgrix.System | %1 的一次變化在其狀態之前到達，其值無法得知。"},
    {" | Warning | Ledgrix.System | A change of %1 came after the states of its moment were given up, as "
     "the saver could not keep up; its value is unknown.",
     " | Warning | Ledgrix.System | %1 "
     "的一次變化到達時，其當時的狀態已因存檔程式來不及處理而被捨棄，其值無法得知。"},
    {" | Warning | Ledgrix.System | A change of %1 had a change number that cannot be right; its value is "
     "unknown.",
     " | Warning | Ledgrix.System | %1 的一次變化的變化編號不可能正確，其值無法得知。"}};
const TextPair kLateAfterUnknown{
    " | Warning | Ledgrix.System | %1=%2 when read after a change of unknown value: acted on.",
    " | Warning | Ledgrix.System | %1=%2 為一次未知值的變化之後讀到的值: 已據以處理。"};
const TextPair kLateAfterLost{
    " | Warning | Ledgrix.System | %1=%2 when read after changes that were not recorded: acted on.",
    " | Warning | Ledgrix.System | %1=%2 為未記錄的變化之後讀到的值: 已據以處理。"};
const TextPair kNotKeptUpOne{
    " | Warning | Ledgrix.System | A change of %1 was not recorded: the saver could not keep up.",
    " | Warning | Ledgrix.System | %1 的一次變化未被記錄: 存檔程式來不及處理。"};
const TextPair kNotKeptUpMany{
    " | Warning | Ledgrix.System | %2 changes of %1 were not recorded: the saver could not keep up.",
    " | Warning | Ledgrix.System | %1 的 %2 次變化未被記錄: 存檔程式來不及處理。"};
const TextPair kReadAfreshOne{
    " | Warning | Ledgrix.System | A change of %1 was not recorded: the runtime's change numbers could "
    "not be right, and its tags were read afresh.",
    " | Warning | Ledgrix.System | %1 的一次變化未被記錄: 圖控系統的變化編號不可能正確，已重新讀取其 Tag。"};
const TextPair kReadAfreshMany{
    " | Warning | Ledgrix.System | %2 changes of %1 were not recorded: the runtime's change numbers could "
    "not be right, and its tags were read afresh.",
    " | Warning | Ledgrix.System | %1 的 %2 次變化未被記錄: 圖控系統的變化編號不可能正確，已重新讀取其 "
    "Tag。"};
// How long the state of a control tag is read after a change of unknown value, or changes lost:
// the state line of a change the runtime told first comes within it.
constexpr int64_t kLateStateMs = 3000;
// Changes of a tag not recorded are summed up this often while more come.
constexpr long long kNotRecordedSeconds = 10;
const TextPair kTriggerFirst{"%1=%2 when first heard: a trigger found set records nothing.",
                             "%1=%2 為首次收到的值: 已設定的觸發不產生記錄。"};
const TextPair kPurgeFirst{"%1=%2 when first heard: a purge request found set purges nothing.",
                           "%1=%2 為首次收到的值: 已設定的清除要求不執行清除。"};
const TextPair kLeftOne{"A change of %1 came before the end and was not recorded (%2).",
                        "%1 的一次變化在結束前到達，未被記錄 (%2)。"};
const TextPair kLeftMany{"%3 changes of %1 came before the end and were not recorded (%2).",
                         "%1 的 %3 次變化在結束前到達，未被記錄 (%2)。"};
const TextPair kUnknownValue{"unknown", "未知"};

// The changes of the drain under way not yet handled: an end during the drain names them.
const std::vector<xTag>* g_changes = nullptr;
size_t g_next = 0;

QString Stamp(double date) {
    return DateUtil::Format(date, QStringLiteral("yyyy/MM/dd HH:mm:ss AMPM"));
}

QString GroupLine(double time, const char* level, int16_t g, const QString& text) {
    return Stamp(time) + QStringLiteral(" | ") + QLatin1String(level) + QStringLiteral(" | Ledgrix.") +
           State().Group(g).R().ModuleName + QStringLiteral(" | ") + text;
}

void ShowNextSaveTime(int16_t g, const QString& text) {
    if (g == Saver().ShownGroupIndex && Window().Exists()) Window().ShowNextSaveTime(text);
}

void HandleEnable(int16_t g, double v, double tagTime) {
    SaveGroupRecord& grp = State().Group(g);
    xSvcSettings& s = grp.S();
    xRuntimeInfo& r = grp.R();
    WriteLog(GroupLine(tagTime, "Message", g, s.dbSEnableTag.Name + u'=' + Numbers::NumberText(v)));
    if (v == 0) {
        r.SetDisableDBAppend(true);
        if (r.SaveTimeInterval > 0) {
            if (r.CountinuousOverrunCount > 0) {
                const QString first = r.IsHighSpeedSaver ? r.FirstOverrunTimeWithMilliSeconds.FormatString(
                                                               QStringLiteral("yyyy/MM/dd HH:mm:ss.ms AMPM"))
                                                         : Stamp(r.FirstOverrunTime);
                WriteLog(GroupLine(DateUtil::Now(), "Warning", g,
                                   QStringLiteral("[Overrun ") + first + QStringLiteral("] Loss ") +
                                       QString::number(r.CountinuousOverrunCount) +
                                       QStringLiteral(" times records. (DisableLedgrix)")));
            }
            ShowNextSaveTime(g, QStringLiteral("(None)"));
        }
    } else {
        r.SetDisableDBAppend(false);
        r.IsFirstSaveTime = true;
        if (r.SaveTimeInterval > 0) {
            r.CountinuousOverrunCount = 0;
            if (r.IsHighSpeedSaver) {
                DatetimeWithMilliSeconds now;
                now.SetNow();
                r.SetupNextTargetSaveTimeWithMilliSeconds(now);
                ShowNextSaveTime(g, r.TargetSaveTimeWithMilliSeconds.FormatString(
                                        QStringLiteral("yyyy/MM/dd HH:mm:ss.ms AMPM")));
            } else {
                r.SetupNextTargetSaveTime(DateUtil::Now());
                ShowNextSaveTime(g, Stamp(r.TargetSaveTime));
            }
        }
    }
    // The connection is closed or prepared once the work under way on the group's target (a
    // record waiting for its server) has ended.
    if (s.dbSCloseConnectionWhileDisabled == 1) {
        if (v == 0) {
            CloseTargetConnection(g).Detach();
        } else {
            WriteLog(
                GroupLine(DateUtil::Now(), "Message", g, QStringLiteral("Prepare database connection.")));
            if (s.dbSDataBaseRootDir.isEmpty())
                PrepareDB(g, false).Detach();
            else
                PrepareRootDir(g).Detach();
        }
    }
}

// The trigger's record, of the field values of the moment its change was taken when the callback
// read them, also when it finds its target busy and is kept for later; the trigger is written back
// to 0 once the record has ended, unless it holds a later value by then.
ado::Task<void> RecordOnTrigger(int32_t i, int16_t g, double v, double tagTime,
                                std::shared_ptr<const FieldSnapshot> snapshot) {
    const double t1 = DateUtil::Now();
    const bool takes = snapshot != nullptr;
    if (takes) UseFieldSnapshot(g, std::move(snapshot));
    ado::Task<void> record = DBAppend(g, t1);
    // The record has taken its field values before its first wait, or takes none: no other record
    // of the group may find this one's snapshot while it waits.
    if (takes) UseFieldSnapshot(g, nullptr);
    co_await std::move(record);
    ResetStatusTag(i, v);
    const double t2 = DateUtil::Now();
    SaveGroupRecord& grp = State().Group(g);
    if (WriterUtil::IsExcelTarget(grp.S()))
        WriteLog(GroupLine(tagTime, "Message", g,
                           QStringLiteral("Set ") + grp.S().dbSTriggerTag.Name +
                               QStringLiteral(" = 0. Trigger task spends ") +
                               QString::number(DateUtil::SecondsBetween(t1, t2)) + QStringLiteral(" Secs.")));
    grp.R().LastdbSTriggerTagValue = 0;
}

void HandleTrigger(int32_t i, int16_t g, double v, double tagTime,
                   std::shared_ptr<const FieldSnapshot> snapshot) {
    SaveGroupRecord& grp = State().Group(g);
    const QString& name = grp.S().dbSTriggerTag.Name;
    xRuntimeInfo& r = grp.R();
    const double p = r.LastdbSTriggerTagValue;
    if (p == kNoValueYet || v == 0) {
        // The value found when the tag is first heard only primes the trigger: one that is set is named.
        r.LastdbSTriggerTagValue = v;
        if (p == kNoValueYet && v != 0)
            WriteLog(GroupLine(tagTime, "Warning", g, Tx(kTriggerFirst).arg(name, Numbers::NumberText(v))));
        return;
    }
    WriteLog(GroupLine(tagTime, "Message", g, name + u'=' + Numbers::NumberText(v)));
    RecordOnTrigger(i, g, v, tagTime, std::move(snapshot)).Detach();
}

// The requested purge; the purge tag is written back to 0 once it has ended, unless it holds a
// later value by then.
ado::Task<void> PurgeOnRequest(int32_t i, int16_t g, int16_t keepDays, double v) {
    co_await PurgeDatabase(g, keepDays);
    ResetStatusTag(i, v);
    State().Group(g).R().LastdbSPurgeTagValue = 0;
}

void HandlePurge(int32_t i, int16_t g, double v, double tagTime) {
    SaveGroupRecord& grp = State().Group(g);
    xSvcSettings& s = grp.S();
    xRuntimeInfo& r = grp.R();
    const double p = r.LastdbSPurgeTagValue;
    if (!(p != kNoValueYet && p <= 0 && v == 1)) {
        r.LastdbSPurgeTagValue = v;
        if (p == kNoValueYet && v != 0)
            WriteLog(GroupLine(tagTime, "Warning", g,
                               Tx(kPurgeFirst).arg(s.dbSPurgeTag.Name, Numbers::NumberText(v))));
        return;
    }
    const double k = s.dbSPurgeKeepDays;
    const QString what = s.dbSPurgeTag.Name + u'=' + Numbers::NumberText(v) +
                         QStringLiteral(", PurgeKeepDays=") + Numbers::NumberText(k);
    if (k == -1) {
        WriteLog(GroupLine(DateUtil::Now(), "Warning", g, u'[' + what + QStringLiteral("] Is Error!")));
    } else {
        WriteLog(GroupLine(DateUtil::Now(), "Message", g, what));
        PurgeOnRequest(i, g, Numbers::ToInt16(k).value_or(-1), v).Detach();
        return;
    }
    ResetStatusTag(i, v);
    r.LastdbSPurgeTagValue = 0;
}

// How a tag's value reached the saver: with its change; as the state its advise found (the enable
// tag acts only when it would change the group, the stop tag only on 1, as at start, where both
// were read already); or read after a change of unknown value (only what acts on that state: no
// trigger, a purge only on a request, the enable tag only when it would change the group).
enum class Heard { Change, FoundOnAdvise, LateState };

bool IsControlRole(const TagRole& item) {
    return item.role == QLatin1String("DBSENABLETAG") || item.role == QLatin1String("DBSPURGETAG") ||
           item.role == QLatin1String("DBSSTOPTAG");
}

bool HasControlRole(const tagDataBank& entry) {
    for (const TagRole& item : TagRoles(entry))
        if (IsControlRole(item)) return true;
    return false;
}

// Whether the role acts on a state read late (v), and so whether the state is worth acting on.
bool ActsOnLateState(const TagRole& item, double v) {
    const int16_t g = item.group;
    const bool groupRole = g >= 1 && g <= State().SaveGroupCount;
    if (item.role == QLatin1String("DBSSTOPTAG")) return v != 0;
    if (!groupRole) return false;
    const xRuntimeInfo& r = State().Group(g).R();
    if (item.role == QLatin1String("DBSENABLETAG")) return (v != 0) == r.IsDisableDBAppend;
    if (item.role == QLatin1String("DBSPURGETAG")) {
        const double p = r.LastdbSPurgeTagValue;
        return p != kNoValueYet && p <= 0 && v == 1;
    }
    return false;
}

// Every role of bank entry i with the value v that the tag had at `time`.
void HandleRoles(int32_t i, const tagDataBank& entry, double v, double time, Heard heard,
                 const std::shared_ptr<const FieldSnapshot>& snapshot) {
    // The tag time as its text reads: a whole second (as tag times are) reads as itself.
    const double tagTime = DateUtil::IsWholeSecond(time)
                               ? time
                               : DateUtil::Parse(DateUtil::Format(time, QStringLiteral("Short Date")) + u' ' +
                                                 DateUtil::Format(time, QStringLiteral("Long Time")))
                                     .value_or(time);
    int16_t lastGroup = -1;
    // Every role line is handled, however many the tag has.
    for (const TagRole& item : TagRoles(entry)) {
        const int16_t g = item.group;
        lastGroup = g;
        if (heard == Heard::LateState && !ActsOnLateState(item, v)) continue;
        const bool groupRole = g >= 1 && g <= State().SaveGroupCount;
        if (item.role == QLatin1String("DBSENABLETAG") && groupRole) {
            if (heard == Heard::FoundOnAdvise && (v != 0) == !State().Group(g).R().IsDisableDBAppend)
                continue;
            HandleEnable(g, v, tagTime);
        } else if (item.role == QLatin1String("DBSTRIGGERTAG") && groupRole) {
            HandleTrigger(i, g, v, tagTime, snapshot);
        } else if (item.role == QLatin1String("DBSPURGETAG") && groupRole) {
            HandlePurge(i, g, v, tagTime);
        } else if (item.role == QLatin1String("DBSSTOPTAG")) {
            if (v != 0 && (heard != Heard::FoundOnAdvise || v == 1)) {
                WriteLog(Stamp(DateUtil::Now()) + QStringLiteral(" | Message | Ledgrix.System | Set ") +
                         State().StopTag.Name + u'=' + Numbers::NumberText(v));
                ResetStatusTag(i, v);
                LedgrixMain::EndInOrder();
            }
        }
    }
    if (lastGroup == Saver().ShownGroupIndex) RefreshTagView();
}

// A control tag's state is read from the next drain on (a change of unknown value, changes lost).
void ReadStateLater(tagDataBank& entry, bool lost) {
    if (!HasControlRole(entry)) return;
    entry.StateReadUntilMs = SteadyMilliseconds() + kLateStateMs;
    entry.StateAfterLost = lost;
}

// The bank entry of a handle; null when the bank has none.
tagDataBank* BankEntryOfHandle(uint16_t handle) {
    for (int32_t i = 1; i <= Saver().TagDataBankCount; ++i)
        if (tagDataBank* e = TagBankEntry(i); e && e->xTagID == handle) return e;
    return nullptr;
}

// The changes of a drain, known while the drain handles them (g_next: the first not yet handled).
struct HandlingDrain {
    explicit HandlingDrain(const std::vector<xTag>& changes) : before_(g_changes), beforeNext_(g_next) {
        g_changes = &changes;
    }
    ~HandlingDrain() {
        g_changes = before_;
        g_next = beforeNext_;
    }
    HandlingDrain(const HandlingDrain&) = delete;
    HandlingDrain& operator=(const HandlingDrain&) = delete;

  private:
    const std::vector<xTag>* before_;
    size_t beforeNext_;
};

}  // namespace

void ProcessTagChange(int32_t& index) {
    const int32_t i = index;
    tagDataBank* entry = TagBankEntry(i);
    if (!entry || entry->xTagID == PT_NO_TAG) return;
    double v = 0, time = 0;
    int16_t status = 0;
    // A value that cannot be read while the link is up is the tag's fault, named; no role is
    // handled either way.
    const bool ok = ReadTagValue(entry->xTagID, v, time, status);
    if (NoteTagRead(ok, entry->xTagID, entry->xTagName) == ReadFault::Link) SetLinkState(false, true);
    if (!ok) return;
    HandleRoles(i, *entry, v, time, Heard::Change, nullptr);
}

void ProcessTagChanges(const std::vector<xTag>& changes) {
    const HandlingDrain handling(changes);
    for (size_t k = 0; k < changes.size(); ++k) {
        g_next = k + 1;
        const xTag& change = changes[k];
        const int32_t i = change.UserParm;
        tagDataBank* entry = TagBankEntry(i);
        if (!entry) continue;
        entry->xTagDateTime = change.DateTime;
        if (entry->xTagID == PT_NO_TAG) continue;
        const bool first = std::exchange(entry->AwaitingFirstState, false);
        if (change.ChangeKnown == 0) {
            // Changes whose state the library could not tell (a runtime that sent them out of
            // order, or too many at once): named, never given another change's value. A stop,
            // enable or purge tag acts on its state once a read tells it.
            const size_t from = k;
            while (k + 1 < changes.size() && changes[k + 1].UserParm == i && changes[k + 1].ChangeKnown == 0)
                ++k;
            g_next = k + 1;
            const int n = static_cast<int>(k - from + 1);
            entry->xTagDateTime = changes[k].DateTime;
            ReadStateLater(*entry, false);
            // Only changes of the same tag in the same drain are others it came with.
            bool withOthers = n > 1;
            for (size_t o = 0; o < changes.size() && !withOthers; ++o)
                withOthers = (o < from || o > k) && changes[o].UserParm == i;
            const int16_t why = change.UnknownWhy >= 1 && change.UnknownWhy <= 3 ? change.UnknownWhy : 0;
            WriteLog(WriterUtil::NowText() + (!withOthers ? Tx(kUnknownWhy[why]).arg(entry->xTagName)
                                              : n == 1    ? Tx(kUnknownOne).arg(entry->xTagName)
                                                          : Tx(kUnknownMany).arg(entry->xTagName).arg(n)));
            continue;
        }
        // A change heard with its own state tells the state itself.
        entry->StateReadUntilMs = 0;
        // The state this change delivered could not be read: the tag's fault, named (a later value
        // is not this change's), or the link's.
        if (NoteTagRead(change.ValueRead, entry->xTagID, entry->xTagName) == ReadFault::Link)
            SetLinkState(false, true);
        if (!change.ValueRead) continue;
        HandleRoles(i, *entry, change.Value, change.ValueTime, first ? Heard::FoundOnAdvise : Heard::Change,
                    change.Snapshot);
    }
}

void ActOnLateStates() {
    const int64_t now = SteadyMilliseconds();
    for (int32_t i = 1; i <= Saver().TagDataBankCount; ++i) {
        tagDataBank* entry = TagBankEntry(i);
        if (!entry || entry->StateReadUntilMs == 0) continue;
        if (now > entry->StateReadUntilMs || entry->xTagID == PT_NO_TAG) {
            entry->StateReadUntilMs = 0;
            continue;
        }
        double v = 0, time = 0;
        int16_t status = 0;
        if (!ReadTagValue(entry->xTagID, v, time, status)) continue;
        bool acts = false;
        for (const TagRole& item : TagRoles(*entry)) acts = acts || ActsOnLateState(item, v);
        if (!acts) continue;
        entry->StateReadUntilMs = 0;
        WriteLog(WriterUtil::NowText() + Tx(entry->StateAfterLost ? kLateAfterLost : kLateAfterUnknown)
                                             .arg(entry->xTagName, Numbers::NumberText(v)));
        HandleRoles(i, *entry, v, time, Heard::LateState, nullptr);
    }
}

void NameChangesNotRecorded(bool atEnd) {
    const auto line = [](const QString& name, int reason, uint64_t n) {
        const bool one = n == 1;
        const TextPair& text =
            reason == 2 ? (one ? kReadAfreshOne : kReadAfreshMany) : (one ? kNotKeptUpOne : kNotKeptUpMany);
        WriteLog(WriterUtil::NowText() + (one ? Tx(text).arg(name) : Tx(text).arg(name).arg(n)));
    };
    const auto count = [](tagDataBank& entry, int reason, uint64_t n) {
        entry.NotRecorded[reason - 1] += n;
        ReadStateLater(entry, true);
    };
    for (const auto& [index, n] : xTagQueueUtil::TakeChangesNotQueued())
        if (tagDataBank* entry = TagBankEntry(index)) count(*entry, 1, n);
    uint16_t handle = 0;
    uint32_t n = 0;
    // A bounded number a pass: a library that never stops telling holds up nothing.
    for (int k = 0, reason = 0; k < 4096 && (reason = TagAccess::TakeLostChanges(handle, n)) != 0; ++k) {
        if (tagDataBank* entry = BankEntryOfHandle(handle))
            count(*entry, reason, n);
        else
            line(QString::number(handle), reason, n);  // no tag of the saver's: named at once
    }
    // A flood the library cannot hold is named once and then summed up, not a line a pass.
    const double now = DateUtil::Now();
    for (int32_t i = 1; i <= Saver().TagDataBankCount; ++i) {
        tagDataBank* entry = TagBankEntry(i);
        for (int r = 0; entry && r < 2; ++r) {
            const double named = entry->NotRecordedNamedAt[r];
            const long long since = named == 0 ? kNotRecordedSeconds : DateUtil::SecondsBetween(named, now);
            if (entry->NotRecorded[r] == 0 || !(atEnd || since < 0 || since >= kNotRecordedSeconds)) continue;
            line(entry->xTagName, r + 1, entry->NotRecorded[r]);
            entry->NotRecorded[r] = 0;
            entry->NotRecordedNamedAt[r] = now;
        }
    }
}

void NameChangesLeft() {
    NameChangesNotRecorded(true);
    std::vector<xTag> left;
    if (g_changes) left.assign(g_changes->begin() + static_cast<std::ptrdiff_t>(g_next), g_changes->end());
    g_changes = nullptr;
    for (xTag& e : xTagQueueUtil::TakeEntriesLeft()) left.push_back(std::move(e));
    // Per group, the trigger values that would have made records.
    std::map<int16_t, QStringList> named;
    std::map<int16_t, double> last;
    for (const xTag& change : left) {
        const tagDataBank* entry = TagBankEntry(change.UserParm);
        if (!entry || entry->xTagID == PT_NO_TAG) continue;
        for (const TagRole& item : TagRoles(*entry)) {
            const int16_t g = item.group;
            if (item.role != QLatin1String("DBSTRIGGERTAG") || g < 1 || g > State().SaveGroupCount) continue;
            double& p = last.try_emplace(g, State().Group(g).R().LastdbSTriggerTagValue).first->second;
            const bool known = change.ChangeKnown != 0 && change.ValueRead;
            if (known && (p == kNoValueYet || change.Value == 0)) {
                p = change.Value;
                continue;
            }
            named[g] << (known ? Numbers::NumberText(change.Value) : Tx(kUnknownValue));
            if (known) p = change.Value;
        }
    }
    for (const auto& [g, values] : named) {
        const QString& name = State().Group(g).S().dbSTriggerTag.Name;
        const QString list = values.join(QStringLiteral(", "));
        WriteLog(GroupLine(DateUtil::Now(), "Warning", g,
                           values.size() == 1
                               ? Tx(kLeftOne).arg(name, list)
                               : Tx(kLeftMany).arg(name, list, QString::number(values.size()))));
    }
}
