// The database setup wizard, headless: its pages driven by their control names, on line against
// SQLite files and the test MariaDB server, off line, and for CSV files.
#include <QCheckBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStyle>

#include "common/DBConnect.h"
#include "config/core/SaveProject.h"
#include "config/wizard/DBSetupWizard.h"
#include "config/wizard/WizardPage.h"
#include "config/wizard/frmDBSetup1.h"
#include "platform/msgbox/OwnerWindow.h"
#include "tests/config/core/ConfigFixture.h"
#include "tests/config/wizard/WizardDriver.h"
#include "tests/support/Screens.h"

namespace {

// Reads an environment variable. An empty result marks the MariaDB server as not configured; only
// the server parts of the tests need it.
[[maybe_unused]] QString Env(const char* name) {
    return QString::fromLocal8Bit(qgetenv(name));
}

// A field row as the field dialogs leave it.
FieldRow Row(const QString& name, const QString& tag, const QString& type, const QString& decimals = {},
             const QString& format = {}, const QString& length = {}) {
    // Builds a row in the field list's column order. The fourth column is always empty, and the
    // decimals, format and length stay empty unless given.
    return {name, tag, type, QString(), decimals, format, length};
}

// The full path the wizard is expected to build for plant.mdb in the data folder, in upper case.
// It is also typed as a user path wherever a test needs a file that exists.
const QString kDefaultPath = QStringLiteral("..\\PROJECT\\P\\DAT\\LEDGRIX\\plant.mdb");

}  // namespace

// Each test works on a project P whose data folder holds plant.mdb, an SQLite file with two
// tables. The in-memory group is what ApplyDBSetupWizard fills.
class Wizard : public ConfigFixture {
  protected:
    void SetUp() override {
        ConfigFixture::SetUp();
        State().ProjectName = QStringLiteral("P");
        State().ProjectFolder = QStringLiteral("..\\Project\\P");
        State().DataFolder = QStringLiteral("..\\Project\\P\\dat\\Ledgrix");
        // The relative folders above and this path name the same data folder, so the Access page's
        // picker and default path both find plant.mdb.
        plant = Path(QStringLiteral("Project/P/dat/Ledgrix/plant.mdb"));
        // Log1's four columns are what the field pages list. Log2 is the table checked for
        // survival after a table name carrying a DROP statement has been listed.
        SqliteRows(plant,
                   {QStringLiteral("CREATE TABLE Log1 (Time DATETIME, Flow DOUBLE, Level DOUBLE, Note TEXT)"),
                    QStringLiteral("CREATE TABLE Log2 (A INT)")});
        ResetGroup();
    }
    void TearDown() override {
        Config().WizardConnection.reset();  // while the database drivers are still there
        ConfigFixture::TearDown();
    }
    // The group as the editor holds it: a MySQL group with two fields and a CSV copy.
    void ResetGroup() {
        // The record is reset to its defaults before its fields are set, so nothing stays from a
        // previous pass of a loop.
        group = SaveGroupRecord();
        xSvcSettings& s = group.S();
        s.SaveGroupName = QStringLiteral("Flow");
        s.SvcFilePath = QStringLiteral("..\\Project\\P\\cfg\\W\\flow.svc");
        s.dbDBTypeName = QStringLiteral("MYSQL");
        s.dbDataSource = QStringLiteral("old-server");
        s.dbTableName = QStringLiteral("OldLog");
        s.dbCSVFilePath = QStringLiteral("..\\Project\\P\\dat\\Ledgrix\\flow.csv");
        s.dbSCSVDelimiterCharacter = QStringLiteral(";");
        s.dbSCSVNewlineCharacter = QStringLiteral("\n");
        s.SaveTimeInterval = 5;
        group.R().ModuleName = s.SaveGroupName;
        // Two tagged fields, A and B, give a run that ends with no tagged field something to name
        // in its removal question.
        group.FieldCount = 2;
        group.F(1).FieldName = QStringLiteral("A");
        group.F(1).TagName = QStringLiteral("TA");
        group.F(2).FieldName = QStringLiteral("B");
        group.F(2).TagName = QStringLiteral("TB");
    }
    // Renders the group as the saver's file text, so a group can be compared before and after a
    // wizard run.
    QString GroupText() { return SettingWriter::GroupFileText(group); }
    QStringList BoxTitles() const {
        QStringList titles;
        for (const auto& b : boxes.boxes) titles << b.title;
        return titles;
    }
    // Passes the first page with the type chosen.
    static WizardDriver::Step First(const QString& type) {
        // Step for the first page: chooses the given type and moves on.
        return {QStringLiteral("frmDBSetup1"), [type](QDialog& p) {
                    ChooseType(p, type);
                    Click(p, QStringLiteral("cmdNext"));
                }};
    }
    // Step that cancels the named page, which ends the run.
    static WizardDriver::Step Cancel(const QString& page) {
        return {page, [](QDialog& p) { Click(p, QStringLiteral("cmdCancel")); }};
    }

    QString plant;
    SaveGroupRecord group;
};

