/*
 * Keeps the tag data bank, a vector of entries for the control and status role tags, and ties it
 * to the runtime's advise calls. PrepareTagDataBank builds the entries through AddTagRole, which
 * stores each role item as a text line in the entry's ActionLists. RegisterXTag installs the
 * change callback, plans field snapshots and advises every entry. RegisterUndefinedTags looks up
 * missing handles again on a new connection. Callers reach entries only by 1-based index through
 * TagBankEntry, and the status-tag writes use the same index.
 */
#include "saver/runtime/TagDataPoolUtil.h"

#include <QStringList>
#include <chrono>
#include <vector>

#include "common/DateUtil.h"
#include "common/Numbers.h"
#include "common/ProgramHooks.h"
#include "common/ProgramState.h"
#include "common/Texts.h"
#include "saver/SaverState.h"
#include "saver/runtime/FieldValues.h"
#include "saver/runtime/SaverWindow.h"
#include "saver/runtime/TagAccess.h"
#include "saver/runtime/TagLinkUtil.h"
#include "saver/runtime/xTagQueueUtil.h"
#include "saver/writers/RecordSql.h"
#include "saver/writers/WriterUtil.h"

namespace {

// AddTagRole and ResetTagDataBank keep Saver().TagDataBankCount equal to this vector's size, and
// TagBankEntry checks against both.
std::vector<tagDataBank> g_bank;  // position 0 is entry 1

const TextPair kUndefinedText{"Please define the tags.", "圖控系統中未定義下列Tag, 請再次確認！"};
const TextPair kUndefinedRoles{"Tags: ", ""};
const TextPair kUndefinedFields{"Field tags: ", "存檔欄位的Tag: "};
const TextPair kUndefinedField{"%1 (save group [%2], field [%3])", "%1 (存檔群組 [%2], 欄位 [%3])"};
const TextPair kUndefinedRole{"%1 (save group [%2], %3)", "%1 (存檔群組 [%2], %3)"};
const TextPair kUndefinedSystemRole{"%1 (%2)", "%1 (%2)"};
const TextPair kUndefinedTitle{"Warnning - Tags donot be defined", "警告 - Tag 在圖控中未定義"};

// The kind becomes the middle part of a role item: a DataType of "Message" in any case gives
// "MSG", and anything else gives "VALUE".
QString RoleKind(const xTag& tag) {
    const QString t = tag.DataType.toUpper();
    return (t == QLatin1String("MSG") || t == QLatin1String("MESSAGE")) ? QStringLiteral("MSG")
                                                                        : QStringLiteral("VALUE");
}

// A tag with no name is skipped and its UserParm is left as it was. A named tag the runtime does
// not define gets UserParm 0, because AddTagRole returns 0 for it.
void AddRoleIfNamed(xTag& tag, int16_t group, const char* role) {
    if (tag.Name.isEmpty()) return;
    tag.UserParm = AddTagRole(tag, group, QLatin1String(role));
}

// The text of the warning on undefined tags; empty when every named tag is defined.
QString UndefinedTagsText() {
    ProgramState& st = State();
    QStringList missing;
    // Each tag is named with its role, a group's also with its group: one name may serve several.
    const auto undefined = [](const xTag& t) { return !t.IsDefined() && !t.Name.isEmpty(); };
    // A name that serves several roles is listed once per role, since every role of every group is
    // checked on its own.
    for (int16_t g = 1; g <= st.SaveGroupCount; ++g) {
        xSvcSettings& s = st.Group(g).S();
        const std::pair<const xTag*, const char*> roles[] = {
            {&s.dbSEnableTag, "dbSEnableTag"},
            {&s.dbSTriggerTag, "dbSTriggerTag"},
            {&s.dbSNumRecordsSavedTag, "dbSNumRecordsSavedTag"},
            {&s.dbSPurgeTag, "dbSPurgeTag"},
            {&s.dbSDirTag, "dbSDirTag"},
            {&s.dbSFileNameTag, "dbSFileNameTag"},
            {&s.dbSCSVDirTag, "dbSCSVDirTag"},
            {&s.dbSCSVFileNameTag, "dbSCSVFileNameTag"}};
        for (const auto& [tag, role] : roles)
            if (undefined(*tag))
                missing << Tx(kUndefinedRole).arg(tag->Name, s.SaveGroupName, QLatin1String(role));
    }
    // System tags belong to no group, so they use the format without a group name.
    const std::pair<const xTag*, const char*> system[] = {{&st.StopTag, "dbSStopTag"},
                                                          {&st.AliveTag, "dbSAliveTag"},
                                                          {&st.DuringSavingTag, "dbSDuringSavingTag"}};
    for (const auto& [tag, role] : system)
        if (undefined(*tag)) missing << Tx(kUndefinedSystemRole).arg(tag->Name, QLatin1String(role));
    // Field tags too: a field whose tag is not defined records -1 in every record.
    QStringList fields;
    for (int16_t g = 1; g <= st.SaveGroupCount; ++g) {
        SaveGroupRecord& grp = st.Group(g);
        for (int j = 1; j <= grp.FieldCount; ++j) {
            const xField& f = grp.F(j);
            // Fields without a tag name and record-time fields are skipped.
            if (f.TagName.isEmpty() || RecordSql::KindOf(f) == RecordSql::FieldKind::RecordTime) continue;
            // TagID is stored signed, so it is widened to the handle's unsigned type before the
            // comparison. RegisterUndefinedTags stores the handle with the opposite cast.
            if (static_cast<uint16_t>(f.TagID) == PT_NO_TAG)
                fields << Tx(kUndefinedField).arg(f.TagName, grp.S().SaveGroupName, f.FieldName);
        }
    }
    // An empty result is what WarnUndefinedTags takes as nothing to warn about.
    if (missing.isEmpty() && fields.isEmpty()) return {};
    QString text = Tx(kUndefinedText);
    if (!missing.isEmpty()) text += QStringLiteral("\r\n") + Tx(kUndefinedRoles) + missing.join(u',');
    if (!fields.isEmpty())
        text += QStringLiteral("\r\n") + Tx(kUndefinedFields) + fields.join(QStringLiteral(", "));
    return text;
}

// Advises every bank entry with a handle that can be advised and no advise kept (at start all of
// them; later those that were defined since, or whose new advise the runtime refused). After start
// an advise never waits for the runtime: the library keeps it and tells later whether it is in
// force.
void AdviseTags(bool atStart) {
    const int32_t count = Saver().TagDataBankCount;
    for (int32_t i = 1; i <= count; ++i) {
        tagDataBank* e = TagBankEntry(i);
        // Skips missing entries, handles outside 1 to 32767 (the default 65535 among them), and
        // entries whose last advise returned a nonzero result.
        if (!e || !IsAdvisable(*e) || e->xUnadviseTagID != 0) continue;
        if (atStart && State().DebugLevel > 0)
            MsgBox(QStringLiteral("i=%1,myTagID=%2,myTagName=%3").arg(i).arg(e->xTagID).arg(e->xTagName),
                   MsgStyle::OkOnly, QStringLiteral("Ledgrix"));
        // The bank index i is handed to the advise call. The tag manager passes it back with each
        // change, so the callback can find this entry.
        e->xUnadviseTagID = atStart ? CallTagAdvise(e->xTagID, Window().ClientHandle(), i)
                                    : CallTagAdviseKept(e->xTagID, Window().ClientHandle(), i);
        // The time is stamped only for a later advise that returned nonzero while the library
        // keeps advises without waiting. In every other case it is 0, which means no such advise.
        e->AdvisedAt = !atStart && e->xUnadviseTagID != 0 && TagAccess::KeepsAdvisesWithoutWaiting()
                           ? DateUtil::Now()
                           : 0;
        // Set only for a successful advise when the library delivers on advise, so that the first
        // delivery is read as the tag's state, not as a change.
        e->AwaitingFirstState = e->xUnadviseTagID != 0 && TagAccess::DeliversOnAdvise();
    }
}

}  // namespace

