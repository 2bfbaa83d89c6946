// The due test of cyclic groups and one pass of the main loop.
#include <sys/stat.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>

#include "common/DateUtil.h"
#include "platform/captions/Captions.h"
#include "saver/runtime/FieldValues.h"
#include "saver/runtime/LedgrixRuntimeUtil.h"
#include "saver/writers/KeptRecords.h"
#include "saver/writers/WriterServices.h"
#include "saver/writers/WriterUtil.h"
#include "saver/writers/Writers.h"
#include "tests/saver/runtime/RuntimeFixture.h"
#include "tests/support/StallingLink.h"
#include "tests/support/TestMariaDb.h"

namespace {
double At(const char* text) {
    return *DateUtil::Parse(QString::fromLatin1(text));
}
DatetimeWithMilliSeconds AtMs(const char* text, int ms) {
    DatetimeWithMilliSeconds d;
    d.SetTo(At(text), Numbers::Fixed4::FromRaw(ms * 10000LL));
    return d;
}
}  // namespace

TEST(DueTest, SlotsSaveUpToHalfACycleLate) {
    const double target = At("2024/03/05 12:00:10");
    EXPECT_EQ(SecondsDue(At("2024/03/05 12:00:09"), target, 10), Due::NotYet);
    EXPECT_EQ(SecondsDue(At("2024/03/05 12:00:10"), target, 10), Due::Save);
    EXPECT_EQ(SecondsDue(At("2024/03/05 12:00:15"), target, 10), Due::Save);
    EXPECT_EQ(SecondsDue(At("2024/03/05 12:00:16"), target, 10), Due::Skip);

    const auto t = AtMs("2024/03/05 12:00:10", 0);
    const auto cycle = Numbers::Fixed4::FromDouble(200);
    EXPECT_EQ(MilliSecondsDue(AtMs("2024/03/05 12:00:09", 999), t, cycle), Due::NotYet);
    EXPECT_EQ(MilliSecondsDue(AtMs("2024/03/05 12:00:10", 100), t, cycle), Due::Save);
    EXPECT_EQ(MilliSecondsDue(AtMs("2024/03/05 12:00:10", 101), t, cycle), Due::Skip);
}

namespace {

std::atomic<qint64> g_clockMs{0};
qint64 TestClock() {
    return g_clockMs;
}

// A value field bound to a tag of the fake tag manager.
void AddValueField(SaveGroupRecord& g, const QString& name, const QString& tag) {
    xField& f = g.F(++g.FieldCount);
    f.FieldName = name;
    f.TagName = tag;
    f.TagType = QStringLiteral("VALUE");
    f.DecimalPlaces = f.TagMessageLength = -1;
    f.TagID = static_cast<int16_t>(FakeTags::Has(tag) ? FakeTags::Get(tag).handle : FakeTags::Add(tag, 7));
}

void EveryQuarterSecond(SaveGroupRecord& g) {
    g.S().SaveTimeInterval = g.R().SaveTimeInterval = 0.25;
    g.R().IsHighSpeedSaver = true;
    g.R().SaveTimeIntervalWithMilliSeconds = Numbers::Fixed4::FromDouble(250);
    g.R().SetFirstSaveTime(true);
}

// The test's clock, from a whole second on, for as long as the scope lives.
struct TestClockScope {
    TestClockScope() {
        g_clockMs = (QDateTime::currentMSecsSinceEpoch() / 1000 + 1) * 1000;
        DateUtil::SetClock(&TestClock);
    }
    ~TestClockScope() { DateUtil::SetClock(nullptr); }
};

// Passes of the loop form, one a second of the test's clock.
void PassSeconds(int seconds) {
    for (int k = 0; k < seconds; ++k) {
        LedgrixRuntime::Pass(LedgrixRuntime::PassForm::Loop);
        g_clockMs += 1000;
    }
}

}  // namespace

class MainLoopTest : public RuntimeFixture {
  protected:
    // A CSV group that records the fake tag V into <name>.csv below the temporary folder.
    SaveGroupRecord& CsvGroup(const QString& name) {
        SaveGroupRecord& g = AddGroup(name);
        g.S().dbDBTypeName = QStringLiteral("CSV");
        g.S().dbCSVFilePath = g.S().dbCSVFullPath = Path(name + QStringLiteral(".csv"));
        g.S().dbSCSVDelimiterCharacter = QStringLiteral(",");
        g.S().dbSCSVNewlineCharacter = QStringLiteral("\r\n");
        AddValueField(g, QStringLiteral("V"), QStringLiteral("V"));
        int16_t index = State().SaveGroupCount;
        PrepareCSVDB(index, -1, 0);
        return g;
    }
    // The tag data bank built and advised, online on the runtime's first connection.
    static void LinkUp() {
        PrepareTagDataBank();
        RegisterXTag();
        LinkView::Online();
        FakeTags::generation = 1;
        LinkView::TagsMadeFor(1);
    }
};

TEST_F(MainLoopTest, ALateSlotIsCountedAndTheNextSaveLogsTheSeriesFirst) {
    State().dbSLiveAlone = 1;
    SaveGroupRecord& g = AddGroup(QStringLiteral("G1"));
    g.S().SaveTimeInterval = 10;
    // A CSV group with one field, so that a save really writes a line.
    g.S().dbDBTypeName = QStringLiteral("CSV");
    g.S().dbCSVFilePath = g.S().dbCSVFullPath = Path(QStringLiteral("g1.csv"));
    g.S().dbSCSVDelimiterCharacter = QStringLiteral(",");
    g.S().dbSCSVNewlineCharacter = QStringLiteral("\r\n");
    g.F(1).FieldName = QStringLiteral("V");
    g.F(1).TagName = QStringLiteral("V");
    g.F(1).TagType = QStringLiteral("VALUE");
    g.FieldCount = 1;
    g.F(1).TagID = static_cast<int16_t>(FakeTags::Add(QStringLiteral("V"), 42));
    Services().GetFieldValues = [](int16_t group) { GetFieldValues(group); };
    int16_t gi = 1;
    PrepareCSVDB(gi, -1, 0);
    xRuntimeInfo& r = g.R();
    r.SaveTimeInterval = 10;
    const double now = DateUtil::Now();
    // A target 7 s ago is more than half a cycle late: skipped and counted, no save.
    r.TargetSaveTime = DateUtil::AddSeconds(now, -7);
    r.LastSavedTime = DateUtil::AddSeconds(now, -17);
    LedgrixRuntime::Pass(LedgrixRuntime::PassForm::Loop);
    EXPECT_GE(r.CountinuousOverrunCount, 1);
    EXPECT_GT(r.TargetSaveTime, now);
    EXPECT_EQ(r.LastSavedTime, DateUtil::AddSeconds(now, -17));

    // The next due slot is saved, after one overrun line.
    log.clear();
    const int16_t lost = r.CountinuousOverrunCount;
    const double slot = DateUtil::Now();
    r.TargetSaveTime = slot;
    LedgrixRuntime::Pass(LedgrixRuntime::PassForm::Loop);
    ASSERT_FALSE(log.isEmpty());
    EXPECT_TRUE(log[0].contains(QStringLiteral(" | Warning | Ledgrix.G1 | [Overrun ")));
    EXPECT_TRUE(log[0].endsWith(QStringLiteral("] Loss %1 times records. (RuntimMain)").arg(lost)));
    EXPECT_EQ(log.filter(QStringLiteral("[Overrun")).size(), 1);
    EXPECT_EQ(r.CountinuousOverrunCount, 0);
    EXPECT_EQ(r.LastSavedTime, slot);
    EXPECT_FALSE(r.IsFirstSaveTime);
    EXPECT_TRUE(ReadFile(QStringLiteral("g1.csv")).contains("42")) << log.join(u'\n').toStdString();

    // A disabled group is left alone.
    r.SetDisableDBAppend(true);
    r.TargetSaveTime = DateUtil::Now();
    const double before = r.TargetSaveTime;
    LedgrixRuntime::Pass(LedgrixRuntime::PassForm::Loop);
    EXPECT_EQ(r.TargetSaveTime, before);
}

TEST_F(MainLoopTest, TheLoopWaitsForTheEarliestTargetAndEndsWithoutTheHmiRuntime) {
    SaveGroupRecord& g = AddGroup(QStringLiteral("G1"));
    g.S().SaveTimeInterval = 10;
    g.R().SaveTimeInterval = 10;
    g.R().TargetSaveTime = DateUtil::AddSeconds(DateUtil::Now(), 5);
    const qint64 wait = LedgrixRuntime::MillisecondsToNextTarget();
    EXPECT_GT(wait, 3000);
    EXPECT_LE(wait, 5000);
    g.R().SetDisableDBAppend(true);
    EXPECT_EQ(LedgrixRuntime::MillisecondsToNextTarget(), -1);

    State().dbSLiveAlone = 0;  // and no window "Vellumdock for Windows"
    EXPECT_THROW(LedgrixRuntime::Pass(LedgrixRuntime::PassForm::Loop), ProgramExit);
    EXPECT_TRUE(log.last().endsWith(QStringLiteral(" | Message | Ledgrix.System | dbSLiveAlone = 0")));
}

