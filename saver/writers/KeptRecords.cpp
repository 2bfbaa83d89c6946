#include "saver/writers/KeptRecords.h"

#include <QCryptographicHash>
#include <QDate>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include "common/ADOUtil.h"
#include "common/DateUtil.h"
#include "common/Failure.h"
#include "common/FileUtil.h"
#include "common/Numbers.h"
#include "common/ProgramHooks.h"
#include "common/ProgramState.h"
#include "common/SettingUtil.h"
#include "common/Texts.h"
#include "saver/SaverState.h"
#include "saver/writers/GroupWork.h"
#include "saver/writers/WriterUtil.h"
#include "saver/writers/Writers.h"

namespace KeptRecords {

namespace {

using Clock = std::chrono::steady_clock;
using Row = KeptStore::Row;

const TextPair kKeptDatabase{"Records of %1 are kept until its database takes them again.",
                             "%1 的記錄暫存於本機, 待其資料庫再次接收後寫入。"};
const TextPair kKeptCSV{"Records of %1 are kept until its CSV file takes them again.",
                        "%1 的記錄暫存於本機, 待其 CSV 檔案再次接收後寫入。"};
const TextPair kKeptWhileBusy{"Records of %1 are kept until its database takes them again: %2",
                              "%1 的記錄暫存於本機, 待其資料庫再次接收後寫入: %2"};
const TextPair kWrittenDatabase{"%1 kept records of %2 written, from %3 to %4.",
                                "%2 暫存的 %1 筆記錄已寫入資料庫, 自 %3 至 %4。"};
const TextPair kWrittenCSV{"%1 kept records of %2 written to its CSV file, from %3 to %4.",
                           "%2 暫存的 %1 筆記錄已寫入 CSV 檔案, 自 %3 至 %4。"};
const TextPair kEarlierDatabase{
    "%1 records of %2 kept by an earlier run, from %3 to %4, are written when its database takes them.",
    "%2 有 %1 筆先前執行暫存的記錄 (自 %3 至 %4), 待其資料庫接收後寫入。"};
const TextPair kEarlierCSV{
    "%1 records of %2 kept by an earlier run, from %3 to %4, are written when its CSV file takes them.",
    "%2 有 %1 筆先前執行暫存的記錄 (自 %3 至 %4), 待其 CSV 檔案接收後寫入。"};
const TextPair kInDoubt{
    "%1 of the records of %2 kept by an earlier run may have reached its table before that run stopped: "
    "each is looked up there before it is written, and one the table has no record-time column for may "
    "stand twice.",
    "%2 先前執行暫存的記錄中, 有 %1 筆可能已在該次執行結束前寫入資料表: 寫入前會先在資料表中查找; "
    "資料表若無記錄時間欄位, 該筆記錄可能重複。"};
const TextPair kAtExitDatabase{
    "%1 kept records of %2 are still to be written; the next run writes them when its database takes them.",
    "%2 仍有 %1 筆暫存記錄尚未寫入; 下次執行時, 待其資料庫接收後寫入。"};
const TextPair kAtExitCSV{
    "%1 kept records of %2 are still to be written; the next run writes them when its CSV file takes them.",
    "%2 仍有 %1 筆暫存記錄尚未寫入; 下次執行時, 待其 CSV 檔案接收後寫入。"};
const TextPair kRemoved{
    "%1 kept records of %2, from %3 to %4, were removed: the store of kept records holds at most %5 MB "
    "and %6 days.",
    "已移除 %2 的 %1 筆暫存記錄 (自 %3 至 %4): 暫存記錄最多保留 %5 MB 及 %6 天。"};
const TextPair kForeign{
    "%1 kept records of %2, from %3 to %4, are for %5, which the group does not write to now: they are "
    "not written.",
    "%2 的 %1 筆暫存記錄 (自 %3 至 %4) 屬於 %5, 該群組目前不寫入此處: 這些記錄不會寫入。"};
const TextPair kGaveWay{"The kept record of %1 of %2 is not written: a newer record took its place.",
                        "%1 於 %2 的暫存記錄不再寫入: 已由較新的記錄取代。"};
const TextPair kFoundWritten{
    "%1 kept records of %2 were in its table already (written before their outcome was known): they are "
    "not written again.",
    "%2 的 %1 筆暫存記錄已在資料表中 (結果不明前已寫入): 不再重複寫入。"};
const TextPair kTwiceNoTime{
    "The kept record of %1 of %2 may have reached its table before its outcome was known and is written "
    "again: the table has no record-time column to look it up by, so it may stand twice. Its values: %3",
    "%1 於 %2 的暫存記錄可能在結果不明前已寫入資料表, 現再次寫入: 資料表無記錄時間欄位可供查找, "
    "因此可能重複。其值: %3"};
const TextPair kTwiceUnclear{
    "The kept record of %1 of %2 may have reached its table before its outcome was known and is written "
    "again: its table holds a record of that time with these values, which may be another one, so it may "
    "stand twice. Its values: %3",
    "%1 於 %2 的暫存記錄可能在結果不明前已寫入資料表, 現再次寫入: 資料表中有同一時間且值相同的記錄, "
    "可能是另一筆記錄, 因此可能重複。其值: %3"};
const TextPair kSetAside{
    "%1 kept records of %2, from %3 to %4, were kept by the store [%5] of the project this one was copied "
    "from: they are that project's to write and are not written here; they stay until the bounds remove "
    "them.",
    "%2 的 %1 筆暫存記錄 (自 %3 至 %4) 由本專案複製來源的暫存記錄檔 [%5] 所保存: 應由該專案寫入, "
    "此處不寫入; 保留至超出保存上限時移除。"};
const TextPair kTakenOver{
    "%1 kept records of %2, from %3 to %4, were kept by the store [%5], which is gone (the project was "
    "moved): they are written from here, each looked up in its target first.",
    "%2 的 %1 筆暫存記錄 (自 %3 至 %4) 由已不存在的暫存記錄檔 [%5] 所保存 (專案已移動): 由此處寫入, "
    "寫入前先在目標中查找。"};
const TextPair kRenamed{
    "%1 kept records of %2, from %3 to %4, are written by %5, the one group that writes to their target "
    "with their fields (the group was renamed).",
    "%2 的 %1 筆暫存記錄 (自 %3 至 %4) 由 %5 寫入: 唯一以相同欄位寫入其目標的群組 (群組已更名)。"};
const TextPair kRefused{
    "The kept record of %1 of %2 is refused by its database, which takes the records after it: it is not "
    "kept any longer.",
    "%1 於 %2 的暫存記錄遭資料庫拒絕, 而其後的記錄已寫入: 不再保留此記錄。"};
const TextPair kStoreUnusable{
    "Records that their targets do not take cannot be kept: the store of kept records [%1] cannot be used: "
    "%2. It is tried again every 10 s.",
    "無法暫存目標未接收的記錄: 暫存記錄檔 [%1] 無法使用: %2。每 10 秒重試一次。"};
const TextPair kStoreInUse{
    "Records that their targets do not take cannot be kept: the store of kept records [%1] is held by "
    "another saver of this workstation, whose kept records it holds. It is tried again every 10 s.",
    "無法暫存目標未接收的記錄: 暫存記錄檔 [%1] 正由本工作站的另一個存檔程式使用 (其暫存記錄在內)。每 10 "
    "秒重試一次。"};
const TextPair kStoreFails{
    "The store of kept records [%1] cannot be written: %2. Records go straight to their targets meanwhile "
    "(a record its target does not take is lost), and the kept records wait: they are written after them "
    "once the store takes records again. It is tried again every 10 s.",
    "暫存記錄檔 [%1] 無法寫入: %2。期間記錄直接寫入其目標 (目標未接收的記錄將遺失), 已暫存的記錄則等待, "
    "待暫存記錄檔恢復後寫在其後。每 10 秒重試一次。"};
const TextPair kStoreBack{"The store of kept records [%1] takes records again.",
                          "暫存記錄檔 [%1] 已恢復, 可再暫存記錄。"};
const TextPair kStorePutBack{
    "The store of kept records [%1] left its path while the saver ran (deleted or moved): what it holds is "
    "put back there.",
    "暫存記錄檔 [%1] 於執行中離開其路徑 (被刪除或移動): 其內容已放回原處。"};
const TextPair kStraightDatabase{
    "New records of %1 go straight to its database: the store of kept records cannot take them. Its %2 "
    "kept records wait, and are written after them once the store takes records again.",
    "%1 的新記錄直接寫入其資料庫: 暫存記錄檔無法存放。其 %2 筆暫存記錄將等待, 待暫存記錄檔恢復後寫在其後。"};
const TextPair kStraightCSV{
    "New records of %1 go straight to its CSV file: the store of kept records cannot take them. Its %2 "
    "kept records wait, and are written after them once the store takes records again.",
    "%1 的新記錄直接寫入其 CSV 檔案: 暫存記錄檔無法存放。其 %2 筆暫存記錄將等待, "
    "待暫存記錄檔恢復後寫在其後。"};
const TextPair kUnkeptAtExit{
    "%1 records of %2 that the store of kept records did not take are lost: their target did not take "
    "them before the exit.",
    "%2 有 %1 筆暫存記錄檔未接收的記錄遺失: 結束前其目標亦未接收。"};
const TextPair kBoundNotANumber{
    "%1=%2 in [BASIC] of the program setting file [%3] is not a number: the default %4 is used.",
    "程式設定檔 [%3] 的 [BASIC] 中 %1=%2 不是數字: 改用預設值 %4。"};
const TextPair kBoundOutOfRange{
    "%1=%2 in [BASIC] of the program setting file [%3] is out of range (0 to %4): the default %5 is used.",
    "程式設定檔 [%3] 的 [BASIC] 中 %1=%2 超出範圍 (0 至 %4): 改用預設值 %5。"};
const TextPair kLost{
    "Records of %1 that its target does not take are lost: the store of kept records cannot "
    "take them: %2",
    "%1 目標未接收的記錄將遺失: 暫存記錄檔無法存放: %2"};
const TextPair kLostWhileBusy{"Records of %1 are lost while its database is busy: %2",
                              "%1 的資料庫忙碌中, 記錄將遺失: %2"};
const TextPair kFailedMore{
    "Writes of %1 failed %2 more times from %3 to %4 and were not logged one by one; their records were "
    "kept.",
    "%1 的寫入自 %3 至 %4 又失敗 %2 次 (未逐次記錄); 其記錄均已暫存。"};
const TextPair kLastFailure{" The last failure: %1", " 最後一次失敗: %1"};
const TextPair kAwaitsAnswer{"a write of the group waits for its database's answer",
                             "群組的寫入作業正在等待資料庫回應"};
const TextPair kBusyWithWork{"its database is busy with earlier work", "其資料庫正忙於先前的作業"};

constexpr int kServerBatch = 500;  // records in one statement to a server
constexpr int kCSVBatch = 2000;    // lines in one write
constexpr int kMaxBatch = 1000;    // records in one transaction of an SQLite file
constexpr int kMinBatch = 32;
// Writing kept records that takes longer waits for a server or for another program's lock: the
// slots due meanwhile count as lost, as they do behind any write that waits.
constexpr auto kWritingLong = std::chrono::seconds(2);
// A record whose write waits that long (for a lock or a server) is put in the store meanwhile.
constexpr auto kWaitingLong = std::chrono::seconds(1);
constexpr int64_t kMsPerDay = 86400000;
// A store that cannot be opened or written is tried again that often.
constexpr auto kStoreRetry = std::chrono::seconds(10);
// The store's log is folded back into its file beyond that size, when the schedule leaves time.
constexpr int64_t kFoldLogBytes = int64_t{4} << 20;
// The bounds' defaults and the largest values they take.
constexpr double kDefaultMB = 1024, kMaxMB = 1024 * 1024, kMaxDays = 36500;

int Index(Kind kind) {
    return kind == Kind::CSV ? 1 : 0;
}

// What one group keeps of one kind, and its episode: from its first kept record to its last one
// written.
struct Episode {
    int64_t held = 0;       // records kept for the group's target and layout of now (in the store or not)
    bool straight = false;  // its new records go straight to the target (the store takes none): named
    bool named = false;     // the episode's kept line is written (or, for a busy record's CSV copy, left out)
    bool quiet = false;     // its lines are left out
    int64_t written = 0;    // written in this episode, from `first` to `last`
    int64_t first = 0, last = 0;
    bool milliseconds = false;
    Clock::time_point due{};  // the next try to write them
};

// A group's writes of one kind that fail one after another while their records are kept: the
// first failure is logged with its designed lines; the later ones (the retries of the kept
// records, new records that fail alike) are counted, and summed up in one line once the target
// takes a write again, or at the exit.
struct Failing {
    bool told = false;           // the first failure's lines are logged
    int64_t more = 0;            // failures since, not logged one by one
    double first = 0, last = 0;  // when the first and the last of those came
    QString cause;               // the last one's description
};

// The group's database record under way.
struct Waiting {
    DatabaseRecord record;
    Clock::time_point since;
    bool secured = false;  // put in the store (or tried) after its long wait
    bool settled = false;  // its outcome is known: taken or kept
    // Its rows in the store, in doubt, while it waits: the record and its CSV copy; 0 when none.
    int64_t row = 0, copyRow = 0;
};

struct GroupState {
    std::array<Episode, 2> kinds;
    // Records of each kind that the store did not take at the commit of their pass: written
    // straight to the target, before its new records.
    std::array<std::vector<Row>, 2> unkept;
    std::array<Failing, 2> failing;
    std::optional<Clock::time_point> draining;  // kept records are being written since
    bool lostNamed = false;                     // records lost in this episode were named
    std::optional<Waiting> underWay;
    // Write modes 1 and 2: the newest record each file took, which an older kept one never
    // overwrites (the store may have been unable to let it go).
    QHash<QString, int64_t> newestTaken;
    int batch = 32;                 // records one batch of a database target takes
    int lines = 32;                 // lines one batch of a CSV file takes
    Clock::time_point restUntil{};  // no batch before: the last one ran long
};

// A group's target as last resolved, and from what.
struct KnownTarget {
    QString name, root, file, table, target;
    Clock::time_point at;
};

struct Module {
    KeptStore store;
    std::array<std::array<KnownTarget, 2>, kMaxSaveGroups + 1> targets;
    bool meant = false;  // keeping is on: the store was opened, or its opening failed
    QString path;        // Linux path of the store
    QString openError;
    Bounds bounds;
    std::array<GroupState, kMaxSaveGroups + 1> groups;
    int keptSinceCheck = 0;
    Clock::time_point checkedAt{};
    Clock::time_point notBefore{};  // no kept record is written before (a slot is close)
    uint64_t passes = 0;            // passes that looked for kept records to write
    bool opened = false;            // the store was opened in this run
    bool failing = false;           // the store does not take changes now
    QString failure;                // why
    Clock::time_point retryAt{};    // the store (or its opening) is tried again then
    Clock::time_point lookedAt{};   // its path was last looked at
    double syncMs = 0;              // a durable commit's time, as last measured
    double foldMsPerMB = 0;         // the log's folding back, per megabyte of log, as last measured
    bool unsynced = false;          // commits since the last durable one
    bool foldDue = false;           // the log is folded back once the schedule leaves time
    int64_t made = 0;               // the last order of making given
};

// Made once and never destroyed: the exit ends the process without closing the store (every
// change is committed), and the database toolkit's state may be gone by then.
Module& M() {
    static Module* const m = new Module;
    return *m;
}

GroupState& G(int16_t g) {
    return M().groups.at(static_cast<size_t>(g));
}

int64_t MomentOf(const DatetimeWithMilliSeconds& t) {
    return t.Ticks() / 10000;
}

DatetimeWithMilliSeconds FromMoment(int64_t moment) {
    DatetimeWithMilliSeconds t;
    const QDate day = QDate(1601, 1, 1).addDays(moment / kMsPerDay);
    const int64_t ms = moment % kMsPerDay;
    const auto date =
        DateUtil::FromFields({day.year(), day.month(), day.day(), static_cast<int>(ms / 3600000),
                              static_cast<int>(ms / 60000 % 60), static_cast<int>(ms / 1000 % 60), 0, 0});
    if (date) t.SetTo(*date, Numbers::Fixed4::FromRaw(ms % 1000 * 10000));
    return t;
}

QString TimeText(int64_t moment, bool milliseconds) {
    const DatetimeWithMilliSeconds t = FromMoment(moment);
    return milliseconds ? t.FormatString(QStringLiteral("yyyy/MM/dd HH:mm:ss.ms AMPM"))
                        : WriterUtil::LogTime(t.DateTime());
}

QString Line(const char* level, int16_t g, const QString& text) {
    return WriterUtil::NowText() + QStringLiteral(" | ") + QLatin1String(level) +
           QStringLiteral(" | Ledgrix.") + State().Group(g).R().ModuleName + QStringLiteral(" | ") + text;
}

void WriteLines(const QStringList& lines) {
    for (const QString& line : lines) WriteLog(line);
}

// The cause a failure's designed lines give: the text of its "Error Description = " line.
QString CauseOf(const QStringList& lines) {
    const QString head = QStringLiteral("Error Description = ");
    for (auto it = lines.rbegin(); it != lines.rend(); ++it)
        if (it->startsWith(head)) return it->mid(head.size());
    return QString();
}

// A failed write of the group's records of that kind, with its designed lines; `keep` keeps its
// records (false when it cannot). The lines are logged for the first failure of an episode, for
// one of unknown outcome (its record may stand in the table) and for one whose records could not
// be kept; the others are counted.
void Failed(int16_t g, Kind kind, const QStringList& lines, bool unknown, const std::function<bool()>& keep) {
    Failing& f = G(g).failing[static_cast<size_t>(Index(kind))];
    const bool counted = f.told && !unknown && M().store.IsOpen();
    if (!counted) WriteLines(lines);
    if (!keep()) {
        if (counted) WriteLines(lines);
        return;
    }
    f.told = true;
    if (!counted) return;
    const double now = DateUtil::Now();
    if (f.more++ == 0) f.first = now;
    f.last = now;
    f.cause = CauseOf(lines);
}

// The group's target took a write of that kind: the failures counted since the first are summed
// up, and the next failure is logged again.
void FailuresEnd(int16_t g, Kind kind) {
    Failing& f = G(g).failing[static_cast<size_t>(Index(kind))];
    if (f.more > 0)
        WriteLog(Line("Warning", g,
                      Tx(kFailedMore)
                              .arg(State().Group(g).R().ModuleName)
                              .arg(f.more)
                              .arg(WriterUtil::LogTime(f.first), WriterUtil::LogTime(f.last)) +
                          (f.cause.isEmpty() ? QString() : Tx(kLastFailure).arg(f.cause))));
    f = Failing{};
}

// A line of the group of that name, or of the saver when no group has it.
QString GroupLine(const char* level, int16_t g, const QString& text) {
    return g > 0 ? Line(level, g, text)
                 : WriterUtil::NowText() + QStringLiteral(" | ") + QLatin1String(level) +
                       QStringLiteral(" | Ledgrix.System | ") + text;
}

bool WritesKind(const xSvcSettings& s, Kind kind) {
    const bool csvGroup = s.dbDBTypeName == QLatin1String("CSV");
    return kind == Kind::CSV ? csvGroup || s.dbSIsSaveCSV : !csvGroup;
}

// The table or file a group's records of that kind are for, as the records name it. A group whose
// files are named by tags writes to files under its root, made from its template (a database) or
// named like its file (CSV); each record names its own.
QString ResolvedTargetOf(const xSvcSettings& s, Kind kind) {
    const auto files = [](QString root, const QString& like) {
        while (root.endsWith(u'\\') || root.endsWith(u'/')) root.chop(1);
        return FileUtil::ResolvePath(root) + QStringLiteral("/* (") + FileUtil::ResolvePath(like) + u')';
    };
    if (kind == Kind::CSV)
        return s.dbSCSVDataBaseRootDir.isEmpty() ? FileUtil::ResolvePath(s.dbCSVFullPath)
                                                 : files(s.dbSCSVDataBaseRootDir, s.dbCSVFullPath);
    const QString table = QStringLiteral(", table ") + s.dbTableName;
    if (!s.dbSDataBaseRootDir.isEmpty()) return files(s.dbSDataBaseRootDir, s.dbFullPath) + table;
    if (!s.dbFullPath.isEmpty()) return FileUtil::ResolvePath(s.dbFullPath) + table;
    return s.dbDBTypeName.toUpper() + u' ' + s.dbDataSource + u'/' + s.dbInitialCatalog + table;
}

// The group of this workstation that has that name; 0 when none has.
int16_t GroupNamed(const QString& name) {
    for (int16_t g = 1; g <= State().SaveGroupCount; ++g)
        if (State().Group(g).Settings && State().Group(g).S().SaveGroupName == name) return g;
    return 0;
}

// The same, its paths resolved at most once a second for the same settings (a path is looked up
// part by part on the disk).
QString TargetOf(const xSvcSettings& s, Kind kind) {
    const bool csv = kind == Kind::CSV;
    const QString& root = csv ? s.dbSCSVDataBaseRootDir : s.dbSDataBaseRootDir;
    const QString& file = csv ? s.dbCSVFullPath : s.dbFullPath;
    const int16_t g = GroupNamed(s.SaveGroupName);
    if (g <= 0 || g > kMaxSaveGroups) return ResolvedTargetOf(s, kind);
    const Clock::time_point now = Clock::now();
    KnownTarget& k = M().targets[static_cast<size_t>(g)][csv ? 1 : 0];
    if (now - k.at >= std::chrono::seconds(1) || k.name != s.SaveGroupName || k.root != root ||
        k.file != file || k.table != s.dbTableName || k.target.isEmpty())
        k = KnownTarget{s.SaveGroupName, root, file, s.dbTableName, ResolvedTargetOf(s, kind), now};
    return k.target;
}

// The fields and write mode a record was made with, as a digest: a record kept under another
// layout is not written.
QString LayoutOf(int16_t groupIndex, Kind kind) {
    SaveGroupRecord& g = State().Group(groupIndex);
    const xSvcSettings& s = g.S();
    QString text;
    if (kind == Kind::Database) {
        text = QString::number(s.dbSWriteMode) + u'\n' + RecordSql::TableRef(s);
        for (int i = 1; i <= g.FieldCount; ++i)
            text += u'\n' + QString::number(static_cast<int>(RecordSql::KindOf(g.F(i)))) + u' ' +
                    (s.dbNoFieldNameDelimiter ? g.F(i).FieldName : u'[' + g.F(i).FieldName + u']');
    } else if (g.FieldCount > 0) {
        text = s.dbSCSVDelimiterCharacter + u'\n' + GetCSVTitleLine(groupIndex);
    }
    return QString::fromLatin1(
        QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex().left(16));
}

// A record time's literal reads whole seconds while the record is a fast group's slot: such a
// key finds the other records of its second too.
bool WholeSecondKey(const xSvcSettings& s) {
    return RecordSql::DialectOf(s) == RecordSql::Dialect::MySQL ||
           s.dbDateFunctionName.toUpper() == QLatin1String("TO_DATE");
}

// Write mode 0 keeps the record-time column and its literal: a record in doubt is looked up in its
// table by that and by each of its values (`Identity`).
Row RowOf(const xSvcSettings& s, const DatabaseRecord& record, bool doubt) {
    Row row;
    row.writeMode = s.dbSWriteMode;
    row.moment = MomentOf(record.moment);
    row.milliseconds = record.milliseconds;
    row.doubt = doubt;
    row.record = record.parts.values;
    row.file = record.file;
    row.made = record.made;
    if (s.dbSWriteMode == 2) {
        row.setList = record.parts.setList;
        row.keyName = record.parts.key;
    } else if (s.dbSWriteMode == 0) {
        row.keyName = record.parts.timeKey;
        row.keyValue = record.parts.timeKeyValue;
    }
    return row;
}

Row LineRow(const DatetimeWithMilliSeconds& moment, bool milliseconds, const QString& line,
            const QString& file, int64_t made) {
    Row row;
    row.moment = MomentOf(moment);
    row.milliseconds = milliseconds;
    row.record = line;
    row.file = file;
    row.made = made;
    return row;
}

// The CSV line of the group's record at that moment (a fast group's slot with `slot`), from the
// values its fields hold now, for the file the tags name now.
Row LineOf(int16_t g, const DatetimeWithMilliSeconds& moment, bool slot, int64_t made) {
    const double time = slot ? kRecordTimeSentinel : moment.DateTime();
    bool overlong = false;
    const QString line = CSVRecordLine(g, time, slot ? &moment : nullptr, overlong);
    const bool dispersed = !State().Group(g).S().dbSCSVDataBaseRootDir.isEmpty();
    return LineRow(moment, slot, line, dispersed ? DispersedCSVFileOfRecord(g).full : QString(), made);
}

// What the group names a row of that kind by in the store.
void Complete(int16_t g, Kind kind, Row& row) {
    const xSvcSettings& s = State().Group(g).S();
    row.group = s.SaveGroupName;
    row.kind = kind;
    row.target = TargetOf(s, kind);
    row.layout = LayoutOf(g, kind);
}

// The store does not take changes: named once until it does again; new records go straight to
// their targets meanwhile.
void StoreFailed(const QString& why) {
    Module& m = M();
    if (m.failing) return;
    m.failing = true;
    m.failure = why;
    m.retryAt = Clock::now() + kStoreRetry;
    WriteLog(WriterUtil::NowText() + QStringLiteral(" | Error | Ledgrix.System | ") +
             Tx(kStoreFails).arg(m.path, why));
}

// The store is open and takes changes.
bool StoreTakes() {
    return M().store.IsOpen() && !M().failing;
}

// The records kept in this pass go into the store in one commit (synced with `durable`); those it
// does not take are written straight to their targets.
void Flush(bool durable = false) {
    Module& m = M();
    if (!m.store.HasStaged()) return;
    std::vector<Row> failed;
    QElapsedTimer t;
    t.start();
    if (m.store.Commit(durable, &failed)) {
        if (durable) m.syncMs = static_cast<double>(t.nsecsElapsed()) / 1e6;
        m.unsynced = !durable;
        return;
    }
    StoreFailed(m.store.LastError());
    for (Row& row : failed) {
        const int16_t g = GroupNamed(row.group);
        if (g > 0) G(g).unkept[static_cast<size_t>(Index(row.kind))].push_back(std::move(row));
    }
}

// Records lost while keeping is meant: named once an episode.
void NameLost(int16_t g, const QString& busyReason, const QString& storeWhy) {
    GroupState& gs = G(g);
    if (gs.lostNamed) return;
    gs.lostNamed = true;
    WriteLog(Line("Warning", g,
                  busyReason.isEmpty()
                      ? Tx(kLost).arg(State().Group(g).R().ModuleName, storeWhy)
                      : Tx(kLostWhileBusy).arg(State().Group(g).R().ModuleName, busyReason)));
}

// Keeps a row for the group (or the one of `row.id`, put in the store while its record waited):
// the first of an episode is named (with why the target is busy, when it is). False when it could
// not be kept.
bool Add(int16_t g, Kind kind, Row row, const QString& busyReason = QString(), bool quiet = false) {
    Module& m = M();
    SaveGroupRecord& grp = State().Group(g);
    GroupState& gs = G(g);
    if (!m.store.IsOpen() || m.failing) {
        NameLost(g, busyReason, m.failing ? m.failure : m.openError);
        return false;
    }
    Complete(g, kind, row);
    const bool only = kind == Kind::Database && row.writeMode != 0;
    std::vector<int64_t> replaced;
    std::optional<int64_t> id = 1;
    if (row.id == 0 && !only) {
        // Committed with the pass's others, at its end.
        m.store.Stage(row);
    } else {
        Flush();
        if (!m.failing) id = m.store.Add(row, only, &replaced);
        if (!m.failing && !id) StoreFailed(m.store.LastError());
        if (m.failing) {
            NameLost(g, busyReason, m.failure);
            return false;
        }
    }
    Episode& e = gs.kinds[static_cast<size_t>(Index(kind))];
    // The row of the record under way, put in the store while it waited, was not counted.
    for (const int64_t r : replaced) {
        if (gs.underWay && r == gs.underWay->row)
            gs.underWay->row = 0;
        else
            e.held = std::max<int64_t>(0, e.held - 1);
    }
    if (*id == 0) {
        // Write modes 1 and 2: a newer record of its file is kept already.
        WriteLogNotice(
            Line("Message", g, Tx(kGaveWay).arg(grp.R().ModuleName, TimeText(row.moment, row.milliseconds))));
        return true;
    }
    ++e.held;
    if (!e.named) {
        e.named = true;
        e.quiet = quiet;
        if (!quiet) {
            const QString& name = grp.R().ModuleName;
            WriteLog(Line("Warning", g,
                          !busyReason.isEmpty() ? Tx(kKeptWhileBusy).arg(name, busyReason)
                          : kind == Kind::CSV   ? Tx(kKeptCSV).arg(name)
                                                : Tx(kKeptDatabase).arg(name)));
        }
    }
    ++m.keptSinceCheck;
    return true;
}

// Why the group's target is busy: the lock another program holds on its file, a write waiting
// for its server, or other work.
QString BusyReason(const xRuntimeInfo& r) {
    if (r.conn) {
        const QString lock = r.conn->LockText();
        if (!lock.isEmpty()) return lock;
    }
    return r.IsDBAppending() ? Tx(kAwaitsAnswer) : Tx(kBusyWithWork);
}

// The values of a group's fields, put back as they were when it goes: a record kept while the
// group's target is busy reads its fields beside the record under way, which still needs its own.
class FieldsPutBack {
  public:
    explicit FieldsPutBack(SaveGroupRecord& g) : g_(g) {
        for (int i = 1; i <= g.FieldCount; ++i)
            values_.push_back({g.F(i).TagValue, g.F(i).TagTime, g.F(i).TagMessage});
    }
    ~FieldsPutBack() {
        for (int i = 1; i <= g_.FieldCount && i <= static_cast<int>(values_.size()); ++i) {
            const Values& v = values_[static_cast<size_t>(i - 1)];
            g_.F(i).TagValue = v.value;
            g_.F(i).TagTime = v.time;
            g_.F(i).TagMessage = v.message;
        }
    }
    FieldsPutBack(const FieldsPutBack&) = delete;
    FieldsPutBack& operator=(const FieldsPutBack&) = delete;

