// Opening a project and workstation: pickers, missing files, the upgrades and the re-open pass.
#include "config/core/ConfigMain.h"
#include "config/core/OpenProject.h"
#include "config/core/SaveProject.h"
#include "tests/config/core/ConfigFixture.h"

using ProjectUtil::OpenProject;

class OpenProjectTest : public ConfigFixture {
  protected:
    // The orderly exit of the program in place of the test's: it saves what may be saved.
    void UseOrderlyExit() {
        // Makes exit go through sysExit, with the code narrowed to int16_t, so a test can see what
        // that exit saves or leaves alone.
        ProgramHooks::SetExit([](int code) { LedgrixConfigMain::sysExit(static_cast<int16_t>(code)); });
    }
    // An old project: group file outside the workstation folder, written in the old format.
    void OldProject(
        const QByteArray& groupFile =
            "[Basic]\r\ndbProvider=Microsoft.Jet.OLEDB.4.0\r\ndbFilePath=g.mdb\r\ndbTableName=T\r\n") {
        // The log and the group are placed at project level rather than in the workstation folder,
        // which is the old layout.
        WriteFile(
            QStringLiteral("Project/P/cfg/W/Ledgrix.svl"),
            "[SystemBasic]\r\ndbSLogDisable=0\r\ndbSLogFileName=..\\Project\\P\\old.log\r\n[ModuleList]\r\n"
            "Module1=G,..\\Project\\P\\g.svc\r\n");
        // The default group uses dbProvider and dbFilePath, the keys of the old format.
        WriteFile(QStringLiteral("Project/P/g.svc"), groupFile);
    }
};