// A MYSQL group whose server stops answering, beside a CSV group, on a clock of the test's own:
// the CSV group records every slot meanwhile, and at the stop every slot of the server's group is
// written, named as of unknown outcome, or counted in its summary.
TEST_F(MainLoopTest, AStalledServerCostsOnlyItsOwnGroupAndTheStopAccountsForEverySlot) {
    using TestMariaDb::Env;
    if (!TestMariaDb::Present()) {
        if (!Env("CI").isEmpty())
            FAIL() << "LEDGRIX_TEST_MYSQL_* is not set: no MariaDB server for the tests";
        GTEST_SKIP() << "no MariaDB server (LEDGRIX_TEST_MYSQL_* not set)";
    }
    State().dbSLiveAlone = 1;
    Services().GetFieldValues = [](int16_t group) { GetFieldValues(group); };
    const QString table = QStringLiteral("loop_%1").arg(QCoreApplication::applicationPid());
    ado::Connection check;
    check.Open(TestMariaDb::ConnectionString());
    check.Execute(QStringLiteral("CREATE TABLE ") + table + QStringLiteral(" (T DATETIME, Flow DOUBLE)"));

    SaveGroupRecord& csv = CsvGroup(QStringLiteral("CSV1"));

    auto link = std::make_unique<StallingLink>(TestMariaDb::Host(), TestMariaDb::Port());
    SaveGroupRecord& my = AddGroup(QStringLiteral("MY"));
    xSvcSettings& s = my.S();
    s.dbDBTypeName = QStringLiteral("MYSQL");
    s.dbProvider = QStringLiteral("MSDASQL.1");
    s.dbDriver = QStringLiteral("{MySQL ODBC 3.51 Driver}");
    s.dbNoTableNameDelimiter = s.dbNoFieldNameDelimiter = true;
    s.dbUserID = Env("LEDGRIX_TEST_MYSQL_USER");
    s.dbPassword = Env("LEDGRIX_TEST_MYSQL_PASSWORD");
    s.dbInitialCatalog = Env("LEDGRIX_TEST_MYSQL_DATABASE");
    s.dbDataSource = link->Address();
    s.dbTableName = table;
    xField& t = my.F(++my.FieldCount);
    t.FieldName = QStringLiteral("T");
    t.TagName = QStringLiteral("^DATETIME");
    t.DecimalPlaces = t.TagMessageLength = -1;
    AddValueField(my, QStringLiteral("Flow"), QStringLiteral("V"));
    // Statements are given up after 20 s: the passes and the stop come while the first one is
    // with the server.
    ado::SetDefaultTimeouts(1, 20);
    ado::WaitFor(PrepareDB(2, false));
    ASSERT_TRUE(WriterUtil::IsOpen(my.R().conn)) << log.join(u'\n').toStdString();
    link->StopAnswers();

    // The test's clock, on a whole second, moves a quarter second a pass.
    struct DefaultTimeouts {
        ~DefaultTimeouts() { ado::SetDefaultTimeouts(0, 0); }
    } defaults;
    const TestClockScope clock;
    DatetimeWithMilliSeconds start;
    start.SetNow();
    for (SaveGroupRecord* g : {&csv, &my}) {
        EveryQuarterSecond(*g);
        g->R().SetupNextTargetSaveTimeWithMilliSeconds(start);
    }
    Saver().IsScheduleRunning = true;
    QElapsedTimer real;
    real.start();
    constexpr int kPasses = 12;
    for (int k = 0; k < kPasses; ++k) {
        LedgrixRuntime::Pass(LedgrixRuntime::PassForm::Loop);
        g_clockMs += 250;
        ado::WaitForReadyWork(10);
    }
    EXPECT_LT(real.elapsed(), 10000);  // the server's group never held the passes up for its 20 s
    EXPECT_TRUE(my.R().IsDBAppending());
    EXPECT_EQ(ReadFile(QStringLiteral("CSV1.csv")).count("7\r\n"), kPasses);

    // The stop: the record with the server is named as of unknown outcome, the other slots due
    // up to the stop (the one at the stop itself too) are counted.
    log.clear();
    Saver().LogFileStreamSet = true;
    EXPECT_THROW(LedgrixMain::sysExit(-1), ProgramExit);
    const QString slot0 = start.FormatString(QStringLiteral("yyyy/MM/dd HH:mm:ss.ms AMPM"));
    DatetimeWithMilliSeconds slot1;
    slot1.CopyFrom(start);
    slot1.AddMilliSeconds(Numbers::Fixed4::FromDouble(250));
    const QStringList unknown = log.filter(QStringLiteral("| Fail!! Append to Database, SQL Command:"));
    ASSERT_EQ(unknown.size(), 1) << log.join(u'\n').toStdString();
    EXPECT_TRUE(unknown[0].startsWith(slot0 + QStringLiteral(" | Error | Ledgrix. MY | ")));
    EXPECT_TRUE(unknown[0].endsWith(WriterUtil::OutcomeUnknownNote()));
    EXPECT_EQ(log[log.indexOf(unknown[0]) + 1],
              QStringLiteral("Error Description = ") + WriterUtil::StoppedBeforeAnswer());
    EXPECT_EQ(log.filter(QStringLiteral(" | Warning | Ledgrix.MY | [Overrun") +
                         slot1.FormatString(QStringLiteral("yyyy/MM/dd HH:mm:ss.ms AMPM")) +
                         QStringLiteral("] Loss %1 times records. (sysExit)").arg(kPasses))
                  .size(),
              1)
        << log.join(u'\n').toStdString();
    EXPECT_EQ(log.filter(QStringLiteral(" | Ledgrix.CSV1 | [Overrun"))
                  .filter(QStringLiteral("] Loss 1 times"))
                  .size(),
              1);
    ado::ForgetWaitingWork();
    check.Execute(QStringLiteral("DROP TABLE ") + table);
    // The statement left with the server ends once the link is gone. The test ends after it: a
    // driver thread still at work would race the test program's exit, which tears the database
    // toolkit down (the saver itself ends without that).
    link.reset();
    const auto inDriver = [&] {
        return std::any_of(my.R().ServerCalls.begin(), my.R().ServerCalls.end(),
                           [](const auto& calls) { return calls && calls->InDriver(); });
    };
    QElapsedTimer waited;
    waited.start();
    while (inDriver() && waited.elapsed() < 20000) QThread::msleep(10);
    EXPECT_FALSE(inDriver());
}

// The clock steps back a minute: each schedule ahead of it by more than its cycle starts again
// from the clock, with a log line, and records go on; a step forward is counted as lost slots.
TEST_F(MainLoopTest, AScheduleAheadOfTheClockStartsAgainFromTheClock) {
    State().dbSLiveAlone = 1;
    Services().GetFieldValues = [](int16_t group) { GetFieldValues(group); };
    const TestClockScope clock;
    const char* names[] = {"SEC", "FAST"};
    for (int k = 0; k < 2; ++k) {
        SaveGroupRecord& g = CsvGroup(QLatin1String(names[k]));
        if (k == 1) {
            EveryQuarterSecond(g);
        } else {
            g.S().SaveTimeInterval = g.R().SaveTimeInterval = 1;
            g.R().SetFirstSaveTime(true);
        }
    }
    DatetimeWithMilliSeconds nowMs;
    nowMs.SetNow();
    State().Group(1).R().SetupNextTargetSaveTime(DateUtil::Now());
    State().Group(2).R().SetupNextTargetSaveTimeWithMilliSeconds(nowMs);
    const auto records = [this](const char* name) {
        return ReadFile(QLatin1String(name) + QStringLiteral(".csv")).count("7\r\n");
    };
    // Passes a twentieth of a second apart, as the loop makes them.
    const auto run = [](qint64 ms) {
        for (qint64 t = 0; t < ms; t += 50) {
            LedgrixRuntime::Pass(LedgrixRuntime::PassForm::Loop);
            g_clockMs += 50;
        }
    };
    run(1500);
    const qsizetype sec = records("SEC"), fast = records("FAST");
    EXPECT_EQ(sec, 1);
    EXPECT_EQ(fast, 6);

    g_clockMs -= 60000;
    run(2000);
    EXPECT_EQ(log.filter(QStringLiteral("| The clock stepped back: the next save was due at ")).size(), 2)
        << log.join(u'\n').toStdString();
    EXPECT_GE(records("SEC"), sec + 1);
    EXPECT_GE(records("FAST"), fast + 7);

    // Forward: the slots passed over are lost and counted, the schedule keeps its grid.
    log.clear();
    g_clockMs += 10000;
    run(500);
    EXPECT_TRUE(log.filter(QStringLiteral("| The clock stepped back")).isEmpty());
    EXPECT_EQ(log.filter(QStringLiteral(" | Warning | Ledgrix.FAST | [Overrun ")).size(), 2)
        << log.join(u'\n').toStdString();
}