// A steady clock keeps the bank's waits unaffected when the wall clock is set.
int64_t SteadyMilliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool IsAdvisable(const tagDataBank& entry) {
    // A handle of 0 or anything above 32767 is never advised.
    return entry.xTagID >= 1 && entry.xTagID <= 32767;
}

tagDataBank* TagBankEntry(int32_t index) {
    // For example, index 0 or TagDataBankCount + 1 gives null, as does any index past the vector
    // when the count is out of step with it.
    if (index < 1 || index > Saver().TagDataBankCount || index > static_cast<int32_t>(g_bank.size()))
        return nullptr;
    return &g_bank[static_cast<size_t>(index - 1)];
}

void ResetTagDataBank() {
    g_bank.clear();
    Saver().TagDataBankCount = 0;
    // Field snapshots are also cleared here; RegisterXTag and RegisterUndefinedTags plan them
    // again.
    ForgetFieldSnapshots();
}

std::vector<TagRole> TagRoles(const tagDataBank& entry) {
    std::vector<TagRole> roles;
    // Example: the line "3,VALUE=dbSTriggerTag" gives group 3 and role "DBSTRIGGERTAG". A line
    // without '=' gives an empty role, and a group that cannot be read gives 0.
    for (const QString& line : entry.ActionLists.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)) {
        const int eq = line.indexOf(u'=');
        const QString left = eq < 0 ? line : line.left(eq);
        TagRole r;
        r.group = Numbers::ToInt16(Numbers::LeadingNumber(left.section(u',', 0, 0))).value_or(0);
        if (eq >= 0) r.role = line.mid(eq + 1).toUpper();
        roles.push_back(r);
    }
    return roles;
}