TEST_F(Wizard, OnlineRunOnAnSqliteFileFillsTheGroupAndKeepsTagsAcrossPreviousAndNext) {
    // Each language runs the whole path. Boxes and group are reset on every pass, so the counts
    // and values checked at the end belong to that pass.
    for (int language : {0, 1}) {
        State().LanguageIndex = static_cast<int16_t>(language);
        boxes.boxes.clear();
        ResetGroup();
        // Every page is at least as wide as its title bar needs.
        auto screen = [language](QDialog& p) {
            EXPECT_GE(p.width(), TitleBarWidth(p)) << p.objectName().toStdString();
            SaveScreen(&p, p.objectName(), language);
        };
        WizardDriver pages({
            {"frmDBSetup1",
             [&](QDialog& p) {
                 screen(p);
                 // On the first page there is no page to go back to and nothing yet to finish.
                 EXPECT_FALSE(Child<QPushButton>(p, "cmdPrevious").isEnabled());
                 EXPECT_FALSE(Child<QPushButton>(p, "cmdFinish").isEnabled());
                 ChooseType(p, QStringLiteral("ACCESS"));
                 Click(p, "cmdNext");
             }},
            {"frmDBSetup2_Access",
             [&](QDialog& p) {
                 screen(p);
                 // The shared layout of the file pages.
                 SaveScreen(&p, QStringLiteral("frmDBSetup2_File"), language);
                 Click(p, "cmdNext");  // no file picked
                 // Only the blank-path box is expected at this point.
                 ASSERT_EQ(boxes.boxes.size(), 1u);
                 EXPECT_EQ(boxes.boxes[0].text, language == 0
                                                    ? "Access Settings error!\r\nThe database file path "
                                                      "cannot be blank.\r\nPlease specify the database "
                                                      "file path!"
                                                    : "Access 內容設定錯誤!\r\n資料庫檔案路徑不得為空白。\r\n"
                                                      "請重新輸入資料庫檔案路徑!");
                 // The picker's handler is armed before the select button opens the picker; the
                 // first listed file is expected to be plant.mdb.
                 NextModal picker([](QDialog& d) {
                     auto& files = Child<QListWidget>(d, "lstFile");
                     files.setCurrentRow(0);
                     Click(d, "cmdOK");
                 });
                 Click(p, "cmdSelectFile");
                 EXPECT_EQ(TextOf(p, "lblFileName"), "plant.mdb");
                 // The password box must echo each typed character as an asterisk.
                 auto& password = Child<QLineEdit>(p, "txtPassword");
                 EXPECT_EQ(password.echoMode(), QLineEdit::Password);
                 EXPECT_EQ(
                     password.style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, &password),
                     '*');
                 // The surrounding blanks are trimmed, as the saved dbUserID shows.
                 SetText(p, "txtUserName", "  admin ");
                 Click(p, "cmdNext");
             }},
            {"frmDBSetup3",
             [&](QDialog& p) {
                 screen(p);
                 // The first table found is the one shown.
                 EXPECT_EQ(TextOf(p, "cmbTableName"), "Log1");
                 // Enter keeps a typed name out of the list of the tables found.
                 auto& tables = Child<QComboBox>(p, "cmbTableName");
                 const int found = tables.count();
                 tables.lineEdit()->setText(QStringLiteral("Bogus"));
                 // Emitting returnPressed stands in for pressing Enter; the count of listed tables
                 // must not change.
                 emit tables.lineEdit()->returnPressed();
                 EXPECT_EQ(tables.count(), found);
                 // The first table is chosen again, so Next uses Log1.
                 tables.setCurrentIndex(0);
                 Click(p, "cmdNext");
             }},
            {"frmDBSetup4",
             [&](QDialog& p) {
                 screen(p);
                 // Fields are listed in the table's column order.
                 EXPECT_EQ(Column(p, "lvFields"), (QStringList{"Time", "Flow", "Level", "Note"}));
                 // The fields are highlighted out of order but moved in column order, so Note
                 // lands after Flow.
                 Highlight(p, "lvFields", {"Note", "Time", "Flow"});
                 Click(p, "cmdMove2Right");
                 EXPECT_EQ(Column(p, "lvSelectedFields"), (QStringList{"Time", "Flow", "Note"}));
                 // A double-click moves a field back, and it is inserted in column order after
                 // Level.
                 DoubleClick(p, "lvSelectedFields", "Note");
                 EXPECT_EQ(Column(p, "lvFields"), (QStringList{"Level", "Note"}));
                 Click(p, "cmdNext");
             }},
            {"frmDBSetup5",
             [&](QDialog& p) {
                 // The last page lists only the selected fields, none of them tagged yet.
                 EXPECT_EQ(Column(p, "lvFields"), (QStringList{"Time", "Flow"}));
                 // The field dialog is armed before the double-click that opens it. It gives Flow
                 // the FLOW tag with two decimal places.
                 NextModal field([](QDialog& d) {
                     SetText(d, "txtTagName", "FLOW");
                     Click(d, "chkUseDataFormat");
                     SetText(d, "txtDecimalPlaces", "2");
                     Click(d, "cmdOK");
                 });
                 DoubleClick(p, "lvFields", "Flow");
                 // Column 1 holds the tag and column 4 the decimal places; Time's row stays blank
                 // in both.
                 EXPECT_EQ(Column(p, "lvFields", 1), (QStringList{"", "FLOW"}));
                 EXPECT_EQ(Column(p, "lvFields", 4), (QStringList{"", "2"}));
                 // Going back and then forward again shows which answers survive a return to the
                 // last page.
                 Click(p, "cmdPrevious");
             }},
            {"frmDBSetup4",
             [&](QDialog& p) {
                 EXPECT_EQ(Column(p, "lvSelectedFields"), (QStringList{"Time", "Flow"}));
                 Click(p, "cmdNext");
             }},
            {"frmDBSetup5",
             [&](QDialog& p) {
                 ASSERT_GT(DescriptorsOn(plant), 0);  // the connection is open while the wizard runs
                 // The tag comes back by field name; its decimals do not.
                 EXPECT_EQ(Column(p, "lvFields", 1), (QStringList{"", "FLOW"}));
                 EXPECT_EQ(Column(p, "lvFields", 2), (QStringList{"", "VALUE"}));
                 EXPECT_EQ(Column(p, "lvFields", 4), (QStringList{"", ""}));
                 screen(p);
                 EXPECT_TRUE(CoveredOrOutside(p, "lvFields").isEmpty());
                 // The first Finish finds Time without a tag and asks about it; answering No keeps
                 // the page open.
                 boxes.answers = {MsgAnswer::No};
                 Click(p, "cmdFinish");  // Time has no tag: asked first
                 EXPECT_TRUE(p.isVisible());
                 // Time is bound to the system date-time, so the second Finish asks nothing.
                 NextModal field([](QDialog& d) {
                     Click(d, "optSaveDateTime");
                     Click(d, "cmdOK");
                 });
                 DoubleClick(p, "lvFields", "Time");
                 Click(p, "cmdFinish");
             }},
        });
        ApplyDBSetupWizard(group);
        // Each pass raises two boxes: the blank-path error and the question about Time.
        ASSERT_EQ(BoxTitles().size(), 2u);
        EXPECT_EQ(boxes.boxes[1].text, language == 0
                                           ? "These fields have no Tag and will not be saved: [Time]\r\n"
                                             "Finish anyway?"
                                           : "下列欄位未設定 Tag，將不會存檔: [Time]\r\n是否仍要完成?");
        // The wizard's connection to plant.mdb is closed once the run ends.
        EXPECT_EQ(DescriptorsOn(plant), 0);
        const xSvcSettings& s = group.S();
        EXPECT_EQ(s.dbDBTypeName, "ACCESS");
        // The stored provider is the one that belongs to the ACCESS type, even though plant.mdb is
        // an SQLite file.
        EXPECT_EQ(s.dbProvider, "Microsoft.Jet.OLEDB.4.0");
        EXPECT_EQ(s.dbFullPath, kDefaultPath);
        // The file picked in the data folder is kept by its name: it follows the project.
        EXPECT_TRUE(
            GroupText().contains("\r\ndbIsDefaultFilePath=1\r\ndbFilePath=\r\ndbFileName=plant.mdb\r\n"));
        EXPECT_EQ(s.dbDataSource, "");
        EXPECT_EQ(s.dbUserID, "admin");
        EXPECT_EQ(s.dbTableName, "Log1");
        // The CSV file and its options stay the group's own: the CSV dialog was not confirmed.
        EXPECT_EQ(s.dbCSVFilePath, "..\\Project\\P\\dat\\Ledgrix\\flow.csv");
        EXPECT_EQ(s.dbSCSVDelimiterCharacter, ";");
        EXPECT_EQ(s.dbSCSVNewlineCharacter, "\n");
        // The fields come from the last page and replace A and B.
        ASSERT_EQ(group.FieldCount, 2);
        EXPECT_EQ(group.F(1).FieldName, "Time");
        // The date-time binding is stored as the tag ^DateTime with the type DATETIME.
        EXPECT_EQ(group.F(1).TagName, "^DateTime");
        EXPECT_EQ(group.F(1).TagType, "DATETIME");
        EXPECT_EQ(group.F(2).TagName, "FLOW");
        // -1 is what is stored for decimals and for a length that were left unset.
        EXPECT_EQ(group.F(2).DecimalPlaces, -1);
        EXPECT_EQ(group.F(2).TagMessageLength, -1);
        // After the run, the wizard's own records hold the same two fields.
        EXPECT_EQ(WizardFields().WizardFieldCount, 2);
    }
}

