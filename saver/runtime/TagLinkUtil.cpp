#include "saver/runtime/TagLinkUtil.h"

#include <QStringList>
#include <utility>
#include <vector>

#include "common/DateUtil.h"
#include "common/ProgramHooks.h"
#include "common/ProgramState.h"
#include "common/RuntimeFolderCheck.h"
#include "common/Texts.h"
#include "saver/runtime/FieldValues.h"
#include "saver/runtime/LedgrixMain.h"
#include "saver/runtime/LedgrixRuntimeUtil.h"
#include "saver/runtime/SaverTexts.h"
#include "saver/runtime/SaverWindow.h"
#include "saver/runtime/TagAccess.h"
#include "saver/runtime/TagDataPoolUtil.h"
#include "saver/writers/RecordSql.h"
#include "saver/writers/WriterUtil.h"

namespace {

const TextPair kOnline{"（Online）", "（連線中）"};
const TextPair kOffline{"（Offline）", "（離線：與圖控系統的連線已中斷，請重新啟動 Ledgrix）"};
const TextPair kAskText{
    " | Error | Ledgrix.System | Connect to Hexvane is failure!\r\nWill you close the program?",
    " | Error | Ledgrix.System | 與 Hexvane 連線失敗!\r\n是否要結束程式?"};
const TextPair kAskTitle{"Connect to Hexvane is failure", "與 Hexvane 連線失敗"};
const TextPair kLinkBack{" | Message | Ledgrix.System | The link to Hexvane is back; it was lost for %1.",
                         " | Message | Ledgrix.System | 與 Hexvane 的連線已恢復，中斷了 %1。"};
const TextPair kNotHeardThere{" Not heard: %1.", " 未收到變化: %1。"};
const TextPair kMissed{
    " | Warning | Ledgrix.%1 | Changes of the %3 tag %2 while the link to Hexvane was lost may have been "
    "missed.",
    " | Warning | Ledgrix.%1 | 與 Hexvane 連線中斷期間，%3 Tag %2 的變化可能已遺漏。"};
const TextPair kTriggerRole{"trigger", "觸發"};
const TextPair kEnableRole{"enable", "啟用"};
const TextPair kPurgeRole{"purge", "清除"};
const TextPair kStopRole{"stop", "停止"};
const TextPair kKeepsFailing{
    " | Warning | Ledgrix.System | The link to Hexvane was lost again [%1]: it keeps failing, and further "
    "losses for this reason are summed up.",
    " | Warning | Ledgrix.System | 與 Hexvane 的連線再次中斷 [%1]: "
    "連線持續失敗，此原因的後續中斷將彙總記錄。"};
const TextPair kSilent{
    " | Warning | Ledgrix.System | Hexvane was silent for %1 from %2; records of that time hold the values "
    "last heard.",
    " | Warning | Ledgrix.System | Hexvane 自 %2 起沉默了 %1; 這段期間的記錄保存的是最後收到的值。"};
const TextPair kWriteFailed{" | Warning | Ledgrix.System | A write of %1 failed: %2.",
                            " | Warning | Ledgrix.System | 寫入 %1 失敗: %2。"};
const TextPair kWriteTaken{" | Message | Ledgrix.System | Writes of %1 are taken again.",
                           " | Message | Ledgrix.System | %1 的寫入已恢復。"};
const TextPair kOutages{
    " | Warning | Ledgrix.System | The link to Hexvane was lost %1 from %2 to %3 [%4], for %5 in all, "
    "and came back each time; changes of the trigger tags may have been missed.",
    " | Warning | Ledgrix.System | 與 Hexvane 的連線自 %2 至 %3 又中斷了 %1 [%4]，共中斷 %5，每次都已恢復；"
    "觸發 Tag 的變化可能已遺漏。"};
const TextPair kOnceMore{"1 more time", "1 次"};
const TextPair kMoreTimes{"%1 more times", "%1 次"};
const TextPair kUnreadable{" | Warning | Ledgrix.System | The tag %1 can not be read",
                           " | Warning | Ledgrix.System | 無法讀取 Tag %1"};
const TextPair kReceived{"; Hexvane sent [%1]", "; Hexvane 送來 [%1]"};
const TextPair kNotTaken{": %1", ": %1"};
const TextPair kLeft{
    " | Warning | Ledgrix.System | The tag %1 is no longer in Hexvane; it reads as failed "
    "until it is back.",
    " | Warning | Ledgrix.System | Hexvane 中已沒有 Tag %1; 在它回來之前都讀取失敗。"};
const TextPair kBack{" | Message | Ledgrix.System | The tag %1 is in Hexvane again.",
                     " | Message | Ledgrix.System | Tag %1 已回到 Hexvane。"};
const TextPair kNotHeard{" | Warning | Ledgrix.System | %1 is not heard: the runtime refused its advise",
                         " | Warning | Ledgrix.System | 收不到 %1 的變化: 圖控系統拒絕了它的通知要求"};
const TextPair kHeard{" | Message | Ledgrix.System | %1 is heard again",
                      " | Message | Ledgrix.System | 又收得到 %1 的變化"};
const TextPair kFullStop{".", "。"};
const TextPair kKeepsRefused{
    " | Warning | Ledgrix.System | %1 is not heard again: the runtime keeps refusing its advise, and further "
    "refusals are summed up.",
    " | Warning | Ledgrix.System | 又收不到 %1 的變化: 圖控系統一再拒絕它的通知要求，後續的拒絕將彙總記錄。"};
const TextPair kRefusals{
    " | Warning | Ledgrix.System | %1 was not heard %2 from %3 to %4, for %5 in all, and was heard again "
    "each "
    "time; its changes in those times may have been missed.",
    " | Warning | Ledgrix.System | 自 %3 至 %4 又收不到 %1 的變化 %2，共 "
    "%5，每次都已恢復；這段期間它的變化可能已遺漏。"};

// Outages of the same reason within this long after the link came back are counted.
constexpr long long kQuietSeconds = 60;
// A counted outage that lasts this long is logged in full.
constexpr long long kLongOutageSeconds = 10;
// Counted outages are summed up at least this often, whether they still go on or not.
constexpr long long kSummarySeconds = 60;
// A runtime not heard for longer than this, while the link holds, is named once it is heard again.
constexpr int64_t kSilentMs = 2000;
// Refused advises are made again this often.
constexpr long long kAdviseSeconds = 5;
// An advise kept without waiting is not taken for refused before the runtime can have answered it.
constexpr long long kAdviseAnswerSeconds = 6;
// The lost-link question is open, not answered yet.
bool g_asking = false;

// Whether `seconds` have passed since `since` (a clock that stepped back counts as passed).
bool Passed(double since, double now, long long seconds) {
    const long long d = DateUtil::SecondsBetween(since, now);
    return d < 0 || d >= seconds;
}

bool IsHandle(uint16_t h) {
    return h >= 1 && h < PT_NO_TAG;
}

// Every tag the saver holds a handle of, once: the tag data bank's, the fields' and the CSV
// folder and file-name tags.
std::vector<std::pair<uint16_t, QString>> HeldTags() {
    std::vector<std::pair<uint16_t, QString>> tags;
    const auto add = [&tags](uint16_t h, const QString& name) {
        if (!IsHandle(h)) return;
        for (const auto& t : tags)
            if (t.first == h) return;
        tags.emplace_back(h, name);
    };
    for (int32_t i = 1; i <= Saver().TagDataBankCount; ++i)
        if (const tagDataBank* e = TagBankEntry(i)) add(e->xTagID, e->xTagName);
    ProgramState& st = State();
    for (int16_t g = 1; g <= st.SaveGroupCount; ++g) {
        SaveGroupRecord& grp = st.Group(g);
        for (int j = 1; j <= grp.FieldCount; ++j) {
            const xField& f = grp.F(j);
            if (!f.TagName.isEmpty() && RecordSql::KindOf(f) != RecordSql::FieldKind::RecordTime)
                add(static_cast<uint16_t>(f.TagID), f.TagName);
        }
        for (const xTag* t : {&grp.S().dbSCSVDirTag, &grp.S().dbSCSVFileNameTag})
            if (t->IsDefined()) add(t->Handle(), t->Name);
    }
    return tags;
}

// The name of a tag the saver holds a handle of.
QString HeldTagName(uint16_t handle) {
    for (const auto& [h, name] : HeldTags())
        if (h == handle) return name;
    return QString::number(handle);
}

// The line naming a tag that cannot be read, with what the library tells of it.
QString UnreadableLine(uint16_t handle, const QString& name) {
    QString line = WriterUtil::NowText() + Tx(kUnreadable).arg(name);
    QString told;
    const int kind = TagAccess::TagFaultText(handle, told);
    if (kind == 1) line += Tx(kReceived).arg(told);
    if (kind == 2) line += Tx(kNotTaken).arg(told);
    return line + Tx(kFullStop);
}

}  // namespace

