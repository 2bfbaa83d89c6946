/*
 * Writes the project's settings to disk: one settings text per save group, then the workstation
 * file that lists the groups as modules. SaveProject is the entry point. It returns at once when
 * nothing is modified and asks the user unless told not to. It then runs CheckSaveGroups, which
 * stops at the first group whose write mode, database type, dispersed folder, database target or a
 * stored value would make the written files unusable. After that it normalises each group's file
 * location, writes each group file from GroupFileText, and writes the workstation file from
 * SvlFileText last. Files of removed groups are deleted and the modified flag is cleared only
 * after every write succeeds; all data comes from State() and Config().
 */
#include "config/core/SaveProject.h"

#include <QStringList>
#include <optional>
#include <vector>

#include "common/Failure.h"
#include "common/FileUtil.h"
#include "common/Numbers.h"
#include "common/ProgramHooks.h"
#include "common/ProgramState.h"
#include "common/SettingUtil.h"
#include "common/Texts.h"
#include "config/core/ConfigState.h"
#include "config/core/OpenProject.h"
#include "config/core/SaveGroupModel.h"

namespace SettingWriter {
namespace {

const QString kCRLF = QStringLiteral("\r\n");
const TextPair kTitle{"Save Project", "儲存專案"};
const TextPair kAskHead{"Can you save changes of the project[", "是否要將變更儲存到專案["};
const TextPair kSaved{"Project saved!", "專案儲存完畢!"};
const TextPair kWriteHead{"Fail to save the project!\r\nThe settings file [",
                          "專案儲存失敗!\r\n無法寫入設定檔["};
const TextPair kWriteTail{"\r\nPlease check the folder and save again!", "\r\n請檢查資料夾後再儲存一次!"};
const TextPair kBadValueHead{"Save group [", "存檔群組 ["};
const TextPair kBadValueHead2{"] settings error, please set it again.", "] 設定錯誤, 請重新設定。"};
const TextPair kLineBreak{"] holds a line break, which its settings file cannot keep: [",
                          "] 含有換行字元, 設定檔無法保存: ["};
const TextPair kSeparator{"] holds \"%1\", which its settings line cannot keep: [",
                          "] 含有 \"%1\" 字元, 設定檔無法保存: ["};
const TextPair kGroupLine{"Save group: ", "存檔群組: "};
const TextPair kServerDispersed{
    "The database type [%1] keeps no dispersed database files: choose Single Database.",
    "資料庫種類 [%1] 不支援分散資料檔, 請選擇單一資料庫。"};
const TextPair kNoTarget{
    "Please specify dbFilepath or dbDataSource: the group has neither a database file nor a data source, "
    "and Ledgrix does not start with it. Choose its database with Database Wizard on the Database tab.",
    "請指定 dbFilepath 或 dbDataSource: 本存檔群組沒有資料庫檔案也沒有資料來源, Ledgrix 無法以此設定啟動。"
    "請在「資料庫」頁以「資料庫設定精靈...」選擇資料庫。"};

// Numbers are written in the text form that the shared number formatter gives.
QString Num(double n) {
    return Numbers::NumberText(n);
}

// Booleans are written as "1" or "0".
QString Flag(bool b) {
    return b ? QStringLiteral("1") : QStringLiteral("0");
}

// A tag reference "NAME.PART". A name that begins with "." is read back whole, with the part
// VALUE: it is written alone, so that each save does not add another part to it.
QString TagReference(const QString& name, const QString& part) {
    // For example, ("PUMP", "VALUE") gives "PUMP.VALUE", while (".PUMP", "VALUE") gives ".PUMP"
    // unchanged.
    return name.startsWith(u'.') ? name : name + u'.' + part;
}

// A folder or file-name tag: "NAME.PART", or empty.
QString PartTag(const xTag& t) {
    return t.Name.isEmpty() ? QString() : TagReference(t.Name, t.DataType);
}

// Maps the CSV newline characters to the word the [CSV] section stores; any other text, empty
// included, writes an empty value.
QString NewlineWord(const QString& chars) {
    if (chars == QLatin1String("\r\n")) return QStringLiteral("CRLF");
    if (chars == QLatin1String("\r")) return QStringLiteral("CR");
    if (chars == QLatin1String("\n")) return QStringLiteral("LF");
    return QString();
}

// Builds the part of a field line after its name as "reference,format,length". Any-case ^DATETIME
// keeps its name as typed and takes the datetime format. An empty tag name gives an empty part, so
// the line ends in "name,". The format is the decimal places for VALUE or VAL, the message length
// for MESSAGE or MSG, the datetime format for DATETIME, and empty for any other type. Example: tag
// "T1", type "VALUE", 2 decimal places and data length 10 give "T1.VALUE,2,10".
QString ReferencePart(const xField& f) {
    const QString length = Num(f.TagDataLength);
    if (f.TagName.toUpper() == QLatin1String("^DATETIME"))
        return f.TagName + u',' + f.DatetimeFormatString + u',' + length;
    if (f.TagName.isEmpty()) return QString();
    const QString type = f.TagType.toUpper();
    QString format;
    if (type == QLatin1String("VALUE") || type == QLatin1String("VAL"))
        format = Num(f.DecimalPlaces);
    else if (type == QLatin1String("MESSAGE") || type == QLatin1String("MSG"))
        format = Num(f.TagMessageLength);
    else if (type == QLatin1String("DATETIME"))
        format = f.DatetimeFormatString;
    // An empty tag type writes the bare name, with no ".PART" added.
    const QString reference = f.TagType.isEmpty() ? f.TagName : TagReference(f.TagName, f.TagType);
    return reference + u',' + format + u',' + length;
}

// With dbSIsSvcDefaultPath equal to 1, the workstation file names a group file by its file name
// only; otherwise it uses the full path. The module line and the "/" check in FindBadValue both
// use this same text.
QString ModuleFileText(const xSvcSettings& s) {
    return State().dbSIsSvcDefaultPath == 1 ? FileUtil::GetFileName(s.SvcFilePath) : s.SvcFilePath;
}

// A value that its line cannot keep: what it is, its text and the character at fault.
struct BadValue {
    QString what;
    QString value;
    QString separator;  // empty: a line break
};

// Lists the text values that GroupFileText and SvlFileText write for the group, each with the
// characters that would split its line. It returns the first value that holds CR, LF or one of
// those characters. Line breaks are tested before separators, so a value with both is reported as
// a line break. The module name is tested for commas because the module line joins name and file
// with one. The four texts of each field are tested for commas because a field line is
// comma-separated.
std::optional<BadValue> FindBadValue(SaveGroupRecord& g) {
    xSvcSettings& s = g.S();
    struct Item {
        QString what;
        QString value;
        QString separators;  // characters that split its line
    };
    std::vector<Item> items = {
        {QStringLiteral("Module"), g.R().ModuleName, QStringLiteral(",")},
        {QStringLiteral("SvcFilePath"), ModuleFileText(s), QStringLiteral("/")},
        {QStringLiteral("dbFilePath"), s.dbFullPath, {}},
        {QStringLiteral("dbFileName"), s.dbFileName, {}},
        {QStringLiteral("dbTableName"), s.dbTableName, {}},
        {QStringLiteral("dbDBTypeName"), s.dbDBTypeName, {}},
        {QStringLiteral("dbDataSource"), s.dbDataSource, {}},
        {QStringLiteral("dbInitialCatalog"), s.dbInitialCatalog, {}},
        {QStringLiteral("dbUserID"), s.dbUserID, {}},
        {QStringLiteral("dbPassword"), s.dbPassword, {}},
        {QStringLiteral("dbSEnableTag"), s.dbSEnableTag.Name, {}},
        {QStringLiteral("dbSTriggerTag"), s.dbSTriggerTag.Name, {}},
        {QStringLiteral("dbSNumRecordsSavedTag"), s.dbSNumRecordsSavedTag.Name, {}},
        {QStringLiteral("dbSPurgeTag"), s.dbSPurgeTag.Name, {}},
        {QStringLiteral("dbSDataBaseRootDir"), s.dbSDataBaseRootDir, {}},
        {QStringLiteral("dbSDirTag"), PartTag(s.dbSDirTag), {}},
        {QStringLiteral("dbSFileNameTag"), PartTag(s.dbSFileNameTag), {}},
        {QStringLiteral("dbCSVFilePath"), s.dbCSVFilePath, {}},
        {QStringLiteral("dbSCSVDelimiterCharacter"), s.dbSCSVDelimiterCharacter, {}},
        {QStringLiteral("dbSCSVDataBaseRootDir"), s.dbSCSVDataBaseRootDir, {}},
        {QStringLiteral("dbSCSVDirTag"), PartTag(s.dbSCSVDirTag), {}},
        {QStringLiteral("dbSCSVFileNameTag"), PartTag(s.dbSCSVFileNameTag), {}},
    };
    // The same range of fields that GroupFileText writes: those in use, capped at kMaxFieldSlots.
    for (int n = 1; n <= g.FieldCount && n <= kMaxFieldSlots; ++n) {
        const xField& f = g.F(n);
        const QString fd = QStringLiteral("fd") + QString::number(n) + u' ';
        const QString comma = QStringLiteral(",");
        items.push_back({fd + QStringLiteral("FieldName"), f.FieldName, comma});
        items.push_back({fd + QStringLiteral("TagName"), f.TagName, comma});
        items.push_back({fd + QStringLiteral("TagType"), f.TagType, comma});
        items.push_back({fd + QStringLiteral("DatetimeFormatString"), f.DatetimeFormatString, comma});
    }
    // The order of the items decides which fault is reported when there are several: group values
    // first, then fields in slot order.
    for (const Item& item : items) {
        if (item.value.contains(u'\r') || item.value.contains(u'\n'))
            return BadValue{item.what, item.value, {}};
        for (const QChar c : item.separators)
            if (item.value.contains(c)) return BadValue{item.what, item.value, QString(c)};
    }
    return std::nullopt;
}

// A database group whose file, as written, names neither a database file nor a data source: the
// saver refuses the whole workstation at start. A file in the data folder is written by its name,
// and a file type's data source is not written.
bool HasNoTarget(const xSvcSettings& s) {
    // A type spelled exactly "CSV" always passes. Otherwise a group has a target if any of these
    // holds: a non-blank file name in the data folder that does not start with "..", a non-blank
    // full path, or a non-blank data source of a type that writes one. Example: a file type with
    // dbIsDefaultFilePath 0, a blank full path and a data source set still has no target, because
    // GroupFileText writes its source empty.
    if (s.dbDBTypeName == QLatin1String("CSV")) return false;
    const QString type = s.dbDBTypeName.toUpper();
    const bool inDataFolder = s.dbIsDefaultFilePath == 1 &&
                              !SettingUtil::TrimSpaces(s.dbFileName).isEmpty() &&
                              !s.dbFileName.startsWith(QLatin1String(".."));
    const bool writesSource = !SaveGroupUtil::IsFileDBType(type) && type != QLatin1String("CSV");
    return !inDataFolder && SettingUtil::TrimSpaces(s.dbFullPath).isEmpty() &&
           !(writesSource && !SettingUtil::TrimSpaces(s.dbDataSource).isEmpty());
}

// True when some field in use takes the system "^DateTime" (this exact case) or a tag of type
// DATETIME in any case.
bool HasDateTimeField(SaveGroupRecord& g) {
    for (int n = 1; n <= g.FieldCount && n <= kMaxFieldSlots; ++n) {
        const xField& f = g.F(n);
        if (f.TagName == QLatin1String("^DateTime") || f.TagType.toUpper() == QLatin1String("DATETIME"))
            return true;
    }
    return false;
}

// The files of removed groups, once the workstation file no longer lists them; a file that a
// group uses again (a new group of the same name) stays.
void DeleteFilesOfRemovedGroups() {
    // A file is deleted only when GroupUsingFile gives a negative result for it. The list is
    // cleared afterwards either way, so each file is tried only once.
    for (const QString& file : std::as_const(Config().FilesOfRemovedGroups))
        if (SaveGroupUtil::GroupUsingFile(file, -1) < 0) FileUtil::DeleteFileIfExists(file);
    Config().FilesOfRemovedGroups.clear();
}

}  // namespace

// Reports a failed write with the file's path and reason. An empty title falls back to the "Save
// Project" title.
void ReportWriteFailure(const QString& path, const QString& why, const QString& title) {
    MsgBox(Tx(kWriteHead) + path + QStringLiteral("]: ") + why + Tx(kWriteTail),
           MsgStyle::Critical | MsgStyle::OkOnly, title.isEmpty() ? Tx(kTitle) : title);
}

// Fills message and returns false at the first problem. The project-level message from
// NotSavedMessage comes first. Then the groups are checked in order: write mode 2 without a
// date-time field, a high-speed saver on an unsupported type, a dispersed root folder on a type
// that keeps no files, no target, and a value that cannot be written. On success message is left
// empty.
bool CheckSaveGroups(QString& message) {
    message = ProjectUtil::NotSavedMessage();
    if (!message.isEmpty()) return false;
    ProgramState& st = State();
    for (int i = 1; i <= st.SaveGroupCount && i <= kMaxSaveGroups; ++i) {
        SaveGroupRecord& g = st.Group(i);
        const xSvcSettings& s = g.S();
        const QString name = g.R().ModuleName;
        // The database checks answer in Chinese in both languages.
        const QString head = Tx(kBadValueHead, 1) + name + Tx(kBadValueHead2, 1) + kCRLF;
        const QString groupLine = Tx(kGroupLine, 1) + name;
        // Write mode 2 needs at least one date-time field, found by HasDateTimeField.
        if (s.dbSWriteMode == 2 && !HasDateTimeField(g)) {
            message = head + QStringLiteral("資料庫欄位必須要含有 [日期時間] 欄位。") + kCRLF + groupLine;
            return false;
        }
        // An empty database type passes this check, as do SQLSERVER, EXCEL and EXCEL2007.
        if (g.R().IsHighSpeedSaver && !s.dbDBTypeName.isEmpty() &&
            s.dbDBTypeName != QLatin1String("SQLSERVER") && s.dbDBTypeName != QLatin1String("EXCEL") &&
            s.dbDBTypeName != QLatin1String("EXCEL2007")) {
            message = head + QStringLiteral("高速存檔只適用於 Excel 及 SQL Server 2008以上的版本。") + kCRLF +
                      groupLine + kCRLF + QStringLiteral("資料庫種類: ") + s.dbDBTypeName + kCRLF +
                      QStringLiteral("時間間隔: ") + Num(s.SaveTimeInterval) + QStringLiteral("秒");
            return false;
        }
        // A server has no database file to copy for each folder and file that tags name: the
        // saver would fail every record.
        if (!s.dbSDataBaseRootDir.isEmpty() && SaveGroupUtil::KeepsNoDatabaseFiles(s.dbDBTypeName)) {
            message = Tx(kBadValueHead) + name + Tx(kBadValueHead2) + kCRLF +
                      Tx(kServerDispersed).arg(s.dbDBTypeName) + kCRLF + Tx(kGroupLine) + name;
            return false;
        }
        if (HasNoTarget(s)) {
            message = Tx(kBadValueHead) + name + Tx(kBadValueHead2) + kCRLF + Tx(kNoTarget) + kCRLF +
                      Tx(kGroupLine) + name;
            return false;
        }
        // A line break, or a separator of its line, in a value would shift or drop settings of
        // this group or the next ones when the files are read again.
        if (const auto bad = FindBadValue(g)) {
            // The password is masked as "****" in the message; every other value is shown as
            // stored.
            const QString shown =
                bad->what == QLatin1String("dbPassword") ? QStringLiteral("****") : bad->value;
            const QString why =
                bad->separator.isEmpty() ? Tx(kLineBreak) : Tx(kSeparator).arg(bad->separator);
            message = Tx(kBadValueHead) + name + Tx(kBadValueHead2) + kCRLF + u'[' + bad->what + why + shown +
                      u']' + kCRLF + Tx(kGroupLine) + name;
            return false;
        }
    }
    return true;
}

// Must run before GroupFileText so that the written flag and name agree with the checks. Flag 0
// drops the file name, so only the full path counts. Flag 1 with an empty name or one starting
// with ".." falls back to flag 0 with no name. For example, flag 1 with name "..\a.mdb" becomes
// flag 0, and the group is written with dbFullPath. Any other flag value is left as it is.
void NormaliseFileLocation(xSvcSettings& s) {
    if (s.dbIsDefaultFilePath == 0) {
        s.dbFileName.clear();
    } else if (s.dbIsDefaultFilePath == 1 &&
               (s.dbFileName.isEmpty() || s.dbFileName.startsWith(QLatin1String("..")))) {
        s.dbIsDefaultFilePath = 0;
        s.dbFileName.clear();
    }
}

// Builds the group file from three sections, [Basic], [CSV] and [FieldList], one setting per line.
// Lines are joined by CRLF and the text ends with CRLF. File types and CSV write dbDataSource
// empty, which HasNoTarget takes into account.
QString GroupFileText(SaveGroupRecord& g) {
    const xSvcSettings& s = g.S();
    const QString type = s.dbDBTypeName.toUpper();
    const bool fileType = SaveGroupUtil::IsFileDBType(type) || type == QLatin1String("CSV");
    // A file in the data folder is written by its name alone; the full path stays in memory.
    const QString fullPath = s.dbIsDefaultFilePath == 1 ? QString() : s.dbFullPath;
    QStringList l{
        QStringLiteral("[Basic]"),
        QStringLiteral("dbIsDefaultFilePath=") + Num(s.dbIsDefaultFilePath),
        QStringLiteral("dbFilePath=") + fullPath,
        QStringLiteral("dbFileName=") + s.dbFileName,
        QStringLiteral("dbTableName=") + s.dbTableName,
        QString(),
        QStringLiteral("dbDBTypeName=") + s.dbDBTypeName,
        QStringLiteral("dbDataSource=") + (fileType ? QString() : s.dbDataSource),
        QStringLiteral("dbInitialCatalog=") + s.dbInitialCatalog,
        QStringLiteral("dbUserID=") + s.dbUserID,
        QStringLiteral("dbPassword=") + s.dbPassword,
        QStringLiteral("dbSKeepConnectionAliveAfterSaveDataForExcel=") +
            Num(s.dbSKeepConnectionAliveAfterSaveDataForExcel),
        QStringLiteral("SaveTimeInterval=") + Num(s.SaveTimeInterval),
        QStringLiteral("dbSWriteMode=") + Num(s.dbSWriteMode),
        QStringLiteral("dbSEnableTag=") + s.dbSEnableTag.Name,
        QStringLiteral("dbSCloseConnectionWhileDisabled=") + Num(s.dbSCloseConnectionWhileDisabled),
        QStringLiteral("dbSTriggerTag=") + s.dbSTriggerTag.Name,
        QStringLiteral("dbSNumRecordsSavedTag=") + s.dbSNumRecordsSavedTag.Name,
        QStringLiteral("dbSPurgeTag=") + s.dbSPurgeTag.Name,
        QStringLiteral("dbSPurgeKeepDays=") + Num(s.dbSPurgeKeepDays),
        QStringLiteral("dbSDataBaseRootDir=") + s.dbSDataBaseRootDir,
        QStringLiteral("dbSDirTag=") + PartTag(s.dbSDirTag),
        QStringLiteral("dbSFileNameTag=") + PartTag(s.dbSFileNameTag),
        QStringLiteral("dbSCount2Zero= ") + Flag(s.dbSCount2Zero),
        QStringLiteral("dbSSaveCSV= ") + Flag(s.dbSIsSaveCSV),
    };
    // Read by the saver, not edited here: written back as read.
    if (const auto v = SettingUtil::FindSettingValue(
            QStringLiteral("Basic"), QStringLiteral("dbSNoWaitForRoundTime"), s.dbSettingString))
        l << QStringLiteral("dbSNoWaitForRoundTime=") + *v;
    l << QStringLiteral("[CSV]") << QStringLiteral("dbCSVFilePath=") + s.dbCSVFilePath
      << QStringLiteral("dbSCSVFixDataLength=") + Flag(s.dbSCSVIsFixDataLength)
      << QStringLiteral("dbSCSVDelimiterCharacter=") + s.dbSCSVDelimiterCharacter
      << QStringLiteral("dbSCSVUseFieldTitle=") + Flag(s.dbSCSVIsUseFieldTitle)
      << QStringLiteral("dbSCSVNewlineCharacter=") + NewlineWord(s.dbSCSVNewlineCharacter)
      << QStringLiteral("dbSCSVKeepConnectionAliveAfterSaveData=") +
             Num(s.dbSCSVKeepConnectionAliveAfterSaveData)
      << QStringLiteral("dbSCSVDataBaseRootDir=") + s.dbSCSVDataBaseRootDir
      << QStringLiteral("dbSCSVDirTag=") + PartTag(s.dbSCSVDirTag)
      << QStringLiteral("dbSCSVFileNameTag=") + PartTag(s.dbSCSVFileNameTag) << QStringLiteral("[FieldList]");
    for (int n = 1; n <= g.FieldCount && n <= kMaxFieldSlots; ++n) {
        const xField& f = g.F(n);
        // Each field line reads like "fd1=Temp,T1.VALUE,2,10", numbered from 1 in slot order.
        l << QStringLiteral("fd") + QString::number(n) + u'=' + f.FieldName + u',' + ReferencePart(f);
    }
    return l.join(kCRLF) + kCRLF;
}

// Builds the workstation file: [SystemBasic] followed by [ModuleList]. Modules are numbered from 1
// with no gaps, skipping deleted groups. For example, with groups 1 and 3 kept and group 2
// deleted, the lines are Module1 and Module2. The loop stops at the first group with an empty
// SaveGroupName, so no later group is listed. ModuleOptions follows the file text with no
// separator.
QString SvlFileText() {
    ProgramState& st = State();
    const ConfigState& cf = Config();
    QStringList l{QStringLiteral("[SystemBasic]")};
    // Read by the saver, not edited here: written back as read.
    if (cf.HasCaptionLine) l << QStringLiteral("dbSCaption=") + cf.CaptionAsRead;
    l << QStringLiteral("dbSLiveAlone=") + Num(st.dbSLiveAlone)
      << QStringLiteral("dbSStopTag=") + st.StopTag.Name << QStringLiteral("dbSAliveTag=") + st.AliveTag.Name
      << QStringLiteral("dbSDuringSavingTag=") + st.DuringSavingTag.Name
      << QStringLiteral("dbSUserMode=") + Num(st.dbSUserMode) << QString()
      << QStringLiteral("dbSLogDisable=") + Num(st.dbSLogDisable)
      << QStringLiteral("dbSLogFileName=") + st.dbSLogFileName
      << QStringLiteral("dbSIsSvcDefaultPath=") + Num(st.dbSIsSvcDefaultPath)
      << QStringLiteral("dbSIsHideLedgrix=") + Flag(st.dbSIsHideLedgrix) << QString()
      << QStringLiteral("[ModuleList]");
    int n = 0;
    for (int i = 1; i <= st.SaveGroupCount && i <= kMaxSaveGroups; ++i) {
        SaveGroupRecord& g = st.Group(i);
        if (g.S().SaveGroupName.isEmpty()) break;
        if (g.IsGroupDeleted != 0) continue;
        l << QStringLiteral("Module") + QString::number(++n) + u'=' + g.R().ModuleName + u',' +
                 ModuleFileText(g.S()) + g.S().ModuleOptions;
    }
    return l.join(kCRLF) + kCRLF;
}

void SaveSvlFile() {
    FileUtil::ReplaceTextFile(SvlFileText(), State().WorkstationFilePath);
}

// Returns true when nothing is modified or the save succeeds. It returns false when no project is
// loaded, the user answers No, a check fails or a write throws Failure.
bool SaveProject(bool noAsk, bool showDone) {
    ProgramState& st = State();
    ConfigState& cf = Config();
    if (cf.IsModified == 0) return true;
    if (!cf.IsProjectLoaded) return false;
    if (!noAsk && MsgBox(Tx(kAskHead) + st.ProjectName + QStringLiteral("]?"),
                         MsgStyle::Question | MsgStyle::YesNo, Tx(kTitle)) != MsgAnswer::Yes)
        return false;
    QString message;
    if (!CheckSaveGroups(message)) {
        MsgBox(message, MsgStyle::Critical | MsgStyle::OkOnly, Tx(kTitle));
        return false;
    }
    // Group files first, the workstation file that lists them last: a failure half-way leaves the
    // old workstation file, which names only files that exist.
    QString path;
    try {
        // The file list is rebuilt from index 1 as each file is written, so after a failure it
        // holds only the files written so far.
        st.SvcFileCount = 0;
        for (int i = 1; i <= st.SaveGroupCount && i <= kMaxSaveGroups; ++i) {
            SaveGroupRecord& g = st.Group(i);
            xSvcSettings& s = g.S();
            // This changes the group's settings in memory, not only the text written.
            NormaliseFileLocation(s);
            // path always holds the file being written, so the failure message names it.
            path = s.SvcFilePath;
            const QString parent = FileUtil::GetParentFolderName(path);
            // A missing parent folder is created before the write.
            if (!parent.isEmpty() && !FileUtil::FolderExists(parent)) FileUtil::MakeFullDir(parent);
            FileUtil::ReplaceTextFile(GroupFileText(g), path);
            st.SvcFileCount = static_cast<int16_t>(st.SvcFileCount + 1);
            st.SvcFileList[static_cast<size_t>(st.SvcFileCount)] = path;
        }
        path = st.WorkstationFilePath;
        SaveSvlFile();
    } catch (const Failure& f) {
        ReportWriteFailure(path, f.description, QString());
        return false;
    }
    DeleteFilesOfRemovedGroups();
    if (showDone) MsgBox(Tx(kSaved), MsgStyle::Exclamation | MsgStyle::OkOnly, Tx(kTitle));
    // The flag is cleared only after every file is written; a failed save leaves it set, so the
    // next save tries again.
    cf.IsModified = 0;
    return true;
}

}  // namespace SettingWriter
