/*
 * Edits how a save group's data is split over files: either one database or CSV file at a single
 * path, or a root folder plus a subfolder tag and a file-name tag that pick the file at runtime.
 * LoadFormObj copies the working group's database or CSV settings into member fields, shows them,
 * applies the CSV defaults if asked, sizes the form and runs it modally. The two usage options
 * switch between the single-path controls and the dispersed controls through SetDspersedContent.
 * CheckFormObj refuses bad input and remembers the box to focus in mFocusObj. SaveFormObj copies
 * the controls back into the member fields and does not write the group settings.
 */
#include "config/groupedit/frmEditSaveDBWay.h"

#include <utility>

#include "common/FileUtil.h"
#include "common/ProgramHooks.h"
#include "common/ProgramState.h"
#include "common/SettingUtil.h"
#include "config/core/ConfigState.h"
#include "config/core/OpenProject.h"
#include "config/core/ProjectTags.h"
#include "config/groupedit/CsvLineEnd.h"
#include "config/groupedit/TypedText.h"
#include "config/groupedit/frmGroupConfig.h"
#include "config/wizard/WizardPage.h"
#include "config/wizard/frmSelectDataBaseRootDir.h"

namespace {

// Title of both root-folder messages that CheckFormObj shows.
constexpr TextPair kUsageTitle{"Database File Usage Error", "檔案切割方式設定錯誤"};
// Shown together with kRootBlank2 as two lines of one message when dispersed files are chosen with
// a blank root folder.
constexpr TextPair kRootBlank1{"Since [Multiple Database] is selected in Database File Usage,",
                               "因為您所選擇的檔案切割方式為 [分散資料檔]!"};
constexpr TextPair kRootBlank2{"Root Folder setting cannot be blank. Please enter again!",
                               "所以分散資料檔的根目錄設定不得為空白, 請重新輸入!"};
constexpr TextPair kRootInvalid1{"Root Folder path is invalid, please enter again! ",
                                 "所指定的分散資料檔根目錄路徑不合法, 請重新輸入! "};
// CheckFormObj follows this with the root folder text as typed and a closing bracket.
constexpr TextPair kRootInvalid2{"Root Folder setting is [", "根目錄路徑為 ["};

// Inputs named in the messages about text the settings file cannot keep.
constexpr TextPair kFilePathWhat{"File Path", "檔案路徑"};
constexpr TextPair kDirTagWhat{"Subfolder Tag", "次目錄 Tag"};
constexpr TextPair kFileTagWhat{"File Tag", "檔名 Tag"};
constexpr TextPair kDelimiterWhat{"Delimiter", "分隔符號"};

// Accepts both spellings of the message part. SaveFormObj itself writes only "MESSAGE".
bool IsMessagePart(const QString& part) {
    return part == QLatin1String("MSG") || part == QLatin1String("MESSAGE");
}

}  // namespace

frmEditSaveDBWay::frmEditSaveDBWay(QWidget* parent) : ConfigDialog(parent) {
    setupUi(this);
    BindButtons(cmdOK, cmdCancel, cmdHelp);
    // Each pair of options is a choice of its own, also where one pair lies inside the other's frame.
    PairOptions(
        *this,
        {{optSingle, optDspersed}, {optDirTagMsg, optDirTagValue}, {optFileNameTagMsg, OptFileNameTagValue}});
    // The defaults are set before the toggled signals are connected, so no click handler runs for
    // them.
    optDirTagValue->setChecked(true);
    OptFileNameTagValue->setChecked(true);
    optSingle->setChecked(true);
    // Turning one option of a pair on also emits toggled(false) for the other. The on-only check
    // makes exactly one handler run per switch.
    connect(optSingle, &QRadioButton::toggled, this, [this](bool on) {
        if (on) optSingle_Click();
    });
    connect(optDspersed, &QRadioButton::toggled, this, [this](bool on) {
        if (on) optDspersed_Click();
    });
    connect(chkbNewlineCharacter, &QCheckBox::toggled, this, &frmEditSaveDBWay::chkbNewlineCharacter_Click);
    connect(cmdSelectDBFilePath, &QPushButton::clicked, this, &frmEditSaveDBWay::cmdSelectDBFilePath_Click);
    connect(cmdSelectDir, &QPushButton::clicked, this, &frmEditSaveDBWay::cmdSelectDir_Click);
    // A fixed-size constraint makes the form follow its layout's size hint, so hiding
    // frmCSVSettings in LayoutFormObj shrinks it.
    if (layout()) layout()->setSizeConstraint(QLayout::SetFixedSize);
}