void LinkView::Online() {
    Saver().Link.online_ = true;
    Window().ShowLinkPicture(true);
    Window().ShowLinkStatus(Tx(kOnline));
}

void LinkView::Offline(bool ask) {
    SaverLink& l = Saver().Link;
    const double now = DateUtil::Now();
    // The outage counts from the last line heard from the runtime, once for the whole outage.
    if (l.online_ || l.offlineSince_ == 0) {
        const int64_t silent = TagAccess::MsSinceHeard();
        l.offlineSince_ = DateUtil::AddSeconds(now, silent > 0 ? -silent / 1000.0 : 0.0);
        l.lossAt_ = now;
        QString why;
        TagAccess::LinkFault(&why);
        l.quiet_ =
            !ask && l.lastBackAt_ != 0 && !Passed(l.lastBackAt_, now, kQuietSeconds) && why == l.loudReason_;
    }
    if (ask) l.quiet_ = false;
    l.online_ = false;
    SaverWindow& window = Window();
    window.ShowLinkPicture(false);
    RefreshTagView();
    window.ShowLinkStatus(Tx(kOffline));
    l.silentFrom_ = 0;  // a silence that became an outage is told as the outage
    if (l.quiet_) {
        l.faultSeen_ = TagAccess::LinkFault();
        // The first outage counted is told when it happens; the later ones in the summaries.
        if (!std::exchange(l.seriesNamed_, true))
            WriteLog(WriterUtil::NowText() + Tx(kKeepsFailing).arg(l.loudReason_));
    } else {
        LoudLoss();
    }
    if (ask && !g_asking) {
        // A stop requested meanwhile comes before the question. The question holds up nothing:
        // the saver records on while it waits for its answer, one question at a time.
        LedgrixMain::ActOnStopRequest();
        g_asking = true;
        MsgAsk(WriterUtil::NowText() + Tx(kAskText), MsgStyle::Critical | MsgStyle::OkCancel, Tx(kAskTitle),
               [](int answer) {
                   g_asking = false;
                   if (answer == MsgAnswer::Ok) LedgrixMain::EndInOrder();
                   LedgrixMain::GoOnAfterBoxes();
               });
    }
}