int32_t AddTagRole(xTag& tag, int16_t group, const QString& roleName) {
    const QString item = QString::number(group) + u',' + RoleKind(tag) + u'=' + roleName;
    if (!tag.IsDefined()) return 0;
    // Names are compared with case counting. A tag serving several roles keeps one entry, gains
    // one item per role, and returns the same index each time.
    for (size_t i = 0; i < g_bank.size(); ++i) {
        tagDataBank& e = g_bank[i];
        if (e.xTagName == tag.Name) {
            if (!e.ActionLists.isEmpty()) e.ActionLists += QLatin1String("\r\n");
            e.ActionLists += item;
            return static_cast<int32_t>(i + 1);
        }
    }
    // When the bank is full, a new tag gets 0, the same as an undefined one.
    if (static_cast<int32_t>(g_bank.size()) >= kTagDataBankSize) return 0;
    tagDataBank e;
    e.xTagName = tag.Name;
    e.xTagID = tag.Handle();
    e.ActionLists = item;
    g_bank.push_back(e);
    // A new entry's index is the vector's new size. For example, the third distinct tag gets 3.
    Saver().TagDataBankCount = static_cast<int32_t>(g_bank.size());
    return Saver().TagDataBankCount;
}

namespace {

// Each role tag of the workstation (group 0) and of its groups, with its group and role, in the
// bank's order.
template <typename Visit>
void ForEachRoleTag(Visit visit) {
    ProgramState& st = State();
    // System tags come first, so on a fresh bank the first three named and defined system tags
    // take the lowest indices. CSV tags are not visited and get no entry.
    visit(st.AliveTag, 0, "dbSAliveTag");
    visit(st.DuringSavingTag, 0, "dbSDuringSavingTag");
    visit(st.StopTag, 0, "dbSStopTag");
    for (int16_t g = 1; g <= st.SaveGroupCount; ++g) {
        xSvcSettings& s = st.Group(g).S();
        visit(s.dbSEnableTag, g, "dbSEnableTag");
        visit(s.dbSTriggerTag, g, "dbSTriggerTag");
        visit(s.dbSDirTag, g, "dbSDirTag");
        visit(s.dbSFileNameTag, g, "dbSFileNameTag");
        visit(s.dbSNumRecordsSavedTag, g, "dbSNumRecordsSavedTag");
        visit(s.dbSPurgeTag, g, "dbSPurgeTag");
    }
}

}  // namespace

void PrepareTagDataBank() {
    ForEachRoleTag([](xTag& tag, int16_t group, const char* role) { AddRoleIfNamed(tag, group, role); });
}

namespace {

// The warning on the tags the runtime does not define: a log line and a box beside the window.
void WarnUndefinedTags() {
    const QString text = UndefinedTagsText();
    if (text.isEmpty()) return;
    // The log line swaps CR LF for spaces so the warning stays on one line; the box keeps the line
    // breaks.
    WriteLog(WriterUtil::NowText() + QStringLiteral(" | Warning | Ledgrix.System | ") +
             QString(text).replace(QStringLiteral("\r\n"), QStringLiteral(" ")));
    MsgNotice(text, MsgStyle::Information | MsgStyle::OkOnly, Tx(kUndefinedTitle));
}

}  // namespace

