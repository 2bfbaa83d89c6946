// The backlog benchmark. A saver first keeps one record of group "Back" (its table is not there
// yet), which shows the store's target and layout for that group; the store is then filled with a
// backlog of such records, one a second up to now, and the table made. A second saver runs "Back"
// beside 63 CSV groups of 10 ms and writes the backlog: the time from its start to the backlog's
// last record in the table gives records a second, and the CSV files the slots lost meanwhile.
// The outage benchmark: 64 CSV groups of 10 ms whose folder is away for 8 s (a file in its place),
// then back: the share of the outage's slots in the files at the end (kept, then written), and the
// fewest slots any group wrote in a second after the files were back.
#include "bench/KeptBench.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QProcess>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <optional>

#include "bench/BenchFiles.h"
#include "common/DateUtil.h"
#include "platform/ado/Ado.h"

namespace {

constexpr int kFields = 50;
constexpr int kCsvGroups = 63;

QString Env(const char* name) {
    return qEnvironmentVariable(name);
}

// The MariaDB server of the test command (scripts/mariadb.sh), when it is there.
std::optional<QString> MariaDbAddress() {
    if (Env("LEDGRIX_TEST_MYSQL_HOST").isEmpty()) return std::nullopt;
    return Env("LEDGRIX_TEST_MYSQL_HOST") + u':' + Env("LEDGRIX_TEST_MYSQL_PORT");
}

QString MariaDbConnection() {
    return QStringLiteral("Provider=MSDASQL.1;Password=") +
           ado::QuoteConnectionValue(Env("LEDGRIX_TEST_MYSQL_PASSWORD")) + QStringLiteral(";User ID=") +
           Env("LEDGRIX_TEST_MYSQL_USER") + QStringLiteral(";Driver={MySQL ODBC 3.51 Driver};DATABASE=") +
           Env("LEDGRIX_TEST_MYSQL_DATABASE") + QStringLiteral(";SERVER=") + *MariaDbAddress();
}

using BenchFiles::WriteSettingsFile;

// Statements on an SQLite file (a target or the store) through a connection of the benchmark's own.
class SqliteFile {
  public:
    explicit SqliteFile(const QString& path) : name_(QStringLiteral("kept-bench-%1").arg(++serial_)) {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name_);
        db.setDatabaseName(path);
        db.open();
    }
    ~SqliteFile() {
        QSqlDatabase::database(name_, false).close();
        QSqlDatabase::removeDatabase(name_);
    }
    QSqlDatabase Db() const { return QSqlDatabase::database(name_, false); }
    // The first value of a statement's first row; -1 when it gives none.
    qint64 Count(const QString& sql) const {
        QSqlQuery q(Db());
        return q.exec(sql) && q.next() ? q.value(0).toLongLong() : -1;
    }

  private:
    static inline int serial_ = 0;
    QString name_;
};