  private:
    struct Values {
        QVariant value, time;
        QString message;
    };
    SaveGroupRecord& g_;
    std::vector<Values> values_;
};

// Records of the group were written: counted (with `count`), and the episode ends with its line
// once it keeps no more.
void Written(int16_t g, Kind kind, const std::vector<Row>& rows, bool count = true) {
    SaveGroupRecord& grp = State().Group(g);
    xRuntimeInfo& r = grp.R();
    Episode& e = G(g).kinds[static_cast<size_t>(Index(kind))];
    const int64_t n = static_cast<int64_t>(rows.size());
    if (n > 0) FailuresEnd(g, kind);
    if (n > 0 && (e.written == 0 || rows.front().moment < e.first)) e.first = rows.front().moment;
    for (const Row& row : rows) {
        e.last = std::max(e.last, row.moment);
        e.milliseconds = e.milliseconds || row.milliseconds;
    }
    e.written += n;
    e.held = std::max<int64_t>(0, e.held - n);
    // The records count where the group counts them: a CSV copy is not counted again.
    if (count && n > 0 && (kind == Kind::Database || grp.S().dbDBTypeName == QLatin1String("CSV"))) {
        r.NumRecordsSaved += static_cast<double>(n);
        WriterUtil::ShowRecordCount(g);
        const xTag& countTag = grp.S().dbSNumRecordsSavedTag;
        if (countTag.IsDefined()) WriterUtil::WriteStatusTag(countTag.UserParm, r.NumRecordsSaved);
    }
    if (e.held > 0) return;
    // What the store held for it is folded back into its file once the schedule leaves time.
    if (e.written > 0) M().foldDue = true;
    if (!e.quiet && e.written > 0)
        WriteLogNotice(Line(
            "Message", g,
            Tx(kind == Kind::CSV ? kWrittenCSV : kWrittenDatabase)
                .arg(e.written)
                .arg(r.ModuleName, TimeText(e.first, e.milliseconds), TimeText(e.last, e.milliseconds))));
    e = Episode{};
}

// Records removed from the store without being written; an episode that ends so names what it
// wrote.
void Dropped(int16_t g, Kind kind, int64_t n) {
    Episode& e = G(g).kinds[static_cast<size_t>(Index(kind))];
    e.held = std::max<int64_t>(0, e.held - n);
    if (e.held == 0) Written(g, kind, {});
}

std::vector<int64_t> Ids(const std::vector<Row>& rows) {
    std::vector<int64_t> ids;
    ids.reserve(rows.size());
    for (const Row& row : rows) ids.push_back(row.id);
    return ids;
}

// A batch goes to one file, that of its oldest record (groups whose files are named by tags): the
// records of other files are left to later batches. That file.
QString OneFile(std::vector<Row>& rows) {
    const QString file = rows.front().file;
    rows.erase(std::find_if(rows.begin(), rows.end(), [&](const Row& row) { return row.file != file; }),
               rows.end());
    return file;
}

// The statement parts of a kept record for the group's columns of now (its layout is theirs).
RecordSql::RecordParts PartsOf(const RecordSql::RecordParts& columns, const Row& row) {
    RecordSql::RecordParts p = columns;
    p.values = row.record;
    p.setList = row.setList;
    p.key = row.keyName;
    return p;
}

QString InsertOf(const xSvcSettings& s, const RecordSql::RecordParts& columns, const Row& row) {
    return RecordSql::InsertStatement(s, PartsOf(columns, row));
}

// The designed failure lines of a kept record whose write failed, at its own time.
QStringList FailureLines(int16_t g, const Row& row, const QString& statement,
                         const ADOUtil::CommandResult& outcome) {
    const xRuntimeInfo& r = State().Group(g).R();
    return {TimeText(row.moment, row.milliseconds) + QStringLiteral(" | Error | Ledgrix. ") + r.ModuleName +
                QStringLiteral(" | ") + QStringLiteral("Fail!! Append to Database, SQL Command:") +
                statement + u'(' + QString::number(row.writeMode) + u')' +
                (outcome.outcomeUnknown ? WriterUtil::OutcomeUnknownNote() : QString()),
            QStringLiteral("Error Description = ") + outcome.errorText};
}

// A try to write kept records failed: they stay kept.
void RetryFailed(int16_t g, Kind kind, const QStringList& lines, bool unknown = false) {
    Failed(g, kind, lines, unknown, [] { return true; });
}
void RetryFailed(int16_t g, const Row& row, const QString& statement, const ADOUtil::CommandResult& outcome) {
    RetryFailed(g, Kind::Database, FailureLines(g, row, statement, outcome), outcome.outcomeUnknown);
}

ado::Task<ADOUtil::CommandResult> Begin(std::shared_ptr<ado::Connection> conn, bool& inTransaction) {
    inTransaction = false;
    try {
        co_await conn->BeginTransAsync();
        inTransaction = true;
    } catch (const ado::Error& e) {
        // A provider without transactions runs the statements one by one; a lock is a failure.
        if (!conn->LockText().isEmpty()) co_return ADOUtil::CommandResult::Failed(e);
    }
    co_return ADOUtil::CommandResult{};
}

ado::Task<ADOUtil::CommandResult> End(std::shared_ptr<ado::Connection> conn, bool inTransaction,
                                      ADOUtil::CommandResult outcome) {
    if (!inTransaction) co_return outcome;
    if (outcome.ok) {
        try {
            co_await conn->CommitTransAsync();
            co_return outcome;
        } catch (const ado::Error& e) {
            outcome = ADOUtil::CommandResult::Failed(e);
        }
    }
    try {
        co_await conn->RollbackTransAsync();
    } catch (const ado::Error&) {
    }
    co_return outcome;
}

// Writes kept records of a group in one piece: write mode 0 in one statement to a MySQL server
// or one transaction elsewhere; mode 1 clears the table and inserts in one transaction; mode 2
// updates the latest row, or inserts into an empty table.
ado::Task<ADOUtil::CommandResult> WriteRows(const xSvcSettings& s, std::shared_ptr<ado::Connection> conn,
                                            RecordSql::RecordParts columns, std::vector<Row> rows) {
    // Every argument of an awaited call is a variable of its own: a temporary there is destroyed
    // twice by this compiler.
    const int16_t mode = rows.front().writeMode;
    ADOUtil::CommandResult outcome;
    if (mode == 2) {
        const QString probe = RecordSql::ProbeStatement(s);
        const std::shared_ptr<ado::Recordset> rs = co_await ADOUtil::OpenRecordsetAsync(*conn, probe);
        if (!rs)
            co_return ADOUtil::CommandResult{false,
                                             QStringLiteral("Can not read the table: ") + s.dbTableName};
        const bool update = rs->RecordCount() > 0;
        try {
            rs->Close();
        } catch (const ado::Error&) {
        }
        const RecordSql::RecordParts p = PartsOf(columns, rows.front());
        const QString statement =
            update ? RecordSql::UpdateStatement(s, p) : RecordSql::InsertStatement(s, p);
        outcome = co_await ADOUtil::ExecuteSQLCommandAsync(*conn, statement);
        co_return outcome;
    }
    if (mode == 0 && (rows.size() == 1 || RecordSql::DialectOf(s) == RecordSql::Dialect::MySQL)) {
        QString statement = InsertOf(s, columns, rows.front());
        for (size_t i = 1; i < rows.size(); ++i)
            statement += QStringLiteral(",(") + rows[i].record + QStringLiteral(" )");
        outcome = co_await ADOUtil::ExecuteSQLCommandAsync(*conn, statement);
        co_return outcome;
    }
    QStringList statements;
    if (mode == 1) statements << RecordSql::ClearStatement(s);
    for (const Row& row : rows) statements << InsertOf(s, columns, row);
    bool inTransaction = false;
    outcome = co_await Begin(conn, inTransaction);
    if (outcome.ok) outcome = co_await ADOUtil::ExecuteStatementsAsync(*conn, statements);
    outcome = co_await End(conn, inTransaction, outcome);
    co_return outcome;
}

// A failed write of records that says nothing of the target's state as a whole: the target
// answered, with no lock held by another, no timeout and no doubt.
bool RecordRefused(const ADOUtil::CommandResult& outcome, const std::shared_ptr<ado::Connection>& conn) {
    return !outcome.outcomeUnknown && outcome.errorNumber != ado::adErrTimeout && WriterUtil::IsOpen(conn) &&
           conn->LockText().isEmpty();
}

// The literals of a record's value list, one a field (empty for a field without a value).
QStringList Literals(const QString& values) {
    QStringList list;
    QString literal;
    int depth = 0;
    bool quoted = false;
    for (qsizetype i = 0; i < values.size(); ++i) {
        const QChar c = values[i];
        if (quoted) {
            literal += c;
            if (c == u'\'' && i + 1 < values.size() && values[i + 1] == u'\'')
                literal += values[++i];
            else if (c == u'\'')
                quoted = false;
            continue;
        }
        if (c == u',' && depth == 0) {
            list << literal.trimmed();
            literal.clear();
            continue;
        }
        quoted = c == u'\'';
        depth += c == u'(' ? 1 : c == u')' ? -1 : 0;
        literal += c;
    }
    list << literal.trimmed();
    return list;
}

// Where a record of the table equals a kept one: its time and each of its values. A number is
// taken as a column of single precision holds it.
std::optional<QString> IdentityOf(SaveGroupRecord& g, const Row& row) {
    const QStringList literals = Literals(row.record);
    if (row.keyName.isEmpty() || literals.size() != g.FieldCount) return std::nullopt;
    QStringList terms;
    for (int i = 1; i <= g.FieldCount; ++i) {
        const QString& literal = literals[i - 1];
        if (RecordSql::KindOf(g.F(i)) == RecordSql::FieldKind::None || literal.isEmpty()) continue;
        const QString N = g.S().dbNoFieldNameDelimiter ? g.F(i).FieldName : u'[' + g.F(i).FieldName + u']';
        bool number = false;
        const double v = literal.toDouble(&number);
        if (literal == QLatin1String("NULL"))
            terms << N + QStringLiteral(" IS NULL");
        else if (number && v != 0)
            terms << QStringLiteral("ABS(%1 - (%2)) <= %3")
                         .arg(N, literal, Numbers::NumberText(std::abs(v) * 1.2e-7));
        else
            terms << N + QStringLiteral(" = ") + literal;
    }
    return terms.join(QStringLiteral(" AND "));
}

// Another group of the workstation writes into the group's table with every column the group
// gives a value: a record of its may equal one of the group's.
bool TableShared(int16_t g) {
    SaveGroupRecord& grp = State().Group(g);
    const QString target = TargetOf(grp.S(), Kind::Database);
    const auto columns = [](SaveGroupRecord& h, bool valued) {
        QSet<QString> names;
        for (int i = 1; i <= h.FieldCount; ++i)
            if (!valued || RecordSql::KindOf(h.F(i)) != RecordSql::FieldKind::None)
                names.insert(h.F(i).FieldName.toUpper());
        return names;
    };
    const QSet<QString> mine = columns(grp, true);
    for (int16_t h = 1; h <= State().SaveGroupCount; ++h) {
        SaveGroupRecord& other = State().Group(h);
        if (h == g || !other.Settings || !WritesKind(other.S(), Kind::Database) ||
            TargetOf(other.S(), Kind::Database) != target)
            continue;
        if (columns(other, false).contains(mine)) return true;
    }
    return false;
}

// Kept records that may have reached the table already are looked up there by their time and
// values; those found are not written again. Where the table cannot tell the record from another
// one (a fast group's slot whose time reads whole seconds, two such records of one time, another
// group writing the same columns into the table, or no record-time column), it is written and
// named with its values. False when the lookup failed: they are tried again later.
ado::Task<bool> SettleDoubts(int16_t g, std::shared_ptr<ado::Connection> conn, std::vector<Row>* rows) {
    SaveGroupRecord& grp = State().Group(g);
    const xSvcSettings& s = grp.S();
    const QString& name = grp.R().ModuleName;
    QHash<QString, int> alike;
    for (const Row& row : *rows)
        if (row.doubt) ++alike[QString::number(row.moment) + u'|' + row.record];
    std::optional<bool> shared;
    std::vector<Row> remaining;
    std::vector<int64_t> found;
    for (Row& row : *rows) {
        const std::optional<QString> identity = row.doubt ? IdentityOf(grp, row) : std::nullopt;
        if (!identity) {
            if (row.doubt)
                WriteLog(
                    Line("Warning", g,
                         Tx(kTwiceNoTime).arg(name, TimeText(row.moment, row.milliseconds), row.record)));
            remaining.push_back(std::move(row));
            continue;
        }
        const QString lookup = QStringLiteral("Select Count(*) AS N From ") + RecordSql::TableRef(s) +
                               QStringLiteral(" Where ") + *identity;
        const std::shared_ptr<ado::Recordset> rs = co_await ADOUtil::OpenRecordsetAsync(*conn, lookup);
        if (!rs || rs->EOF_()) co_return false;
        if (rs->Value(QStringLiteral("N")).toLongLong() == 0) {
            remaining.push_back(std::move(row));
            continue;
        }
        if (!shared) shared = TableShared(g);
        if (*shared || (row.milliseconds && WholeSecondKey(s)) ||
            alike.value(QString::number(row.moment) + u'|' + row.record) > 1) {
            WriteLog(Line("Warning", g,
                          Tx(kTwiceUnclear).arg(name, TimeText(row.moment, row.milliseconds), row.record)));
            remaining.push_back(std::move(row));
            continue;
        }
        found.push_back(row.id);
    }
    // Records the store did not take have no row there.
    std::vector<int64_t> rowsThere;
    for (const int64_t id : found)
        if (id != 0) rowsThere.push_back(id);
    if (!found.empty() && M().store.Remove(rowsThere)) {
        WriteLogNotice(
            Line("Message", g, Tx(kFoundWritten).arg(static_cast<qint64>(found.size())).arg(name)));
        Dropped(g, Kind::Database, static_cast<int64_t>(found.size()));
    }
    *rows = std::move(remaining);
    co_return true;
}

// After a batch that its database refused while it answered: each record alone, in order. A
// record refused while the one after it is taken is dropped, with its lines; two refused in a row
// tell a target that takes nothing now. True when all that could be written was.
ado::Task<bool> WriteOneByOne(int16_t g, std::shared_ptr<ado::Connection> conn,
                              RecordSql::RecordParts columns, std::vector<Row> rows, bool count,
                              bool inStore) {
    const xSvcSettings& s = State().Group(g).S();
    KeptStore& store = M().store;
    std::optional<Row> refused;
    ADOUtil::CommandResult refusal;
    for (const Row& row : rows) {
        // Braced lists do not live across a suspension here: each list is a variable.
        const std::vector<Row> one(1, row);
        const std::vector<int64_t> id(1, row.id);
        if (inStore && !store.SetDoubt(id, true, true)) co_return false;
        const ADOUtil::CommandResult outcome = co_await WriteRows(s, conn, columns, one);
        if (outcome.ok) {
            if (inStore) store.Remove(id);
            Written(g, Kind::Database, one, count);
            if (refused) {
                WriteLines(FailureLines(g, *refused, InsertOf(s, columns, *refused), refusal));
                WriteLog(Line("Error", g,
                              Tx(kRefused).arg(State().Group(g).R().ModuleName,
                                               TimeText(refused->moment, refused->milliseconds))));
                if (!inStore || store.Remove(std::vector<int64_t>(1, refused->id)))
                    Dropped(g, Kind::Database, 1);
                refused.reset();
            }
            continue;
        }
        if (inStore && !outcome.outcomeUnknown) store.SetDoubt(id, false);
        if (refused || !RecordRefused(outcome, conn)) {
            RetryFailed(g, refused ? *refused : row, InsertOf(s, columns, refused ? *refused : row),
                        refused ? refusal : outcome);
            co_return false;
        }
        refused = row;
        refusal = outcome;
    }
    // The last record was refused: it waits for a record after it.
    if (refused) RetryFailed(g, *refused, InsertOf(s, columns, *refused), refusal);
    co_return !refused;
}

// A batch takes about half the time left before the next slot on this thread (`ns` it took):
// doubled up to `most` while it takes less than a quarter, halved (not below kMinBatch) while it
// takes more than half; one that ran over twice its share leaves that long to the schedule.
void SizeBatch(GroupState& gs, int& batch, qint64 ns, int budgetMs, int most) {
    const qint64 us = ns / 1000, budgetUs = qint64{budgetMs} * 1000;
    if (us * 4 < budgetUs)
        batch = std::min(batch * 2, most);
    else if (us * 2 > budgetUs)
        batch = std::max(batch / 2, kMinBatch);
    if (us > 2 * budgetUs) gs.restUntil = Clock::now() + std::chrono::microseconds(us - budgetUs);
}

// The records at the head of `rows` that go to one file (that of the first): taken out of it.
std::vector<Row> TakeOneFile(std::vector<Row>& rows) {
    const auto end =
        std::find_if(rows.begin(), rows.end(), [&](const Row& row) { return row.file != rows.front().file; });
    std::vector<Row> taken(std::make_move_iterator(rows.begin()), std::make_move_iterator(end));
    rows.erase(rows.begin(), end);
    return taken;
}

// One batch of the group's kept database records (or of those the store did not take, `unkept`,
// which are written without it); false when its target did not take it.
ado::Task<bool> WriteDatabase(GroupWork& work, int budgetMs, std::vector<Row>* unkept = nullptr) {
    const int16_t g = work.Index();
    SaveGroupRecord& grp = work.Group();
    const xSvcSettings& s = work.S();
    xRuntimeInfo& r = work.R();
    GroupState& gs = G(g);
    KeptStore& store = M().store;
    const bool server = RecordSql::DialectOf(s) == RecordSql::Dialect::MySQL;
    // This thread's share of the batch; the wait for a server is left out.
    QElapsedTimer onThread;
    onThread.start();
    const int limit = s.dbSWriteMode != 0 ? 1 : gs.batch;
    const bool inStore = unkept == nullptr;
    std::vector<Row> rows = inStore
                                ? store.Oldest(s.SaveGroupName, Kind::Database, TargetOf(s, Kind::Database),
                                               LayoutOf(g, Kind::Database), limit)
                                : TakeOneFile(*unkept);
    if (rows.empty()) {
        // The store holds none for this target now (removed meanwhile).
        Dropped(g, Kind::Database, gs.kinds[0].held);
        co_return true;
    }
    const QString file = OneFile(rows);
    if (s.dbSWriteMode != 0) {
        const auto newest = gs.newestTaken.constFind(file);
        if (newest != gs.newestTaken.constEnd() && rows.front().moment <= *newest) {
            // A newer record of its file was taken meanwhile.
            if (inStore && !store.Remove(Ids(rows))) co_return false;
            WriteLog(Line(
                "Message", g,
                Tx(kGaveWay).arg(r.ModuleName, TimeText(rows.front().moment, rows.front().milliseconds))));
            Dropped(g, Kind::Database, 1);
            co_return true;
        }
    }
    qint64 threadNs = onThread.nsecsElapsed();
    const RecordSql::RecordParts columns = RecordSql::BuildRecordParts(grp, 0, QString(), 0, false);
    const bool dispersed = !s.dbSDataBaseRootDir.isEmpty();
    const WriterUtil::DispersedPath path = WriterUtil::DispersedPathOf(file);
    // In write modes 1 and 2 the group writes its new records meanwhile: a file other than the one
    // it holds is written through a connection of its own, which leaves the group's as it is (and
    // a count that restarts with each file, as it is). In mode 0 its new records wait behind these,
    // and the group's connection goes from file to file as its records do.
    const bool own = dispersed && s.dbSWriteMode != 0 && file != r.LastdbSFullPath;
    const bool count = !own || !s.dbSCount2Zero;
    std::shared_ptr<ado::Connection> conn;
    QString cause;
    if (own) {
        const std::shared_ptr<ado::Connection> mine = std::make_shared<ado::Connection>();
        cause = co_await OpenDispersedFile(work, path, mine);
        if (cause.isEmpty() && WriterUtil::IsOpen(mine)) conn = mine;
    } else {
        const WriterUtil::DispersedPath* given = dispersed ? &path : nullptr;
        const TargetReady ready = co_await PrepareTargetForRecord(work, given);
        cause = ready.cause;
        if (cause.isEmpty()) conn = r.conn;
    }
    if (!conn) {
        const ADOUtil::CommandResult unprepared{false, cause};
        RetryFailed(g, rows.front(), InsertOf(s, columns, rows.front()), unprepared);
        co_return false;
    }
    if (s.dbSWriteMode == 0 && !(co_await SettleDoubts(g, conn, &rows))) co_return false;
    if (rows.empty()) co_return true;

    onThread.restart();
    const uint64_t pass = M().passes;
    const std::vector<int64_t> ids = Ids(rows);
    // Marked first, durably: a kill or a power cut between the target's commit and their removal
    // leaves them to be looked up in the table by the next run.
    if (inStore && !store.SetDoubt(ids, true, true)) {
        StoreFailed(store.LastError());
        co_return false;
    }
    // It runs on this thread until it waits for a server; an SQLite file's batch runs through.
    ado::Task<ADOUtil::CommandResult> write = WriteRows(s, conn, columns, rows);
    threadNs += onThread.nsecsElapsed();
    ADOUtil::CommandResult outcome = co_await std::move(write);
    onThread.restart();
    bool ok = outcome.ok;
    if (ok) {
        // Their removal needs no sync of its own: lost, they are still marked, and looked up.
        if (inStore) store.Remove(ids);
        Written(g, Kind::Database, rows, count);
        threadNs += onThread.nsecsElapsed();
        if (inStore && s.dbSWriteMode == 0 && (server || M().passes == pass)) {
            // A batch takes about half the time left before the next slot on this thread: reading
            // the store, the statement and the removal. Syncs cost the same for any size, so it
            // never shrinks below kMinBatch; one that ran long leaves the passes that long to the
            // schedule. An SQLite batch that waited for another program's lock let the passes go
            // on meanwhile, and says nothing of its size.
            SizeBatch(gs, gs.batch, threadNs, budgetMs, server ? kServerBatch : kMaxBatch);
        }
    } else {
        if (inStore && !outcome.outcomeUnknown) store.SetDoubt(ids, false);
        if (s.dbSWriteMode == 0 && RecordRefused(outcome, conn)) {
            ok = co_await WriteOneByOne(g, conn, columns, rows, count, inStore);
        } else {
            RetryFailed(g, rows.front(), InsertOf(s, columns, rows.front()), outcome);
        }
        if (!ok) WriterUtil::CloseIfOpen(conn);
    }
    if (own)
        WriterUtil::CloseIfOpen(conn);
    else if (WriterUtil::IsExcelTarget(s) && s.dbSKeepConnectionAliveAfterSaveDataForExcel != 1)
        WriterUtil::CloseDBConnection(g);
    co_return ok;
}

// The lines at the end of the group's CSV file are those of records kept in doubt: they were
// written before the store heard of it.
int LinesAtEnd(const QString& path, const std::vector<Row>& rows, const QString& lineEnd) {
    QFile f(FileUtil::ResolvePath(path));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    size_t n = 0;
    while (n < rows.size() && rows[n].doubt) ++n;
    for (; n > 0; --n) {
        QByteArray tail;
        for (size_t i = 0; i < n; ++i) tail += (rows[i].record + lineEnd).toUtf8();
        if (f.size() >= tail.size() && f.seek(f.size() - tail.size()) && f.read(tail.size()) == tail)
            return static_cast<int>(n);
    }
    return 0;
}

// One batch of the group's kept CSV lines (or of those the store did not take, `unkept`, which
// are written without it), in one write; false when the file did not take it.
bool WriteCSV(GroupWork& work, int budgetMs, std::vector<Row>* unkept = nullptr) {
    QElapsedTimer onThread;
    onThread.start();
    const int16_t g = work.Index();
    const xSvcSettings& s = work.S();
    xRuntimeInfo& r = work.R();
    KeptStore& store = M().store;
    const bool inStore = unkept == nullptr;
    std::vector<Row> rows = inStore ? store.Oldest(s.SaveGroupName, Kind::CSV, TargetOf(s, Kind::CSV),
                                                   LayoutOf(g, Kind::CSV), G(g).lines)
                                    : TakeOneFile(*unkept);
    if (rows.empty()) {
        Dropped(g, Kind::CSV, G(g).kinds[1].held);
        return true;
    }
    // The group's stream goes from file to file as its lines do (its new lines wait behind these).
    const QString file = OneFile(rows);
    const bool dispersed = !s.dbSCSVDataBaseRootDir.isEmpty();
    const WriterUtil::DispersedPath path = WriterUtil::DispersedPathOf(file);
    const int there =
        inStore ? LinesAtEnd(dispersed ? file : s.dbCSVFullPath, rows, s.dbSCSVNewlineCharacter) : 0;
    if (there > 0) {
        const std::vector<Row> written(rows.begin(), rows.begin() + there);
        if (store.Remove(Ids(written))) Written(g, Kind::CSV, written);
        rows.erase(rows.begin(), rows.begin() + there);
        if (rows.empty()) return true;
    }
    const QString failLine = TimeText(rows.front().moment, rows.front().milliseconds) +
                             QStringLiteral(" | Error | Ledgrix.") + r.ModuleName + QStringLiteral(" | ") +
                             QStringLiteral("Append Data to CSV file Fail! Please check CSV File.");
    if (!ReadyCSVStream(g, dispersed ? &path : nullptr)) {
        RetryFailed(g, Kind::CSV, {failLine});
        return false;
    }
    QString text;
    for (const Row& row : rows) text += row.record + s.dbSCSVNewlineCharacter;
    const std::vector<int64_t> ids = Ids(rows);
    // Marked first (synced when that fits before the next slot): a kill between the write and
    // their removal leaves them to be looked for at the file's end.
    if (inStore && !store.SetDoubt(ids, true, M().syncMs * 2 <= budgetMs)) {
        StoreFailed(store.LastError());
        return false;
    }
    try {
        r.CSVFSO->Write(text);
    } catch (const Failure& e) {
        r.CSVFSO.reset();
        if (inStore) store.SetDoubt(ids, false);
        RetryFailed(g, Kind::CSV, {failLine, QStringLiteral("Error Description = ") + e.description});
        return false;
    }
    if (s.dbSCSVKeepConnectionAliveAfterSaveData == 0) r.CSVFSO.reset();
    if (inStore) store.Remove(ids);
    Written(g, Kind::CSV, rows);
    if (inStore) SizeBatch(G(g), G(g).lines, onThread.nsecsElapsed(), budgetMs, kCSVBatch);
    return true;
}

Clock::duration RetryAfter(const xSvcSettings& s) {
    const double seconds = s.SaveTimeInterval >= 1 ? s.SaveTimeInterval : s.SaveTimeInterval > 0 ? 1 : 5;
    return std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(std::min(seconds, 10.0)));
}

// A piece of work of its own that writes a batch of the group's kept records of each kind due.
ado::Task<void> Write(int16_t g, int budgetMs) {
    std::optional<GroupWork> work = GroupWork::TakeIfFree(g);
    if (!work) co_return;
    // The records kept so far are in the store before it is read.
    Flush();
    GroupState& gs = G(g);
    gs.draining = Clock::now();
    struct Done {
        GroupState& gs;
        ~Done() { gs.draining.reset(); }
    } done{gs};
    for (const Kind kind : {Kind::Database, Kind::CSV}) {
        Episode& e = gs.kinds[static_cast<size_t>(Index(kind))];
        std::vector<Row>& unkept = gs.unkept[static_cast<size_t>(Index(kind))];
        if (!unkept.empty()) {
            // Records the store did not take: tried once, straight to the target; those it does
            // not take are lost, named with the store's failure.
            const size_t before = unkept.size();
            const bool ok = kind == Kind::Database ? co_await WriteDatabase(*work, budgetMs, &unkept)
                                                   : WriteCSV(*work, budgetMs, &unkept);
            if (!ok) {
                const int64_t lost = static_cast<int64_t>(before - unkept.size());
                NameLost(g, QString(), M().failure);
                Dropped(g, kind, lost);
            }
            continue;
        }
        if (e.held == 0 || Clock::now() < e.due || !StoreTakes()) continue;
        bool ok = true;
        if (kind == Kind::Database)
            ok = co_await WriteDatabase(*work, budgetMs);
        else
            ok = WriteCSV(*work, budgetMs);
        e.due = ok ? Clock::time_point{} : Clock::now() + RetryAfter(work->S());
    }
}

bool Due(int16_t g, Clock::time_point now, Clock::duration* wait) {
    const GroupState& gs = G(g);
    const SaveGroupRecord& grp = State().Group(g);
    if (!grp.Settings || !grp.RunState) return false;
    const xRuntimeInfo& r = *grp.RunState;
    if ((!grp.Settings->dbSEnableTag.Name.isEmpty() && r.IsDisableDBAppend) || r.IsTargetBusy()) return false;
    bool any = false;
    for (size_t i = 0; i < gs.kinds.size(); ++i) {
        const Episode& e = gs.kinds[i];
        if (e.held == 0) continue;
        // The store's records wait while it takes no changes; those it did not take do not.
        const bool unkept = !gs.unkept[i].empty();
        if (!unkept && !StoreTakes()) continue;
        const Clock::time_point due = unkept ? now : std::max(e.due, gs.restUntil);
        const Clock::duration left = due > now ? due - now : Clock::duration::zero();
        if (!any || left < *wait) *wait = left;
        any = true;
    }
    return any;
}

// The store within its bounds: the oldest records go, named per group.
void CheckBounds(bool now = false) {
    Module& m = M();
    if (!StoreTakes()) return;
    const Clock::time_point t = Clock::now();
    if (!now && m.keptSinceCheck < 256 && t - m.checkedAt < std::chrono::seconds(10)) return;
    m.keptSinceCheck = 0;
    m.checkedAt = t;
    Flush();
    DatetimeWithMilliSeconds clock;
    clock.SetNow();
    const int64_t oldest = MomentOf(clock) - static_cast<int64_t>(m.bounds.maxDays * kMsPerDay);
    const std::vector<KeptStore::Removed> removed = m.store.Trim(m.bounds.maxBytes, oldest);
    std::vector<KeptStore::Removed> perGroup;
    for (const KeptStore::Removed& rm : removed) {
        const int16_t g = GroupNamed(rm.group);
        if (g > 0 && rm.owner == m.store.Owner() && WritesKind(State().Group(g).S(), rm.kind) &&
            rm.target == TargetOf(State().Group(g).S(), rm.kind) && rm.layout == LayoutOf(g, rm.kind))
            Dropped(g, rm.kind, rm.records);
        auto it = std::find_if(perGroup.begin(), perGroup.end(),
                               [&](const KeptStore::Removed& x) { return x.group == rm.group; });
        if (it == perGroup.end()) {
            perGroup.push_back(rm);
            continue;
        }
        it->records += rm.records;
        it->first = std::min(it->first, rm.first);
        it->last = std::max(it->last, rm.last);
        it->milliseconds = it->milliseconds || rm.milliseconds;
    }
    for (const KeptStore::Removed& rm : perGroup) {
        const int16_t g = GroupNamed(rm.group);
        const QString text =
            Tx(kRemoved)
                .arg(rm.records)
                .arg(rm.group, TimeText(rm.first, rm.milliseconds), TimeText(rm.last, rm.milliseconds))
                .arg(Numbers::NumberText(static_cast<double>(m.bounds.maxBytes) / (1024 * 1024)))
                .arg(Numbers::NumberText(m.bounds.maxDays));
        WriteLog(GroupLine("Warning", g, text));
    }
}

// The folders that differ between two paths of one file, before the names they end with alike
// (a project moved: the old project folder and the new one).
std::pair<QString, QString> MovedFolders(const QString& before, const QString& now) {
    QStringList a = before.split(u'/'), b = now.split(u'/');
    while (a.size() > 1 && b.size() > 1 && a.last().compare(b.last(), Qt::CaseInsensitive) == 0) {
        a.removeLast();
        b.removeLast();
    }
    return {a.join(u'/'), b.join(u'/')};
}

// Records kept by the store at another path. A store whose file is still there is the one of the
// project this one was copied from: its records are its own and stay aside here. A store that is
// gone was moved here: its records are taken over, in doubt (they may have been written from
// there), with the targets in its project folder named in this one. Counts taken over, per group
// and kind.
QHash<QString, int64_t> TakeOverMoved() {
    KeptStore& store = M().store;
    const QString own = store.Owner();
    QHash<QString, int64_t> taken;
    QStringList gone;
    for (const KeptStore::Held& h : store.Holdings()) {
        // The same file by another path (a link) counts as gone from there.
        const QFileInfo there(h.owner);
        if (h.owner == own ||
            (there.exists() && there.canonicalFilePath() != QFileInfo(own).canonicalFilePath()))
            continue;
        const int16_t g = GroupNamed(h.group);
        WriteLog(GroupLine(
            "Warning", g,
            Tx(kTakenOver)
                .arg(h.records)
                .arg(h.group, TimeText(h.first, h.milliseconds), TimeText(h.last, h.milliseconds), h.owner)));
        taken[h.group + u'|' + KeptStore::KindText(h.kind)] += h.records;
        if (!gone.contains(h.owner)) gone << h.owner;
    }
    for (const QString& owner : gone) {
        const auto [from, to] = MovedFolders(owner, own);
        store.TakeOver(owner, from, to);
    }
    return taken;
}

// The group that writes to a target of that kind with that layout, when exactly one does.
int16_t OnlyGroupWriting(const KeptStore::Held& h) {
    int16_t found = 0;
    for (int16_t g = 1; g <= State().SaveGroupCount; ++g) {
        SaveGroupRecord& grp = State().Group(g);
        if (!grp.Settings || !WritesKind(grp.S(), h.kind) || TargetOf(grp.S(), h.kind) != h.target ||
            LayoutOf(g, h.kind) != h.layout)
            continue;
        if (found > 0) return 0;
        found = g;
    }
    return found;
}

// What an earlier run kept: counted for the groups that write to its target now, named either way.
// The records of a group that no group has the name of now go to the one group that writes to
// their target with their layout (the group was renamed).
void TakeHoldings() {
    Module& m = M();
    const QHash<QString, int64_t> taken = TakeOverMoved();
    const QString own = m.store.Owner();
    for (const KeptStore::Held& h : m.store.Holdings()) {
        if (h.owner != own || GroupNamed(h.group) > 0) continue;
        const int16_t g = OnlyGroupWriting(h);
        if (g == 0 || !m.store.Rename(h, State().Group(g).S().SaveGroupName)) continue;
        WriteLogNotice(Line("Message", g,
                            Tx(kRenamed).arg(h.records).arg(h.group, TimeText(h.first, h.milliseconds),
                                                            TimeText(h.last, h.milliseconds),
                                                            State().Group(g).R().ModuleName)));
    }
    for (const KeptStore::Held& h : m.store.Holdings()) {
        const int16_t g = GroupNamed(h.group);
        const QString from = TimeText(h.first, h.milliseconds), to = TimeText(h.last, h.milliseconds);
        if (h.owner != own) {
            WriteLog(GroupLine("Warning", g, Tx(kSetAside).arg(h.records).arg(h.group, from, to, h.owner)));
            continue;
        }
        if (g == 0 || !WritesKind(State().Group(g).S(), h.kind) ||
            h.target != TargetOf(State().Group(g).S(), h.kind) || h.layout != LayoutOf(g, h.kind)) {
            WriteLog(GroupLine("Warning", g, Tx(kForeign).arg(h.records).arg(h.group, from, to, h.target)));
            continue;
        }
        Episode& e = G(g).kinds[static_cast<size_t>(Index(h.kind))];
        e.held += h.records;
        e.named = true;
        const QString& name = State().Group(g).R().ModuleName;
        WriteLogNotice(Line(
            "Message", g,
            Tx(h.kind == Kind::CSV ? kEarlierCSV : kEarlierDatabase).arg(h.records).arg(name, from, to)));
        const int64_t doubts = h.doubts - taken.value(h.group + u'|' + KeptStore::KindText(h.kind));
        if (doubts > 0 && h.kind == Kind::Database)
            WriteLog(Line("Warning", g, Tx(kInDoubt).arg(doubts).arg(name)));
    }
}

// A CSV line kept now: the copy of the database record under way was made with it.
int64_t MadeOfLine(int16_t g) {
    const GroupState& gs = G(g);
    return gs.underWay ? gs.underWay->record.made : NextMade();
}

// The records under way that have waited long are put in the store, in doubt, with their CSV
// copies: a kill does not lose them, and the next run looks them up before it writes them. They
// count as kept only once their write fails.
void SecureWaiting(Clock::time_point now) {
    KeptStore& store = M().store;
    if (!StoreTakes()) return;
    for (int16_t g = 1; g <= State().SaveGroupCount && g <= kMaxSaveGroups; ++g) {
        GroupState& gs = G(g);
        if (!gs.underWay || gs.underWay->secured || gs.underWay->settled ||
            now - gs.underWay->since < kWaitingLong)
            continue;
        Waiting& w = *gs.underWay;
        w.secured = true;
        Flush();
        Row row = RowOf(State().Group(g).S(), w.record, true);
        Complete(g, Kind::Database, row);
        w.row = store.Add(row).value_or(0);
        if (!State().Group(g).S().dbSIsSaveCSV) continue;
        Row copy = LineOf(g, w.record.moment, w.record.milliseconds, w.record.made);
        copy.doubt = true;
        Complete(g, Kind::CSV, copy);
        w.copyRow = store.Add(copy).value_or(0);
    }
}

// The store left its path: what it holds is put back there, or it takes no changes.
void PutStoreBack() {
    Module& m = M();
    Flush();
    if (m.store.PutBack())
        WriteLog(WriterUtil::NowText() + QStringLiteral(" | Warning | Ledgrix.System | ") +
                 Tx(kStorePutBack).arg(m.path));
    else
        StoreFailed(m.store.LastError());
}

// A store that could not be opened, or took no changes, is tried again: named when it works.
void TryStoreAgain() {
    Module& m = M();
    m.retryAt = Clock::now() + kStoreRetry;
    if (m.store.IsOpen() && m.store.LeftPath() && !m.store.PutBack()) return;
    if (!m.store.IsOpen() && !m.store.Open(m.path)) return;
    if (!m.store.Probe()) return;
    m.failing = false;
    m.failure.clear();
    m.openError.clear();
    for (GroupState& gs : m.groups) {
        gs.lostNamed = false;
        for (Episode& e : gs.kinds) e.straight = false;
    }
    WriteLog(WriterUtil::NowText() + QStringLiteral(" | Message | Ledgrix.System | ") +
             Tx(kStoreBack).arg(m.path));
    m.made = std::max(m.made, m.store.LastMade());
    if (m.opened) return;
    // Opened for the first time in this run: what an earlier run kept is named.
    m.opened = true;
    CheckBounds(true);
    TakeHoldings();
}

}  // namespace

