// Records that their targets do not take: kept in the workstation's store, written later in order
// with their own times and values, within the store's bounds, each once.
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <functional>
#include <memory>

#include "saver/writers/KeptRecords.h"
#include "tests/saver/writers/WriterFixture.h"

namespace {

class KeptRecordsTest : public WriterFixture {
  protected:
    void SetUp() override {
        WriterFixture::SetUp();
        ado::SetDefaultTimeouts(15, 1);  // a lock held by another program is waited for 1 s
        Sql(QStringLiteral("Project/P/dat/db1.mdb"),
            {QStringLiteral(
                "CREATE TABLE Log1 ([Time] DATETIME, Flow DOUBLE CHECK (Flow < 1000), Note TEXT)")});
        SaveGroupRecord& g = AccessGroup(1, QStringLiteral("db1.mdb"), QStringLiteral("Log1"));
        AddField(g, QStringLiteral("Time"), QStringLiteral("^DATETIME"), QStringLiteral("VALUE"));
        AddField(g, QStringLiteral("Flow"), QStringLiteral("FT1"), QStringLiteral("VALUE"));
        AddField(g, QStringLiteral("Note"), QStringLiteral("NT1"), QStringLiteral("MSG"));
        State().SaveGroupCount = 1;
        QDir().mkpath(Path(QStringLiteral("kept")));
        OpenStore();
    }
    void TearDown() override {
        KeptRecords::Close();
        ado::SetDefaultTimeouts(0, 0);
        WriterFixture::TearDown();
    }
    void OpenStore(KeptRecords::Bounds bounds = {int64_t{1} << 30, 1e6}) {
        KeptRecords::OpenAt(Path(QStringLiteral("kept/WS1.kept")), bounds);
    }
    xRuntimeInfo& R() { return State().Group(1).R(); }

    // A record of the example group at 09:00 and `second` seconds, with that flow.
    ado::Task<void> Start(int second, double flow) {
        onReadValues = [flow](int16_t g) {
            State().Group(g).F(2).TagValue = flow;
            State().Group(g).F(3).TagMessage = QStringLiteral("n%1").arg(flow);
        };
        return DBAppend(1, At(2024, 3, 5, 9, second / 60, second % 60));
    }
    void Record(int second, double flow) { ado::WaitFor(Start(second, flow)); }
    void WriteKept() { ado::WaitFor(KeptRecords::WriteAll(1)); }

    // The table's rows in the order they were written: time and flow.
    QStringList Rows(const QString& file = QStringLiteral("db1.mdb")) {
        return Sql(QStringLiteral("Project/P/dat/") + file,
                   {QStringLiteral("SELECT [Time], Flow FROM Log1 ORDER BY rowid")});
    }
    static QString Row(int second, int flow) {
        return QStringLiteral("2024-03-05 09:%1:%2|%3")
            .arg(second / 60, 2, 10, QLatin1Char('0'))
            .arg(second % 60, 2, 10, QLatin1Char('0'))
            .arg(flow);
    }