// A program folder with the programs, a project "Bench" and its workstation WS1: group "Back" of
// the target type on 1 s, and the CSV groups of 10 ms, each of 50 fields.
class BacklogPlant {
  public:
    // `type`: group "Back" of that type beside the CSV groups; empty: the CSV groups alone, 64 of
    // them, whose files lie in the folder Away().
    explicit BacklogPlant(const QString& type) : type_(type) {
        bin_ = dir_.path() + QStringLiteral("/bin");
        QDir().mkpath(bin_);
        for (const char* f : {"Ledgrix", "hexvane-sim", "PTSERV32.dll"}) {
            const QString from = QStringLiteral(LEDGRIX_BIN_DIR "/") + QLatin1String(f);
            QFile::copy(from, bin_ + u'/' + QLatin1String(f));
            QFile(bin_ + u'/' + QLatin1String(f)).setPermissions(QFile(from).permissions());
        }
        WriteSettingsFile(
            bin_ + QStringLiteral("/Ledgrix.set"),
            QStringLiteral("[ML]\nAppliedLangName=English\n[BASIC]\nIsUseTimer=0\n[DBTYPELIST]\n"
                           "DBTYPE1=Access database (*.mdb){ACCESS}\nDBTYPE2=CSV file (*.csv){CSV}\n"
                           "DBTYPE3=MySQL{MYSQL}\n[ACCESS]\ndbProvider=Microsoft.Jet.OLEDB.4.0\n"
                           "dbPersistSecurityInfo=False\n[CSV]\n[MYSQL]\ndbProvider=MSDASQL.1\n"
                           "dbDriver={MySQL ODBC 3.51 Driver}\ndbPersistSecurityInfo=False\ndbNoOLEDB=True\n"
                           "dbNoTableNameDelimiter=True\ndbNoFieldNameDelimiter=True\n"));
        project_ = dir_.path() + QStringLiteral("/Project/Bench");
        QDir().mkpath(Data());
        QDir().mkdir(dir_.path() + QStringLiteral("/run"),
                     QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        {
            SqliteFile tags(project_ + QStringLiteral("/Bench.pam"));
            QSqlQuery q(tags.Db());
            q.exec(QStringLiteral("CREATE TABLE Tag(TagName TEXT, Class TEXT)"));
            for (int i = 1; i < kFields; ++i)
                q.exec(QStringLiteral("INSERT INTO Tag VALUES('F%1','ANALOG')").arg(i));
            q.exec(QStringLiteral("INSERT INTO Tag VALUES('STOP','DIGITAL')"));
            q.exec(QStringLiteral("INSERT INTO Tag VALUES('ALIVE','DIGITAL')"));
        }
        const QString basic =
            type == QLatin1String("MYSQL")
                ? QStringLiteral("dbDataSource=%1\ndbInitialCatalog=%2\ndbUserID=%3\ndbPassword=%4\n")
                      .arg(*MariaDbAddress(), Env("LEDGRIX_TEST_MYSQL_DATABASE"),
                           Env("LEDGRIX_TEST_MYSQL_USER"), Env("LEDGRIX_TEST_MYSQL_PASSWORD"))
                : QString();
        if (!type.isEmpty()) Group(QStringLiteral("Back"), type, 1, basic);
        for (int g = 1; g <= (type.isEmpty() ? kCsvGroups + 1 : kCsvGroups); ++g)
            Group(QStringLiteral("C%1").arg(g), QStringLiteral("CSV"), 0.01, QString(),
                  type.isEmpty() ? QStringLiteral("..\\Project\\Bench\\dat\\Ledgrix\\away\\C%1.csv").arg(g)
                                 : QString());
    }

    QString Data() const { return project_ + QStringLiteral("/dat/Ledgrix"); }
    QString Store() const { return Data() + QStringLiteral("/WS1.kept"); }
    QString Csv(int g) const { return Data() + QStringLiteral("/C%1.csv").arg(g); }
    QString Away() const { return Data() + QStringLiteral("/away"); }

    // The workstation with group "Back" alone, or with the CSV groups beside it.
    void Workstation(bool withCsv) const {
        QStringList groups;
        if (!type_.isEmpty()) groups << QStringLiteral("Back");
        for (int g = 1; withCsv && g <= (type_.isEmpty() ? kCsvGroups + 1 : kCsvGroups); ++g)
            groups << QStringLiteral("C%1").arg(g);
        WriteSettingsFile(project_ + QStringLiteral("/cfg/WS1/Ledgrix.svl"),
                          BenchFiles::WorkstationList(groups, QString(), false));
    }

    // Runs the HMI runtime and the saver until `done` holds or the time is up; then stops them.
    void Run(const std::function<bool()>& done, int timeoutMs) const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LEDGRIX_WINDOW_DIR"), dir_.path() + QStringLiteral("/run"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("LEDGRIX_MSGBOX"), QStringLiteral("stderr"));
        QProcess sim, saver;
        for (QProcess* p : {&sim, &saver}) {
            p->setProcessEnvironment(env);
            p->setWorkingDirectory(bin_);
        }
        sim.start(bin_ + QStringLiteral("/hexvane-sim"),
                  {QStringLiteral("run"), QStringLiteral("../Project/Bench")});
        sim.waitForStarted();
        QThread::msleep(500);
        saver.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        saver.start(bin_ + QStringLiteral("/Ledgrix"), {QStringLiteral("Bench"), QStringLiteral("WS1")});
        saver.waitForStarted();
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < timeoutMs && saver.state() == QProcess::Running) QThread::msleep(100);
        QProcess set;
        set.setProcessEnvironment(env);
        set.start(bin_ + QStringLiteral("/hexvane-sim"),
                  {QStringLiteral("set"), QStringLiteral("STOP"), QStringLiteral("1")});
        set.waitForFinished(5000);
        if (!saver.waitForFinished(30000)) saver.kill();
        saver.waitForFinished();
        sim.terminate();
        sim.waitForFinished(5000);
    }

  private:
    // `csvFile`: the file of a CSV group, when not the default.
    void Group(const QString& name, const QString& type, double cycle, const QString& basic = QString(),
               const QString& csvFile = QString()) const {
        // A server's group names no database file.
        QString svc =
            (type == QLatin1String("MYSQL")
                 ? QStringLiteral("[Basic]\ndbIsDefaultFilePath=0\ndbFilePath=\ndbFileName=\n")
                 : QStringLiteral("[Basic]\ndbIsDefaultFilePath=1\ndbFilePath=\ndbFileName=bench.mdb\n")) +
            basic +
            QStringLiteral(
                "dbTableName=%1\n\ndbDBTypeName=%2\nSaveTimeInterval=%3\ndbSWriteMode=0\n"
                "dbSTriggerTag=\ndbSPurgeKeepDays=-1\n[CSV]\ndbSCSVDelimiterCharacter=,\n"
                "dbSCSVUseFieldTitle=1\ndbSCSVNewlineCharacter=CRLF\n"
                "dbSCSVKeepConnectionAliveAfterSaveData=1\n%4[FieldList]\nfd1=Time,^DATETIME,%5,-1\n")
                .arg(type == QLatin1String("CSV") ? QString() : name, type, QString::number(cycle),
                     csvFile.isEmpty() ? QString() : QStringLiteral("dbCSVFilePath=") + csvFile + u'\n',
                     // The outage's lines carry their slot's milliseconds, so that a line twice shows.
                     type_.isEmpty() ? QStringLiteral("yyyy/MM/dd HH:mm:ss.ms") : QString());
        for (int i = 2; i <= kFields; ++i)
            svc += QStringLiteral("fd%1=V%1,F%2.VALUE,2,-1\n").arg(i).arg(i - 1);
        WriteSettingsFile(project_ + QStringLiteral("/cfg/WS1/") + name + QStringLiteral(".svc"), svc);
    }

    QTemporaryDir dir_;
    QString type_, bin_, project_;
};