Bounds ReadBounds(const QString& programSettingFile, QStringList* warnings) {
    Bounds b;
    const SettingUtil::SettingLookup text(SettingUtil::ReadSettingFile(programSettingFile));
    // A plain decimal number (an exponent allowed) within its range; anything else is named and
    // the default used. A separator makes no number: "1,024" is not 1.
    static const QRegularExpression plain(QStringLiteral(R"(^\+?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$)"));
    const auto number = [&](const char* key, double max, double fallback) -> std::optional<double> {
        const std::optional<QString> v = text.Find(QStringLiteral("BASIC"), QLatin1String(key));
        if (!v || v->trimmed().isEmpty()) return std::nullopt;
        const QString value = v->trimmed();
        bool ok = plain.match(value).hasMatch();
        const double n = ok ? value.toDouble(&ok) : 0;
        if (ok && n >= 0 && n <= max) return n;
        if (warnings)
            *warnings << (ok ? Tx(kBoundOutOfRange)
                                   .arg(QLatin1String(key), value, programSettingFile,
                                        Numbers::NumberText(max), Numbers::NumberText(fallback))
                             : Tx(kBoundNotANumber)
                                   .arg(QLatin1String(key), value, programSettingFile,
                                        Numbers::NumberText(fallback)));
        return std::nullopt;
    };
    if (const auto mb = number("KeptRecordsMaxMB", kMaxMB, kDefaultMB))
        b.maxBytes = std::llround(*mb * 1024 * 1024);
    if (const auto days = number("KeptRecordsMaxDays", kMaxDays, b.maxDays)) b.maxDays = *days;
    return b;
}

