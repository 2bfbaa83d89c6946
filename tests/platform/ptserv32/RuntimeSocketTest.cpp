// The library's connection reaches the runtime's socket only where no other user can stand in
// for the runtime, and names what it refused; its reader with a runtime that never stops sending;
// the keeper's wait between attempts.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "platform/captions/RuntimeFolder.h"
#include "platform/ptserv32/Connection.h"
#include "platform/ptserv32/Keeper.h"
#include "platform/ptserv32/Reader.h"
#include "platform/ptserv32/Session.h"

namespace {

// A socket listening at `path`; -1 when it cannot be made.
int Listen(const std::string& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0 &&
        ::listen(fd, 8) == 0)
        return fd;
    if (fd >= 0) ::close(fd);
    return -1;
}

class RuntimeSocket : public ::testing::Test {
  protected:
    void SetUp() override {
        char name[] = "/tmp/ledgrix-socket-XXXXXX";
        ASSERT_NE(::mkdtemp(name), nullptr);
        root = name;
        folder = root + "/run";
        socket = folder + "/hexvane.sock";
        ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    }
    void TearDown() override {
        for (const int fd : listening) ::close(fd);
        std::filesystem::remove_all(root);
    }
    int ListenAt(const std::string& path) {
        const int fd = Listen(path);
        if (fd >= 0) listening.push_back(fd);
        return fd;
    }
    // The connection open to a runtime of the test's own: its end of the socket, -1 on failure.
    int Peer() {
        const int listener = ListenAt(socket);
        if (listener < 0 || !connection.Open(folder)) return -1;
        return ::accept(listener, nullptr, nullptr);
    }

    std::string root, folder, socket;
    std::vector<int> listening;
    ptserv::Connection connection;
};

}  // namespace

TEST_F(RuntimeSocket, OnlyTheUsersOwnSocketInAUsableFolderIsUsed) {
    // Merely absent: nothing there, or a socket nobody listens on any more. Nothing refused.
    EXPECT_FALSE(connection.Open(folder));
    EXPECT_EQ(connection.Refusal(), "");
    ::close(Listen(socket));
    EXPECT_FALSE(connection.Open(folder));
    EXPECT_EQ(connection.Refusal(), "");
    ASSERT_EQ(::unlink(socket.c_str()), 0);

    ASSERT_GE(ListenAt(socket), 0);
    EXPECT_TRUE(connection.Open(folder));
    EXPECT_EQ(connection.Refusal(), "");
    connection.Close();

    // A link to a runtime listening elsewhere is not followed.
    const std::string elsewhere = root + "/elsewhere.sock";
    ASSERT_GE(ListenAt(elsewhere), 0);
    ASSERT_EQ(::rename(socket.c_str(), (root + "/kept.sock").c_str()), 0);
    ASSERT_EQ(::symlink(elsewhere.c_str(), socket.c_str()), 0);
    EXPECT_FALSE(connection.Open(folder));
    EXPECT_EQ(connection.Refusal(), "the runtime's socket " + socket + " is a link");
    ASSERT_EQ(::unlink(socket.c_str()), 0);

    // A folder others may write to is not used, whatever socket it holds; nor a folder removed.
    ASSERT_EQ(::rename((root + "/kept.sock").c_str(), socket.c_str()), 0);
    ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
    EXPECT_FALSE(connection.Open(folder));
    EXPECT_EQ(connection.Refusal(),
              "the runtime folder " + folder + " cannot be used: other users may use it (mode 0777)");
    std::filesystem::remove_all(folder);
    EXPECT_FALSE(connection.Open(folder));
    EXPECT_EQ(connection.Refusal(),
              "the runtime folder " + folder +
                  " cannot be used: it cannot be made or read (No such file or directory)");
}

// Another user's socket, or a runtime run by another user: staged only where the test may act as
// another user. The user alone counts: each case varies the user or the group, not both.
TEST_F(RuntimeSocket, AnotherUsersRuntimeIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to stand in for another user";
    constexpr uid_t other = 65534;
    ASSERT_GE(ListenAt(socket), 0);
    ASSERT_EQ(::chown(socket.c_str(), ::geteuid(), other), 0);
    EXPECT_TRUE(connection.Open(folder));
    connection.Close();
    ASSERT_EQ(::chown(socket.c_str(), other, ::getegid()), 0);
    EXPECT_FALSE(connection.Open(folder));
    EXPECT_EQ(connection.Refusal(),
              "the runtime's socket " + socket + " is owned by another user (uid 65534)");
    ASSERT_EQ(::unlink(socket.c_str()), 0);

    // The socket is this user's; the process listening on it runs in another group, then as
    // another user.
    for (const bool otherUser : {false, true}) {
        SCOPED_TRACE(otherUser);
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            sockaddr_un addr{};
            addr.sun_family = AF_UNIX;
            std::strncpy(addr.sun_path, socket.c_str(), sizeof addr.sun_path - 1);
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            const bool ok = ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0 &&
                            (otherUser ? ::setuid(other) : ::setgid(other)) == 0 && ::listen(fd, 8) == 0;
            const char byte = ok ? '1' : '0';
            (void)!::write(ready[1], &byte, 1);
            ::pause();
            ::_exit(0);
        }
        ::close(ready[1]);
        char byte = 0;
        EXPECT_EQ(::read(ready[0], &byte, 1), 1);
        EXPECT_EQ(byte, '1');
        EXPECT_EQ(connection.Open(folder), !otherUser);
        EXPECT_EQ(connection.Refusal(),
                  otherUser ? "the runtime at " + socket + " is run by another user (uid 65534)" : "");
        connection.Close();
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        ::close(ready[0]);
        ::unlink(socket.c_str());
    }
}

