// Records written into Access- and Excel-type targets (SQLite files).
#include <QRegularExpression>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "platform/ado/Ado.h"
#include "saver/writers/RecordSql.h"
#include "tests/saver/writers/WriterFixture.h"
#include "tests/support/FullDisk.h"

namespace {

// The fixture builds one database group (group 1) on table Log1 of db1.mdb. It sets the values
// that each record reads and reads the table back sorted by time.
class DBAppendTest : public WriterFixture {
  protected:
    // The example group: Time (record time), Flow (value, 2 decimals), Note (message, 4 chars).
    SaveGroupRecord& ExampleGroup(int writeMode, const QString& flowCheck = QString()) {
        // %1 can add a column constraint to Flow. The overwrite test passes CHECK (Flow < 100) so
        // that one insert fails.
        Sql(QStringLiteral("Project/P/dat/db1.mdb"),
            {QStringLiteral("CREATE TABLE Log1 ([Time] DATETIME, Flow DOUBLE %1, Note TEXT)")
                 .arg(flowCheck)});
        SaveGroupRecord& g = AccessGroup(1, QStringLiteral("db1.mdb"), QStringLiteral("Log1"));
        // Going by the tests below, mode 0 appends, mode 1 deletes all rows before each insert,
        // and mode 2 inserts into an empty table and otherwise updates the latest row.
        g.S().dbSWriteMode = writeMode;
        AddField(g, QStringLiteral("Time"), QStringLiteral("^DATETIME"), QStringLiteral("VALUE"));
        AddField(g, QStringLiteral("Flow"), QStringLiteral("FT1"), QStringLiteral("VALUE")).DecimalPlaces = 2;
        AddField(g, QStringLiteral("Note"), QStringLiteral("NT1"), QStringLiteral("MSG")).TagMessageLength =
            4;
        // A negative second only sets the values, so the caller can change settings before the
        // first record is written.
        Record(-1, 12.3456, QStringLiteral("Pump station"));
        return g;
    }
    // Sets the values the next record reads; writes a record at 2024-03-05 09:00:<second> unless
    // the second is negative.
    void Record(int second, double flow, const QString& note) {
        // This runs when a record reads its tag values. Field 2 is Flow and field 3 is Note,
        // matching the AddField order above.
        onReadValues = [flow, note](int16_t g) {
            State().Group(g).F(2).TagValue = flow;
            State().Group(g).F(3).TagMessage = note;
        };
        if (second < 0) return;
        double t = At(2024, 3, 5, 9, 0, second);
        ado::WaitFor(DBAppend(1, t));
    }
    // Sql returns each row as its columns joined by '|', so the comparisons below are plain
    // strings.
    QStringList Table() {
        return Sql(QStringLiteral("Project/P/dat/db1.mdb"),
                   {QStringLiteral("SELECT * FROM Log1 ORDER BY [Time]")});
    }
};

TEST_F(DBAppendTest, ExampleStatementIsExactAndQuotesStayData) {
    SaveGroupRecord& g = ExampleGroup(0);
    // 0.4 s is added to 14:07:09. The logged statement and the table both show 14:07:09.
    double t = At(2024, 3, 5, 14, 7, 9) + 0.4 / 86400;
    ado::WaitFor(DBAppend(1, t));  // written in whole seconds
    // Flow 12.3456 with 2 decimals is written as 12.35, and "Pump station" cut to 4 characters is
    // written as 'Pump'. The (0) after the statement is the write mode.
    EXPECT_EQ(CountLog(QStringLiteral(
                  "2024/03/05 02:07:09 PM | Message | Ledgrix.G1 | Append to Database, SQL Command:"
                  "Insert Into [Log1] ([Time], [Flow], [Note]) Values "
                  "('2024/03/05 02:07:09 PM',12.35,'Pump' )(0)")),
              1);
    // A message length of 0 leaves the text uncut, so the whole injection text reaches the
    // statement.
    g.F(3).TagMessageLength = 0;
    // The quotes and the semicolon are stored as text: the table still exists for the check below
    // and holds the text unchanged.
    Record(0, 1, QStringLiteral("O'Neil'); DROP TABLE Log1; --"));
    // A cut through a character pair keeps the whole characters before it, in the copy too.
    g.F(3).TagMessageLength = 4;
    g.S().dbSIsSaveCSV = true;
    g.S().dbCSVFullPath = QStringLiteral("..\\Project\\P\\dat\\copy.csv");
    Record(1, 2, QStringLiteral("Pum😀p"));
    EXPECT_EQ(Table(), (QStringList{QStringLiteral("2024-03-05 09:00:00|1|O'Neil'); DROP TABLE Log1; --"),
                                    QStringLiteral("2024-03-05 09:00:01|2|Pum"),
                                    QStringLiteral("2024-03-05 14:07:09|12.35|Pump")}));
    // The CSV copy writes the date without leading zeros in month and day, and Flow with its 2
    // decimals as 2.00.
    EXPECT_EQ(ReadFile(QStringLiteral("Project/P/dat/copy.csv")).toStdString(),
              "2024/3/5 09:00:01,2.00,Pum\r\n");
    EXPECT_EQ(g.R().NumRecordsSaved, 3);
}

// A user's format with ".ms" gives a whole-second time its ".000", in the table's text and in
// the CSV copy, for the record time and a tag's time alike.
TEST_F(DBAppendTest, AUserFormatWithMillisecondsGivesWholeSecondTimesTheirZeros) {
    // Both columns are TEXT, so the formatted time strings are stored exactly as the program
    // writes them.
    Sql(QStringLiteral("Project/P/dat/db1.mdb"),
        {QStringLiteral("CREATE TABLE Log1 (Stamp TEXT, Seen TEXT)")});
    SaveGroupRecord& g = AccessGroup(1, QStringLiteral("db1.mdb"), QStringLiteral("Log1"));
    const QString format = QStringLiteral("yyyy/MM/dd HH:mm:ss.ms");
    AddField(g, QStringLiteral("Stamp"), QStringLiteral("^DATETIME"), QStringLiteral("VALUE"))
        .DatetimeFormatString = format;
    AddField(g, QStringLiteral("Seen"), QStringLiteral("T1"), QStringLiteral("DATETIME"))
        .DatetimeFormatString = format;
    // Field 2's tag time is 02:35:20, three seconds before the record time, so the two columns can
    // be told apart.
    onReadValues = [](int16_t gi) { State().Group(gi).F(2).TagTime = At(2026, 12, 13, 2, 35, 20); };
    g.S().dbSIsSaveCSV = true;
    g.S().dbCSVFullPath = QStringLiteral("..\\Project\\P\\dat\\copy.csv");
    double t = At(2026, 12, 13, 2, 35, 23);
    ado::WaitFor(DBAppend(1, t));
    EXPECT_EQ(Sql(QStringLiteral("Project/P/dat/db1.mdb"), {QStringLiteral("SELECT * FROM Log1")}),
              QStringList{QStringLiteral("2026/12/13 02:35:23.000|2026/12/13 02:35:20.000")});
    EXPECT_EQ(ReadFile(QStringLiteral("Project/P/dat/copy.csv")),
              QByteArray("2026/12/13 02:35:23.000,2026/12/13 02:35:20.000\r\n"));
}

// The CSV copy of a database group that cannot be written names its failure as a CSV group does;
// the record in the table stays saved.
TEST_F(DBAppendTest, ACsvCopyThatCannotBeWrittenIsLoggedAsLost) {
    SaveGroupRecord& g = ExampleGroup(0);
    g.S().dbSIsSaveCSV = true;
    g.S().dbCSVFullPath = QStringLiteral("..\\Project\\P\\dat\\copy.csv");
    // The fake write call below is replaced by the default calls again when this goes out of
    // scope.
    const FileCallsRestored restored;
    // Every file write now fails with ENOSPC, which the log below reports as "No space left on
    // device".
    FileIO::Calls().write = [](int, const void*, size_t) -> ssize_t { return errno = ENOSPC, -1; };
    Record(1, 1, QStringLiteral("x"));
    EXPECT_EQ(
        CountLog(QStringLiteral("2024/03/05 09:00:01 | Error | Ledgrix.G1 | Append Data to CSV file Fail! "
                                "Please check CSV File.")),
        1);
    EXPECT_EQ(CountLog(QStringLiteral("Error Description = Device I/O error: ..\\Project\\P\\dat\\copy.csv "
                                      "(No space left on device)")),
              1);
    // The insert into the table succeeded, so the record still counts even though its CSV copy was
    // lost.
    EXPECT_EQ(g.R().NumRecordsSaved, 1);
}

TEST_F(DBAppendTest, HugeAndNonFiniteValuesKeepTheRecordAndItsCsvCopy) {
    SaveGroupRecord& g = ExampleGroup(0);
    g.S().dbSIsSaveCSV = true;
    g.S().dbCSVFullPath = QStringLiteral("..\\Project\\P\\dat\\copy.csv");
    Record(1, 1e300, QStringLiteral("big"));
    Record(2, std::nan(""), QStringLiteral("nan"));
    Record(3, -std::numeric_limits<double>::infinity(), QStringLiteral("inf"));
    EXPECT_EQ(CountLog(QStringLiteral("Fail")), 0) << log.join(u'\n').toStdString();
    // The query gives 1 where Flow equals 1e300 and 1 where Flow is NULL, so NaN and -infinity are
    // stored as NULL.
    EXPECT_EQ(Sql(QStringLiteral("Project/P/dat/db1.mdb"),
                  {QStringLiteral("SELECT Note, Flow = 1e300, Flow IS NULL FROM Log1 ORDER BY [Time]")}),
              (QStringList{QStringLiteral("big|1|0"), QStringLiteral("nan||1"), QStringLiteral("inf||1")}));
    const QStringList csv = QString::fromUtf8(ReadFile(QStringLiteral("Project/P/dat/copy.csv")))
                                .split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_EQ(csv.size(), 3);
    // 1e300 is written in fixed notation in the copy: a 1, three hundred zeros and ".00".
    EXPECT_TRUE(csv[0].contains(u',' + QString(u'1') + QString(300, u'0') + QStringLiteral(".00,big")))
        << csv[0].toStdString();
    // NaN and infinity leave the Flow item of the copy empty, as the table leaves it NULL.
    EXPECT_TRUE(csv[1].endsWith(QStringLiteral(",,nan")));
    EXPECT_TRUE(csv[2].endsWith(QStringLiteral(",,inf")));
}

TEST_F(DBAppendTest, CyclicRecordsCarryTheirTargetTimesAndStatusTags) {
    SaveGroupRecord& g = ExampleGroup(0);
    // Judging by the expected status writes, the 7 in this tag and the 3 in the during-saving tag
    // are what statusWrites records beside each value.
    g.S().dbSNumRecordsSavedTag = xTag{5, QStringLiteral("CNT"), 0, {}, 0, 7, QStringLiteral("VALUE")};
    State().DuringSavingTag = xTag{9, QStringLiteral("DS"), 0, {}, 0, 3, QStringLiteral("VALUE")};
    for (int k = 0; k < 2; ++k) {
        g.R().TargetSaveTime = At(2024, 3, 5, 10, 0, 10 * k);
        // With the sentinel as its time, each record takes the group's TargetSaveTime, so the rows
        // hold 10:00:00 and 10:00:10.
        ado::WaitFor(DBAppend(1, kRecordTimeSentinel));
    }
    // For each record: during-saving goes to 1, then the count tag takes the new total (1, then
    // 2), then during-saving goes back to 0.
    const std::vector<std::pair<int32_t, double>> expected{{3, 1}, {7, 1}, {3, 0}, {3, 1}, {7, 2}, {3, 0}};
    EXPECT_EQ(statusWrites, expected);
    EXPECT_EQ(CountLog(QStringLiteral("| CNT = 2, Append to Database")), 1);

    // The millisecond schedule: the slot's milliseconds reach the table; the sentinel stays.
    g.R().IsHighSpeedSaver = true;
    // The slot is 10:00:20 plus 250 ms, and the log line and the table row both carry .250.
    g.R().TargetSaveTimeWithMilliSeconds.SetTo(At(2024, 3, 5, 10, 0, 20), Numbers::Fixed4::FromDouble(250));
    ado::WaitFor(DBAppend(1, kRecordTimeSentinel));
    EXPECT_EQ(
        CountLog(QStringLiteral("2024/03/05 10:00:20.250 AM | Message | Ledgrix.G1 | CNT = 3, Append to "
                                "Database, SQL Command:Insert Into [Log1] ([Time], [Flow], [Note]) Values "
                                "('2024/03/05 10:00:20.250 AM',12.35,'Pump' )(0)")),
        1);
    EXPECT_EQ(Table(), (QStringList{QStringLiteral("2024-03-05 10:00:00|12.35|Pump"),
                                    QStringLiteral("2024-03-05 10:00:10|12.35|Pump"),
                                    QStringLiteral("2024-03-05 10:00:20.250|12.35|Pump")}));
}

TEST_F(DBAppendTest, PreparationChecksFileTableAndFieldsAndLogsTheOutcome) {
    SaveGroupRecord& g = ExampleGroup(0);
    // The quote in the password checks that it never shows in the logged connection text, where it
    // is masked as ****.
    g.S().dbPassword = QStringLiteral("se\"cret");
    int16_t index = 1;
    // Whole seconds, counted as second boundaries crossed (a boundary may fall inside a step).
    static const QRegularExpression timing(
        QStringLiteral("^Open Connection - [01] Sec\\.\r\nRS open - [01]Sec\\.$"));
    EXPECT_TRUE(timing.match(ado::WaitFor(PrepareDB(index, false))).hasMatch());
    EXPECT_EQ(
        CountLog(QStringLiteral(" | Message | Ledgrix.G1 | PrepareDB OK! Append to Database, SQL Command:"
                                "Provider=Microsoft.Jet.OLEDB.4.0;Persist Security Info=False;User ID=;Data "
                                "Source=..\\Project\\P\\dat\\db1.mdb;Jet OLEDB:Database Password=****;")),
        1);
    // After a successful preparation the group's connection stays open.
    EXPECT_EQ(g.R().conn->State(), ado::adStateOpen);

    log.clear();
    g.S().dbFullPath = QStringLiteral("..\\Project\\P\\dat\\gone.mdb");
    ado::WaitFor(PrepareDB(index, false));
    // The fail line's command text is empty, and the next log line gives the cause.
    EXPECT_TRUE(log.value(0).endsWith(QStringLiteral("| PrepareDB Fail! Append to Database, SQL Command:")));
    EXPECT_EQ(log.value(1), QStringLiteral("Error Description = The database file is not exist"));
    // With its second argument true, a failed preparation shows a box and ends the program by
    // throwing ProgramExit. The box's title is the error text.
    EXPECT_THROW(ado::WaitFor(PrepareDB(index, true)), ProgramExit);
    EXPECT_EQ(boxes.boxes.back().title, QStringLiteral("The database file is not exist"));
}

TEST_F(DBAppendTest, OverwriteModeKeepsTheLatestRecordAndAFailedInsertKeepsTheOldOne) {
    // Overwrite mode, with a CHECK constraint so that a Flow of 100 or more makes the insert fail.
    SaveGroupRecord& g = ExampleGroup(1, QStringLiteral("CHECK (Flow < 100)"));
    for (int k = 1; k <= 3; ++k) Record(k, k, QStringLiteral("n%1").arg(k));
    EXPECT_EQ(Table(), QStringList{QStringLiteral("2024-03-05 09:00:03|3|n3")});
    // Each of the three records first deletes every row, so only record 3 remains. The (1) is the
    // write mode.
    EXPECT_EQ(CountLog(QStringLiteral("Clear Database, SQL Command:Delete  From [Log1](1)")), 3);

    // 500 breaks the CHECK: the insert fails and the row from record 3 is still there.
    Record(4, 500, QStringLiteral("bad"));
    EXPECT_EQ(Table(), QStringList{QStringLiteral("2024-03-05 09:00:03|3|n3")});
    EXPECT_EQ(CountLog(QStringLiteral(
                  " | Error | Ledgrix. G1 | Fail!! Append to Database, SQL Command:Insert Into")),
              1);
    EXPECT_EQ(g.R().NumRecordsSaved, 3);
    // The connection is closed after a failure and opened again by the next record, which is then
    // saved.
    EXPECT_NE(g.R().conn->State(), ado::adStateOpen);  // closed after the failure, reopened next time

    Record(5, 5, QStringLiteral("ok"));
    EXPECT_EQ(Table(), QStringList{QStringLiteral("2024-03-05 09:00:05|5|ok")});
}

TEST_F(DBAppendTest, UpdateModeInsertsIntoAnEmptyTableThenUpdatesTheLatestRow) {
    ExampleGroup(2);
    // The table is empty, so the first record in update mode is inserted.
    Record(0, 1, QStringLiteral("a"));
    EXPECT_EQ(CountLog(QStringLiteral("Append to Database, SQL Command:Insert Into")), 1);
    // A row with an earlier time is added by hand, so the update must pick the latest row and not
    // this one.
    Sql(QStringLiteral("Project/P/dat/db1.mdb"),
        {QStringLiteral("INSERT INTO Log1 VALUES ('2024-03-01 00:00:00', 1, 'old')")});
    // The update rewrites the row with the latest Time: the 09:00:00 row becomes 09:00:30, and the
    // hand-made row stays.
    Record(30, 7, QStringLiteral("new"));
    EXPECT_EQ(CountLog(QStringLiteral(
                  "Update Database, SQL Command:Update [Log1] SET [Time]='2024/03/05 09:00:30 AM', "
                  "[Flow]=7, [Note]='new' Where ([Time] = (SELECT Top 1 [Time] From [Log1] "
                  "ORDER BY [Time] DESC))(2)")),
              1);
    EXPECT_EQ(Table(), (QStringList{QStringLiteral("2024-03-01 00:00:00|1|old"),
                                    QStringLiteral("2024-03-05 09:00:30|7|new")}));
}

TEST_F(DBAppendTest, AnUnreadableTableEndsTheUpdateRecordInOrder) {
    SaveGroupRecord& g = ExampleGroup(2);
    // The table does not exist. In update mode the probe that reads the latest row fails, as the
    // log lines below show.
    g.S().dbTableName = QStringLiteral("Missing");
    g.S().dbSIsSaveCSV = true;
    g.S().dbCSVFullPath = QStringLiteral("..\\Project\\P\\dat\\copy.csv");
    State().DuringSavingTag.ID = 9;
    Record(0, 12.3456, QStringLiteral("Pump"));
    EXPECT_EQ(CountLog(QStringLiteral("PrepareDB Fail!")), 1);
    EXPECT_EQ(
        CountLog(QStringLiteral("Fail!! Update Database, SQL Command:Select Top 1 * From [Missing] (2)")), 1);
    EXPECT_EQ(CountLog(QStringLiteral("Error Description = The Table is not exist! Database name: "
                                      "..\\Project\\P\\dat\\db1.mdb Table name: Missing")),
              1);
    // Even so, the during-saving tag is reset and the CSV copy is written. The record does not
    // count.
    EXPECT_EQ(statusWrites.back().second, 0);  // the record still ends: during-saving reset, CSV copy
    EXPECT_EQ(ReadFile(QStringLiteral("Project/P/dat/copy.csv")),
              QByteArray("2024/3/5 09:00:00,12.35,Pump\r\n"));
    EXPECT_EQ(g.R().NumRecordsSaved, 0);
}

// A record whose target cannot be prepared names the cause, not a step it never reached.
TEST_F(DBAppendTest, ARecordWhoseTargetCannotBePreparedSaysWhy) {
    ExampleGroup(0);
    const QString db = Path(QStringLiteral("Project/P/dat/db1.mdb"));
    // A folder stands at the database path. The error names the path and says it is a folder.
    ASSERT_TRUE(QFile::remove(db) && QDir().mkdir(db));
    Record(1, 1, QStringLiteral("x"));
    EXPECT_EQ(CountLog(QStringLiteral("Error Description = The database file is not exist! The file "
                                      "path:[..\\Project\\P\\dat\\db1.mdb] [..\\Project\\P\\dat\\db1."
                                      "mdb] is a folder, not a file.")),
              1);
    ASSERT_TRUE(QDir().rmdir(db));
    // A file that is not a database: both the preparation and the record log the format error, so
    // it appears twice.
    WriteFile(QStringLiteral("Project/P/dat/db1.mdb"), "no database");
    Record(2, 1, QStringLiteral("x"));
    // the preparation's line and the record's
    EXPECT_EQ(CountLog(QStringLiteral("Error Description = Unrecognized database format")), 2);
}

TEST_F(DBAppendTest, ReenteredWriteIsDroppedAndCountedBeforeItTouchesAnything) {
    SaveGroupRecord& g = ExampleGroup(1);
    int depth = 0;
    onReadValues = [&](int16_t group) {
        State().Group(group).F(2).TagValue = 1.0;
        State().Group(group).F(3).TagMessage = QStringLiteral("x");
        // Only the first read starts an inner DBAppend, while the outer write is under way. The
        // inner call must be dropped.
        if (depth++ == 0) {  // window messages processed during the write start another one
            double inner = At(2024, 3, 5, 9, 0, 1);
            ado::WaitFor(DBAppend(group, inner));
        }
    };
    double t = At(2024, 3, 5, 9, 0, 0);
    ado::WaitFor(DBAppend(1, t));
    // The dropped inner write counts one overrun. After the outer write ends the group is no
    // longer appending, and it wrote one row after one clear.
    EXPECT_EQ(g.R().CountinuousOverrunCount, 1);
    EXPECT_FALSE(g.R().IsDBAppending());
    EXPECT_EQ(Table(), QStringList{QStringLiteral("2024-03-05 09:00:00|1|x")});
    EXPECT_EQ(CountLog(QStringLiteral("Clear Database")), 1);
}

TEST_F(DBAppendTest, DisabledGroupOnlyLogs) {
    SaveGroupRecord& g = ExampleGroup(0);
    // With the enable tag named and the group disabled, the record logs one line that names the
    // tag and its value 0, and does nothing else.
    g.S().dbSEnableTag.Name = QStringLiteral("EN1");
    g.R().IsDisableDBAppend = true;
    State().DuringSavingTag.ID = 9;
    Record(0, 1, QString());
    EXPECT_EQ(log, QStringList{
                       QStringLiteral("2024/03/05 09:00:00 AM  | Message | Ledgrix.G1 |  Action!(dbEnableTag "
                                      "= EN1 = 0), ")});
    EXPECT_TRUE(statusWrites.empty());
    // No values were read and no status tag was written.
    EXPECT_EQ(readCalls, 0);
}

TEST_F(DBAppendTest, ExcelTargetWithoutKeepAliveIsPreparedAndClosedForEveryRecord) {
    // For an Excel target, the keep-alive flag decides whether the connection is kept between
    // records (1) or prepared and closed for each record (0).
    for (const int keepAlive : {0, 1}) {
        SCOPED_TRACE(keepAlive);
        log.clear();
        closeCalls = 0;
        const QString file = QStringLiteral("book%1.xlsx").arg(keepAlive);
        Sql(QStringLiteral("Project/P/dat/") + file,
            {QStringLiteral("CREATE TABLE [Sheet1$] ([Time] TEXT, Flow DOUBLE)")});
        SaveGroupRecord& g = AccessGroup(2, file, QStringLiteral("Sheet1$"));
        // Group 2 is used again in the second pass. Clearing its fields keeps AddField from adding
        // to the fields of the first pass.
        g.FieldCount = 0;
        g.S().dbDBTypeName = QStringLiteral("EXCEL2007");
        g.S().dbProvider = QStringLiteral("Microsoft.ACE.OLEDB.12.0");
        g.S().dbExtendedProperties = QStringLiteral("\"Excel 12.0 Xml;HDR=YES\"");
        g.S().dbSKeepConnectionAliveAfterSaveDataForExcel = static_cast<int16_t>(keepAlive);
        AddField(g, QStringLiteral("Time"), QStringLiteral("^DATETIME"), QString());
        AddField(g, QStringLiteral("Flow"), QStringLiteral("FT1"), QStringLiteral("VALUE"));
        for (int k = 0; k < 3; ++k) {
            double t = At(2024, 3, 5, 9, 0, k);
            ado::WaitFor(DBAppend(2, t));
        }
        EXPECT_EQ(
            Sql(QStringLiteral("Project/P/dat/") + file, {QStringLiteral("SELECT COUNT(*) FROM [Sheet1$]")}),
            QStringList{QStringLiteral("3")});
        // With keep-alive 1 the target is prepared once; with 0 it is prepared for each of the
        // three records and closed each time.
        EXPECT_EQ(CountLog(QStringLiteral("PrepareDB OK!")), keepAlive == 1 ? 1 : 3);
        EXPECT_EQ(closeCalls, keepAlive == 1 ? 0 : 3);
        EXPECT_EQ(g.R().conn && g.R().conn->State() == ado::adStateOpen, keepAlive == 1);
        EXPECT_EQ(
            CountLog(QStringLiteral("Before Exec Insert SQLCommand. (SQL Command=Insert Into [Sheet1$]")), 3);
    }
}

TEST_F(DBAppendTest, ChineseDesignatorsBecomeAmPmOnlyInsideDateLiterals) {
    const QByteArray previous = qgetenv("LC_ALL");
    // A Chinese locale, whose time designators would otherwise appear in the time text. The
    // previous LC_ALL is restored after the record.
    qputenv("LC_ALL", "zh_TW.UTF-8");
    SaveGroupRecord& g = ExampleGroup(0);
    g.F(3).TagMessageLength = 0;
    Record(-1, 1, QStringLiteral("下午班"));
    double t = At(2024, 3, 5, 14, 7, 9);
    ado::WaitFor(DBAppend(1, t));
    qputenv("LC_ALL", previous);
    // The date literal uses PM, while the note holding the same kind of characters is stored as
    // written.
    EXPECT_EQ(CountLog(QStringLiteral("Values ('2024/03/05 02:07:09 PM',1,'下午班' )")), 1);
    EXPECT_EQ(Table(), QStringList{QStringLiteral("2024-03-05 14:07:09|1|下午班")});
}

TEST_F(DBAppendTest, StatementFormsFollowTheDatabaseType) {
    SaveGroupRecord& g = AccessGroup(3, QStringLiteral("x.mdb"), QStringLiteral("T"));
    AddField(g, QStringLiteral("V"), QStringLiteral("A1"), QStringLiteral("VAL")).DecimalPlaces = 0;
    AddField(g, QStringLiteral("TS"), QStringLiteral("A2"), QStringLiteral("DATETIME"));
    g.F(1).TagValue = 2.5;
    g.F(2).TagTime = At(2024, 3, 5, 14, 0, 0);
    xSvcSettings& s = g.S();
    // With both delimiter flags set, table and field names are written without brackets.
    s.dbNoTableNameDelimiter = s.dbNoFieldNameDelimiter = true;

    auto parts = RecordSql::BuildRecordParts(g, 0, QString(), 0, false);
    EXPECT_EQ(parts.values, QStringLiteral("2,'2024/03/05 02:00:00 PM'"));  // VAL is a value; halves to even
    EXPECT_EQ(RecordSql::ProbeStatement(s), QStringLiteral("Select Top 1 * From T"));

    // MySQL uses 24-hour times, and its update finds the latest row through a LIMIT 1 subquery
    // wrapped in a derived table named x.
    s.dbDBTypeName = QStringLiteral("MYSQL");
    parts = RecordSql::BuildRecordParts(g, 0, QString(), 0, false);
    EXPECT_EQ(RecordSql::UpdateStatement(s, parts),
              QStringLiteral(
                  "Update T SET V=2, TS='2024/03/05 14:00:00' Where (TS = (SELECT TS From (SELECT TS From "
                  "T ORDER BY TS DESC LIMIT 1) AS x))"));
    EXPECT_EQ(RecordSql::ProbeStatement(s), QStringLiteral("Select * From T LIMIT 1"));

    // Oracle wraps the time in the configured date function with an explicit format, and finds the
    // latest row with MAX.
    s.dbDBTypeName = QStringLiteral("ORACLE");
    s.dbDateFunctionName = QStringLiteral("TO_DATE");
    parts = RecordSql::BuildRecordParts(g, 0, QString(), 0, false);
    EXPECT_EQ(parts.values, QStringLiteral("2, to_date('2024/03/05 14:00:00','yyyy/MM/dd hh24:mi:ss')"));
    EXPECT_EQ(RecordSql::UpdateStatement(s, parts),
              QStringLiteral(
                  "Update T SET V=2, TS= to_date('2024/03/05 14:00:00','yyyy/MM/dd hh24:mi:ss') Where (TS "
                  "= (SELECT MAX(TS) From T))"));
    EXPECT_EQ(RecordSql::ProbeStatement(s), QStringLiteral("Select * From T Where rownum=1"));

    // Purge, by provider (any letter case) and type: keep days -2, then rows before 2024-03-01.
    using Run = RecordSql::PurgeRun;
    // The delete for rows before 2024-03-01 uses #...# date delimiters. It is shared by the
    // file-based types in the table below.
    const QString jet = QStringLiteral("Delete From [T] Where (((TS) < #2024/03/01#))");
    const struct {
        const char *provider, *type;
        QString all, older;
        // The run kind depends on the provider as well as the type. For example, EXCEL gives
        // Execute with the first provider and PrepareThenDirect with MSDASQL.1.
        Run run;
    } purges[] = {
        {"Microsoft.Jet.OLEDB.4.0", "EXCEL", "Delete From [T]", jet, Run::Execute},
        {"Microsoft.ACE.OLEDB.12.0", "ACCESS2007", "Delete From [T]", jet, Run::Execute},
        {"Microsoft.ACE.OLEDB.12.0", "EXCEL2007", "Delete From [T]", jet, Run::PrepareThenDirect},
        {"sqloledb.1", "SQLSERVER", "Delete From [T]", "Delete From [T] Where (((TS) < '2024/03/01'))",
         Run::Execute},
        {"MSDAORA.1", "ORACLE", "Delete From T",
         "Delete From T Where (((TS) < to_date('2024/03/01 00:00:00', 'yyyy/MM/dd hh24:mi:ss')))",
         Run::DirectThenCommit},
        {"MSDASQL.1", "MYSQL", "Delete From T", "Delete From T Where (((TS) < '2024/03/01 00:00:00'))",
         Run::Execute},
        {"MSDASQL.1", "EXCEL", "Delete From [T]", jet, Run::PrepareThenDirect},
        {"SQLOLEDB", "SQLSERVER", "", "", Run::Unknown},
    };
    s.dbSPurgeFieldName = QStringLiteral("TS");
    for (const auto& p : purges) {
        SCOPED_TRACE(p.provider + std::string(" ") + p.type);
        s.dbProvider = QLatin1String(p.provider);
        s.dbDBTypeName = QLatin1String(p.type);
        // true deletes every row; false deletes only the rows whose purge field lies before the
        // given date.
        const RecordSql::PurgePlan all = RecordSql::PurgeStatement(s, true, At(2024, 3, 1));
        const RecordSql::PurgePlan older = RecordSql::PurgeStatement(s, false, At(2024, 3, 1));
        EXPECT_EQ(all.statement, p.all);
        EXPECT_EQ(older.statement, p.older);
        EXPECT_EQ(all.run, p.run);
        EXPECT_EQ(older.run, p.run);
    }
}

TEST(RecordFieldKind, NamesAndTypesInAnyLetterCase) {
    auto kind = [](const char16_t* name, const char16_t* type) {
        xField f;
        f.TagName = QString::fromUtf16(name);
        f.TagType = QString::fromUtf16(type);
        return RecordSql::KindOf(f);
    };
    using K = RecordSql::FieldKind;
    // "^DateTime" in any letter case is the record time, whatever the tag type says.
    EXPECT_EQ(kind(u"^DateTime", u"VALUE"), K::RecordTime);
    EXPECT_EQ(kind(u"T1", u"val"), K::Value);
    EXPECT_EQ(kind(u"T1", u"Value"), K::Value);
    EXPECT_EQ(kind(u"T1", u"msg"), K::Message);
    EXPECT_EQ(kind(u"T1", u"MEßAGE"), K::Message);  // its upper case is MESSAGE
    EXPECT_EQ(kind(u"T1", u"dateTime"), K::TagTime);
    // Only the exact name "^DATETIME" is the record time; a longer name falls back to its type,
    // VALUE here.
    EXPECT_EQ(kind(u"^DATETIMEX", u"VALUE"), K::Value);
    // The type must match a known name as a whole: "VALUES" matches none, and neither does "VALUE
    // " with its trailing space.
    EXPECT_EQ(kind(u"A_Very_Long_Tag_Name", u"VALUES"), K::None);
    EXPECT_EQ(kind(u"T1", u"VALUE "), K::None);
}

}  // namespace