QString StorePath() {
    const ProgramState& st = State();
    if (!st.DataFolder.isEmpty() && !st.WorkstationName.isEmpty())
        return st.DataFolder + u'\\' + st.WorkstationName + QStringLiteral(".kept");
    return FileUtil::GetParentFolderName(st.WorkstationFilePath) + u'\\' +
           FileUtil::GetBaseName(st.WorkstationFilePath) + QStringLiteral(".kept");
}

void Open() {
    const QString path = StorePath();
    const QString folder = FileUtil::GetParentFolderName(path);
    if (!folder.isEmpty() && !FileUtil::FolderExists(folder)) FileUtil::MakeFullDir(folder);
    QStringList warnings;
    const Bounds bounds = ReadBounds(State().ProgramSettingFilePath, &warnings);
    for (const QString& w : warnings)
        WriteLog(WriterUtil::NowText() + QStringLiteral(" | Warning | Ledgrix.System | ") + w);
    OpenAt(FileUtil::ResolvePath(path), bounds);
}

void OpenAt(const QString& path, const Bounds& bounds) {
    Close();
    Module& m = M();
    // A bound of 0 keeps nothing: records are lost as the designed program loses them.
    if (bounds.maxBytes <= 0 || bounds.maxDays <= 0) return;
    m.meant = true;
    m.path = path;
    m.bounds = bounds;
    if (!m.store.Open(path)) {
        m.openError = m.store.LastError();
        m.retryAt = Clock::now() + kStoreRetry;
        WriteLog(WriterUtil::NowText() + QStringLiteral(" | Error | Ledgrix.System | ") +
                 (m.store.InUse() ? Tx(kStoreInUse).arg(path) : Tx(kStoreUnusable).arg(path, m.openError)));
        return;
    }
    m.opened = true;
    m.made = std::max(m.made, m.store.LastMade());
    CheckBounds(true);
    TakeHoldings();
}

