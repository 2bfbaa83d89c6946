/*
 * Gathers the helpers the record writers share: date texts for log lines and records, conversions
 * of tag variants to numbers and dates, and SQL quoting. It also holds connection checks, English
 * and Chinese message pairs passed to Tx, and forwarders to runtime services. Each forwarder
 * checks that its function in Services() is installed, and otherwise does nothing or returns a
 * neutral value. ResolveDispersedPath reads the folder and file-name tags through ReadNameTag and
 * checks each part with IsSafeNamePart and FileUtil::IsValidPath. A refused part falls back to the
 * root or the template's name, and the refusal is logged.
 */
#include "saver/writers/WriterUtil.h"

#include <QRegularExpression>

#include "common/DateUtil.h"
#include "common/FileUtil.h"
#include "common/Numbers.h"
#include "common/ProgramHooks.h"
#include "common/ProgramState.h"
#include "common/Texts.h"
#include "platform/ado/Ado.h"
#include "saver/SaverState.h"
#include "saver/writers/WriterServices.h"

namespace WriterUtil {

std::optional<double> FieldNumber(const QVariant& v) {
    if (v.typeId() == QMetaType::QString) return Numbers::WholeTextNumber(v.toString());
    if (!v.isValid() || v.isNull()) return std::nullopt;
    bool ok = false;
    const double d = v.toDouble(&ok);
    return ok ? std::optional<double>(d) : std::nullopt;
}

namespace {
// Each pair holds an English and a Chinese text; Tx chooses between them.
const TextPair kNoFieldsText{
    "The program can not be running!\r\nThe settings do not have field's definitions!",
    "Ledgrix: 未定義欄位資訊,無法執行存檔動作!"};
const TextPair kNoFieldsCaption{"No field's definitions", "未定義欄位資訊"};
const TextPair kOutcomeUnknown{" The outcome is not known: the server may still write this record.",
                               " 結果不明: 伺服器仍可能寫入這筆記錄。"};
const TextPair kStoppedBeforeAnswer{"Ledgrix stopped before the server answered.",
                                    "Ledgrix 在伺服器回應前已結束。"};
const TextPair kDatabaseFileLeft{"The database file [%1] has left its path: %2",
                                 "資料庫檔案 [%1] 已不在其路徑上: %2"};
const TextPair kCsvFileLeft{"The CSV file [%1] has left its path: %2", "CSV檔案 [%1] 已不在其路徑上: %2"};
const TextPair kNoFileThere{"no file is there now.", "該路徑現在沒有檔案。"};
const TextPair kAnotherFileThere{"another file is there now.", "該路徑現在是另一個檔案。"};
}  // namespace

// A Warning line: %1 is the path, and %2 says whether the path now holds no file or another one.
QString FileLeftLine(const QString& moduleName, HeldFile kind, const QString& path, bool missing) {
    return NowText() + QStringLiteral(" | Warning | Ledgrix.") + moduleName + QStringLiteral(" | ") +
           Tx(kind == HeldFile::Database ? kDatabaseFileLeft : kCsvFileLeft)
               .arg(path, Tx(missing ? kNoFileThere : kAnotherFileThere));
}

QString OutcomeUnknownNote() {
    return Tx(kOutcomeUnknown);
}

QString StoppedBeforeAnswer() {
    return Tx(kStoppedBeforeAnswer);
}

QString LogTime(double date) {
    return DateUtil::Format(date, QStringLiteral("yyyy/MM/dd HH:mm:ss AMPM"));
}

// recordTime is in-out. It is left alone for a fast group's slot. Otherwise it becomes the time
// its log text reads back as, so the record and its log line name the same second.
RecordTime TimeOfRecord(const xRuntimeInfo& r, double& recordTime) {
    RecordTime t;
    const bool sentinel = IsRecordTimeSentinel(recordTime);
    if (sentinel && r.IsHighSpeedSaver) {
        DatetimeWithMilliSeconds slot;
        slot.CopyFrom(r.TargetSaveTimeWithMilliSeconds);
        // The millisecond text serves both as the log text and as the literal for record-time
        // fields; msWholeSeconds feeds the to_date and MySQL forms.
        t.text = slot.FormatString(QStringLiteral("yyyy/MM/dd HH:mm:ss.ms AMPM"));
        t.msLiteral = t.text;
        t.msWholeSeconds = slot.DateTime();
    } else {
        // A sentinel on a group that is not fast takes the group's TargetSaveTime, which is then
        // stored back into recordTime.
        const double base = sentinel ? r.TargetSaveTime : recordTime;
        t.text = LogTime(base);
        // A whole second reads back from its text as itself.
        recordTime = DateUtil::IsWholeSecond(base) ? base : DateUtil::Parse(t.text).value_or(base);
    }
    return t;
}

// Makes the same three-way choice as TimeOfRecord (own time, fast slot, TargetSaveTime) but leaves
// recordTime unchanged.
DatetimeWithMilliSeconds RecordMoment(const xRuntimeInfo& r, double recordTime) {
    DatetimeWithMilliSeconds t;
    if (!IsRecordTimeSentinel(recordTime))
        t.SetTo(recordTime, Numbers::Fixed4{});
    else if (r.IsHighSpeedSaver)
        t.CopyFrom(r.TargetSaveTimeWithMilliSeconds);
    else
        t.SetTo(r.TargetSaveTime, Numbers::Fixed4{});
    return t;
}

QString NowText() {
    return LogTime(DateUtil::Now());
}

bool IsExcelTarget(const xSvcSettings& s) {
    // The driver is matched by an upper-case contains; the type name must equal "EXCEL" or
    // "EXCEL2007" exactly.
    return s.dbDriver.toUpper().contains(QLatin1String("EXCEL")) ||
           s.dbDBTypeName == QLatin1String("EXCEL") || s.dbDBTypeName == QLatin1String("EXCEL2007");
}

bool IsOpen(const std::shared_ptr<ado::Connection>& conn) {
    // A null pointer counts as not open.
    return conn && conn->State() == ado::adStateOpen;
}

// An ado::Error thrown by Close is caught and dropped; exceptions of other types still propagate.
void CloseIfOpen(const std::shared_ptr<ado::Connection>& conn) {
    if (!IsOpen(conn)) return;
    try {
        conn->Close();
    } catch (const ado::Error&) {
    }
}

// E.g. O'Brien becomes O''Brien; no other character is changed.
QString SqlText(const QString& text) {
    QString t = text;
    t.replace(u'\'', QLatin1String("''"));
    return t;
}

// Numeric variants are taken as date values directly, and a QDateTime goes through
// DateUtil::FromDateTime. Anything else is parsed from its text. date is written only when the
// function returns true.
bool VariantToDate(const QVariant& v, double& date) {
    if (!v.isValid() || v.isNull()) return false;
    switch (v.typeId()) {
        case QMetaType::Double:
        case QMetaType::Float:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Short:
        case QMetaType::UShort:
            date = v.toDouble();
            return true;
        case QMetaType::QDateTime:
            date = DateUtil::FromDateTime(v.toDateTime());
            return true;
        default:
            break;
    }
    const auto parsed = DateUtil::Parse(v.toString());
    if (!parsed) return false;
    date = *parsed;
    return true;
}

QString FormatVariantDate(const QVariant& v, const QString& pattern) {
    double d = 0;
    if (!VariantToDate(v, d)) return v.toString();
    return DateUtil::FormatWithMilliseconds(d, pattern);
}

bool IsSafeNamePart(const QString& name) {
    if (name.isEmpty()) return false;
    if (name == QLatin1String(".") || name == QLatin1String("..")) return false;
    // ";" and "=" too: a name is never read as part of a connection string.
    static const QRegularExpression bad(QStringLiteral("[\\\\/<>|\"*?:;=\\x00-\\x1f]"));
    if (name.contains(bad)) return false;
    // Names made of dots and blanks only are no names on the file systems the system serves.
    static const QRegularExpression dotsOnly(QStringLiteral("^[. ]+$"));
    if (dotsOnly.match(name).hasMatch()) return false;
    // The limit counts UTF-8 bytes: 100 three-byte characters make 300 bytes and fail.
    return name.toUtf8().size() <= 255;
}

// The texts are stored in State() before the box shows them; the process then exits with -1.
void NoFieldsExit() {
    State().ErrorText = Tx(kNoFieldsText);
    State().ErrorCaption = Tx(kNoFieldsCaption);
    MsgBox(State().ErrorText, MsgStyle::Critical, State().ErrorCaption);
    sysExit(-1);
}

void GetFieldValues(int16_t group) {
    if (Services().GetFieldValues) Services().GetFieldValues(group);
}
bool GetTagRefData(const QString& ref, QString& kind, double& value, QString& message, int16_t& readFlag) {
    if (!Services().GetTagRefData) return false;
    return Services().GetTagRefData(ref, kind, value, message, readFlag);
}
uint16_t FindTagHandle(const QString& name) {
    // kNoTag stands for no handle when no lookup is installed.
    if (!Services().FindTagHandle) return kNoTag;
    return Services().FindTagHandle(name);
}
void WriteStatusTag(int32_t bankIndex, double value) {
    if (Services().WriteStatusTag) Services().WriteStatusTag(bankIndex, value);
}
void CloseDBConnection(int16_t group) {
    if (Services().CloseDBConnection) Services().CloseDBConnection(group);
}
void ShowRecordCount(int16_t group) {
    if (Services().ShowRecordCount) Services().ShowRecordCount(group);
}
void ShowTargetPath(const QString& path) {
    if (Services().ShowTargetPath) Services().ShowTargetPath(path);
}

namespace {

// Matches MSG and MESSAGE in any case, the two type names KindOf maps to Message.
bool IsMessageKind(const QString& dataType) {
    const QString t = dataType.toUpper();
    return t == QLatin1String("MSG") || t == QLatin1String("MESSAGE");
}

// Reads the tag's current value and message; looks an undefined tag up again by name.
// Returns false when the tag stays undefined.
bool ReadNameTag(xTag& tag, double& value, QString& message) {
    QString ref = tag.Name;
    // A message tag is read under its name with ".msg" appended.
    if (IsMessageKind(tag.DataType)) ref += QStringLiteral(".msg");
    QString kind;
    int16_t readFlag = 0;
    // The result is not checked; value and message keep whatever the call leaves in them.
    GetTagRefData(ref, kind, value, message, readFlag);
    // The handle is looked up only while the tag is undefined and is stored in tag.ID, so a later
    // call skips the lookup.
    if (!tag.IsDefined()) tag.ID = static_cast<int16_t>(FindTagHandle(tag.Name));
    return tag.IsDefined();
}

}  // namespace

QString BadFullPathLine(const QString& moduleName, const QString& rootKey, const QString& path) {
    return NowText() + QStringLiteral(" | Error | Ledgrix.") + moduleName + QStringLiteral(" | ") +
           QStringLiteral("[") + rootKey + QStringLiteral("FullPath=") + path +
           QStringLiteral("] Is Error!!");
}

DispersedPath ResolveDispersedPath(xTag& dirTag, xTag& fileTag, QString& root, const QString& templatePath,
                                   const QString& defaultName, const QString& moduleName,
                                   const QString& rootKey) {
    // root is changed in place and keeps its closing backslash for later calls; an empty root
    // stays empty.
    if (!root.isEmpty() && !root.endsWith(u'\\')) root += u'\\';
    double dirValue = 0, fileValue = 0;
    QString dirMsg, fileMsg;
    const bool dirDefined = ReadNameTag(dirTag, dirValue, dirMsg);
    const bool fileDefined = ReadNameTag(fileTag, fileValue, fileMsg);

    // Folder: the root, or the root and the folder tag's text. A text that is not one plain
    // name (separators, "..", a drive) would leave the root: it is refused like a bad path.
    QString D;
    bool dirSafe = true;
    // A defined tag of a type other than VALUE, MSG or MESSAGE matches no branch and leaves D
    // empty.
    if (!dirDefined) {
        D = root;
    } else if (dirTag.DataType.toUpper() == QLatin1String("VALUE")) {
        // A numeric tag names the folder by its number text, e.g. 12 gives root + "12\\".
        const QString text = Numbers::NumberText(dirValue);
        dirSafe = IsSafeNamePart(text);
        D = root + text + u'\\';
    } else if (IsMessageKind(dirTag.DataType)) {
        if (dirMsg.isEmpty()) {
            D = root;
        } else {
            QString name = dirMsg;
            // One trailing backslash is ignored only for the check. D uses the text as given, with
            // a backslash added when it is missing.
            if (name.endsWith(u'\\')) name.chop(1);
            dirSafe = IsSafeNamePart(name);
            D = root + dirMsg;
            if (!D.endsWith(u'\\')) D += u'\\';
        }
    }

    const QString E = FileUtil::GetExtensionName(templatePath);
    QString F;
    bool fileSafe = true;
    if (!fileDefined) {
        // Without a file tag, the template's own file name is used.
        F = FileUtil::GetFileName(templatePath);
    } else if (fileTag.DataType.toUpper() == QLatin1String("VALUE")) {
        const QString text = Numbers::NumberText(fileValue);
        fileSafe = IsSafeNamePart(text);
        F = text + u'.' + E;
    } else if (IsMessageKind(fileTag.DataType)) {
        // An empty message is not checked here: it yields "." + E, and the fallback below replaces
        // it.
        if (!fileMsg.isEmpty()) fileSafe = IsSafeNamePart(fileMsg);
        F = fileMsg + u'.' + E;
    }
    // An empty name, or one that is only the extension, becomes defaultName, which is not put
    // through IsSafeNamePart.
    if (F.isEmpty() || F == u'.' + E) {
        F = defaultName;
        fileSafe = true;
    }

    // A refused folder is logged and D drops back to root; the file name F is kept.
    if (!dirSafe || !FileUtil::IsValidPath(D)) {
        WriteLog(NowText() + QStringLiteral(" | Error | Ledgrix. ") + moduleName + QStringLiteral(" | ") +
                 QStringLiteral("[") + rootKey + QStringLiteral("FilePath=") + D +
                 QStringLiteral("] Is Error!"));
        D = root;
    }
    QString P = D + F;
    // A refused full path takes the template's file name in the root, while the returned folder
    // and file still hold D and F.
    if (!fileSafe || !FileUtil::IsValidPath(P)) {
        WriteLog(BadFullPathLine(moduleName, rootKey, P));
        P = root + FileUtil::GetFileName(templatePath);
    }
    return {D, F, P};
}

DispersedPath DispersedPathOf(const QString& full) {
    // The folder gets a trailing backslash, to match the form ResolveDispersedPath returns.
    return {FileUtil::GetParentFolderName(full) + u'\\', FileUtil::GetFileName(full), full};
}

}  // namespace WriterUtil
