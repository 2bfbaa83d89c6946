// The record writers driven through the real Ledgrix program: settings files of project E2E,
// the HMI runtime stand-in in the test process, database files (SQLite), CSV files and the
// test MariaDB server as targets.
#include <QCoreApplication>
#include <QDateTime>
#include <QRegularExpression>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUuid>

#include "platform/ado/Ado.h"
#include "tests/saver/SaverProcessFixture.h"
#include "tests/support/TestSupport.h"

namespace {

// Used both to render datetime cells and to write time literals into SQL; the 24-hour, zero-padded
// text without milliseconds sorts the same way as the times it encodes, which is what lets BETWEEN
// on text columns act as a time range.
const QString kIso = QStringLiteral("yyyy-MM-dd HH:mm:ss");

// An unset variable yields an empty string, which the database test reads as "no server
// configured".
QString Env(const char* name) {
    return QString::fromLocal8Bit(qgetenv(name));
}

// Turns one cell into the text the tests compare against; NULL becomes the word NULL so it can't
// be mistaken for an empty note, and datetimes use kIso so a driver returning QDateTime gives the
// same text as SQLite's stored text. Other values go through toString, so a double 1.0 comes back
// as "1", which is why expectations end in "|1|".
QString CellText(const QVariant& v) {
    if (v.isNull()) return QStringLiteral("NULL");
    if (v.typeId() == QMetaType::QDateTime) return v.toDateTime().toString(kIso);
    return v.toString();
}

// A target table the test reads and fills behind the saver's back.
struct TableAccess {
    std::function<void(const QString&)> exec;
    // One entry per row, each cell rendered by CellText before joining.
    std::function<QStringList(const QString&)> rows;  // columns joined by "|"
};

// Each test starts from the project MakeE2EProject builds in SetUp and then edits the settings
// files it needs before starting the saver.
class RecordWritersE2E : public SaverProcessFixture {
  protected:
    void SetUp() override { MakeE2EProject(); }

    // Starts the saver for project E2E and one workstation, then expects the ALIVE tag to reach 1
    // within 20 s as the sign the saver is up, printing its standard error if not. It uses EXPECT
    // rather than ASSERT, so the process is still returned and can be stopped by the caller.
    QProcess& Run(const QString& workstation, const QStringList& switches = {}) {
        QProcess& saver =
            SaverProcessFixture::StartSaver(QStringList{QStringLiteral("E2E"), workstation} + switches);
        EXPECT_TRUE(server->WaitForValue(QStringLiteral("ALIVE"), 1, 20000))
            << saver.readAllStandardError().toStdString();
        return saver;
    }

    // Counter tags such as NREC keep growing with each record, so the check is ">=" rather than
    // "==" to tolerate records written between polls.
    bool WaitForCount(const QString& tag, double atLeast, int timeoutMs = 20000) const {
        return WaitUntil([&] { return server->Value(tag) >= atLeast; }, timeoutMs);
    }

    // Statements on an SQLite file below the project folder; rows with columns joined by "|".
    QStringList Sqlite(const QString& relative, const QStringList& statements) const {
        // The relative path is joined under the project folder, so tests name files as the
        // settings files do, for example "dat/acc.mdb".
        return SqliteRows(project + u'/' + relative, statements, CellText);
    }

    // Both lambdas capture the fixture pointer, so the returned TableAccess must not outlive the
    // test; exec ignores any rows the statement returns.
    TableAccess SqliteTable(const QString& relative) const {
        return {[this, relative](const QString& sql) { Sqlite(relative, {sql}); },
                [this, relative](const QString& sql) { return Sqlite(relative, {sql}); }};
    }

    // An Access stand-in file with the table of the record fields.
    void MakeDatabase(const QString& relative, const QString& table = QStringLiteral("Log1")) const {
        // The parent folder is made first because opening a SQLite file does not create missing
        // directories, and dispersed or nested paths would fail otherwise.
        QDir().mkpath(QFileInfo(project + u'/' + relative).path());
        // The table name is bracket-quoted so names such as "Sheet1$" work; the three columns
        // match the Time, Flow and Note fields the project's save groups write.
        Sqlite(relative,
               {QStringLiteral("CREATE TABLE [%1] (Time DATETIME, Flow DOUBLE, Note TEXT)").arg(table)});
    }

    std::string LogText(const QString& workstation) const {
        // Used only as failure text for assertions, so a failing check shows the whole workstation
        // log.
        return LogLines(workstation).join(u'\n').toStdString();
    }

    int CountLog(const QString& workstation, const QString& text) const {
        // Counts lines that contain the text anywhere, case-sensitively; a count of 1 therefore
        // means the message appeared exactly once in this log.
        return static_cast<int>(LogLines(workstation).filter(text).size());
    }

    void ClearLog(const QString& workstation) const {
        // Deleting the log between two runs makes the next run's counts start from zero; if no log
        // exists the call just returns false.
        QFile::remove(project + QStringLiteral("/cfg/") + workstation + QStringLiteral("/Ledgrix.log"));
    }

