/*
 * Checks every save group's loaded settings, and ends the saver through LedgrixMain::Fatal on some
 * it cannot run with, while it logs, warns and repairs others in place. CheckSaveGroupSettings
 * drives the whole check: it loads the groups, then for each one checks the cycle, the CSV
 * separators and the database target. It also gives the setting tags and field tags their handles
 * and handles the purge and batch-saving options. When all groups are done, it ends the program if
 * a window with the saver's caption already exists, and otherwise shows the first group's
 * settings. Other code reads State().TimerInterval and the groups' repaired settings after this
 * pass.
 */
#include "saver/runtime/CheckSettings.h"

#include <algorithm>

#include "common/DateUtil.h"
#include "common/FileUtil.h"
#include "common/Numbers.h"
#include "common/ProgramHooks.h"
#include "common/ProgramState.h"
#include "common/SettingUtil.h"
#include "common/Texts.h"
#include "platform/captions/Captions.h"
#include "saver/SaverState.h"
#include "saver/runtime/FieldValues.h"
#include "saver/runtime/LedgrixMain.h"
#include "saver/runtime/SaverWindow.h"
#include "saver/runtime/TagAccess.h"
#include "saver/writers/WriterUtil.h"

namespace {

const TextPair kGroupName{"Save Group Name: ", "存檔群組名稱: "};
const TextPair kSettingTitle{"Setting error", "設定錯誤"};
const TextPair kNoTarget{"Setting Error!\r\nPlease specify dbFilepath or dbDataSource.\r\n",
                         "設定錯誤!\r\n請指定 dbFilepath 或 dbDataSource。\r\n"};
const TextPair kNoFile{"Setting error!\r\ndbFilePath:", "設定錯誤!\r\ndbFilePath:"};
const TextPair kNoFile2{"\r\nSpecify file path is not exist!\r\n", "\r\n指定的檔案路徑不存在!\r\n"};
const TextPair kExcelPurgeLog{" | Purge function is not support in Excel!",
                              " | Excel 不支援刪除過期資料功能!"};
const TextPair kExcelPurge{"Now you select database is Excel, \r\nand it doesnot support purge function!\r\n",
                           "目前選擇的資料庫是 Excel, \r\n不支援刪除過期資料功能!\r\n"};
const TextPair kBatchLog{" | Cannot not use Batch saving!", " | 無法使用分散存檔!"};
const TextPair kBatch{"Can not use Batch saving.\r\n", "無法使用分散存檔。\r\n"};
const TextPair kRootLog{" | dbSDataBaseRootDir is Error!!", " | dbSDataBaseRootDir 錯誤!!"};
const TextPair kRoot{"Setting error!\r\ndbSDataBaseRootDir:", "設定錯誤!\r\ndbSDataBaseRootDir:"};
const TextPair kRoot2{"\r\nSpecify file path is not legal!\r\n", "\r\n指定的檔案路徑不合法!\r\n"};
const TextPair kPurgeLog{" | Purge Function is not support!", " | 不支援刪除過期資料功能!"};
const TextPair kPurge{"Purge function is not support!\r\n", "不支援刪除過期資料功能!\r\n"};
const TextPair kPurgeTitle{"Warnning -  Setting error", "警告 - 設定錯誤"};
const TextPair kRunningLog{" is running.", " 正在執行中。"};
const TextPair kRunning{"Setting file [", "設定檔 ["};
const TextPair kRunning2{"] is running!", "] 正在執行中!"};
const TextPair kRunningTitle{"The model is running", "設定檔正在執行中"};
const TextPair kBlankDelimiter{"dbSCSVDelimiterCharacter is blank: \",\" is used.",
                               "dbSCSVDelimiterCharacter 設定為空: 使用 \",\"。"};
const TextPair kBlankNewline{"dbSCSVNewlineCharacter is blank or unknown: CRLF is used.",
                             "dbSCSVNewlineCharacter 設定為空或無法辨識: 使用 CRLF。"};
const TextPair kCycleLong{"Setting error!\r\nSaveTimeInterval:", "設定錯誤!\r\nSaveTimeInterval:"};
const TextPair kCycleLong2{"\r\nThe cycle is too long to be scheduled!\r\n",
                           "\r\n存檔週期太長, 無法排程!\r\n"};
const TextPair kCycleLongLog{" is too long to be scheduled!", " 太長, 無法排程!"};
const TextPair kCycleNone{"\r\nThe cycle cannot be scheduled: the group saves on its trigger only.\r\n",
                          "\r\n存檔週期無法排程: 此群組只以觸發方式存檔。\r\n"};
const TextPair kCycleNoneLog{" cannot be scheduled: the group saves on its trigger only.",
                             " 無法排程: 此群組只以觸發方式存檔。"};
// %1 takes the module name; group 1 gets the /ONCE text and every later group the never-records
// text.
const TextPair kRecordsOnlyOnce{
    " | Group [%1] has neither a cycle (SaveTimeInterval=0) nor a trigger tag: it records only with /ONCE.",
    " | 群組 [%1] 沒有存檔週期 (SaveTimeInterval=0) 也沒有觸發 Tag: 只在 /ONCE 時存檔。"};
const TextPair kRecordsNever{
    " | Group [%1] has neither a cycle (SaveTimeInterval=0) nor a trigger tag: it never records (/ONCE "
    "records the first group only).",
    " | 群組 [%1] 沒有存檔週期 (SaveTimeInterval=0) 也沒有觸發 Tag: 此群組不會存檔 (/ONCE 只存第一個群組)。"};
// %1 takes the file path and %2 the name of the other project.
const TextPair kOtherProject{
    " | The database file [%1] lies in the data folder of another project (%2): this project's records go "
    "there. Choose the file again if the project was copied.",
    " | 資料庫檔案 [%1] 位於另一個專案 (%2) 的資料夾中: 本專案的記錄會寫到該檔案。若專案是複製而來, "
    "請重新選擇檔案。"};
const TextPair kOtherProjectCsv{
    " | The CSV file [%1] lies in the data folder of another project (%2): this project's records go there. "
    "Choose the file again if the project was copied.",
    " | CSV 檔案 [%1] 位於另一個專案 (%2) 的資料夾中: 本專案的記錄會寫到該檔案。若專案是複製而來, "
    "請重新選擇檔案。"};

// The line is kept in Saver().LogLine as well as written, so the last line logged can still be
// read from the state.
void Log(const QString& line) {
    Saver().LogLine = line;
    WriteLog(Saver().LogLine);
}

// A warning box lets the saver go on: it shows beside the window.
void Warn(const QString& text, const QString& title) {
    MsgNotice(text, MsgStyle::Exclamation | MsgStyle::OkOnly, title);
}

// The cycle as the group file gives it: a cycle the schedule cannot hold (beyond the whole
// seconds it counts) ends the saver; one the reader left out (negative, or below a millisecond)
// is reported, and the group runs on its trigger only.
void CheckCycle(const xSvcSettings& s, const QString& moduleName, const QString& groupName) {
    const QString text = SettingUtil::GetSettingValue(
        QStringLiteral("Basic"), QStringLiteral("SaveTimeInterval"), QStringLiteral("0"), s.dbSettingString);
    // A missing SaveTimeInterval falls back to the text "0", which gives a cycle of 0, so neither
    // check below fires.
    const double cycle = Numbers::LeadingNumber(text);
    const QString logHead = WriterUtil::NowText() + QStringLiteral(" | Error | Ledgrix.") + moduleName +
                            QStringLiteral(" | SaveTimeInterval=") + text;
    // Only a positive cycle can be too long; a negative one goes on to the next check.
    if (cycle > 0 && !Numbers::ToInt32(cycle)) {
        Log(logHead + Tx(kCycleLongLog));
        LedgrixMain::Fatal(Tx(kCycleLong) + text + Tx(kCycleLong2) + groupName, Tx(kSettingTitle));
    }
    // The text names a cycle but the reader left SaveTimeInterval at 0, for example "-5" or
    // "0.0004", so this check only warns.
    if (cycle != 0 && s.SaveTimeInterval == 0) {
        Log(logHead + Tx(kCycleNoneLog));
        Warn(Tx(kCycleLong) + text + Tx(kCycleNone) + groupName, Tx(kSettingTitle));
    }
}

// A group that writes CSV lines gets the default delimiter and line end in place of a blank one
// (or an unknown line-end text), with a warning: records run together are no file to read.
void CheckCsvSeparators(xSvcSettings& s, const QString& moduleName) {
    // Only a group whose type is CSV, or that also saves CSV, is checked.
    if (s.dbDBTypeName != QLatin1String("CSV") && !s.dbSIsSaveCSV) return;
    const QString head =
        WriterUtil::NowText() + QStringLiteral(" | Warning | Ledgrix.") + moduleName + QStringLiteral(" | ");
    // The blank value is replaced in the group's own settings, so the writers see "," and CRLF
    // afterwards.
    if (s.dbSCSVDelimiterCharacter.isEmpty()) {
        s.dbSCSVDelimiterCharacter = QStringLiteral(",");
        Log(head + Tx(kBlankDelimiter));
    }
    if (s.dbSCSVNewlineCharacter.isEmpty()) {
        s.dbSCSVNewlineCharacter = QStringLiteral("\r\n");
        Log(head + Tx(kBlankNewline));
    }
}

// The name of the project whose data folder ("..\Project\<name>\dat\Ledgrix", or a folder below
// it) holds the file, when that is another project than the one whose workstation runs; else
// empty. Paths are compared resolved, as the file helpers find them on disk.
QString OtherProjectHolding(const QString& file) {
    // Walks up from the file's folder. Each folder counts as a data folder only if its grandparent
    // sits directly in the Project folder and that project's dat\Ledgrix resolves to the same
    // folder.
    const QString projects = FileUtil::ResolvePath(QStringLiteral("..\\Project"));
    // The workstation's own project holds its "cfg" folder.
    const QString own = FileUtil::GetParentFolderName(FileUtil::GetParentFolderName(
        FileUtil::GetParentFolderName(FileUtil::ResolvePath(State().WorkstationFilePath))));
    for (QString folder = FileUtil::GetParentFolderName(FileUtil::ResolvePath(file));
         !folder.isEmpty() && FileUtil::GetParentFolderName(folder) != folder;
         folder = FileUtil::GetParentFolderName(folder)) {
        // Example: for ..\Project\A\dat\Ledgrix\x.mdb, the folder ...\A\dat\Ledgrix gives project
        // ...\A and name "A", and "A" is returned unless A is the workstation's own project. For a
        // folder below Ledgrix, the name is "dat", whose parent is not the Project folder, so the
        // walk goes on upward.
        const QString project = FileUtil::GetParentFolderName(FileUtil::GetParentFolderName(folder));
        const QString name = FileUtil::GetFileName(project);
        if (!name.isEmpty() && FileUtil::GetParentFolderName(project) == projects &&
            FileUtil::ResolvePath(projects + u'/' + name + QStringLiteral("/dat/Ledgrix")) == folder)
            return project == own ? QString() : name;
    }
    return QString();
}

// A name cleared with ID -1 means the group has no purge tag at all.
void RemovePurgeTag(xSvcSettings& s) {
    s.dbSPurgeTag.Name.clear();
    s.dbSPurgeTag.ID = -1;
}

}  // namespace

