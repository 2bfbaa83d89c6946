// The wizard's answers recorded by the real saver: two groups of a workstation are set up on line
// from the save-group editor's wizard button, one against the test MariaDB server and one against
// an SQLite file of the data folder, confirmed with the editor's OK, saved, and the real Ledgrix
// then records into both tables.
#include <QCoreApplication>
#include <QListWidget>

#include "common/DBConnect.h"
#include "common/ProgramState.h"
#include "common/SettingUtil.h"
#include "config/core/ConfigState.h"
#include "config/core/ConfigWindows.h"
#include "config/core/OpenProject.h"
#include "config/core/SaveProject.h"
#include "config/groupedit/frmGroupConfig.h"
#include "config/wizard/DBSetupWizard.h"
#include "tests/config/wizard/WizardDriver.h"
#include "tests/saver/SaverProcessFixture.h"
#include "tests/support/TestSupport.h"

namespace {

// Reads an environment variable in the local 8-bit encoding. An unset variable gives an empty
// string, which SetUp takes to mean that no MariaDB server is configured.
QString Env(const char* name) {
    return QString::fromLocal8Bit(qgetenv(name));
}

// Binds the named row of the last page to a tag, or to the system date-time.
void Bind(QDialog& page, const QString& field, const QString& tag) {
    // The handler is armed before the double-click, because the double-click is what opens the
    // field dialog. With an empty tag the row is bound to the system date-time option and no tag
    // name is typed. The saved field list then shows that row as ^DateTime.
    NextModal dialog([tag](QDialog& d) {
        if (tag.isEmpty())
            Click(d, "optSaveDateTime");
        else
            SetText(d, "txtTagName", tag);
        Click(d, "cmdOK");
    });
    DoubleClick(page, "lvFields", field);
}

}  // namespace

// Runs the configuration program inside this process on a freshly made program folder, with its
// message boxes and windows recorded instead of shown. The base fixture supplies the tag server
// and starts the saver as a separate process.
class WizardSaver : public SaverProcessFixture {
  protected:
    void SetUp() override {
        // When CI is set, a missing server fails the test; otherwise the test is skipped. In both
        // cases SetUp returns before anything else is set, so previousDir stays empty.
        if (Env("LEDGRIX_TEST_MYSQL_HOST").isEmpty()) {
            if (!Env("CI").isEmpty())
                FAIL() << "LEDGRIX_TEST_MYSQL_* is not set: no MariaDB server for the tests";
            GTEST_SKIP() << "no MariaDB server (LEDGRIX_TEST_MYSQL_* not set)";
        }
        // Kept so that TearDown can restore the working directory, which is changed below.
        previousDir = QDir::currentPath();
        // These are the tags the test later drives. ALIVE is awaited as the sign that the saver
        // started, NREC1 and NREC2 are the record counters polled for the two groups, and FLOW and
        // LEVEL carry the values written into the tables.
        MakeProgramFolder(BinFile("Ledgrix.set"), TestData("config/wizard"), "PW",
                          {{"STOP", "DIGITAL"},
                           {"ALIVE", "DIGITAL"},
                           {"NREC1", "ANALOG"},
                           {"NREC2", "ANALOG"},
                           {"FLOW", "ANALOG"},
                           {"LEVEL", "ANALOG"}});
        // The configuration program's state, in this process, in the program folder.
        QDir::setCurrent(bin);
        // Both the program state and the configuration state are reset, so nothing from an earlier
        // test reaches the editor or the wizard.
        ResetState();
        ResetConfigState();
        // The log and the message boxes go to this fixture's members, which is how Boxes() can
        // report what the program said.
        ProgramHooks::InstallTestHooks(&log, &boxes);
        SetConfigWindows(&windows);
        Config().AppPath = bin;
        // Settings are read only after the working directory and AppPath point at the program
        // folder.
        SettingUtil::LoadProgramSettings();
        State().LanguageIndex = 0;
        State().IsInteractive = 1;
        // The workstation name selects the cfg/WS1 folder whose files are checked after saving.
        State().WorkstationName = "WS1";
    }
    // The wizard's connection is reset first. The hooks that point at this fixture's members are
    // cleared before those members go away. The working directory is restored only when SetUp got
    // as far as saving it.
    void TearDown() override {
        Config().WizardConnection.reset();
        SetConfigWindows(nullptr);
        ProgramHooks::SetMessageService(nullptr);
        if (!previousDir.isEmpty()) QDir::setCurrent(previousDir);
        SaverProcessFixture::TearDown();
    }
    // Opens the editor on group i, runs the wizard from its wizard button and confirms the group.
    void Edit(int i, std::vector<WizardDriver::Step> steps) {
        // The wizard driver is created inside the editor's handler, so it waits for the pages the
        // wizard button opens while the editor is still modal. The OK that follows closes the
        // editor only if the group passes its checks; otherwise the recorded box texts are
        // printed.
        NextModal editor([&](QDialog& dlg) {
            WizardDriver pages(std::move(steps));
            Click(dlg, "cmdDBSetting");
            Click(dlg, "cmdOK");
            EXPECT_FALSE(dlg.isVisible()) << Boxes();
        });
        FormObj<frmGroupConfig>().LoadFormObj(State().Group(i).S().SaveGroupName, false);
        // The configuration must be marked modified, which the test expects as -1, before the
        // project is saved.
        EXPECT_EQ(Config().IsModified, -1);
    }
    // Joins the texts of every recorded message box, one per line, for failure output.
    std::string Boxes() const {
        QStringList texts;
        for (const auto& b : boxes.boxes) texts << b.text;
        return texts.join(u'\n').toStdString();
    }