    // Another program holds the write lock of the group's file while it lives.
    std::unique_ptr<SqliteShell> Lock(const QString& relative = QStringLiteral("Project/P/dat/db1.mdb")) {
        auto shell = std::make_unique<SqliteShell>(Path(relative));
        shell->Write("BEGIN IMMEDIATE;\nSELECT 'held';\n");
        EXPECT_TRUE(shell->WaitForOutput("held", 10000));
        return shell;
    }
    static void Unlock(std::unique_ptr<SqliteShell>& shell) {
        shell->Write("COMMIT;\n");
        EXPECT_TRUE(shell->Finish(10000));
        shell.reset();
    }
    QString Log() const { return log.join(u'\n'); }
};

TEST_F(KeptRecordsTest, RecordsAFileDoesNotTakeAreKeptAndWrittenInOrderOnceItDoesOnceAnEpisode) {
    // With a CSV copy, whose kept lines are written with the records and not counted again.
    State().Group(1).S().dbSIsSaveCSV = true;
    State().Group(1).S().dbCSVFullPath = QStringLiteral("..\\Project\\P\\dat\\copy.csv");
    for (int episode = 0; episode < 2; ++episode) {
        SCOPED_TRACE(episode);
        const int t = episode * 10;
        std::unique_ptr<SqliteShell> other = Lock();
        ado::Task<void> first = Start(t + 1, t + 1);  // waits for the lock
        ASSERT_FALSE(first.Done());
        // Due while the target is busy: kept, so no loss; the first of the episode says why the
        // target is busy.
        Record(t + 2, t + 2);
        EXPECT_EQ(R().CountinuousOverrunCount, 0);
        ado::WaitFor(std::move(first));  // given up after the lock wait: its designed lines, and kept
        Record(t + 3, t + 3);            // goes behind the kept records, not tried
        // Tried again while the lock is held: each failure counted, none logged one by one. The
        // first write-back also writes the CSV copy's kept lines, and so tries the table twice.
        WriteKept();
        WriteKept();
        EXPECT_EQ(CountLog(QStringLiteral("| Error | Ledgrix. G1 | Fail!! Append to Database")), episode + 1)
            << Log().toStdString();
        EXPECT_EQ(CountLog(QStringLiteral("failed 3 more times")), episode);
        Unlock(other);
        WriteKept();
        // Summed up once the file takes them, before they are named written.
        EXPECT_EQ(CountLog(QStringLiteral("failed 3 more times")), episode + 1) << Log().toStdString();
        EXPECT_TRUE(log.filter(QStringLiteral("more times"))
                        .last()
                        .contains(QRegularExpression(QStringLiteral(
                            "^[^|]+ \\| Warning \\| Ledgrix\\.G1 \\| Writes of G1 failed 3 more "
                            "times from [^|]+ to [^|]+ and were not logged one by one; "
                            "their records were kept\\. The last failure: database is "
                            "locked"))))
            << Log().toStdString();
        EXPECT_LT(log.indexOf(log.filter(QStringLiteral("more times")).last()),
                  log.indexOf(log.filter(QStringLiteral("kept records of G1 written")).last()));
        Record(t + 4, t + 4);  // the target takes it at once
    }
    EXPECT_EQ(Rows(), (QStringList{Row(1, 1), Row(2, 2), Row(3, 3), Row(4, 4), Row(11, 11), Row(12, 12),
                                   Row(13, 13), Row(14, 14)}));
    EXPECT_EQ(Sql(QStringLiteral("Project/P/dat/db1.mdb"), {QStringLiteral("SELECT Note FROM Log1 LIMIT 1")}),
              QStringList{QStringLiteral("n1")});
    EXPECT_EQ(R().NumRecordsSaved, 8);
    EXPECT_EQ(ReadFile(QStringLiteral("Project/P/dat/copy.csv")).count("2024/3/5 09:00:"), 8);
    // Each episode: one line when its records start to be kept, one when they are written.
    EXPECT_EQ(CountLog(QStringLiteral(" | Warning | Ledgrix.G1 | Records of G1 are kept until its database "
                                      "takes them again: database is locked")),
              2)
        << Log().toStdString();
    EXPECT_EQ(CountLog(QStringLiteral("are kept")), 2);
    EXPECT_EQ(CountLog(QStringLiteral(" | Message | Ledgrix.G1 | 3 kept records of G1 written, from "
                                      "2024/03/05 09:00:01 AM to 2024/03/05 09:00:03 AM.")),
              1);
    EXPECT_EQ(CountLog(QStringLiteral("3 kept records of G1 written, from 2024/03/05 09:00:11 AM")), 1);
    EXPECT_EQ(CountLog(QStringLiteral("kept records of G1 written")), 2);
}

// A kill between the table's commit and the store's removal leaves records in the store that are
// in the table already: the next run looks them up by their time and writes each once.
TEST_F(KeptRecordsTest, KeptRecordsAreWrittenByTheNextRunEachOnce) {
    std::unique_ptr<SqliteShell> other = Lock();
    Record(1, 1);
    Record(2, 2);
    Record(3, 3);
    KeptRecords::AtExit();
    EXPECT_EQ(
        CountLog(QStringLiteral(" | Warning | Ledgrix.G1 | 3 kept records of G1 are still to be written; the "
                                "next run writes them when its database takes them.")),
        1);
    // Closed, with everything in its file: another program may open it now.
    EXPECT_FALSE(QFile::exists(Path(QStringLiteral("kept/WS1.kept-wal"))));
    Unlock(other);
    // The state a kill leaves after the commit of the first two: in the table, and in the store
    // marked as written perhaps.
    Sql(QStringLiteral("Project/P/dat/db1.mdb"),
        {QStringLiteral("INSERT INTO Log1 VALUES ('2024-03-05 09:00:01', 1, 'n1')"),
         QStringLiteral("INSERT INTO Log1 VALUES ('2024-03-05 09:00:02', 2, 'n2')")});
    Sql(QStringLiteral("kept/WS1.kept"), {QStringLiteral("UPDATE Kept SET Doubt = 1 WHERE Moment < "
                                                         "(SELECT max(Moment) FROM Kept)")});

    // What becomes of kept records is told also where no log file takes it.
    QStringList notices;
    ProgramHooks::SetNoticeLog([&](const QStringList& lines) {
        notices << lines;
        log << lines;
    });
    log.clear();
    OpenStore();
    EXPECT_EQ(
        CountLog(QStringLiteral("| Message | Ledgrix.G1 | 3 records of G1 kept by an earlier run, from "
                                "2024/03/05 09:00:01 AM to 2024/03/05 09:00:03 AM, are written when its "
                                "database takes them.")),
        1)
        << Log().toStdString();
    EXPECT_EQ(
        CountLog(QStringLiteral("| Warning | Ledgrix.G1 | 2 of the records of G1 kept by an earlier run "
                                "may have reached its table")),
        1);
    Record(4, 4);  // behind them
    WriteKept();
    EXPECT_EQ(Rows(), (QStringList{Row(1, 1), Row(2, 2), Row(3, 3), Row(4, 4)}));
    EXPECT_EQ(
        CountLog(QStringLiteral("| Message | Ledgrix.G1 | 2 kept records of G1 were in its table already")),
        1);
    EXPECT_EQ(
        CountLog(QStringLiteral("| Message | Ledgrix.G1 | 2 kept records of G1 written, from 2024/03/05 "
                                "09:00:03 AM to 2024/03/05 09:00:04 AM.")),
        1)
        << Log().toStdString();
    EXPECT_EQ(R().NumRecordsSaved, 2);
    KeptRecords::Close();  // the store is the saver's alone while it is open
    EXPECT_TRUE(Sql(QStringLiteral("kept/WS1.kept"), {QStringLiteral("SELECT * FROM Kept")}).isEmpty());
    EXPECT_EQ(notices.filter(QStringLiteral("kept by an earlier run")).size(), 1) << Log().toStdString();
    EXPECT_EQ(notices.filter(QStringLiteral("were in its table already")).size(), 1);
    EXPECT_EQ(notices.filter(QStringLiteral("written, from")).size(), 1);
    EXPECT_EQ(notices.filter(QStringLiteral("Append to Database")).size(), 0);
}

// Records in doubt are looked up by their time and every value: a row of another record of that
// second (of the group, or another group's in the same table) is not theirs. They are written in
// the order they were made, also within one second.
TEST_F(KeptRecordsTest, RecordsInDoubtAreKnownByTheirValuesAndWrittenInTheOrderMade) {
    std::unique_ptr<SqliteShell> other = Lock();
    ado::Task<void> first = Start(1, 1);  // waits for the lock
    Record(1, 2);                         // kept while the target is busy, before the first
    ado::WaitFor(std::move(first));
    Record(1, 3);
    Record(2, 4);
    KeptRecords::Close();
    Unlock(other);
    // A kill after the third reached the table; another group's record of the second after.
    Sql(QStringLiteral("Project/P/dat/db1.mdb"),
        {QStringLiteral("INSERT INTO Log1 VALUES ('2024-03-05 09:00:01', 3, 'n3')"),
         QStringLiteral("INSERT INTO Log1 VALUES ('2024-03-05 09:00:02', 7, 'other')")});
    Sql(QStringLiteral("kept/WS1.kept"), {QStringLiteral("UPDATE Kept SET Doubt = 1")});
    log.clear();
    OpenStore();
    WriteKept();
    EXPECT_EQ(Rows(), (QStringList{Row(1, 3), Row(2, 7), Row(1, 1), Row(1, 2), Row(2, 4)}));
    EXPECT_EQ(CountLog(QStringLiteral("| 1 kept records of G1 were in its table already")), 1)
        << Log().toStdString();
    EXPECT_EQ(CountLog(QStringLiteral("is written again")), 0);
}

// A record whose write waits over a second is in the store meanwhile, in doubt: taken, its row
// goes; under way with its target at the exit, it stays in doubt for the next run to look up.
TEST_F(KeptRecordsTest, ARecordThatWaitsIsInTheStoreMeanwhileAndInDoubtAtTheExit) {
    ado::SetDefaultTimeouts(15, 20);
    // The store is the saver's alone while it is open.
    const auto held = [&] {
        if (!KeptRecords::Store().IsOpen())
            return Sql(QStringLiteral("kept/WS1.kept"),
                       {QStringLiteral("SELECT Moment % 60000, Doubt FROM Kept")});
        QStringList rows;
        for (const KeptStore::Held& h : KeptRecords::Store().Holdings())
            rows << QStringLiteral("%1|%2").arg(h.first % 60000).arg(h.doubts);
        return rows;
    };
    for (const bool exit : {false, true}) {
        SCOPED_TRACE(exit);
        std::unique_ptr<SqliteShell> other = Lock();
        ado::Task<void> record = Start(1, 1);
        QThread::msleep(1100);
        KeptRecords::WriteWhenDue([] { return 100; });
        EXPECT_EQ(held(), QStringList{QStringLiteral("1000|1")});
        if (exit) KeptRecords::AtExit();
        Unlock(other);
        ado::WaitFor(std::move(record));
        EXPECT_EQ(held(), exit ? QStringList{QStringLiteral("1000|1")} : QStringList{})
            << Log().toStdString();
    }
}

// A store copied with its project keeps the original's records aside; the original's saver writes
// them, also for a group renamed since. Once the original store is gone (the project moved), the
// copy takes them over and looks each up before it writes it.
TEST_F(KeptRecordsTest, KeptRecordsAreWrittenOnlyByTheirOwnStoreAndFollowARenamedGroup) {
    std::unique_ptr<SqliteShell> other = Lock();
    Record(1, 1);
    Record(2, 2);
    KeptRecords::AtExit();
    KeptRecords::Close();
    Unlock(other);
    QDir().mkpath(Path(QStringLiteral("copy")));
    ASSERT_TRUE(QFile::copy(Path(QStringLiteral("kept/WS1.kept")), Path(QStringLiteral("copy/WS1.kept"))));
    const auto openCopy = [&] {
        log.clear();
        KeptRecords::OpenAt(Path(QStringLiteral("copy/WS1.kept")), {int64_t{1} << 30, 1e6});
        WriteKept();
    };
    openCopy();
    EXPECT_TRUE(Rows().isEmpty());
    EXPECT_EQ(
        CountLog(QStringLiteral(" | Warning | Ledgrix.G1 | 2 kept records of G1, from 2024/03/05 09:00:01 AM "
                                "to 2024/03/05 09:00:02 AM, were kept by the store [") +
                 Path(QStringLiteral("kept/WS1.kept")) +
                 QStringLiteral("] of the project this one was copied from")),
        1)
        << Log().toStdString();
    KeptRecords::Close();

    State().Group(1).S().SaveGroupName = QStringLiteral("Line1");
    log.clear();
    OpenStore();
    EXPECT_EQ(
        CountLog(QStringLiteral("| 2 kept records of G1, from 2024/03/05 09:00:01 AM to 2024/03/05 09:00:02 "
                                "AM, are written by G1, the one group")),
        1)
        << Log().toStdString();
    WriteKept();
    EXPECT_EQ(Rows(), (QStringList{Row(1, 1), Row(2, 2)}));
    KeptRecords::Close();

    ASSERT_TRUE(QFile::remove(Path(QStringLiteral("kept/WS1.kept"))));
    State().Group(1).S().SaveGroupName = QStringLiteral("G1");
    openCopy();
    EXPECT_EQ(CountLog(QStringLiteral("which is gone (the project was moved)")), 1) << Log().toStdString();
    EXPECT_EQ(Rows(), (QStringList{Row(1, 1), Row(2, 2)}));
    KeptRecords::Close();
    EXPECT_TRUE(Sql(QStringLiteral("copy/WS1.kept"), {QStringLiteral("SELECT * FROM Kept")}).isEmpty());
}

TEST_F(KeptRecordsTest, WriteModesOneAndTwoKeepOnlyTheNewestRecord) {
    for (const int mode : {1, 2}) {
        SCOPED_TRACE(mode);
        Sql(QStringLiteral("Project/P/dat/db1.mdb"), {QStringLiteral("DELETE FROM Log1")});
        State().Group(1).S().dbSWriteMode = static_cast<int16_t>(mode);
        Record(1, 1);
        std::unique_ptr<SqliteShell> other = Lock();
        ado::Task<void> second = Start(2, 2);  // waits for the lock
        Record(3, 3);                          // kept while the target is busy
        ado::WaitFor(std::move(second));       // fails, and gives way to the newer record kept
        Unlock(other);
        WriteKept();
        EXPECT_EQ(Rows(), QStringList{Row(3, 3)});
        EXPECT_EQ(
            CountLog(QStringLiteral("| Message | Ledgrix.G1 | 1 kept records of G1 written, from 2024/03/05 "
                                    "09:00:03 AM to 2024/03/05 09:00:03 AM.")),
            1)
            << Log().toStdString();
        // A newer record that the table takes leaves the kept one unwritten.
        other = Lock();
        Record(4, 4);
        Unlock(other);
        log.clear();
        Record(5, 5);
        WriteKept();
        EXPECT_EQ(Rows(), QStringList{Row(5, 5)});
        EXPECT_EQ(CountLog(QStringLiteral(
                      "| Message | Ledgrix.G1 | The kept record of G1 of 2024/03/05 09:00:04 AM "
                      "is not written: a newer record took its place.")),
                  1)
            << Log().toStdString();
        EXPECT_EQ(CountLog(QStringLiteral("kept records of G1 written")), 0);
        // A record the table takes after its wait leaves the newer one kept meanwhile.
        ado::SetDefaultTimeouts(15, 10);
        other = Lock();
        ado::Task<void> sixth = Start(6, 6);
        Record(7, 7);
        Unlock(other);
        ado::WaitFor(std::move(sixth));
        ado::SetDefaultTimeouts(15, 1);
        WriteKept();
        EXPECT_EQ(Rows(), QStringList{Row(7, 7)});
    }
}

TEST_F(KeptRecordsTest, TheBoundsRemoveTheOldestKeptRecordsAndSayHowManyAndFromWhen) {
    std::unique_ptr<SqliteShell> other = Lock();
    Record(0, 0);
    for (int second = 1; second < 300; ++second) Record(second, second);
    Unlock(other);
    KeptRecords::Close();

    // By size: the oldest go until the store holds 24 KiB.
    log.clear();
    OpenStore({24 * 1024, 1e6});
    const QRegularExpression removed(QStringLiteral(
        R"(\| Warning \| Ledgrix\.G1 \| (\d+) kept records of G1, from 2024/03/05 09:00:00 AM to (\S+ \S+ \S+), were )"
        R"(removed: the store of kept records holds at most 0.0234375 MB and 1000000 days\.)"));
    const QStringList lines = log.filter(removed);
    ASSERT_EQ(lines.size(), 1) << Log().toStdString();
    const int gone = removed.match(lines.first()).captured(1).toInt();
    EXPECT_GT(gone, 0);
    EXPECT_LT(gone, 300);
    KeptRecords::Close();

    // By age: every record is older than a week.
    log.clear();
    OpenStore({int64_t{1} << 30, 7});
    EXPECT_EQ(CountLog(QStringLiteral("| Warning | Ledgrix.G1 | %1 kept records of G1, from 2024/03/05 ")
                           .arg(300 - gone)),
              1)
        << Log().toStdString();
    WriteKept();
    EXPECT_TRUE(Rows().isEmpty());
    EXPECT_EQ(CountLog(QStringLiteral("kept by an earlier run")), 0);
}

// A record that its database refuses for itself (a check that its value breaks) does not hold up
// the records kept after it.
TEST_F(KeptRecordsTest, ARecordTheDatabaseRefusesDoesNotHoldUpTheOnesAfterIt) {
    std::unique_ptr<SqliteShell> other = Lock();
    Record(1, 5000);
    Record(2, 2);
    Unlock(other);
    WriteKept();
    EXPECT_EQ(Rows(), QStringList{Row(2, 2)});
    EXPECT_EQ(CountLog(QStringLiteral("Error Description = CHECK constraint failed")), 1)
        << Log().toStdString();
    EXPECT_EQ(
        CountLog(QStringLiteral("| Error | Ledgrix.G1 | The kept record of G1 of 2024/03/05 09:00:01 AM is "
                                "refused by its database, which takes the records after it")),
        1);
    EXPECT_EQ(CountLog(QStringLiteral("1 kept records of G1 written")), 1);
}

TEST_F(KeptRecordsTest, ACsvFileThatCannotBeMadeTakesItsKeptLinesInOrderOnceItCan) {
    SaveGroupRecord& g = State().Group(1);
    g.S().dbDBTypeName = QStringLiteral("CSV");
    g.S().dbSCSVIsUseFieldTitle = true;
    // Its folder is a file for now.
    g.S().dbCSVFullPath = QStringLiteral("..\\Project\\P\\dat\\csv\\g1.csv");
    WriteFile(QStringLiteral("Project/P/dat/csv"), "not a folder");
    Record(1, 1);
    Record(2, 2);
    QFile::remove(Path(QStringLiteral("Project/P/dat/csv")));
    WriteKept();
    Record(3, 3);
    EXPECT_EQ(ReadFile(QStringLiteral("Project/P/dat/csv/g1.csv")),
              QByteArray("Time,Flow,Note\r\n"
                         "2024/3/5 09:00:01,1,n1\r\n2024/3/5 09:00:02,2,n2\r\n2024/3/5 09:00:03,3,n3\r\n"));
    EXPECT_EQ(
        CountLog(QStringLiteral("| Warning | Ledgrix.G1 | Records of G1 are kept until its CSV file takes "
                                "them again.")),
        1)
        << Log().toStdString();
    EXPECT_EQ(
        CountLog(QStringLiteral("| Message | Ledgrix.G1 | 1 kept records of G1 written to its CSV file")), 0);
    EXPECT_EQ(
        CountLog(QStringLiteral("| Message | Ledgrix.G1 | 2 kept records of G1 written to its CSV file, from "
                                "2024/03/05 09:00:01 AM to 2024/03/05 09:00:02 AM.")),
        1);
    EXPECT_EQ(g.R().NumRecordsSaved, 3);
}

// A group whose files are named by tags: a record its file does not take is kept with that file
// and written into it, oldest first; the records after it go to their own files.
TEST_F(KeptRecordsTest, ADispersedGroupsRecordsAreWrittenIntoTheFilesTheyWereMeantFor) {
    xSvcSettings& s = State().Group(1).S();
    s.dbSDataBaseRootDir = QStringLiteral("..\\Project\\P\\dat\\root");
    s.dbSDirTag = xTag{-1, QStringLiteral("DIR"), 0, {}, 0, 0, QStringLiteral("VALUE")};
    s.dbSFileNameTag = xTag{-1, QStringLiteral("FN"), 0, {}, 0, 0, QStringLiteral("MSG")};
    tags[QStringLiteral("DIR")] = {3, {}, 21};
    tags[QStringLiteral("FN")] = {0, QStringLiteral("May"), 22};
    Record(1, 1);  // root\3\May.mdb, made from the template
    std::unique_ptr<SqliteShell> other = Lock(QStringLiteral("Project/P/dat/root/3/May.mdb"));
    Record(2, 2);
    tags[QStringLiteral("FN")].message = QStringLiteral("June");
    Record(3, 3);  // behind it, for a file not made yet
    Unlock(other);
    WriteKept();
    Record(4, 4);
    EXPECT_EQ(Rows(QStringLiteral("root/3/May.mdb")), (QStringList{Row(1, 1), Row(2, 2)}));
    EXPECT_EQ(Rows(QStringLiteral("root/3/June.mdb")), (QStringList{Row(3, 3), Row(4, 4)}));
    EXPECT_TRUE(Rows().isEmpty());
    EXPECT_EQ(CountLog(QStringLiteral("| DBFullPath = ..\\Project\\P\\dat\\root\\3\\June.mdb")), 1);
    EXPECT_EQ(CountLog(QStringLiteral(" | Warning | Ledgrix.G1 | Records of G1 are kept until its database "
                                      "takes them again.")),
              1)
        << Log().toStdString();
    EXPECT_EQ(CountLog(QStringLiteral("are kept")), 1);
    EXPECT_EQ(CountLog(QStringLiteral(" | Message | Ledgrix.G1 | 2 kept records of G1 written, from "
                                      "2024/03/05 09:00:02 AM to 2024/03/05 09:00:03 AM.")),
              1);
    EXPECT_EQ(CountLog(QStringLiteral("kept records of G1 written")), 1);
    EXPECT_EQ(R().NumRecordsSaved, 4);
}

TEST_F(KeptRecordsTest, ADispersedCsvGroupsLinesAreWrittenIntoTheFilesTheyWereMeantFor) {
    xSvcSettings& s = State().Group(1).S();
    s.dbDBTypeName = QStringLiteral("CSV");
    s.dbSCSVIsUseFieldTitle = true;
    s.dbCSVFullPath = QStringLiteral("..\\Project\\P\\dat\\g1.csv");
    s.dbSCSVDataBaseRootDir = QStringLiteral("..\\Project\\P\\dat\\csv");
    s.dbSCSVFileNameTag = xTag{-1, QStringLiteral("FN"), 0, {}, 0, 0, QStringLiteral("MSG")};
    WriteFile(QStringLiteral("Project/P/dat/csv"), "not a folder");  // for now
    tags[QStringLiteral("FN")] = {0, QStringLiteral("a"), 22};
    Record(1, 1);
    tags[QStringLiteral("FN")].message = QStringLiteral("b");
    Record(2, 2);
    // A record due while the group's file is busy: kept with the file its tags name.
    tags[QStringLiteral("FN")].message = QStringLiteral("c");
    DatetimeWithMilliSeconds fifth;
    fifth.SetTo(At(2024, 3, 5, 9, 0, 5), Numbers::Fixed4{});
    KeptRecords::KeepWhileBusy(1, fifth, fifth.DateTime());
    tags[QStringLiteral("FN")].message = QStringLiteral("b");
    QFile::remove(Path(QStringLiteral("Project/P/dat/csv")));
    WriteKept();
    Record(3, 3);
    EXPECT_EQ(ReadFile(QStringLiteral("Project/P/dat/csv/a.csv")),
              QByteArray("Time,Flow,Note\r\n2024/3/5 09:00:01,1,n1\r\n"));
    EXPECT_EQ(ReadFile(QStringLiteral("Project/P/dat/csv/c.csv")),
              QByteArray("Time,Flow,Note\r\n2024/3/5 09:00:05,2,n2\r\n"));
    EXPECT_EQ(ReadFile(QStringLiteral("Project/P/dat/csv/b.csv")),
              QByteArray("Time,Flow,Note\r\n2024/3/5 09:00:02,2,n2\r\n2024/3/5 09:00:03,3,n3\r\n"));
    EXPECT_EQ(
        CountLog(QStringLiteral("3 kept records of G1 written to its CSV file, from 2024/03/05 09:00:01 AM "
                                "to 2024/03/05 09:00:05 AM.")),
        1)
        << Log().toStdString();
}

// A batch of an SQLite file takes at most 1000 records; one that fails is tried again a cycle
// later, after 10 s at most.
TEST_F(KeptRecordsTest, ABatchTakesAtMostAThousandRecordsAndAFailedOneWaitsItsCycleUpToTenSeconds) {
    State().Group(1).S().SaveTimeInterval = 60;
    std::unique_ptr<SqliteShell> other = Lock();
    for (int second = 0; second < 2100; ++second) Record(second, second % 900);
    Unlock(other);
    const std::function<int()> ample = [] { return 100000; };
    for (int pass = 0; pass < 6; ++pass) KeptRecords::WriteWhenDue(ample);  // 32, 64 ... 512, 1000
    EXPECT_EQ(Rows().size(), 1992);
    other = Lock();
    WriteKept();
    const int64_t due = KeptRecords::MillisecondsUntilDue();
    EXPECT_GT(due, 5000);
    EXPECT_LE(due, 10000);
    Unlock(other);
    WriteKept();
    const QStringList rows = Rows();
    ASSERT_EQ(rows.size(), 2100);
    EXPECT_EQ(rows.last(), Row(2099, 2099 % 900));
}

// While the store takes no changes, new records go straight to the file that takes them; the
// kept ones wait, and are written after them once it does.
TEST_F(KeptRecordsTest, AStoreThatTakesNoRecordsCostsNoneThatTheTargetTakes) {
    SaveGroupRecord& g = State().Group(1);
    g.S().dbDBTypeName = QStringLiteral("CSV");
    g.S().dbCSVFullPath = QStringLiteral("..\\Project\\P\\dat\\csv\\g1.csv");
    WriteFile(QStringLiteral("Project/P/dat/csv"), "not a folder");  // for now
    Record(1, 1);
    Record(2, 2);
    const std::function<int()> budget = [] { return 1000; };
    KeptRecords::WriteWhenDue(budget);  // the pass's commit
    QFile::remove(Path(QStringLiteral("Project/P/dat/csv")));
    KeptRecords::Store().RefuseWrites(true);
    Record(3, 3);  // behind them, but the store does not take it: straight to the file
    KeptRecords::WriteWhenDue(budget);
    Record(4, 4);
    WriteKept();  // the kept ones wait for the store
    EXPECT_EQ(ReadFile(QStringLiteral("Project/P/dat/csv/g1.csv")),
              QByteArray("2024/3/5 09:00:03,3,n3\r\n2024/3/5 09:00:04,4,n4\r\n"));
    EXPECT_EQ(CountLog(QStringLiteral(" | Error | Ledgrix.System | The store of kept records [")), 1)
        << Log().toStdString();
    EXPECT_EQ(
        CountLog(QStringLiteral(" | Warning | Ledgrix.G1 | New records of G1 go straight to its CSV file: "
                                "the store of kept records cannot take them. Its 2 kept records wait")),
        1);
    EXPECT_EQ(CountLog(QStringLiteral("are lost")), 0);
    // The next run writes them.
    KeptRecords::Store().RefuseWrites(false);
    KeptRecords::AtExit();
    OpenStore();
    WriteKept();
    EXPECT_EQ(ReadFile(QStringLiteral("Project/P/dat/csv/g1.csv")),
              QByteArray("2024/3/5 09:00:03,3,n3\r\n2024/3/5 09:00:04,4,n4\r\n"
                         "2024/3/5 09:00:01,1,n1\r\n2024/3/5 09:00:02,2,n2\r\n"));
}

TEST(KeptBoundsTest, ABoundThatIsNoPlainNumberInRangeIsNamedAndItsDefaultUsed) {
    const QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("Ledgrix.set"));
    const auto read = [&](const char* mb, const char* days, QStringList& warnings) {
        QFile f(file);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(QByteArray("[BASIC]\r\nKeptRecordsMaxMB=") + mb + "\r\nKeptRecordsMaxDays=" + days + "\r\n");
        f.close();
        warnings.clear();
        return KeptRecords::ReadBounds(file, &warnings);
    };
    QStringList warnings;
    KeptRecords::Bounds b = read("0.5", "1.5", warnings);
    EXPECT_EQ(b.maxBytes, 512 * 1024);
    EXPECT_EQ(b.maxDays, 1.5);
    EXPECT_TRUE(warnings.isEmpty());
    for (const auto& [mb, days] : {std::pair{"abc", "1,024"}, std::pair{"1e30", "9999999999999"}}) {
        b = read(mb, days, warnings);
        EXPECT_EQ(b.maxBytes, int64_t{1024} * 1024 * 1024) << mb;
        EXPECT_EQ(b.maxDays, 7) << days;
        ASSERT_EQ(warnings.size(), 2) << warnings.join(u'\n').toStdString();
        EXPECT_TRUE(
            warnings[0].startsWith(QStringLiteral("KeptRecordsMaxMB=%1 in [BASIC] of the program setting "
                                                  "file [%2] is ")
                                       .arg(QLatin1String(mb), file)))
            << warnings[0].toStdString();
        EXPECT_TRUE(warnings[0].endsWith(QStringLiteral(": the default 1024 is used.")))
            << warnings[0].toStdString();
        EXPECT_TRUE(warnings[1].endsWith(QStringLiteral(": the default 7 is used.")));
    }
    EXPECT_TRUE(warnings[0].contains(QStringLiteral("is out of range (0 to 1048576)")));
}