void frmEditSaveDBWay::LoadFormObj(bool tmpIsSaveCSV, bool tmpbFromDBSettingWizard,
                                   bool& tmpbLoadCSVDefault) {
    // mIsSaveCSV must be set before the loaders run, because ShowFileUsage calls SetCaptions,
    // which picks captions by it.
    mIsSaveCSV = tmpIsSaveCSV;
    mbFromDBSettingWizard = tmpbFromDBSettingWizard;
    for (QLineEdit* box : {txtDBFilePath, txtDataBaseRootDir, txtDirTag, txtFileNameTag}) box->clear();
    if (!mbFromDBSettingWizard) {
        // Outside the wizard, the type template is found by the description shown in the group
        // editor's label. With no match it falls back to a default-constructed xDBSettings.
        const auto t = SettingUtil::FindDBSettingsByTypeDsc(FormObj<frmGroupConfig>().lblDBTypeName->text());
        mxDBSettings = t ? *t : xDBSettings();
    }
    if (mIsSaveCSV)
        LoadCSVSetting();
    else
        LoadDBSetting();
    // This runs after the loaders, so the defaults override the loaded newline and
    // close-connection checkboxes. tmpbLoadCSVDefault is only read here.
    if (tmpbLoadCSVDefault) LoadDefaultCSVSettings();
    LayoutFormObj();
    // exec blocks until the form closes. The answers stay in the member fields.
    exec();
}

void frmEditSaveDBWay::SetCaptions() {
    const bool csv = mIsSaveCSV;
    // Chooses the CSV wording in CSV mode and the database wording otherwise.
    auto byMode = [csv](TextPair db, TextPair file) { return csv ? file : db; };
    ApplyCaptions(
        *this,
        {{"frmEditSaveDBWay", {"Database File Usage", "資料檔案切割方式"}},
         {"Frame1", byMode({"Please select database file usage", "請選擇資料庫檔案的切割方式"},
                           {"Please select CSV file usage", "請選擇 CSV 資料檔案的切割方式"})},
         {"optSingle", byMode({"Single Database - Data will always be stored in the same single database",
                               "單一資料庫--所有資料皆集中記錄在一個資料庫"},
                              {"Single CSV file - Data will always be stored in the same single CSV file",
                               "單一資料檔--所有資料皆集中記錄在一個 CSV 資料檔案"})},
         {"optDspersed",
          byMode({"Multiple Database - Data will always be stored in database selected at runtime",
                  "分散資料檔--資料將分散記錄於多個資料檔案（僅適用於Excel及Access）"},
                 {"Multiple CSV file - Data will always be stored in CSV file selected at runtime",
                  "分散資料檔--資料將分散記錄於多個資料檔案（僅適用於CSV、Excel及Access）"})},
         {"Label18", byMode({"Multiple database file names are composed of three parts",
                             "分散資料檔的檔案路徑，由三部份組合而成"},
                            {"Multiple CSV file names are composed of three parts",
                             "分散資料檔的檔案路徑，由三部份組合而成"})},
         {"Label11", {"(1) Root Folder", "(1) 根目錄"}},
         {"Label12", {"(2) Subfolder - Decided by Tag", "(2) 次目錄 --  由圖控的Tag決定"}},
         {"Label14", {"(3) File - Decided by Tag", "(3) 檔名 --  由圖控的Tag決定"}},
         {"Label19", {"Tag Name", "Tag 名稱"}},
         {"Label20", {"Tag Name", "Tag 名稱"}},
         {"optDirTagMsg", {"Message", "訊息"}},
         {"optFileNameTagMsg", {"Message", "訊息"}},
         {"optDirTagValue", {"Value", "數值"}},
         {"OptFileNameTagValue", {"Value", "數值"}},
         {"cmdOK", kCaptionOK},
         {"cmdCancel", kCaptionCancel},
         {"cmdHelp", kCaptionHelp},
         {"cmdSelectDBFilePath", {"...", "..."}},
         {"cmdSelectDir", {"...", "..."}},
         // The CSV file options have their Chinese captions in both languages.
         {"frmCSVSettings", {"CSV設定", "CSV設定"}},
         {"chkCSVCloseConnectionAfterSaveData",
          {"每次存檔結束後，本程式就關閉 CSV 資料檔", "每次存檔結束後，本程式就關閉 CSV 資料檔"}},
         {"chkbFixDataLength", {"每個資料內容為固定長度，不足補空白", "每個資料內容為固定長度，不足補空白"}},
         {"chkbUseFieldTitle", {"CSV 檔案，第一行為欄位抬頭", "CSV 檔案，第一行為欄位抬頭"}},
         {"chkbNewlineCharacter", {"換行符號", "換行符號"}},
         {"Label4", {"分隔符號", "分隔符號"}}});
}

