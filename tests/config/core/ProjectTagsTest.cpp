// The HMI tag list and the file-open dialog service.
#include "config/core/ProjectTags.h"
#include "tests/config/core/ConfigFixture.h"
#include "tests/platform/hexvane-sim/HmiTestProject.h"

using namespace TagListUtil;

TEST_F(ConfigFixture, TagListComesFromTheWorkstationsTagDatabase) {
    RecordingTagListBox box;
    box.items = {QStringLiteral("kept")};
    // With no tag database written yet the call returns 0 and leaves the box as it was, so the
    // "kept" item shows the list is not cleared first.
    EXPECT_EQ(LoadProjectTagList(QStringLiteral("P"), QStringLiteral("W"), box, true), 0);
    EXPECT_EQ(box.items, QStringList{QStringLiteral("kept")});

    ASSERT_TRUE(WriteTagDatabase(Path(QStringLiteral("Project/P/W.pam")),
                                 {{QStringLiteral("OLD"), QStringLiteral("ANALOG")}}));
    // Both W.pam and W.pam.mir exist, and the names come from the .mir file alone: "OLD" from the
    // .pam never appears in either result below.
    ASSERT_TRUE(WriteTagDatabase(Path(QStringLiteral("Project/P/W.pam.mir")),
                                 {{QStringLiteral("ZETA"), QStringLiteral("ANALOG")},
                                  {QStringLiteral("$SEC"), QStringLiteral("system")},
                                  {QStringLiteral("beta"), QString()},
                                  {QStringLiteral("ALPHA"), QString()}}));
    // Sorted without regard to letter case.
    EXPECT_EQ(LoadProjectTagList(QStringLiteral("P"), QStringLiteral("W"), box, false), 3);
    EXPECT_EQ(box.items,
              (QStringList{QStringLiteral("ALPHA"), QStringLiteral("beta"), QStringLiteral("ZETA")}));
    // After loading, the first item is the current one.
    EXPECT_EQ(box.current, 0);
    // With the last argument true, all 4 names are listed, and "$SEC" sorts ahead of every letter.
    EXPECT_EQ(LoadProjectTagList(QStringLiteral("P"), QStringLiteral("W"), box, true), 4);
    EXPECT_EQ(box.items.first(), QStringLiteral("$SEC"));
    // No message box is shown on either path, including the one with no database.
    EXPECT_TRUE(boxes.boxes.empty());
}

namespace {

// A dialog that leaves another current folder behind, as a dialog that browsed elsewhere may.
class WanderingDialog : public RecordingConfigWindows {
  public:
    // Moves the process's current folder to the temp folder before answering, so the caller must
    // restore the folder itself, as the second test below checks.
    std::optional<QString> OpenFile(const QString& folder, const QString& description, const QString& pattern,
                                    bool newName) override {
        QDir::setCurrent(QDir::tempPath());
        return RecordingConfigWindows::OpenFile(folder, description, pattern, newName);
    }
};

}  // namespace

TEST_F(ConfigFixture, FileDialogRepeatsUntilAFileExistsAndGivesTheProgramFolderBack) {
    WanderingDialog dialog;
    SetConfigWindows(&dialog);
    State().ProjectName = QStringLiteral("P");
    const QString log = WriteFile(QStringLiteral("Project/P/dat/Ledgrix/run.log"), "");
    const QString programFolder = QDir::currentPath();
    // The dialog answers in order: first a name that does not exist, then the real log; because a
    // missing file makes ShowOpenFileDialog show the dialog again, two calls are expected.
    dialog.files = {Path(QStringLiteral("Project/P/dat/Ledgrix/typo.log")), log};
    EXPECT_EQ(ShowOpenFileDialog(QStringLiteral("LOG"), QStringLiteral("Log File (*.log)"),
                                 QStringLiteral("*.log")),
              log);
    EXPECT_EQ(dialog.calls.size(), 2);
    // The dialog opens on the project's dat/Ledgrix folder, built from the parent of the program
    // folder and cleaned of its "..", followed by the description and the pattern.
    EXPECT_EQ(dialog.calls[0],
              QStringLiteral("OpenFile:") +
                  QDir::cleanPath(programFolder + QStringLiteral("/../Project/P/dat/Ledgrix")) +
                  QStringLiteral("|Log File (*.log)|*.log"));
    // The dialog moved the current folder, yet it is the program folder again once the call
    // returns.
    EXPECT_EQ(QDir::currentPath(), programFolder);

    // The queued answers are used up, so the dialog is cancelled and an empty string comes back;
    // the current folder is still restored on this path.
    EXPECT_EQ(ShowOpenFileDialog(QStringLiteral("LOG"), QStringLiteral("Log File (*.log)"),
                                 QStringLiteral("*.log")),
              QString());
    EXPECT_EQ(QDir::currentPath(), programFolder);
}