    // Rows dated 10 days ago, yesterday and today at midnight; purge at start keeps 5 days, the
    // purge tag keeps 0 days. Flow -1, -2, -3 mark the three rows.
    void PurgeAtStartAndByTag(const QString& workstation, const TableAccess& table, const QString& name) {
        // Worked case: rows sit at noon 10 days ago (Flow -1), noon yesterday (-2) and exactly
        // midnight today (-3). Keeping 5 days removes only -1; keeping 0 days then removes -2 but
        // keeps -3, which shows the cut falls on the start of today rather than on the current
        // time.
        const QDateTime midnight(QDate::currentDate(), QTime(0, 0));
        // %1 and %2 are filled by the first arg call (table, time text) and %3 by the second, so
        // each insert puts its flow mark last.
        const QString insert = QStringLiteral("INSERT INTO %1 (Time, Flow, Note) VALUES ('%2', %3, 'old')");
        // Noon places each old row in the middle of its day, well away from any day boundary the
        // purge cuts at.
        table.exec(insert.arg(name, midnight.addDays(-10).addSecs(12 * 3600).toString(kIso)).arg(-1));
        table.exec(insert.arg(name, midnight.addDays(-1).addSecs(12 * 3600).toString(kIso)).arg(-2));
        // The midnight row sits exactly on the boundary of today, the row a zero-day purge must
        // still keep.
        table.exec(insert.arg(name, midnight.toString(kIso)).arg(-3));
        // Only the seeded rows have negative Flow; records written by the saver here carry Flow 0,
        // so this query sees the marks alone, ascending, which lists -3 before -2.
        const QString marks = QStringLiteral("SELECT Flow FROM %1 WHERE Flow < 0 ORDER BY Flow").arg(name);

        // The note is longer than the Note field the saver writes, so the saved records end in the
        // cut text checked below.
        ASSERT_TRUE(server->SetMessage(QStringLiteral("NOTE"), QStringLiteral("Pump station")));
        // The /PURGE:5 switch asks for a purge at start that keeps 5 days.
        QProcess& saver = Run(workstation, {QStringLiteral("/PURGE:5")});
        // A server's group purges once its server has answered, not before the saver runs.
        EXPECT_TRUE(WaitUntil(
            [&] { return CountLog(workstation, QStringLiteral("Purge Action! PurgeKeepDays=5")) == 1; },
            20000));
        // After the start purge, only the 10-day-old row is gone.
        EXPECT_EQ(table.rows(marks), (QStringList{QStringLiteral("-3"), QStringLiteral("-2")}));

        // The state found at start (0) primed the tag: its first change to 1 purges and resets it.
        ASSERT_TRUE(server->SetValue(QStringLiteral("PURGE"), 1));
        // The saver writes the tag back to 0 after acting on it; waiting for that return is how
        // the test knows the purge has run.
        ASSERT_TRUE(server->WaitForValue(QStringLiteral("PURGE"), 0, kPatienceMs)) << "purge tag not reset\n"
                                                                                   << LogText(workstation);
        EXPECT_EQ(table.rows(marks), QStringList{QStringLiteral("-3")});  // today's row stays
        EXPECT_EQ(CountLog(workstation, QStringLiteral("Purge Action! PurgeKeepDays=0")), 1);

        // Two records are needed so the checks below see more than the first write.
        ASSERT_TRUE(WaitForCount(QStringLiteral("NREC"), 2));
        StopSaver(saver);
        // Flow >= 0 leaves out the seeded rows, so every remaining row is a record the saver
        // wrote, and their count must match NREC.
        const QStringList records =
            table.rows(QStringLiteral("SELECT Time, Flow, Note FROM %1 WHERE Flow >= 0").arg(name));
        EXPECT_EQ(records.size(), server->Value(QStringLiteral("NREC")));
        for (const QString& r : records)
            EXPECT_TRUE(r.endsWith(QStringLiteral("|0|Pump"))) << r.toStdString();
        // Neither purge may log a failure.
        EXPECT_EQ(CountLog(workstation, QStringLiteral("Purge Fail!")), 0);
    }
};

// Times of the Time column, in row order; every one must be an ISO date text.
QVector<QDateTime> Times(const QStringList& rows, const QString& format) {
    // A time that fails to parse is still appended, invalid, so indices keep lining up with the
    // rows for the messages of later checks.
    QVector<QDateTime> times;
    for (const QString& r : rows) {
        const QDateTime t = QDateTime::fromString(r.section(u'|', 0, 0), format);
        EXPECT_TRUE(t.isValid()) << "not an ISO date text: " << r.toStdString();
        times << t;
    }
    return times;
}

}  // namespace

TEST_F(RecordWritersE2E, CyclicAppendStampsRecordsWithTheirTargetTimes) {
    MakeDatabase(QStringLiteral("dat/acc.mdb"));
    ASSERT_TRUE(server->SetValue(QStringLiteral("FLOW"), 1.005));
    ASSERT_TRUE(server->SetMessage(QStringLiteral("NOTE"), QStringLiteral("Tank A1")));
    // begin and end are widened by one second because kIso keeps whole seconds, so a record made
    // just after the start could otherwise look earlier than begin.
    const QDateTime begin = QDateTime::currentDateTime().addSecs(-1);
    QProcess& saver = Run(QStringLiteral("ACC"));
    // Four records give three steps between times to check against the grid.
    ASSERT_TRUE(WaitForCount(QStringLiteral("NREC"), 4));
    StopSaver(saver);
    const QDateTime end = QDateTime::currentDateTime().addSecs(1);

    const QStringList rows = Sqlite(QStringLiteral("dat/acc.mdb"),
                                    {QStringLiteral("SELECT Time, Flow, Note FROM Log1 ORDER BY Time")});
    // Every record NREC counts must be in the table, with none lost or doubled.
    ASSERT_EQ(rows.size(), server->Value(QStringLiteral("NREC")));
    const QVector<QDateTime> times = Times(rows, kIso);
    int oneCycleApart = 0;
    for (int i = 0; i < times.size(); ++i) {
        EXPECT_TRUE(times[i] >= begin && times[i] <= end) << rows[i].toStdString();
        EXPECT_TRUE(rows[i].endsWith(QStringLiteral("|1|Tank"))) << rows[i].toStdString();  // 1.005 -> 1.00
        if (i == 0) continue;
        const qint64 step = times[i - 1].msecsTo(times[i]);
        // Steps must be whole seconds: records carry their target times on the 1 s grid, and
        // skipped cycles give 2000 or 3000 but never a fraction.
        EXPECT_TRUE(step >= 1000 && step % 1000 == 0) << "steps on the 1 s grid: " << step;
        if (step == 1000) ++oneCycleApart;
    }
    // At least one step of exactly 1000 ms shows the interval is one second and not a larger
    // multiple.
    EXPECT_GE(oneCycleApart, 1);
    // The dates compare as dates: a range query finds every record.
    const QStringList inRange =
        Sqlite(QStringLiteral("dat/acc.mdb"),
               {QStringLiteral("SELECT COUNT(*) FROM Log1 WHERE Time BETWEEN '%1' AND '%2'")
                    .arg(begin.toString(kIso), end.toString(kIso))});
    // With times stored as kIso text, a text BETWEEN acts as a time range, so it must count every
    // row.
    EXPECT_EQ(inRange, QStringList{QString::number(rows.size())});
}