// Checks Message for MSG or MESSAGE, and Value for VALUE or an empty type. Any other type leaves
// both options as they were.
void frmEditSaveDBWay::ShowTag(QLineEdit* name, QRadioButton* message, QRadioButton* value,
                               const QString& tagName, const QString& tagType) {
    name->setText(tagName);
    if (IsMessagePart(tagType))
        message->setChecked(true);
    else if (tagType == QLatin1String("VALUE") || tagType.isEmpty())
        value->setChecked(true);
}

void frmEditSaveDBWay::LoadDBSetting() {
    mFocusObj = nullptr;
    mString.clear();
    // Reads the database variants of the settings. LoadCSVSetting reads the CSV variants of the
    // same fields.
    xSvcSettings& s = Config().WorkingGroup.S();
    mDBTypeName = s.dbDBTypeName;
    mDataBaseRootDir = s.dbSDataBaseRootDir;
    mDirTagName = s.dbSDirTag.Name;
    mDirTagType = s.dbSDirTag.DataType;
    mFileNameTagName = s.dbSFileNameTag.Name;
    mFileNameTagType = s.dbSFileNameTag.DataType;
    mDBFilePath = s.dbFilePath;
    ShowFileUsage();
    // File-based types and CSV allow dispersed files, and types that keep no database files forbid
    // them. Any other type leaves the option's enabled state unchanged.
    if (IsFileDBType(mDBTypeName) || mDBTypeName == QLatin1String("CSV"))
        optDspersed->setEnabled(true);
    else if (SaveGroupUtil::KeepsNoDatabaseFiles(mDBTypeName))
        optDspersed->setEnabled(false);
}

void frmEditSaveDBWay::LoadCSVSetting() {
    mFocusObj = nullptr;
    mString.clear();
    xSvcSettings& s = Config().WorkingGroup.S();
    // The type is forced to CSV whatever the group's database type is, so the file picker and the
    // captions treat the path as a CSV file.
    mDBTypeName = QStringLiteral("CSV");
    mDataBaseRootDir = s.dbSCSVDataBaseRootDir;
    mDirTagName = s.dbSCSVDirTag.Name;
    mDirTagType = s.dbSCSVDirTag.DataType;
    mFileNameTagName = s.dbSCSVFileNameTag.Name;
    mFileNameTagType = s.dbSCSVFileNameTag.DataType;
    mDBFilePath = s.dbCSVFilePath;
    mNewlineCharacter = s.dbSCSVNewlineCharacter;
    mKeepConnectionAliveAfterSaveData = s.dbSCSVKeepConnectionAliveAfterSaveData;
    // The newline option starts checked whenever a newline string is stored.
    chkbNewlineCharacter->setChecked(!mNewlineCharacter.isEmpty());
    // A stored 1 means the connection is kept, so only 1 leaves the close option unchecked. Any
    // other value, such as 0, checks it. SaveFormObj writes 0 for checked and 1 otherwise.
    chkCSVCloseConnectionAfterSaveData->setChecked(mKeepConnectionAliveAfterSaveData != 1);
    ShowFileUsage();
    optDspersed->setEnabled(true);
}

void frmEditSaveDBWay::ShowFileUsage() {
    // An empty root folder means single-file usage.
    if (mDataBaseRootDir.isEmpty()) {
        optSingle->setChecked(true);
        // The call is made directly, so the controls match even when optSingle was already checked
        // and no toggle fired. The boxes it clears are refilled just below.
        SetDspersedContent(false);
    } else {
        // Only the dispersed branch sets mIsDBSingle. The single branch leaves its earlier value.
        mIsDBSingle = false;
        optDspersed->setChecked(true);
        SetDspersedContent(true);
    }
    SetCaptions();
    txtDBFilePath->setText(mDBFilePath);
    txtDataBaseRootDir->setText(mDataBaseRootDir);
    ShowTag(txtDirTag, optDirTagMsg, optDirTagValue, mDirTagName, mDirTagType);
    // The tag boxes are filled in single mode too, but SetDspersedContent has disabled them.
    ShowTag(txtFileNameTag, optFileNameTagMsg, OptFileNameTagValue, mFileNameTagName, mFileNameTagType);
}

