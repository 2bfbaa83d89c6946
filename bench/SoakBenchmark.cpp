// The saver's memory over a long run. The real Ledgrix and hexvane-sim of the program folder
// record a plant of 21 groups of 21 fields with the log on: 6 groups into an Access database and 2
// into an Excel workbook (both SQLite files), 13 into CSV files; cyclic groups of 1 s and groups
// on trigger tags, a CSV copy of one database group, an enable tag switched off and on. The
// runtime's values, messages and triggers change all the time, and every few minutes the runtime
// is away: stopped and started again, frozen past the link's loss detection (SIGSTOP, then SIGCONT)
// or frozen for a moment. The saver answers the lost-link question with Cancel and goes on.
//
// Each minute the saver's resident and anonymous memory is read (/proc/PID/status); the figures
// at the end of the first and of the second hour are reported, and the second hour must grow by
// less than 1 MB. The engine's page cache of each database file fills to its bound (2 MB) within
// the first hour of this plant. `--quick` runs two "hours" of 3 minutes, with outages every 20 s.
#include "bench/SoakBenchmark.h"

#include <signal.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <map>

#include "bench/BenchFiles.h"

namespace {

constexpr int kFields = 21;  // of each group, the first the record time
constexpr int kValueTags = 60;
constexpr int kMessageTags = 5;
constexpr qint64 kBoundKb = 1024;  // the second hour's growth must stay below this

struct Memory {
    qint64 rssKb = 0;
    qint64 anonKb = 0;
};

Memory ReadMemory(qint64 pid) {
    Memory m;
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return m;
    for (const QByteArray& line : f.readAll().split('\n')) {
        const qint64 kb = line.mid(line.indexOf(':') + 1).trimmed().split(' ').value(0).toLongLong();
        if (line.startsWith("VmRSS:")) m.rssKb = kb;
        if (line.startsWith("RssAnon:")) m.anonKb = kb;
    }
    return m;
}

using BenchFiles::WriteSettingsFile;

bool Execute(QSqlDatabase& db, const QString& sql) {
    QSqlQuery q(db);
    return q.exec(sql);
}

// Runs `work` on an SQLite file through a connection of its own.
template <typename Work>
void OnSqliteFile(const QString& file, Work work) {
    const QString name = QStringLiteral("soak");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file);
        if (db.open()) work(db);
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

// The plant: a program folder of its own with copies of the programs, the project "Soak" and its
// workstation WS1, the runtime and the saver.
class SoakPlant {
  public:
    SoakPlant() {
        bin_ = dir_.path() + QStringLiteral("/bin");
        project_ = dir_.path() + QStringLiteral("/Project/Soak");
        QDir().mkpath(bin_);
        for (const char* f : {"Ledgrix", "hexvane-sim", "PTSERV32.dll", "help.txt", "Ledgrix.set"}) {
            const QString from = QStringLiteral(LEDGRIX_BIN_DIR "/") + QLatin1String(f);
            QFile::copy(from, bin_ + u'/' + QLatin1String(f));
            QFile(bin_ + u'/' + QLatin1String(f)).setPermissions(QFile(from).permissions());
        }
        QDir().mkdir(dir_.path() + QStringLiteral("/run"),
                     QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        WriteProject();
        env_ = QProcessEnvironment::systemEnvironment();
        env_.insert(QStringLiteral("LEDGRIX_WINDOW_DIR"), dir_.path() + QStringLiteral("/run"));
        env_.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env_.insert(QStringLiteral("LEDGRIX_MSGBOX"), QStringLiteral("stderr"));
        // Cancel to every lost-link question: the saver goes on.
        env_.insert(QStringLiteral("LEDGRIX_MSGBOX_ANSWERS"), QStringLiteral("cancel,").repeated(10000));
    }
    ~SoakPlant() {
        if (saver_.state() != QProcess::NotRunning) {
            saver_.kill();
            saver_.waitForFinished(5000);
        }
        StopRuntime();
    }

    void StartRuntime() {
        sim_.setProcessEnvironment(env_);
        sim_.setWorkingDirectory(bin_);
        sim_.setProcessChannelMode(QProcess::MergedChannels);
        sim_.setStandardOutputFile(dir_.path() + QStringLiteral("/hexvane-sim.txt"), QIODevice::Append);
        sim_.start(bin_ + QStringLiteral("/hexvane-sim"),
                   {QStringLiteral("run"), QStringLiteral("../Project/Soak"), QStringLiteral("--script"),
                    QStringLiteral("../Project/Soak/soak.script")});
        sim_.waitForStarted();
        for (int i = 0; i < 100 && Ask({QStringLiteral("list")}).isEmpty(); ++i) QThread::msleep(50);
    }
    void StopRuntime() {
        if (sim_.state() == QProcess::NotRunning) return;
        Freeze(false);
        sim_.terminate();
        if (!sim_.waitForFinished(10000)) {
            sim_.kill();
            sim_.waitForFinished();
        }
    }
    // SIGSTOP or SIGCONT to our own runtime.
    void Freeze(bool frozen) {
        if (sim_.state() != QProcess::NotRunning)
            ::kill(static_cast<pid_t>(sim_.processId()), frozen ? SIGSTOP : SIGCONT);
    }

    bool StartSaver() {
        saver_.setProcessEnvironment(env_);
        saver_.setWorkingDirectory(bin_);
        saver_.setProcessChannelMode(QProcess::MergedChannels);
        saver_.setStandardOutputFile(dir_.path() + QStringLiteral("/saver.txt"));
        saver_.start(bin_ + QStringLiteral("/Ledgrix"), {QStringLiteral("Soak"), QStringLiteral("WS1")});
        if (!saver_.waitForStarted()) return false;
        // Running once the alive tag is 1.
        for (int i = 0; i < 600; ++i) {
            if (Ask({QStringLiteral("get"), QStringLiteral("ALIVE")}).split(u'\t').value(2) ==
                QLatin1String("1"))
                return true;
            if (!SaverRunning()) return false;
            QThread::msleep(50);
        }
        return false;
    }
    bool SaverRunning() { return !saver_.waitForFinished(0) && saver_.state() != QProcess::NotRunning; }
    qint64 SaverPid() const { return saver_.processId(); }
    // The stop tag ends the saver; its exit status, or -1 when it had to be killed.
    int StopSaver() {
        if (saver_.state() == QProcess::NotRunning) return saver_.exitCode();
        Ask({QStringLiteral("set"), QStringLiteral("STOP"), QStringLiteral("1")});
        if (saver_.waitForFinished(60000))
            return saver_.exitStatus() == QProcess::NormalExit ? saver_.exitCode() : -1;
        saver_.kill();
        saver_.waitForFinished();
        return -1;
    }

    // Records in the database files and in the CSV files (title lines aside).
    qint64 Records() const {
        qint64 n = 0;
        for (const auto& [file, tables] : tables_)
            OnSqliteFile(file, [&](QSqlDatabase& db) {
                for (const QString& t : tables) {
                    QSqlQuery q(db);
                    if (q.exec(QStringLiteral("SELECT count(*) FROM [%1]").arg(t)) && q.next())
                        n += q.value(0).toLongLong();
                }
            });
        for (const QString& csv : QDir(Data()).entryList({QStringLiteral("*.csv")}))
            n += std::max<qint64>(0, Lines(Data() + u'/' + csv) - 1);
        return n;
    }
    qint64 LogLines() const { return Lines(project_ + QStringLiteral("/cfg/WS1/Ledgrix.log")); }

  private:
    QString Data() const { return project_ + QStringLiteral("/dat/Ledgrix"); }
    static qint64 Lines(const QString& path) {
        QFile f(path);
        qint64 n = 0;
        if (f.open(QIODevice::ReadOnly))
            while (!f.atEnd()) n += f.read(1 << 20).count('\n');
        return n;
    }
    // A request to the running runtime; its output.
    QString Ask(const QStringList& args) const {
        QProcess p;
        p.setProcessEnvironment(env_);
        p.start(bin_ + QStringLiteral("/hexvane-sim"), args);
        p.waitForFinished(10000);
        return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0
                   ? QString::fromUtf8(p.readAllStandardOutput())
                   : QString();
    }

    // One group: `type` ACCESS, EXCEL or CSV, on a cycle (seconds) or on a trigger tag.
    void AddGroup(const QString& name, const QString& type, double cycle, const QString& trigger,
                  const QString& extra = QString()) {
        groups_ << name;
        const bool csv = type == QLatin1String("CSV");
        const QString file =
            type == QLatin1String("EXCEL") ? QStringLiteral("soak.xls") : QStringLiteral("soak.mdb");
        const QString table = csv ? QString() : type == QLatin1String("EXCEL") ? name + u'$' : name;
        QString svc =
            QStringLiteral(
                "[Basic]\ndbIsDefaultFilePath=1\ndbFilePath=\ndbFileName=%1\ndbTableName=%2\n\n"
                "dbDBTypeName=%3\ndbSKeepConnectionAliveAfterSaveDataForExcel=1\nSaveTimeInterval=%4\n"
                "dbSWriteMode=0\ndbSTriggerTag=%5\ndbSPurgeKeepDays=-1\n")
                .arg(csv ? QString() : file, table, type, QString::number(cycle), trigger) +
            extra +
            QStringLiteral(
                "[CSV]\ndbSCSVDelimiterCharacter=,\ndbSCSVUseFieldTitle=1\n"
                "dbSCSVNewlineCharacter=CRLF\ndbSCSVKeepConnectionAliveAfterSaveData=1\n"
                "[FieldList]\nfd1=Time,^DATETIME,yyyy/MM/dd HH:mm:ss.ms,-1\n");
        QString columns = QStringLiteral("[Time] DATETIME");
        const int g = static_cast<int>(groups_.size());
        for (int i = 2; i < kFields; ++i) {
            svc += QStringLiteral("fd%1=V%1,F%2.VALUE,2,-1\n").arg(i).arg((g * 7 + i) % kValueTags + 1);
            columns += QStringLiteral(", V%1 DOUBLE").arg(i);
        }
        svc += QStringLiteral("fd%1=Batch,M%2.MESSAGE,40,-1\n").arg(kFields).arg(g % kMessageTags + 1);
        columns += QStringLiteral(", Batch TEXT");
        WriteSettingsFile(project_ + QStringLiteral("/cfg/WS1/") + name + QStringLiteral(".svc"), svc);
        if (!csv) {
            const QString path = Data() + u'/' + file;
            tables_[path] << table;
            OnSqliteFile(path, [&](QSqlDatabase& db) {
                Execute(db, QStringLiteral("CREATE TABLE [%1] (%2)").arg(table, columns));
            });
        }
    }

    void WriteProject() {
        QDir().mkpath(Data());
        OnSqliteFile(project_ + QStringLiteral("/Soak.pam"), [](QSqlDatabase& db) {
            Execute(db, QStringLiteral("CREATE TABLE Tag(TagName TEXT, Class TEXT)"));
            for (int i = 1; i <= kValueTags; ++i)
                Execute(db, QStringLiteral("INSERT INTO Tag VALUES('F%1','ANALOG')").arg(i));
            for (int i = 1; i <= kMessageTags; ++i)
                Execute(db, QStringLiteral("INSERT INTO Tag VALUES('M%1','TEXT')").arg(i));
            for (const char* t :
                 {"TRIG1", "TRIG2", "TRIG3", "TRIG4", "ENA", "NREC", "STOP", "ALIVE", "SAVING"})
                Execute(db, QStringLiteral("INSERT INTO Tag VALUES('%1','DIGITAL')").arg(QLatin1String(t)));
        });
        // The database files exist before the saver starts; it never makes one.
        for (const char* f : {"soak.mdb", "soak.xls"})
            OnSqliteFile(Data() + u'/' + QLatin1String(f),
                         [](QSqlDatabase& db) { Execute(db, QStringLiteral("PRAGMA user_version=1")); });
        const QString enable = QStringLiteral("dbSEnableTag=ENA\ndbSCloseConnectionWhileDisabled=0\n");
        for (int i = 1; i <= 4; ++i)
            AddGroup(QStringLiteral("A%1").arg(i), QStringLiteral("ACCESS"), 1, QString(),
                     i == 2   ? QStringLiteral("dbSSaveCSV= 1\n")
                     : i == 3 ? enable
                              : QString());
        AddGroup(QStringLiteral("A5"), QStringLiteral("ACCESS"), 0, QStringLiteral("TRIG1"),
                 QStringLiteral("dbSNumRecordsSavedTag=NREC\n"));
        AddGroup(QStringLiteral("A6"), QStringLiteral("ACCESS"), 0, QStringLiteral("TRIG2"));
        AddGroup(QStringLiteral("X1"), QStringLiteral("EXCEL"), 1, QString());
        AddGroup(QStringLiteral("X2"), QStringLiteral("EXCEL"), 0.5, QString());
        for (int i = 1; i <= 11; ++i)
            AddGroup(QStringLiteral("C%1").arg(i), QStringLiteral("CSV"), 1, QString());
        AddGroup(QStringLiteral("C12"), QStringLiteral("CSV"), 0, QStringLiteral("TRIG3"));
        AddGroup(QStringLiteral("C13"), QStringLiteral("CSV"), 0, QStringLiteral("TRIG4"));

        WriteSettingsFile(project_ + QStringLiteral("/cfg/WS1/Ledgrix.svl"),
                          BenchFiles::WorkstationList(groups_, QStringLiteral("SAVING"), true));

        // Values move all the time, messages now and then; triggers are pulsed (the saver writes
        // them back to 0), the enable tag is switched off for 10 s every 2 minutes.
        QString script = QStringLiteral("0 set ENA 1\nevery 0.5 set F1 ramp 0 100 1\n");
        const char* periods[] = {"0.3", "0.7", "1", "1.3", "2"};
        for (int i = 2; i <= kValueTags; ++i)
            script +=
                QStringLiteral("every %1 set F%2 random 0 1000\n").arg(QLatin1String(periods[i % 5])).arg(i);
        for (int i = 1; i <= kMessageTags; ++i) {
            script += QStringLiteral("every %1 msg M%2 Batch A-%3\n").arg(i * 7).arg(i).arg(100 + i);
            script +=
                QStringLiteral("every %1 from 3 msg M%2 Batch B-%3 weighed\n").arg(i * 7).arg(i).arg(200 + i);
        }
        for (int i = 1; i <= 4; ++i) {
            const double period = 1.5 + 0.5 * i;
            script += QStringLiteral("every %1 from 0.2 set TRIG%2 0\nevery %1 from 0.9 pulse TRIG%2\n")
                          .arg(period)
                          .arg(i);
        }
        script += QStringLiteral("every 120 from 50 set ENA 0\nevery 120 from 60 set ENA 1\n");
        WriteSettingsFile(project_ + QStringLiteral("/soak.script"), script);
    }

    QTemporaryDir dir_;
    QString bin_, project_;
    QProcessEnvironment env_;
    QStringList groups_;
    std::map<QString, QStringList> tables_;  // database file, its tables
    QProcess sim_, saver_;
};

// The runtime away: frozen past the link's loss detection, frozen for a moment, or stopped and
// started again, in turn.
void Outage(SoakPlant& plant, int n) {
    switch (n % 3) {
        case 0:
            plant.Freeze(true);
            QThread::msleep(8000);
            plant.Freeze(false);
            break;
        case 1:
            plant.Freeze(true);
            QThread::msleep(1500);
            plant.Freeze(false);
            break;
        default:
            plant.StopRuntime();
            QThread::msleep(3000);
            plant.StartRuntime();
            break;
    }
}

}  // namespace

namespace SoakBenchmark {

int Run(bool quick, const QString& out) {
    const qint64 hourMs = (quick ? 3 : 60) * 60 * 1000LL;
    const qint64 sampleMs = quick ? 10000 : 60000;
    const qint64 outageMs = quick ? 20000 : 150000;
    SoakPlant plant;
    plant.StartRuntime();
    if (!plant.StartSaver()) {
        std::fprintf(stderr, "soak: the saver did not start\n");
        return 1;
    }
    std::printf("soak: 21 groups, the log on, outages every %lld s; two hours of %lld minutes\n",
                outageMs / 1000, hourMs / 60000);
    std::fflush(stdout);
    QJsonArray samples;
    Memory start = ReadMemory(plant.SaverPid()), hourEnd[2];
    QElapsedTimer clock;
    clock.start();
    qint64 nextSample = 0, nextOutage = outageMs;
    int outages = 0, hour = 0;
    while (hour < 2 && plant.SaverRunning()) {
        const qint64 now = clock.elapsed();
        if (now >= nextSample) {
            const Memory m = ReadMemory(plant.SaverPid());
            samples.append(QJsonObject{{QStringLiteral("s"), now / 1000},
                                       {QStringLiteral("rss_kb"), m.rssKb},
                                       {QStringLiteral("anon_kb"), m.anonKb}});
            if (now >= (hour + 1) * hourMs) {
                hourEnd[hour++] = m;
                std::printf("soak: end of hour %d: resident %lld kB, anonymous %lld kB\n", hour, m.rssKb,
                            m.anonKb);
            } else if (!quick && samples.size() % 10 == 1) {
                std::printf("soak: %3lld min: resident %lld kB, anonymous %lld kB\n", now / 60000, m.rssKb,
                            m.anonKb);
            }
            std::fflush(stdout);
            nextSample += sampleMs;
            continue;
        }
        if (now >= nextOutage) {
            Outage(plant, outages++);
            nextOutage += outageMs;
            continue;
        }
        QThread::msleep(static_cast<unsigned long>(
            std::max<qint64>(1, std::min(nextSample, nextOutage) - clock.elapsed())));
    }
    const int status = plant.StopSaver();
    plant.StopRuntime();
    const qint64 records = plant.Records(), logLines = plant.LogLines();
    const qint64 growth = hourEnd[1].rssKb - hourEnd[0].rssKb;
    const qint64 anonGrowth = hourEnd[1].anonKb - hourEnd[0].anonKb;
    const bool within = hour == 2 && growth < kBoundKb && anonGrowth < kBoundKb;
    std::printf("soak: at start resident %lld kB, anonymous %lld kB\n", start.rssKb, start.anonKb);
    if (hour < 2)
        std::printf("soak: the saver ended in hour %d\n", hour + 1);
    else
        std::printf("soak: second hour grew by %lld kB resident, %lld kB anonymous (bound %lld kB): %s\n",
                    growth, anonGrowth, kBoundKb, within ? "within" : "BEYOND");
    std::printf("soak: %d outages, %lld records, %lld log lines, the saver ended with %d\n", outages, records,
                logLines, status);
    QJsonObject json{{QStringLiteral("minutes_per_hour"), hourMs / 60000},
                     {QStringLiteral("outages"), outages},
                     {QStringLiteral("records"), records},
                     {QStringLiteral("log_lines"), logLines},
                     {QStringLiteral("exit_status"), status},
                     {QStringLiteral("start_rss_kb"), start.rssKb},
                     {QStringLiteral("start_anon_kb"), start.anonKb},
                     {QStringLiteral("hour1_rss_kb"), hourEnd[0].rssKb},
                     {QStringLiteral("hour1_anon_kb"), hourEnd[0].anonKb},
                     {QStringLiteral("hour2_rss_kb"), hourEnd[1].rssKb},
                     {QStringLiteral("hour2_anon_kb"), hourEnd[1].anonKb},
                     {QStringLiteral("second_hour_growth_kb"), growth},
                     {QStringLiteral("second_hour_anon_growth_kb"), anonGrowth},
                     {QStringLiteral("within_bound"), within},
                     {QStringLiteral("samples"), samples}};
    QFile f(out);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(QJsonDocument(QJsonObject{{QStringLiteral("soak"), json}}).toJson());
    std::printf("wrote %s\n", qPrintable(out));
    return within ? 0 : 1;
}

}  // namespace SoakBenchmark