TEST_F(RecordWritersE2E, FieldTagTheHmiDoesNotDefineIsNamedAtStartAndRecordsMinusOne) {
    MakeDatabase(QStringLiteral("dat/acc.mdb"));
    // FLOWW is a tag the runtime does not define, so the saver must name it as missing.
    EditProjectFile(QStringLiteral("cfg/ACC/log1.svc"), "fd2=Flow,FLOW.VALUE", "fd2=Flow,FLOWW.VALUE");
    QProcess& saver = Run(QStringLiteral("ACC"));
    ASSERT_TRUE(WaitForCount(QStringLiteral("NREC"), 2));
    StopSaver(saver);

    const QString named = QStringLiteral("Field tags: FLOWW (save group [log1], field [Flow])");
    // The message box line is fields split by "|"; "\\n" is a literal backslash-n inside the box
    // text, and the named tag follows on the same line, ended by a real newline.
    EXPECT_TRUE(QString::fromUtf8(saver.readAllStandardError())
                    .contains(QStringLiteral("MSGBOX|64|Warnning - Tags donot be defined|Please define the "
                                             "tags.\\n") +
                              named + u'\n'));
    // The warning must be logged exactly once, not once per record.
    EXPECT_EQ(CountLog(QStringLiteral("ACC"),
                       QStringLiteral(" | Warning | Ledgrix.System | Please define the tags. ") + named),
              1)
        << LogText(QStringLiteral("ACC"));
    // Every record stores -1 for the undefined tag, so DISTINCT returns that single value.
    EXPECT_EQ(Sqlite(QStringLiteral("dat/acc.mdb"), {QStringLiteral("SELECT DISTINCT Flow FROM Log1")}),
              QStringList{QStringLiteral("-1")});
}

