// The real Ledgrix program with a MYSQL group of 1 s whose MariaDB server (one of the test's own,
// so that stopping it disturbs no other test) is stopped and started again: while it is away the
// records are kept, and once it is back they are written, each once, with their own times; a saver
// killed meanwhile leaves them to the next run. The same for an ACCESS group whose record waits for
// another program's lock when the saver is killed.
#include <signal.h>

#include <QDateTime>
#include <QSet>
#include <algorithm>
#include <iostream>

#include "tests/saver/SaverProcessFixture.h"
#include "tests/support/StallingLink.h"
#include "tests/support/TestSupport.h"

namespace {

// A MariaDB server in a folder of its own on a free loopback port, with database "plant" and
// user "u" (password "p").
class OwnMariaDb {
  public:
    explicit OwnMariaDb(const QString& dir) : dir_(dir) {
        const int fd = linktest::Listen(port_);
        if (fd >= 0) ::close(fd);
    }
    ~OwnMariaDb() { Stop(); }
    OwnMariaDb(const OwnMariaDb&) = delete;
    OwnMariaDb& operator=(const OwnMariaDb&) = delete;

    QString Address() const { return QStringLiteral("127.0.0.1:") + QString::number(port_); }
    // Why the last start failed.
    std::string Why() const { return why_.toStdString(); }

    // Starts the server (made on the first start) and waits until it answers.
    bool Start() {
        const QStringList user =
            ::geteuid() == 0 ? QStringList{QStringLiteral("--user=root")} : QStringList{};
        // Temporary files of its own: servers made at once beside it would take each other's.
        const QString tmp = QStringLiteral("--tmpdir=") + dir_ + QStringLiteral("/tmp");
        if (!QDir(dir_ + QStringLiteral("/data")).exists()) {
            QDir().mkpath(dir_ + QStringLiteral("/data"));
            QDir().mkpath(dir_ + QStringLiteral("/tmp"));
            QProcess install;
            install.setProcessChannelMode(QProcess::MergedChannels);
            install.start(QStringLiteral("mariadb-install-db"),
                          QStringList{QStringLiteral("--no-defaults")} + user +
                              QStringList{QStringLiteral("--datadir=") + dir_ + QStringLiteral("/data"), tmp,
                                          QStringLiteral("--auth-root-authentication-method=normal"),
                                          QStringLiteral("--skip-test-db")});
            if (!install.waitForFinished(120000) || install.exitCode() != 0) {
                why_ = QString::fromUtf8(install.readAll());
                return false;
            }
            made_ = true;
        }
        server_.start(
            QStringLiteral("/usr/sbin/mariadbd"),
            QStringList{QStringLiteral("--no-defaults")} + user +
                QStringList{QStringLiteral("--datadir=") + dir_ + QStringLiteral("/data"), tmp,
                            QStringLiteral("--bind-address=127.0.0.1"),
                            QStringLiteral("--port=") + QString::number(port_),
                            QStringLiteral("--socket=") + Socket(), QStringLiteral("--skip-name-resolve"),
                            QStringLiteral("--innodb-buffer-pool-size=16M"),
                            QStringLiteral("--log-error=") + dir_ + QStringLiteral("/error.log")});
        const auto failed = [&] {
            QFile log(dir_ + QStringLiteral("/error.log"));
            why_ = log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll().right(4000)) : QString();
            return false;
        };
        if (!server_.waitForStarted(10000)) return failed();
        if (!WaitUntil([&] { return Sql(QStringLiteral("SELECT 1")) == QStringLiteral("1"); }, 60000))
            return failed();
        if (!made_) return true;
        made_ = false;
        Sql(
            QStringLiteral("CREATE DATABASE plant; CREATE USER 'u'@'127.0.0.1' IDENTIFIED BY 'p'; "
                           "GRANT ALL PRIVILEGES ON plant.* TO 'u'@'127.0.0.1'; "
                           "CREATE TABLE plant.Log1 (Time DATETIME, Flow DOUBLE, Note VARCHAR(40))"));
        return true;
    }
    // Stops the server as its service manager would, and waits for it to end.
    void Stop() {
        if (server_.state() == QProcess::NotRunning) return;
        server_.terminate();
        if (!server_.waitForFinished(60000)) {
            server_.kill();
            server_.waitForFinished(10000);
        }
    }
    // Runs statements as root; the rows, one a line, columns by tabs.
    QString Sql(const QString& statements) const {
        QProcess client;
        client.start(QStringLiteral("mariadb"), {QStringLiteral("--no-defaults"), QStringLiteral("-uroot"),
                                                 QStringLiteral("--socket=") + Socket(), QStringLiteral("-N"),
                                                 QStringLiteral("-e"), statements});
        if (!client.waitForFinished(30000) || client.exitCode() != 0) return QString();
        return QString::fromUtf8(client.readAllStandardOutput()).trimmed();
    }