void Close() {
    Module& m = M();
    m.store.Close();
    m.meant = false;
    m.path.clear();
    m.openError.clear();
    m.groups = {};
    m.targets = {};
    m.keptSinceCheck = 0;
    m.opened = m.failing = m.unsynced = m.foldDue = false;
    m.failure.clear();
}

bool IsOpen() {
    return M().store.IsOpen();
}

KeptStore& Store() {
    return M().store;
}

bool GoesBehind(int16_t groupIndex, Kind kind) {
    GroupState& gs = G(groupIndex);
    Episode& e = gs.kinds[static_cast<size_t>(Index(kind))];
    if (e.held == 0) return false;
    if (kind == Kind::Database && State().Group(groupIndex).S().dbSWriteMode != 0) return false;
    if (StoreTakes()) return true;
    // The store takes no records: the new ones go straight to the target, and the kept ones wait.
    if (!e.straight) {
        e.straight = true;
        const int64_t waiting =
            e.held - static_cast<int64_t>(gs.unkept[static_cast<size_t>(Index(kind))].size());
        if (waiting > 0)
            WriteLog(Line("Warning", groupIndex,
                          Tx(kind == Kind::CSV ? kStraightCSV : kStraightDatabase)
                              .arg(State().Group(groupIndex).R().ModuleName)
                              .arg(waiting)));
    }
    return false;
}

