/*
 * Sets up and restores a temporary program folder for each test, and supplies helpers that reach
 * SQLite files from outside the program. The fixture makes <root>/bin the current folder and
 * points the registry and window-caption variables into the folder; TearDown restores the current
 * folder and the window variable. SqliteRows opens a connection under a fresh name, runs the
 * statements and removes the connection. Other helpers look for locks from a forked child, count
 * this process's descriptors through /proc/self/fd, drive a sqlite3 child through two pipes, and
 * send stderr into a temporary file while a CapturedStderr lives.
 */
#include "tests/support/TestSupport.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUuid>
#include <filesystem>

#include "common/ProgramState.h"

void ProgramFixture::SetUp() {
    ResetState();
    ProgramHooks::InstallTestHooks(&log, &boxes);
    ASSERT_TRUE(root.isValid());
    previousDir_ = QDir::currentPath();
    // The program folder: <root>/bin, with the projects beside it in <root>/Project.
    QDir(root.path()).mkpath(QStringLiteral("bin"));
    QDir::setCurrent(root.path() + QStringLiteral("/bin"));
    // Registry values go to a file of the test, never to the user's, and window captions to a
    // folder of the test: a saver, demo or benchmark of the same user is never seen.
    qputenv("LEDGRIX_REGISTRY_FILE", (root.path() + QStringLiteral("/registry.ini")).toUtf8());
    // qgetenv cannot tell an unset variable from an empty one, so TearDown unsets it in both
    // cases.
    previousWindowDir_ = qgetenv("LEDGRIX_WINDOW_DIR");
    QDir(root.path())
        .mkdir(QStringLiteral("windows"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The folder is readable, writable and searchable by its owner only.
    qputenv("LEDGRIX_WINDOW_DIR", QFile::encodeName(Path(QStringLiteral("windows"))));
}

void ProgramFixture::TearDown() {
    if (previousWindowDir_.isEmpty())
        qunsetenv("LEDGRIX_WINDOW_DIR");
    else
        qputenv("LEDGRIX_WINDOW_DIR", previousWindowDir_);
    QDir::setCurrent(previousDir_);
    ProgramHooks::SetMessageService(nullptr);
}

QString ProgramFixture::Path(const QString& relative) const {
    return root.path() + u'/' + relative;
}

QString ProgramFixture::WriteFile(const QString& relative, const QByteArray& content) const {
    const QString p = Path(relative);
    QDir().mkpath(QFileInfo(p).path());
    QFile f(p);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(content);
    return p;
}

QByteArray ProgramFixture::ReadFile(const QString& relative) const {
    QFile f(Path(relative));
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

QString TestData(const QString& relative) {
    return QStringLiteral(LEDGRIX_TEST_DATA "/") + relative;
}

QStringList SqliteRows(const QString& file, const QStringList& statements,
                       const std::function<QString(const QVariant&)>& cellText) {
    QDir().mkpath(QFileInfo(file).path());
    // A unique connection name keeps repeated or overlapping calls from reusing one connection.
    const QString name = QUuid::createUuid().toString();
    QStringList rows;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file);
        EXPECT_TRUE(db.open());
        for (const QString& sql : statements) {
            QSqlQuery q(db);
            EXPECT_TRUE(q.exec(sql)) << sql.toStdString() << ": " << q.lastError().text().toStdString();
            while (q.next()) {
                QStringList cols;
                for (int i = 0; i < q.record().count(); ++i)
                    cols << (cellText ? cellText(q.value(i)) : q.value(i).toString());
                // A row with the values 1 and "a" becomes "1|a".
                rows << cols.join(u'|');
            }
        }
    }
    // This runs after the scope so that the database handle and its queries are gone, otherwise Qt
    // warns that the connection is still in use.
    QSqlDatabase::removeDatabase(name);
    return rows;
}

bool AnotherProcessSeesLocks(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    // fcntl locks belong to a process, and F_GETLK never reports the caller's own locks, so the
    // check has to run in a child.
    const pid_t child = fork();
    if (child == 0) {
        const int fd = ::open(native.constData(), O_RDWR);
        struct flock l {};
        l.l_type = F_WRLCK;
        l.l_whence = SEEK_SET;
        // With l_start and l_len at zero the probe covers the whole file, and l_type comes back as
        // F_UNLCK only if no other process holds a conflicting lock.
        const bool held = fd >= 0 && fcntl(fd, F_GETLK, &l) == 0 && l.l_type != F_UNLCK;
        _exit(held ? 0 : 1);
    }
    int status = 0;
    // A failed fork or a child that does not exit normally counts as no lock.
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

int DescriptorsOn(const QString& path) {
    std::error_code ec;
    // The path is made canonical so that it matches the link targets in /proc/self/fd; a missing
    // file gives 0.
    const std::filesystem::path file = std::filesystem::canonical(QFile::encodeName(path).toStdString(), ec);
    if (ec) return 0;
    int n = 0;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        const std::filesystem::path target = std::filesystem::read_symlink(fd.path(), ec);
        // For /tmp/x.db this counts links to /tmp/x.db, /tmp/x.db-wal, /tmp/x.db-shm and
        // /tmp/x.db-journal.
        for (const char* companion : {"", "-wal", "-shm", "-journal"})
            n += target == file.string() + companion ? 1 : 0;
    }
    return n;
}

SqliteShell::SqliteShell(const QString& file) {
    int in[2], out[2];
    // If a pipe fails, pid_ stays -1: Write does nothing and Finish returns false.
    if (::pipe2(in, O_CLOEXEC) != 0) return;
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ::close(in[0]);
        ::close(in[1]);
        return;
    }
    const QByteArray path = QFile::encodeName(file);
    pid_ = ::fork();
    // The child reads the input pipe as stdin and writes stdout to the output pipe; exit status
    // 127 means sqlite3 could not be started.
    if (pid_ == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::execlp("sqlite3", "sqlite3", path.constData(), static_cast<char*>(nullptr));
        _exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    in_ = in[1];
    out_ = out[0];
}

SqliteShell::~SqliteShell() {
    // Closing its input lets the shell finish and exit; it is killed after 10 s.
    Finish(10000);
    if (out_ >= 0) ::close(out_);
}

void SqliteShell::Write(const QByteArray& text) {
    if (in_ >= 0) [[maybe_unused]]
        const ssize_t n = ::write(in_, text.constData(), static_cast<size_t>(text.size()));
}

bool SqliteShell::WaitForOutput(const QByteArray& text, int timeoutMs) {
    QElapsedTimer t;
    t.start();
    // output_ keeps everything read so far, so text printed before this call still counts.
    while (!output_.contains(text)) {
        pollfd p{out_, POLLIN, 0};
        // Each poll waits at most 100 ms, so the timeout is checked often.
        if (t.elapsed() > timeoutMs || ::poll(&p, 1, 100) < 0) return false;
        char buffer[4096];
        if (p.revents & POLLIN) {
            const ssize_t n = ::read(out_, buffer, sizeof buffer);
            // End of file means the shell has closed its output.
            if (n <= 0) return false;
            output_.append(buffer, n);
        }
    }
    return true;
}

bool SqliteShell::Finish(int timeoutMs) {
    if (in_ >= 0) ::close(in_);
    in_ = -1;
    if (pid_ <= 0) return false;
    QElapsedTimer t;
    t.start();
    int status = 0;
    // The loop checks every 10 ms; after a kill WIFEXITED is false, so the result is false.
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
        if (t.elapsed() > timeoutMs) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
            break;
        }
        ::usleep(10000);
    }
    pid_ = -1;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

CapturedStderr::CapturedStderr() {
    // Text still buffered from earlier goes to the old stderr, not to the file.
    std::fflush(stderr);
    if (!file_.open()) return;
    // If the file cannot be opened, saved_ stays -1 and stderr is never redirected.
    saved_ = ::dup(STDERR_FILENO);
    ::dup2(file_.handle(), STDERR_FILENO);
}

CapturedStderr::~CapturedStderr() {
    if (saved_ < 0) return;
    std::fflush(stderr);
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
}

QString CapturedStderr::Text() {
    // Flushing first puts buffered text in the file before it is read back through a second
    // handle.
    std::fflush(stderr);
    QFile written(file_.fileName());
    return written.open(QIODevice::ReadOnly) ? QString::fromUtf8(written.readAll()) : QString();
}