// A group whose target is busy from its first slot on (its server has not answered) counts each
// slot once; after the clock stepped back, the slots a late pass passes over are counted too.
TEST_F(MainLoopTest, LostSlotsAreCountedOnceFromTheFirstSlotAndAfterTheClockSteppedBack) {
    State().dbSLiveAlone = 1;
    Services().GetFieldValues = [](int16_t group) { GetFieldValues(group); };
    const TestClockScope clock;
    SaveGroupRecord& g = CsvGroup(QStringLiteral("sec"));
    g.S().SaveTimeInterval = g.R().SaveTimeInterval = 1;
    g.R().SetFirstSaveTime(true);
    xRuntimeInfo& r = g.R();
    r.SetupNextTargetSaveTime(DateUtil::Now());
    int passed = 0;
    const auto run = [&](qint64 ms) {
        for (qint64 t = 0; t < ms; t += 50) {
            const double target = r.TargetSaveTime;
            LedgrixRuntime::Pass(LedgrixRuntime::PassForm::Loop);
            if (r.TargetSaveTime > target) ++passed;  // a slot passed (a restart steps back)
            g_clockMs += 50;
        }
    };
    std::optional<GroupWork> busy = GroupWork::TakeIfFree(1);
    run(3000);
    EXPECT_GE(passed, 2);
    EXPECT_EQ(r.CountinuousOverrunCount, passed);
    busy.reset();
    run(2000);
    EXPECT_EQ(r.CountinuousOverrunCount, 0);

    g_clockMs -= 60000;
    run(2000);
    ASSERT_EQ(log.filter(QStringLiteral("| The clock stepped back")).size(), 1);
    // A pass five seconds late: the slots passed over are lost.
    g_clockMs += 5000;
    run(100);
    EXPECT_GE(r.CountinuousOverrunCount, 4) << log.join(u'\n').toStdString();
}

// Triggered records of a group without a cycle, dropped while its target was busy, are named
// once the target is free again, from the earliest.
TEST_F(MainLoopTest, DroppedTriggeredRecordsAreNamedOnceTheTargetIsFree) {
    State().dbSLiveAlone = 1;
    SaveGroupRecord& g = AddGroup(QStringLiteral("TRG"));
    AddValueField(g, QStringLiteral("V"), QStringLiteral("V"));
    std::optional<GroupWork> busy = GroupWork::TakeIfFree(1);
    DBAppend(1, At("2024/03/05 12:00:09")).Detach();
    DBAppend(1, At("2024/03/05 12:00:05")).Detach();
    LedgrixRuntime::Pass(LedgrixRuntime::PassForm::Loop);
    EXPECT_TRUE(log.filter(QStringLiteral("[Overrun")).isEmpty());
    busy.reset();
    LedgrixRuntime::Pass(LedgrixRuntime::PassForm::Loop);
    EXPECT_EQ(log.filter(QStringLiteral(" | Warning | Ledgrix.TRG | [Overrun 2024/03/05 12:00:05 PM] Loss 2 "
                                        "times records. (RuntimMain)"))
                  .size(),
              1)
        << log.join(u'\n').toStdString();
    EXPECT_EQ(g.R().CountinuousOverrunCount, 0);
}

// Slots whose records are kept while their target is busy are no loss: they are written once it
// is free, and named by no overrun line; the stop keeps the record under way instead of counting
// it. Slots that no store keeps are counted as the designed program counts them.
TEST_F(MainLoopTest, SlotsWhoseRecordsAreKeptAreNoLossOnlyLostOnesAreCounted) {
    State().dbSLiveAlone = 1;
    Services().GetFieldValues = [](int16_t group) { GetFieldValues(group); };
    KeptRecords::OpenAt(Path(QStringLiteral("WS1.kept")), KeptRecords::Bounds{});
    SaveGroupRecord& csv = CsvGroup(QStringLiteral("CSV1"));
    const TestClockScope clock;
    DatetimeWithMilliSeconds start;
    start.SetNow();
    EveryQuarterSecond(csv);
    csv.R().SetupNextTargetSaveTimeWithMilliSeconds(start);
    Saver().IsScheduleRunning = true;
    const auto passes = [](int n) {
        for (int k = 0; k < n; ++k) {
            LedgrixRuntime::Pass(LedgrixRuntime::PassForm::Loop);
            g_clockMs += 250;
        }
    };
    std::optional<GroupWork> busy = GroupWork::TakeIfFree(1);
    passes(4);
    EXPECT_EQ(csv.R().CountinuousOverrunCount, 0);
    busy.reset();
    passes(4);
    EXPECT_EQ(ReadFile(QStringLiteral("CSV1.csv")).count("7\r\n"), 8) << log.join(u'\n').toStdString();
    EXPECT_TRUE(log.filter(QStringLiteral("[Overrun")).isEmpty()) << log.join(u'\n').toStdString();

    // Without the store the busy slots are lost, and named before the next save.
    KeptRecords::Close();
    std::optional<GroupWork> again = GroupWork::TakeIfFree(1);
    passes(2);
    again.reset();
    passes(1);
    EXPECT_EQ(log.filter(QStringLiteral(" | Warning | Ledgrix.CSV1 | [Overrun ")).size(), 1);
    EXPECT_EQ(log.filter(QStringLiteral("] Loss 2 times records. (RuntimeMain)")).size(), 1)
        << log.join(u'\n').toStdString();

    // A database record not yet sent at the stop is kept for the next run.
    KeptRecords::OpenAt(Path(QStringLiteral("WS1.kept")), KeptRecords::Bounds{});
    SaveGroupRecord& db = AddGroup(QStringLiteral("DB1"));
    db.S().dbDBTypeName = QStringLiteral("ACCESS");
    db.S().dbFullPath = Path(QStringLiteral("db1.mdb"));
    db.S().dbTableName = QStringLiteral("Log1");
    AddValueField(db, QStringLiteral("V"), QStringLiteral("V"));
    db.R().RecordUnderWay = start;
    const KeptRecords::UnderWay underWay(
        2, {start, false, false, RecordSql::BuildRecordParts(db, start.DateTime(), QString(), 0, false), {}});
    EXPECT_THROW(LedgrixMain::sysExit(-1), ProgramExit);
    EXPECT_TRUE(log.filter(QStringLiteral("Ledgrix.DB1 | [Overrun")).isEmpty())
        << log.join(u'\n').toStdString();
    EXPECT_EQ(log.filter(QStringLiteral("1 kept records of DB1 are still to be written")).size(), 1);
    KeptRecords::Close();
}

// The tag manager found that the HMI runtime stopped answering: the next pass shows the link
// offline and logs it once, without the question.
TEST_F(MainLoopTest, APassNamesALinkTheTagManagerFoundLostOnce) {
    State().dbSLiveAlone = 1;
    LinkView::Online();
    LedgrixRuntime::Pass(LedgrixRuntime::PassForm::Loop);
    EXPECT_TRUE(Saver().Link.IsOnline());
    FakeTags::linkLost = true;
    LedgrixRuntime::Pass(LedgrixRuntime::PassForm::Loop);
    LedgrixRuntime::Pass(LedgrixRuntime::PassForm::Timer);
    EXPECT_FALSE(Saver().Link.IsOnline());
    EXPECT_EQ(log.filter(QStringLiteral(" | Error | Ledgrix.System | Ledgrix can not connect with Hexvane!"))
                  .size(),
              1);
    EXPECT_EQ(window.Last(QStringLiteral("LinkStatus")), QStringLiteral("（Offline）"));
    EXPECT_TRUE(boxes.boxes.empty());
}

// While a call waits for the HMI runtime the window thread's messages go on, but a tick of the
// timer form runs no pass inside the wait; a close of the main window (which ends the saver
// unless in user mode) gives the wait up once it has lasted a moment, and comes before the
// question of a lost link.
TEST_F(MainLoopTest, AStopDuringAWaitForTheRuntimeGivesItUpAndComesBeforeTheQuestion) {
    State().dbSLiveAlone = 1;
    QTimer::singleShot(0, [] { tmrLedgrix_Timer(); });
    EXPECT_EQ(LedgrixMain::WhileLinkWaits(600), 0);
    EXPECT_TRUE(window.Last(QStringLiteral("Now")).isNull());
    window.closeNoted = true;
    EXPECT_EQ(LedgrixMain::WhileLinkWaits(100), 0);
    EXPECT_EQ(LedgrixMain::WhileLinkWaits(600), 1);
    State().IsUserMode = true;
    EXPECT_EQ(LedgrixMain::WhileLinkWaits(600), 0);
    LedgrixMain::WhileLinkWaits(-1);
    State().IsUserMode = false;
    LinkView::Online();
    EXPECT_THROW(SetLinkState(false, true), ProgramExit);
    EXPECT_TRUE(boxes.boxes.empty());
}