TEST_F(Wizard, FirstPageAppliesTheTypeRulesAndNeedsARootFolderForDispersedFiles) {
    WizardDriver pages({
        {"frmDBSetup1",
         [&](QDialog& p) {
             auto& types = Child<QComboBox>(p, "cmbDBTypeName");
             // Eight types are offered, and the fifth one is SQL Server.
             ASSERT_EQ(types.count(), 8);
             EXPECT_EQ(types.itemText(4), "SQL Server database");
             EXPECT_TRUE(Child<QRadioButton>(p, "optDspersed").isEnabled());
             // A server type disables dispersed files and falls back to a single database.
             ChooseType(p, "SQLSERVER");
             EXPECT_FALSE(Child<QRadioButton>(p, "optDspersed").isEnabled());
             EXPECT_TRUE(Child<QRadioButton>(p, "optSingle").isChecked());
             // CSV disables the frame and the CSV copy box, but keeps the CSV file button enabled.
             ChooseType(p, "CSV");
             EXPECT_FALSE(Child<QWidget>(p, "Frame1").isEnabled());
             EXPECT_FALSE(Child<QCheckBox>(p, "chkSaveCSV").isEnabled());
             EXPECT_TRUE(Child<QPushButton>(p, "cmdSelectCSVDB").isEnabled());
             // For a file type with the CSV copy checked, the CSV file button is enabled as well.
             ChooseType(p, "EXCEL");
             Click(p, "chkSaveCSV");
             EXPECT_TRUE(Child<QPushButton>(p, "cmdSelectCSVDB").isEnabled());
             // Dispersed files with a message-type folder tag but no root folder: Next is refused
             // with a box.
             Click(p, "optDspersed");
             SetText(p, "txtDirTag", " D1 ");
             Click(p, "optDirTagMsg");
             Click(p, "cmdNext");
             ASSERT_EQ(boxes.boxes.size(), 1u);
             EXPECT_EQ(boxes.boxes[0].title, "Database File Usage Error");
             EXPECT_EQ(boxes.boxes[0].text,
                       "Since [Multiple Database] is selected in Database File Usage,\r\n"
                       "Root Folder setting cannot be blank. Please enter again!");
             SetText(p, "txtDataBaseRootDir", "  ");  // blanks pass and are saved as nothing
             Click(p, "cmdNext");
         }},
        Cancel("frmDBSetup2_Excel"),
    });
    // The wizard is run directly, so the first page's fields can be read once it ends.
    DBSetupWizard::RunDBSetupWizard(false);
    const frmDBSetup1& page1 = FormObj<frmDBSetup1>();
    EXPECT_EQ(page1.mDBTypeName, "EXCEL");
    // The file filter comes with the chosen type.
    EXPECT_EQ(page1.mDBFilter, "*.xls");
    EXPECT_FALSE(page1.mIsDBSingle);
    EXPECT_EQ(page1.mDataBaseRootDir, "");
    // The folder tag is kept trimmed, with the MESSAGE type chosen; the file name tag was never
    // set, so its type stays empty.
    EXPECT_EQ(page1.mDirTagName, "D1");
    EXPECT_EQ(page1.mDirTagType, "MESSAGE");
    EXPECT_EQ(page1.mFileNameTagType, "");
    EXPECT_TRUE(page1.mbSaveCSV);

    // A type without a connection page, or no type at all, ends the wizard with nothing applied.
    const QString before = GroupText();
    // Page 1 is passed without choosing a type, after template 1 has been given a type that the
    // test expects to have no connection page.
    WizardDriver other({{"frmDBSetup1", [](QDialog& p) { Click(p, "cmdNext"); }}});
    State().Template(1).DBTypeName = QStringLiteral("POSTGRESQL");
    ApplyDBSetupWizard(group);
    // With no types at all, Next ends the run as well.
    State().DBTypeCount = 0;
    WizardDriver none({{"frmDBSetup1", [](QDialog& p) { Click(p, "cmdNext"); }}});
    ApplyDBSetupWizard(group);
    // Neither of the two runs changes the group.
    EXPECT_EQ(GroupText(), before);
}

TEST_F(Wizard, TypeRulesApplyAtEveryChoiceAndADisabledBoxIsNotBlamed) {
    // The MySQL page is left by Previous, so page 1 is seen again with MYSQL already chosen.
    WizardDriver pages({
        First("MYSQL"),
        {"frmDBSetup2_SQLServer", [](QDialog& p) { Click(p, "cmdPrevious"); }},
        {"frmDBSetup1",
         [](QDialog& p) {
             ChooseType(p, "MYSQL");  // the type last seen: a server still keeps no dispersed files
             EXPECT_FALSE(Child<QRadioButton>(p, "optDspersed").isEnabled());
             EXPECT_TRUE(Child<QRadioButton>(p, "optSingle").isChecked());
             // ACCESS allows dispersed files, which are then selected.
             ChooseType(p, "ACCESS");
             Click(p, "optDspersed");
             ChooseType(p, "CSV");  // the empty root folder can no longer be edited
             // CSV leads straight to the off-line field page, which is cancelled; no box may be
             // raised about the root folder that CSV disabled.
             Click(p, "cmdNext");
         }},
        Cancel("frmOfflineDBSetup4"),
    });
    DBSetupWizard::RunDBSetupWizard(false);
    EXPECT_EQ(BoxTexts(), QStringList());
}

TEST_F(Wizard, CancelOnAnyPageLeavesTheGroupAsItWas) {
    const QString before = GroupText();
    // The path through the on-line pages. Each prefix of this path is run with its last page
    // rejected.
    const std::vector<WizardDriver::Step> path = {
        First("ACCESS"),
        {"frmDBSetup2_Access",
         [](QDialog& p) {
             Click(p, "optUserFilePath");
             // The user path is typed with blanks around it; the file page later shows it trimmed.
             SetText(p, "txtFilePath", QStringLiteral(" ") + kDefaultPath + QStringLiteral(" "));
             Click(p, "cmdNext");
         }},
        {"frmDBSetup3", [](QDialog& p) { Click(p, "cmdNext"); }},
        {"frmDBSetup4",
         [](QDialog& p) {
             // All four fields of Log1 are moved.
             Click(p, "cmdAllMove2Right");
             Click(p, "cmdNext");
         }},
        {"frmDBSetup5",
         [](QDialog& p) {
             EXPECT_EQ(Column(p, "lvFields").size(), 4);
             Click(p, "cmdPrevious");  // keeps the rows in the wizard's records
         }},
    };
    // With last = 0 the first page itself is rejected; with last = 4 the run is rejected on the
    // last page after the fields were chosen. Each time, the group, the wizard's records and the
    // open descriptors on the file must be as before.
    for (size_t last = 0; last < path.size(); ++last) {
        // The size_t index is converted to the iterator's signed difference type.
        std::vector<WizardDriver::Step> steps(path.begin(), path.begin() + static_cast<long>(last));
        steps.push_back({path[last].first, [](QDialog& p) { p.reject(); }});  // Escape or the close button
        WizardDriver pages(steps);
        ApplyDBSetupWizard(group);
        EXPECT_EQ(GroupText(), before) << path[last].first.toStdString();
        EXPECT_EQ(WizardFields().WizardFieldCount, 0);
        EXPECT_EQ(DescriptorsOn(plant), 0) << path[last].first.toStdString();
    }
    // Previous and Next keep each page's answers as it was left; moving on reloads the next page.
    WizardDriver pages({path[0],
                        path[1],
                        {"frmDBSetup3", [](QDialog& p) { Click(p, "cmdPrevious"); }},
                        {"frmDBSetup2_Access",
                         [](QDialog& p) {
                             // The typed path comes back trimmed.
                             EXPECT_EQ(TextOf(p, "txtFilePath"), kDefaultPath);
                             Click(p, "cmdPrevious");
                         }},
                        {"frmDBSetup1",
                         [](QDialog& p) {
                             // The type box still shows the Access entry chosen earlier.
                             EXPECT_EQ(TextOf(p, "cmbDBTypeName"), "Access database (*.mdb)");
                             Click(p, "cmdNext");
                         }},
                        {"frmDBSetup2_Access", [](QDialog& p) {
                             // After Next from page 1 the path box is empty again, and Cancel
                             // leaves the group unchanged.
                             EXPECT_EQ(TextOf(p, "txtFilePath"), "");
                             Click(p, "cmdCancel");
                         }}});
    ApplyDBSetupWizard(group);
    EXPECT_EQ(GroupText(), before);
}

