// A MYSQL group on the test MariaDB server (through ODBC): records, update and purge. The
// server comes from the test command (LEDGRIX_TEST_MYSQL_*); in CI a missing server is a failure.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QThread>

#include "common/Numbers.h"
#include "saver/writers/KeptRecords.h"
#include "saver/writers/WriterUtil.h"
#include "tests/saver/writers/WriterFixture.h"
#include "tests/support/Hostile.h"
#include "tests/support/SilentServer.h"
#include "tests/support/StallingLink.h"
#include "tests/support/TestMariaDb.h"

namespace {

QString Env(const char* name) {
    return QString::fromLocal8Bit(qgetenv(name));
}

class MySQLWriterTest : public WriterFixture {
  protected:
    void SetUp() override {
        WriterFixture::SetUp();
        if (Env("LEDGRIX_TEST_MYSQL_HOST").isEmpty()) {
            if (!Env("CI").isEmpty())
                FAIL() << "LEDGRIX_TEST_MYSQL_* is not set: no MariaDB server for the tests";
            GTEST_SKIP() << "no MariaDB server (LEDGRIX_TEST_MYSQL_* not set)";
        }
        table = QStringLiteral("w_%1").arg(QCoreApplication::applicationPid());
        SaveGroupRecord& g = AccessGroup(1, QString(), table);
        xSvcSettings& s = g.S();
        s.dbFullPath.clear();
        s.dbDBTypeName = QStringLiteral("MYSQL");
        s.dbProvider = QStringLiteral("MSDASQL.1");
        s.dbDriver = QStringLiteral("{MySQL ODBC 3.51 Driver}");
        s.dbNoTableNameDelimiter = s.dbNoFieldNameDelimiter = true;
        s.dbUserID = Env("LEDGRIX_TEST_MYSQL_USER");
        s.dbPassword = Env("LEDGRIX_TEST_MYSQL_PASSWORD");  // holds ";" and a quote
        s.dbInitialCatalog = Env("LEDGRIX_TEST_MYSQL_DATABASE");
        s.dbDataSource = Env("LEDGRIX_TEST_MYSQL_HOST") + u':' + Env("LEDGRIX_TEST_MYSQL_PORT");
        AddField(g, QStringLiteral("T"), QStringLiteral("^DATETIME"), QString());
        AddField(g, QStringLiteral("Flow"), QStringLiteral("F1"), QStringLiteral("VALUE")).DecimalPlaces = 1;
        AddField(g, QStringLiteral("Note"), QStringLiteral("N1"), QStringLiteral("MSG"));
        Exec(QStringLiteral("CREATE TABLE ") + table +
             QStringLiteral(" (T DATETIME, Flow DOUBLE, Note VARCHAR(40))"));
        log.clear();  // the first preparation met no table yet
    }
    void TearDown() override {
        if (!table.isEmpty()) Exec(QStringLiteral("DROP TABLE IF EXISTS ") + table);
        WriterFixture::TearDown();
    }
    // Runs a statement on the group's connection (opened by the writers when needed).
    QStringList Exec(const QString& sql) {
        int16_t index = 1;
        xRuntimeInfo& r = State().Group(1).R();
        if (!r.conn || r.conn->State() != ado::adStateOpen) ado::WaitFor(PrepareDB(index, false));
        ado::Recordset rs;
        rs.CursorLocation = ado::adUseClient;
        rs.Open(sql, *r.conn);
        QStringList rows;
        for (; rs.State() == ado::adStateOpen && !rs.EOF_(); rs.MoveNext())
            rows << rs.Value(QStringLiteral("T"))
                            .toDateTime()
                            .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) +
                        u'|' + rs.Value(QStringLiteral("Flow")).toString() + u'|' +
                        rs.Value(QStringLiteral("Note")).toString();
        return rows;
    }
    QStringList Table() {
        return Exec(QStringLiteral("SELECT * FROM ") + table + QStringLiteral(" ORDER BY T"));
    }
    void Record(double t, double flow, const QString& note) {
        onReadValues = [flow, note](int16_t g) {
            State().Group(g).F(2).TagValue = flow;
            State().Group(g).F(3).TagMessage = note;
        };
        ado::WaitFor(DBAppend(1, t));
    }

    QString table;
};