// The backlog's record text: its time as the group writes it, then the values.
QString RecordText(double time, bool mysql, int n) {
    QString text = u'\'' +
                   DateUtil::Format(time, mysql ? QStringLiteral("yyyy/MM/dd hh:mm:ss")
                                                : QStringLiteral("yyyy/MM/dd hh:mm:ss AMPM")) +
                   u'\'';
    for (int i = 2; i <= kFields; ++i) text += u',' + QString::number(i * 1.25 + n % 1000, 'f', 2);
    return text;
}

// Slots missing from a CSV group's file in the whole seconds from `from` to `to`.
qint64 MissingSlots(const QString& file, double from, double to) {
    QFile f(file);
    QHash<qint64, int> perSecond;
    if (f.open(QIODevice::ReadOnly))
        for (const QByteArray& line : f.readAll().split('\n'))
            if (const auto t = DateUtil::Parse(QString::fromUtf8(line.left(line.indexOf(',')))))
                ++perSecond[std::llround(*t * 86400)];
    qint64 missing = 0;
    for (qint64 s = std::llround(from * 86400); s <= std::llround(to * 86400); ++s)
        missing += std::max(0, 100 - perSecond.value(s));
    return missing;
}

struct BacklogRow {
    QString target;
    int backlog = 0;
    double seconds = 0;    // from the saver's start to the backlog's last record
    double perSecond = 0;  // records of the backlog a second
    qint64 mostLost = 0;   // the most slots one CSV group lost meanwhile
    qint64 lost = 0;       // all CSV groups
    bool ok = false;
};