void frmEditSaveDBWay::LoadDefaultCSVSettings() {
    // Defaults: comma delimiter, newline on, and the connection closed after each save.
    txtDelimiterCharacter->setText(QStringLiteral(","));
    chkbNewlineCharacter->setChecked(true);
    chkCSVCloseConnectionAfterSaveData->setChecked(true);
}

void frmEditSaveDBWay::LayoutFormObj() {
    // The CSV options appear only when the form is opened from the database wizard, and the
    // line-end list is filled only then.
    frmCSVSettings->setVisible(mbFromDBSettingWizard);
    if (mbFromDBSettingWizard) mkCmbNewlineCharacter();
    // Activating the layout first recomputes the hint after the frame is shown or hidden, so
    // adjustSize uses the new size.
    if (layout()) layout()->activate();
    adjustSize();
}

void frmEditSaveDBWay::mkCmbNewlineCharacter() {
    FillLineEndList(*cmbNewlineCharacter);
}

// The dispersed controls and the single-path controls are always enabled opposite each other.
void frmEditSaveDBWay::SetDspersedContent(bool dispersed) {
    for (QWidget* w : std::initializer_list<QWidget*>{
             txtDataBaseRootDir, cmdSelectDir, txtDirTag, optDirTagMsg, optDirTagValue, txtFileNameTag,
             optFileNameTagMsg, OptFileNameTagValue, Label11, Label12, Label14, Label18, Label19, Label20})
        w->setEnabled(dispersed);
    txtDBFilePath->setEnabled(!dispersed);
    cmdSelectDBFilePath->setEnabled(!dispersed);
    // Switching to single clears the root folder and both tags, so dispersed values typed earlier
    // are lost. Switching back does not clear the file path.
    if (!dispersed) {
        txtDataBaseRootDir->clear();
        txtDirTag->clear();
        txtFileNameTag->clear();
    }
}

void frmEditSaveDBWay::optSingle_Click() {
    // Both handlers share this body. The option's current state decides, not which button was
    // clicked.
    SetDspersedContent(!optSingle->isChecked());
}

void frmEditSaveDBWay::optDspersed_Click() {
    SetDspersedContent(!optSingle->isChecked());
}

void frmEditSaveDBWay::chkbNewlineCharacter_Click() {
    // The newline checkbox state is handed to ShowLineEndList together with the line-end list.
    ShowLineEndList(*cmbNewlineCharacter, chkbNewlineCharacter->isChecked());
}

void frmEditSaveDBWay::cmdSelectDBFilePath_Click() {
    // The template is found here by type name, while LoadFormObj finds it by type description.
    const auto t = SettingUtil::FindDBSettingsByTypeName(mDBTypeName);
    // A type without a template offers every file.
    const QString description = t ? t->DBTypeDsc : mDBTypeName;
    const QString pattern = t && !t->DBFilter.isEmpty() ? t->DBFilter : QStringLiteral("*.*");
    // The saver makes a CSV file that is missing (with its title line); a database file must exist.
    QString chosen = TagListUtil::ShowOpenFileDialog(mDBTypeName, description, pattern, mIsSaveCSV);
    // A CSV file in the project's own folders is kept relative to the project, so a copy of the
    // project records into its own file.
    if (mIsSaveCSV)
        if (const auto own = ProjectUtil::InOpenProject(chosen, State().ProjectName)) chosen = *own;
    // Cancelling the picker keeps the path typed.
    if (!chosen.isEmpty()) txtDBFilePath->setText(chosen);
}

void frmEditSaveDBWay::cmdSelectDir_Click() {
    auto& picker = FormObj<frmSelectDataBaseRootDir>();
    // The picker opens at the trimmed root folder. Only an OK answer replaces the box's text.
    picker.LoadFormObj(txtDataBaseRootDir->text().trimmed());
    if (picker.mString == kResultOK) txtDataBaseRootDir->setText(picker.mDataBaseRootDir);
}