TEST_F(MySQLWriterTest, RecordsUpdatesAndPurgeRunOnTheServer) {
    const double today = DateUtil::Today();
    const QString d0 = DateUtil::Format(today - 3, QStringLiteral("yyyy-MM-dd"));
    const QString d1 = DateUtil::Format(today, QStringLiteral("yyyy-MM-dd"));
    Record(today - 3 + 0.25, 1.25, QStringLiteral("it's old"));
    Record(today + 0.5, 2, QStringLiteral("new"));
    EXPECT_EQ(CountLog(QStringLiteral("Fail")), 0) << log.join(u'\n').toStdString();
    EXPECT_EQ(Table(), (QStringList{d0 + QStringLiteral(" 06:00:00|1.2|it's old"),
                                    d1 + QStringLiteral(" 12:00:00|2|new")}));

    State().Group(1).S().dbSWriteMode = 2;  // update: the latest row changes
    Record(today + 0.75, 9, QStringLiteral("upd"));
    EXPECT_EQ(CountLog(QStringLiteral("Update Database, SQL Command:Update ")), 1)
        << log.join(u'\n').toStdString();
    EXPECT_EQ(Table(), (QStringList{d0 + QStringLiteral(" 06:00:00|1.2|it's old"),
                                    d1 + QStringLiteral(" 18:00:00|9|upd")}));

    ado::WaitFor(PurgeDatabase(1, 1));
    EXPECT_EQ(CountLog(QStringLiteral("Purge Action! PurgeKeepDays=1")), 1) << log.join(u'\n').toStdString();
    EXPECT_EQ(Table(), QStringList{d1 + QStringLiteral(" 18:00:00|9|upd")});
    ado::WaitFor(PurgeDatabase(1, -2));
    EXPECT_TRUE(Table().isEmpty());
}

TEST_F(MySQLWriterTest, MessagesReachTheServerAsTheyWere) {
    const double today = DateUtil::Today();
    const QStringList notes = {QStringLiteral("C:\\temp\\new"), QStringLiteral("end\\"),
                               QStringLiteral("x\\',999) -- "), QStringLiteral("?{fn UCASE('a')}%_")};
    for (int i = 0; i < notes.size(); ++i) Record(today + (i + 1) / 24.0, i, notes[i]);
    EXPECT_EQ(CountLog(QStringLiteral("Fail")), 0) << log.join(u'\n').toStdString();
    const QStringList rows = Table();
    ASSERT_EQ(rows.size(), notes.size());
    for (int i = 0; i < notes.size(); ++i)
        EXPECT_EQ(rows[i].section(u'|', 1), QString::number(i) + u'|' + notes[i]);
}

TEST_F(MySQLWriterTest, HostileMessagesAndValuesAreStoredExactlyOrRefused) {
    Hostile h;
    SCOPED_TRACE(h.Seed());
    State().Group(1).F(3).TagMessageLength = 40;
    const double today = DateUtil::Today();
    int nulls = 0;
    const int rounds = Hostile::Rounds(30);
    for (int round = 0; round <= rounds; ++round) {
        // First a round that once failed (seed 4251430465): the cut at 40 falls inside a
        // character pair, after a TAB and U+0001, beside a NaN value.
        const double v = round == 0 ? std::nan("") : h.Number();
        const QString note = round == 0 ? QStringLiteral(
                                              "}?}#\u00e9Data Source=xData Source=x?'PWD=\t\u0001"
                                              "\U0001F600=\n....\\[\\'")
                                        : h.Text(20);
        log.clear();
        Record(today + round / 86400.0, v, note);
        if (CountLog(QStringLiteral("Fail!!")) > 0) {  // refused and logged
            ASSERT_NE(round, 0) << log.join(u'\n').toStdString();
            continue;
        }
        nulls += std::isfinite(v) ? 0 : 1;
        const double flow =
            std::isfinite(v) ? Numbers::NumberText(Numbers::RoundHalfEven(v, 1)).toDouble() : 0;
        QString stored = note.left(40);
        if (stored.size() < note.size() && stored.back().isHighSurrogate()) stored.chop(1);  // no half pair
        ASSERT_EQ(Table().last().section(u'|', 1), QVariant(flow).toString() + u'|' + stored)
            << "value " << v << " note " << note.toStdString();
    }
    Table();  // opens the connection again after a refused record
    ado::Recordset rs;
    rs.CursorLocation = ado::adUseClient;
    rs.Open(QStringLiteral("SELECT COUNT(*) AS n FROM ") + table + QStringLiteral(" WHERE Flow IS NULL"),
            *State().Group(1).R().conn);
    EXPECT_EQ(rs.Value(QStringLiteral("n")).toInt(), nulls);
}

