/*
 * Implements the second wizard page for file databases, one class serving both Access databases
 * and Excel workbooks, with each one's texts held in a FilePageTexts chosen at construction.
 * LoadFormObj copies the type, description and filter of the first page, clears the inputs, shows
 * the target group's file when it is of this page's kind, and applies captions. Two radio buttons
 * choose between a file picked in the project data folder and a typed path, and RefreshFormObj
 * enables only the matching inputs. CheckFormObj needs a path and, unless off line, opens the file
 * and lists its tables. SaveFormObj turns the inputs into the fields the later steps read.
 */
#include "config/wizard/frmDBSetup2_File.h"

#include "common/FileUtil.h"
#include "common/ProgramHooks.h"
#include "common/ProgramState.h"
#include "common/SettingUtil.h"
#include "config/core/ProjectTags.h"
#include "config/wizard/frmDBSetup1.h"
#include "config/wizard/frmSelectDBFileName.h"

// The texts in which the database page and the workbook page differ.
struct FilePageTexts {
    TextPair title;
    TextPair frame3;
    TextPair label4;
    TextPair optUser;
    TextPair label1;
    TextPair offline;
    TextPair pathTitle;
    TextPair pathFailed;
    TextPair pathBlank;
    TextPair pathSpecify;
    TextPair connectCheck;  // the line after "Fail to connect Database!"
    TextPair listTitle;
    TextPair listFailed;
    // listHead and listTail wrap the typed path in the message shown when the file holds no usable
    // table.
    TextPair listHead;
    TextPair listTail;
    TextPair listSpecify;
};

namespace {

// texts_ refers to this or kExcel for the page's whole life, so both are kept at namespace scope,
// where they outlive every page.
const FilePageTexts kAccess{
    {"Database Wizard - Step 2 of 5 Settings of Access", "資料庫設定精靈 - 步驟 5 之 2  Access 內容設定"},
    {"Database location", "資料庫檔案位置"},
    {"Select File", "選擇檔案"},
    {"User Define", "使用者自訂路徑"},
    {"1. Please specify Access database path. Enter user name and password of the database",
     "1. 請指定 Access 資料庫檔案路徑，並輸入該資料庫的使用者名稱及密碼"},
    {"Offline Config", "離線規劃"},
    {"Error-Access Settings", "Access 內容設定錯誤"},
    {"Access Settings error!", "Access 內容設定錯誤!"},
    {"The database file path cannot be blank.", "資料庫檔案路徑不得為空白。"},
    {"Please specify the database file path!", "請重新輸入資料庫檔案路徑!"},
    {"Please make sure Access settings and Database is correct!",
     "請檢查Access設定內容正確或資料庫是否正確!"},
    {"Error-List tables", "列舉資料表失敗"},
    {"Fail to list tables!", "列舉資料表失敗!"},
    {"The database [", "該資料庫["},
    {"] contains no usable data table.", "]中並無可用的資料表。"},
    {"Please specify database name again!", "請重新設定資料庫名稱!"}};

const FilePageTexts kExcel{
    {"Database Wizard - Step 2 of 5 Settings of Excel", "資料庫設定精靈 - 步驟 5 之 2  Excel 內容設定"},
    {"Workbook location", "活頁簿檔案位置"},
    {"Select file", "選擇檔案"},
    {"User define", "使用者自訂路徑"},
    {"1. Please specify Excel database path. Enter user name and password of the database",
     "1. 請指定 Excel 活頁簿檔案路徑，並輸入該活頁簿的使用者名稱及密碼"},
    {"Offline config", "離線規劃"},
    {"Error-Excel Settings", "Excel 內容設定錯誤"},
    {"Excel Settings error!", "Excel 內容設定錯誤!"},
    {"The workbook file path cannot be blank.", "活頁簿檔案路徑不得為空白。"},
    {"Please specify the workbook file path!", "請重新輸入活頁簿檔案路徑!"},
    {"Please make sure Excel settings and workbook is correct!", "請檢查Excel設定內容正確或活頁簿是否正確!"},
    {"Error-List sheets", "列舉工作表失敗"},
    {"Fail to list sheets!", "列舉工作表失敗!"},
    {"The workbook [", "該活頁簿["},
    {"] contains no usable data sheet.", "]中並無可用的工作表。"},
    {"Please specify database name again!", "請重新設定活頁簿名稱!"}};

// Used as both language texts of the keep-alive box.
constexpr const char* kKeepAlive = "每次存檔動作結束後，本程式會關閉與資料庫的連結";

// A file of the project data folder, as the group keeps it.
QString DataFolderFile(const QString& name) {
    // Joins the project name and file name into the data-folder path used for a picked file, both
    // in ChosenPath and in mFullPath.
    return SettingUtil::DataFilePath(State().ProjectName, name);
}

}  // namespace