  private:
    QString Socket() const { return dir_ + QStringLiteral("/mysqld.sock"); }
    QString dir_;
    QString why_;
    int port_ = 0;
    bool made_ = false;
    QProcess server_;
};

class KeptRecordsE2E : public SaverProcessFixture {
  protected:
    // The saver's log of the workstation, shown when the test fails.
    void TearDown() override {
        if (HasFailure() && !workstation.isEmpty())
            std::cout << "The log of " << workstation.toStdString() << ":\n"
                      << LogLines(workstation).join(u'\n').toStdString() << std::endl;
        SaverProcessFixture::TearDown();
    }
    QStringList Times() const {
        const QString rows = db->Sql(
            QStringLiteral("SELECT DATE_FORMAT(Time, '%Y-%m-%d %H:%i:%s') FROM plant.Log1 ORDER BY Time"));
        return rows.isEmpty() ? QStringList() : rows.split(u'\n');
    }
    int Lines(const QString& text) const {
        return static_cast<int>(LogLines(QStringLiteral("MY")).filter(text).size());
    }
    bool WaitForLines(const QString& text, int n) const {
        return WaitUntil([&] { return Lines(text) >= n; }, kPatienceMs);
    }
    bool WaitForRows(qsizetype n) const {
        return WaitUntil([&] { return Times().size() >= n; }, kPatienceMs);
    }

    std::unique_ptr<OwnMariaDb> db;
    QString workstation;
};

}  // namespace

TEST_F(KeptRecordsE2E, RecordsOfAServerThatIsAwayAreWrittenWhenItIsBackAlsoByTheNextRun) {
    MakeProgramFolder(BinFile(QStringLiteral("Ledgrix.set")), QStringLiteral(LEDGRIX_TEST_DATA "/e2e"),
                      QStringLiteral("E2E"),
                      {{QStringLiteral("STOP"), QStringLiteral("DIGITAL")},
                       {QStringLiteral("ALIVE"), QStringLiteral("DIGITAL")},
                       {QStringLiteral("NREC"), QStringLiteral("ANALOG")},
                       {QStringLiteral("FLOW"), QStringLiteral("ANALOG")},
                       {QStringLiteral("NOTE"), QStringLiteral("TEXT")},
                       {QStringLiteral("PURGE"), QStringLiteral("ANALOG")}});
    workstation = QStringLiteral("MY");
    db = std::make_unique<OwnMariaDb>(root.path() + QStringLiteral("/mariadb"));
    ASSERT_TRUE(db->Start()) << "no MariaDB server of the test's own: " << db->Why();
    const QString svc = QStringLiteral("cfg/MY/my.svc");
    EditProjectFile(svc, "@TABLE@", "Log1");
    EditProjectFile(svc, "@SERVER@", db->Address().toUtf8());
    EditProjectFile(svc, "@DATABASE@", "plant");
    EditProjectFile(svc, "@USER@", "u");
    EditProjectFile(svc, "@PASSWORD@", "p");
    const QString kept = QStringLiteral(
        " | Warning | Ledgrix.My | Records of My are kept until its database "
        "takes them again.");
    const QString written = QStringLiteral("kept records of My written, from ");

    const QDateTime firstStart = QDateTime::currentDateTime();
    QProcess* saver = &StartSaver({QStringLiteral("E2E"), QStringLiteral("MY")});
    ASSERT_TRUE(WaitForRows(3)) << saver->readAllStandardError().toStdString();

    // The server is away for a few seconds, then back: what was kept meanwhile is written.
    for (int outage = 1; outage <= 2; ++outage) {
        SCOPED_TRACE(outage);
        db->Stop();
        ASSERT_TRUE(WaitForLines(kept, outage)) << LogLines(QStringLiteral("MY")).join(u'\n').toStdString();
        QThread::sleep(3);
        if (outage == 2) break;
        ASSERT_TRUE(db->Start()) << db->Why();
        ASSERT_TRUE(WaitForLines(written, 1));
        const qsizetype rows = Times().size();
        ASSERT_TRUE(WaitForRows(rows + 2));
    }
    // Killed while the server is away again: the next run writes what this one kept.
    const QDateTime killed = QDateTime::currentDateTime();
    ::kill(static_cast<pid_t>(saver->processId()), SIGKILL);
    ASSERT_TRUE(saver->waitForFinished(10000));
    ASSERT_TRUE(db->Start()) << db->Why();
    const QDateTime secondStart = QDateTime::currentDateTime();
    saver = &StartSaver({QStringLiteral("E2E"), QStringLiteral("MY")});
    ASSERT_TRUE(WaitForLines(QStringLiteral("records of My kept by an earlier run"), 1));
    ASSERT_TRUE(WaitForLines(written, 2)) << LogLines(QStringLiteral("MY")).join(u'\n').toStdString();
    const qsizetype rows = Times().size();
    ASSERT_TRUE(WaitForRows(rows + 2));
    StopSaver(*saver);
    const QDateTime stopped = QDateTime::currentDateTime();

    // Each record once, with its own time; every slot while a saver ran is there, apart from at
    // most 2 (the slot of the kill, and the first of the second run).
    const QStringList times = Times();
    EXPECT_EQ(QSet<QString>(times.begin(), times.end()).size(), times.size())
        << times.join(u' ').toStdString();
    const QString format = QStringLiteral("yyyy-MM-dd HH:mm:ss");
    const QSet<QString> there(times.begin(), times.end());
    int missing = 0;
    // From a run's first record to its end.
    const auto count = [&](const QDateTime& start, const QDateTime& end) {
        const auto first = std::find_if(times.begin(), times.end(),
                                        [&](const QString& t) { return t >= start.toString(format); });
        if (first == times.end())
            return ADD_FAILURE() << "no record after " << start.toString(format).toStdString();
        for (QDateTime t = QDateTime::fromString(*first, format); t.addSecs(1) < end; t = t.addSecs(1))
            if (!there.contains(t.toString(format))) ++missing;
    };
    count(firstStart, killed);
    count(secondStart, stopped);
    EXPECT_LE(missing, 2) << times.join(u' ').toStdString();
    // Two episodes of the first run, and the second run's: each named once when it starts and once
    // when its records are written. On a loaded machine a slow answer may begin an episode of its
    // own (a record kept while the target is busy, named with why), and the stop may come while a
    // record is with the server (kept for the next run, and named so); nothing else.
    const int busy = Lines(QStringLiteral("are kept until its database takes them again: "));
    const int atStop =
        Lines(QStringLiteral("Error Description = Ledgrix stopped before the server answered."));
    EXPECT_LE(atStop, 1);
    EXPECT_EQ(Lines(kept), 2 + atStop);
    EXPECT_EQ(Lines(written), 2 + busy);
    EXPECT_EQ(Lines(QStringLiteral("are still to be written")), atStop);
}

