// Settings files on a full disk: every write leaves a whole file and says which one failed.
#include "config/core/OpenProject.h"
#include "config/core/SaveProject.h"
#include "config/core/WorkstationActions.h"
#include "tests/config/core/ConfigFixture.h"
#include "tests/support/FullDisk.h"

using ProjectUtil::OpenProject;
using SettingWriter::SaveProject;

// A small file system over the projects folder; the test is skipped where none can be mounted.
#define MOUNT_PROJECTS(...)                                                                         \
    if (const QString why = disk.Mount(Path(QStringLiteral("Project")) __VA_OPT__(, ) __VA_ARGS__); \
        !why.isEmpty())                                                                             \
    GTEST_SKIP() << why.toStdString()

// Mounts a small file system over the projects folder and compares snapshots of it. After a failed
// write, the files must match byte for byte what they held before.
class FullDiskTest : public ConfigFixture {
  protected:
    // Every file below the projects folder, hidden ones included, with its bytes.
    QMap<QString, QByteArray> Snapshot() const {
        QMap<QString, QByteArray> files;
        // Walks the projects folder and all its subfolders, hidden files included.
        QDirIterator it(Path(QStringLiteral("Project")), QDir::Files | QDir::Hidden,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            // Strips the root path and its separator, so the keys are relative paths of the form
            // ReadFile and WriteFile take.
            const QString f = it.next().mid(root.path().size() + 1);
            // Files named .filler are left out of the snapshot and are never read.
            if (!f.endsWith(QLatin1String("/.filler"))) files.insert(f, ReadFile(f));
        }
        return files;
    }
    FullDisk disk;
};

TEST_F(FullDiskTest, AFullDiskLeavesTheFilesWholeWhenSavingOrUpgrading) {
    MOUNT_PROJECTS();
    // Project P comes from CopyData. Q and R are written by hand so that each upgrade path can be
    // tried on the full disk.
    CopyData();
    // An old-format group in the workstation folder; an old-layout group beside the project,
    // whose place in the workstation folder already holds a file.
    WriteFile(QStringLiteral("Project/Q/cfg/W/Ledgrix.svl"),
              "[ModuleList]\r\nModule1=G,..\\Project\\Q\\cfg\\W\\g.svc\r\n");
    // The group key dbProvider marks Q's group as the old format, which is upgraded where it lies.
    WriteFile(QStringLiteral("Project/Q/cfg/W/g.svc"),
              "[Basic]\r\ndbProvider=SQLOLEDB.1\r\ndbDataSource=srv\r\n");
    WriteFile(QStringLiteral("Project/R/cfg/W/Ledgrix.svl"),
              "[ModuleList]\r\nModule1=H,..\\Project\\R\\h.svc\r\n");
    WriteFile(QStringLiteral("Project/R/h.svc"), "[Basic]\r\ndbDBTypeName=CSV\r\n");
    // R's group lies beside the project. The workstation folder already has a different h.svc,
    // with its own table name, in the place the copy would take.
    WriteFile(QStringLiteral("Project/R/cfg/W/h.svc"), "[Basic]\r\ndbDBTypeName=CSV\r\ndbTableName=Real\r\n");
    // Empty log files are made ahead of time, so opening Q or R never has to create one on the
    // full disk.
    for (const char* project : {"Q", "R"})
        WriteFile(QStringLiteral("Project/%1/cfg/W/Ledgrix.log").arg(project), {});
    State().WorkstationName = QStringLiteral("W");
    ASSERT_TRUE(OpenProject(QStringLiteral("P"), false));
    // Snapshot taken with P open and the disk still writable; every later step must leave exactly
    // these bytes.
    const auto before = Snapshot();
    disk.Fill();

    // With the project marked as modified, a failed save must leave that mark in place so the
    // changes are not lost.
    Config().IsModified = -1;
    EXPECT_FALSE(SaveProject(true, true));
    EXPECT_EQ(Config().IsModified, -1);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    // A single box names the group file in the upper-case path form the save writes, together with
    // the system's error text.
    EXPECT_TRUE(boxes.boxes[0].text.contains(QStringLiteral("[..\\PROJECT\\P\\CFG\\W\\flow.svc]")) &&
                boxes.boxes[0].text.contains(QStringLiteral("No space left on device")))
        << boxes.boxes[0].text.toStdString();

    // The format upgrade saves in place; the layout upgrade copies first. A failed upgrade is
    // reported once and leaves the project unloaded: nothing asks or saves it again.
    boxes.boxes.clear();
    // Yes answers the upgrade question and Ok closes the error box. ProjectName is cleared before
    // each open.
    boxes.answers = {MsgAnswer::Yes, MsgAnswer::Ok};
    State().ProjectName.clear();
    EXPECT_FALSE(OpenProject(QStringLiteral("Q"), false));
    ASSERT_EQ(BoxTexts().size(), 2);
    EXPECT_TRUE(BoxTexts()[1].contains(QStringLiteral("[..\\Project\\Q\\cfg\\W\\g.svc]")));
    // Q is left unloaded, so a later save has nothing to write and shows no further box.
    EXPECT_FALSE(Config().IsProjectLoaded);
    EXPECT_FALSE(SaveProject(false, false));
    EXPECT_EQ(BoxTexts().size(), 2);
    boxes.boxes.clear();
    boxes.answers = {MsgAnswer::Yes};
    State().ProjectName.clear();
    // For R only the question and the error box appear, and the error names the copy's place in
    // the workstation folder.
    EXPECT_FALSE(OpenProject(QStringLiteral("R"), false));
    ASSERT_EQ(boxes.boxes.size(), 2u);
    EXPECT_TRUE(BoxTexts()[1].contains(QStringLiteral("[..\\PROJECT\\R\\CFG\\W\\h.svc]")));
    // Neither upgrade leaves a partial or changed file anywhere below the projects folder.
    EXPECT_EQ(Snapshot(), before);
}