TEST_F(OpenProjectTest, FirstOpeningCreatesTheMissingFilesAndStartsUnmodified) {
    // Only the cfg folder exists, so the workstation folder and all its files must be made on
    // first opening.
    QDir().mkpath(Path(QStringLiteral("Project/P/cfg")));
    windows.projects = {QStringLiteral("P")};
    windows.workstations = {QStringLiteral("W")};
    // With an empty name, the project picker is asked first and the workstation picker second,
    // with the chosen project.
    ASSERT_TRUE(OpenProject(QString(), false));
    EXPECT_EQ(windows.calls.mid(0, 2),
              (QStringList{QStringLiteral("PickProject"), QStringLiteral("PickWorkstation:P")}));
    // The exact bytes of the new workstation file: the two sections, with dbSIsSvcDefaultPath set
    // to 0.
    EXPECT_EQ(ReadFile(QStringLiteral("Project/P/cfg/W/Ledgrix.svl")),
              "[SystemBasic]\r\n\r\ndbSIsSvcDefaultPath=0\r\n\r\n[ModuleList]\r\n\r\n");
    EXPECT_TRUE(Exists(QStringLiteral("Project/P/cfg/W/Ledgrix.log")));
    // Files created during opening do not mark the project as modified.
    EXPECT_EQ(Config().IsModified, 0);
    EXPECT_EQ(State().WorkstationFilePath, QStringLiteral("..\\Project\\P\\cfg\\W\\Ledgrix.svl"));

    // A listed group file that is missing is created empty.
    WriteFile(QStringLiteral("Project/P/cfg/W/Ledgrix.svl"),
              "[SystemBasic]\r\n[ModuleList]\r\nModule1=G,..\\PROJECT\\P\\CFG\\W\\g.svc\r\n");
    windows.calls.clear();
    // Opened again by name, now with true as the second argument and a workstation file that lists
    // one group.
    ASSERT_TRUE(OpenProject(QStringLiteral("P"), true));
    // A missing group file is written with empty Basic and FieldList sections, and the group still
    // counts.
    EXPECT_EQ(ReadFile(QStringLiteral("Project/P/cfg/W/g.svc")), "[Basic]\r\n\r\n[FieldList]\r\n\r\n");
    EXPECT_EQ(State().SaveGroupCount, 1);
    EXPECT_EQ(State().dbSCaption, QStringLiteral("Ledgrix for Windows"));
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(OpenProjectTest, PickersCancelledOrNamesRefusedOpenNothing) {
    QDir().mkpath(Path(QStringLiteral("Project/P/cfg/W")));
    // No projects are offered, so the picker returns none and the open fails with a box saying the
    // program will end.
    EXPECT_FALSE(OpenProject(QString(), false));
    EXPECT_EQ(BoxTexts(), QStringList{QStringLiteral("No project is selected. Program will end.\r\n"
                                                     "Ledgrix initialization failed！")});
    windows.projects = {QStringLiteral("P")};
    EXPECT_FALSE(OpenProject(QString(), false));
    EXPECT_TRUE(BoxTexts().last().startsWith(QStringLiteral("No workstation is selected.")));

    // A name from the command line is checked before it reaches a path; a typo creates nothing.
    State().WorkstationName = QStringLiteral("W");
    // ".." is refused as a name before it is joined into any path.
    EXPECT_FALSE(OpenProject(QStringLiteral(".."), false));
    EXPECT_TRUE(BoxTexts().last().startsWith(QStringLiteral("The name [..] cannot be used")));
    // An unknown project ends the program through the exit hook. No folder is created for it and
    // its name is not kept.
    EXPECT_THROW(OpenProject(QStringLiteral("Typo"), false), ProgramExit);
    EXPECT_EQ(BoxTexts().last(),
              QStringLiteral("The project [Typo] cannot be found.\r\nThe program cannot be run!"));
    EXPECT_FALSE(Exists(QStringLiteral("Project/Typo")));
    EXPECT_TRUE(State().ProjectName.isEmpty());
}

TEST_F(OpenProjectTest, OldLayoutIsUpgradedIntoTheWorkstationFolderAfterYes) {
    OldProject(
        "[Basic]\r\ndbDBTypeName=ACCESS\r\ndbIsDefaultFilePath=1\r\ndbFileName=g.mdb\r\ndbTableName=T\r\n");
    State().WorkstationName = QStringLiteral("W");
    boxes.answers = {MsgAnswer::Yes};
    // The upgrade question is asked once, and Yes moves the group into the workstation folder.
    ASSERT_TRUE(OpenProject(QStringLiteral("P"), false));
    EXPECT_EQ(BoxTexts(), QStringList{QStringLiteral("是否要升級Ledgrix專案?")});
    // The log and module paths are rewritten in upper-case form to point inside the workstation
    // folder.
    EXPECT_TRUE(ReadFile(QStringLiteral("Project/P/cfg/W/Ledgrix.svl"))
                    .contains("dbSLogFileName=..\\PROJECT\\P\\CFG\\W\\Ledgrix.log\r\n"));
    EXPECT_TRUE(ReadFile(QStringLiteral("Project/P/cfg/W/Ledgrix.svl"))
                    .contains("Module1=G,..\\PROJECT\\P\\CFG\\W\\g.svc\r\n"));
    // The copied group keeps its own keys; only the paths listed in the workstation file change.
    EXPECT_TRUE(ReadFile(QStringLiteral("Project/P/cfg/W/g.svc")).contains("dbFileName=g.mdb\r\n"));
    EXPECT_TRUE(Exists(QStringLiteral("Project/P/g.svc")));  // the old file stays
    EXPECT_EQ(Config().IsModified, 0);
    // The loaded group now refers to the copy, not to the file beside the project.
    EXPECT_EQ(State().Group(1).S().SvcFilePath, QStringLiteral("..\\PROJECT\\P\\CFG\\W\\g.svc"));

    // The same file in another spelling is not copied onto itself.
    WriteFile(QStringLiteral("Project/P/cfg/W/Ledgrix.svl"),
              "[SystemBasic]\r\n[ModuleList]\r\nModule1=G,..\\Project\\P\\cfg\\W\\..\\W\\g.svc\r\n");
    // The module path W\..\W\g.svc names the very file it would be copied to, so opening leaves
    // that file's bytes unchanged.
    const QByteArray group = ReadFile(QStringLiteral("Project/P/cfg/W/g.svc"));
    boxes.answers = {MsgAnswer::Yes};
    ASSERT_TRUE(OpenProject(QStringLiteral("P"), false));
    EXPECT_EQ(ReadFile(QStringLiteral("Project/P/cfg/W/g.svc")), group);
}

// A project copied under a new name lists the old project's group files: the upgrade copies them
// and repoints every record file in the old project's folders, full or relative, to the copy's.
TEST_F(OpenProjectTest, TheUpgradeOfACopiedProjectRepointsItsRecordFiles) {
    const QString csv = Path(QStringLiteral("Project/Plant/dat/Ledgrix/plant.csv"));
    WriteFile(QStringLiteral("Project/Plant/dat/Ledgrix/plant.csv"), QByteArray());
    const QByteArray svl =
        "[SystemBasic]\r\n[ModuleList]\r\nModule1=C,..\\Project\\Plant\\cfg\\W\\c.svc\r\n"
        "Module2=A,..\\Project\\Plant\\cfg\\W\\a.svc\r\n";
    // c.svc refers to the CSV file by its full path.
    const QByteArray c = "[Basic]\r\ndbDBTypeName=CSV\r\n[CSV]\r\ndbCSVFilePath=" + csv.toUtf8() + "\r\n";
    // a.svc uses relative paths into Plant in both cases, plus a CSV path in another project that
    // must stay as it is.
    const QByteArray a =
        "[Basic]\r\ndbDBTypeName=ACCESS\r\ndbFilePath=..\\PROJECT\\PLANT\\DAT\\LEDGRIX\\a.mdb\r\n"
        "dbTableName=T\r\ndbSDataBaseRootDir=..\\Project\\Plant\r\ndbSSaveCSV= 1\r\n"
        "[CSV]\r\ndbCSVFilePath=..\\Project\\Other\\a.csv\r\ndbSCSVDataBaseRootDir=.."
        "\\Project\\Plant\\csv\r\n";
    // Both projects get the same three files, so Plant2's workstation file still lists Plant's
    // group files.
    for (const char* project : {"Plant", "Plant2"}) {
        const QString cfg = QStringLiteral("Project/%1/cfg/W/").arg(QLatin1String(project));
        WriteFile(cfg + QStringLiteral("Ledgrix.svl"), svl);
        WriteFile(cfg + QStringLiteral("c.svc"), c);
        WriteFile(cfg + QStringLiteral("a.svc"), a);
    }
    State().WorkstationName = QStringLiteral("W");
    boxes.answers = {MsgAnswer::Yes};
    ASSERT_TRUE(OpenProject(QStringLiteral("Plant2"), false));
    EXPECT_EQ(BoxTexts(), QStringList{QStringLiteral("是否要升級Ledgrix專案?")});
    // The full path to Plant's CSV becomes a relative path into Plant2, keeping the case of the
    // folders as they exist on disk.
    EXPECT_TRUE(ReadFile(QStringLiteral("Project/Plant2/cfg/W/c.svc"))
                    .contains("\r\ndbCSVFilePath=..\\Project\\Plant2\\dat\\Ledgrix\\plant.csv\r\n"));
    const QByteArray upgraded = ReadFile(QStringLiteral("Project/Plant2/cfg/W/a.svc"));
    EXPECT_TRUE(upgraded.contains("\r\ndbFilePath=..\\Project\\Plant2\\dat\\Ledgrix\\a.mdb\r\n"));
    EXPECT_TRUE(upgraded.contains("\r\ndbSDataBaseRootDir=..\\Project\\Plant2\r\n"));
    EXPECT_TRUE(upgraded.contains("\r\ndbSCSVDataBaseRootDir=..\\Project\\Plant2\\csv"));
    // A path outside Plant's folders is left exactly as written.
    EXPECT_TRUE(upgraded.contains("\r\ndbCSVFilePath=..\\Project\\Other\\a.csv\r\n"));  // elsewhere
    EXPECT_EQ(ReadFile(QStringLiteral("Project/Plant/cfg/W/c.svc")), c);  // the old project stays
}

TEST_F(OpenProjectTest, YesToTheFormatNoToTheLayoutRewritesTheGroupWhereItIs) {
    OldProject();
    State().WorkstationName = QStringLiteral("W");
    // Yes to the first question and No to the second. The open fails after the format upgrade but
    // before any layout copy.
    boxes.answers = {MsgAnswer::Yes, MsgAnswer::No};
    EXPECT_FALSE(OpenProject(QStringLiteral("P"), false));
    EXPECT_EQ(BoxTexts(), (QStringList{QStringLiteral("是否要升級Ledgrix專案?"),
                                       QStringLiteral("是否要升級Ledgrix專案?")}));
    EXPECT_EQ(boxes.boxes[0].style, MsgStyle::Question | MsgStyle::YesNo);
    // The group file beside the project is rewritten in place, with the type name replacing the
    // provider key.
    EXPECT_TRUE(ReadFile(QStringLiteral("Project/P/g.svc")).contains("dbDBTypeName=ACCESS\r\n"));
    EXPECT_FALSE(ReadFile(QStringLiteral("Project/P/g.svc")).contains("dbProvider"));
    EXPECT_FALSE(Exists(QStringLiteral("Project/P/cfg/W/g.svc")));
}

TEST_F(OpenProjectTest, AnotherProjectAfterNoToSavingDropsTheChangesAndNeverSavesHalfLoaded) {
    CopyData();
    State().WorkstationName = QStringLiteral("W");
    ASSERT_TRUE(OpenProject(QStringLiteral("P"), false));
    const auto before = QList<QByteArray>{ReadFile(QStringLiteral("Project/P/cfg/W/flow.svc")),
                                          ReadFile(QStringLiteral("Project/P/cfg/W/Ledgrix.svl"))};
    // Project P is marked as modified before another project is opened.
    Config().IsModified = -1;
    // Project Q holds an old-format group: refusing its upgrade ends the program while Q is
    // half loaded.
    const QByteArray oldGroup = "[Basic]\r\ndbProvider=SQLOLEDB.1\r\ndbDataSource=srv\r\n";
    WriteFile(QStringLiteral("Project/Q/cfg/V/Ledgrix.svl"),
              "[ModuleList]\r\nModule1=X,..\\PROJECT\\Q\\CFG\\V\\x.svc\r\n");
    WriteFile(QStringLiteral("Project/Q/cfg/V/x.svc"), oldGroup);
    windows.projects = {QStringLiteral("Q")};
    windows.workstations = {QStringLiteral("V")};
    // No to saving P, Ok to the close question, No to Q's upgrade. Refusing the upgrade ends the
    // program.
    boxes.answers = {MsgAnswer::No, MsgAnswer::Ok, MsgAnswer::No};
    UseOrderlyExit();
    EXPECT_THROW(OpenProject(QString(), false), ProgramExit);
    EXPECT_EQ(BoxTexts(),
              (QStringList{QStringLiteral("Can you save changes of the project[P]?"),
                           QStringLiteral("Are you sure you want to close current project and open another?"),
                           QStringLiteral("是否要升級Ledgrix專案?")}));
    // Q's old group is not rewritten, and P's files keep their bytes: its changes were refused and
    // nothing is saved at exit.
    EXPECT_EQ(ReadFile(QStringLiteral("Project/Q/cfg/V/x.svc")), oldGroup);
    EXPECT_EQ((QList<QByteArray>{ReadFile(QStringLiteral("Project/P/cfg/W/flow.svc")),
                                 ReadFile(QStringLiteral("Project/P/cfg/W/Ledgrix.svl"))}),
              before);
}

TEST_F(OpenProjectTest, CancelAtTheCloseQuestionKeepsTheOpenProject) {
    CopyData();
    QDir().mkpath(Path(QStringLiteral("Project/Q/cfg/V")));
    State().WorkstationName = QStringLiteral("W");
    ASSERT_TRUE(OpenProject(QStringLiteral("P"), false));
    windows.projects = {QStringLiteral("Q")};
    boxes.answers = {MsgAnswer::Cancel};
    // Cancel at the close question leaves P loaded with its two groups, and the workstation picker
    // is never reached.
    OpenProject(QString(), false);
    EXPECT_EQ(State().ProjectName, QStringLiteral("P"));
    EXPECT_EQ(State().SaveGroupCount, 2);
    EXPECT_EQ(windows.calls.filter(QStringLiteral("PickWorkstation")).size(), 0);
}

TEST_F(OpenProjectTest, MissingGroupFilesAreCreatedOnlyInTheProjectOrTheProgramFolder) {
    // Three groups: one in a new subfolder of the workstation folder, one given by bare name, and
    // one whose path goes through a link.
    WriteFile(QStringLiteral("Project/P/cfg/W/Ledgrix.svl"),
              "[ModuleList]\r\nModule1=G,..\\Project\\P\\cfg\\W\\new\\g.svc\r\nModule2=H,h.svc\r\n"
              "Module3=L,..\\Project\\P\\link\\l.svc\r\n");
    QDir().mkpath(Path(QStringLiteral("elsewhere")));
    // The link leads outside the projects folder.
    ASSERT_TRUE(QFile::link(Path(QStringLiteral("elsewhere")), Path(QStringLiteral("Project/P/link"))));
    State().WorkstationName = QStringLiteral("W");
    // The group through the link ends the program with a box. The other two are created first, the
    // bare name under bin.
    EXPECT_THROW(OpenProject(QStringLiteral("P"), false), ProgramExit);
    EXPECT_TRUE(Exists(QStringLiteral("Project/P/cfg/W/new/g.svc")) && Exists(QStringLiteral("bin/h.svc")));
    EXPECT_FALSE(Exists(QStringLiteral("elsewhere/l.svc")));
    EXPECT_EQ(BoxTexts(),
              QStringList{QStringLiteral("Cannot find the setting file:..\\Project\\P\\link\\l.svc")});
}

TEST_F(OpenProjectTest, AFailedUpgradeCopySavesNothingAtAnyExit) {
    OldProject("[Basic]\r\ndbDBTypeName=CSV\r\n");
    WriteFile(QStringLiteral("Project/P/cfg/W/Ledgrix.svl"),
              "[ModuleList]\r\nModule1=G,..\\Project\\P\\g.svc\r\nModule2=H,..\\Project\\P\\h.svc\r\n");
    WriteFile(QStringLiteral("Project/P/h.svc"), "[Basic]\r\n");
    // A folder already occupies h.svc's place in the workstation folder, so copying that group
    // fails.
    QDir().mkpath(Path(QStringLiteral("Project/P/cfg/W/h.svc")));  // a folder where the copy must go
    State().WorkstationName = QStringLiteral("W");
    boxes.answers = {MsgAnswer::Yes, MsgAnswer::Yes};
    EXPECT_FALSE(OpenProject(QStringLiteral("P"), false));
    UseOrderlyExit();
    // After the failed open, the orderly exit must neither ask to save nor write anything.
    EXPECT_THROW(LedgrixConfigMain::sysExit(-1), ProgramExit);
    // The failed copy names its file; no save question follows.
    ASSERT_EQ(BoxTexts().size(), 2);
    EXPECT_EQ(BoxTexts()[0], QStringLiteral("是否要升級Ledgrix專案?"));
    EXPECT_TRUE(BoxTexts()[1].contains(QStringLiteral("h.svc")));
    // No upper-case path appears in the workstation file, so the upgraded module list was never
    // saved.
    EXPECT_FALSE(ReadFile(QStringLiteral("Project/P/cfg/W/Ledgrix.svl")).contains("CFG"));
}

// The save refuses the group (update-last-row mode without a date-time field): its box names it,
// and the project opens from its files, so that the group can be mended in the editor.
TEST_F(OpenProjectTest, AnUpgradeWhoseSaveRefusesAGroupStillOpensTheProject) {
    OldProject("[Basic]\r\ndbDBTypeName=CSV\r\ndbSWriteMode=2\r\n[FieldList]\r\nfd1=Value,T1\r\n");
    State().WorkstationName = QStringLiteral("W");
    boxes.answers = {MsgAnswer::Yes};
    // The upgrade asks once, then a second box names group G, and the project opens anyway.
    ASSERT_TRUE(OpenProject(QStringLiteral("P"), false));
    ASSERT_EQ(BoxTexts().size(), 2);
    EXPECT_TRUE(BoxTexts()[1].startsWith(QStringLiteral("存檔群組 [G]"))) << BoxTexts()[1].toStdString();
    EXPECT_TRUE(Config().IsProjectLoaded);
    ASSERT_EQ(State().SaveGroupCount, 1);
    // The group keeps write mode 2 as read from its file, so it can be mended in the editor.
    EXPECT_EQ(State().Group(1).S().dbSWriteMode, 2);
}

// The same for the old format, upgraded where the group file lies: one question, the box that
// names the group, and the project open as the files hold it.
TEST_F(OpenProjectTest, AFormatUpgradeWhoseSaveRefusesAGroupStillOpensTheProject) {
    const QByteArray group =
        "[Basic]\r\ndbProvider=Microsoft.Jet.OLEDB.4.0\r\ndbSWriteMode=2\r\n"
        "[FieldList]\r\nfd1=Value,T1\r\n";
    WriteFile(QStringLiteral("Project/P/cfg/W/Ledgrix.svl"),
              "[SystemBasic]\r\n[ModuleList]\r\nModule1=G,..\\PROJECT\\P\\CFG\\W\\g.svc\r\n");
    WriteFile(QStringLiteral("Project/P/cfg/W/g.svc"), group);
    State().WorkstationName = QStringLiteral("W");
    boxes.answers = {MsgAnswer::Yes};
    // The format upgrade is asked once, and the refused save produces the second box.
    ASSERT_TRUE(OpenProject(QStringLiteral("P"), false));
    ASSERT_EQ(BoxTexts().size(), 2) << BoxTexts().join(u'\n').toStdString();
    EXPECT_EQ(BoxTexts()[0], QStringLiteral("是否要升級Ledgrix專案?"));
    EXPECT_TRUE(BoxTexts()[1].startsWith(QStringLiteral("存檔群組 [G]"))) << BoxTexts()[1].toStdString();
    EXPECT_TRUE(Config().IsProjectLoaded);
    ASSERT_EQ(State().SaveGroupCount, 1);
    EXPECT_EQ(State().Group(1).S().dbSWriteMode, 2);
    // The group file is left byte for byte as it was, since its save was refused.
    EXPECT_EQ(ReadFile(QStringLiteral("Project/P/cfg/W/g.svc")), group);
}

TEST_F(OpenProjectTest, NoUpgradeFromTheMenuGoesOnWithTheProjectShown) {
    CopyData();
    WriteFile(QStringLiteral("Project/Q/cfg/V/Ledgrix.svl"),
              "[ModuleList]\r\nModule1=X,..\\Project\\Q\\x.svc\r\n");
    WriteFile(QStringLiteral("Project/Q/x.svc"), "[Basic]\r\n");
    State().WorkstationName = QStringLiteral("W");
    ASSERT_TRUE(OpenProject(QStringLiteral("P"), false));
    // An unsaved change to group 1, with the project marked as modified.
    State().Group(1).S().dbTableName = QStringLiteral("Unsaved");
    Config().IsModified = -1;
    windows.calls.clear();
    // The first open is offered Q and the second is offered P.
    windows.projects = {QStringLiteral("Q"), QStringLiteral("P")};
    windows.workstations = {QStringLiteral("V")};
    // No to saving, Ok to the close question, No to Q's upgrade. Opened from the menu, the refusal
    // returns false instead of ending the program.
    boxes.answers = {MsgAnswer::No, MsgAnswer::Ok, MsgAnswer::No};
    EXPECT_FALSE(OpenProject(QString(), false));
    // The project shown is opened again from its files.
    EXPECT_EQ(State().WorkstationFilePath, QStringLiteral("..\\Project\\P\\cfg\\W\\Ledgrix.svl"));
    // P is opened again from its files, so the unsaved table name gives way to the stored Flow.
    // The tree is refreshed and the status shows P.
    EXPECT_EQ(State().Group(1).S().dbTableName, QStringLiteral("Flow"));
    EXPECT_EQ(windows.calls.mid(2), (QStringList{QStringLiteral("RefreshTree"),
                                                 QStringLiteral("Status:ProjName=Project name：P")}));

    // From the menu the program goes on: the box does not say that it ends.
    EXPECT_FALSE(OpenProject(QString(), false));
    // The next open finds no workstation to pick and reports it without saying the program ends.
    EXPECT_EQ(BoxTexts().last(),
              QStringLiteral("No workstation is selected.\r\nLedgrix initialization failed！"));
}

TEST_F(OpenProjectTest, GroupsBeyondTheTableAreReportedAndNeverSavedOver) {
    QByteArray svl = "[SystemBasic]\r\ndbSIsSvcDefaultPath=1\r\n[ModuleList]\r\n";
    // Sixty-six groups, the last two beyond the group table, as the box shows for Module65 and
    // Module66.
    for (int k = 1; k <= 66; ++k)
        svl += "Module" + QByteArray::number(k) + "=G" + QByteArray::number(k) + ",g" +
               QByteArray::number(k) + ".svc\r\n";
    WriteFile(QStringLiteral("Project/P/cfg/W/Ledgrix.svl"), svl);
    State().WorkstationName = QStringLiteral("W");
    ASSERT_TRUE(OpenProject(QStringLiteral("P"), false));
    // The overflow is reported once when opening, and not again in the re-open pass.
    ASSERT_EQ(boxes.boxes.size(), 1u);  // once, not again in the re-open pass
    EXPECT_TRUE(BoxTexts()[0].contains(QStringLiteral("(Module65 to Module66: [G65], [G66])")));
    Config().IsModified = -1;
    // The save is refused with a box about the groups past the table, and the workstation file
    // keeps all 66 entries unchanged.
    EXPECT_FALSE(SettingWriter::SaveProject(true, false));
    EXPECT_TRUE(
        BoxTexts().last().startsWith(QStringLiteral("Fail to save the project!\r\nThe save groups after")));
    EXPECT_EQ(ReadFile(QStringLiteral("Project/P/cfg/W/Ledgrix.svl")), svl);
}