TEST_F(RecordWritersE2E, HighSpeedAppendKeepsTheMillisecondsOfItsTargets) {
    MakeDatabase(QStringLiteral("dat/acc.mdb"));
    // Matching through "\r\n" edits only the exact line, so a value such as 10 could not be
    // changed by accident.
    EditProjectFile(QStringLiteral("cfg/ACC/log1.svc"), "SaveTimeInterval=1\r\n",
                    "SaveTimeInterval=0.25\r\n");
    QProcess& saver = Run(QStringLiteral("ACC"));
    ASSERT_TRUE(WaitForCount(QStringLiteral("NREC"), 6));
    StopSaver(saver);

    const QStringList rows =
        Sqlite(QStringLiteral("dat/acc.mdb"), {QStringLiteral("SELECT Time FROM Log1 ORDER BY Time")});
    ASSERT_EQ(rows.size(), server->Value(QStringLiteral("NREC")));
    // With a sub-second interval the stored text carries milliseconds, so the parse format
    // includes ".zzz".
    const QVector<QDateTime> times = Times(rows, QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    for (int i = 1; i < times.size(); ++i) {
        const qint64 step = times[i - 1].msecsTo(times[i]);
        // Each step must be a multiple of 250 ms, the 0.25 s interval set above.
        EXPECT_TRUE(step >= 250 && step % 250 == 0) << "steps on the 250 ms grid: " << step;
    }
}

TEST_F(RecordWritersE2E, WriteModesOverwriteAndUpdateKeepOneRow) {
    // Mode 1: every record empties the table first.
    MakeDatabase(QStringLiteral("dat/acc.mdb"));
    // An old row with Flow 9 that overwrite mode must remove before its first record.
    Sqlite(QStringLiteral("dat/acc.mdb"),
           {QStringLiteral("INSERT INTO Log1 VALUES ('2001-01-01 00:00:00', 9, 'x')")});
    EditProjectFile(QStringLiteral("cfg/ACC/log1.svc"), "dbSWriteMode=0", "dbSWriteMode=1");
    ASSERT_TRUE(server->SetValue(QStringLiteral("FLOW"), 1));
    QProcess& overwrite = Run(QStringLiteral("ACC"));
    ASSERT_TRUE(WaitForCount(QStringLiteral("NREC"), 2));
    ASSERT_TRUE(server->SetValue(QStringLiteral("FLOW"), 2));
    // NREC is read when the call is made, so waiting for two more ensures at least one record was
    // taken after FLOW became 2, even if one was already underway.
    ASSERT_TRUE(WaitForCount(QStringLiteral("NREC"), server->Value(QStringLiteral("NREC")) + 2));
    StopSaver(overwrite);
    QStringList rows = Sqlite(QStringLiteral("dat/acc.mdb"), {QStringLiteral("SELECT Flow FROM Log1")});
    // Only the latest record remains: the seeded row and all earlier records were deleted.
    EXPECT_EQ(rows, QStringList{QStringLiteral("2")});
    // One delete is logged before each record, so the count of delete lines equals NREC.
    EXPECT_EQ(
        CountLog(QStringLiteral("ACC"), QStringLiteral("Clear Database, SQL Command:Delete  From [Log1](1)")),
        server->Value(QStringLiteral("NREC")));

    // Mode 2: the empty table gets an insert, every later record updates the latest row.
    Sqlite(QStringLiteral("dat/acc.mdb"), {QStringLiteral("DELETE FROM Log1")});
    // A fresh log makes the insert and update counts below belong to the update run alone.
    ClearLog(QStringLiteral("ACC"));
    EditProjectFile(QStringLiteral("cfg/ACC/log1.svc"), "dbSWriteMode=1", "dbSWriteMode=2");
    ASSERT_TRUE(server->SetValue(QStringLiteral("FLOW"), 3));
    QProcess& update = Run(QStringLiteral("ACC"));
    ASSERT_TRUE(WaitForCount(QStringLiteral("NREC"), 2));
    ASSERT_TRUE(server->SetValue(QStringLiteral("FLOW"), 4));
    ASSERT_TRUE(WaitForCount(QStringLiteral("NREC"), server->Value(QStringLiteral("NREC")) + 2));
    StopSaver(update);
    rows = Sqlite(QStringLiteral("dat/acc.mdb"), {QStringLiteral("SELECT Time, Flow FROM Log1")});
    // Update mode keeps a single row however many records were taken.
    ASSERT_EQ(rows.size(), 1);
    EXPECT_TRUE(rows[0].endsWith(QStringLiteral("|4"))) << rows[0].toStdString();
    const QStringList log = LogLines(QStringLiteral("ACC"));
    const QStringList updates = log.filter(QStringLiteral("Update Database, SQL Command:"));
    // Exactly one insert, for the empty table; every later record is an update, so updates plus
    // one equals NREC.
    EXPECT_EQ(log.filter(QStringLiteral("Append to Database, SQL Command:Insert")).size(), 1);
    EXPECT_EQ(updates.size() + 1, server->Value(QStringLiteral("NREC")));
    EXPECT_TRUE(log.filter(QStringLiteral("Fail!!")).isEmpty()) << log.join(u'\n').toStdString();
    // The row carries the time of the last update.
    ASSERT_FALSE(updates.isEmpty());
    // Log lines begin with a 12-hour timestamp of 22 characters: 10 for the date, a space, 8 for
    // the time, a space and 2 for AM or PM.
    const QDateTime last =
        QDateTime::fromString(updates.last().left(22), QStringLiteral("yyyy/MM/dd hh:mm:ss AP"));
    // The kept row's time equals the timestamp of the last update line, turned into kIso form.
    EXPECT_EQ(rows[0].section(u'|', 0, 0), last.toString(kIso));
}

TEST_F(RecordWritersE2E, OnceSavesOneRoundedAndCutRecordAndEnds) {
    MakeDatabase(QStringLiteral("dat/acc.mdb"));
    ASSERT_TRUE(server->SetValue(QStringLiteral("FLOW"), 12.3456));
    ASSERT_TRUE(server->SetMessage(QStringLiteral("NOTE"), QStringLiteral("Pump station")));
    const QDateTime begin = QDateTime::currentDateTime().addSecs(-1);
    // /ONCE makes the saver take one record and end by itself, so the test waits for it to finish
    // instead of stopping it.
    QProcess& saver = SaverProcessFixture::StartSaver(
        {QStringLiteral("E2E"), QStringLiteral("ACC"), QStringLiteral("/ONCE")});
    ASSERT_TRUE(saver.waitForFinished(20000));
    EXPECT_EQ(saver.exitCode(), 0);
    const QDateTime end = QDateTime::currentDateTime().addSecs(1);
    // The writes go out before the end and are taken by the runtime after it.
    EXPECT_TRUE(server->WaitForValue(QStringLiteral("NREC"), 1, kPatienceMs));
    EXPECT_TRUE(server->WaitForValue(QStringLiteral("ALIVE"), 0, kPatienceMs));

    const QStringList rows =
        Sqlite(QStringLiteral("dat/acc.mdb"),
               {QStringLiteral("SELECT Time, Flow, Note FROM Log1 WHERE Time BETWEEN '%1' AND '%2'")
                    .arg(begin.toString(kIso), end.toString(kIso))});
    // Exactly one row falls in the run's time window.
    ASSERT_EQ(rows.size(), 1) << LogLines(QStringLiteral("ACC")).join(u'\n').toStdString();
    // 12.3456 is stored rounded to 12.35 and "Pump station" cut to "Pump".
    EXPECT_TRUE(rows[0].endsWith(QStringLiteral("|12.35|Pump"))) << rows[0].toStdString();

    // The statement as logged, and the row it gave.
    static const QRegularExpression statement(QStringLiteral(
        R"(Append to Database, SQL Command:Insert Into \[Log1\] \(\[Time\], \[Flow\], \[Note\]\) Values \('(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d [AP]M)',12\.35,'Pump' \)\(0\)$)"));
    const QStringList log = LogLines(QStringLiteral("ACC"));
    QRegularExpressionMatch m;
    for (const QString& line : log)
        if ((m = statement.match(line)).hasMatch()) break;
    ASSERT_TRUE(m.hasMatch()) << log.join(u'\n').toStdString();
    const QDateTime literal = QDateTime::fromString(m.captured(1), QStringLiteral("yyyy/MM/dd hh:mm:ss AP"));
    // The literal in the logged statement, converted to kIso, is the very time stored in the row.
    EXPECT_EQ(rows[0].section(u'|', 0, 0), literal.toString(kIso));
}

TEST_F(RecordWritersE2E, ColumnsAreFoundAsTheEngineStoresTheirNames) {
    // A column named "Flow" with its double quotes, as SQLite stores it.
    Sqlite(QStringLiteral("dat/acc.mdb"),
           {QStringLiteral("CREATE TABLE Log1 (Time DATETIME, \"\"\"Flow\"\"\" DOUBLE, Note TEXT)")});
    // The field is renamed to match that quoted name exactly.
    EditProjectFile(QStringLiteral("cfg/ACC/log1.svc"), "fd2=Flow,", "fd2=\"Flow\",");
    QProcess& saver = SaverProcessFixture::StartSaver(
        {QStringLiteral("E2E"), QStringLiteral("ACC"), QStringLiteral("/ONCE")});
    ASSERT_TRUE(saver.waitForFinished(20000));
    // One "PrepareDB OK!" shows the saver found the column as stored, quotes included.
    EXPECT_EQ(CountLog(QStringLiteral("ACC"), QStringLiteral("PrepareDB OK!")), 1)
        << LogText(QStringLiteral("ACC"));
}

TEST_F(RecordWritersE2E, DispersedFilesFollowTheFolderAndFileTags) {
    // The configured database file acts as a template: each new dispersed file starts as a copy of
    // it, including its extra Info table.
    MakeDatabase(QStringLiteral("dat/tmpl.mdb"));
    Sqlite(QStringLiteral("dat/tmpl.mdb"), {QStringLiteral("CREATE TABLE Info (Line TEXT)"),
                                            QStringLiteral("INSERT INTO Info VALUES ('line 7')")});
    // DIR 3 and FNAME "May" make the first target dat/disp/3/May.mdb.
    ASSERT_TRUE(server->SetValue(QStringLiteral("DIR"), 3));
    ASSERT_TRUE(server->SetMessage(QStringLiteral("FNAME"), QStringLiteral("May")));
    QProcess& saver = Run(QStringLiteral("DISP"));
    ASSERT_TRUE(WaitForCount(QStringLiteral("NREC"), 3)) << LogText(QStringLiteral("DISP"));
    // Changing the file-name tag must send the next records to a new file, June.mdb, in the same
    // folder.
    ASSERT_TRUE(server->SetMessage(QStringLiteral("FNAME"), QStringLiteral("June")));
    const QString june = QStringLiteral("dat/disp/3/June.mdb");
    ASSERT_TRUE(WaitUntil([&] { return QFile::exists(project + u'/' + june); }, 20000));
    // Two more records after the file appears ensure June.mdb got at least one.
    ASSERT_TRUE(WaitForCount(QStringLiteral("NREC"), server->Value(QStringLiteral("NREC")) + 2));
    StopSaver(saver);

    const QString count = QStringLiteral("SELECT COUNT(*) FROM Log1");
    const int inMay = Sqlite(QStringLiteral("dat/disp/3/May.mdb"), {count}).value(0).toInt();
    const int inJune = Sqlite(june, {count}).value(0).toInt();
    EXPECT_GE(inMay, 3);
    EXPECT_GE(inJune, 1);
    // Every record went to exactly one of the two files.
    EXPECT_EQ(inMay + inJune, server->Value(QStringLiteral("NREC")));
    // The template itself is never written to.
    EXPECT_EQ(Sqlite(QStringLiteral("dat/tmpl.mdb"), {count}), QStringList{QStringLiteral("0")});
    // Each new file is a copy of the configured one, whatever else it holds.
    for (const QString& file : {QStringLiteral("dat/disp/3/May.mdb"), june})
        EXPECT_EQ(Sqlite(file, {QStringLiteral("SELECT Line FROM Info")}),
                  QStringList{QStringLiteral("line 7")});

    // One line per new file, the root given without its closing "\".
    const QStringList created = LogLines(QStringLiteral("DISP")).filter(QStringLiteral(" | DBFullPath = "));
    // Exactly two creation lines, one per new file, in creation order; paths are logged with
    // backslashes.
    ASSERT_EQ(created.size(), 2) << created.join(u'\n').toStdString();
    EXPECT_TRUE(created[0].endsWith(QStringLiteral("\\dat\\disp\\3\\May.mdb"))) << created[0].toStdString();
    EXPECT_TRUE(created[1].endsWith(QStringLiteral("\\dat\\disp\\3\\June.mdb"))) << created[1].toStdString();
}

// With the log off, a group whose server refuses it is named on standard error, after the line
// that says the log is off; no log file is made.
TEST_F(RecordWritersE2E, WithTheLogOffARefusedGroupIsNamedOnStandardError) {
    const QString svc = QStringLiteral("cfg/MY/my.svc");
    // The settings file carries @TABLE@-style tokens that each test replaces before running.
    EditProjectFile(svc, "@TABLE@", "Log1");
    // The comment in the next test notes that a server at this address refuses the connection at
    // once.
    EditProjectFile(svc, "@SERVER@", "127.0.0.1:1");
    EditProjectFile(svc, "@DATABASE@", "plant");
    EditProjectFile(svc, "@USER@", "u");
    EditProjectFile(svc, "@PASSWORD@", "p");
    // Turns off the log file for workstation MY.
    EditProjectFile(QStringLiteral("cfg/MY/Ledgrix.svl"), "dbSLogDisable=0", "dbSLogDisable=1");
    QProcess& saver = Run(QStringLiteral("MY"));
    // Makes waitForReadyRead below wait on standard error, where the group's error line is
    // expected.
    saver.setReadChannel(QProcess::StandardError);
    QByteArray told;
    const QByteArray refused = " | Error | Ledgrix. My | ";
    EXPECT_TRUE(WaitUntil(
        [&] {
            // Each poll waits at most 100 ms and adds what arrived, so a line split across reads
            // is still found in the accumulated bytes.
            saver.waitForReadyRead(100);
            told += saver.readAllStandardError();
            return told.contains(refused);
        },
        kPatienceMs))
        << told.toStdString();
    StopSaver(saver);
    // Bytes written after the last poll, up to the stop, are gathered too.
    told += saver.readAllStandardError();
    const QStringList lines = QString::fromUtf8(told).split(u'\n');
    // The notice that the log is off appears exactly once.
    EXPECT_EQ(lines.filter(QStringLiteral("Ledgrix: the log file is off for this workstation;")).size(), 1);
    EXPECT_FALSE(lines.filter(QStringLiteral("Error Description = ")).isEmpty()) << told.toStdString();
    // With the log off, no log file may be created.
    EXPECT_FALSE(QFile::exists(project + QStringLiteral("/cfg/MY/Ledgrix.log")));
}

TEST_F(RecordWritersE2E, DebugBoxesAndTheLogShowNoPassword) {
    // A MySQL group whose server refuses at once and a dispersed group whose file is no
    // database, both with a password; the dispersed group's failure box ends the saver.
    const QByteArray password = "Kv8qZp3w";
    const QString svc = QStringLiteral("cfg/MY/my.svc");
    EditProjectFile(svc, "@TABLE@", "Log1");
    EditProjectFile(svc, "@SERVER@", "127.0.0.1:1");
    EditProjectFile(svc, "@DATABASE@", "plant");
    EditProjectFile(svc, "@USER@", "u");
    EditProjectFile(svc, "@PASSWORD@", password);
    // The dispersed group's settings are copied from workstation DISP with the same password
    // added, so both groups carry it.
    WriteProjectFile(QStringLiteral("cfg/MY/disp.svc"),
                     ProjectFile(QStringLiteral("cfg/DISP/disp.svc"))
                         .replace("dbPassword=\r\n", "dbPassword=" + password + "\r\n"));
    EditProjectFile(QStringLiteral("cfg/MY/Ledgrix.svl"), "Module1=My,my.svc",
                    "Module1=My,my.svc\r\nModule2=Disp,disp.svc");
    MakeDatabase(QStringLiteral("dat/tmpl.mdb"));
    ASSERT_TRUE(server->SetValue(QStringLiteral("DIR"), 3));
    ASSERT_TRUE(server->SetMessage(QStringLiteral("FNAME"), QStringLiteral("May")));
    ASSERT_TRUE(QDir().mkpath(project + QStringLiteral("/dat/disp/3")));
    // The file the dispersed group resolves to (DIR 3, FNAME May) holds plain text, so opening it
    // as a database fails.
    WriteProjectFile(QStringLiteral("dat/disp/3/May.mdb"), "no database");

    QProcess& saver = StartSaver({QStringLiteral("E2E"), QStringLiteral("MY"), QStringLiteral("/DEBUG")});
    // No stop is needed: the failure box of the dispersed group ends the saver.
    ASSERT_TRUE(saver.waitForFinished(kPatienceMs));
    // Both output channels are checked, since boxes and log echoes may use either.
    const QString output = QString::fromUtf8(saver.readAllStandardOutput() + saver.readAllStandardError());
    const QString log = LogLines(QStringLiteral("MY")).join(u'\n');
    // The password may appear nowhere, neither in output nor in the log.
    EXPECT_FALSE(output.contains(QString::fromUtf8(password))) << output.toStdString();
    EXPECT_FALSE(log.contains(QString::fromUtf8(password))) << log.toStdString();

    // The boxes showed both connection strings, masked.
    const QStringList lines = output.split(u'\n');
    // Debug boxes are written as MSGBOX lines: a type code, a title, then the text; 64 boxes come
    // before each open and 16 boxes on failure.
    const QStringList preparing = lines.filter(QStringLiteral("MSGBOX|64|準備開啟資料庫|"));
    EXPECT_FALSE(preparing.filter(QStringLiteral("SERVER=127.0.0.1:1")).isEmpty()) << output.toStdString();
    EXPECT_FALSE(preparing.filter(QStringLiteral("May.mdb")).isEmpty()) << output.toStdString();
    const QStringList failed =
        lines.filter(QStringLiteral("MSGBOX|16|開啟資料庫失敗|")).filter(QStringLiteral("May.mdb"));
    EXPECT_EQ(failed.size(), 1) << output.toStdString();
    for (const QString& box : preparing + failed)
        EXPECT_TRUE(box.contains(QStringLiteral("Password=****"))) << box.toStdString();
}

TEST_F(RecordWritersE2E, CsvFilesHonourDelimiterLineEndsTitlesAndWidths) {
    QDir().mkpath(project + QStringLiteral("/dat"));
    {
        // A file that already has three columns and CR LF line ends, used by the group that writes
        // no title.
        QFile plain(project + QStringLiteral("/dat/plain.csv"));  // three columns: appended to
        ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
        plain.write("a,b,c\r\n");
    }
    ASSERT_TRUE(server->SetValue(QStringLiteral("FLOW"), 3.14159));
    ASSERT_TRUE(server->SetMessage(QStringLiteral("NOTE"), QStringLiteral("Valve open")));
    QProcess& saver = Run(QStringLiteral("CSV"));
    // The three CSV groups count their records in separate tags; each must write at least two.
    for (const char* tag : {"NREC", "NREC2", "NREC3"})
        ASSERT_TRUE(WaitForCount(QLatin1String(tag), 2)) << tag;
    StopSaver(saver);

    // CSV times use slashes and a 24-hour clock with whole seconds.
    static const QRegularExpression time(QStringLiteral(R"(^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d$)"));
    const QByteArray semi = ProjectFile(QStringLiteral("dat/semi.csv"));
    // semi.csv ends lines with CR alone, so no LF may appear anywhere.
    EXPECT_FALSE(semi.contains('\n'));
    QStringList lines = QString::fromUtf8(semi).split(u'\r');
    // The file ends with CR, so splitting leaves a trailing empty entry, removed next.
    EXPECT_TRUE(lines.last().isEmpty());
    lines.removeLast();
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines[0], QStringLiteral("Time;Flow;Note"));
    // One title line plus one line per record counted in NREC.
    EXPECT_EQ(lines.size() - 1, server->Value(QStringLiteral("NREC")));
    for (int i = 1; i < lines.size(); ++i) {
        const QStringList items = lines[i].split(u';');
        ASSERT_EQ(items.size(), 3) << lines[i].toStdString();
        EXPECT_TRUE(time.match(items[0]).hasMatch()) << lines[i].toStdString();
        // 3.14159 is written with two decimals and "Valve open" cut to four characters.
        EXPECT_EQ(items[1], QStringLiteral("3.14"));
        EXPECT_EQ(items[2], QStringLiteral("Valv"));
    }

    const QByteArray fixed = ProjectFile(QStringLiteral("dat/fixed.csv"));
    // fixed.csv ends lines with LF alone.
    EXPECT_FALSE(fixed.contains('\r'));
    lines = QString::fromUtf8(fixed).split(u'\n');
    lines.removeLast();
    ASSERT_GE(lines.size(), 3);
    // The title is right-aligned to the column widths: 21 for Time (17 spaces and "Time"), 8 for
    // Flow and 6 for Note.
    EXPECT_EQ(lines[0], QStringLiteral("                 Time,    Flow,  Note"));
    for (int i = 1; i < lines.size(); ++i) {
        const QStringList items = lines[i].split(u',');
        ASSERT_EQ(items.size(), 3) << lines[i].toStdString();
        // A 19-character time is padded to the 21-character width, so trimming is needed before
        // the pattern match.
        EXPECT_EQ(items[0].size(), 21);
        EXPECT_TRUE(time.match(items[0].trimmed()).hasMatch()) << lines[i].toStdString();
        // "3.14" padded to 8 and "Valv" to 6, right-aligned like the title.
        EXPECT_EQ(items[1], QStringLiteral("    3.14"));
        EXPECT_EQ(items[2], QStringLiteral("  Valv"));
    }

    // No title: the existing file goes on with its records, each closed by CR LF.
    const QByteArray plain = ProjectFile(QStringLiteral("dat/plain.csv"));
    // The existing first line is kept and records follow it, each closed by CR LF.
    EXPECT_TRUE(plain.startsWith("a,b,c\r\n"));
    EXPECT_TRUE(plain.endsWith("\r\n"));
    lines = QString::fromUtf8(plain).split(QStringLiteral("\r\n"));
    lines.removeLast();
    // Every line after the old header is one record counted in NREC3.
    EXPECT_EQ(lines.size() - 1, server->Value(QStringLiteral("NREC3")));
    for (const QString& line : lines.mid(1)) EXPECT_FALSE(line.contains(u'\r') || line.contains(u'\n'));
    // A group without a title never compares titles, so it makes no backup.
    EXPECT_FALSE(QFile::exists(project + QStringLiteral("/dat/plain.bak1")));
}