TEST_F(Wizard, TheFilePageShowsWhereTheGroupKeepsItsFile) {
    // The group keeps plant.mdb by name in the default data folder, with its full path set to the
    // default.
    xSvcSettings& s = group.S();
    s.dbDBTypeName = QStringLiteral("ACCESS");
    s.dbIsDefaultFilePath = 1;
    s.dbFileName = QStringLiteral("plant.mdb");
    s.dbFullPath = kDefaultPath;
    const QString own = Path("own.mdb");
    // Runs the first page with the given type, then checks the file page. The user-path option
    // must be checked only when a path is expected, and the label and path box must show the given
    // file and path.
    auto shows = [&](const QString& type, const QString& page, const QString& file, const QString& path) {
        WizardDriver pages({First(type), {page, [&](QDialog& p) {
                                              EXPECT_EQ(Child<QRadioButton>(p, "optUserFilePath").isChecked(),
                                                        !path.isEmpty());
                                              EXPECT_EQ(TextOf(p, "lblFileName"), file);
                                              EXPECT_EQ(TextOf(p, "txtFilePath"), path);
                                              Click(p, "cmdCancel");
                                          }}});
        ApplyDBSetupWizard(group);
    };
    // ACCESS2007 uses the Access page, which shows the group's file by name with no path.
    shows("ACCESS2007", "frmDBSetup2_Access", "plant.mdb", "");
    shows("EXCEL", "frmDBSetup2_Excel", "", "");  // a file of the other page's types
    // A group with its own path and no file name shows that path in the box, with the user-path
    // option checked.
    s.dbIsDefaultFilePath = 0;
    s.dbFileName.clear();
    s.dbFullPath = own;
    shows("ACCESS", "frmDBSetup2_Access", "", own);
}

TEST_F(Wizard, ConnectionPagesReportEachFailureAndStayOpen) {
    // An empty file turned into an SQLite database that holds only a view, so it has no table to
    // list.
    const QString noTables = WriteFile("views.mdb", "");
    SqliteRows(noTables, {QStringLiteral("CREATE VIEW V AS SELECT 1 AS A")});
    WizardDriver access({First("ACCESS"), {"frmDBSetup2_Access", [&](QDialog& p) {
                                               Click(p, "optUserFilePath");
                                               // The trailing blanks are trimmed, as the path in
                                               // the message shows.
                                               SetText(p, "txtFilePath", noTables + "  ");
                                               Click(p, "cmdNext");
                                               // A file that does not exist cannot be opened; the
                                               // page stays open for the Cancel.
                                               SetText(p, "txtFilePath", Path("missing.mdb"));
                                               Click(p, "cmdNext");
                                               Click(p, "cmdCancel");
                                           }}});
    DBSetupWizard::RunDBSetupWizard(false);
    ASSERT_EQ(boxes.boxes.size(), 2u);
    EXPECT_EQ(boxes.boxes[0].title, "Error-List tables");
    EXPECT_EQ(boxes.boxes[0].text,
              "Fail to list tables!\r\nThe database [" + noTables +
                  "] contains no usable data table.\r\nPlease specify database name again!");
    EXPECT_EQ(boxes.boxes[1].title, "Error-Connect Database");
    // The reason follows the designed lines, on a line of its own.
    EXPECT_EQ(boxes.boxes[1].text,
              "Fail to connect Database!\r\nPlease make sure Access settings and Database is correct!\r\n"
              "Could not find file '" +
                  Path("missing.mdb") + "'.");

    // The debug boxes show the connection string with its password masked.
    boxes.boxes.clear();
    // At debug level 1 the page raises extra boxes. The password holds a semicolon, the connection
    // string's separator, and must not appear in any of them.
    State().DebugLevel = 1;
    WizardDriver debug({First("ACCESS"), {"frmDBSetup2_Access", [&](QDialog& p) {
                                              Click(p, "optUserFilePath");
                                              SetText(p, "txtFilePath", noTables);
                                              SetText(p, "txtPassword", "s3cret;x");
                                              Click(p, "cmdNext");
                                              Click(p, "cmdCancel");
                                          }}});
    DBSetupWizard::RunDBSetupWizard(false);
    // The debug level is restored before the checks, since an assertion can end the test early.
    State().DebugLevel = 0;
    ASSERT_GE(boxes.boxes.size(), 2u);
    EXPECT_TRUE(BoxTexts().join(u'|').contains("Data Source=" + noTables));
    EXPECT_FALSE(BoxTexts().join(u'|').contains("s3cret")) << BoxTexts().join(u'|').toStdString();

    // Oracle: no driver here, so every service fails to connect.
    boxes.boxes.clear();
    // The first Next has a blank service name; the second names PLANT and fails to connect.
    WizardDriver oracle({First("ORACLE"), {"frmDBSetup2_Oracle", [](QDialog& p) {
                                               Click(p, "cmdNext");
                                               SetText(p, "txtServiceName", "PLANT");
                                               Click(p, "cmdNext");
                                               Click(p, "cmdCancel");
                                           }}});
    DBSetupWizard::RunDBSetupWizard(false);
    EXPECT_EQ(BoxTexts(),
              (QStringList{"Oracle Settings error!\r\nThe service name cannot be blank.\r\n"
                           "Please specify the Service name!",
                           "Fail to connect Database!\r\nPlease make sure Oracle settings and Database "
                           "is correct!\r\nCannot open the Oracle data source [PLANT]: no Oracle ODBC driver "
                           "is installed."}));

    // The server part comes last, so the checks above run with or without a server. Under CI a
    // missing server fails the test.
    if (Env("LEDGRIX_TEST_MYSQL_HOST").isEmpty()) {
        if (!Env("CI").isEmpty())
            FAIL() << "LEDGRIX_TEST_MYSQL_* is not set: no MariaDB server for the tests";
        GTEST_SKIP() << "no MariaDB server (LEDGRIX_TEST_MYSQL_* not set)";
    }
    // MySQL: the blank server is reported before the blank database, a wrong password and an empty
    // database each have their message, and a listed table whose name needs quotes lists no field.
    const QString server = Env("LEDGRIX_TEST_MYSQL_HOST") + u':' + Env("LEDGRIX_TEST_MYSQL_PORT");
    // Both names are unique to this process: an empty database, and a table whose name holds a
    // semicolon and therefore needs backticks.
    const QString empty = QStringLiteral("wiz_empty_%1").arg(QCoreApplication::applicationPid());
    const QString odd = QStringLiteral("wiz_%1;x").arg(QCoreApplication::applicationPid());
    ado::Connection admin;
    ASSERT_TRUE(OpenDBConnectionByType("MYSQL", QString(), server, QString(),
                                       Env("LEDGRIX_TEST_MYSQL_DATABASE"), Env("LEDGRIX_TEST_MYSQL_USER"),
                                       Env("LEDGRIX_TEST_MYSQL_PASSWORD"), admin));
    admin.Execute("CREATE DATABASE IF NOT EXISTS " + empty);
    admin.Execute("CREATE TABLE `" + odd + "` (A INT)");
    boxes.boxes.clear();
    // The server name is typed with blanks around it, which the page trims.
    auto login = [&](QDialog& p, const QString& database, const QString& password) {
        SetText(p, "txtPCName", " " + server + " ");
        SetText(p, "txtDataBaseName", database);
        SetText(p, "txtUserName", Env("LEDGRIX_TEST_MYSQL_USER"));
        SetText(p, "txtPassword", password);
        Click(p, "cmdNext");
    };
    WizardDriver mysql({First("MYSQL"),
                        {"frmDBSetup2_SQLServer",
                         [&](QDialog& p) {
                             // The boxes come in this order: blank server, blank database, wrong
                             // password, empty database. The last login reaches the table page.
                             Click(p, "cmdNext");
                             SetText(p, "txtPCName", server);
                             Click(p, "cmdNext");
                             login(p, Env("LEDGRIX_TEST_MYSQL_DATABASE"), "wrong");
                             login(p, empty, Env("LEDGRIX_TEST_MYSQL_PASSWORD"));
                             EXPECT_EQ(TextOf(p, "txtPCName"), server);  // trimmed in the box
                             login(p, Env("LEDGRIX_TEST_MYSQL_DATABASE"), Env("LEDGRIX_TEST_MYSQL_PASSWORD"));
                         }},
                        {"frmDBSetup3", [&](QDialog& p) {
                             // The odd table raises the no-field box, and Cancel ends the run.
                             SetText(p, "cmbTableName", odd);
                             Click(p, "cmdNext");
                             Click(p, "cmdCancel");
                         }}});
    DBSetupWizard::RunDBSetupWizard(false);
    // The database and the table are dropped before the checks, so a failing check leaves nothing
    // behind on the server.
    admin.Execute("DROP DATABASE " + empty);
    admin.Execute("DROP TABLE `" + odd + "`");
    // The server's refusal is named beneath the designed lines, without the password typed.
    QStringList texts = BoxTexts();
    ASSERT_EQ(texts.size(), 5);
    // The third box carries the server's own reason on its third line, and that text depends on
    // the host. Only its start is checked, and then the line is cut off so the boxes can be
    // compared exactly.
    const QStringList refused = texts[2].split("\r\n");
    ASSERT_EQ(refused.size(), 3) << texts[2].toStdString();
    EXPECT_TRUE(refused[2].contains("Access denied for user '" + Env("LEDGRIX_TEST_MYSQL_USER") + "'@"))
        << refused[2].toStdString();
    EXPECT_FALSE(texts[2].contains("wrong"));
    texts[2] = refused.mid(0, 2).join("\r\n");
    EXPECT_EQ(
        texts,
        (QStringList{
            "MySQL settings error!\r\nThe Server name cannot be blank.\r\nPlease specify the Server name!",
            "MySQL settings error!\r\nThe Database name cannot be blank.\r\nPlease specify the "
            "Database name!",
            "Fail to connect Database!\r\nPlease make sure MySQL settings and Database is correct!",
            "Fail to list tables!\r\nThe database[" + empty +
                "] contains no usable data table.\r\nPlease specify database name again!",
            "Fail to list field name!\r\nThe data table[" + odd +
                "] contains no usable data field.\r\nPlease specify data table!"}));
    EXPECT_EQ(boxes.boxes[0].title, "Error-MySQL Settings");
}