    QString previousDir;
    QStringList log;
    RecordingMessageService boxes;
    RecordingConfigWindows windows;
};

TEST_F(WizardSaver, OnlineRunsOnMariaDbAndSqliteAreSavedAndRecorded) {
    // The server is written as host:port, the same form the wizard's server box receives and the
    // saved dbDataSource holds.
    const QString host = Env("LEDGRIX_TEST_MYSQL_HOST") + u':' + Env("LEDGRIX_TEST_MYSQL_PORT");
    const QString database = Env("LEDGRIX_TEST_MYSQL_DATABASE");
    const QString user = Env("LEDGRIX_TEST_MYSQL_USER");
    const QString password = Env("LEDGRIX_TEST_MYSQL_PASSWORD");
    // The process id makes the table name unique to this run, so parallel runs against one server
    // do not share a table.
    const QString table = QStringLiteral("wiz_line_%1").arg(QCoreApplication::applicationPid());
    ado::Connection mysql;
    ASSERT_TRUE(OpenDBConnectionByType("MYSQL", QString(), host, QString(), database, user, password, mysql));
    // A table left by an earlier aborted run with the same id is dropped first. The Spare column
    // is never chosen in the wizard, so the saver never writes to it.
    mysql.Execute("DROP TABLE IF EXISTS " + table);
    mysql.Execute("CREATE TABLE " + table + " (Stamp DATETIME, Flow DOUBLE, Spare INT)");
    // An SQLite file carrying the .mdb name, placed in the data folder where the Access page's
    // file picker looks.
    const QString lab = project + "/dat/Ledgrix/lab.mdb";
    SqliteRows(lab, {"CREATE TABLE Lab1 (Stamp DATETIME, Level DOUBLE, Extra TEXT)"});
    ASSERT_TRUE(ProjectUtil::OpenProject("PW", false));

    // Builds the step for the first page: it chooses the database type and moves on.
    auto first = [](const QString& type) {
        return WizardDriver::Step{"frmDBSetup1", [type](QDialog& p) {
                                      ChooseType(p, type);
                                      Click(p, "cmdNext");
                                  }};
    };
    // Builds the field-choice step: the named fields are highlighted and moved to the selected
    // list before Next.
    auto choose = [](const QStringList& fields) {
        return WizardDriver::Step{"frmDBSetup4", [fields](QDialog& p) {
                                      Highlight(p, "lvFields", fields);
                                      Click(p, "cmdMove2Right");
                                      Click(p, "cmdNext");
                                  }};
    };
    // The MySQL group was an Access group with a file that is gone.
    Edit(1, {first("MYSQL"),
             {"frmDBSetup2_SQLServer",
              [&](QDialog& p) {
                  SetText(p, "txtPCName", host);
                  SetText(p, "txtDataBaseName", database);
                  SetText(p, "txtUserName", user);
                  SetText(p, "txtPassword", password);
                  Click(p, "cmdNext");
              }},
             {"frmDBSetup3",
              [&](QDialog& p) {
                  // The table name is typed into the combo rather than picked from it.
                  SetText(p, "cmbTableName", table);
                  Click(p, "cmdNext");
              }},
             choose({"Stamp", "Flow"}),
             {"frmDBSetup5", [](QDialog& p) {
                  // Stamp takes the system date-time and Flow takes the FLOW tag. The saved field
                  // list below shows these as ^DateTime and FLOW.VALUE.
                  Bind(p, "Stamp", QString());
                  Bind(p, "Flow", "FLOW");
                  Click(p, "cmdFinish");
              }}});
    // The SQLite group wrote CSV files; its file is picked in the data folder.
    Edit(2, {first("ACCESS"),
             {"frmDBSetup2_Access",
              [](QDialog& p) {
                  // The first row of the picker's file list is taken; the lab.svc check below
                  // expects that row to be lab.mdb.
                  NextModal picker([](QDialog& d) {
                      Child<QListWidget>(d, "lstFile").setCurrentRow(0);
                      Click(d, "cmdOK");
                  });
                  Click(p, "cmdSelectFile");
                  Click(p, "cmdNext");
              }},
             {"frmDBSetup3", [](QDialog& p) { Click(p, "cmdNext"); }},
             choose({"Stamp", "Level"}),
             {"frmDBSetup5", [](QDialog& p) {
                  Bind(p, "Stamp", QString());
                  Bind(p, "Level", "LEVEL");
                  Click(p, "cmdFinish");
              }}});
    // The editor's OK clears the CSV options of a group that writes no CSV.
    ASSERT_TRUE(SettingWriter::SaveProject(true, false));
    // Saving must not raise any message box.
    EXPECT_TRUE(boxes.boxes.empty()) << Boxes();

    // The whole file is compared. The group, once an Access group, now names no file and carries
    // the server answers typed in the wizard. It counts its records into NREC1 and keeps its CSV
    // path while dbSSaveCSV is 0.
    EXPECT_EQ(ProjectFile("cfg/WS1/line.svc").toStdString(),
              ("[Basic]\r\ndbIsDefaultFilePath=0\r\ndbFilePath=\r\ndbFileName=\r\ndbTableName=" + table +
               "\r\n\r\ndbDBTypeName=MYSQL\r\ndbDataSource=" + host + "\r\ndbInitialCatalog=" + database +
               "\r\ndbUserID=" + user + "\r\ndbPassword=" + password +
               "\r\ndbSKeepConnectionAliveAfterSaveDataForExcel=0\r\nSaveTimeInterval=1\r\ndbSWriteMode=0\r\n"
               "dbSEnableTag=\r\ndbSCloseConnectionWhileDisabled=0\r\ndbSTriggerTag=\r\n"
               "dbSNumRecordsSavedTag=NREC1\r\ndbSPurgeTag=\r\ndbSPurgeKeepDays=-1\r\ndbSDataBaseRootDir=\r\n"
               "dbSDirTag=\r\ndbSFileNameTag=\r\ndbSCount2Zero= 0\r\ndbSSaveCSV= 0\r\n[CSV]\r\n"
               "dbCSVFilePath=..\\Project\\PW\\dat\\Ledgrix\\line.csv\r\ndbSCSVFixDataLength=0\r\n"
               "dbSCSVDelimiterCharacter=\r\ndbSCSVUseFieldTitle=0\r\ndbSCSVNewlineCharacter=\r\n"
               "dbSCSVKeepConnectionAliveAfterSaveData=0\r\n"
               "dbSCSVDataBaseRootDir=\r\ndbSCSVDirTag=\r\ndbSCSVFileNameTag=\r\n[FieldList]\r\n"
               "fd1=Stamp,^DateTime,,-1\r\nfd2=Flow,FLOW.VALUE,-1,-1\r\n")
                  .toStdString());
    // A file picked in the data folder is stored by its name alone, with dbIsDefaultFilePath=1 and
    // an empty dbFilePath.
    const QByteArray labFile = ProjectFile("cfg/WS1/lab.svc");
    EXPECT_TRUE(labFile.contains("\r\ndbIsDefaultFilePath=1\r\ndbFilePath=\r\ndbFileName=lab.mdb\r\n"))
        << labFile.toStdString();
    EXPECT_TRUE(labFile.contains("\r\ndbCSVFilePath=..\\Project\\PW\\dat\\Ledgrix\\lab.csv\r\n"));

    // The values are set before the saver starts, so every record it writes carries them.
    ASSERT_TRUE(server->SetValue("FLOW", 2.5));
    ASSERT_TRUE(server->SetValue("LEVEL", 7.25));
    QProcess& saver = StartSaver({"PW", "WS1"});
    // ALIVE turning 1 shows the saver is running; if it never does, the saver's standard error is
    // printed.
    ASSERT_TRUE(server->WaitForValue("ALIVE", 1, 20000)) << saver.readAllStandardError().toStdString();
    // At least two records per group must be counted before the saver is stopped.
    ASSERT_TRUE(WaitUntil([&] { return server->Value("NREC1") >= 2 && server->Value("NREC2") >= 2; }, 20000))
        << saver.readAllStandardError().toStdString();
    // Stopping the saver first keeps the counters and the tables from changing while they are
    // compared.
    StopSaver(saver);
    ado::Recordset rs;
    rs.CursorLocation = ado::adUseClient;
    // In MySQL a comparison yields 1 or 0, so the SUM counts the rows that have both the value 2.5
    // and a stamp. N and Good must both equal the count held in NREC1.
    rs.Open("SELECT COUNT(*) AS N, SUM(Flow = 2.5 AND Stamp IS NOT NULL) AS Good FROM " + table, mysql);
    EXPECT_EQ(rs.Value("N").toInt(), server->Value("NREC1"));
    EXPECT_EQ(rs.Value("Good").toInt(), server->Value("NREC1"));
    mysql.Execute("DROP TABLE " + table);
    // SqliteRows joins a row's columns with a bar, so each row must read 7.25|1: the LEVEL value,
    // with a stamp present.
    const QStringList rows = SqliteRows(lab, {"SELECT Level, Stamp IS NOT NULL FROM Lab1"});
    EXPECT_EQ(rows.size(), server->Value("NREC2"));
    for (const QString& row : rows) EXPECT_EQ(row, "7.25|1");
}