TEST_F(RecordWritersE2E, CsvTitleMismatchMovesTheOldFileToNumberedBackups) {
    const QString semi = project + QStringLiteral("/dat/semi.csv");
    // Writes a two-column title that cannot match the group's three-column title; ASSERT here only
    // ends the lambda, not the test.
    const auto writeTwoColumns = [&] {
        QFile f(semi);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("A;B\r1;2\r");
    };
    writeTwoColumns();
    // Starting and stopping at once is enough: the title check happens when the group prepares its
    // file.
    StopSaver(Run(QStringLiteral("CSV")));
    // The old file is moved byte for byte to the first numbered backup.
    EXPECT_EQ(ProjectFile(QStringLiteral("dat/semi.bak1")), QByteArray("A;B\r1;2\r"));
    EXPECT_TRUE(ProjectFile(QStringLiteral("dat/semi.csv")).startsWith("Time;Flow;Note\r"));

    // A file with the group's own title (CR line ends) is appended to, not moved.
    StopSaver(Run(QStringLiteral("CSV")));
    // A matching title leaves the file in place, so no second backup appears and the title is not
    // written twice.
    EXPECT_FALSE(QFile::exists(project + QStringLiteral("/dat/semi.bak2")));
    EXPECT_EQ(ProjectFile(QStringLiteral("dat/semi.csv")).count("Time;Flow;Note"), 1);

    writeTwoColumns();
    StopSaver(Run(QStringLiteral("CSV")));
    // A second mismatch goes to the next free number, bak2, while bak1 keeps its content.
    EXPECT_EQ(ProjectFile(QStringLiteral("dat/semi.bak2")), QByteArray("A;B\r1;2\r"));
    EXPECT_EQ(ProjectFile(QStringLiteral("dat/semi.bak1")), QByteArray("A;B\r1;2\r"));
    EXPECT_TRUE(ProjectFile(QStringLiteral("dat/semi.csv")).startsWith("Time;Flow;Note\r"));
}