void LinkView::LoudLoss() {
    SaverLink& l = Saver().Link;
    Summarise();
    l.seriesNamed_ = false;
    TagAccess::LinkFault(&l.loudReason_);
    WriteLog(WriterUtil::NowText() + Tx(kLinkLost));
    Describe();
}

void LinkView::Back() {
    SaverLink& l = Saver().Link;
    const double now = DateUtil::Now();
    const long long lost = DateUtil::SecondsBetween(l.offlineSince_, now);
    Online();
    l.offlineSince_ = 0;
    l.lastBackAt_ = now;
    if (l.quiet_) {
        if (l.counted_++ == 0) l.countedFrom_ = l.lossAt_;
        l.countedLost_ += static_cast<double>(lost < 0 ? 0 : lost);
        return;
    }
    QString line = WriterUtil::NowText() + Tx(kLinkBack).arg(LedgrixRuntime::SpanText(lost));
    if (!l.notHeard_.empty()) {
        QStringList names;
        for (const auto& [handle, name] : l.notHeard_) names << name;
        line += Tx(kNotHeardThere).arg(names.join(QStringLiteral(", ")));
    }
    WriteLog(line);
    // The tags whose changes act: their state is passed on with the link, a change and its return
    // within the outage is not.
    const auto missed = [](const QString& source, const xTag& tag, const TextPair& role) {
        if (!tag.Name.isEmpty() && tag.IsDefined())
            WriteLog(WriterUtil::NowText() + Tx(kMissed).arg(source, tag.Name, Tx(role)));
    };
    ProgramState& st = State();
    for (int16_t g = 1; g <= st.SaveGroupCount; ++g) {
        const xSvcSettings& s = st.Group(g).S();
        const QString& module = st.Group(g).R().ModuleName;
        missed(module, s.dbSTriggerTag, kTriggerRole);
        missed(module, s.dbSEnableTag, kEnableRole);
        missed(module, s.dbSPurgeTag, kPurgeRole);
    }
    missed(QStringLiteral("System"), st.StopTag, kStopRole);
}