// The tag manager has the link again: the saver shows it online, says how long it was lost and
// which trigger and stop tags may have missed changes, before the changes passed on with the link;
// a trigger and the stop tag are handled after it.
TEST_F(MainLoopTest, ALinkThatComesBackIsOnlineAgainNamedAndHeard) {
    ProgramState& st = State();
    st.dbSLiveAlone = 1;
    SaveGroupRecord& g = CsvGroup(QStringLiteral("TRG"));
    DefineTag(g.S().dbSTriggerTag, QStringLiteral("TRIG"));
    AddGroup(QStringLiteral("CYC"));  // no trigger tag: no line
    DefineTag(st.StopTag, QStringLiteral("STOP"));
    PrepareTagDataBank();
    RegisterXTag();
    g.R().LastdbSTriggerTagValue = 0;
    LinkView::Online();
    FakeTags::linkLost = true;
    FakeTags::msSinceHeard = 75000;
    LedgrixRuntime::Pass(LedgrixRuntime::PassForm::Loop);
    ASSERT_FALSE(Saver().Link.IsOnline());

    // The trigger was set during the outage: the tag manager passes it on as the link comes back.
    log.clear();
    FakeTags::linkLost = false;
    FakeTags::Get(QStringLiteral("TRIG")).value = 1;
    FakeTags::callback(FakeTags::Get(QStringLiteral("TRIG")).handle, g.S().dbSTriggerTag.UserParm);
    LedgrixRuntime::Pass(LedgrixRuntime::PassForm::Timer);
    EXPECT_TRUE(Saver().Link.IsOnline());
    EXPECT_EQ(window.Last(QStringLiteral("LinkPicture")), QStringLiteral("online"));
    EXPECT_EQ(window.Last(QStringLiteral("LinkStatus")), QStringLiteral("（Online）"));
    ASSERT_GE(log.size(), 4) << log.join(u'\n').toStdString();
    EXPECT_TRUE(log[0].endsWith(QStringLiteral(
        " | Message | Ledgrix.System | The link to Hexvane is back; it was lost for 1 min 15 s.")))
        << log[0].toStdString();
    EXPECT_TRUE(
        log[1].endsWith(QStringLiteral(" | Warning | Ledgrix.TRG | Changes of the trigger tag TRIG "
                                       "while the link to Hexvane was lost may have been missed.")))
        << log[1].toStdString();
    EXPECT_TRUE(
        log[2].endsWith(QStringLiteral(" | Warning | Ledgrix.System | Changes of the stop tag STOP "
                                       "while the link to Hexvane was lost may have been missed.")))
        << log[2].toStdString();
    EXPECT_TRUE(log[3].endsWith(QStringLiteral(" | Message | Ledgrix.TRG | TRIG=1"))) << log[3].toStdString();
    FakeTags::Get(QStringLiteral("STOP")).value = 1;
    FakeTags::callback(FakeTags::Get(QStringLiteral("STOP")).handle, st.StopTag.UserParm);
    EXPECT_THROW(LedgrixRuntime::Pass(LedgrixRuntime::PassForm::Loop), ProgramExit);
    EXPECT_EQ(FakeTags::Get(QStringLiteral("STOP")).value, 0);
    EXPECT_EQ(log.filter(QStringLiteral("The link to Hexvane is back")).size(), 1);
}

// The runtime folder opened to others or removed while the link answers: the saver goes on and
// names the folder once; once the link is lost too, the runtime counts as ended.
TEST_F(MainLoopTest, AnUnusableRuntimeFolderIsNamedNotTakenForTheRuntimesEnd) {
    State().dbSLiveAlone = 0;
    CaptionHold runtime(QStringLiteral("Vellumdock for Windows"));
    ASSERT_TRUE(runtime.IsHeld());
    const QByteArray folder = qgetenv("LEDGRIX_WINDOW_DIR");
    const auto named = [&](const QString& why) {
        return log
            .filter(QStringLiteral(" | Error | Ledgrix.System | The runtime folder [") +
                    QFile::decodeName(folder) + QStringLiteral("] cannot be used: ") + why)
            .size();
    };
    ASSERT_EQ(::chmod(folder.constData(), 0777), 0);
    LedgrixRuntime::Pass(LedgrixRuntime::PassForm::Loop);
    LedgrixRuntime::Pass(LedgrixRuntime::PassForm::Loop);
    EXPECT_EQ(named(QStringLiteral("other users may use it [mode 0777].")), 1)
        << log.join(u'\n').toStdString();
    ASSERT_EQ(::chmod(folder.constData(), 0700), 0);
    LedgrixRuntime::Pass(LedgrixRuntime::PassForm::Loop);

    ASSERT_TRUE(QDir(QFile::decodeName(folder)).removeRecursively());
    LedgrixRuntime::Pass(LedgrixRuntime::PassForm::Loop);
    LedgrixRuntime::Pass(LedgrixRuntime::PassForm::Loop);
    EXPECT_EQ(named(QStringLiteral("it cannot be made or read [")), 1) << log.join(u'\n').toStdString();
    EXPECT_FALSE(QFileInfo::exists(QFile::decodeName(folder)));  // the rule makes no folder
    EXPECT_TRUE(log.filter(QStringLiteral("dbSLiveAlone")).isEmpty());

    FakeTags::linkLost = true;
    EXPECT_THROW(LedgrixRuntime::Pass(LedgrixRuntime::PassForm::Loop), ProgramExit);
    EXPECT_TRUE(log.last().endsWith(QStringLiteral(" | Message | Ledgrix.System | dbSLiveAlone = 0")));
}

// A saver started before the runtime: once it answers, the tags that no runtime defined are
// registered and advised, the link is called back after that, the stop tag is heard as at start,
// and only then are the tags checked: only what the runtime lacks is named undefined.
TEST_F(MainLoopTest, ASaverStartedBeforeTheRuntimeHearsItsTagsOnceItAnswers) {
    ProgramState& st = State();
    st.IsUseTimer = true;
    st.dbSLiveAlone = 1;
    SaveGroupRecord& g = CsvGroup(QStringLiteral("TRG"));
    xSvcSettings& s = g.S();
    s.dbSTriggerTag.Name = QStringLiteral("TRIG");
    s.dbSPurgeTag.Name = QStringLiteral("NOPE");
    st.StopTag.Name = QStringLiteral("STOP");
    st.AliveTag.Name = QStringLiteral("ALIVE");
    for (xTag* t : {&s.dbSEnableTag, &s.dbSTriggerTag, &s.dbSDirTag, &s.dbSFileNameTag,
                    &s.dbSNumRecordsSavedTag, &s.dbSPurgeTag, &st.StopTag, &st.AliveTag, &st.DuringSavingTag})
        ResolveTagID(*t);
    LinkView::Online();
    FakeTags::linkLost = true;
    try {
        RuntimeMain();
    } catch (const ProgramExit&) {
        FAIL() << log.join(u'\n').toStdString();
    }
    ASSERT_TRUE(log.filter(QStringLiteral("Please define the tags.")).isEmpty());

    for (const char* name : {"TRIG", "STOP", "ALIVE"}) FakeTags::Add(QLatin1String(name));
    FakeTags::Get(QStringLiteral("STOP")).value = 1;
    FakeTags::linkLost = false;
    FakeTags::generation = 1;
    qsizetype advisedAt = -1;
    FakeTags::onAdvise = [&] { advisedAt = log.size(); };
    EXPECT_THROW(LedgrixRuntime::Pass(LedgrixRuntime::PassForm::Timer), ProgramExit);
    const QStringList back = log.filter(QStringLiteral("| The link to Hexvane is back; it was lost for "));
    ASSERT_EQ(back.size(), 1) << log.join(u'\n').toStdString();
    ASSERT_GE(advisedAt, 0);
    EXPECT_GE(log.indexOf(back[0]), advisedAt);
    ASSERT_TRUE(s.dbSTriggerTag.IsDefined());
    const auto advised = [](const xTag& t) {
        for (const auto& a : FakeTags::advised)
            if (a.handle == t.Handle() && a.index == t.UserParm) return true;
        return false;
    };
    EXPECT_TRUE(advised(s.dbSTriggerTag));
    EXPECT_TRUE(advised(st.StopTag));
    EXPECT_EQ(FakeTags::Get(QStringLiteral("STOP")).value, 0);
    EXPECT_TRUE(LogHas(QStringLiteral(" | Message | Ledgrix.System | ALIVE = 1")));
    const QStringList define = log.filter(QStringLiteral("Please define the tags."));
    ASSERT_EQ(define.size(), 1);
    EXPECT_TRUE(define[0].contains(QStringLiteral("NOPE")));
    EXPECT_FALSE(define[0].contains(QStringLiteral("TRIG")));
}

// The alive tag written at start is not written again by the first pass on the same connection,
// nor by any later pass; a new connection writes it once.
TEST_F(MainLoopTest, TheAliveTagIsWrittenOnceAConnection) {
    ProgramState& st = State();
    st.dbSLiveAlone = 1;
    st.IsUseTimer = true;
    DefineTag(st.AliveTag, QStringLiteral("ALIVE"));
    LinkView::TagsMadeFor(0);  // the settings were read before the first connection was whole
    FakeTags::generation = 1;
    LinkView::Online();
    RuntimeMain();
    const FakeTags::Tag& alive = FakeTags::Get(QStringLiteral("ALIVE"));
    PassSeconds(3);
    EXPECT_EQ(alive.valueWrites, 1);
    FakeTags::generation = 2;
    PassSeconds(3);
    EXPECT_EQ(alive.valueWrites, 2);
    EXPECT_EQ(log.filter(QStringLiteral(" | Message | Ledgrix.System | ALIVE = 1")).size(), 2)
        << log.join(u'\n').toStdString();
}