void CheckTagValue() {
    // While no runtime answers, no tag can be found, and none is called undefined: the tags are
    // checked once a runtime answers.
    const bool unanswered = TagAccess::IsLinkLost();
    // LinkView keeps whether the check waited, so CheckTagValueWhenAnswered warns once after a
    // runtime answers.
    LinkView::UndefinedTagsListed(unanswered);
    if (!unanswered) WarnUndefinedTags();
}

void CheckTagValueWhenAnswered() {
    if (LinkView::TakeUndefinedTagsListedUnanswered()) WarnUndefinedTags();
}

bool SetTagAdviseCallback() {
    return CallSetAdviseCallback(Window().ClientHandle(), &TagChangeCallback);
}

void RegisterXTag() {
    // A failed callback install is reported, but registration continues and the entries are still
    // advised.
    if (!SetTagAdviseCallback())
        MsgNotice(QStringLiteral("SetAdvisecallback Error"), MsgStyle::OkOnly, QStringLiteral("Ledgrix"));
    const int32_t count = Saver().TagDataBankCount;
    if (State().DebugLevel > 0)
        MsgBox(QStringLiteral("aTagDataBank_l=") + QString::number(count), MsgStyle::OkOnly,
               QStringLiteral("Ledgrix"));
    // What each trigger's callback reads is known before its first change can come.
    PlanFieldSnapshots();
    AdviseTags(true);
}

void RegisterUndefinedTags() {
    ProgramState& st = State();
    const auto again = [](xTag& tag, int16_t group, const char* role) {
        // Only named tags that still have no handle are looked up again.
        if (tag.Name.isEmpty() || tag.IsDefined()) return;
        ResolveTagID(tag);
        // CSV tags are passed with no role: they get a handle but no bank entry.
        if (role) AddRoleIfNamed(tag, group, role);
    };
    ForEachRoleTag(again);
    for (int16_t g = 1; g <= st.SaveGroupCount; ++g) {
        SaveGroupRecord& grp = st.Group(g);
        xSvcSettings& s = grp.S();
        again(s.dbSCSVDirTag, g, nullptr);
        again(s.dbSCSVFileNameTag, g, nullptr);
        for (int j = 1; j <= grp.FieldCount; ++j) {
            xField& f = grp.F(j);
            // Only field tags still without a handle are looked up again; record-time fields are
            // skipped here too.
            if (!f.TagName.isEmpty() && RecordSql::KindOf(f) != RecordSql::FieldKind::RecordTime &&
                static_cast<uint16_t>(f.TagID) == PT_NO_TAG)
                f.TagID = static_cast<int16_t>(FindTagHandle(f.TagName));
        }
    }
    // Snapshots are planned again because field and trigger handles may have changed just above.
    PlanFieldSnapshots();
    // Later advises go through the kept path, and entries whose advise result is nonzero are left
    // alone.
    AdviseTags(false);
}

void AdviseRefusedTags() {
    AdviseTags(false);
}

void UnadviseAllTags() {
    for (int32_t i = 1; i <= Saver().TagDataBankCount; ++i) {
        tagDataBank* e = TagBankEntry(i);
        if (!e) continue;
        // The handle is looked up by name instead of taken from xTagID, and entries the runtime no
        // longer finds are skipped.
        const uint16_t h = FindTagHandle(e->xTagName);
        if (h != PT_NO_TAG) CallTagUnadvise(h, e->xUnadviseTagID);
    }
}

namespace {

// The handle of bank entry i, looked up again when it was missing; PT_NO_TAG when there is none.
uint16_t StatusTagHandle(int32_t index) {
    tagDataBank* e = TagBankEntry(index);
    if (!e) return PT_NO_TAG;
    // A handle found here is stored in the entry, so later writes skip the lookup.
    if (e->xTagID == PT_NO_TAG) e->xTagID = FindTagHandle(e->xTagName);
    return e->xTagID;
}

}  // namespace

bool WriteStatusTag(int32_t index, double value) {
    const uint16_t h = StatusTagHandle(index);
    // Without a handle nothing is sent and the result is false.
    return h != PT_NO_TAG && WriteTagValue(h, value, 0, QString(), Window().ClientHandle());
}

bool ResetStatusTag(int32_t index, double actedOn) {
    const uint16_t h = StatusTagHandle(index);
    // Sends 0 only if the tag still holds actedOn; a false result means nothing was sent.
    return h != PT_NO_TAG && WriteTagValueIf(h, actedOn, 0, 0, QString(), Window().ClientHandle());
}