void LinkView::TagsMadeFor(uint32_t generation) {
    Saver().Link.generationSeen_ = generation;
}

void LinkView::AliveWritten(uint32_t generation) {
    Saver().Link.aliveGeneration_ = generation;
}

void LinkView::Watch() {
    SaverLink& l = Saver().Link;
    const double now = DateUtil::Now();
    if (!l.online_ && l.quiet_ && Passed(l.lossAt_, now, kLongOutageSeconds)) {
        // Not one of a quick series: the outage is told in full after all.
        l.quiet_ = false;
        LoudLoss();
        return;
    }
    // A minute after the first outage counted they are summed up, whether the link has come to
    // rest since or outages still go on.
    if (l.counted_ > 0 && Passed(l.countedFrom_, now, kSummarySeconds)) Summarise();
    WatchFlaps(false);
    // A runtime silent for a while with the link up: the records of that time repeat the values
    // last heard, and the line says so once it is heard again.
    const int64_t silent = TagAccess::MsSinceHeard();
    // A saver held up itself (stopped, or a step that took long) kept the library from reading
    // too: that silence is the saver's, not the runtime's.
    const double watchedAt = std::exchange(l.watchedAt_, now);
    const bool saverAway = watchedAt != 0 && DateUtil::SecondsBetween(watchedAt, now) * 1000 >= kSilentMs;
    if (!l.online_ || silent < 0 || saverAway) {
        l.silentFrom_ = 0;
    } else if (silent > kSilentMs) {
        if (l.silentFrom_ == 0) l.silentFrom_ = DateUtil::AddSeconds(now, -silent / 1000.0);
    } else if (l.silentFrom_ != 0) {
        const double heard = DateUtil::AddSeconds(now, -silent / 1000.0);
        WriteLog(WriterUtil::NowText() +
                 Tx(kSilent).arg(LedgrixRuntime::SpanText(DateUtil::SecondsBetween(l.silentFrom_, heard)),
                                 WriterUtil::LogTime(l.silentFrom_)));
        l.silentFrom_ = 0;
    }
}

void LinkView::AtEnd() {
    SaverLink& l = Saver().Link;
    TakeWriteFaults();
    WatchFlaps(true);
    // An outage under way that was only counted is told in full: the end leaves no loss unexplained.
    if (!l.online_ && l.quiet_) {
        l.quiet_ = false;
        LoudLoss();
        return;
    }
    Summarise();
}

void LinkView::TakeWriteFaults() {
    SaverLink& l = Saver().Link;
    uint16_t handle = 0;
    QString why;
    for (int kind = 0; (kind = TagAccess::TakeWriteFault(handle, why)) != 0;) {
        if (kind == 2) {
            if (l.writeFaulted_.erase(handle))
                WriteLog(WriterUtil::NowText() + Tx(kWriteTaken).arg(HeldTagName(handle)));
            continue;
        }
        // The writes a series of counted outages costs are not named one by one.
        if (l.quiet_ || !l.writeFaulted_.insert(handle).second) continue;
        WriteLog(WriterUtil::NowText() + Tx(kWriteFailed).arg(HeldTagName(handle), why));
    }
}

void LinkView::TakeLinkNotices() {
    QString text;
    // A bounded number a pass: a library that never stops telling holds up nothing.
    for (int k = 0; k < 256 && TagAccess::TakeLinkNotice(text); ++k)
        WriteLog(WriterUtil::NowText() + QStringLiteral(" | Warning | Ledgrix.System | ") + text);
}

void LinkView::Summarise() {
    SaverLink& l = Saver().Link;
    if (l.counted_ == 0) return;
    const QString times = l.counted_ == 1 ? Tx(kOnceMore) : Tx(kMoreTimes).arg(l.counted_);
    WriteLog(WriterUtil::NowText() +
             Tx(kOutages).arg(times, WriterUtil::LogTime(l.countedFrom_), WriterUtil::LogTime(l.lastBackAt_),
                              l.loudReason_,
                              LedgrixRuntime::SpanText(static_cast<long long>(l.countedLost_))));
    l.counted_ = 0;
    l.countedFrom_ = 0;
    l.countedLost_ = 0;
}