// The store, or its log, deleted under the saver: what it holds is put back at its path.
TEST_F(KeptRecordsTest, AStoreOrItsLogDeletedUnderTheSaverIsPutBack) {
    std::unique_ptr<SqliteShell> other = Lock();
    const std::function<int()> budget = [] { return 1000; };
    int second = 0;
    const auto next = [&] {
        ++second;
        Record(second, second);
    };
    for (const char* gone : {"kept/WS1.kept", "kept/WS1.kept-wal"}) {
        SCOPED_TRACE(gone);
        log.clear();
        next();
        next();
        KeptRecords::WriteWhenDue(budget);
        ASSERT_TRUE(QFile::remove(Path(QLatin1String(gone))));
        QThread::msleep(1100);  // its path is looked at once a second
        KeptRecords::WriteWhenDue(budget);
        EXPECT_EQ(CountLog(QStringLiteral(" | Warning | Ledgrix.System | The store of kept records [") +
                           Path(QStringLiteral("kept/WS1.kept")) + QStringLiteral("] left its path")),
                  1)
            << Log().toStdString();
        next();
        KeptRecords::WriteWhenDue(budget);
    }
    // What a kill leaves: the file at the path holds every record kept.
    KeptRecords::Store().Close();
    EXPECT_EQ(Sql(QStringLiteral("kept/WS1.kept"), {QStringLiteral("SELECT count(*) FROM Kept")}),
              QStringList{QStringLiteral("6")});
    Unlock(other);
}