// The group's server reached through a link of the test's; its calls time out after a second.
class StalledServerTest : public MySQLWriterTest {
  protected:
    void SetUp() override {
        MySQLWriterTest::SetUp();
        if (IsSkipped() || HasFailure()) return;
        ado::SetDefaultTimeouts(1, 1);
        State().Group(1).R().conn.reset();
    }
    void TearDown() override {
        ado::SetDefaultTimeouts(0, 0);
        xSvcSettings& s = State().Group(1).S();
        s.dbDataSource = Env("LEDGRIX_TEST_MYSQL_HOST") + u':' + Env("LEDGRIX_TEST_MYSQL_PORT");
        State().Group(1).R() = xRuntimeInfo{};
        MySQLWriterTest::TearDown();
    }
    template <typename Link>
    void Through(const Link& link) {
        State().Group(1).S().dbDataSource = link.Address();
    }
    // Runs the work that waits for the server until the group's target is free.
    bool AwaitGroup(int timeoutMs) {
        const xRuntimeInfo& r = State().Group(1).R();
        QElapsedTimer t;
        t.start();
        while (r.IsTargetBusy() && t.elapsed() < timeoutMs) {
            ado::WaitForReadyWork(20);
            ado::ResumeWork();
        }
        return !r.IsTargetBusy();
    }
    // An address where nothing listens: a connection is refused at once.
    static QString ClosedAddress() {
        int port = 0;
        const int fd = linktest::Listen(port);
        ::close(fd);
        return QStringLiteral("127.0.0.1:%1").arg(port);
    }
    static int Entries(const QString& folder) {
        return static_cast<int>(
            QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).size());
    }
};

TEST_F(StalledServerTest, AWriteGivenUpAfterItsTimeoutIsOfUnknownOutcomeAndTheCallerIsFreeMeanwhile) {
    StallingLink link(TestMariaDb::Host(), TestMariaDb::Port());
    Through(link);
    const double today = DateUtil::Today();
    Record(today + 0.25, 1, QStringLiteral("answered"));
    ASSERT_EQ(CountLog(QStringLiteral("| Append to Database")), 1) << log.join(u'\n').toStdString();

    link.StopAnswers();
    log.clear();
    onReadValues = [](int16_t g) { State().Group(g).F(2).TagValue = 2; };
    DBAppend(1, today + 0.5).Detach();
    const xRuntimeInfo& r = State().Group(1).R();
    EXPECT_TRUE(r.IsDBAppending());  // with the server: the caller is free
    EXPECT_FALSE(r.RecordWithServer.isEmpty());
    ASSERT_TRUE(AwaitGroup(10000));
    ASSERT_EQ(log.size(), 2) << log.join(u'\n').toStdString();
    EXPECT_TRUE(log[0].contains(QStringLiteral(" | Fail!! Append to Database, SQL Command:Insert Into ")));
    EXPECT_TRUE(log[0].endsWith(WriterUtil::OutcomeUnknownNote())) << log[0].toStdString();
    EXPECT_TRUE(log[1].startsWith(QStringLiteral("Error Description = Timeout expired")));
    EXPECT_EQ(r.NumRecordsSaved, 1);

    // The server did write it: the outcome was not known.
    State().Group(1).S().dbDataSource =
        Env("LEDGRIX_TEST_MYSQL_HOST") + u':' + Env("LEDGRIX_TEST_MYSQL_PORT");
    State().Group(1).R().ServerCalls.clear();
    EXPECT_EQ(Table().size(), 2);
}