bool IsDraining(int16_t groupIndex) {
    const std::optional<Clock::time_point>& since = G(groupIndex).draining;
    return since && Clock::now() - *since < kWritingLong;
}

void KeepFailed(int16_t groupIndex, const DatabaseRecord& record, bool doubt, const QStringList& lines) {
    Row row = RowOf(State().Group(groupIndex).S(), record, doubt);
    // The record under way: its row in the store, when it waited long, is kept as it is.
    GroupState& gs = G(groupIndex);
    if (gs.underWay) {
        gs.underWay->settled = true;
        row.id = std::exchange(gs.underWay->row, 0);
    }
    if (!M().meant) return WriteLines(lines);
    Failed(groupIndex, Kind::Database, lines, doubt, [&] { return Add(groupIndex, Kind::Database, row); });
}

bool KeepBehind(int16_t groupIndex, const DatabaseRecord& record) {
    return Add(groupIndex, Kind::Database, RowOf(State().Group(groupIndex).S(), record, false));
}

void KeepFailedLine(int16_t groupIndex, const DatetimeWithMilliSeconds& moment, bool milliseconds,
                    const QString& line, const QString& file, const QStringList& lines) {
    if (!M().meant) return WriteLines(lines);
    Failed(groupIndex, Kind::CSV, lines, false, [&] {
        return Add(groupIndex, Kind::CSV, LineRow(moment, milliseconds, line, file, MadeOfLine(groupIndex)));
    });
}