void LinkView::ReportFault() {
    SaverLink& l = Saver().Link;
    QString why;
    const uint32_t number = TagAccess::LinkFault(&why);
    if (number == 0 || number == l.faultSeen_) return;
    l.faultSeen_ = number;
    if (!l.online_) {
        // The link made and lost again since the last pass, for the reason of the outage under way.
        if (why == (l.quiet_ ? l.loudReason_ : l.faultText_)) return;
        // Another reason: the outage is no longer one of a series.
        if (l.quiet_) {
            l.quiet_ = false;
            l.seriesNamed_ = false;
            Summarise();
            l.loudReason_ = why;
        }
    }
    const RuntimeFolderState folder = CheckRuntimeFolder(LedgrixRuntimeFolderPath());
    if (folder.Usable()) {
        WriteLog(WriterUtil::NowText() + Tx(kLinkLost));
    } else {
        // A connection refused for the folder names it again.
        l.folderNamed_ = false;
        NameUnusableRuntimeFolder(folder);
    }
    Describe();
}

void LinkView::Describe() {
    SaverLink& l = Saver().Link;
    QString why;
    const uint32_t number = TagAccess::LinkFault(&why);
    if (number == 0 || number == l.faultLogged_) return;
    l.faultSeen_ = l.faultLogged_ = number;
    l.faultText_ = why;
    WriteLog(QStringLiteral("Error Description = ") + why);
}

bool LinkView::NameUnusableRuntimeFolder(const RuntimeFolderState& folder) {
    SaverLink& l = Saver().Link;
    if (folder.Usable()) {
        l.folderNamed_ = false;
        return true;
    }
    if (!l.folderNamed_) {
        l.folderNamed_ = true;
        WriteLog(WriterUtil::NowText() + QStringLiteral(" | Error | Ledgrix.System | ") +
                 RuntimeFolderFaultText(folder) + Tx(kFullStop));
    }
    return false;
}

ReadFault LinkView::TagRead(bool ok, uint16_t handle, const QString& name, TagPart part) {
    SaverLink& l = Saver().Link;
    if (ok) {
        const auto it = l.faulted_.find(handle);
        if (it != l.faulted_.end() && (part == TagPart::Value || it->second == part)) l.faulted_.erase(it);
        return ReadFault::None;
    }
    if (!TagAccess::IsLinkWhole()) return ReadFault::Link;
    // A tag that the runtime lacks is named when the connection is found new.
    if (l.absent_.count(handle) || TagAccess::IsTagPresent(handle) == false) return ReadFault::Tag;
    if (!l.faulted_.emplace(handle, part).second) return ReadFault::Tag;
    WriteLog(UnreadableLine(handle, name));
    return ReadFault::Tag;
}

void LinkView::CheckTagsPresent() {
    SaverLink& l = Saver().Link;
    for (const auto& [handle, name] : HeldTags()) {
        const std::optional<bool> present = TagAccess::IsTagPresent(handle);
        if (!present) return;  // a library that does not tell
        if (!*present) {
            if (l.absent_.insert(handle).second) WriteLog(WriterUtil::NowText() + Tx(kLeft).arg(name));
            continue;
        }
        if (l.absent_.erase(handle)) WriteLog(WriterUtil::NowText() + Tx(kBack).arg(name));
        // A tag whose state this connection's library does not take (it may never be read).
        QString why;
        const int kind = TagAccess::TagFaultText(handle, why);
        if (kind == 2 && l.faulted_.emplace(handle, TagPart::Value).second)
            WriteLog(UnreadableLine(handle, name));
    }
}

void LinkView::CheckAdvises(bool tryAgain) {
    SaverLink& l = Saver().Link;
    if (!TagAccess::IsLinkWhole()) return;
    l.advisesCheckedAt_ = DateUtil::Now();
    for (int32_t i = 1; i <= Saver().TagDataBankCount; ++i) {
        const tagDataBank* e = TagBankEntry(i);
        if (!e || !IsAdvisable(*e)) continue;
        bool heard = false;
        if (e->xUnadviseTagID != 0) {
            const std::optional<int> inForce = TagAccess::IsAdviseInForce(e->xUnadviseTagID);
            if (!inForce || *inForce < 0) continue;  // a library that does not tell, or no connection
            heard = *inForce == 1;
            // An advise just made may not be answered yet.
            if (!heard && e->AdvisedAt != 0 && !Passed(e->AdvisedAt, DateUtil::Now(), kAdviseAnswerSeconds))
                continue;
        }
        if (heard) {
            HeardAgain(e->xTagID);
            continue;
        }
        // A tag the runtime lacks, or whose state the library does not take, is named as such.
        QString why;
        if (l.absent_.count(e->xTagID) || TagAccess::TagFaultText(e->xTagID, why) == 2) continue;
        NotHeard(e->xTagID, e->xTagName);
    }
    // Named first, then made again: one kept without waiting is told heard once the runtime takes it.
    if (tryAgain) AdviseRefusedTags();
}

