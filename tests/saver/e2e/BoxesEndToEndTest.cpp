// The real Ledgrix program with its message boxes as windows (offscreen) that no one answers: the
// boxes of its start hold nothing up.
#include "tests/saver/SaverProcessFixture.h"

namespace {

class BoxesE2E : public SaverProcessFixture {
  protected:
    void SetUp() override {
        MakeE2EProject();
        saverEnv.insert(QStringLiteral("LEDGRIX_MSGBOX"), QString());  // boxes are windows
        // The saver ends with the runtime.
        EditProjectFile(QStringLiteral("cfg/CSV/Ledgrix.svl"), "dbSLiveAlone=1", "dbSLiveAlone=0");
    }

    QString Log() const { return LogLines(QStringLiteral("CSV")).join(u'\n'); }
};

}  // namespace

TEST_F(BoxesE2E, NoBoxAtStartHoldsUpRecordingNorTheEndWithTheRuntime) {
    // Started before the runtime, with the box on the callback shown: the first pass ends the
    // saver with status 0, as the runtime is not there.
    server->Stop();
    QProcess& early = StartSaver({QStringLiteral("E2E"), QStringLiteral("CSV")});
    ASSERT_TRUE(early.waitForFinished(kPatienceMs)) << Log().toStdString();
    EXPECT_EQ(early.exitCode(), 0) << early.readAllStandardError().toStdString();
    EXPECT_TRUE(Log().contains(QStringLiteral(" | Message | Ledgrix.System | dbSLiveAlone = 0")));

    // With the runtime, one group's field tag missing from its list: every group records on
    // schedule from the start, with the box about the tag on the screen.
    ASSERT_TRUE(server->Start());
    EditProjectFile(QStringLiteral("cfg/CSV/plain.svc"), "fd2=Flow,FLOW.VALUE", "fd2=Flow,FLOWW.VALUE");
    QProcess& saver = StartSaver({QStringLiteral("E2E"), QStringLiteral("CSV")});
    for (const char* count : {"NREC", "NREC2", "NREC3"})
        ASSERT_TRUE(WaitUntil([&] { return server->Value(QLatin1String(count)) >= 3; }, kPatienceMs))
            << count << '\n'
            << Log().toStdString();
    StopSaver(saver);
    EXPECT_EQ(saver.exitCode(), 0);
    EXPECT_EQ(
        Log().count(QStringLiteral(" | Warning | Ledgrix.System | Please define the tags. Field tags: FLOWW "
                                   "(save group [plain], field [Flow])")),
        1)
        << Log().toStdString();
    // Shown as windows, not as lines.
    EXPECT_FALSE(QString::fromUtf8(early.readAllStandardError() + saver.readAllStandardError())
                     .contains(QStringLiteral("MSGBOX|")));
}