// A second saver of the workstation finds the store held: it is named, and left whole.
TEST_F(KeptRecordsTest, AStoreHeldByAnotherSaverIsNamedAndLeftWhole) {
    std::unique_ptr<SqliteShell> other = Lock();
    Record(1, 1);
    KeptRecords::WriteWhenDue([] { return 1000; });
    KeptStore second;
    EXPECT_FALSE(second.Open(Path(QStringLiteral("kept/WS1.kept"))));
    EXPECT_TRUE(second.InUse()) << second.LastError().toStdString();
    KeptRecords::AtExit();
    // The other saver's run, while this one holds it again.
    KeptRecords::OpenAt(Path(QStringLiteral("kept/WS2.kept")), {int64_t{1} << 30, 1e6});
    KeptStore first;
    ASSERT_TRUE(first.Open(Path(QStringLiteral("kept/WS1.kept"))));
    log.clear();
    KeptRecords::OpenAt(Path(QStringLiteral("kept/WS1.kept")), {int64_t{1} << 30, 1e6});
    EXPECT_EQ(
        CountLog(QStringLiteral(" | Error | Ledgrix.System | Records that their targets do not take cannot "
                                "be kept: the store of kept records [") +
                 Path(QStringLiteral("kept/WS1.kept")) +
                 QStringLiteral("] is held by another saver of this workstation")),
        1)
        << Log().toStdString();
    Record(2, 2);
    EXPECT_EQ(CountLog(QStringLiteral("are lost")), 1) << Log().toStdString();
    first.Close();
    Unlock(other);
    EXPECT_EQ(Sql(QStringLiteral("kept/WS1.kept"), {QStringLiteral("SELECT count(*) FROM Kept")}),
              QStringList{QStringLiteral("1")});
}

}  // namespace