// A runtime that sends faster than the reader takes in: the reader still looks at the time (its
// tick) while the runtime goes on sending.
TEST_F(RuntimeSocket, AReaderThatNeverRunsDryTicksMeanwhile) {
    const int peer = Peer();
    ASSERT_GE(peer, 0);
    std::atomic<bool> sending{true};
    std::atomic<int> ticks{0};
    ptserv::Reader reader(connection, {[](std::string_view) {
                                           // Slower than the runtime: its socket never runs dry.
                                           const auto until =
                                               ptserv::Clock::now() + std::chrono::microseconds(100);
                                           while (ptserv::Clock::now() < until) {
                                           }
                                           return ptserv::LineKind::Quiet;
                                       },
                                       {},
                                       [&] { ticks += sending ? 1 : 0; },
                                       [](uint64_t, ptserv::Loss) {},
                                       {}});
    reader.Start(1);
    const std::string lines = [] {
        std::string l;
        for (int i = 0; i < 64; ++i) l += std::string(1023, 'x') + '\n';
        return l;
    }();
    for (int i = 0; i < 128; ++i)  // 8 MiB
        ASSERT_EQ(::send(peer, lines.data(), lines.size(), MSG_NOSIGNAL), static_cast<ssize_t>(lines.size()));
    sending = false;
    ::close(peer);
    reader.Join();
    EXPECT_GE(ticks, 4);
}

// A snapshot whose rows keep coming is waited for beyond the answer timeout: a big one on a busy
// machine is not taken for a runtime that does not answer.
TEST_F(RuntimeSocket, AnAnswerWhoseRowsKeepComingIsWaitedFor) {
    const int peer = Peer();
    ASSERT_GE(peer, 0);
    std::thread rows([&] {
        const auto until = ptserv::Clock::now() + ptserv::AnswerTimeout + std::chrono::seconds(1);
        while (ptserv::Clock::now() < until) {
            connection.Progress();
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        connection.Deliver(1, {"2"});
    });
    const auto result = connection.Exchange(1, "SNAP", nullptr);
    rows.join();
    ::close(peer);
    ASSERT_TRUE(result.answer);
    EXPECT_EQ(*result.answer, ptserv::Tokens{"2"});
}

// Memory that runs out on the reader thread loses the connection with that reason, instead of
// ending the host's process.
TEST_F(RuntimeSocket, MemoryRunningOutOnTheReaderThreadLosesTheConnection) {
    const int peer = Peer();
    ASSERT_GE(peer, 0);
    std::atomic<int> lost{-1};
    ptserv::Reader reader(connection, {[](std::string_view) -> ptserv::LineKind { throw std::bad_alloc(); },
                                       {},
                                       {},
                                       [&](uint64_t, ptserv::Loss why) { lost = static_cast<int>(why); },
                                       {}});
    reader.Start(1);
    ASSERT_EQ(::send(peer, "x\n", 2, MSG_NOSIGNAL), 2);
    reader.Join();
    EXPECT_EQ(lost, static_cast<int>(ptserv::Loss::NoMemory));
    ::close(peer);
}

// The keeper's wait between attempts: a quarter of a second; after a runtime that failed the
// connection, a second, doubled with each such failure in a row up to five; a quarter of a second
// again after any other news of the link.
TEST(Backoff, WaitsLongerOnlyAsARuntimeKeepsFailingItsConnections) {
    ptserv::Backoff b;
    EXPECT_EQ(b.Wait(), ptserv::PollEvery);
    std::vector<long> waits;
    for (int i = 0; i < 5; ++i) {
        b.Failed();
        waits.push_back(std::chrono::duration_cast<std::chrono::seconds>(b.Wait()).count());
    }
    EXPECT_EQ(waits, (std::vector<long>{1, 2, 4, 5, 5}));
    b.Reset();
    EXPECT_EQ(b.Wait(), ptserv::PollEvery);
}