bool KeepLineBehind(int16_t groupIndex, const DatetimeWithMilliSeconds& moment, bool milliseconds,
                    const QString& line, const QString& file) {
    return Add(groupIndex, Kind::CSV, LineRow(moment, milliseconds, line, file, MadeOfLine(groupIndex)));
}

int64_t NextMade() {
    return ++M().made;
}

bool KeepWhileBusy(int16_t groupIndex, const DatetimeWithMilliSeconds& moment, double recordTime) {
    if (!M().meant) return false;
    SaveGroupRecord& g = State().Group(groupIndex);
    xSvcSettings& s = g.S();
    const xRuntimeInfo& r = g.R();
    const QString reason = IsDraining(groupIndex) ? QString() : BusyReason(r);
    const bool slot = IsRecordTimeSentinel(recordTime) && r.IsHighSpeedSaver;
    // The record's time as it would have had it: a fast group's slot, else its whole second.
    const double time = slot ? recordTime : moment.DateTime();
    const FieldsPutBack putBack(g);
    WriterUtil::GetFieldValues(groupIndex);
    const bool csvGroup = s.dbDBTypeName == QLatin1String("CSV");
    bool kept = false;
    const int64_t made = NextMade();
    if (!csvGroup) {
        const QString msLiteral =
            slot ? moment.FormatString(QStringLiteral("yyyy/MM/dd HH:mm:ss.ms AMPM")) : QString();
        const bool once = Saver().RunMode == QLatin1String("ONCE");
        const QString file = s.dbSDataBaseRootDir.isEmpty() ? QString() : DispersedFileOfRecord(s, r).full;
        const DatabaseRecord record{
            moment, slot, once, RecordSql::BuildRecordParts(g, time, msLiteral, moment.DateTime(), once),
            file,   made};
        kept = Add(groupIndex, Kind::Database, RowOf(s, record, false), reason);
    }
    // The CSV file of a CSV group, or the copy of a database group: the copy's file took nothing
    // yet and needs no line of its own.
    if (csvGroup || s.dbSIsSaveCSV) {
        const bool line = Add(groupIndex, Kind::CSV, LineOf(groupIndex, moment, slot, made),
                              csvGroup ? reason : QString(), !csvGroup);
        if (csvGroup) kept = line;
    }
    return kept;
}