void LinkView::CheckAdvisesWhenDue() {
    SaverLink& l = Saver().Link;
    if (Passed(l.advisesCheckedAt_, DateUtil::Now(), kAdviseSeconds)) {
        CheckAdvises(true);
        return;
    }
    // A kept advise that the library has made since (it asks again itself) is named heard at once,
    // before the records it brings.
    for (int32_t i = 1; !l.notHeard_.empty() && i <= Saver().TagDataBankCount; ++i) {
        const tagDataBank* e = TagBankEntry(i);
        if (e && e->xUnadviseTagID != 0 && l.notHeard_.count(e->xTagID) &&
            TagAccess::IsAdviseInForce(e->xUnadviseTagID).value_or(0) == 1)
            HeardAgain(e->xTagID);
    }
}

void LinkView::NotHeard(uint16_t handle, const QString& name) {
    SaverLink& l = Saver().Link;
    if (!l.notHeard_.emplace(handle, name).second) return;
    SaverLink::AdviseFlaps& f = l.flaps_[handle];
    f.name = name;
    const double now = DateUtil::Now();
    if (f.heardAgainAt != 0 && !Passed(f.heardAgainAt, now, kQuietSeconds)) {
        // Refused again soon after it was heard again: counted; the first of a series is named.
        f.quiet = true;
        f.quietSince = now;
        if (!std::exchange(f.seriesNamed, true))
            WriteLog(WriterUtil::NowText() + Tx(kKeepsRefused).arg(name));
        return;
    }
    SummariseFlaps(handle);
    f.seriesNamed = false;
    WriteLog(WriterUtil::NowText() + Tx(kNotHeard).arg(name));
}

void LinkView::HeardAgain(uint16_t handle) {
    SaverLink& l = Saver().Link;
    if (!l.notHeard_.erase(handle)) return;
    SaverLink::AdviseFlaps& f = l.flaps_[handle];
    const double now = DateUtil::Now();
    f.heardAgainAt = now;
    if (!std::exchange(f.quiet, false)) {
        WriteLog(WriterUtil::NowText() + Tx(kHeard).arg(f.name));
        return;
    }
    if (f.counted++ == 0) f.countedFrom = f.quietSince;
    const long long lost = DateUtil::SecondsBetween(f.quietSince, now);
    f.countedLost += static_cast<double>(lost < 0 ? 0 : lost);
}

void LinkView::WatchFlaps(bool atEnd) {
    SaverLink& l = Saver().Link;
    const double now = DateUtil::Now();
    for (auto& [handle, f] : l.flaps_) {
        // Not one of a quick series after all (or the end): named in full.
        if (f.quiet && (atEnd || Passed(f.quietSince, now, kLongOutageSeconds))) {
            f.quiet = false;
            f.seriesNamed = false;
            SummariseFlaps(handle);
            WriteLog(WriterUtil::NowText() + Tx(kNotHeard).arg(f.name));
            continue;
        }
        if (f.counted > 0 && (atEnd || Passed(f.countedFrom, now, kSummarySeconds))) SummariseFlaps(handle);
    }
}

void LinkView::SummariseFlaps(uint16_t handle) {
    SaverLink::AdviseFlaps& f = Saver().Link.flaps_[handle];
    if (f.counted == 0) return;
    const QString times = f.counted == 1 ? Tx(kOnceMore) : Tx(kMoreTimes).arg(f.counted);
    WriteLog(WriterUtil::NowText() +
             Tx(kRefusals).arg(f.name, times, WriterUtil::LogTime(f.countedFrom),
                               WriterUtil::LogTime(f.heardAgainAt),
                               LedgrixRuntime::SpanText(static_cast<long long>(f.countedLost))));
    f.counted = 0;
    f.countedFrom = 0;
    f.countedLost = 0;
}

void LinkView::UndefinedTagsListed(bool unanswered) {
    Saver().Link.tagsListedUnanswered_ = unanswered;
}

bool LinkView::TakeUndefinedTagsListedUnanswered() {
    return std::exchange(Saver().Link.tagsListedUnanswered_, false);
}