// The runtime restarted between two passes without a field's tag: the outage is named, the tag
// once (the field records the failed-read value, never another tag's), again once when it is
// back, and no tag that never left is named back. The alive tag is written 1 once a connection,
// and "ALIVE = 1" is said only when it was written (a runtime may lack the tag).
TEST_F(MainLoopTest, ARuntimeRestartedWithAnotherTagListIsNamedPerTagAndTheAliveTagReadsOneAgain) {
    ProgramState& st = State();
    st.dbSLiveAlone = 1;
    const TestClockScope clock;
    SaveGroupRecord& g = CsvGroup(QStringLiteral("FLOWS"));
    DefineTag(st.AliveTag, QStringLiteral("ALIVE"));
    LinkUp();
    FakeTags::Tag& alive = FakeTags::Get(QStringLiteral("ALIVE"));
    // A new connection a minute after the last: each outage is told in full.
    const auto connection = [](uint32_t generation) {
        g_clockMs += 61000;
        FakeTags::generation = generation;
        LedgrixRuntime::Pass(LedgrixRuntime::PassForm::Loop);
        LedgrixRuntime::Pass(LedgrixRuntime::PassForm::Loop);
    };
    const auto lines = [this](const QString& text) { return log.filter(text).size(); };
    LedgrixRuntime::Pass(LedgrixRuntime::PassForm::Loop);
    FakeTags::Get(QStringLiteral("V")).absent = true;
    connection(2);
    int16_t gi = 1;
    GetFieldValues(gi);
    EXPECT_EQ(g.F(1).TagValue.toInt(), 0);
    EXPECT_EQ(alive.value, 1);
    EXPECT_EQ(lines(QStringLiteral(" | Warning | Ledgrix.System | The tag V is no longer in Hexvane")), 1)
        << log.join(u'\n').toStdString();
    EXPECT_EQ(lines(QStringLiteral("The tag V can not be read")), 0);
    EXPECT_EQ(lines(QStringLiteral("Ledgrix can not connect with Hexvane!")), 1);
    EXPECT_EQ(lines(QStringLiteral("The link to Hexvane is back")), 1);

    FakeTags::Get(QStringLiteral("V")).absent = false;
    alive.absent = true;
    connection(3);
    EXPECT_EQ(lines(QStringLiteral(" | Message | Ledgrix.System | The tag V is in Hexvane again.")), 1);
    alive.absent = false;
    connection(4);
    EXPECT_EQ(lines(QStringLiteral("is in Hexvane again.")), 2) << log.join(u'\n').toStdString();
    EXPECT_EQ(lines(QStringLiteral("The link to Hexvane is back")), 3);
    EXPECT_EQ(alive.valueWrites, 2);
    EXPECT_EQ(lines(QStringLiteral(" | Message | Ledgrix.System | ALIVE = 1")), 2);
}

TEST_F(MainLoopTest, AnOutageReadsInHoursMinutesAndSecondsFromTheLastLineHeardForAllItsReports) {
    EXPECT_EQ(LedgrixRuntime::SpanText(5), QStringLiteral("5 s"));
    EXPECT_EQ(LedgrixRuntime::SpanText(75), QStringLiteral("1 min 15 s"));
    EXPECT_EQ(LedgrixRuntime::SpanText(4 * 3600 + 2 * 60 + 3), QStringLiteral("4 h 2 min 3 s"));

    State().dbSLiveAlone = 1;
    LinkView::Online();
    FakeTags::msSinceHeard = 10000;
    FakeTags::linkLost = true;
    LedgrixRuntime::Pass(LedgrixRuntime::PassForm::Loop);
    FakeTags::msSinceHeard = 30000;
    SetLinkState(false, false);  // a second report within the outage
    FakeTags::linkLost = false;
    LedgrixRuntime::Pass(LedgrixRuntime::PassForm::Loop);
    EXPECT_EQ(log.filter(QStringLiteral("| The link to Hexvane is back; it was lost for 10 s.")).size(), 1)
        << log.join(u'\n').toStdString();

    // Silent for 3 s while the link holds: one line once it is heard again; a silence that became an
    // outage is told as the outage.
    const auto silent = [this] {
        return log.filter(QStringLiteral(" | Warning | Ledgrix.System | Hexvane was silent for "))
            .filter(QStringLiteral("; records of that time hold the values last heard."))
            .size();
    };
    for (const int64_t ms : {3000, 3500, 200, 100}) {
        FakeTags::msSinceHeard = ms;
        LedgrixRuntime::Pass(LedgrixRuntime::PassForm::Loop);
    }
    EXPECT_EQ(silent(), 1) << log.join(u'\n').toStdString();
    FakeTags::msSinceHeard = 3000;
    LedgrixRuntime::Pass(LedgrixRuntime::PassForm::Loop);
    FakeTags::linkLost = true;
    LedgrixRuntime::Pass(LedgrixRuntime::PassForm::Loop);
    FakeTags::linkLost = false;
    FakeTags::msSinceHeard = 100;
    LedgrixRuntime::Pass(LedgrixRuntime::PassForm::Loop);
    EXPECT_EQ(silent(), 1) << log.join(u'\n').toStdString();

    // The saver itself stopped for 12 s: the library did not read meanwhile either.
    const TestClockScope clock;
    LedgrixRuntime::Pass(LedgrixRuntime::PassForm::Loop);
    g_clockMs += 12000;
    for (const int64_t ms : {12000, 100}) {
        FakeTags::msSinceHeard = ms;
        LedgrixRuntime::Pass(LedgrixRuntime::PassForm::Loop);
    }
    EXPECT_EQ(silent(), 1) << log.join(u'\n').toStdString();
}

// A write the runtime does not take holds up no pass: it is named once, until a write of the tag
// is taken again, and then said so.
TEST_F(MainLoopTest, AWriteTheRuntimeDoesNotTakeIsNamedOnceUntilOneIsTaken) {
    State().dbSLiveAlone = 1;
    Services().GetFieldValues = [](int16_t group) { GetFieldValues(group); };
    Services().WriteStatusTag = [](int32_t index, double value) { WriteStatusTag(index, value); };
    const TestClockScope clock;
    SaveGroupRecord& g = CsvGroup(QStringLiteral("G"));
    g.S().SaveTimeInterval = g.R().SaveTimeInterval = 1;
    g.R().SetFirstSaveTime(true);
    DefineTag(g.S().dbSNumRecordsSavedTag, QStringLiteral("NREC"));
    LinkUp();
    g.R().SetupNextTargetSaveTime(DateUtil::Now());
    const auto run = [](int seconds) {
        for (int t = 0; t < seconds * 1000; t += 50) {
            LedgrixRuntime::Pass(LedgrixRuntime::PassForm::Loop);
            g_clockMs += 50;
        }
    };
    const auto lines = [this](const char* text) { return log.filter(QLatin1String(text)).size(); };
    FakeTags::Tag& nrec = FakeTags::Get(QStringLiteral("NREC"));
    nrec.writeFault = QStringLiteral("the runtime did not answer the write in 5 s");
    const auto records = [this] { return ReadFile(QStringLiteral("G.csv")).count("\r\n"); };
    run(5);
    EXPECT_GE(records(), 4);
    EXPECT_EQ(
        lines(" | Warning | Ledgrix.System | A write of NREC failed: the runtime did not answer the write "
              "in 5 s."),
        1)
        << log.join(u'\n').toStdString();
    nrec.writeFault.clear();
    run(2);
    EXPECT_EQ(lines(" | Message | Ledgrix.System | Writes of NREC are taken again."), 1);
    EXPECT_EQ(nrec.value, records());
    nrec.writeFault = QStringLiteral("the runtime refused the write");
    run(1);
    EXPECT_EQ(lines("A write of NREC failed: the runtime refused the write."), 1);
}

// Each new reason the library gives for a lost link is logged once after its failure line; an
// unusable runtime folder is named once whatever the live-alone rule, and again when a
// connection is refused for it.
TEST_F(MainLoopTest, EachReasonForALostLinkIsLoggedOnceAndAnUnusableFolderIsNamed) {
    State().dbSLiveAlone = 1;
    LinkView::Online();
    FakeTags::linkLost = true;
    FakeTags::faultNumber = 1;
    FakeTags::faultText = QStringLiteral("the runtime did not answer");
    LedgrixRuntime::Pass(LedgrixRuntime::PassForm::Loop);
    LedgrixRuntime::Pass(LedgrixRuntime::PassForm::Loop);
    const QStringList lines = log.filter(QStringLiteral("Ledgrix can not connect with Hexvane!"));
    ASSERT_EQ(lines.size(), 1);
    const qsizetype lost = log.indexOf(lines[0]);
    ASSERT_LT(lost + 1, log.size());
    EXPECT_EQ(log[lost + 1], QStringLiteral("Error Description = the runtime did not answer"));
    EXPECT_EQ(log.filter(QStringLiteral("Error Description")).size(), 1);

    const QByteArray folder = qgetenv("LEDGRIX_WINDOW_DIR");
    const auto named = [&] {
        return log
            .filter(QStringLiteral(" | Error | Ledgrix.System | The runtime folder [") +
                    QFile::decodeName(folder) +
                    QStringLiteral("] cannot be used: other users may use it [mode 0777]."))
            .size();
    };
    ASSERT_EQ(::chmod(folder.constData(), 0777), 0);
    LedgrixRuntime::Pass(LedgrixRuntime::PassForm::Loop);
    LedgrixRuntime::Pass(LedgrixRuntime::PassForm::Loop);
    EXPECT_EQ(named(), 1) << log.join(u'\n').toStdString();
    FakeTags::faultNumber = 2;
    FakeTags::faultText = QStringLiteral("the runtime folder cannot be used");
    LedgrixRuntime::Pass(LedgrixRuntime::PassForm::Loop);
    LedgrixRuntime::Pass(LedgrixRuntime::PassForm::Loop);
    ASSERT_EQ(::chmod(folder.constData(), 0700), 0);
    EXPECT_EQ(named(), 2);
    EXPECT_EQ(log.filter(QStringLiteral("Error Description = the runtime folder cannot be used")).size(), 1);
}