bool KeepBusySlot(int16_t groupIndex) {
    const xRuntimeInfo& r = State().Group(groupIndex).R();
    return KeepWhileBusy(groupIndex, WriterUtil::RecordMoment(r, kRecordTimeSentinel), kRecordTimeSentinel);
}

void TargetTookRecord(int16_t groupIndex, const DatabaseRecord& record) {
    GroupState& gs = G(groupIndex);
    gs.lostNamed = false;
    FailuresEnd(groupIndex, Kind::Database);
    KeptStore& store = M().store;
    // Its row in the store, when it waited long, goes; a power cut that loses that leaves it to be
    // looked up in the table.
    if (gs.underWay) {
        gs.underWay->settled = true;
        if (gs.underWay->row != 0) store.Remove(std::vector<int64_t>(1, gs.underWay->row), false);
        gs.underWay->row = 0;
    }
    SaveGroupRecord& g = State().Group(groupIndex);
    const xSvcSettings& s = g.S();
    Episode& e = gs.kinds[0];
    if (e.held == 0 || s.dbSWriteMode == 0) return;
    const int64_t moment = MomentOf(record.moment);
    // Write modes 1 and 2: the records of its file kept before it give way to it. Those the store
    // cannot let go now give way when their turn comes.
    const auto keepNewest = [&] {
        int64_t& newest = gs.newestTaken[record.file];
        newest = std::max(newest, moment);
    };
    if (!StoreTakes()) return keepNewest();
    Flush();
    std::vector<Row> rows = store.Oldest(s.SaveGroupName, Kind::Database, TargetOf(s, Kind::Database),
                                         LayoutOf(groupIndex, Kind::Database), 8, &record.file);
    rows.erase(std::find_if(rows.begin(), rows.end(), [&](const Row& row) { return row.moment > moment; }),
               rows.end());
    if (rows.empty()) return;
    if (!store.Remove(Ids(rows))) return keepNewest();
    for (const Row& row : rows)
        WriteLogNotice(Line("Message", groupIndex,
                            Tx(kGaveWay).arg(g.R().ModuleName, TimeText(row.moment, row.milliseconds))));
    Dropped(groupIndex, Kind::Database, static_cast<int64_t>(rows.size()));
}

void TargetTookLine(int16_t groupIndex) {
    G(groupIndex).lostNamed = false;
    FailuresEnd(groupIndex, Kind::CSV);
}

bool FailureToldBefore(int16_t groupIndex, Kind kind) {
    return G(groupIndex).failing[static_cast<size_t>(Index(kind))].told && M().store.IsOpen();
}

UnderWay::UnderWay(int16_t groupIndex, const DatabaseRecord& record) : group_(groupIndex) {
    if (M().meant) G(group_).underWay = Waiting{record, Clock::now()};
}

UnderWay::~UnderWay() {
    GroupState& gs = G(group_);
    if (!gs.underWay) return;
    // Its outcome known and its CSV copy written or kept: its rows in the store go. A record whose
    // work ended without an outcome leaves them.
    std::vector<int64_t> ids;
    for (const int64_t id : {gs.underWay->row, gs.underWay->copyRow})
        if (id != 0) ids.push_back(id);
    if (gs.underWay->settled && !ids.empty()) M().store.Remove(ids);
    gs.underWay.reset();
}

void WriteWhenDue(const std::function<int()>& budgetMs) {
    Module& m = M();
    if (!m.meant) return;
    ++m.passes;
    const Clock::time_point now = Clock::now();
    std::optional<int> budgetNow;
    const auto budget = [&] {
        if (!budgetNow) budgetNow = budgetMs();
        return *budgetNow;
    };
    if ((!m.store.IsOpen() || m.failing) && now >= m.retryAt) TryStoreAgain();
    if (StoreTakes() && (m.store.HasStaged() || now - m.lookedAt >= std::chrono::seconds(1))) {
        m.lookedAt = now;
        if (m.store.LeftPath()) PutStoreBack();
    }
    // The pass's kept records in one commit, synced when the sync's measured time fits before the
    // next slot (else by a later commit, or the log's folding back).
    if (m.store.HasStaged()) Flush(m.syncMs * 2 <= budget());
    // The log folded back into the file: its time measured per megabyte of log, plus two syncs.
    const double logMB = static_cast<double>(m.store.LogBytes()) / (1 << 20);
    if (StoreTakes() && (m.foldDue || logMB * (1 << 20) > kFoldLogBytes) &&
        (m.foldMsPerMB * logMB + m.syncMs * 2) * 2 <= budget()) {
        QElapsedTimer t;
        t.start();
        if (m.store.Checkpoint()) {
            const double ms = static_cast<double>(t.nsecsElapsed()) / 1e6;
            if (logMB > 0.25) m.foldMsPerMB = std::max(0.0, ms - m.syncMs * 2) / logMB;
            m.foldDue = m.unsynced = false;
        }
    }
    CheckBounds();
    SecureWaiting(now);
    if (now < m.notBefore) return;
    std::optional<Clock::time_point> until;
    for (int16_t g = 1; g <= State().SaveGroupCount; ++g) {
        Clock::duration wait{};
        if (!Due(g, now, &wait) || wait > Clock::duration::zero()) continue;
        if (!until) {
            // Too close to a slot: tried again once it has passed.
            const int budget = budgetMs();
            if (budget < 2) {
                m.notBefore = now + std::chrono::milliseconds(std::max(budget, 0) + 3);
                return;
            }
            until = now + std::chrono::milliseconds(budget);
        }
        const Clock::time_point t = Clock::now();
        if (t >= *until) break;
        Write(g, static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(*until - t).count()))
            .Detach();
    }
}

int64_t MillisecondsUntilDue() {
    if (!M().meant) return -1;
    const Clock::time_point now = Clock::now();
    const int64_t rest = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::max(M().notBefore - now, Clock::duration::zero()))
                             .count();
    int64_t best = -1;
    for (int16_t g = 1; g <= State().SaveGroupCount; ++g) {
        Clock::duration wait{};
        if (!Due(g, now, &wait)) continue;
        const int64_t ms =
            std::max(rest, std::chrono::duration_cast<std::chrono::milliseconds>(wait).count());
        if (best < 0 || ms < best) best = ms;
    }
    return best;
}

ado::Task<void> WriteAll(int16_t groupIndex) {
    GroupState& gs = G(groupIndex);
    for (;;) {
        const int64_t before = gs.kinds[0].held + gs.kinds[1].held;
        if (before == 0) co_return;
        for (Episode& e : gs.kinds) e.due = {};
        co_await Write(groupIndex, 1000);
        if (gs.kinds[0].held + gs.kinds[1].held >= before) co_return;
    }
}

bool KeepUnderWay(int16_t g) {
    if (!M().meant || g < 1 || g > kMaxSaveGroups) return false;
    GroupState& gs = G(g);
    if (!gs.underWay || gs.underWay->settled || !State().Group(g).RunState) return false;
    Waiting& w = *gs.underWay;
    w.settled = true;
    // A statement with its server may have been carried out: looked up before it is written.
    // Its CSV copy was not written yet.
    const xSvcSettings& s = State().Group(g).S();
    Row row = RowOf(s, w.record, !State().Group(g).R().RecordWithServer.isEmpty());
    row.id = std::exchange(w.row, 0);
    const bool kept = Add(g, Kind::Database, row);
    if (s.dbSIsSaveCSV) {
        Row copy = LineOf(g, w.record.moment, w.record.milliseconds, w.record.made);
        copy.id = std::exchange(w.copyRow, 0);
        Add(g, Kind::CSV, copy, QString(), true);
    }
    return kept;
}

void AtExit() {
    Module& m = M();
    if (!m.meant) return;
    for (int16_t g = 1; g <= State().SaveGroupCount && g <= kMaxSaveGroups; ++g) KeepUnderWay(g);
    Flush(true);
    for (int16_t g = 1; g <= State().SaveGroupCount && g <= kMaxSaveGroups; ++g) {
        for (const Kind kind : {Kind::Database, Kind::CSV}) {
            FailuresEnd(g, kind);
            const size_t k = static_cast<size_t>(Index(kind));
            const Episode& e = G(g).kinds[k];
            const int64_t unkept = static_cast<int64_t>(G(g).unkept[k].size());
            const QString& name = State().Group(g).R().ModuleName;
            if (unkept > 0) WriteLog(Line("Warning", g, Tx(kUnkeptAtExit).arg(unkept).arg(name)));
            if (e.held > unkept)
                WriteLog(Line(
                    "Warning", g,
                    Tx(kind == Kind::CSV ? kAtExitCSV : kAtExitDatabase).arg(e.held - unkept).arg(name)));
        }
    }
    // Closed here, while the toolkit is whole: its log is folded back into the file, synced.
    m.store.Close();
}

}  // namespace KeptRecords