// The workbook flag picks the text table, gives the two pages distinct object names, and shows the
// keep-alive box only on the workbook page.
frmDBSetup2_File::frmDBSetup2_File(bool workbook, QWidget* parent)
    : WizardConnectionPage(parent), texts_(workbook ? kExcel : kAccess), workbook_(workbook) {
    setupUi(this);
    setObjectName(workbook ? QStringLiteral("frmDBSetup2_Excel") : QStringLiteral("frmDBSetup2_Access"));
    chkKeepConnectionAliveAfterSaveDataForExcel->setVisible(workbook);
    BindConnectionPage(*this);
    connect(cmdSelectFile, &QPushButton::clicked, this, &frmDBSetup2_File::cmdSelectFile_Click);
    connect(cmdSelectFilePath, &QPushButton::clicked, this, &frmDBSetup2_File::cmdSelectFilePath_Click);
    // toggled fires on both checking and unchecking, so RefreshFormObj runs twice per switch; it
    // reads the current state, so both runs agree.
    connect(optDefaultFilePath, &QRadioButton::toggled, this, &frmDBSetup2_File::optDefaultFilePath_Click);
    connect(optUserFilePath, &QRadioButton::toggled, this, &frmDBSetup2_File::optUserFilePath_Click);
}

void frmDBSetup2_File::LoadFormObj() {
    const frmDBSetup1& page1 = FormObj<frmDBSetup1>();
    // Takes the first page's type, description and filter, so that page must be filled before this
    // one loads.
    LoadFormObj(page1.mDBTypeName, page1.mDBTypeDsc, page1.mDBFilter);
}

void frmDBSetup2_File::LoadFormObj(const QString& tmpDBTypeName, const QString& tmpDBTypeDsc,
                                   const QString& tmpDBFilter) {
    StartLoading();
    mFilePath.clear();
    mUserName.clear();
    mPassword.clear();
    mDBTypeName = tmpDBTypeName;
    mDBTypeDsc = tmpDBTypeDsc;
    mDBFilter = tmpDBFilter;
    // 0 means the connection is closed after each save, and the box at the end of this method
    // shows it checked.
    if (workbook_) mKeepConnectionAliveAfterSaveDataForExcel = 0;
    txtFilePath->setText(mFilePath);
    txtUserName->setText(mUserName);
    txtPassword->setText(mPassword);
    // The data-folder choice is the default; ShowTargetFile may switch to the typed path
    // afterwards.
    optDefaultFilePath->setChecked(true);
    lblFileName->clear();
    // Runs before RefreshFormObj so the enabled inputs follow any switch ShowTargetFile makes.
    ShowTargetFile();
    RefreshFormObj();
    ApplyCaptions(*this, {{"Frame3", texts_.frame3},
                          {"optDefaultFilePath",
                           {"Default（\\PROJECT\\ProjectName\\Dat\\Ledgrix\\）",
                            "預設路徑（\\PROJECT\\ProjectName\\Dat\\Ledgrix\\）"}},
                          {"Label4", texts_.label4},
                          {"cmdSelectFile", {"...", "..."}},
                          {"optUserFilePath", texts_.optUser},
                          {"cmdSelectFilePath", {"...", "..."}},
                          {"Label7",
                           {"Note: Please make sure that the path is accessible at runtime.",
                            "注意: 請確定執行時可以存取此路徑。"}},
                          {"Label1", texts_.label1},
                          {"Label2", {"if necessary.", "(如有需要)。"}},
                          {"Label3", {"User Name", "使用者名稱"}},
                          {"Label6", {"Password", "密碼"}},
                          {"chkOffLineConfigDB", texts_.offline},
                          {"chkKeepConnectionAliveAfterSaveDataForExcel", {kKeepAlive, kKeepAlive}}});
    setWindowTitle(Tx(texts_.title));
    // Checked for any value other than 1; SaveFormObj maps checked back to 0 and unchecked to 1.
    if (workbook_)
        chkKeepConnectionAliveAfterSaveDataForExcel->setChecked(mKeepConnectionAliveAfterSaveDataForExcel !=
                                                                1);
}