// A record that waits for another program's lock on its database file when the saver is killed
// is written by the next run, once.
TEST_F(KeptRecordsE2E, ARecordWaitingForALockWhenTheSaverIsKilledIsWrittenByTheNextRunOnce) {
    MakeE2EProject();
    workstation = QStringLiteral("ACC");
    const QString file = project + QStringLiteral("/dat/acc.mdb");
    SqliteRows(file, {QStringLiteral("CREATE TABLE Log1 (Time DATETIME, Flow DOUBLE, Note TEXT)")});
    const auto times = [&] {
        return SqliteRows(file, {QStringLiteral("SELECT Time FROM Log1 ORDER BY Time")});
    };
    const auto lines = [&](const QString& text) {
        return static_cast<int>(LogLines(QStringLiteral("ACC")).filter(text).size());
    };
    QProcess* saver = &StartSaver({QStringLiteral("E2E"), QStringLiteral("ACC")});
    ASSERT_TRUE(WaitUntil([&] { return times().size() >= 2; }, kPatienceMs))
        << saver->readAllStandardError().toStdString();

    auto other = std::make_unique<SqliteShell>(file);
    other->Write(".timeout 10000\nBEGIN IMMEDIATE;\nSELECT 'held';\n");
    ASSERT_TRUE(other->WaitForOutput("held", 10000));
    const QString last = times().last();
    // The next slot's record waits for the lock (10 s at most); the one after it finds the target
    // busy and is kept. A second later the saver is killed.
    ASSERT_TRUE(WaitUntil(
        [&] {
            return lines(QStringLiteral("Records of Log1 are kept until its database takes them again")) == 1;
        },
        kPatienceMs));
    QThread::msleep(1500);
    ::kill(static_cast<pid_t>(saver->processId()), SIGKILL);
    ASSERT_TRUE(saver->waitForFinished(10000));
    other->Write("COMMIT;\n");
    ASSERT_TRUE(other->Finish(10000));

    saver = &StartSaver({QStringLiteral("E2E"), QStringLiteral("ACC")});
    ASSERT_TRUE(WaitUntil([&] { return lines(QStringLiteral("kept records of Log1 written, from ")) == 1; },
                          kPatienceMs))
        << LogLines(QStringLiteral("ACC")).join(u'\n').toStdString();
    StopSaver(*saver);
    const QStringList all = times();
    EXPECT_EQ(QSet<QString>(all.begin(), all.end()).size(), all.size()) << all.join(u' ').toStdString();
    const QString format = QStringLiteral("yyyy-MM-dd HH:mm:ss");
    const QString waited = QDateTime::fromString(last, format).addSecs(1).toString(format);
    EXPECT_TRUE(all.contains(waited))
        << waited.toStdString() << " is not in " << all.join(u' ').toStdString();
    EXPECT_EQ(
        lines(QStringLiteral("1 of the records of Log1 kept by an earlier run may have reached its table")),
        1)
        << LogLines(QStringLiteral("ACC")).join(u'\n').toStdString();
}