// Changes of one turn of the runtime, each delivered with its own state: a trigger's pulse and two
// values in a row each record with their own value and the field values of their own moment
// (the field moved between them), resets leave a later value alone, a change whose state the
// library cannot tell is named and records nothing, and an enable pulse disables and enables once.
TEST_F(MainLoopTest, ChangesOfOneTurnEachActWithTheirOwnValueAndMoment) {
    State().dbSLiveAlone = 1;
    Services().GetFieldValues = [](int16_t group) { GetFieldValues(group); };
    SaveGroupRecord& g = CsvGroup(QStringLiteral("TRG"));
    DefineTag(g.S().dbSTriggerTag, QStringLiteral("TRG"));
    DefineTag(g.S().dbSEnableTag, QStringLiteral("ENA"), 1);
    AddValueField(g, QStringLiteral("Count"), QStringLiteral("TRG"));
    LinkUp();
    FakeTags::Deliver();  // the states found by the advises: the trigger is primed
    const auto pass = [] { LedgrixRuntime::Pass(LedgrixRuntime::PassForm::Loop); };
    pass();
    for (const auto& [tag, value] : std::vector<std::pair<const char*, double>>{{"V", 1},
                                                                                {"TRG", 7001},
                                                                                {"TRG", 0},
                                                                                {"V", 2},
                                                                                {"TRG", 7002},
                                                                                {"V", 3},
                                                                                {"TRG", 7003},
                                                                                {"ENA", 0},
                                                                                {"ENA", 1}})
        FakeTags::Change(QLatin1String(tag), value);
    FakeTags::Deliver();
    pass();
    EXPECT_EQ(ReadFile(QStringLiteral("TRG.csv")), QByteArray("1,7001\r\n2,7002\r\n3,7003\r\n"))
        << log.join(u'\n').toStdString();
    const FakeTags::Tag& trg = FakeTags::Get(QStringLiteral("TRG"));
    EXPECT_EQ(trg.value, 0);
    EXPECT_EQ(trg.valueWrites, 1);    // 7003's reset
    EXPECT_EQ(trg.writesLeftOut, 2);  // 7001's and 7002's found a later value
    const QStringList enable = log.filter(QStringLiteral(" | Message | Ledgrix.TRG | ENA="));
    ASSERT_EQ(enable.size(), 2) << log.join(u'\n').toStdString();
    // Each line has the time of its own change (the tag's).
    EXPECT_EQ(enable[0], QStringLiteral("2024/03/05 07:08:09 AM | Message | Ledgrix.TRG | ENA=0"));
    EXPECT_TRUE(enable[1].endsWith(QStringLiteral("ENA=1")));
    EXPECT_FALSE(g.R().IsDisableDBAppend);

    // Unknown changes: those of a tag that came together are one line; one that came alone says why.
    log.clear();
    FakeTags::Change(QStringLiteral("TRG"), 7004, false);
    FakeTags::Change(QStringLiteral("TRG"), 7005, false);
    FakeTags::Change(QStringLiteral("ENA"), 1, false, 1);
    FakeTags::Deliver();
    pass();
    EXPECT_EQ(log.filter(QStringLiteral(" | Warning | Ledgrix.System | 2 changes of TRG came with others; "
                                        "their values are unknown."))
                  .size(),
              1)
        << log.join(u'\n').toStdString();
    EXPECT_EQ(
        log.filter(QStringLiteral(" | Warning | Ledgrix.System | A change of ENA came before its state; "
                                  "its value is unknown."))
            .size(),
        1)
        << log.join(u'\n').toStdString();
    EXPECT_EQ(log.size(), 2);
    EXPECT_EQ(ReadFile(QStringLiteral("TRG.csv")).count("\r\n"), 3);

    // Changes that find the target busy are kept with the field values of their own moment, not
    // those of the pass that keeps them, and written once it is free.
    KeptRecords::OpenAt(Path(QStringLiteral("WS1.kept")), KeptRecords::Bounds{});
    std::optional<GroupWork> busy = GroupWork::TakeIfFree(1);
    for (const auto& [tag, value] : std::vector<std::pair<const char*, double>>{
             {"V", 4}, {"TRG", 7006}, {"V", 5}, {"TRG", 7007}, {"V", 6}})
        FakeTags::Change(QLatin1String(tag), value);
    FakeTags::Deliver();
    pass();
    busy.reset();
    for (int k = 0; k < 20 && ReadFile(QStringLiteral("TRG.csv")).count("\r\n") < 5; ++k) pass();
    EXPECT_TRUE(ReadFile(QStringLiteral("TRG.csv")).endsWith("3,7003\r\n4,7006\r\n5,7007\r\n"))
        << ReadFile(QStringLiteral("TRG.csv")).toStdString() << log.join(u'\n').toStdString();
    KeptRecords::Close();
}

// A change of the enable or stop tag whose value is unknown acts on the tag's state as soon as a
// read tells it, and so do changes the library could not deliver: a disabled group writes no row
// while disabled (not even a trigger's record, whose field values no later record takes), and a
// stop ends the saver. Changes not recorded and the library's notices are named.
TEST_F(MainLoopTest, AControlTagWhoseChangeIsUnknownActsOnItsStateReadLater) {
    ProgramState& st = State();
    st.dbSLiveAlone = 1;
    Services().GetFieldValues = [](int16_t group) { GetFieldValues(group); };
    ProgramHooks::SetExit([](int code) { LedgrixMain::sysExit(static_cast<int16_t>(code)); });
    const TestClockScope clock;
    SaveGroupRecord& g = CsvGroup(QStringLiteral("G"));
    g.S().SaveTimeInterval = g.R().SaveTimeInterval = 1;
    g.R().SetFirstSaveTime(true);
    DefineTag(g.S().dbSTriggerTag, QStringLiteral("TRG"));
    DefineTag(g.S().dbSEnableTag, QStringLiteral("ENA"), 1);
    DefineTag(st.StopTag, QStringLiteral("STOP"));
    LinkUp();
    FakeTags::Deliver();
    g.R().SetupNextTargetSaveTime(DateUtil::Now());
    PassSeconds(2);
    const auto rows = [this] { return ReadFile(QStringLiteral("G.csv")).count("\r\n"); };
    const qsizetype before = rows();
    const auto lines = [this](const QString& text) { return log.filter(text).size(); };

    FakeTags::Change(QStringLiteral("ENA"), 0, false, 1);
    FakeTags::Deliver();
    PassSeconds(1);
    EXPECT_EQ(lines(QStringLiteral(" | Warning | Ledgrix.System | ENA=0 when read after a change of unknown "
                                   "value: acted on.")),
              1)
        << log.join(u'\n').toStdString();
    EXPECT_TRUE(g.R().IsDisableDBAppend);
    FakeTags::Get(QStringLiteral("V")).value = 1;
    FakeTags::Change(QStringLiteral("TRG"), 5);
    FakeTags::Deliver();
    PassSeconds(3);
    EXPECT_EQ(rows(), before);

    // Changes the library could not deliver: named, and the enable tag's state acts.
    FakeTags::Get(QStringLiteral("V")).value = 2;
    FakeTags::Get(QStringLiteral("ENA")).value = 1;
    FakeTags::lost = {{FakeTags::Get(QStringLiteral("TRG")).handle, 1, 7},
                      {FakeTags::Get(QStringLiteral("ENA")).handle, 2, 1}};
    FakeTags::notices = {
        QStringLiteral("the runtime sent change 2147483659 after 12; its changes are read afresh")};
    PassSeconds(3);
    EXPECT_EQ(
        lines(QStringLiteral(" | Warning | Ledgrix.System | 7 changes of TRG were not recorded: the saver "
                             "could not keep up.")),
        1)
        << log.join(u'\n').toStdString();
    EXPECT_EQ(
        lines(QStringLiteral(" | Warning | Ledgrix.System | A change of ENA was not recorded: the "
                             "runtime's change numbers could not be right, and its tags were read afresh.")),
        1);
    EXPECT_EQ(
        lines(QStringLiteral(" | Warning | Ledgrix.System | ENA=1 when read after changes that were not "
                             "recorded: acted on.")),
        1);
    EXPECT_EQ(
        lines(QStringLiteral(" | Warning | Ledgrix.System | the runtime sent change 2147483659 after 12; "
                             "its changes are read afresh")),
        1);
    // More of them within 10 s: summed up, not a line a pass.
    for (const uint32_t n : {5, 4}) {
        FakeTags::lost = {{FakeTags::Get(QStringLiteral("TRG")).handle, 1, n}};
        PassSeconds(2);
    }
    EXPECT_EQ(lines(QStringLiteral("changes of TRG were not recorded")), 1);
    PassSeconds(5);
    EXPECT_EQ(lines(QStringLiteral(" | 9 changes of TRG were not recorded: the saver could not keep up.")),
              1);
    EXPECT_FALSE(g.R().IsDisableDBAppend);
    EXPECT_GE(rows(), before + 1);
    EXPECT_TRUE(ReadFile(QStringLiteral("G.csv")).endsWith("2\r\n"));  // not the trigger's moment

    FakeTags::Change(QStringLiteral("STOP"), 1, false, 1);
    FakeTags::Deliver();
    EXPECT_THROW(PassSeconds(1), ProgramExit);
    EXPECT_EQ(lines(QStringLiteral(" | Message | Ledgrix.System | Set STOP=1")), 1)
        << log.join(u'\n').toStdString();
    EXPECT_EQ(FakeTags::Get(QStringLiteral("STOP")).value, 0);
}