TEST_F(FullDiskTest, WorkstationActionsOnAFullDiskFailAndLeaveTheFilesWhole) {
    MOUNT_PROJECTS();
    // W1 has one group with a CSV path inside W1; W2 already exists with an empty module list.
    WriteFile(QStringLiteral("Project/P/cfg/W1/Ledgrix.svl"),
              "[SystemBasic]\r\n[ModuleList]\r\nModule1=A,..\\Project\\P\\cfg\\W1\\a.svc\r\n");
    WriteFile(QStringLiteral("Project/P/cfg/W1/a.svc"),
              "[CSV]\r\ndbCSVFilePath=..\\Project\\P\\cfg\\W1\\a.csv\r\n");
    WriteFile(QStringLiteral("Project/P/cfg/W2/Ledgrix.svl"), "[SystemBasic]\r\n[ModuleList]\r\n");
    const auto before = Snapshot();
    disk.Fill();

    boxes.answers = {MsgAnswer::Ok};
    // Add, rename and copy must each fail on the full disk. Their boxes name the file that could
    // not be written: W2's and W1's workstation files, and the copy's group file under W4.
    EXPECT_FALSE(WorkstationUtil::AddWorkstation(QStringLiteral("P"), QStringLiteral("W2")));
    EXPECT_FALSE(
        WorkstationUtil::RenameWorkstation(QStringLiteral("P"), QStringLiteral("W1"), QStringLiteral("W3")));
    EXPECT_FALSE(
        WorkstationUtil::CopyWorkstation(QStringLiteral("P"), QStringLiteral("W1"), QStringLiteral("W4")));
    EXPECT_EQ(Snapshot(), before);
    const QStringList texts = BoxTexts();
    ASSERT_EQ(texts.size(), 4);
    EXPECT_TRUE(texts[1].contains(QStringLiteral("[..\\Project\\P\\cfg\\W2\\Ledgrix.svl]: ")) &&
                texts[1].endsWith(QStringLiteral("\r\n原有檔案保持不變。")));
    EXPECT_TRUE(texts[2].contains(QStringLiteral("[..\\Project\\P\\cfg\\W1\\Ledgrix.svl]: ")));
    EXPECT_TRUE(texts[3].contains(QStringLiteral("[..\\Project\\P\\cfg\\W4\\a.svc]: ")));
    EXPECT_EQ(boxes.boxes[3].title, QStringLiteral("Ledgrix 程式 - 複製工作站失敗!"));
    // Deleting needs no room.
    EXPECT_TRUE(WorkstationUtil::DeleteWorkstation(QStringLiteral("P"), QStringLiteral("W1")));
    EXPECT_FALSE(Exists(QStringLiteral("Project/P/cfg/W1/a.svc")));
}

TEST_F(FullDiskTest, ACopyCutShortLeavesNoWorkstationFileNamingMissingGroups) {
    MOUNT_PROJECTS(1024);
    QByteArray svl = "[ModuleList]\r\n";
    for (int i = 1; i <= 64; ++i) {
        svl += QStringLiteral("Module%1=G,..\\Project\\P\\cfg\\W1\\g%1.svc\r\n").arg(i).toUtf8();
        // Sixty-four group files plus the workstation file listing them, so the copy needs 65 new
        // files.
        WriteFile(QStringLiteral("Project/P/cfg/W1/g%1.svc").arg(i), "[Basic]\r\n");
    }
    WriteFile(QStringLiteral("Project/P/cfg/W1/Ledgrix.svl"), svl);
    // The room file reserves five pages before the fill and is then removed, leaving space for
    // only a few of the 65 files.
    WriteFile(QStringLiteral("Project/room"), QByteArray(5 * 4096, 'r'));  // room for a few files
    disk.Fill();
    QFile::remove(Path(QStringLiteral("Project/room")));
    EXPECT_FALSE(
        WorkstationUtil::CopyWorkstation(QStringLiteral("P"), QStringLiteral("W1"), QStringLiteral("W2")));
    // The copy stops partway through, and the new workstation file is not made, so nothing lists
    // group files that were never written.
    EXPECT_FALSE(Exists(QStringLiteral("Project/P/cfg/W2/Ledgrix.svl")));
    EXPECT_TRUE(BoxTexts().value(0).contains(QStringLiteral("No space left on device")));
}

