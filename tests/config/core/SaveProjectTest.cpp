// Validation and writing of the workstation and save-group files.
#include "config/core/OpenProject.h"
#include "config/core/SaveProject.h"
#include "tests/config/core/ConfigFixture.h"

using namespace SettingWriter;

namespace {
// Workstation list file and the two group files of the copied data, relative to the fixture's
// folder.
const QString kSvl = QStringLiteral("Project/P/cfg/W/Ledgrix.svl");
const QString kFlow = QStringLiteral("Project/P/cfg/W/flow.svc");
const QString kLines = QStringLiteral("Project/P/cfg/W/lines.svc");
}  // namespace

class SaveProjectTest : public ConfigFixture {
  protected:
    // Each test starts from a fresh copy of the data with project P opened for workstation W; the
    // boxes that opening showed are cleared, so each test sees only its own.
    void SetUp() override {
        ConfigFixture::SetUp();
        CopyData();
        State().WorkstationName = QStringLiteral("W");
        ASSERT_TRUE(ProjectUtil::OpenProject(QStringLiteral("P"), false));
        boxes.boxes.clear();
    }
    SaveGroupRecord& Group(int i) { return State().Group(i); }
    // Returns an empty string when every group passes CheckSaveGroups, or else the message it
    // filled in.
    QString CheckMessage() {
        QString message;
        return CheckSaveGroups(message) ? QString() : message;
    }
};

