// The editor's dialogs on their own: the file-layout dialog as the wizard opens it, the
// database-settings dialog by type, and the dialog that adds a field (its name checks, "Get
// Field..." on a live table, its messages).
#include <QComboBox>
#include <QGroupBox>
#include <QRadioButton>

#include "common/FileUtil.h"
#include "config/core/SaveGroupModel.h"
#include "config/groupedit/frmEditDBContent.h"
#include "config/groupedit/frmEditSaveDBWay.h"
#include "config/groupedit/frmGroupConfig.h"
#include "config/wizard/frmAddNewOfflineField.h"
#include "tests/config/groupedit/EditorFixture.h"
#include "tests/support/Dialogs.h"
#include "tests/support/Screens.h"

namespace {

// Reads the check state of the child button with this object name. Going through QAbstractButton
// lets the checks read radio buttons and check boxes alike.
bool Ticked(QWidget& form, const char* name) {
    return Child<QAbstractButton>(form, QLatin1String(name)).isChecked();
}

}  // namespace

class GroupDialogsTest : public EditorFixture {
  protected:
    // Copies the service settings of the numbered group in the program state into the
    // configuration's working group. Each test calls it before opening a dialog, so the dialog
    // loads that group.
    void Work(int group) { SaveGroupUtil::CopySvcSettings(State().Group(group), Config().WorkingGroup); }
};

// Both wizard passes click OK with the same edits, so the results checked after the loop are the
// same whichever language ran last.
TEST_F(GroupDialogsTest, FileLayoutFromTheWizardShowsTheCsvFilesAndReturnsTheirOptions) {
    Work(2);  // lines: dispersed CSV files, line end LF, file kept open
    // The same form object is reused by every LoadFormObj call in this test, so its result fields
    // hold whatever the latest dialog left.
    auto& dlg = FormObj<frmEditSaveDBWay>();
    for (int language : {1, 0}) {
        State().LanguageIndex = static_cast<int16_t>(language);
        // The action handed to NextModal drives the dialog that the LoadFormObj call below opens.
        // The expectations inside it run while that dialog is showing.
        NextModal drive([&](QDialog& d) {
            EXPECT_TRUE(Child<QGroupBox>(d, "frmCSVSettings").isVisible());
            EXPECT_TRUE(Ticked(d, "optDspersed"));
            EXPECT_EQ(TextOf(d, "txtDirTag"), "DIR");
            EXPECT_TRUE(Ticked(d, "optDirTagValue"));
            EXPECT_TRUE(Ticked(d, "optFileNameTagMsg"));
            EXPECT_EQ(TextOf(d, "txtDelimiterCharacter"), ",");
            EXPECT_EQ(TextOf(d, "cmbNewlineCharacter"), "CR+LF (Windows)");
            EXPECT_EQ(TextOf(d, "optSingle"), language == 0
                                                  ? "Single CSV file - Data will always be stored in the "
                                                    "same single CSV file"
                                                  : "單一資料檔--所有資料皆集中記錄在一個 CSV 資料檔案");
            SaveScreen(&d, "frmEditSaveDBWay-Wizard", language);
            // Index 1 of the newline list is the one that yields "\n" in mNewlineCharacter after
            // OK.
            Child<QComboBox>(d, "cmbNewlineCharacter").setCurrentIndex(1);
            // Unticking "close connection after save" is what leaves
            // mKeepConnectionAliveAfterSaveData at 1.
            Child<QAbstractButton>(d, "chkCSVCloseConnectionAfterSaveData").setChecked(false);
            Click(d, "cmdOK");
        });
        bool defaults = true;
        dlg.LoadFormObj(true, true, defaults);
    }
    EXPECT_EQ(dlg.mString, kResultOK);
    EXPECT_FALSE(dlg.mIsDBSingle);
    // The root folder comes back relative to the program folder, in the same backslash form as the
    // file path.
    EXPECT_EQ(dlg.mDataBaseRootDir, "..\\Project\\P\\dat\\csv");
    EXPECT_EQ(dlg.mFileNameTagType, "MESSAGE");
    EXPECT_EQ(dlg.mDBFilePath, "..\\Project\\P\\dat\\Ledgrix\\lines.csv");
    EXPECT_EQ(dlg.mNewlineCharacter, "\n");
    EXPECT_EQ(dlg.mKeepConnectionAliveAfterSaveData, 1);

    // A CSV file may be new: the saver makes it, with its title line. One in the project's folders
    // is kept relative to the project, so that a copy of the project records into its own file.
    const QString added = Path("Project/P/dat/Ledgrix/added.csv");
    // Answers for the next two file-picker calls, in order. The first falls inside the project's
    // data folder and the second lies outside it.
    windows.files = {added, Path("elsewhere.csv")};
    NextModal pick([&](QDialog& d) {
        // Going single is needed before picking: the picked file is checked in txtDBFilePath.
        Click(d, "optSingle");
        Click(d, "cmdSelectDBFilePath");
        EXPECT_EQ(TextOf(d, "txtDBFilePath"), "..\\Project\\P\\dat\\Ledgrix\\added.csv");
        Click(d, "cmdSelectDBFilePath");
        // A file outside the project keeps the rooted path the picker gave.
        EXPECT_EQ(TextOf(d, "txtDBFilePath"), Path("elsewhere.csv"));
        // Cancel, so this pass returns nothing and the results above are not overwritten with OK.
        Click(d, "cmdCancel");
    });
    bool csvDefaults = false;
    dlg.LoadFormObj(true, true, csvDefaults);

    // From the editor, for the database files: no CSV options; a cancelled file picker keeps the
    // path, and going single empties the dispersed parts.
    Work(1);
    for (int language : {0, 1}) {
        State().LanguageIndex = static_cast<int16_t>(language);
        NextModal drive([&](QDialog& d) {
            EXPECT_FALSE(Child<QGroupBox>(d, "frmCSVSettings").isVisible());
            SetText(d, "txtDBFilePath", "..\\db\\a.mdb");
            // Both queued picker answers were used up above, so this pick comes back empty and the
            // typed path must stay.
            Click(d, "cmdSelectDBFilePath");
            EXPECT_EQ(TextOf(d, "txtDBFilePath"), "..\\db\\a.mdb");
            SaveScreen(&d, "frmEditSaveDBWay", language);
            Click(d, "cmdCancel");
        });
        bool defaults = false;
        dlg.LoadFormObj(false, false, defaults);
        // A cancelled dialog leaves mString empty on every pass.
        EXPECT_EQ(dlg.mString, "");
    }
    // Two picks in the single-file pass plus one in each of the two language passes gives 4
    // OpenFile calls. The wizard passes open no picker.
    EXPECT_EQ(windows.calls.filter("OpenFile:").size(), 4);
}