// Room for every file of the copy, but none for rewriting one after it is written: each copy is
// written once with the new workstation's paths, or not at all.
TEST_F(FullDiskTest, AWorkstationCopyIsWrittenOnceWithItsOwnPathsOrNotAtAll) {
    MOUNT_PROJECTS(1024);
    // The log path and every CSV path point into W1, so each copied file must be rewritten to
    // point into W2.
    QByteArray svl =
        "[SystemBasic]\r\ndbSLogFileName=..\\Project\\P\\cfg\\W1\\Ledgrix.log\r\n[ModuleList]\r\n";
    for (int i = 1; i <= 64; ++i) {
        svl += QStringLiteral("Module%1=G,..\\Project\\P\\cfg\\W1\\g%1.svc\r\n").arg(i).toUtf8();
        WriteFile(QStringLiteral("Project/P/cfg/W1/g%1.svc").arg(i),
                  "[CSV]\r\ndbCSVFilePath=..\\Project\\P\\cfg\\W1\r\n");
    }
    WriteFile(QStringLiteral("Project/P/cfg/W1/Ledgrix.svl"), svl);
    // One page for each of the 65 files.
    WriteFile(QStringLiteral("Project/room"), QByteArray(65 * 4096, 'r'));
    // The reserved room matches 65 files at one page each: 64 groups and the workstation file.
    disk.Fill();
    QFile::remove(Path(QStringLiteral("Project/room")));
    EXPECT_TRUE(
        WorkstationUtil::CopyWorkstation(QStringLiteral("P"), QStringLiteral("W1"), QStringLiteral("W2")));
    const QByteArray copy = ReadFile(QStringLiteral("Project/P/cfg/W2/Ledgrix.svl"));
    // Each path is rewritten in the upper-case form with W2, and no W1 remains anywhere in the
    // copy.
    EXPECT_TRUE(copy.contains("dbSLogFileName=..\\PROJECT\\P\\CFG\\W2\\Ledgrix.log") &&
                copy.contains("Module64=G,..\\PROJECT\\P\\CFG\\W2\\g64.svc") && !copy.contains("W1"))
        << copy.toStdString();
    EXPECT_EQ(ReadFile(QStringLiteral("Project/P/cfg/W2/g64.svc")),
              "[CSV]\r\ndbCSVFilePath=..\\PROJECT\\P\\CFG\\W2\r\n");
    EXPECT_TRUE(boxes.boxes.empty());

    // One page short: the new workstation file is not made, and the box says no more.
    QDir(Path(QStringLiteral("Project/P/cfg/W2"))).removeRecursively();
    // One page is taken back, leaving 64 pages for 65 files.
    WriteFile(QStringLiteral("Project/page"), QByteArray(4096, 'p'));
    EXPECT_FALSE(
        WorkstationUtil::CopyWorkstation(QStringLiteral("P"), QStringLiteral("W1"), QStringLiteral("W3")));
    EXPECT_FALSE(Exists(QStringLiteral("Project/P/cfg/W3/Ledgrix.svl")));
    // Exactly one box appears, naming the workstation file; the group files written before it do
    // not add boxes.
    EXPECT_EQ(BoxTexts(),
              QStringList{QStringLiteral("複製工作站失敗!\r\n無法寫入檔案[..\\Project\\P\\cfg\\W3\\"
                                         "Ledgrix.svl]: No space left on device")});
}

TEST_F(FullDiskTest, ALogFileThatCannotBeMadeIsReportedByItsCause) {
    MOUNT_PROJECTS(256, 64);
    WriteFile(QStringLiteral("Project/P/cfg/W/Ledgrix.svl"), "[SystemBasic]\r\ndbSLogDisable=0\r\n");
    // With no inodes left, the log file cannot be created even though space remains.
    disk.UseUpInodes();
    State().WorkstationName = QStringLiteral("W");
    // Opening still succeeds. The only sign of trouble is the settings box giving the log path and
    // the cause.
    EXPECT_TRUE(OpenProject(QStringLiteral("P"), false));
    EXPECT_EQ(BoxTexts(),
              QStringList{QStringLiteral("Settings error!\r\nThe log file [..\\Project\\P\\cfg\\W\\"
                                         "Ledgrix.log] cannot be made: No space left on device")});
}