TEST_F(StalledServerTest, ATableListingWithoutAnswerIsTheGroupsFailedPreparationAndItsConnectionIsNotUsed) {
    StallingLink link(TestMariaDb::Host(), TestMariaDb::Port());
    link.StopAnswersAfter("information_schema");
    Through(link);
    EXPECT_NO_THROW(ado::WaitFor(PrepareDB(1, false)));
    EXPECT_TRUE(link.Stopped());
    EXPECT_EQ(CountLog(QStringLiteral("| PrepareDB Fail! Append to Database")), 1)
        << log.join(u'\n').toStdString();
    EXPECT_TRUE(log.last().startsWith(QStringLiteral("Error Description = Timeout expired")));

    // The next record prepares again (the server now refuses at once), and its statement, which
    // never left, is a plain failure.
    State().Group(1).S().dbDataSource = ClosedAddress();
    log.clear();
    Record(DateUtil::Today(), 1, QStringLiteral("x"));
    EXPECT_EQ(CountLog(QStringLiteral("| PrepareDB Fail! Append to Database")), 1)
        << log.join(u'\n').toStdString();
    EXPECT_EQ(CountLog(QStringLiteral("| Fail!! Append to Database")), 1);
    EXPECT_EQ(CountLog(WriterUtil::OutcomeUnknownNote()), 0);
}

TEST_F(StalledServerTest, CallsGivenUpOnAServerThatTricklesItsGreetingStayFew) {
    TricklingServer trickling(100);
    Through(trickling);
    const int threads = Entries(QStringLiteral("/proc/self/task"));
    const int fds = Entries(QStringLiteral("/proc/self/fd"));
    QElapsedTimer t;
    t.start();
    const xRuntimeInfo& r = State().Group(1).R();
    while (CountLog(QStringLiteral("have not come back from the server")) == 0 && t.elapsed() < 60000) {
        if (!r.TargetTurn.Held()) PrepareDB(1, false).Detach();
        ado::WaitForReadyWork(100);
        ado::ResumeWork();
    }
    // Each opening given up is left to the driver; at most three of them, then no new one.
    EXPECT_EQ(trickling.Accepted(), 3);
    EXPECT_LE(Entries(QStringLiteral("/proc/self/task")), threads + 3);
    EXPECT_LE(Entries(QStringLiteral("/proc/self/fd")), fds + 6);
    EXPECT_EQ(CountLog(QStringLiteral("have not come back from the server")), 1)
        << log.join(u'\n').toStdString();
}

TEST_F(StalledServerTest, AnOpeningGivenUpDoesNotShutItsGroupOutOnceTheServerAnswers) {
    TricklingServer trickling(100);
    Through(trickling);
    ado::WaitFor(PrepareDB(1, false));
    ASSERT_EQ(CountLog(QStringLiteral("Error Description = Timeout expired")), 1)
        << log.join(u'\n').toStdString();
    // The server answers again; the next attempt comes one connection timeout after the failure,
    // while the call given up is still with the trickling peer.
    State().Group(1).S().dbDataSource =
        Env("LEDGRIX_TEST_MYSQL_HOST") + u':' + Env("LEDGRIX_TEST_MYSQL_PORT");
    QThread::msleep(1100);
    log.clear();
    ado::WaitFor(PrepareDB(1, false));
    EXPECT_EQ(CountLog(QStringLiteral("| PrepareDB OK!")), 1) << log.join(u'\n').toStdString();
}

TEST_F(StalledServerTest,
       AnOpeningRefusedAtOnceIsTriedAgainAtTheNextRecordOneTimedOutAConnectionTimeoutLater) {
    State().Group(1).S().dbDataSource = ClosedAddress();
    ado::WaitFor(PrepareDB(1, false));
    ado::WaitFor(PrepareDB(1, false));
    EXPECT_EQ(CountLog(QStringLiteral("| PrepareDB Fail!")), 2);
    EXPECT_EQ(CountLog(QStringLiteral("the next is made at")), 0) << log.join(u'\n').toStdString();

    SilentServer silent;
    Through(silent);
    ado::SetDefaultTimeouts(2, 1);
    ado::WaitFor(PrepareDB(1, false));  // given up at its limit
    // A quarter of the connection timeout later the server is not asked yet.
    QThread::msleep(500);
    log.clear();
    ado::WaitFor(PrepareDB(1, false));
    EXPECT_EQ(CountLog(QStringLiteral("the next is made at")), 1) << log.join(u'\n').toStdString();
    // A connection timeout (2 s) after the failure it is asked again; it now refuses at once.
    QThread::msleep(1600);
    State().Group(1).S().dbDataSource = ClosedAddress();
    log.clear();
    ado::WaitFor(PrepareDB(1, false));
    EXPECT_EQ(CountLog(QStringLiteral("| PrepareDB Fail!")), 1);
    EXPECT_EQ(CountLog(QStringLiteral("the next is made at")), 0) << log.join(u'\n').toStdString();
}