TEST_F(GroupDialogsTest, DatabaseSettingsDialogShowsTheRowsOfTheTypeAndChecksFiles) {
    auto& editor = FormObj<frmGroupConfig>();
    // The dialog reads its row values from these five labels of the group editor.
    QLabel* const shown[] = {editor.lblDBSetting1, editor.lblDBSetting2, editor.lblDBSetting3,
                             editor.lblDBSetting4, editor.lblDBSetting5};
    // The labels get v1 to v5, so each row's value can be traced back to its source label.
    for (int i = 0; i < 5; ++i) shown[i]->setText(QStringLiteral("v%1").arg(i + 1));
    // The dialog picks its rows by the type description shown in the editor's label. For example,
    // "SQL Server database" yields mDBType "SQLSERVER".
    auto load = [&](const QString& description, frmEditDBContent& dlg) {
        editor.lblDBTypeName->setText(description);
        dlg.LoadFormObj(editor);
    };
    {
        frmEditDBContent dlg;
        load("SQL Server database", dlg);
        EXPECT_EQ(dlg.mDBType, "SQLSERVER");
        EXPECT_EQ(TextOf(dlg, "lblDBName1"), "Server Name");
        EXPECT_EQ(TextOf(dlg, "txtDBSetting5"), "v5");
        EXPECT_FALSE(dlg.txtDBSetting5->isHidden());
        // A server type needs no file, so the file button is hidden while all five rows stay
        // visible.
        EXPECT_TRUE(dlg.cmdSelectFile->isHidden());
        EXPECT_TRUE(dlg.CheckFormObj());
        SaveScreen(&dlg, "frmEditDBContent", 0);
        // The language is switched only to capture the Chinese screen, then reset, so the
        // following blocks start in English.
        State().LanguageIndex = 1;
        load("SQL Server database", dlg);
        SaveScreen(&dlg, "frmEditDBContent", 1);
        State().LanguageIndex = 0;
    }
    {
        frmEditDBContent dlg;
        load("Oracle database", dlg);
        EXPECT_EQ(TextOf(dlg, "lblDBName1"), "Service Name");
        // Oracle shows one row fewer: the fifth row is hidden.
        EXPECT_TRUE(dlg.txtDBSetting5->isHidden());
        // A line break would end the settings line: refused, naming the row.
        dlg.txtDBSetting2->setText("a\nb");
        EXPECT_FALSE(dlg.CheckFormObj());
        // After refusing, mFocusObj points at the row that holds the line break. The first message
        // box checked at the end is this refusal.
        EXPECT_EQ(dlg.mFocusObj, dlg.txtDBSetting2);
    }
    {
        frmEditDBContent dlg;
        load("", dlg);  // no template: the rows of a type the design does not name
        // The fallback rows carry their Chinese caption even with the language index at English.
        EXPECT_EQ(TextOf(dlg, "lblDBName2"), "資料表名稱");
        EXPECT_TRUE(dlg.CheckFormObj());
    }
    for (int language : {0, 1}) {
        // An Access file of the data folder pointed at a rooted path, as the file button gives
        // it: the path names its file itself.
        State().LanguageIndex = static_cast<int16_t>(language);
        // The Access file must exist on disk for the check below to pass.
        WriteFile(QStringLiteral("srv/plant/line1.mdb"), "x");
        // Set only for this load and reset afterwards, so the Excel loads below do not see it.
        editor.mdbIsDefaultFilePath = 1;
        frmEditDBContent dlg;
        load("Access database (*.mdb)", dlg);
        EXPECT_EQ(TextOf(dlg, "cmdSelectFile"), "...");
        dlg.txtDBSetting1->setText(Path(QStringLiteral("srv/plant/line1.mdb")));
        SaveScreen(&dlg, "frmEditDBContent-access", language);
        EXPECT_TRUE(dlg.CheckFormObj());
        editor.mdbIsDefaultFilePath = 0;
    }
    for (int language : {0, 1}) {
        State().LanguageIndex = static_cast<int16_t>(language);
        frmEditDBContent dlg;
        load("Excel workbook (*.xls)", dlg);
        // The workbook row caption is expected in Chinese in both language passes.
        EXPECT_EQ(TextOf(dlg, "lblDBName1"), "活頁簿路徑");
        EXPECT_FALSE(dlg.chkKeepConnectionAliveAfterSaveDataForExcel->isHidden());
        // Row 1 still holds "v1", which names no existing workbook. Each pass therefore refuses
        // with one message box.
        EXPECT_FALSE(dlg.CheckFormObj());
    }
    // Three boxes in total: the Oracle line break, then one missing-workbook box from each Excel
    // pass.
    ASSERT_EQ(boxes.boxes.size(), 3u);
    // Section 1 of the CRLF-split text is the second line: the reason, after the heading line.
    EXPECT_EQ(boxes.boxes[0].text.section("\r\n", 1, 1), "The Table Name cannot contain a line break.");
    // The message quotes "v1" made absolute by FileUtil, so the expected text is built the same
    // way.
    const QString missing = "活頁簿檔案路徑不存在!\r\n活頁簿檔案路徑: " + FileUtil::GetAbsolutePathName("v1");
    EXPECT_EQ(boxes.boxes[1].text, missing + "\r\n請重新設定活頁簿檔案!");
    // The two Excel passes differ only in the last line of their message. Both are Chinese
    // whatever the language index.
    EXPECT_EQ(boxes.boxes[2].text, missing + "\r\n請重新設定活頁簿檔案路徑!");
    EXPECT_EQ(boxes.boxes[2].title, "資料庫內容");
}