TEST_F(RecordWritersE2E, AccessPurgeAtStartAndByTagCutsAtWholeDays) {
    MakeDatabase(QStringLiteral("dat/acc.mdb"));
    PurgeAtStartAndByTag(QStringLiteral("ACC"), SqliteTable(QStringLiteral("dat/acc.mdb")),
                         QStringLiteral("Log1"));
}

TEST_F(RecordWritersE2E, MySqlGroupWritesThroughOdbcAndPurges) {
    // Without a server the test is skipped locally, but fails when the CI variable is set, so a
    // missing server is not silently ignored in CI.
    if (Env("LEDGRIX_TEST_MYSQL_HOST").isEmpty()) {
        if (!Env("CI").isEmpty())
            FAIL() << "LEDGRIX_TEST_MYSQL_* is not set: no MariaDB server for the tests";
        GTEST_SKIP() << "no MariaDB server (LEDGRIX_TEST_MYSQL_* not set)";
    }
    // The table name carries the test's process id, so concurrent runs against the same server use
    // separate tables.
    const QString table = QStringLiteral("e2e_%1").arg(QCoreApplication::applicationPid());
    const QString svc = QStringLiteral("cfg/MY/my.svc");
    EditProjectFile(svc, "@TABLE@", table.toUtf8());
    EditProjectFile(svc, "@SERVER@",
                    (Env("LEDGRIX_TEST_MYSQL_HOST") + u':' + Env("LEDGRIX_TEST_MYSQL_PORT")).toUtf8());
    EditProjectFile(svc, "@DATABASE@", Env("LEDGRIX_TEST_MYSQL_DATABASE").toUtf8());
    EditProjectFile(svc, "@USER@", Env("LEDGRIX_TEST_MYSQL_USER").toUtf8());
    EditProjectFile(svc, "@PASSWORD@", Env("LEDGRIX_TEST_MYSQL_PASSWORD").toUtf8());  // holds ";" and '"'

    // Shared ownership lets both lambdas below use one connection and keep it open as long as the
    // TableAccess lives.
    auto conn = std::make_shared<ado::Connection>();
    // The password is passed through QuoteConnectionValue because its ";" and '"' would otherwise
    // break the connection string.
    ASSERT_NO_THROW(conn->Open(QStringLiteral("Provider=MSDASQL.1;Password=") +
                               ado::QuoteConnectionValue(Env("LEDGRIX_TEST_MYSQL_PASSWORD")) +
                               QStringLiteral(";User ID=") + Env("LEDGRIX_TEST_MYSQL_USER") +
                               QStringLiteral(";Driver={MySQL ODBC 3.51 Driver};DATABASE=") +
                               Env("LEDGRIX_TEST_MYSQL_DATABASE") + QStringLiteral(";SERVER=") +
                               Env("LEDGRIX_TEST_MYSQL_HOST") + u':' + Env("LEDGRIX_TEST_MYSQL_PORT")));
    const TableAccess access{[conn](const QString& sql) { conn->Execute(sql); },
                             [conn](const QString& sql) {
                                 ado::Recordset rs;
                                 rs.CursorLocation = ado::adUseClient;
                                 rs.Open(sql, *conn);
                                 QStringList rows;
                                 for (const auto& row : rs.Rows()) {
                                     QStringList cols;
                                     // CellText renders DATETIME cells in kIso, so the rows
                                     // compare the same way as the SQLite ones.
                                     for (const QVariant& v : row) cols << CellText(v);
                                     rows << cols.join(u'|');
                                 }
                                 return rows;
                             }};
    // Removes a table left by an earlier run that had the same process id.
    conn->Execute(QStringLiteral("DROP TABLE IF EXISTS ") + table);
    conn->Execute(
        QStringLiteral("CREATE TABLE %1 (Time DATETIME, Flow DOUBLE, Note VARCHAR(20))").arg(table));

    PurgeAtStartAndByTag(QStringLiteral("MY"), access, table);
    // Whole-second grid times, one per record.
    const QStringList times =
        access.rows(QStringLiteral("SELECT Time FROM %1 WHERE Flow >= 0 ORDER BY Time").arg(table));
    // Comparing the count with the size of a set shows no two records share a time, one grid
    // second each.
    EXPECT_EQ(times.size(), QSet<QString>(times.begin(), times.end()).size());
    conn->Execute(QStringLiteral("DROP TABLE ") + table);
}