void CheckSaveGroupSettings() {
    ProgramState& st = State();
    SettingUtil::LoadSaveGroupSettings();
    // Groups are numbered from 1 to SaveGroupCount.
    for (int16_t i = 1; i <= st.SaveGroupCount; ++i) {
        SaveGroupRecord& grp = st.Group(i);
        xSvcSettings& s = grp.S();
        xRuntimeInfo& r = grp.R();
        const QString groupName = Tx(kGroupName) + s.SaveGroupName;

        CheckCycle(s, r.ModuleName, groupName);
        const QString warning =
            WriterUtil::NowText() + QStringLiteral(" | Warning | Ledgrix.") + r.ModuleName;
        // This is a note only: the group stays, but it can only record as the text says.
        if (!(s.SaveTimeInterval > 0) && s.dbSTriggerTag.Name.isEmpty())
            Log(warning + Tx(i == 1 ? kRecordsOnlyOnce : kRecordsNever).arg(r.ModuleName));
        CheckCsvSeparators(s, r.ModuleName);
        // The timer is always positive, whatever the fastest group's cycle rounds to.
        if (r.IsHighSpeedSaver && s.SaveTimeIntervalWithMilliSeconds.ToDouble() < st.TimerInterval)
            st.TimerInterval = std::max<int32_t>(
                1,
                static_cast<int32_t>(Numbers::RoundHalfEven(s.SaveTimeIntervalWithMilliSeconds.ToDouble())));

        // The setting tags get their IDs here, before the checks below, which only look at their
        // names.
        for (xTag* t : {&s.dbSEnableTag, &s.dbSTriggerTag, &s.dbSNumRecordsSavedTag, &s.dbSDirTag,
                        &s.dbSFileNameTag, &s.dbSCSVDirTag, &s.dbSCSVFileNameTag, &s.dbSPurgeTag})
            ResolveTagID(*t);

        // A non-CSV group with no data source needs a file path. An existing file or folder
        // becomes the data source, except for Excel drivers. A missing path, or a path that does
        // not exist, ends the saver.
        if (s.dbDBTypeName != QLatin1String("CSV") && s.dbDataSource.isEmpty()) {
            if (s.dbFullPath.isEmpty()) LedgrixMain::Fatal(Tx(kNoTarget) + groupName, Tx(kSettingTitle));
            if (FileUtil::FolderExists(s.dbFullPath) || FileUtil::FileExists(s.dbFullPath)) {
                if (!s.dbDriver.toUpper().contains(QLatin1String("EXCEL"))) s.dbDataSource = s.dbFullPath;
            } else {
                LedgrixMain::Fatal(Tx(kNoFile) + s.dbFullPath + Tx(kNoFile2) + groupName, Tx(kSettingTitle));
            }
        }
        // A project copied under a new name may still name the old project's file.
        const bool fileTarget = s.dbDBTypeName != QLatin1String("CSV") && s.dbSDataBaseRootDir.isEmpty() &&
                                !s.dbFullPath.isEmpty() &&
                                (s.dbDataSource.isEmpty() || s.dbDataSource == s.dbFullPath);
        if (fileTarget)
            if (const QString other = OtherProjectHolding(s.dbFullPath); !other.isEmpty())
                Log(warning + Tx(kOtherProject).arg(s.dbFullPath, other));
        const bool csvFile =
            (s.dbDBTypeName == QLatin1String("CSV") || s.dbSIsSaveCSV) && s.dbSCSVDataBaseRootDir.isEmpty();
        if (csvFile)
            if (const QString other = OtherProjectHolding(s.dbCSVFullPath); !other.isEmpty())
                Log(warning + Tx(kOtherProjectCsv).arg(s.dbCSVFullPath, other));

        // The handle's 16 bits are kept in the int16_t ID, so readers cast it back to uint16_t,
        // and handles above 32767 become negative here.
        for (int j = 1; j <= grp.FieldCount; ++j) {
            xField& f = grp.F(j);
            f.TagID = static_cast<int16_t>(FindTagHandle(f.TagName));
            // Lets pending window events run while many field tags are looked up.
            DoEvents();
        }

        const QString logHead = WriterUtil::NowText() + QStringLiteral(" | Error | Ledgrix.") + r.ModuleName;
        // Without a batch root folder, only an Excel target loses a purge tag; keep days go to -1
        // along with it.
        if (s.dbSDataBaseRootDir.isEmpty()) {
            if (WriterUtil::IsExcelTarget(s) && !s.dbSPurgeTag.Name.isEmpty()) {
                RemovePurgeTag(s);
                s.dbSPurgeKeepDays = -1;
                Log(logHead + Tx(kExcelPurgeLog));
                Warn(Tx(kExcelPurge) + groupName, Tx(kSettingTitle));
            }
        } else {
            const QString provider = s.dbProvider.toUpper();
            // Batch saving with these providers ends the saver.
            if (provider.contains(QLatin1String("SQLOLEDB.1")) ||
                provider.contains(QLatin1String("MSDAORA.1"))) {
                Log(logHead + Tx(kBatchLog));
                LedgrixMain::Fatal(Tx(kBatch) + groupName, Tx(kSettingTitle));
            }
            if (!FileUtil::IsValidPath(s.dbSDataBaseRootDir)) {
                // This log line names the module as "Ledgrixx." rather than "Ledgrix.", unlike the
                // others.
                Log(WriterUtil::NowText() + QStringLiteral(" | Error | Ledgrixx.") + r.ModuleName +
                    Tx(kRootLog));
                LedgrixMain::Fatal(Tx(kRoot) + s.dbSDataBaseRootDir + Tx(kRoot2) + groupName,
                                   Tx(kSettingTitle));
            }
            // With a batch root folder, purging is always off: keep days go to -1 even when no
            // purge tag is named.
            s.dbSPurgeKeepDays = -1;
            if (!s.dbSPurgeTag.Name.isEmpty()) {
                RemovePurgeTag(s);
                Log(logHead + Tx(kPurgeLog));
                Warn(Tx(kPurge) + groupName, Tx(kPurgeTitle));
            }
        }
    }

    // The caption joins dbSCaption with the workstation task name in brackets, or is dbSCaption
    // alone when the task name is empty.
    const QString caption = FormatNameWithTags(st.dbSCaption, st.WorkstationTaskName, QString());
    // A window that already has this caption means the same settings are already running: the
    // error is kept in the state, shown in a box, and the program exits with 0.
    if (WindowCaptionExists(caption)) {
        Log(WriterUtil::NowText() + QStringLiteral(" | Error | Ledgrix.System | ") + caption +
            Tx(kRunningLog));
        const QString text = Tx(kRunning) + st.WorkstationTaskName + Tx(kRunning2);
        st.ErrorText = text;
        st.ErrorCaption = Tx(kRunningTitle);
        MsgBox(text, MsgStyle::Critical | MsgStyle::OkOnly, Tx(kRunningTitle));
        LedgrixMain::sysExit(0);
    }
    // Shown with its password masked; the group keeps its text for the lookups that follow.
    Window().ShowSettingsText(SettingUtil::MaskPasswordSettings(st.Group(1).S().dbSettingString));
}