BacklogRow Measure(const QString& type, int backlog) {
    BacklogRow row;
    row.target = type == QLatin1String("MYSQL") ? QStringLiteral("MYSQL") : QStringLiteral("ACCESS (SQLite)");
    row.backlog = backlog;
    const bool mysql = type == QLatin1String("MYSQL");
    BacklogPlant plant(type);
    std::optional<ado::Connection> server;
    if (mysql) {
        server.emplace();
        server->Open(MariaDbConnection());
        server->Execute(QStringLiteral("DROP TABLE IF EXISTS Back"));
    } else {
        SqliteFile(plant.Data() + QStringLiteral("/bench.mdb"))
            .Count(QStringLiteral("CREATE TABLE Other (N INTEGER)"));
    }
    QString columns = QStringLiteral("Time DATETIME");
    for (int i = 2; i <= kFields; ++i) columns += QStringLiteral(", V%1 DOUBLE").arg(i);

    // One record kept: the table is not there.
    plant.Workstation(false);
    plant.Run(
        [&] {
            return QFile::exists(plant.Store()) &&
                   SqliteFile(plant.Store()).Count(QStringLiteral("SELECT count(*) FROM Kept")) > 0;
        },
        60000);
    {
        SqliteFile store(plant.Store());
        QSqlQuery q(store.Db());
        if (!q.exec(QStringLiteral("SELECT Target, Layout FROM Kept LIMIT 1")) || !q.next()) {
            std::fprintf(stderr, "bench: kept: no record was kept\n");
            return row;
        }
        const QString target = q.value(0).toString(), layout = q.value(1).toString();
        q.finish();
        store.Db().transaction();
        q.exec(QStringLiteral("DELETE FROM Kept"));
        q.prepare(QStringLiteral(
            "INSERT INTO Kept (GroupName, Kind, Target, Layout, WriteMode, Moment, Milliseconds, "
            "Doubt, Record, SetList, KeyName, KeyValue) VALUES ('Back', 'Database', ?, ?, 0, ?, 0, "
            "0, ?, '', '', '')"));
        // One a second, the last a minute ago; milliseconds since 1601 of the local clock.
        const double last = DateUtil::Now() - 60.0 / 86400;
        for (int n = 0; n < backlog; ++n) {
            const double time = last - (backlog - 1 - n) / 86400.0;
            q.addBindValue(target);
            q.addBindValue(layout);
            q.addBindValue(static_cast<qint64>(std::llround((time + 109205.0) * 86400.0) * 1000));
            q.addBindValue(RecordText(time, mysql, n));
            q.exec();
        }
        store.Db().commit();
    }
    // The records in the table; -1 before it is there.
    const auto written = [&]() -> qint64 {
        if (mysql) {
            try {
                ado::Recordset rs;
                rs.Open(QStringLiteral("SELECT count(*) AS n FROM Back"), *server);
                return rs.EOF_() ? 0 : rs.Value(QStringLiteral("n")).toLongLong();
            } catch (const ado::Error&) {
                return -1;  // no table yet
            }
        }
        return SqliteFile(plant.Data() + QStringLiteral("/bench.mdb"))
            .Count(QStringLiteral("SELECT count(*) FROM [Back]"));
    };
    const auto makeTable = [&] {
        if (mysql)
            server->Execute(QStringLiteral("CREATE TABLE Back (%1)").arg(columns));
        else
            SqliteFile(plant.Data() + QStringLiteral("/bench.mdb"))
                .Count(QStringLiteral("CREATE TABLE [Back] (%1)").arg(columns));
    };

    // The backlog written beside the CSV groups: the table comes once the saver has settled, and
    // the time runs from the backlog's first record in the table to its last.
    plant.Workstation(true);
    QElapsedTimer t;
    t.start();
    QElapsedTimer drain;
    double start = 0, end = 0;
    plant.Run(
        [&] {
            if (t.elapsed() < 3000) return false;
            if (!drain.isValid() && t.elapsed() >= 3000 && written() < 0) makeTable();
            const qint64 n = written();
            if (n > 0 && start == 0) {
                start = DateUtil::Now();
                drain.start();
            }
            if (n < backlog) return false;
            row.seconds = drain.nsecsElapsed() / 1e9;
            end = DateUtil::Now();
            return true;
        },
        600000);
    if (end == 0) {
        std::fprintf(stderr, "bench: kept: the backlog was not written within 10 minutes\n");
        return row;
    }
    row.ok = true;
    row.perSecond = backlog / row.seconds;
    // The CSV groups' slots from the second after the start to the second before the end.
    for (int g = 1; g <= kCsvGroups; ++g) {
        const qint64 missing = MissingSlots(plant.Csv(g), start + 1.0 / 86400, end - 1.0 / 86400);
        row.mostLost = std::max(row.mostLost, missing);
        row.lost += missing;
    }
    if (mysql) server->Execute(QStringLiteral("DROP TABLE Back"));
    return row;
}