TEST_F(DBAppendTest, AnotherProgramsWriteLockCostsOnlyItsOwnFileAndItsGroupRecordsOnceItIsFreed) {
    State().DuringSavingTag.ID = 9;
    State().DuringSavingTag.UserParm = 3;
    ado::SetDefaultTimeouts(15, 1);  // the busy timeout: at most the command timeout of 1 s
    // Restores the default timeouts at scope exit, even if an ASSERT leaves the test early.
    struct DefaultTimeouts {
        ~DefaultTimeouts() { ado::SetDefaultTimeouts(0, 0); }
    } defaults;
    SaveGroupRecord& g1 = ExampleGroup(0);
    Sql(QStringLiteral("Project/P/dat/db2.mdb"),
        {QStringLiteral("CREATE TABLE Log2 ([Time] DATETIME, Flow DOUBLE)")});
    SaveGroupRecord& g2 = AccessGroup(2, QStringLiteral("db2.mdb"), QStringLiteral("Log2"));
    AddField(g2, QStringLiteral("Time"), QStringLiteral("^DATETIME"), QStringLiteral("VALUE"));
    AddField(g2, QStringLiteral("Flow"), QStringLiteral("FT1"), QStringLiteral("VALUE"));
    // Both groups are prepared before the lock is taken, so only group 1's insert meets it.
    ado::WaitFor(PrepareDB(1, false));
    ado::WaitFor(PrepareDB(2, false));

    // Another program holds the write lock of group 1's file.
    SqliteShell other(Path(QStringLiteral("Project/P/dat/db1.mdb")));
    // A separate process takes the write lock of db1.mdb and keeps it until the COMMIT below.
    other.Write("BEGIN IMMEDIATE;\nSELECT 'held';\n");
    // The test waits until the shell prints "held", so the lock is surely held before the record
    // starts.
    ASSERT_TRUE(other.WaitForOutput("held", 10000));

    statusWrites.clear();
    // The record waits on the lock, but DBAppend returns a task that is not done, so group 2 can
    // still be recorded.
    ado::Task<void> waiting = DBAppend(1, At(2024, 3, 5, 9, 0, 0));
    EXPECT_FALSE(waiting.Done());  // the thread goes on meanwhile
    ado::WaitFor(DBAppend(2, At(2024, 3, 5, 9, 0, 0)));
    EXPECT_EQ(g2.R().NumRecordsSaved, 1);
    // The during-saving tag stays 1 while group 1's record is under way.
    EXPECT_EQ(statusWrites, (std::vector<std::pair<int32_t, double>>{{3, 1}, {3, 1}}));
    ado::WaitFor(std::move(waiting));
    // Once the lock times out, the failed record ends and the during-saving tag goes back to 0.
    EXPECT_EQ(statusWrites.back(), (std::pair<int32_t, double>{3, 0}));
    EXPECT_EQ(CountLog(QStringLiteral("| Error | Ledgrix. G1 | Fail!! Append to Database")), 1);
    EXPECT_EQ(CountLog(QStringLiteral("Error Description = database is locked")), 1)
        << log.join(u'\n').toStdString();

    other.Write("COMMIT;\n");
    ASSERT_TRUE(other.Finish(10000));
    // The lock is released, so group 1's next record is saved.
    Record(1, 2, QStringLiteral("x"));
    EXPECT_EQ(g1.R().NumRecordsSaved, 1);
    EXPECT_EQ(Table().size(), 1);
}