TEST_F(Wizard, OfflineRunsTypeTheTableAndFieldsAndAskBeforeRemovingTheGroupsFields) {
    // Both languages take the same path with the group reset, and each pass expects two boxes.
    for (int language : {0, 1}) {
        State().LanguageIndex = static_cast<int16_t>(language);
        ResetGroup();
        boxes.boxes.clear();
        auto screen = [language](QDialog& p) { SaveScreen(&p, p.objectName(), language); };
        WizardDriver pages({
            First("ACCESS"),
            {"frmDBSetup2_Access",
             [](QDialog& p) {
                 Click(p, "optUserFilePath");
                 SetText(p, "txtFilePath", " ..\\Remote\\new.mdb ");  // not there: off line it need not be
                 // Off line, the wizard goes on to pages where the table and the fields are typed.
                 Click(p, "chkOffLineConfigDB");
                 Click(p, "cmdNext");
             }},
            {"frmOfflineDBSetup3",
             [&](QDialog& p) {
                 screen(p);
                 // A blank table name raises a box and keeps the page open.
                 SetText(p, "txtTableName", "   ");
                 Click(p, "cmdNext");
                 EXPECT_TRUE(p.isVisible());
                 // The blanks around the name are trimmed, as the page shows on return and the
                 // group stores.
                 SetText(p, "txtTableName", " Log9 ");
                 Click(p, "cmdNext");
             }},
            {"frmOfflineDBSetup4",
             [&](QDialog& p) {
                 screen(p);
                 // Finish with no field asks whether the group's fields A and B may go; No keeps
                 // the page open.
                 boxes.answers = {MsgAnswer::No};
                 Click(p, "cmdFinish");  // no field: the group's fields would go
                 EXPECT_TRUE(p.isVisible());
                 // Rows as the field dialogs leave them; Previous keeps them in the wizard's records.
                 auto& list = Child<QTreeWidget>(p, "lvFields");
                 // Time has a date format, Flow has three decimals, and Spare has a blank tag.
                 AddFieldRow(list, Row("Time", "^DateTime", "DATETIME", "", "yyyy/MM/dd"));
                 AddFieldRow(list, Row("Flow", "FLOW", "VALUE", "3"));
                 AddFieldRow(list, Row("Spare", " ", "VALUE"));
                 // With a row selected Edit is enabled; after Delete no row is selected, so Delete
                 // is disabled.
                 Highlight(p, "lvFields", {"Spare"});
                 EXPECT_TRUE(Child<QPushButton>(p, "cmdEditField").isEnabled());
                 Click(p, "cmdDeleteField");
                 EXPECT_EQ(Column(p, "lvFields"), (QStringList{"Time", "Flow"}));
                 EXPECT_FALSE(Child<QPushButton>(p, "cmdDeleteField").isEnabled());
                 Click(p, "cmdPrevious");
             }},
            {"frmOfflineDBSetup3",
             [](QDialog& p) {
                 EXPECT_EQ(TextOf(p, "txtTableName"), "Log9");
                 Click(p, "cmdNext");
             }},
            {"frmOfflineDBSetup4",
             [](QDialog& p) {
                 EXPECT_EQ(Column(p, "lvFields"), QStringList());  // coming forward starts afresh
                 auto& list = Child<QTreeWidget>(p, "lvFields");
                 // The last value, 8, is the length, which the group stores as TagDataLength.
                 AddFieldRow(list, Row("Flow", "FLOW", "VALUE", "3", "", "8"));
                 Click(p, "cmdFinish");
             }},
        });
        ApplyDBSetupWizard(group);
        // The two boxes are the one for the blank table name and the question asked by the first
        // Finish.
        ASSERT_EQ(boxes.boxes.size(), 2u);
        EXPECT_EQ(boxes.boxes[0].text, language == 0
                                           ? "The table name error!\r\nThe table name cannot be blank!\r\n"
                                             "Please specify the table name."
                                           : "資料表名稱輸入錯誤!\r\n資料表名稱不得為空白。\r\n"
                                             "請重新輸入資料表名稱輸入錯誤");
        EXPECT_EQ(boxes.boxes[1].text,
                  language == 0
                      ? "No field has a Tag, so the present fields of the data group will be removed: "
                        "[A], [B]\r\nFinish anyway?"
                      : "沒有任何欄位設定 Tag，存檔群組現有的欄位將被移除: [A], [B]\r\n是否仍要完成?");
        // The wizard's records, indexed from 1, still hold the two rows saved by Previous. The
        // group, by contrast, takes the single row of the final page.
        const WizardFieldRecords& kept = WizardFields();
        ASSERT_EQ(kept.WizardFieldCount, 2);
        EXPECT_EQ(kept.aWizardFields[1].DatetimeFormat, "yyyy/MM/dd");
        // An empty decimals cell is kept as -1.
        EXPECT_EQ(kept.aWizardFields[1].DecimalPlaces, -1);
        EXPECT_EQ(kept.aWizardFields[2].DecimalPlaces, 3);
        const xSvcSettings& s = group.S();
        EXPECT_EQ(s.dbDBTypeName, "ACCESS");
        // The trimmed user path is stored both as the full path and as the file path, and it is
        // not marked as the default.
        EXPECT_EQ(s.dbFullPath, "..\\Remote\\new.mdb");
        EXPECT_EQ(s.dbFilePath, "..\\Remote\\new.mdb");
        EXPECT_EQ(s.dbIsDefaultFilePath, 0);
        EXPECT_EQ(s.dbDataSource, "");
        EXPECT_EQ(s.dbTableName, "Log9");
        ASSERT_EQ(group.FieldCount, 1);
        EXPECT_EQ(group.F(1).FieldName, "Flow");
        EXPECT_EQ(group.F(1).DecimalPlaces, 3);
        EXPECT_EQ(group.F(1).TagDataLength, 8);
    }

    // A server keeps no file of the group's past; the CSV path has only the field list, and the
    // group keeps its table and its CSV file.
    State().LanguageIndex = 0;
    // The group is given a file in the default folder, so the server run can be seen clearing it.
    group.S().dbFileName = QStringLiteral("old.mdb");
    group.S().dbIsDefaultFilePath = 1;
    WizardDriver server({First("MYSQL"),
                         {"frmDBSetup2_SQLServer",
                          [](QDialog& p) {
                              SetText(p, "txtPCName", "plant-db");
                              SetText(p, "txtDataBaseName", "line1");
                              Click(p, "chkOffLineConfigDB");
                              Click(p, "cmdNext");
                          }},
                         {"frmOfflineDBSetup3",
                          [](QDialog& p) {
                              SetText(p, "txtTableName", "Log");
                              Click(p, "cmdNext");
                          }},
                         {"frmOfflineDBSetup4", [](QDialog& p) {
                              AddFieldRow(Child<QTreeWidget>(p, "lvFields"), Row("Flow", "FLOW", "VALUE"));
                              Click(p, "cmdFinish");
                          }}});
    ApplyDBSetupWizard(group);
    const xSvcSettings& s = group.S();
    EXPECT_EQ(s.dbDBTypeName, "MYSQL");
    EXPECT_EQ(s.dbProvider, "MSDASQL.1");
    // A server group keeps no file name, no file path and no full path.
    EXPECT_EQ(s.dbFilePath + s.dbFileName + s.dbFullPath, "");
    EXPECT_EQ(s.dbIsDefaultFilePath, 0);
    EXPECT_EQ(s.dbDataSource, "plant-db");
    EXPECT_EQ(s.dbInitialCatalog, "line1");

    // CSV with its dialog cancelled: the run skips the table page, and Previous and then Next from
    // the field page bring it back.
    WizardDriver csv({{"frmDBSetup1",
                       [](QDialog& p) {
                           ChooseType(p, "CSV");
                           NextModal cancel([](QDialog& d) { Click(d, "cmdCancel"); });
                           Click(p, "cmdSelectCSVDB");  // not confirmed
                           Click(p, "cmdNext");
                       }},
                      {"frmOfflineDBSetup4",
                       [](QDialog& p) {
                           EXPECT_EQ(p.windowTitle(),
                                     "Database Wizard - Settings of database fields and Tags ");
                           Click(p, "cmdPrevious");
                       }},
                      {"frmDBSetup1", [](QDialog& p) { Click(p, "cmdNext"); }},
                      {"frmOfflineDBSetup4", [](QDialog& p) {
                           AddFieldRow(Child<QTreeWidget>(p, "lvFields"), Row("Level", "LEVEL", "VALUE"));
                           Click(p, "cmdFinish");
                       }}});
    ApplyDBSetupWizard(group);
    // The table name from the MySQL run and the group's CSV file and delimiter stay; only the type
    // and the field list change.
    EXPECT_EQ(s.dbDBTypeName, "CSV");
    EXPECT_EQ(s.dbTableName, "Log");
    EXPECT_EQ(s.dbCSVFilePath, "..\\Project\\P\\dat\\Ledgrix\\flow.csv");
    EXPECT_EQ(s.dbSCSVDelimiterCharacter, ";");
    ASSERT_EQ(group.FieldCount, 1);
    EXPECT_EQ(group.F(1).FieldName, "Level");
}