// The slots of a CSV group's file by whole second (of its records' own times), and how many lines
// stand twice.
struct FileSlots {
    QHash<qint64, int> perSecond;
    qint64 twice = 0;
};

FileSlots SlotsOf(const QString& file) {
    FileSlots found;
    QFile f(file);
    QSet<QByteArray> seen;
    if (!f.open(QIODevice::ReadOnly)) return found;
    for (const QByteArray& line : f.readAll().split('\n')) {
        const QByteArray time = line.left(line.indexOf(','));
        const auto t = DateUtil::Parse(QString::fromUtf8(time.left(19)));
        if (!t) continue;
        if (seen.contains(time)) ++found.twice;
        seen.insert(time);
        ++found.perSecond[std::llround(*t * 86400)];
    }
    return found;
}

struct OutageRow {
    double kept = 0;      // share of the outage's slots in the files at the end
    int worstSecond = 0;  // the fewest slots of a group in a second after the files were back
    qint64 twice = 0;     // lines that stand twice
    double within99 = 0;  // groups with 99 % of the slots from 2 s before to 10 s after
    bool ok = false;
};

OutageRow MeasureOutage() {
    OutageRow row;
    BacklogPlant plant{QString()};
    plant.Workstation(true);
    QDir().mkpath(plant.Away());
    QElapsedTimer t;
    t.start();
    double away = 0, back = 0;
    const QString moved = plant.Away() + QStringLiteral(".moved");
    plant.Run(
        [&] {
            if (away == 0 && t.elapsed() >= 4000) {
                // The folder is renamed away, and a file takes its name: no file can be made there.
                QDir().rename(plant.Away(), moved);
                QFile blocker(plant.Away());
                blocker.open(QIODevice::WriteOnly);
                away = DateUtil::Now();
            }
            if (away != 0 && back == 0 && (DateUtil::Now() - away) * 86400 >= 8) {
                QFile::remove(plant.Away());
                QDir().rename(moved, plant.Away());
                back = DateUtil::Now();
            }
            return back != 0 && (DateUtil::Now() - back) * 86400 >= 14;
        },
        120000);
    if (back == 0) return row;
    row.ok = true;
    const qint64 first = std::llround(away * 86400) + 1, last = std::llround(back * 86400) - 1;
    const qint64 after = std::llround(back * 86400) + 1, end = after + 11;
    qint64 due = 0, there = 0;
    int fullGroups = 0;
    row.worstSecond = 100;
    for (int g = 1; g <= kCsvGroups + 1; ++g) {
        const FileSlots found = SlotsOf(plant.Away() + QStringLiteral("/C%1.csv").arg(g));
        row.twice += found.twice;
        for (qint64 sec = first; sec <= last; ++sec) {
            due += 100;
            there += std::min(100, found.perSecond.value(sec));
        }
        for (qint64 sec = after; sec <= end; ++sec)
            row.worstSecond = std::min(row.worstSecond, found.perSecond.value(sec));
        qint64 windowDue = 0, windowThere = 0;
        for (qint64 sec = first - 3; sec <= last + 11; ++sec) {
            windowDue += 100;
            windowThere += std::min(100, found.perSecond.value(sec));
        }
        if (windowThere * 100 >= windowDue * 99) ++fullGroups;
    }
    row.kept = due > 0 ? static_cast<double>(there) / static_cast<double>(due) : 0;
    row.within99 = static_cast<double>(fullGroups) / (kCsvGroups + 1);
    return row;
}

}  // namespace