// Two groups hold one file, which is moved, deleted or replaced (by a backup, just after another
// program's checkpoint) while they record: the first to find it says so, and both prepare the path
// again, so a record logged as saved is in the file at the path, or logged as failed. While another
// program still reads the file held, its records fail and say why.
TEST_F(DBAppendTest, GroupsHoldingAFileThatLeftItsPathPrepareThePathAgain) {
    const QString db = Path(QStringLiteral("Project/P/dat/db1.mdb"));
    for (const QString& change : {QStringLiteral("mv"), QStringLiteral("rm"), QStringLiteral("replace"),
                                  QStringLiteral("replace while read")}) {
        SCOPED_TRACE(change.toStdString());
        ResetState();
        // A during-saving tag ID of -1 is set for every pass of the loop, so these records run
        // without one.
        State().DuringSavingTag.ID = -1;
        QFile::remove(db);
        QFile::remove(Path(QStringLiteral("Project/P/dat/backup.mdb")));
        SaveGroupRecord& g1 = ExampleGroup(0);
        // Group 2 writes to the same file and table as group 1, with a copy of its fields.
        SaveGroupRecord& g2 = AccessGroup(2, QStringLiteral("db1.mdb"), QStringLiteral("Log1"));
        for (int i = 1; i <= g1.FieldCount; ++i) g2.F(i) = g1.F(i);
        g2.FieldCount = g1.FieldCount;
        // The backup file holds one older 'back' row, which shows in the table when the backup has
        // replaced the file.
        Sql(QStringLiteral("Project/P/dat/backup.mdb"),
            {QStringLiteral("CREATE TABLE Log1 ([Time] DATETIME, Flow DOUBLE, Note TEXT)"),
             QStringLiteral("INSERT INTO Log1 VALUES ('2024-01-01 00:00:00', 0, 'back')")});
        const auto both = [&](int second) {
            Record(second, 1, QStringLiteral("x"));
            ado::WaitFor(DBAppend(2, At(2024, 3, 5, 9, 0, second)));
        };
        // Both groups save once and keep the file open before it is changed.
        both(1);

        const bool read = change == QLatin1String("replace while read");
        std::optional<SqliteShell> reader;
        if (change == QLatin1String("mv")) {
            ASSERT_TRUE(QFile::rename(db, Path(QStringLiteral("Project/P/dat/moved.mdb"))));
        } else if (change == QLatin1String("rm")) {
            ASSERT_TRUE(QFile::remove(db));
        } else {
            reader.emplace(db);
            // For "replace", the shell runs a checkpoint and exits before the rename. For "replace
            // while read", it keeps a read transaction open on the old file.
            reader->Write(read ? "BEGIN; SELECT count(*) FROM Log1; SELECT 'held';\n"
                               : "PRAGMA wal_checkpoint; SELECT 'held';\n");
            ASSERT_TRUE(reader->WaitForOutput("held", 10000));
            if (!read) {
                ASSERT_TRUE(reader->Finish(10000));
            }
            ASSERT_EQ(std::rename(QFile::encodeName(Path(QStringLiteral("Project/P/dat/backup.mdb"))),
                                  QFile::encodeName(db)),
                      0);
        }
        log.clear();
        both(2);
        // A third round while the old file is still held: the warning must still appear only once.
        if (read) both(3);  // still held: the change is told once
        const bool missing = change == QLatin1String("mv") || change == QLatin1String("rm");
        EXPECT_EQ(
            CountLog(QStringLiteral(" | Warning | Ledgrix.G1 | The database file "
                                    "[..\\Project\\P\\dat\\db1.mdb] has left its path: %1 is there now.")
                         .arg(missing ? QStringLiteral("no file") : QStringLiteral("another file"))),
            1)
            << log.join(u'\n').toStdString();
        if (missing) {
            // Each record names the missing file.
            EXPECT_EQ(CountLog(QStringLiteral("Error Description = The database file is not exist! The file "
                                              "path:[..\\Project\\P\\dat\\db1.mdb]")),
                      2);
            EXPECT_EQ(CountLog(QStringLiteral("| Error | Ledgrix. G")), 2);
            // Only the two records from the first round count; each record after the change
            // failed.
            EXPECT_EQ(g1.R().NumRecordsSaved + g2.R().NumRecordsSaved, 2);
            continue;
        }
        if (read) {
            // Held: each group's record fails and says why; the next one, after the reader, is saved.
            EXPECT_EQ(CountLog(QStringLiteral("Error Description = The file is held until its write-ahead "
                                              "log is folded back into it: ")),
                      4);
            reader->Write("COMMIT;\n");
            ASSERT_TRUE(reader->Finish(10000));
            // With the reader gone, both groups save to the file now at the path.
            both(4);
        }
        const QString saved = QStringLiteral("2024-03-05 09:00:0%1|1|x").arg(read ? 4 : 2);
        // The new file holds its 'back' row and one row per group from the last saved round. The
        // first round's rows left with the old file.
        EXPECT_EQ(Table(), (QStringList{QStringLiteral("2024-01-01 00:00:00|0|back"), saved, saved}));
    }
}