TEST_F(Wizard, FieldListsStopAt255AndOddOrHugeTablesListTheirFieldsAtOnce) {
    QStringList columns;
    // 256 columns, one more than a group may hold.
    for (int i = 1; i <= 256; ++i) columns << QStringLiteral("C%1 INT").arg(i);
    SqliteRows(
        plant,
        {"CREATE TABLE Wide (" + columns.join(u',') + u')',
         QStringLiteral("CREATE TABLE \"x]y;DROP TABLE Log2\" (A INT, B INT)"),
         QStringLiteral("CREATE TABLE BigRows (Id INT, Flow DOUBLE)"),
         QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000000) "
                        "INSERT INTO BigRows SELECT i, i FROM n"),
         // A million rows, each of which fails when read (abs() of the least integer overflows):
         // its fields are listed without reading a row, or not at all.
         QStringLiteral("CREATE VIEW Big AS SELECT Id, Flow + abs(Id * 0 - 9223372036854775807 - 1) AS Flow "
                        "FROM BigRows")});
    // Step that types a table name on the table page and moves on.
    auto table = [](const QString& name) {
        return WizardDriver::Step{"frmDBSetup3", [name](QDialog& p) {
                                      SetText(p, "cmbTableName", name);
                                      Click(p, "cmdNext");
                                  }};
    };
    // Step that checks the field page's list and goes back to the table page.
    auto back = [](const QStringList& fields) {
        return WizardDriver::Step{"frmDBSetup4", [fields](QDialog& p) {
                                      EXPECT_EQ(Column(p, "lvFields"), fields);
                                      Click(p, "cmdPrevious");
                                  }};
    };
    // The quoted name with a bracket, a semicolon and DROP must list its two fields. Big must list
    // its fields without a failing row read, and Wide must list all 256 columns.
    WizardDriver pages({
        First("ACCESS"),
        {"frmDBSetup2_Access",
         [&](QDialog& p) {
             Click(p, "optUserFilePath");
             SetText(p, "txtFilePath", plant);
             Click(p, "cmdNext");
         }},
        table("x]y;DROP TABLE Log2"),
        back({"A", "B"}),
        table("Big"),
        back({"Id", "Flow"}),
        table("Wide"),
        {"frmDBSetup4",
         [&](QDialog& p) {
             Click(p, "cmdAllMove2Right");  // 256 fields: refused, nothing moves
             EXPECT_EQ(Column(p, "lvSelectedFields").size(), 0);
             // The first 255 names, with their type stripped, fill the group to the limit.
             Highlight(p, "lvFields", columns.mid(0, 255).replaceInStrings(" INT", ""));
             Click(p, "cmdMove2Right");
             EXPECT_EQ(Column(p, "lvSelectedFields").size(), 255);
             // A double-click on C256 is refused as well, leaving it on the left.
             DoubleClick(p, "lvFields", "C256");
             EXPECT_EQ(Column(p, "lvFields"), QStringList{"C256"});
             Click(p, "cmdNext");
         }},
        {"frmDBSetup5", [](QDialog& p) { Click(p, "cmdCancel"); }},
    });
    DBSetupWizard::RunDBSetupWizard(false);
    // One box each for the refused move-all and the refused double-click.
    EXPECT_EQ(BoxTexts(),
              (QStringList(2,
                           "Failt to add a new data group!\r\nA data group can have upto [255] data "
                           "fields. ")));
    // Log2 still exists and is still empty after the odd name was listed.
    EXPECT_EQ(SqliteRows(plant, {QStringLiteral("SELECT COUNT(*) FROM Log2")}), QStringList{"0"});

    // The off-line list refuses a 256th field before the field dialog opens.
    boxes.boxes.clear();
    // Off line, 255 rows are added directly. The add button then raises a box and no field dialog,
    // since no dialog handler is armed.
    WizardDriver offline({{"frmDBSetup1",
                           [](QDialog& p) {
                               ChooseType(p, "CSV");
                               Click(p, "cmdNext");
                           }},
                          {"frmOfflineDBSetup4", [](QDialog& p) {
                               auto& list = Child<QTreeWidget>(p, "lvFields");
                               for (int i = 1; i <= 255; ++i)
                                   AddFieldRow(list, Row(QString::number(i), "T", "VALUE"));
                               Click(p, "cmdAddNewField");
                               Click(p, "cmdCancel");
                           }}});
    DBSetupWizard::RunDBSetupWizard(false);
    EXPECT_EQ(boxes.boxes.size(), 1u);
}