TEST_F(GroupDialogsTest, NewFieldNamesFollowTheColumnRuleOfTheirType) {
    auto& dlg = FormObj<frmAddNewOfflineField>();
    // Opens the new-field dialog for the named group, with the action driving it. The other string
    // arguments are left blank.
    auto add = [&](const QString& group, const std::function<void(QDialog&)>& action) {
        NextModal drive(action);
        dlg.LoadFormObj(true, false, false, QString(), group, QString(), QString(), QString(), QString(),
                        true);
    };
    // CSV titles compare exactly; the table name and "Get Field..." do not apply.
    add("lines", [&](QDialog& d) {
        EXPECT_EQ(TextOf(d, "lblFieldName"), "Data Title");
        EXPECT_FALSE(Child<QWidget>(d, "cmdFindFields").isEnabled());
        // "stamp" is accepted for the CSV group "lines" and comes back unchanged in mFieldName.
        SetText(d, "cmbFieldName", "stamp");
        SetText(d, "txtTagName", "T1");
        Click(d, "cmdOK");
    });
    EXPECT_EQ(dlg.mString, kResultOK);
    EXPECT_EQ(dlg.mFieldName, "stamp");
    // One refused entry: field name, tag, whether the system date-time option is chosen, the exact
    // message expected, and the object that must take focus.
    struct Case {
        const char* name;
        const char* tag;
        bool system;
        QString text;
        const char* focus;
    };
    // In order: blank, a name the group "flow" already has, a comma, a blank date-time format, and
    // a nine-letter tag against the limit of 8.
    const std::vector<Case> cases = {
        {"  ", "T1", false,
         "Fail to add a new data field!\r\nThe field name cannot be blank.\r\nPlease specify the field name.",
         "cmbFieldName"},
        {"time", "T1", false,
         "Fail to add a new data field!\r\nThe field name [time] exists.\r\nPlease specify the field name.",
         "cmbFieldName"},
        {"A,B", "T1", false,
         "Fail to add a new data field!\r\nThe field name [A,B] cannot contain [,]!\r\nPlease specify the "
         "field "
         "name.",
         "cmbFieldName"},
        // The system date-time needs a format even without a custom format.
        {"Stamp", "", true,
         "Fail to add a new data field.\r\nThe datetime Format cannot be blank.\r\nPlease specify the "
         "datetime "
         "format.",
         "cmbDatetimeFormat"},
        {"Level", "ABCDEFGHI", false,
         "The length of tag name cannot exceed 8 characters.\r\nPlease specify the Tag name.", "txtTagName"},
    };
    for (const Case& c : cases) {
        // Cleared per case, so exactly one box proves a single refusal per OK.
        boxes.boxes.clear();
        add("flow", [&](QDialog& d) {
            SetText(d, "cmbFieldName", c.name);
            SetText(d, "txtTagName", c.tag);
            if (c.system) {
                Child<QRadioButton>(d, "optSaveDateTime").setChecked(true);
                // A lone space counts as a blank format, as the expected message shows.
                SetText(d, "cmbDatetimeFormat", " ");
            }
            Click(d, "cmdOK");
            // Records the focus target before Cancel closes the dialog. An unset mFocusObj
            // compares as an empty name.
            EXPECT_EQ(dlg.mFocusObj ? dlg.mFocusObj->objectName() : QString(), QLatin1String(c.focus));
            // A refused OK leaves the dialog open, so Cancel is needed to end the modal loop.
            Click(d, "cmdCancel");
        });
        ASSERT_EQ(boxes.boxes.size(), 1u) << c.name;
        EXPECT_EQ(boxes.boxes[0].text, c.text);
    }

    // A custom date-time format is proposed again at the next use.
    add("flow", [&](QDialog& d) {
        SetText(d, "cmbFieldName", "Day");
        Child<QRadioButton>(d, "optSaveDateTime").setChecked(true);
        Child<QAbstractButton>(d, "chkUseDataFormat").setChecked(true);
        SetText(d, "cmbDatetimeFormat", "yyyy/MM/dd");
        Click(d, "cmdOK");
    });
    // A system date-time field is given the tag "^DateTime" rather than a typed tag.
    EXPECT_EQ(dlg.mTagName, "^DateTime");
    for (int language : {0, 1}) {
        State().LanguageIndex = static_cast<int16_t>(language);
        NextModal drive([&](QDialog& d) {
            // The format "yyyy/MM/dd" entered in the previous dialog is offered again when the
            // dialog is opened anew.
            EXPECT_EQ(TextOf(d, "cmbDatetimeFormat"), "yyyy/MM/dd");
            SaveScreen(&d, "frmAddNewOfflineField", language);
            SetText(d, "cmbFieldName", "Stamp");
            // Nine letters make OK refuse; Cancel then closes the dialog.
            SetText(d, "txtTagName", "ABCDEFGHI");
            Click(d, "cmdOK");
            Click(d, "cmdCancel");
        });
        dlg.LoadFormObj(true, true, true, QString(), "flow", QString(), QString(), QString(), QString(),
                        true);
    }
    // The last box comes from the Chinese pass, so it is the Chinese wording of the tag-length
    // refusal.
    EXPECT_EQ(boxes.boxes.back().text, "存檔 Tag [ABCDEFGHI] 的長度超過8個字元, 請重新輸入!");
    EXPECT_EQ(dlg.mFieldCaption, "欄位");
}