QJsonObject MeasureKeptOutage() {
    std::printf("\n%-28s %10s %12s %10s %14s\n", "kept outage (64 CSV, 10 ms)", "kept", "worst second",
                "twice", "groups >= 99%");
    const OutageRow r = MeasureOutage();
    if (!r.ok) {
        std::printf("the outage did not run to its end\n");
        return {};
    }
    std::printf("%-28s %9.2f%% %12d %10lld %13.0f%%\n", "files away 8 s", r.kept * 100, r.worstSecond,
                static_cast<long long>(r.twice), r.within99 * 100);
    std::fflush(stdout);
    return QJsonObject{{QStringLiteral("csv_groups"), kCsvGroups + 1},
                       {QStringLiteral("outage_slots_kept"), r.kept},
                       {QStringLiteral("worst_second_after_back"), r.worstSecond},
                       {QStringLiteral("lines_twice"), static_cast<double>(r.twice)},
                       {QStringLiteral("groups_with_99_percent"), r.within99}};
}

QJsonObject MeasureKeptBacklog(bool quick) {
    const int backlog = quick ? 20000 : 100000;
    std::printf("\n%-16s %8s %9s %10s %12s %10s\n", "kept backlog", "records", "seconds", "records/s",
                "most lost", "all lost");
    QJsonArray rows;
    QStringList types{QStringLiteral("ACCESS")};
    if (MariaDbAddress())
        types << QStringLiteral("MYSQL");
    else
        std::printf("MYSQL: no test server (LEDGRIX_TEST_MYSQL_*; scripts/bench.sh starts one)\n");
    for (const QString& type : types) {
        const BacklogRow r = Measure(type, backlog);
        if (!r.ok) continue;
        std::printf("%-16s %8d %9.1f %10.0f %12lld %10lld\n", qPrintable(r.target), r.backlog, r.seconds,
                    r.perSecond, static_cast<long long>(r.mostLost), static_cast<long long>(r.lost));
        std::fflush(stdout);
        rows.append(
            QJsonObject{{QStringLiteral("target"), r.target},
                        {QStringLiteral("backlog"), r.backlog},
                        {QStringLiteral("seconds"), r.seconds},
                        {QStringLiteral("records_per_s"), r.perSecond},
                        {QStringLiteral("csv_groups"), kCsvGroups},
                        {QStringLiteral("most_slots_lost_by_a_csv_group"), static_cast<double>(r.mostLost)},
                        {QStringLiteral("csv_slots_lost"), static_cast<double>(r.lost)}});
    }
    return QJsonObject{{QStringLiteral("rows"), rows}};
}