TEST_F(Wizard, ConnectionPagesNameTheirTypeInBothLanguages) {
    // The three connection pages whose title names their type.
    const std::vector<std::pair<QString, QString>> pages = {{"EXCEL", "frmDBSetup2_Excel"},
                                                            {"SQLSERVER", "frmDBSetup2_SQLServer"},
                                                            {"ORACLE", "frmDBSetup2_Oracle"}};
    QStringList titles;
    for (int language : {0, 1}) {
        State().LanguageIndex = static_cast<int16_t>(language);
        // The titles are collected in order, language by language, type by type.
        for (const auto& [type, form] : pages) {
            WizardDriver run({First(type), {form, [&, language](QDialog& p) {
                                                SaveScreen(&p, p.objectName(), language);
                                                titles << p.windowTitle();
                                                Click(p, "cmdCancel");
                                            }}});
            DBSetupWizard::RunDBSetupWizard(false);
        }
    }
    EXPECT_EQ(titles, (QStringList{"Database Wizard - Step 2 of 5 Settings of Excel",
                                   "Database Wizard - Step 2 of 5 Settings of SQL Server",
                                   "Database Wizard - Step 2 of 5 Settings of Oracle",
                                   "資料庫設定精靈 - 步驟 5 之 2  Excel 內容設定",
                                   "資料庫設定精靈 - 步驟 5 之 2  SQL Server 內容設定",
                                   "資料庫設定精靈 - 步驟 5 之 2  Oracle 內容設定"}));
}

TEST_F(Wizard, CsvFileUsageIsAppliedOnlyInTheRunThatConfirmedIt) {
    // Builds a CSV run: the given first page, then a field page that adds Level and finishes.
    auto csvRun = [](const std::function<void(QDialog&)>& firstPage) {
        return std::vector<WizardDriver::Step>{{"frmDBSetup1", firstPage},
                                               {"frmOfflineDBSetup4", [](QDialog& p) {
                                                    AddFieldRow(Child<QTreeWidget>(p, "lvFields"),
                                                                Row("Level", "LEVEL", "VALUE"));
                                                    Click(p, "cmdFinish");
                                                }}};
    };
    WizardDriver confirmed(csvRun([](QDialog& p) {
        ChooseType(p, "CSV");
        // The CSV dialog is armed before its button opens it. It picks a single file, a semicolon,
        // field titles and the LF newline, and is confirmed.
        NextModal layout([](QDialog& d) {
            Click(d, "optSingle");
            SetText(d, "txtDBFilePath", "..\\Project\\P\\dat\\Ledgrix\\line.csv");
            SetText(d, "txtDelimiterCharacter", ";");
            Click(d, "chkbUseFieldTitle");
            Child<QComboBox>(d, "cmbNewlineCharacter").setCurrentText("LF (Linux)");
            Click(d, "cmdOK");
        });
        Click(p, "cmdSelectCSVDB");
        Click(p, "cmdNext");
    }));
    ApplyDBSetupWizard(group);
    const xSvcSettings& s = group.S();
    EXPECT_EQ(s.dbCSVFilePath, "..\\Project\\P\\dat\\Ledgrix\\line.csv");
    EXPECT_EQ(s.dbSCSVDelimiterCharacter, ";");
    EXPECT_EQ(s.dbSCSVNewlineCharacter, "\n");  // the characters, as the files hold them
    EXPECT_TRUE(s.dbSCSVIsUseFieldTitle);

    // Another group in a later run keeps its own CSV file and options.
    ResetGroup();
    // CRLF is set so the check can tell this group's own newline apart from the LF confirmed in
    // the first run.
    group.S().dbSCSVNewlineCharacter = QStringLiteral("\r\n");
    WizardDriver later(csvRun([](QDialog& p) {
        ChooseType(p, "CSV");
        Click(p, "cmdNext");
    }));
    ApplyDBSetupWizard(group);
    EXPECT_EQ(group.S().dbCSVFilePath, "..\\Project\\P\\dat\\Ledgrix\\flow.csv");
    EXPECT_EQ(group.S().dbSCSVNewlineCharacter, "\r\n");
}

