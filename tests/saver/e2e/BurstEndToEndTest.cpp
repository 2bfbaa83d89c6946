// The real Ledgrix program under bursts and pauses, and beside a runtime that misbehaves (through
// a proxy): it records on, hears the next change, ends on its stop tag, and names what it could
// not record.
#include <dlfcn.h>
#include <signal.h>

#include <QElapsedTimer>
#include <QRegularExpression>
#include <atomic>
#include <chrono>
#include <set>
#include <thread>

#include "platform/hexvane-sim/HexvaneScript.h"
#include "tests/saver/SaverProcessFixture.h"
#include "tests/support/RuntimeProxy.h"

namespace {

class BurstE2E : public SaverProcessFixture {
  protected:
    // The saver on the runtime tests' project, its triggered group's record holding the trigger's
    // own value, once it has written its alive tag.
    QProcess& StartSaverOnTrigger() {
        MakeRuntimeProject();
        EditProjectFile(QStringLiteral("cfg/WS1/trig.svc"), "fd1=Value,T1", "fd1=Value,TRIG");
        QProcess& saver = StartSaver({QStringLiteral("P1"), QStringLiteral("WS1")});
        EXPECT_TRUE(server->WaitForValue(QStringLiteral("ALIVE"), 1, kPatienceMs))
            << saver.readAllStandardError().toStdString();
        return saver;
    }
    // A further group, recording each second into dat/<name>.csv, with the given further settings
    // and fields.
    void AddCyclicGroup(const QString& name, const QByteArray& basic, const QByteArray& fields) {
        const QByteArray file = name.toLower().toUtf8();
        WriteProjectFile(QStringLiteral("cfg/WS1/") + QString::fromUtf8(file) + QStringLiteral(".svc"),
                         "[Basic]\r\ndbDBTypeName=CSV\r\nSaveTimeInterval=1\r\n" + basic +
                             "[CSV]\r\ndbCSVFilePath=..\\Project\\P1\\dat\\" + file +
                             ".csv\r\n[FieldList]\r\nfd1=Time,^DATETIME\r\n" + fields);
        const QByteArray more = modules + "\r\nModule" + QByteArray::number(++moduleCount) + '=' +
                                name.toUtf8() + ',' + file + ".svc";
        EditProjectFile(QStringLiteral("cfg/WS1/Ledgrix.svl"), modules, more);
        modules = more;
    }
    qsizetype Rows(const QString& csv) { return ProjectFile(QStringLiteral("dat/") + csv).count("\r\n"); }

    // Waits until the records of a file have not grown for two seconds.
    void Settle(const QString& csv) {
        qsizetype rows = -1;
        ASSERT_TRUE(WaitUntil(
            [&] {
                const qsizetype now = Rows(csv);
                if (now == rows) return true;
                rows = now;
                QThread::msleep(1950);
                return false;
            },
            120000));
    }

    // Every value 1..`last` of the trigger is in one record, or counted in a line of the log; values
    // up to `set` (those set after the stop) may be recorded too.
    void ExpectEachTriggerValueRecordedOnceOrNamed(int last, int set) {
        std::set<int> seen;
        int twice = 0, strange = 0;
        for (const QByteArray& row : ProjectFile(QStringLiteral("dat/trig.csv")).split('\n')) {
            if (row.trimmed().isEmpty()) continue;
            const int v = row.trimmed().toInt();
            if (v < 1 || v > set) ++strange;
            if (!seen.insert(v).second) ++twice;
        }
        EXPECT_EQ(twice, 0);
        EXPECT_EQ(strange, 0);
        long long named = 0;
        const QRegularExpression many(QStringLiteral("\\| (\\d+) changes of TRIG "));
        for (const QString& line : LogLines()) {
            if (!line.contains(QStringLiteral(" of TRIG ")) ||
                !(line.contains(QStringLiteral("not recorded")) || line.contains(QStringLiteral("unknown"))))
                continue;
            const QRegularExpressionMatch m = many.match(line);
            if (line.contains(QStringLiteral("came before the end")))
                named += line.section(u'(', -1).count(u',') + 1;
            else
                named += m.hasMatch() ? m.captured(1).toLongLong() : 1;
        }
        long long missing = 0;
        for (int v = 1; v <= last; ++v) missing += seen.count(v) == 0;
        EXPECT_LE(missing, named) << "recorded " << seen.size() << " of " << last;
        std::printf("trigger values: %d, not recorded %lld, named %lld\n", last, missing, named);
    }
    QByteArray modules = "Module1=Trig,trig.svc";
    int moduleCount = 1;