void frmDBSetup2_File::ShowTargetFile() {
    // Does nothing unless the group has settings and its type is a file type of this page's kind:
    // sheet types for the workbook page, the others for the database page.
    const SaveGroupRecord* group = WizardTarget();
    if (!group || !group->Settings) return;
    const xSvcSettings& s = *group->Settings;
    const QString type = s.dbDBTypeName.toUpper();
    if (!IsFileDBType(type) || IsSheetDBType(type) != workbook_) return;
    // A group flagged for the data folder and holding a file name shows that name. Otherwise a
    // stored full path selects the typed-path option. With neither, the default choice stays.
    if (s.dbIsDefaultFilePath == 1 && !s.dbFileName.isEmpty()) {
        lblFileName->setText(s.dbFileName);
    } else if (!s.dbFullPath.isEmpty()) {
        optUserFilePath->setChecked(true);
        txtFilePath->setText(s.dbFullPath);
    }
}

void frmDBSetup2_File::RefreshFormObj() {
    const bool user = optUserFilePath->isChecked();
    txtFilePath->setEnabled(user);
    cmdSelectFilePath->setEnabled(user);
    cmdSelectFile->setEnabled(!user);
}

// Empty when the data-folder option is chosen but no file was picked, which CheckFormObj rejects
// as a blank path.
QString frmDBSetup2_File::ChosenPath() const {
    if (optUserFilePath->isChecked()) return txtFilePath->text();
    const QString name = lblFileName->text().trimmed();
    return name.isEmpty() ? QString() : DataFolderFile(name);
}

bool frmDBSetup2_File::CheckFormObj() {
    mFocusObj = nullptr;
    // The type is read from the first page, not from mDBTypeName.
    const QString type = FormObj<frmDBSetup1>().mDBTypeName;
    // The typed path is trimmed only when it is the chosen one; the name and password are always
    // trimmed and written back, so SaveFormObj reads the same text that was checked.
    if (optUserFilePath->isChecked()) txtFilePath->setText(txtFilePath->text().trimmed());
    txtUserName->setText(txtUserName->text().trimmed());
    txtPassword->setText(txtPassword->text().trimmed());
    const QString path = ChosenPath();
    if (path.isEmpty()) {
        MsgLines({Tx(texts_.pathFailed), Tx(texts_.pathBlank), Tx(texts_.pathSpecify)},
                 MsgStyle::Critical | MsgStyle::OkOnly, Tx(texts_.pathTitle));
        return false;
    }
    // The no-table message names the text of the typed-path box.
    const QString shown = txtFilePath->text();
    // Off line, any non-empty path passes without opening the file.
    return IsOffline() ||
           OpenAndListTables(type, path, QString(), QString(), QString(), txtUserName->text(),
                             txtPassword->text(),
                             {Tx(texts_.connectCheck),
                              Tx(texts_.listTitle),
                              {Tx(texts_.listFailed), Tx(texts_.listHead) + shown + Tx(texts_.listTail),
                               Tx(texts_.listSpecify)}});
}

// Stores the picked name and the typed path separately, and derives mFullPath from the chosen
// option. For example, the data-folder option with "a.mdb" gives DataFolderFile("a.mdb").
void frmDBSetup2_File::SaveFormObj() {
    mFileName = lblFileName->text().trimmed();
    mFilePath = txtFilePath->text().trimmed();
    const bool inDataFolder = optDefaultFilePath->isChecked();
    mIsDefaultFilePath = inDataFolder ? QStringLiteral("1") : QStringLiteral("0");
    mFullPath = inDataFolder ? DataFolderFile(mFileName) : mFilePath;
    mUserName = txtUserName->text().trimmed();
    mPassword = txtPassword->text().trimmed();
    // Checked maps to 0, close after each save, and unchecked to 1.
    if (workbook_)
        mKeepConnectionAliveAfterSaveDataForExcel =
            chkKeepConnectionAliveAfterSaveDataForExcel->isChecked() ? 0 : 1;
}

void frmDBSetup2_File::cmdSelectFile_Click() {
    frmSelectDBFileName& picker = FormObj<frmSelectDBFileName>();
    picker.LoadFormObj(mDBTypeName, mDBFilter);
    // Only an OK result is used, and only the file name is kept, because the data-folder path is
    // rebuilt from it when saving.
    if (picker.mString == kResultOK) lblFileName->setText(FileUtil::GetFileName(picker.mDBFilePath));
}

void frmDBSetup2_File::cmdSelectFilePath_Click() {
    // The file dialog's result replaces the typed path directly.
    txtFilePath->setText(TagListUtil::ShowOpenFileDialog(mDBTypeName, mDBTypeDsc, mDBFilter));
}