TEST_F(Wizard, OfflineFieldListAddsFieldsThroughTheOfflineFieldDialog) {
    // Returns a handler for the off-line field dialog that types a field name and a tag, then
    // confirms.
    auto add = [](const QString& name, const QString& tag) {
        return [name, tag](QDialog& d) {
            SetText(d, "cmbFieldName", name);
            SetText(d, "txtTagName", tag);
            Click(d, "cmdOK");
        };
    };
    WizardDriver pages({{"frmDBSetup1",
                         [](QDialog& p) {
                             ChooseType(p, "CSV");
                             Click(p, "cmdNext");
                         }},
                        {"frmOfflineDBSetup4", [&](QDialog& p) {
                             {
                                 NextModal dialog(add("Flow", "FLOW"));
                                 Click(p, "cmdAddNewField");
                             }
                             {
                                 NextModal dialog(add("flow", "FLOW2"));  // the same name in another case
                                 Click(p, "cmdAddNewField");
                             }
                             // Only the first field is listed, because the second was refused.
                             EXPECT_EQ(Column(p, "lvFields", 1), QStringList{"FLOW"});
                             Click(p, "cmdFinish");
                         }}});
    ApplyDBSetupWizard(group);
    // Duplicate names are compared without regard to case.
    EXPECT_EQ(BoxTexts(), QStringList{"Fail to add a new data field!\r\nThe field name [flow] is exist!\r\n"
                                      "Please specify the field name."});
    ASSERT_EQ(group.FieldCount, 1);
    EXPECT_EQ(group.F(1).TagName, "FLOW");
    // The tag type defaults to VALUE.
    EXPECT_EQ(group.F(1).TagType, "VALUE");
}

TEST_F(Wizard, FieldListPagesShowTheWholeListBesideItsButtons) {
    // The off-line page of the CSV path and of the off-line path (their titles differ), with
    // enough rows for the scroll bar, in both languages.
    for (int language : {0, 1}) {
        State().LanguageIndex = static_cast<int16_t>(language);
        for (const QString type : {"CSV", "ACCESS"}) {
            auto fields = [&](QDialog& p) {
                auto& list = Child<QTreeWidget>(p, "lvFields");
                // Forty rows are enough to need the vertical scroll bar.
                for (int i = 1; i <= 40; ++i) AddFieldRow(list, Row(QString::number(i), "T", "VALUE"));
                // The layout and the pending events are processed so that the scroll bar's
                // visibility is up to date when checked.
                list.doItemsLayout();
                QCoreApplication::processEvents();
                EXPECT_TRUE(list.verticalScrollBar()->isVisible());
                // CoveredOrOutside names every control that the list hides or that lies outside
                // the page; there must be none.
                const QStringList faults = CoveredOrOutside(p, "lvFields");
                EXPECT_TRUE(faults.isEmpty()) << type.toStdString() << ' ' << language << ": "
                                              << faults.join(QStringLiteral(", ")).toStdString();
                Click(p, "cmdCancel");
            };
            // Each path's pages as one list (no growing vector: GCC 12 at -O3 sees a false
            // out-of-bounds access in its reallocation).
            WizardDriver pages(
                type == "ACCESS"
                    ? std::vector<WizardDriver::Step>{First(type),
                                                      {"frmDBSetup2_Access",
                                                       [](QDialog& p) {
                                                           Click(p, "optUserFilePath");
                                                           SetText(p, "txtFilePath", "new.mdb");
                                                           Click(p, "chkOffLineConfigDB");
                                                           Click(p, "cmdNext");
                                                       }},
                                                      {"frmOfflineDBSetup3",
                                                       [](QDialog& p) {
                                                           SetText(p, "txtTableName", "Log");
                                                           Click(p, "cmdNext");
                                                       }},
                                                      {"frmOfflineDBSetup4", fields}}
                    : std::vector<WizardDriver::Step>{First(type), {"frmOfflineDBSetup4", fields}});
            DBSetupWizard::RunDBSetupWizard(false);
        }
    }
}

TEST_F(Wizard, GetFieldOnTheOfflineListConnectsWithTheAnswersForANewGroup) {
    // A new group in the editor holds no database yet: the fields come from the file, server
    // and table answered so far.
    Config().WorkingGroup = SaveGroupRecord();
    // Runs the off-line path up to the field dialog, lets its find button fill the name list, and
    // returns that list. A null connection step selects the MySQL page, filled from the
    // environment.
    auto offline = [](const std::function<void(QDialog&)>& connection, const QString& table) {
        QStringList listed;
        // Testing the std::function for null chooses between the Access and MySQL pages.
        WizardDriver pages({First(connection ? "ACCESS" : "MYSQL"),
                            {connection ? "frmDBSetup2_Access" : "frmDBSetup2_SQLServer",
                             [connection](QDialog& p) {
                                 if (connection)
                                     connection(p);
                                 else {
                                     SetText(p, "txtPCName",
                                             Env("LEDGRIX_TEST_MYSQL_HOST") + u':' +
                                                 Env("LEDGRIX_TEST_MYSQL_PORT"));
                                     SetText(p, "txtDataBaseName", Env("LEDGRIX_TEST_MYSQL_DATABASE"));
                                     SetText(p, "txtUserName", Env("LEDGRIX_TEST_MYSQL_USER"));
                                     SetText(p, "txtPassword", Env("LEDGRIX_TEST_MYSQL_PASSWORD"));
                                 }
                                 // Off line the table is typed, so the field dialog has to connect
                                 // using the answers given so far.
                                 Click(p, "chkOffLineConfigDB");
                                 Click(p, "cmdNext");
                             }},
                            {"frmOfflineDBSetup3",
                             [table](QDialog& p) {
                                 SetText(p, "txtTableName", table);
                                 Click(p, "cmdNext");
                             }},
                            {"frmOfflineDBSetup4", [&listed](QDialog& p) {
                                 NextModal dialog([&listed](QDialog& d) {
                                     Click(d, "cmdFindFields");
                                     const auto& names = Child<QComboBox>(d, "cmbFieldName");
                                     for (int i = 0; i < names.count(); ++i) listed << names.itemText(i);
                                     Click(d, "cmdCancel");
                                 });
                                 Click(p, "cmdAddNewField");
                                 Click(p, "cmdCancel");
                             }}});
        // The working group, the one a new group in the editor holds, is what the run is applied
        // to.
        ApplyDBSetupWizard(Config().WorkingGroup);
        return listed;
    };
    EXPECT_EQ(offline(
                  [this](QDialog& p) {
                      Click(p, "optUserFilePath");
                      SetText(p, "txtFilePath", plant);
                  },
                  "Log1"),
              (QStringList{"Time", "Flow", "Level", "Note"}));
    // The Access listing must not raise any box.
    EXPECT_EQ(BoxTexts(), QStringList());

    // The MySQL part needs the server and is skipped or failed as in the other tests.
    if (Env("LEDGRIX_TEST_MYSQL_HOST").isEmpty()) {
        if (!Env("CI").isEmpty())
            FAIL() << "LEDGRIX_TEST_MYSQL_* is not set: no MariaDB server for the tests";
        GTEST_SKIP() << "no MariaDB server (LEDGRIX_TEST_MYSQL_* not set)";
    }
    const QString table = QStringLiteral("wiz_get_%1").arg(QCoreApplication::applicationPid());
    ado::Connection admin;
    ASSERT_TRUE(OpenDBConnectionByType(
        "MYSQL", QString(), Env("LEDGRIX_TEST_MYSQL_HOST") + u':' + Env("LEDGRIX_TEST_MYSQL_PORT"), QString(),
        Env("LEDGRIX_TEST_MYSQL_DATABASE"), Env("LEDGRIX_TEST_MYSQL_USER"),
        Env("LEDGRIX_TEST_MYSQL_PASSWORD"), admin));
    // The table is dropped straight after the run, before the checks.
    admin.Execute("CREATE TABLE " + table + " (Stamp DATETIME, Flow DOUBLE)");
    const QStringList listed = offline(nullptr, table);
    admin.Execute("DROP TABLE " + table);
    EXPECT_EQ(listed, (QStringList{"Stamp", "Flow"}));
    EXPECT_EQ(BoxTexts(), QStringList());
}