// The saver starts: the state each advise finds only primes the trigger and the purge tag (one
// that is set is named), and leaves the enable and stop tags as start-up read them; the first
// change after that acts.
TEST_F(MainLoopTest, TheStateFoundAtStartPrimesAndTheFirstChangeActs) {
    ProgramState& st = State();
    st.dbSLiveAlone = 1;
    Services().GetFieldValues = [](int16_t group) { GetFieldValues(group); };
    SaveGroupRecord& g = CsvGroup(QStringLiteral("G"));
    DefineTag(g.S().dbSTriggerTag, QStringLiteral("TRG"), 5);
    DefineTag(g.S().dbSPurgeTag, QStringLiteral("PG"), 1);
    DefineTag(g.S().dbSEnableTag, QStringLiteral("ENA"), 1);
    DefineTag(st.StopTag, QStringLiteral("STOP"), 2);
    LinkUp();
    FakeTags::Deliver();
    LedgrixRuntime::Pass(LedgrixRuntime::PassForm::Loop);
    EXPECT_EQ(
        log.filter(QStringLiteral(" | Warning | Ledgrix.G | TRG=5 when first heard: a trigger found set "
                                  "records nothing."))
            .size(),
        1)
        << log.join(u'\n').toStdString();
    EXPECT_EQ(
        log.filter(QStringLiteral(" | Warning | Ledgrix.G | PG=1 when first heard: a purge request found "
                                  "set purges nothing."))
            .size(),
        1);
    EXPECT_TRUE(log.filter(QStringLiteral("ENA=")).isEmpty());
    EXPECT_EQ(FakeTags::Get(QStringLiteral("STOP")).value, 2);
    EXPECT_TRUE(ReadFile(QStringLiteral("G.csv")).isEmpty());

    FakeTags::Change(QStringLiteral("TRG"), 7001);
    FakeTags::Deliver();
    LedgrixRuntime::Pass(LedgrixRuntime::PassForm::Loop);
    EXPECT_EQ(ReadFile(QStringLiteral("G.csv")), QByteArray("7\r\n"));
    EXPECT_EQ(log.filter(QStringLiteral(" | Message | Ledgrix.G | TRG=7001")).size(), 1);
}

// A stop that comes in one turn with other changes ends the saver: the trigger change before it
// records, the one after it is named at the end, and so are the changes still in the queue at an
// end by the system.
TEST_F(MainLoopTest, AStopNamesTheTriggerChangesItLeavesUnrecorded) {
    ProgramState& st = State();
    st.dbSLiveAlone = 1;
    ProgramHooks::SetExit([](int code) { LedgrixMain::sysExit(static_cast<int16_t>(code)); });
    Services().GetFieldValues = [](int16_t group) { GetFieldValues(group); };
    SaveGroupRecord& g = CsvGroup(QStringLiteral("G"));
    DefineTag(g.S().dbSTriggerTag, QStringLiteral("TRG"));
    DefineTag(st.StopTag, QStringLiteral("STOP"));
    LinkUp();
    FakeTags::Deliver();
    LedgrixRuntime::Pass(LedgrixRuntime::PassForm::Loop);
    for (const auto& [tag, value] : std::vector<std::pair<const char*, double>>{
             {"TRG", 5001}, {"STOP", 1}, {"STOP", 0}, {"TRG", 5002}, {"TRG", 0}, {"TRG", 5003}})
        FakeTags::Change(QLatin1String(tag), value);
    FakeTags::Deliver();
    EXPECT_THROW(LedgrixRuntime::Pass(LedgrixRuntime::PassForm::Loop), ProgramExit);
    EXPECT_EQ(ReadFile(QStringLiteral("G.csv")), QByteArray("7\r\n"));
    EXPECT_TRUE(LogHas(QStringLiteral(" | Message | Ledgrix.System | Set STOP=1")));
    EXPECT_EQ(FakeTags::Get(QStringLiteral("STOP")).writesLeftOut, 1);  // it holds 0 already
    EXPECT_EQ(log.filter(QStringLiteral(" | Warning | Ledgrix.G | 2 changes of TRG came before the end and "
                                        "were not recorded (5002, 5003)."))
                  .size(),
              1)
        << log.join(u'\n').toStdString();

    // An end by the system (a signal, the window closed) names the changes still in the queue,
    // but not a trigger's first value, which only primes it.
    log.clear();
    InitxTagQueue();
    FakeTags::callback = &TagChangeCallback;
    g.R().LastdbSTriggerTagValue = -9999.99;
    FakeTags::Change(QStringLiteral("TRG"), 5004);
    FakeTags::Change(QStringLiteral("TRG"), 5005);
    FakeTags::Deliver();
    EXPECT_THROW(LedgrixMain::sysExit(-1), ProgramExit);
    EXPECT_EQ(
        log.filter(QStringLiteral(" | Warning | Ledgrix.G | A change of TRG came before the end and was "
                                  "not recorded (5005)."))
            .size(),
        1)
        << log.join(u'\n').toStdString();
    EXPECT_EQ(log.filter(QStringLiteral("not recorded")).size(), 1);
}

// The lost-link question holds up nothing: a group records on while it waits, and one question
// waits at a time. Cancel goes on; OK, however late it comes, ends the saver on the question,
// which the log names once.
TEST_F(MainLoopTest, TheLostLinkQuestionWaitsBesideTheRecordsForItsAnswer) {
    State().dbSLiveAlone = 1;
    Services().GetFieldValues = [](int16_t group) { GetFieldValues(group); };
    const TestClockScope clock;
    SaveGroupRecord& g = CsvGroup(QStringLiteral("G1"));
    g.S().SaveTimeInterval = g.R().SaveTimeInterval = 1;
    g.R().TargetSaveTime = DateUtil::Now();
    LinkUp();
    boxes.holdOpened = true;
    SetLinkState(false, true);
    PassSeconds(3);
    SetLinkState(false, true);
    ASSERT_EQ(boxes.unanswered.size(), 1u);
    EXPECT_EQ(ReadFile(QStringLiteral("G1.csv")).count("\r\n"), 3);
    boxes.unanswered[0](MsgAnswer::Cancel);
    PassSeconds(1);
    SetLinkState(false, true);
    ASSERT_EQ(boxes.unanswered.size(), 2u);
    PassSeconds(2);
    EXPECT_EQ(ReadFile(QStringLiteral("G1.csv")).count("\r\n"), 6);
    ProgramHooks::SetExit([](int code) { LedgrixMain::sysExit(static_cast<int16_t>(code)); });
    log.clear();
    EXPECT_THROW(boxes.unanswered[1](MsgAnswer::Ok), ProgramExit);
    EXPECT_EQ(log.filter(QStringLiteral(" | Error | Ledgrix.System | Connect to Hexvane is failure! Will you "
                                        "close the program?"))
                  .size(),
              1)
        << log.join(u'\n').toStdString();
}