TEST_F(SaveProjectTest, WrittenFilesAreTheFilesReadByteForByte) {
    // -1 marks the project as modified; unless it is set, SaveProject writes nothing (see the
    // next-but-one test).
    Config().IsModified = -1;
    ASSERT_TRUE(SaveProject(true, false));
    // Caption, purge option and round-time flag are kept although nothing here edits them.
    for (const QString& f : {kSvl, kFlow, kLines}) EXPECT_EQ(ReadFile(f), DataFile(f)) << f.toStdString();
    // A full save clears the modified flag to 0.
    EXPECT_EQ(Config().IsModified, 0);
    EXPECT_EQ(State().SvcFileCount, 2);
    // The list keeps the group files as written, with the upper-case folder form; entry 2 is the
    // lines group.
    EXPECT_EQ(State().SvcFileList[2], QStringLiteral("..\\PROJECT\\P\\CFG\\W\\lines.svc"));
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(SaveProjectTest, TagReferencesThatBeginWithADotAreWrittenAsRead) {
    QByteArray text = DataFile(kLines);
    // Both the CSV folder tag and a field's tag are rewritten to references beginning with ".";
    // two open-and-save rounds must each give back exactly these bytes, so nothing is changed by
    // reading them again.
    text.replace("dbSCSVDirTag=DIR.VALUE", "dbSCSVDirTag=.").replace("LEVEL.VAL,", ".x,");
    WriteFile(kLines, text);
    for (int pass = 0; pass < 2; ++pass) {
        ASSERT_TRUE(ProjectUtil::OpenProject(QStringLiteral("P"), true));
        Config().IsModified = -1;
        ASSERT_TRUE(SaveProject(true, false));
        EXPECT_EQ(ReadFile(kLines), text);
    }
}

TEST_F(SaveProjectTest, FileLocationTypeAndListRules) {
    xSvcSettings& flow = Group(1).S();
    // A file in the data folder keeps its full path in memory, written without it.
    const QString fullPath = flow.dbFullPath;
    Config().IsModified = -1;
    ASSERT_TRUE(SaveProject(true, false));
    // Saving does not shorten the path held in memory, although the file is written without it.
    EXPECT_EQ(flow.dbFullPath, fullPath);
    EXPECT_FALSE(fullPath.isEmpty());

    // A name that climbs out of the data folder is no name in it.
    flow.dbFileName = QStringLiteral("..\\x.mdb");
    NormaliseFileLocation(flow);
    EXPECT_EQ(flow.dbIsDefaultFilePath, 0);
    EXPECT_TRUE(GroupFileText(Group(1)).contains(QStringLiteral("\r\ndbIsDefaultFilePath=0\r\ndbFilePath=") +
                                                 fullPath + QStringLiteral("\r\ndbFileName=\r\n")));

    // A server type's data source is written out; group 2 is of a file type (CSV, as the check
    // message further down shows), so its data source is written empty whatever it holds.
    flow.dbDBTypeName = QStringLiteral("SQLSERVER");
    flow.dbDataSource = QStringLiteral("srv,1433");
    EXPECT_TRUE(GroupFileText(Group(1)).contains(QStringLiteral("\r\ndbDataSource=srv,1433\r\n")));
    Group(2).S().dbDataSource = QStringLiteral("ignored");
    EXPECT_TRUE(GroupFileText(Group(2)).contains(QStringLiteral("\r\ndbDataSource=\r\n")));

    // Removed groups and groups after a nameless one are not listed, but still written.
    Group(1).IsGroupDeleted = -1;
    EXPECT_TRUE(SvlFileText().endsWith(
        QStringLiteral("[ModuleList]\r\nModule1=Lines,..\\PROJECT\\P\\CFG\\W\\lines.svc\r\n")));
    Group(1).IsGroupDeleted = 0;
    // An empty group name ends the list there, so the lines group after it is dropped too.
    Group(1).S().SaveGroupName.clear();
    EXPECT_TRUE(SvlFileText().endsWith(QStringLiteral("[ModuleList]\r\n")));
    // With the default-path flag set, the entry gives the bare file name, followed by the purge
    // option kept from the data.
    State().dbSIsSvcDefaultPath = 1;
    Group(1).S().SaveGroupName = QStringLiteral("flow");
    EXPECT_TRUE(SvlFileText().contains(QStringLiteral("\r\nModule1=Flow,flow.svc/PURGE:30\r\n")));
}

TEST_F(SaveProjectTest, NothingIsWrittenUnlessModifiedConfirmedValidAndLoaded) {
    Group(2).S().dbTableName = QStringLiteral("Changed");
    // The in-memory change is ignored because the modified flag is not set: true comes back, the
    // file is unchanged, and no box is shown.
    ASSERT_TRUE(SaveProject(true, true));  // not modified: nothing at all
    EXPECT_EQ(ReadFile(kLines), DataFile(kLines));
    EXPECT_TRUE(boxes.boxes.empty());

    Config().IsModified = -1;
    // With false as the first argument the question is asked first; answering No returns false and
    // leaves the flag set.
    boxes.answers = {MsgAnswer::No};
    EXPECT_FALSE(SaveProject(false, false));
    EXPECT_EQ(boxes.boxes.back().text, QStringLiteral("Can you save changes of the project[P]?"));
    EXPECT_EQ(Config().IsModified, -1);

    // Nothing is saved while no project is loaded.
    Config().IsProjectLoaded = false;
    EXPECT_FALSE(SaveProject(true, false));
    Config().IsProjectLoaded = true;

    // Field 1 is no longer a date-time field, so validation fails: a "Save Project" box, no file
    // touched, and the flag kept. The two lines after the checks restore a valid field.
    Group(1).F(1).TagName = QStringLiteral("T1");
    Group(1).F(1).TagType = QStringLiteral("VALUE");
    EXPECT_FALSE(SaveProject(true, false));
    EXPECT_EQ(boxes.boxes.back().title, QStringLiteral("Save Project"));
    EXPECT_EQ(ReadFile(kLines), DataFile(kLines));
    EXPECT_EQ(Config().IsModified, -1);
    Group(1).F(1).TagName = QStringLiteral("^DATETIME");
    Group(1).F(1).TagType = QStringLiteral("DATETIME");

    // Yes answers the question, and true as the second argument adds the "Project saved!" box; the
    // edited table name reaches the file and the flag clears.
    boxes.answers = {MsgAnswer::Yes};
    ASSERT_TRUE(SaveProject(false, true));
    EXPECT_EQ(boxes.boxes.back().text, QStringLiteral("Project saved!"));
    EXPECT_TRUE(ReadFile(kLines).contains("dbTableName=Changed\r\n"));
    EXPECT_EQ(Config().IsModified, 0);
}

TEST_F(SaveProjectTest, AFailedWriteKeepsTheWorkstationFileAndTheModifiedFlag) {
    Config().IsModified = -1;
    Group(1).S().dbTableName = QStringLiteral("Changed");
    // Group 2 is pointed at blocked.svc, whose path is then taken by a folder, so writing that
    // group file fails.
    Group(2).S().SvcFilePath = QStringLiteral("..\\PROJECT\\P\\CFG\\W\\blocked.svc");
    Group(2).R().ModuleName = QStringLiteral("Blocked");
    QDir().mkpath(Path(QStringLiteral("Project/P/cfg/W/blocked.svc")));  // a folder in its place
    EXPECT_FALSE(SaveProject(true, false));
    // Exactly one box, naming the file that could not be written.
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_TRUE(boxes.boxes[0].text.startsWith(QStringLiteral(
        "Fail to save the project!\r\nThe settings file [..\\PROJECT\\P\\CFG\\W\\blocked.svc]")));
    EXPECT_EQ(ReadFile(kSvl), DataFile(kSvl));  // still lists only files that were written whole
    // The flag stays set, so the changes can still be saved later.
    EXPECT_EQ(Config().IsModified, -1);
}

TEST_F(SaveProjectTest, ChecksNameTheGroupAndTheValueAtFault) {
    EXPECT_EQ(CheckMessage(), QString());
    // Update mode needs a date-time field: "^DateTime" by name, or the DATETIME type.
    Group(1).F(1).TagName = QStringLiteral("^datetime");
    EXPECT_EQ(CheckMessage(), QString());
    Group(1).F(1).TagType = QStringLiteral("VALUE");
    EXPECT_EQ(
        CheckMessage(),
        QStringLiteral("存檔群組 [Flow] 設定錯誤, 請重新設定。\r\n資料庫欄位必須要含有 [日期時間] 欄位。\r\n"
                       "存檔群組: Flow"));
    Group(1).F(1).TagName = QStringLiteral("^DateTime");
    EXPECT_EQ(CheckMessage(), QString());

    // A high-speed group with a 0.25 s interval is refused on CSV; the message lists the group,
    // the database type and the interval.
    Group(2).R().IsHighSpeedSaver = true;
    Group(2).S().SaveTimeInterval = 0.25;
    EXPECT_EQ(
        CheckMessage(),
        QStringLiteral("存檔群組 [Lines] 設定錯誤, 請重新設定。\r\n高速存檔只適用於 Excel 及 SQL Server "
                       "2008以上的版本。\r\n存檔群組: Lines\r\n資料庫種類: CSV\r\n時間間隔: 0.25秒"));
    // EXCEL passes the high-speed check and exposes the next one: the group has neither a file nor
    // a data source.
    Group(2).S().dbDBTypeName = QStringLiteral("EXCEL");
    // A database group without a file or a data source: the saver would refuse the workstation.
    EXPECT_EQ(CheckMessage(),
              QStringLiteral("Save group [Lines] settings error, please set it again.\r\nPlease specify "
                             "dbFilepath or dbDataSource: the group has neither a database file nor a data "
                             "source, and Ledgrix does not start with it. Choose its database with Database "
                             "Wizard on the Database tab.\r\nSave group: Lines"));
    Group(2).S().dbDataSource = QStringLiteral("lines.xls");  // a file type's source is not written
    EXPECT_NE(CheckMessage(), QString());
    // A server type does count its data source.
    Group(2).S().dbDBTypeName = QStringLiteral("SQLSERVER");  // a server's is
    EXPECT_EQ(CheckMessage(), QString());
    Group(2).S().dbDBTypeName = QStringLiteral("EXCEL");
    // An EXCEL group with a full file path is accepted again.
    Group(2).S().dbFullPath = QStringLiteral("lines.xls");
    EXPECT_EQ(CheckMessage(), QString());

    // A server keeps no database files to disperse: every record would fail at run time.
    const QString root = Group(1).S().dbSDataBaseRootDir;
    const QString type = Group(1).S().dbDBTypeName;
    Group(1).S().dbSDataBaseRootDir = QStringLiteral("D:\\Data");
    Group(1).S().dbDBTypeName = QStringLiteral("MYSQL");
    EXPECT_EQ(
        CheckMessage(),
        QStringLiteral("Save group [Flow] settings error, please set it again.\r\nThe database type [MYSQL] "
                       "keeps no dispersed database files: choose Single Database.\r\nSave group: Flow"));
    Group(1).S().dbDBTypeName = type;
    EXPECT_EQ(CheckMessage(), QString());
    Group(1).S().dbSDataBaseRootDir = root;

    // Values that would shift or drop settings when the files are read again.
    Group(1).F(2).FieldName = QStringLiteral("Flow,m3");
    EXPECT_EQ(CheckMessage(),
              QStringLiteral("Save group [Flow] settings error, please set it again.\r\n"
                             "[fd2 FieldName] holds \",\", which its settings line cannot keep: "
                             "[Flow,m3]\r\nSave group: Flow"));
    Group(1).F(2).FieldName = QStringLiteral("Flow");
    // A line break in the password could start a new section in the file; the message masks the
    // value as "****".
    Group(2).S().dbPassword = QStringLiteral("pw\r\n[ModuleList]");
    EXPECT_TRUE(CheckMessage().contains(
        QStringLiteral("[dbPassword] holds a line break, which its settings file cannot "
                       "keep: [****]")));
    Group(2).S().dbPassword.clear();
    // A comma in the module name breaks its ModuleList entry; SaveProject then refuses and the
    // list file keeps its bytes.
    Group(2).R().ModuleName = QStringLiteral("A,B");
    EXPECT_TRUE(CheckMessage().contains(QStringLiteral("[Module] holds \",\"")));
    Config().IsModified = -1;
    EXPECT_FALSE(SaveProject(true, false));
    EXPECT_EQ(ReadFile(kSvl), DataFile(kSvl));
}