TEST_F(RecordWritersE2E, ExcelConnectionLivesPerRecordUnlessKeptAlive) {
    // The sheet table "Sheet1$" is made with the same three record columns.
    MakeDatabase(QStringLiteral("dat/book.xls"), QStringLiteral("Sheet1$"));
    QProcess& perRecord = Run(QStringLiteral("XLS"));
    ASSERT_TRUE(WaitForCount(QStringLiteral("NREC"), 3));
    StopSaver(perRecord);
    const int records =
        CountLog(QStringLiteral("XLS"), QStringLiteral("Append to Database, SQL Command:Insert"));
    // One insert is logged for each record counted in NREC.
    EXPECT_EQ(records, server->Value(QStringLiteral("NREC")));
    // Prepared once at start, then before each record and closed after it.
    EXPECT_EQ(CountLog(QStringLiteral("XLS"), QStringLiteral(" | PrepareDB OK!")), records + 1);
    EXPECT_EQ(CountLog(QStringLiteral("XLS"), QStringLiteral("Sheet Close Database connection.")), records);
    // The sheet holds exactly one row per logged insert.
    EXPECT_EQ(Sqlite(QStringLiteral("dat/book.xls"), {QStringLiteral("SELECT COUNT(*) FROM [Sheet1$]")}),
              QStringList{QString::number(records)});

    ClearLog(QStringLiteral("XLS"));
    // Switches the group to keep its connection open between records.
    EditProjectFile(QStringLiteral("cfg/XLS/sheet.svc"), "dbSKeepConnectionAliveAfterSaveDataForExcel=0",
                    "dbSKeepConnectionAliveAfterSaveDataForExcel=1");
    QProcess& keptAlive = Run(QStringLiteral("XLS"));
    ASSERT_TRUE(WaitForCount(QStringLiteral("NREC"), 4));
    StopSaver(keptAlive);
    // The fresh log must show at least the four inserts waited for.
    EXPECT_GE(CountLog(QStringLiteral("XLS"), QStringLiteral("Append to Database, SQL Command:Insert")), 4);
    // Released (not closed) after start, opened again by the first record, then kept.
    EXPECT_EQ(CountLog(QStringLiteral("XLS"), QStringLiteral(" | PrepareDB OK!")), 2);
    EXPECT_EQ(CountLog(QStringLiteral("XLS"), QStringLiteral("Sheet Close Database connection.")), 0);
}