// Checks in order: the delimiter (wizard only), then either the single file path, or the root
// folder and both tags. The first failure shows a message, puts the offending box in mFocusObj and
// returns false.
bool frmEditSaveDBWay::CheckFormObj() {
    mFocusObj = nullptr;
    // Every text fault is reported through this helper, which names the input and shows its
    // trimmed text.
    auto refuse = [this](QLineEdit* box, const TextPair& what, TextFault fault) {
        ShowTextFault(Tx(what), box->text().trimmed(), fault);
        mFocusObj = box;
        return false;
    };
    if (mbFromDBSettingWizard)
        if (auto fault = FindTextFault(txtDelimiterCharacter->text(), false, false))
            return refuse(txtDelimiterCharacter, kDelimiterWhat, *fault);
    // In single mode only the file path is checked. The root folder and tags are ignored.
    if (!optDspersed->isChecked()) {
        if (auto fault = FindTextFault(txtDBFilePath->text(), false, false))
            return refuse(txtDBFilePath, kFilePathWhat, *fault);
        return true;
    }
    // A root folder of only spaces counts as blank.
    const QString root = txtDataBaseRootDir->text().trimmed();
    if (root.isEmpty()) {
        MsgLines({Tx(kRootBlank1), Tx(kRootBlank2)}, MsgStyle::Critical | MsgStyle::OkOnly, Tx(kUsageTitle));
        mFocusObj = txtDataBaseRootDir;
        return false;
    }
    if (!FileUtil::IsValidPath(root)) {
        // The message shows the root folder as typed, before trimming.
        MsgLines({Tx(kRootInvalid1), Tx(kRootInvalid2) + txtDataBaseRootDir->text() + u']'},
                 MsgStyle::Critical | MsgStyle::OkOnly, Tx(kUsageTitle));
        mFocusObj = txtDataBaseRootDir;
        return false;
    }
    // A folder or file tag is written as NAME.PART.
    if (auto fault = FindTextFault(txtDirTag->text().trimmed(), true, true))
        return refuse(txtDirTag, kDirTagWhat, *fault);
    if (auto fault = FindTextFault(txtFileNameTag->text().trimmed(), true, true))
        return refuse(txtFileNameTag, kFileTagWhat, *fault);
    return true;
}

void frmEditSaveDBWay::SaveFormObj() {
    // Single mode clears every dispersed member, so no stale root folder or tag survives.
    if (optSingle->isChecked()) {
        mIsDBSingle = true;
        mDataBaseRootDir.clear();
        mDirTagName.clear();
        mDirTagType.clear();
        mFileNameTagName.clear();
        mFileNameTagType.clear();
        mDBFilePath = txtDBFilePath->text().trimmed();
    } else {
        mIsDBSingle = false;
        mDataBaseRootDir = txtDataBaseRootDir->text().trimmed();
        mDirTagName = txtDirTag->text().trimmed();
        // A blank tag name gets a blank type. Otherwise the radio option decides: for example, tag
        // name "T1" with Message checked gives "MESSAGE".
        mDirTagType = mDirTagName.isEmpty()         ? QString()
                      : optDirTagValue->isChecked() ? QStringLiteral("VALUE")
                                                    : QStringLiteral("MESSAGE");
        mFileNameTagName = txtFileNameTag->text().trimmed();
        mFileNameTagType = mFileNameTagName.isEmpty()         ? QString()
                           : OptFileNameTagValue->isChecked() ? QStringLiteral("VALUE")
                                                              : QStringLiteral("MESSAGE");
    }
    // Outside the wizard, the CSV members keep their loaded values.
    if (!mbFromDBSettingWizard) return;
    mbFixDataLength = chkbFixDataLength->isChecked();
    mbUseFieldTitle = chkbUseFieldTitle->isChecked();
    mDelimiterCharacter = txtDelimiterCharacter->text().trimmed();
    // The chosen list entry is turned into line-end characters, with the previously stored string
    // passed along. An unchecked option stores an empty string.
    mNewlineCharacter = chkbNewlineCharacter->isChecked()
                            ? LineEndChars(cmbNewlineCharacter->currentText(), mNewlineCharacter)
                            : QString();
    // Inverts the close option: checked stores 0 and unchecked stores 1, matching what
    // LoadCSVSetting reads.
    mKeepConnectionAliveAfterSaveData = chkCSVCloseConnectionAfterSaveData->isChecked() ? 0 : 1;
}