    void ExpectEndWithin(QProcess& saver, int ms, const QElapsedTimer& since) {
        ASSERT_TRUE(saver.waitForFinished(20000)) << "the saver did not end on its stop tag";
        EXPECT_LT(since.elapsed(), ms);
        EXPECT_EQ(saver.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(saver.exitCode(), 0) << LogLines().join(u'\n').toStdString();
    }
};

}  // namespace

// 2,000 changes of the trigger in one turn of the runtime, then the saver paused 12 s while its
// trigger changes 100 times a second: it records on, each value once or named, and once it has
// caught up, its stop tag, set while the trigger still changes, ends it.
TEST_F(BurstE2E, ABurstAndAPauseAreRecordedValueByValueAndTheStopEndsTheSaverUnderTheFlood) {
    QProcess& saver = StartSaverOnTrigger();
    ASSERT_FALSE(HasFailure());
    QString text;
    for (int k = 1; k <= 2000; ++k) text += QStringLiteral("0.2 set TRIG %1\n").arg(k);
    QString error;
    const auto script = HexvaneScript::Parse(text, {}, &error);
    ASSERT_TRUE(script) << error.toStdString();
    ASSERT_TRUE(server->PlayScript(*script));
    ASSERT_TRUE(WaitUntil([&] { return Rows(QStringLiteral("trig.csv")) > 0; }, kPatienceMs));
    Settle(QStringLiteral("trig.csv"));

    // The trigger takes 2001, 2002 ... a hundred times a second until the test ends.
    struct Flood {
        explicit Flood(HexvaneServer& server)
            : thread([this, &server] {
                  auto next = std::chrono::steady_clock::now();
                  for (int k = 2001; run; ++k) {
                      server.SetValue(QStringLiteral("TRIG"), k);
                      last = k;
                      next += std::chrono::milliseconds(10);
                      std::this_thread::sleep_until(next);
                  }
              }) {}
        ~Flood() { End(); }
        void End() {
            run = false;
            if (thread.joinable()) thread.join();
        }
        std::atomic<bool> run{true};
        std::atomic<int> last{2000};
        std::thread thread;
    } flood(*server);
    const auto pid = static_cast<pid_t>(saver.processId());
    QThread::msleep(2000);
    ASSERT_EQ(::kill(pid, SIGSTOP), 0);
    QThread::msleep(12000);
    ASSERT_EQ(::kill(pid, SIGCONT), 0);
    // Caught up with the changes of the pause, while the trigger still changes.
    ASSERT_TRUE(WaitUntil([&] { return Rows(QStringLiteral("trig.csv")) >= flood.last - 20; }, kPatienceMs));
    QElapsedTimer stop;
    stop.start();
    const int beforeStop = flood.last;
    ASSERT_TRUE(server->SetValue(QStringLiteral("STOP"), 1));
    ExpectEndWithin(saver, 3000, stop);
    flood.End();
    ExpectEachTriggerValueRecordedOnceOrNamed(beforeStop, flood.last);
}

namespace {

// The saver reaches the runtime through a proxy in a runtime folder of its own.
class ProxiedE2E : public BurstE2E {
  protected:
    void StartProxy() {
        ASSERT_TRUE(proxyFolder.isValid());
        QFile::setPermissions(proxyFolder.path(),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        proxy = std::make_unique<RuntimeProxy>(proxyFolder.path(), server->SocketPath());
        proxy->toLibrary = [this](const std::string& line) { return Reorder(line); };
        proxy->toRuntime = [this](const std::string& line) {
            // A FIND the runtime leaves unanswered.
            const std::vector<std::string> t = RuntimeProxy::Tokens(line);
            if (silentFind && t.size() > 1 && t[1] == "FIND") return std::vector<std::string>{};
            return std::vector<std::string>{line};
        };
        ASSERT_TRUE(proxy->Start());
        saverEnv[QStringLiteral("LEDGRIX_WINDOW_DIR")] = proxyFolder.path();
    }
    // The next state line of the armed handle comes after its change's first notification.
    std::vector<std::string> Reorder(const std::string& line) {
        const std::vector<std::string> t = RuntimeProxy::Tokens(line);
        if (t.size() > 2 && t[0] == "$" && armed != 0 && t[2] == std::to_string(armed)) {
            held = line;
            heldChange = t[1];
            armed = 0;
            return {};
        }
        if (!held.empty() && t.size() > 1 && t[0] == "!" && t[1] == heldChange) {
            std::vector<std::string> out{line, held};
            held.clear();
            return out;
        }
        return {line};
    }
    void TearDown() override {
        BurstE2E::TearDown();
        proxy.reset();
    }

    QTemporaryDir proxyFolder;
    std::unique_ptr<RuntimeProxy> proxy;
    std::atomic<int> armed{0};
    std::atomic<bool> silentFind{false};
    std::string held, heldChange;
};

}  // namespace

// The runtime tells a change of the enable tag, then of the stop tag, before its state: the group
// writes no row while disabled, and the stop ends the saver.
TEST_F(ProxiedE2E, AStateThatComesAfterItsNotificationStillActs) {
    MakeRuntimeProject({{QStringLiteral("ENA"), QStringLiteral("DIGITAL")}});
    AddCyclicGroup(QStringLiteral("Tick"), "dbSEnableTag=ENA\r\n", "");
    ASSERT_TRUE(server->SetValue(QStringLiteral("ENA"), 1));
    StartProxy();
    QProcess& saver = StartSaver({QStringLiteral("P1"), QStringLiteral("WS1")});
    ASSERT_TRUE(WaitUntil([&] { return Rows(QStringLiteral("tick.csv")) >= 2; }, kPatienceMs))
        << saver.readAllStandardError().toStdString();

    armed = server->Handle(QStringLiteral("ENA"));
    ASSERT_TRUE(server->SetValue(QStringLiteral("ENA"), 0));
    ASSERT_TRUE(WaitUntil(
        [&] { return !LogLines().filter(QStringLiteral("Ledgrix.Tick | ENA=0")).isEmpty(); }, kPatienceMs))
        << LogLines().join(u'\n').toStdString();
    const qsizetype rows = Rows(QStringLiteral("tick.csv"));
    QThread::msleep(3000);
    // A trigger's record shows that the saver has passed the slots since.
    ASSERT_TRUE(server->SetValue(QStringLiteral("TRIG"), 1));
    ASSERT_TRUE(WaitUntil([&] { return Rows(QStringLiteral("trig.csv")) >= 1; }, kPatienceMs));
    EXPECT_EQ(Rows(QStringLiteral("tick.csv")), rows) << LogLines().join(u'\n').toStdString();

    armed = server->Handle(QStringLiteral("STOP"));
    QElapsedTimer stop;
    stop.start();
    ASSERT_TRUE(server->SetValue(QStringLiteral("STOP"), 1));
    ExpectEndWithin(saver, 3000, stop);
}

// A field naming a tag the runtime lacks, with a name that is not ASCII, and a runtime that leaves
// its lookup unanswered for 20 s: the other group loses at most one slot.
TEST_F(ProxiedE2E, AnUnansweredLookupOfAFieldTagCostsTheOtherGroupsNoSlot) {
    // Only a library whose lookups never wait for the runtime (it keeps advises without waiting too).
    void* library = ::dlopen(QFile::encodeName(BinFile(QStringLiteral("PTSERV32.dll"))).constData(),
                             RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr);
    const bool waitsNot = ::dlsym(library, "PtTagAdviseKept") != nullptr;
    ::dlclose(library);
    if (!waitsNot) GTEST_SKIP() << "the tag-manager library still waits for the runtime's lookups";
    MakeRuntimeProject();
    AddCyclicGroup(QStringLiteral("Tick"), "", "");
    AddCyclicGroup(QStringLiteral("Flow"), "", "fd2=Flow,流量\r\n");
    silentFind = true;
    StartProxy();
    QProcess& saver = StartSaver({QStringLiteral("P1"), QStringLiteral("WS1")});
    ASSERT_TRUE(WaitUntil([&] { return Rows(QStringLiteral("tick.csv")) >= 1; }, kPatienceMs))
        << saver.readAllStandardError().toStdString();
    QThread::msleep(20000);
    silentFind = false;
    QThread::msleep(2000);
    QElapsedTimer stop;
    stop.start();
    ASSERT_TRUE(server->SetValue(QStringLiteral("STOP"), 1));
    ExpectEndWithin(saver, 3000, stop);
    int lost = 0;
    for (const QString& l : LogLines().filter(QStringLiteral(" | Ledgrix.Tick | [Overrun")))
        lost += l.section(QStringLiteral("] Loss "), 1).section(u' ', 0, 0).toInt();
    EXPECT_LE(lost, 1) << LogLines().join(u'\n').toStdString();
    EXPECT_GE(Rows(QStringLiteral("tick.csv")), 20);
}