// A fast group's record waits for its server while the schedule moves on: its CSV copy carries
// the record's own slot.
TEST_F(MySQLWriterTest, AFastGroupsCsvCopyCarriesTheSlotOfItsRecord) {
    SaveGroupRecord& g = State().Group(1);
    g.S().dbSIsSaveCSV = true;
    g.S().dbCSVFullPath = QStringLiteral("..\\Project\\P\\dat\\copy.csv");
    g.F(1).DatetimeFormatString = QStringLiteral("HH:mm:ss.ms");
    xRuntimeInfo& r = g.R();
    r.IsHighSpeedSaver = true;
    r.TargetSaveTimeWithMilliSeconds.SetTo(At(2024, 3, 5, 10, 0, 20), Numbers::Fixed4::FromDouble(250));
    // Another session holds the table, so the record waits for its server however fast it is.
    ado::Connection holder;
    holder.Open(TestMariaDb::ConnectionString());
    holder.Execute(QStringLiteral("LOCK TABLES ") + table + QStringLiteral(" WRITE"));
    ado::Task<void> record = DBAppend(1, kRecordTimeSentinel);
    ASSERT_FALSE(record.Done());
    r.TargetSaveTimeWithMilliSeconds.SetTo(At(2024, 3, 5, 10, 0, 20), Numbers::Fixed4::FromDouble(500));
    holder.Execute(QStringLiteral("UNLOCK TABLES"));
    ado::WaitFor(std::move(record));
    EXPECT_TRUE(ReadFile(QStringLiteral("Project/P/dat/copy.csv")).startsWith("10:00:20.250,"))
        << ReadFile(QStringLiteral("Project/P/dat/copy.csv")).toStdString();
}

// A fast group's slot kept in doubt: its time reads whole seconds in the table, where another slot
// of that second holds the same values. The table cannot tell them apart: it is written again, and
// named with its time and values.
TEST_F(MySQLWriterTest, AFastSlotInDoubtOnAWholeSecondColumnIsWrittenAndNamed) {
    QDir().mkpath(Path(QStringLiteral("kept")));
    KeptRecords::OpenAt(Path(QStringLiteral("kept/WS1.kept")), {int64_t{1} << 30, 1e6});
    SaveGroupRecord& g = State().Group(1);
    xRuntimeInfo& r = g.R();
    r.IsHighSpeedSaver = true;
    r.TargetSaveTimeWithMilliSeconds.SetTo(At(2024, 3, 5, 10, 0, 20), Numbers::Fixed4::FromDouble(250));
    Record(kRecordTimeSentinel, 1, QStringLiteral("a"));
    KeptRecords::DatabaseRecord slot;
    slot.moment.SetTo(At(2024, 3, 5, 10, 0, 20), Numbers::Fixed4::FromDouble(500));
    slot.milliseconds = true;
    slot.parts = RecordSql::BuildRecordParts(
        g, kRecordTimeSentinel, slot.moment.FormatString(QStringLiteral("yyyy/MM/dd HH:mm:ss.ms AMPM")),
        slot.moment.DateTime(), false);
    KeptRecords::KeepFailed(1, slot, true, {});
    log.clear();
    ado::WaitFor(KeptRecords::WriteAll(1));
    KeptRecords::Close();
    EXPECT_EQ(Table(), (QStringList{QStringLiteral("2024-03-05 10:00:20|1|a"),
                                    QStringLiteral("2024-03-05 10:00:20|1|a")}));
    EXPECT_EQ(CountLog(QStringLiteral(
                  "| Warning | Ledgrix.G1 | The kept record of G1 of 2024/03/05 10:00:20.500 AM may "
                  "have reached its table before its outcome was known and is written again")),
              1)
        << log.join(u'\n').toStdString();
    EXPECT_EQ(CountLog(QStringLiteral("Its values: '2024/03/05 10:00:20',1,'a'")), 1);
}

}  // namespace