// A trigger whose advise the runtime refuses is named once, kept by the library (made again without
// waiting) and named again once it is heard, and records again; a connection on which its kept
// advise is refused says so in the line that calls the link back. An advise that then flaps
// (refused and taken again within a minute) has one line as it begins and a summary a minute on.
TEST_F(MainLoopTest, AnAdviseRefusedIsNamedHeardAgainAndItsFlappingSummedUp) {
    State().dbSLiveAlone = 1;
    Services().GetFieldValues = [](int16_t group) { GetFieldValues(group); };
    const TestClockScope clock;
    SaveGroupRecord& g = CsvGroup(QStringLiteral("TRG"));
    DefineTag(g.S().dbSTriggerTag, QStringLiteral("TRG"));
    FakeTags::Tag& trg = FakeTags::Get(QStringLiteral("TRG"));
    trg.refuseAdvise = true;
    LinkUp();
    g.R().LastdbSTriggerTagValue = 0;
    const auto lines = [this](const char* text) { return log.filter(QLatin1String(text)).size(); };
    for (const int seconds : {1, 11}) {
        PassSeconds(seconds);
        EXPECT_EQ(lines(" | Warning | Ledgrix.System | TRG is not heard: the runtime refused its advise"), 1)
            << log.join(u'\n').toStdString();
    }
    EXPECT_EQ(FakeTags::advised.size(), 1u);  // kept, not made again

    trg.refuseAdvise = false;
    PassSeconds(6);
    EXPECT_EQ(lines(" | Message | Ledgrix.System | TRG is heard again"), 1);
    ASSERT_EQ(FakeTags::advised.size(), 1u);
    trg.value = 1;
    FakeTags::callback(g.S().dbSTriggerTag.Handle(), g.S().dbSTriggerTag.UserParm);
    PassSeconds(1);
    EXPECT_EQ(ReadFile(QStringLiteral("TRG.csv")).count("\r\n"), 1);

    // A new connection, a minute on, whose runtime refuses the kept advise.
    log.clear();
    g_clockMs += 61000;
    trg.refuseAdvise = true;
    FakeTags::generation = 2;
    PassSeconds(1);
    EXPECT_EQ(lines("TRG is not heard: the runtime refused its advise"), 1);
    EXPECT_EQ(lines(" | Message | Ledgrix.System | The link to Hexvane is back; it was lost for 0 s. Not "
                    "heard: TRG."),
              1)
        << log.join(u'\n').toStdString();
    EXPECT_EQ(lines("is heard again"), 0);
    // The library makes it on its own: named at the next pass, before the records it brings.
    trg.refuseAdvise = false;
    LedgrixRuntime::Pass(LedgrixRuntime::PassForm::Loop);
    EXPECT_EQ(lines(" | Message | Ledgrix.System | TRG is heard again"), 1);

    log.clear();
    for (int k = 0; k < 5; ++k) {
        trg.refuseAdvise = true;
        PassSeconds(5);
        trg.refuseAdvise = false;
        PassSeconds(1);
    }
    EXPECT_EQ(lines(" | Warning | Ledgrix.System | TRG is not heard again: the runtime keeps refusing its "
                    "advise, and further refusals are summed up."),
              1)
        << log.join(u'\n').toStdString();
    EXPECT_EQ(log.size(), 1);
    PassSeconds(40);
    const QStringList summary =
        log.filter(QStringLiteral(" | Warning | Ledgrix.System | TRG was not heard 5 more "
                                  "times from "));
    ASSERT_EQ(summary.size(), 1) << log.join(u'\n').toStdString();
    EXPECT_TRUE(summary[0].endsWith(QStringLiteral(
        " in all, and was heard again each time; its changes in those times may have been missed.")));
}

// A runtime that keeps sending what cannot be read: the link is lost and back again and again.
// The first outage is told in full, the first one counted after it in one line when it happens;
// the later ones of the same reason are summed up from the first of them a minute on, whether
// the outages go on or not, when another reason comes, and at the end. The alive tag is still
// written on every connection.
TEST_F(MainLoopTest, RepeatedOutagesOfOneReasonAreSummedUpInOneLine) {
    ProgramState& st = State();
    st.dbSLiveAlone = 1;
    const TestClockScope clock;
    SaveGroupRecord& g = CsvGroup(QStringLiteral("TRG"));
    DefineTag(g.S().dbSTriggerTag, QStringLiteral("TRIG"));
    DefineTag(st.AliveTag, QStringLiteral("ALIVE"));
    LinkUp();
    const QString unreadable = QStringLiteral("the runtime sent a line that cannot be read");
    FakeTags::faultText = unreadable;
    const auto pass = [] { LedgrixRuntime::Pass(LedgrixRuntime::PassForm::Loop); };
    // Lost for 2 s, then a new connection; when it was lost.
    const auto outage = [&pass] {
        const QString lost = WriterUtil::LogTime(DateUtil::Now());
        FakeTags::linkLost = true;
        ++FakeTags::faultNumber;
        pass();
        g_clockMs += 2000;
        FakeTags::linkLost = false;
        ++FakeTags::generation;
        pass();
        g_clockMs += 1000;
        return lost;
    };
    const auto lines = [this](const QString& text) { return log.filter(text).size(); };
    const QString keepsFailing =
        QStringLiteral(" | Warning | Ledgrix.System | The link to Hexvane was lost again [") + unreadable +
        QStringLiteral(
            "]: it keeps failing, and further losses for this reason are "
            "summed up.");
    QString firstCounted;
    for (int k = 0; k < 4; ++k) {
        const QString lost = outage();
        if (k == 1) firstCounted = lost;
        EXPECT_EQ(lines(keepsFailing), k == 0 ? 0 : 1);
    }
    // Lost and made again between two passes.
    ++FakeTags::faultNumber;
    ++FakeTags::generation;
    pass();
    EXPECT_EQ(lines(QStringLiteral("Ledgrix can not connect with Hexvane!")), 1)
        << log.join(u'\n').toStdString();
    EXPECT_EQ(lines(QStringLiteral("Error Description = ") + unreadable), 1);
    EXPECT_EQ(lines(QStringLiteral("The link to Hexvane is back")), 1);
    EXPECT_EQ(lines(QStringLiteral("may have been missed")), 1);
    EXPECT_EQ(lines(QStringLiteral("ALIVE = 1")), 1);
    EXPECT_EQ(FakeTags::Get(QStringLiteral("ALIVE")).valueWrites, 5);
    EXPECT_EQ(lines(QStringLiteral("more time")), 0);

    g_clockMs += 61000;
    pass();
    pass();
    const QStringList summary = log.filter(
        QStringLiteral(" | Warning | Ledgrix.System | The link to Hexvane was lost 4 more times from "));
    ASSERT_EQ(summary.size(), 1) << log.join(u'\n').toStdString();
    EXPECT_TRUE(summary[0].contains(QStringLiteral(" from ") + firstCounted + QStringLiteral(" to ")))
        << summary[0].toStdString();
    EXPECT_TRUE(
        summary[0].endsWith(QStringLiteral(" [") + unreadable +
                            QStringLiteral("], for 6 s in all, and came back each time; changes of the "
                                           "trigger tags may have been missed.")))
        << summary[0].toStdString();

    // 150 s of outages every 3 s: one line as they begin, a summary every minute while they go on.
    log.clear();
    for (int k = 0; k < 50; ++k) outage();
    EXPECT_EQ(lines(QStringLiteral("Ledgrix can not connect with Hexvane!")), 1);
    EXPECT_EQ(lines(keepsFailing), 1);
    EXPECT_EQ(lines(QStringLiteral("more times from ")), 2) << log.join(u'\n').toStdString();
    g_clockMs += 61000;
    pass();
    EXPECT_EQ(lines(QStringLiteral("more times from ")), 3);

    // Told in full again a minute on; another reason ends a series, and so does the end.
    log.clear();
    outage();
    outage();
    FakeTags::faultText = QStringLiteral("the runtime ended the connection");
    outage();
    outage();
    st.dbSLogDisable = 0;
    Saver().LogFileStreamSet = true;
    EXPECT_THROW(LedgrixMain::sysExit(-1), ProgramExit);
    EXPECT_EQ(lines(QStringLiteral("Ledgrix can not connect with Hexvane!")), 2)
        << log.join(u'\n').toStdString();
    EXPECT_EQ(lines(QStringLiteral("Error Description = the runtime ended the connection")), 1);
    const QStringList once = log.filter(QStringLiteral("The link to Hexvane was lost 1 more time from "));
    ASSERT_EQ(once.size(), 2);
    EXPECT_TRUE(once[1].contains(QStringLiteral("[the runtime ended the connection]")));
    EXPECT_EQ(log.indexOf(once[1]) + 1,
              log.indexOf(log.filter(QStringLiteral("Ledgrix is closed.")).value(0)));
}

// A runtime that hangs: once the library tells that the link is lost, a cyclic group goes on
// recording every slot with the failed-read values, and its fields cost no call of the library,
// however many they are.
TEST_F(MainLoopTest, WhileTheLinkIsLostRecordsGoOnAndCostNoCallPerField) {
    State().dbSLiveAlone = 1;
    Services().GetFieldValues = [](int16_t group) { GetFieldValues(group); };
    const TestClockScope clock;
    SaveGroupRecord& g = CsvGroup(QStringLiteral("FAST"));
    for (int k = 0; k < 20; ++k) AddValueField(g, QStringLiteral("F%1").arg(k), QStringLiteral("T%1").arg(k));
    xField& ghost = g.F(++g.FieldCount);
    ghost.TagName = QStringLiteral("GHOST");
    ghost.TagType = QStringLiteral("VALUE");
    ghost.TagID = -1;
    EveryQuarterSecond(g);
    DatetimeWithMilliSeconds start;
    start.SetNow();
    g.R().SetupNextTargetSaveTimeWithMilliSeconds(start);
    LinkView::Online();
    FakeTags::linkLost = true;
    const int reads = FakeTags::readCalls, finds = FakeTags::findCalls;
    for (int k = 0; k < 40; ++k) {
        LedgrixRuntime::Pass(LedgrixRuntime::PassForm::Loop);
        g_clockMs += 50;
    }
    EXPECT_EQ(FakeTags::readCalls, reads);
    EXPECT_EQ(FakeTags::findCalls, finds);
    const QList<QByteArray> records = ReadFile(QStringLiteral("FAST.csv")).split('\n');
    ASSERT_EQ(records.size(), 9) << log.join(u'\n').toStdString();  // 8 slots in 2 s, and the end
    EXPECT_EQ(records[0], QByteArray("0,") + QByteArray("0,").repeated(20) + "-1\r");
}