TEST_F(GroupDialogsTest, GetFieldListsTheColumnsOfTheWorkingGroupsTable) {
    Work(1);  // flow: table Flow in the data folder's flow.mdb
    auto& dlg = FormObj<frmAddNewOfflineField>();
    // Types "Ext", asks for the fields, runs the given check, then cancels. The dialog is loaded
    // as an Access group.
    auto getFields = [&](const std::function<void(QDialog&)>& check) {
        NextModal drive([&](QDialog& d) {
            SetText(d, "cmbFieldName", "Ext");
            Click(d, "cmdFindFields");
            check(d);
            Click(d, "cmdCancel");
        });
        dlg.LoadFormObj(true, false, false, "ACCESS", QString(), QString(), QString(), QString(), QString(),
                        true);
    };
    // flow.mdb does not exist yet, so nothing is listed and one exclamation box reports the
    // failure.
    getFields([&](QDialog& d) { EXPECT_EQ(Child<QComboBox>(d, "cmbFieldName").count(), 0); });
    ASSERT_EQ(boxes.boxes.size(), 1u);
    // The path in the message is upper-cased up to the file name, which keeps its own case.
    EXPECT_EQ(boxes.boxes[0].text,
              "Fail to get database fields!\r\nPlease make sure Database/Table name is correct!\r\n"
              "Could not find file '..\\PROJECT\\P\\DAT\\LEDGRIX\\flow.mdb'.");
    EXPECT_EQ(boxes.boxes[0].style, MsgStyle::Exclamation);

    // Creates flow.mdb with table Flow and three columns, so the next "Get Field..." succeeds.
    SqliteRows(Path("Project/P/dat/Ledgrix/flow.mdb"),
               {"CREATE TABLE Flow (Time TEXT, Flow DOUBLE, Extra TEXT)"});
    getFields([&](QDialog& d) {
        auto& names = Child<QComboBox>(d, "cmbFieldName");
        // All three columns are listed in table order. The text already typed stays in the edit
        // box.
        ASSERT_EQ(names.count(), 3);
        EXPECT_EQ(names.itemText(2), "Extra");
        EXPECT_EQ(names.currentText(), "Ext");
    });
    // A successful listing adds no box to the one left by the failed attempt.
    EXPECT_EQ(boxes.boxes.size(), 1u);

    // The wizard's off-line field list passes the table typed on its table page: shown and listed.
    SqliteRows(Path("Project/P/dat/Ledgrix/flow.mdb"), {"CREATE TABLE Typed (Only INT)"});
    NextModal typed([&](QDialog& d) {
        EXPECT_EQ(TextOf(d, "lblTableName"), "Typed");
        Click(d, "cmdFindFields");
        EXPECT_EQ(Child<QComboBox>(d, "cmbFieldName").itemText(0), "Only");
        // "msg" in any letter case is a message part: its length box is the one the check reads.
        Click(d, "chkUseDataFormat");
        SetText(d, "cmbTagType", "msg");
        EXPECT_TRUE(Child<QWidget>(d, "txtMessageLength").isEnabled());
        Click(d, "cmdCancel");
    });
    // The sixth argument is the table typed in the wizard. It is shown in lblTableName and used
    // for the listing instead of the group's table.
    dlg.LoadFormObj(true, false, false, "ACCESS", QString(), "Typed", QString(), QString(), QString(), false);
    // Neither the listing nor the tag-type change adds a box.
    EXPECT_EQ(boxes.boxes.size(), 1u);
}
