// The session of the real PTSERV32.dll with a small runtime of the test's own that speaks the
// wire protocol and can misbehave: started again with another tag list, holding back its answer
// to ADV or refusing it, ending lines with CR LF, cutting a state line's notification off,
// sending changes in a burst, sending lines that cannot be read.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <map>
#include <mutex>
#include <new>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "platform/captions/RuntimeFolder.h"
#include "platform/hexvane-sim/HexvaneProtocol.h"
#include "platform/ptserv32/ptserv32.h"
#include "tests/platform/hexvane-sim/HmiTestProject.h"
#include "tests/platform/ptserv32/LibraryApi.h"
#include "tests/support/SilentServer.h"

namespace {

constexpr int32_t Client = 7;

// Each callback: the handle, the index, the value read inside it (NAN when the read failed), the
// value of the tag `alsoRead` read there, PtIsChangeKnown and PtChangeUnknownWhy.
struct Call {
    int32_t handle, index;
    double value, other;
    int16_t known, why;
};
std::mutex callsMutex;
std::vector<Call> calls;
std::atomic<uint16_t> alsoRead{0};
// While set, the callback waits before it reads, as a host's callback waiting for room does.
std::atomic<bool> waitInCallback{false};

double ReadValue(uint16_t handle) {
    PT_TIME t;
    uint16_t status;
    double v = 0;
    return Lib().GetTagValue(handle, &t, &status, &v) == 1 ? v : NAN;
}

void OnChange(int32_t handle, int32_t index) {
    while (waitInCallback) QThread::msleep(1);
    const Call c{handle,
                 index,
                 ReadValue(static_cast<uint16_t>(handle)),
                 alsoRead ? ReadValue(alsoRead) : NAN,
                 Lib().IsChangeKnown(),
                 Lib().ChangeUnknownWhy()};
    std::lock_guard<std::mutex> lk(callsMutex);
    calls.push_back(c);
}

std::vector<Call> Calls() {
    std::lock_guard<std::mutex> lk(callsMutex);
    return calls;
}

bool WaitUntil(const std::function<bool()>& condition, int ms = 20000) {
    for (int i = 0; i < ms / 10; ++i) {
        if (condition()) return true;
        QThread::msleep(10);
    }
    return condition();
}

// The notices of the library taken now.
std::vector<std::string> Notices() {
    std::vector<std::string> taken;
    char text[PT_MESSAGE_BUFFER_BYTES];
    while (Lib().TakeLinkNotice(text) == 1) taken.emplace_back(text);
    return taken;
}

// The callbacks once `n` have come and a moment has passed for any more.
std::vector<Call> CallsWhenSettled(std::size_t n) {
    WaitUntil([n] { return Calls().size() >= n; });
    QThread::msleep(300);
    return Calls();
}

// A runtime on the library's socket with these tags (handles 1..N in order, the key the name).
class FakeHmi {
  public:
    struct Tag {
        std::string name;
        double value;
        uint64_t change = 0;  // the number of its last change
    };
    explicit FakeHmi(std::vector<Tag> tags, bool crlf = false) : tags_(std::move(tags)), crlf_(crlf) {
        listener_ = ListenOnLocalSocket(HexvaneSocketPath(), SOCK_NONBLOCK);
        EXPECT_GE(listener_, 0);
        thread_ = std::thread([this] { Loop(); });
    }
    ~FakeHmi() {
        done_ = true;
        thread_.join();
        for (const Peer& p : peers_) ::close(p.fd);
        ::close(listener_);
        ::unlink(HexvaneSocketPath().c_str());
    }

    // ADV requests after the first `answered` are answered only by ReleaseAdvises.
    void HoldAdvises(int answered) {
        std::lock_guard<std::mutex> lk(mutex_);
        hold_ = true;
        answerBeforeHold_ = answered;
    }
    void ReleaseAdvises() {
        std::lock_guard<std::mutex> lk(mutex_);
        hold_ = false;
        for (const Held& h : held_) AnswerAdvise(h);
        held_.clear();
    }
    // ADV requests for this tag are answered 0 (refused) while `refused`.
    void Refuse(const std::string& name, bool refused) {
        std::lock_guard<std::mutex> lk(mutex_);
        refused_ = refused ? Number(name) : 0;
    }
    // A change of a tag: its state line to every client, then (`notify`) its notifications.
    void Set(const std::string& name, double value, bool notify = true) { Turn({{name, value}}, notify); }
    // Changes of a tag sent together, each a state line and its notifications.
    uint64_t Burst(const std::string& name, const std::vector<double>& values, bool notify = true) {
        std::vector<std::pair<std::string, double>> changes;
        for (const double v : values) changes.emplace_back(name, v);
        return Turn(changes, notify);
    }
    // Changes made in one turn of the runtime, sent together (a client takes them in at once):
    // each a state line and (`notify`) its notifications, or (`statesFirst`) all the state lines
    // and then all the notifications. The number of the last change.
    uint64_t Turn(const std::vector<std::pair<std::string, double>>& changes, bool notify = true,
                  bool statesFirst = false) {
        std::lock_guard<std::mutex> lk(mutex_);
        std::vector<std::pair<int, std::string>> made;  // tag, state line
        for (const auto& [name, v] : changes) {
            const int r = Number(name);
            tags_[r - 1].value = v;
            tags_[r - 1].change = ++lastChange_;
            made.emplace_back(r, "$ " + State(r) + End());
        }
        for (const Peer& p : peers_) {
            std::string states, notes;
            uint64_t change = lastChange_ - made.size();
            for (const auto& [r, state] : made) {
                std::string& to = statesFirst ? states : notes;
                if (p.mirror) to += state;
                if (notify) notes += Notifications(p.fd, r, ++change);
            }
            const std::string lines = states + notes;
            if (!lines.empty()) [[maybe_unused]]
                const ssize_t n = ::send(p.fd, lines.data(), lines.size(), MSG_NOSIGNAL);
        }
        return lastChange_;
    }
    // The notifications of change n of a tag (one long past, or one not made yet).
    void NotifyOf(const std::string& name, uint64_t n) {
        std::lock_guard<std::mutex> lk(mutex_);
        const int r = Number(name);
        for (const Peer& p : peers_)
            if (const std::string lines = Notifications(p.fd, r, n); !lines.empty()) [[maybe_unused]]
                const ssize_t w = ::send(p.fd, lines.data(), lines.size(), MSG_NOSIGNAL);
    }
    void Notify(const std::string& name) { NotifyOf(name, tags_[Number(name) - 1].change); }
    // A state line (and its notifications) of a change numbered n whatever the count; `own`: the
    // runtime's state of the tag takes it (else the line is one sent out of order).
    void Lie(const std::string& name, double value, uint64_t n, bool own = true) {
        std::lock_guard<std::mutex> lk(mutex_);
        const int r = Number(name);
        const Tag kept = tags_[r - 1];
        tags_[r - 1].value = value;
        tags_[r - 1].change = n;
        for (const Peer& p : peers_) {
            const std::string lines = "$ " + State(r) + End() + Notifications(p.fd, r, n);
            [[maybe_unused]] const ssize_t w = ::send(p.fd, lines.data(), lines.size(), MSG_NOSIGNAL);
        }
        if (!own) tags_[r - 1] = kept;
    }
    // FIND requests are left unanswered while `held`.
    void HoldFinds(bool held) {
        std::lock_guard<std::mutex> lk(mutex_);
        holdFinds_ = held;
    }
    int ReceivedFinds() {
        std::lock_guard<std::mutex> lk(mutex_);
        return static_cast<int>(std::count_if(requests_.begin(), requests_.end(),
                                              [](const std::string& r) { return r.starts_with("FIND"); }));
    }
    uint64_t LastChange() {
        std::lock_guard<std::mutex> lk(mutex_);
        return lastChange_;
    }
    // Ends every connection, as a runtime that ends; later advises are answered at once.
    void DropPeers() {
        std::lock_guard<std::mutex> lk(mutex_);
        for (const Peer& p : peers_) ::close(p.fd);
        peers_.clear();
        held_.clear();
        hold_ = false;
    }
    void Raw(const std::string& line) {
        std::lock_guard<std::mutex> lk(mutex_);
        for (const Peer& p : peers_) Send(p.fd, line);
    }
    // Whether a request (without its number) was received.
    bool Received(const std::string& request) {
        std::lock_guard<std::mutex> lk(mutex_);
        return std::find(requests_.begin(), requests_.end(), request) != requests_.end();
    }
    int ReceivedAdvises() {
        std::lock_guard<std::mutex> lk(mutex_);
        return static_cast<int>(std::count_if(requests_.begin(), requests_.end(),
                                              [](const std::string& r) { return r.starts_with("ADV"); }));
    }

  private:
    struct Peer {
        int fd;
        std::string input;
        bool mirror = false;
    };
    struct Held {
        int fd;
        std::string seq;
        int r;
        std::string client, index;
    };

    int Number(const std::string& name) const {
        for (std::size_t i = 0; i < tags_.size(); ++i)
            if (tags_[i].name == name) return static_cast<int>(i + 1);
        ADD_FAILURE() << name;
        return 1;
    }
    std::string State(int r) const {
        const Tag& t = tags_[r - 1];
        return std::to_string(t.change) + ' ' + std::to_string(r) + " 2024.1.2.3.4.5 0 " +
               HexvaneWire::FormatNumber(t.value) + " 2024.1.2.3.4.5 :";
    }
    std::string End() const { return crlf_ ? "\r\n" : "\n"; }
    void Send(int fd, const std::string& line) {
        const std::string out = line + End();
        [[maybe_unused]] const ssize_t n = ::send(fd, out.data(), out.size(), MSG_NOSIGNAL);
    }
    // The notification lines of change n of tag r for the advises of connection fd.
    std::string Notifications(int fd, int r, uint64_t n) const {
        std::string out;
        for (const auto& [id, a] : advises_)
            if (a.r == r && a.fd == fd)
                out += "! " + std::to_string(n) + ' ' + a.client + ' ' + std::to_string(r) + ' ' + a.index +
                       End();
        return out;
    }
    void AnswerAdvise(const Held& h) {
        if (h.r == refused_) {
            Send(h.fd, "= " + h.seq + " 0");
            return;
        }
        const int id = ++lastId_;
        advises_[id] = h;
        Send(h.fd, "= " + h.seq + ' ' + std::to_string(id));
    }
    void Loop() {
        while (!done_) {
            std::vector<pollfd> fds{{listener_, POLLIN, 0}};
            {
                std::lock_guard<std::mutex> lk(mutex_);
                for (const Peer& p : peers_) fds.push_back({p.fd, POLLIN, 0});
            }
            ::poll(fds.data(), fds.size(), 20);
            std::lock_guard<std::mutex> lk(mutex_);
            for (int c; (c = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;)
                peers_.push_back({c, {}, false});
            for (Peer& p : peers_) {
                char buffer[4096];
                const ssize_t n = ::recv(p.fd, buffer, sizeof buffer, MSG_DONTWAIT);
                if (n > 0) p.input.append(buffer, static_cast<std::size_t>(n));
                for (std::size_t nl; (nl = p.input.find('\n')) != std::string::npos; p.input.erase(0, nl + 1))
                    Serve(p, p.input.substr(0, nl));
            }
        }
    }
    void Serve(Peer& p, const std::string& line) {
        const auto t = HexvaneWire::Split(line);
        const std::string seq(t[0]);
        requests_.push_back(line.substr(line.find(' ') + 1));
        if (t.size() == 2 && t[1] == "SNAP") {
            p.mirror = true;
            for (std::size_t r = 1; r <= tags_.size(); ++r)
                Send(p.fd, "* " + State(static_cast<int>(r)) + ' ' +
                               HexvaneWire::EncodeText(tags_[r - 1].name) + ' ' +
                               HexvaneWire::EncodeText(tags_[r - 1].name));
            Send(p.fd, "= " + seq + ' ' + std::to_string(tags_.size()));
        } else if (t.size() == 5 && t[1] == "ADV") {
            const Held h{p.fd, seq, std::stoi(std::string(t[2])), std::string(t[3]), std::string(t[4])};
            if (hold_ && --answerBeforeHold_ < 0)
                held_.push_back(h);
            else
                AnswerAdvise(h);
        } else if (t.size() == 3 && t[1] == "FIND") {
            // The runtime lacks every name the library must ask about.
            if (!holdFinds_) Send(p.fd, "= " + seq + " 65535");
        } else if (t.size() == 4 && t[1] == "UNADV") {
            advises_.erase(std::stoi(std::string(t[3])));
            Send(p.fd, "= " + seq + " 1");
        } else {
            Send(p.fd, "= " + seq + " 1");
        }
    }

    std::mutex mutex_;  // everything below but done_ and the thread
    std::vector<Tag> tags_;
    uint64_t lastChange_ = 0;
    const bool crlf_;
    bool hold_ = false, holdFinds_ = false;
    int answerBeforeHold_ = 0;
    int refused_ = 0;  // the tag whose ADV is refused
    std::vector<Held> held_;
    std::map<int, Held> advises_;  // by the runtime's id
    int lastId_ = 0;
    std::vector<Peer> peers_;
    std::vector<std::string> requests_;
    int listener_ = -1;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

class Session : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NE(Lib().LinkFault, nullptr);
        std::lock_guard<std::mutex> lk(callsMutex);
        calls.clear();
    }
    void TearDown() override {
        for (const auto& [handle, id] : advised_) Lib().TagUnadvise(handle, id);
        Lib().SetAdviseCallback(Client, nullptr);
        Lib().SetWaitHook(nullptr);
        alsoRead = 0;
    }
    // Starts the runtime (again) with these tags and waits until the link is up with it (the
    // library's own attempts connect, and the host's first call in the test's folder). One that
    // holds back its answers to ADV (after the first `answerBeforeHold`) is left to the library,
    // which must not wait for the test. One may refuse the advise of a tag.
    void Start(std::vector<FakeHmi::Tag> tags, bool crlf = false, int answerBeforeHold = -1,
               const std::string& refuse = {}) {
        const uint32_t before = Lib().LinkGeneration();
        fake_.reset();
        fake_ = std::make_unique<FakeHmi>(std::move(tags), crlf);
        if (!refuse.empty()) fake_->Refuse(refuse, true);
        if (answerBeforeHold >= 0) {
            fake_->HoldAdvises(answerBeforeHold);
            return;
        }
        ASSERT_TRUE(
            WaitUntil([&] { return Lib().RegisterTag("") == PT_NO_TAG && Lib().LinkGeneration() > before; }));
    }
    // TagAdvise, ended by TearDown. Its first callback, which tells the tag's state then, is
    // waited for and set aside: the tests count the changes after it.
    int16_t Advise(uint16_t handle, int32_t index) {
        EXPECT_EQ(Lib().SetAdviseCallback(Client, OnChange), 1);
        const std::size_t before = Calls().size();
        const int16_t id = Lib().TagAdvise(handle, Client, index);
        EXPECT_GT(id, 0);
        advised_.emplace_back(handle, id);
        EXPECT_TRUE(WaitUntil([&] { return Calls().size() > before; }));
        std::lock_guard<std::mutex> lk(callsMutex);
        if (calls.size() > before) calls.erase(calls.begin() + static_cast<std::ptrdiff_t>(before));
        return id;
    }
    double Read(uint16_t handle) {
        PT_TIME t;
        uint16_t status;
        double v = 0;
        return Lib().GetTagValue(handle, &t, &status, &v) == 1 ? v : NAN;
    }

    PrivateRuntimeFolder runtime_;
    std::unique_ptr<FakeHmi> fake_;
    std::vector<std::pair<uint16_t, int16_t>> advised_;
};

}  // namespace

// Started again with a tag inserted before FLOW, then without FLOW, then with it at another
// place: FLOW's handle reads FLOW or fails, its advise goes to FLOW's number or waits, and each
// change of FLOW's state across the restarts calls back once, reading FLOW.
TEST_F(Session, AHandleStandsForItsTagsNameOnEveryConnection) {
    Start({{"FLOW", 5}});
    const uint16_t flow = Lib().RegisterTag("FLOW");
    ASSERT_NE(flow, PT_NO_TAG);
    Advise(flow, 3);

    Start({{"EXTRA", 999}, {"FLOW", 6}});
    EXPECT_EQ(Read(flow), 6);
    EXPECT_EQ(Lib().IsTagPresent(flow), 1);
    EXPECT_TRUE(fake_->Received("ADV 2 7 3"));
    ASSERT_TRUE(WaitUntil([] { return Calls().size() >= 1; }));
    EXPECT_EQ(Calls()[0].value, 6);
    const uint16_t extra = Lib().RegisterTag("EXTRA");
    EXPECT_NE(extra, flow);
    EXPECT_EQ(Read(extra), 999);

    Start({{"EXTRA", 999}});
    EXPECT_TRUE(std::isnan(Read(flow)));
    EXPECT_EQ(Lib().IsTagPresent(flow), 0);
    EXPECT_EQ(Lib().RegisterTag("FLOW"), PT_NO_TAG);
    EXPECT_FALSE(fake_->ReceivedAdvises() > 0);
    EXPECT_EQ(Read(extra), 999);

    Start({{"A", 1}, {"B", 2}, {"FLOW", 7}});
    EXPECT_EQ(Lib().RegisterTag("flow"), flow);
    EXPECT_EQ(Read(flow), 7);
    EXPECT_TRUE(fake_->Received("ADV 3 7 3"));
    ASSERT_TRUE(WaitUntil([] { return Calls().size() >= 2; }));
    fake_->Set("FLOW", 8);
    const auto c = CallsWhenSettled(3);
    ASSERT_EQ(c.size(), 3u);
    for (const Call& x : c) {
        EXPECT_EQ(x.handle, flow);
        EXPECT_EQ(x.index, 3);
    }
    EXPECT_EQ(c[1].value, 7);
    EXPECT_EQ(c[2].value, 8);
}

// A runtime whose lines end with CR LF is heard as one ending them with LF.
TEST_F(Session, LinesEndedByCrLfAreRead) {
    Start({{"T1", 1}, {"TRG", 0}}, true);
    const uint16_t trg = Lib().RegisterTag("TRG");
    ASSERT_NE(trg, PT_NO_TAG);
    Advise(trg, 4);
    fake_->Set("TRG", 1);
    ASSERT_TRUE(WaitUntil([] { return Calls().size() >= 1; }));
    EXPECT_EQ(Calls()[0].value, 1);
    EXPECT_EQ(Lib().IsLinkLost(), 0);
}

// A change whose state line came but whose notification was cut off with its connection is
// delivered once on the next connection.
TEST_F(Session, AChangeWhoseNotificationWasCutOffIsDeliveredOnTheNextConnection) {
    Start({{"TRG", 0}});
    const uint16_t trg = Lib().RegisterTag("TRG");
    Advise(trg, 4);
    fake_->Set("TRG", 1, false);
    ASSERT_TRUE(WaitUntil([&] { return Read(trg) == 1; }));
    Start({{"TRG", 1}});
    const auto c = CallsWhenSettled(1);
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].value, 1);
}

// A change that lands while the advise is made again calls back once: its state line before the
// answer and its notification after it, or both after the answer.
TEST_F(Session, AChangeDuringTheReadviseCallsBackOnce) {
    Start({{"TRG", 0}});
    const uint16_t trg = Lib().RegisterTag("TRG");
    Advise(trg, 4);

    double delivered = 0;
    for (const bool stateBeforeAnswer : {true, false}) {
        SCOPED_TRACE(stateBeforeAnswer);
        const uint32_t generation = Lib().LinkGeneration();
        const std::size_t before = Calls().size();
        Start({{"TRG", delivered}}, false, 0);
        ASSERT_TRUE(WaitUntil([&] { return fake_->ReceivedAdvises() > 0; }));
        const double v = 1 - delivered;
        if (stateBeforeAnswer) {
            fake_->Set("TRG", v, false);
            fake_->ReleaseAdvises();
            fake_->Notify("TRG");
        } else {
            fake_->ReleaseAdvises();
            fake_->Set("TRG", v);
        }
        ASSERT_TRUE(WaitUntil([&] { return Lib().LinkGeneration() > generation; }));
        const auto c = CallsWhenSettled(before + 1);
        ASSERT_EQ(c.size(), before + 1);
        EXPECT_EQ(c.back().value, v);
        delivered = v;
    }
}

// TagUnadvise while a new connection makes the advises again and the runtime holds back an
// answer: it returns at once, no callback of the advise runs after it, and the runtime is told,
// of an advise it took before the unadvise and of one it takes after.
TEST_F(Session, AnUnadviseDuringTheReadviseEndsItsCallbacksAndTellsTheRuntime) {
    Start({{"TRG", 0}, {"T1", 0}});
    const uint16_t trg = Lib().RegisterTag("TRG"), t1 = Lib().RegisterTag("T1");
    const int16_t a = Advise(trg, 4), b = Advise(t1, 5);
    Start({{"TRG", 0}, {"T1", 1}}, false, 1);
    ASSERT_TRUE(WaitUntil([&] { return fake_->ReceivedAdvises() == 2; }));
    // A notification of the advise taken, held until the link is up, and dropped with it.
    fake_->Set("TRG", 1);
    QThread::msleep(300);
    EXPECT_EQ(Lib().TagUnadvise(trg, a), 1);
    EXPECT_EQ(Lib().TagUnadvise(t1, b), 1);
    advised_.clear();
    fake_->ReleaseAdvises();
    ASSERT_TRUE(WaitUntil([&] { return fake_->Received("UNADV 1 1") && fake_->Received("UNADV 2 2"); }));
    fake_->Set("TRG", 0);
    QThread::msleep(300);
    EXPECT_TRUE(Calls().empty());
}

// A refusal keeps its number while its reason stays: the library's own attempts after the host's
// first give it again. Lines that cannot be read lose the link with a reason: a notification
// whose numbers are out of range, an answer to no request made.
TEST_F(Session, UnreadableLinesLoseTheLinkWithAReason) {
    const QByteArray folder = QFile::encodeName(runtime_.Path());
    ASSERT_EQ(::chmod(folder.constData(), 0777), 0);
    EXPECT_EQ(Lib().RegisterTag("T1"), PT_NO_TAG);
    char text[PT_MESSAGE_BUFFER_BYTES];
    const uint32_t refused = Lib().LinkFault(text);
    EXPECT_NE(std::string(text).find("cannot be used"), std::string::npos) << text;
    QThread::msleep(2500);  // the library's own attempts after the first
    EXPECT_EQ(Lib().LinkFault(nullptr), refused);
    ASSERT_EQ(::chmod(folder.constData(), 0700), 0);

    Start({{"T1", 1}});
    const uint16_t t1 = Lib().RegisterTag("T1");
    const int16_t a = Advise(t1, 1);
    EXPECT_GE(Lib().MsSinceHeard(), 0);
    EXPECT_LT(Lib().MsSinceHeard(), 5000);
    for (const char* line : {"! 9 7 4294967297 1", "! 9 7 1 4294967297", "= 99999"}) {
        SCOPED_TRACE(line);
        const uint32_t fault = Lib().LinkFault(nullptr);
        fake_->Raw(line);
        ASSERT_TRUE(WaitUntil([&] { return Lib().LinkFault(nullptr) != fault; }));
        char text[PT_MESSAGE_BUFFER_BYTES];
        Lib().LinkFault(text);
        EXPECT_STREQ(text, "the runtime sent a line that cannot be read");
        EXPECT_EQ(Lib().IsLinkLost(), 1);
        // While the link is down (the runtime is tried again after a second), nothing is told as
        // of the connection that was lost.
        EXPECT_EQ(Lib().IsTagPresent(t1), 0);
        EXPECT_EQ(Lib().IsAdviseInForce(a), -1);
        ASSERT_TRUE(WaitUntil([] { return Lib().IsLinkLost() == 0; }));
    }
    EXPECT_TRUE(Calls().empty());
}

// Changes that come together call back each with its own value, read inside the callback.
TEST_F(Session, EachCallbackOfABurstReadsItsOwnChange) {
    Start({{"TRG", 0}});
    Advise(Lib().RegisterTag("TRG"), 4);
    fake_->Burst("TRG", {1, 2, 3});
    ASSERT_TRUE(WaitUntil([] { return Calls().size() >= 3; }));
    const auto c = Calls();
    ASSERT_EQ(c.size(), 3u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(c[i].value, i + 1);
}

// An advise that the runtime refuses on a new connection stays kept, not in force, and the link
// is up. It is asked for again on the next connection, and on the open one by a call of the host
// about every 5 s; once in force, a change it missed calls back once.
TEST_F(Session, ARefusedAdviseIsAskedForAgainUntilTheRuntimeTakesIt) {
    Start({{"TRG", 0}, {"T1", 0}});
    const int16_t a = Advise(Lib().RegisterTag("TRG"), 4), b = Advise(Lib().RegisterTag("T1"), 5);
    EXPECT_EQ(Lib().IsAdviseInForce(a), 1);

    Start({{"TRG", 0}, {"T1", 0}}, false, -1, "TRG");
    EXPECT_EQ(Lib().IsLinkLost(), 0);
    EXPECT_EQ(Lib().IsAdviseInForce(a), 0);
    EXPECT_EQ(Lib().IsAdviseInForce(b), 1);
    fake_->Set("TRG", 1);
    Start({{"TRG", 1}, {"T1", 0}});
    EXPECT_EQ(Lib().IsAdviseInForce(a), 1);
    ASSERT_TRUE(WaitUntil([] { return Calls().size() >= 1; }));
    EXPECT_EQ(Calls()[0].value, 1);

    Start({{"TRG", 1}, {"T1", 0}}, false, -1, "TRG");
    EXPECT_EQ(Lib().IsAdviseInForce(a), 0);
    fake_->Set("TRG", 2);
    fake_->Refuse("TRG", false);
    ASSERT_TRUE(
        WaitUntil([&] { return Lib().RegisterTag("") == PT_NO_TAG && Lib().IsAdviseInForce(a) == 1; }));
    const auto c = CallsWhenSettled(2);
    ASSERT_EQ(c.size(), 2u);
    EXPECT_EQ(c[1].value, 2);
}

// While an attempt to connect waits for a runtime that does not answer, calls of the host fail at
// once: hundreds of them leave that attempt under way (behind it, each would wait), and the
// runtime's late answer makes the link up.
TEST_F(Session, CallsFailAtOnceWhileAnAttemptWaitsForTheRuntime) {
    Start({{"T1", 1}});
    const uint16_t t1 = Lib().RegisterTag("T1");
    Advise(t1, 1);
    Start({{"T1", 2}}, false, 0);
    ASSERT_TRUE(WaitUntil([&] { return fake_->ReceivedAdvises() == 1; }));
    const uint32_t fault = Lib().LinkFault(nullptr);
    for (int i = 0; i < 200; ++i) {
        ASSERT_TRUE(std::isnan(Read(t1)));
        ASSERT_EQ(Lib().RegisterTag("T1"), PT_NO_TAG);
    }
    EXPECT_EQ(Lib().LinkFault(nullptr), fault);  // not given up
    fake_->ReleaseAdvises();
    ASSERT_TRUE(WaitUntil([&] { return Read(t1) == 2; }));
    EXPECT_EQ(fake_->ReceivedAdvises(), 1);
}

// Changes made in one turn of the runtime, all their state lines before their notifications (a
// pulse shorter than the runtime's cycle): each callback reads its own change, and every other tag
// as it was when that change was made.
TEST_F(Session, EachChangeOfATurnReadsItsOwnStateAndTheOtherTagsOfItsMoment) {
    Start({{"TRG", 0}, {"FLOW", 1}});
    const uint16_t trg = Lib().RegisterTag("TRG");
    alsoRead = Lib().RegisterTag("FLOW");
    Advise(trg, 4);
    fake_->Turn({{"FLOW", 5}, {"TRG", 7001}, {"FLOW", 6}, {"TRG", 0}, {"FLOW", 7}}, true, true);
    const auto c = CallsWhenSettled(2);
    ASSERT_EQ(c.size(), 2u);
    EXPECT_EQ(c[0].value, 7001);
    EXPECT_EQ(c[0].other, 5);
    EXPECT_EQ(c[1].value, 0);
    EXPECT_EQ(c[1].other, 6);
    for (const Call& x : c) EXPECT_EQ(x.known, 1);
    EXPECT_EQ(Lib().IsChangeKnown(), -1);  // outside a callback
    EXPECT_EQ(Read(alsoRead), 7);
}

// A notification before its state line waits for it and reads it. A change whose state cannot
// be known reads as failed, never as another change's value, with its reason: its state line
// never came (a later state of its tag came first, or a second passed; named), or so many changes
// came meanwhile that the states of its moment are no longer kept. A change stated and never told
// is told by the library (named). The changes after them read their own.
TEST_F(Session, LateOrMissingStatesAndNotificationsLoseNoChange) {
    Start({{"TRG", 0}, {"FLOW", 1}});
    const uint16_t trg = Lib().RegisterTag("TRG");
    alsoRead = Lib().RegisterTag("FLOW");
    Advise(trg, 4);
    Notices();
    fake_->NotifyOf("TRG", fake_->LastChange() + 1);
    fake_->Set("TRG", 1, false);
    const uint64_t passed = fake_->LastChange() + 1;
    fake_->NotifyOf("TRG", passed);
    fake_->Set("FLOW", 2);  // its state takes that number
    fake_->Set("TRG", 2);
    fake_->NotifyOf("TRG", fake_->LastChange() + 1);
    fake_->Set("FLOW", 3);
    ASSERT_TRUE(WaitUntil([] { return Calls().size() >= 4; }));  // after a second
    fake_->Set("TRG", 3, false);
    const uint64_t untold = fake_->LastChange();
    fake_->Set("TRG", 4);
    ASSERT_TRUE(WaitUntil([] { return Calls().size() >= 6; }));
    // While the host's callback waits, so many changes come that the states of its moment go.
    waitInCallback = true;
    fake_->Burst("TRG", {5});
    std::vector<double> flow(65600, 8);
    flow.back() = 9;
    fake_->Burst("FLOW", flow, false);
    fake_->Set("TRG", 6);
    ASSERT_TRUE(WaitUntil([] { return ReadValue(alsoRead) == 9; }));
    waitInCallback = false;
    const auto c = CallsWhenSettled(8);
    ASSERT_EQ(c.size(), 8u);
    const double value[] = {1, NAN, 2, NAN, 3, 4, NAN, 6}, other[] = {1, NAN, 2, NAN, 3, 3, NAN, 9};
    const int16_t why[] = {0, 1, 0, 1, 0, 0, 2, 0};
    for (std::size_t i = 0; i < c.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(c[i].known, why[i] == 0 ? 1 : 0);
        EXPECT_EQ(c[i].why, why[i]);
        if (why[i] == 0) {
            EXPECT_EQ(c[i].value, value[i]);
            EXPECT_EQ(c[i].other, other[i]);
        } else {
            EXPECT_TRUE(std::isnan(c[i].value));
        }
    }
    const auto n = Notices();
    EXPECT_EQ(std::count(n.begin(), n.end(),
                         "the runtime told change " + std::to_string(passed) +
                             " of TRG without stating it; its changes are read afresh"),
              1);
    EXPECT_EQ(std::count(n.begin(), n.end(),
                         "the runtime stated change " + std::to_string(untold) +
                             " of TRG without telling it; the library told it"),
              1);
    EXPECT_EQ(Lib().IsLinkLost(), 0);
}

// Change numbers that cannot be right are named and outlived: a snapshot row ahead of the
// runtime's count, a number far ahead, one repeated, one going back below an advise's starting
// point, one sent out of order. Each change is told once with its own value, and no tag's value
// freezes.
TEST_F(Session, ChangeNumbersThatCannotBeRightAreNamedAndOutlived) {
    Start({{"TRG", 0}, {"FLOW", 1}, {"U", 0, 1000}});
    const uint16_t trg = Lib().RegisterTag("TRG"), flow = Lib().RegisterTag("FLOW"),
                   u = Lib().RegisterTag("U");
    Advise(trg, 4);
    Notices();
    fake_->Set("FLOW", 2);
    fake_->Set("U", 5);
    ASSERT_TRUE(WaitUntil([&] { return Read(u) == 5; }));
    fake_->Lie("U", 6, 2147483659);
    fake_->Set("TRG", 1);
    const uint64_t n = fake_->LastChange() + 1;
    fake_->Lie("TRG", 2, n);
    fake_->Lie("TRG", 3, n);
    ASSERT_TRUE(WaitUntil([] { return Calls().size() >= 3; }));
    Advise(flow, 5);
    fake_->Lie("FLOW", 7, 3);
    fake_->Set("TRG", 4);
    fake_->Set("TRG", 8);
    fake_->Lie("TRG", 7.5, fake_->LastChange() - 1, false);
    fake_->Set("TRG", 0);
    const auto c = CallsWhenSettled(8);
    ASSERT_EQ(c.size(), 8u);
    const double value[] = {1, 2, 3, 7, 4, 8, 7.5, 0};
    for (std::size_t i = 0; i < c.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(c[i].handle, i == 3 ? flow : trg);
        EXPECT_EQ(c[i].value, value[i]);
        EXPECT_EQ(c[i].known, 1);
    }
    EXPECT_EQ(Read(trg), 0);
    EXPECT_EQ(Read(u), 6);
    EXPECT_EQ(Read(flow), 7);
    EXPECT_EQ(Notices(), (std::vector<std::string>{
                             "the runtime's snapshot held change 1000 of U ahead of its count 0; that "
                             "number is set aside",
                             "the runtime sent change 2147483659 after 2; its changes are read afresh"}));
    EXPECT_EQ(Lib().IsLinkLost(), 0);
}

// A callback that waits in the host holds up nothing of the link: the library takes in what the
// runtime sends meanwhile (reads answer the latest state, the link stays up beyond the time a
// silent runtime is given), an unadvise of another advise returns at once, and once the callback
// goes on every change is told in order with its own value; the changes beyond what the library
// holds are counted for their tag.
namespace {
std::atomic<int> waiting{0};
void OnChangeCounted(int32_t handle, int32_t index) {
    ++waiting;
    OnChange(handle, index);
}
}  // namespace

TEST_F(Session, ACallbackThatWaitsHoldsUpNothingAndWhatItCannotHoldIsCounted) {
    Start({{"TRG", 0}, {"FLOW", 0}});
    const uint16_t trg = Lib().RegisterTag("TRG"), flow = Lib().RegisterTag("FLOW");
    Advise(trg, 4);
    const int16_t f = Advise(flow, 5);
    ASSERT_EQ(Lib().SetAdviseCallback(Client, OnChangeCounted), 1);
    const uint32_t generation = Lib().LinkGeneration();
    waitInCallback = true;
    waiting = 0;
    fake_->Set("TRG", 1);
    ASSERT_TRUE(WaitUntil([] { return waiting == 1; }));
    std::vector<double> values(70000);
    std::iota(values.begin(), values.end(), 2.0);
    fake_->Burst("TRG", values);
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(Lib().TagUnadvise(flow, f), 1);
    EXPECT_LT(t.elapsed(), 2000);
    advised_.pop_back();
    ASSERT_TRUE(WaitUntil([&] { return Read(trg) == 70001; }));
    QThread::msleep(7000);  // beyond the time a silent runtime is given
    EXPECT_EQ(Lib().IsLinkLost(), 0);
    EXPECT_EQ(Lib().LinkGeneration(), generation);
    uint16_t h = 0;
    uint32_t lost = 0;
    EXPECT_EQ(Lib().TakeLostChanges(&h, &lost), 1);
    EXPECT_EQ(h, trg);
    EXPECT_EQ(lost, 70000u - 65536u);
    EXPECT_EQ(Lib().TakeLostChanges(&h, &lost), 0);
    waitInCallback = false;
    const auto c = CallsWhenSettled(65537);
    ASSERT_EQ(c.size(), 65537u);
    for (std::size_t i = 0; i < c.size(); ++i)
        if (c[i].value != static_cast<double>(i + 1) || c[i].known != 1) {
            ADD_FAILURE() << i << ": " << c[i].value << ' ' << c[i].known;
            break;
        }
}

// An advise kept without waiting: its ID comes at once while the runtime holds its answer back
// (not in force meanwhile); once the runtime takes it, its first callback tells the tag's state.
// One made while the link is down is asked for when the link comes back. One that cannot be kept
// gives 0.
TEST_F(Session, AnAdviseKeptWithoutWaitingIsAskedForAndCallsBackOnceTaken) {
    Start({{"TRG", 7}, {"FLOW", 0}});
    const uint16_t trg = Lib().RegisterTag("TRG"), flow = Lib().RegisterTag("FLOW");
    ASSERT_EQ(Lib().SetAdviseCallback(Client, OnChange), 1);
    EXPECT_EQ(Lib().TagAdviseKept(trg, Client + 1, 4), 0);  // no callback
    EXPECT_EQ(Lib().TagAdviseKept(trg, Client, 0), 0);
    EXPECT_EQ(Lib().TagAdviseKept(999, Client, 4), 0);
    fake_->HoldAdvises(0);
    QElapsedTimer t;
    t.start();
    const int16_t a = Lib().TagAdviseKept(trg, Client, 4);
    EXPECT_LT(t.elapsed(), 2000);
    ASSERT_GT(a, 0);
    advised_.emplace_back(trg, a);
    ASSERT_TRUE(WaitUntil([&] { return fake_->ReceivedAdvises() == 1; }));
    EXPECT_EQ(Lib().IsAdviseInForce(a), 0);
    fake_->ReleaseAdvises();
    ASSERT_TRUE(
        WaitUntil([&] { return Lib().RegisterTag("") == PT_NO_TAG && Lib().IsAdviseInForce(a) == 1; }));

    fake_.reset();
    ASSERT_TRUE(WaitUntil([] { return Lib().IsLinkLost() == 1; }));
    const int16_t b = Lib().TagAdviseKept(flow, Client, 5);
    ASSERT_GT(b, 0);
    advised_.emplace_back(flow, b);
    Start({{"TRG", 7}, {"FLOW", 3}});
    EXPECT_EQ(Lib().IsAdviseInForce(b), 1);
    fake_->Set("FLOW", 4);
    const auto c = CallsWhenSettled(3);
    ASSERT_EQ(c.size(), 3u);
    EXPECT_EQ(c[0].handle, trg);
    EXPECT_EQ(c[0].value, 7);
    for (std::size_t i : {1, 2}) {
        EXPECT_EQ(c[i].handle, flow);
        EXPECT_EQ(c[i].value, i + 2);
    }
}

// A name only the runtime can match (beyond ASCII) is asked about once a connection: its first
// lookup waits for the answer, every later one answers at once from what the library knows, also
// while the runtime leaves the question unanswered after the link came back. A name beyond ASCII
// that is a key with its ASCII letters in upper case needs no question.
TEST_F(Session, ANameOnlyTheRuntimeCanMatchIsAskedAboutOnceAConnection) {
    Start({{"流量A", 1}});
    EXPECT_NE(Lib().FindTag("流量a"), PT_NO_TAG);
    EXPECT_EQ(Lib().FindTag("流量"), PT_NO_TAG);
    EXPECT_EQ(fake_->ReceivedFinds(), 1);
    Start({{"流量A", 1}});
    fake_->HoldFinds(true);
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < 100; ++i) ASSERT_EQ(Lib().RegisterTag("流量"), PT_NO_TAG);
    EXPECT_LT(t.elapsed(), 2000);
    EXPECT_TRUE(WaitUntil([&] { return fake_->ReceivedFinds() == 1; }));
    EXPECT_EQ(fake_->ReceivedFinds(), 1);
}

// The first callback of an advise tells the tag's state when the runtime took it, as a
// subscription's first notification does, and never runs while TagAdvise waits: here the
// runtime's answer comes while the call still waits in the host's wait hook.
namespace {
std::atomic<bool> lingering{false}, calledInAdvise{false};
FakeHmi* hookRuntime = nullptr;
int ReleaseAdvisesAndLinger(int32_t waitedMs) {
    if (waitedMs < 0 || !hookRuntime) return 0;
    hookRuntime->ReleaseAdvises();
    hookRuntime = nullptr;
    lingering = true;
    QThread::msleep(300);
    lingering = false;
    return 0;
}
void OnFirstChange(int32_t handle, int32_t index) {
    if (lingering) calledInAdvise = true;
    OnChange(handle, index);
}
}  // namespace

TEST_F(Session, AnAdviseCallsBackFirstWithTheTagsStateNeverWhileTagAdviseWaits) {
    Start({{"TRG", 7001}}, false, 0);
    ASSERT_TRUE(WaitUntil([] { return Lib().RegisterTag("TRG") != PT_NO_TAG; }));
    const uint16_t trg = Lib().RegisterTag("TRG");
    fake_->HoldAdvises(0);
    hookRuntime = fake_.get();
    Lib().SetWaitHook(ReleaseAdvisesAndLinger);
    ASSERT_EQ(Lib().SetAdviseCallback(Client, OnFirstChange), 1);
    const int16_t id = Lib().TagAdvise(trg, Client, 4);
    ASSERT_GT(id, 0);
    advised_.emplace_back(trg, id);
    fake_->Set("TRG", 0);
    const auto c = CallsWhenSettled(2);
    ASSERT_EQ(c.size(), 2u);
    EXPECT_EQ(c[0].value, 7001);
    EXPECT_EQ(c[0].known, 1);
    EXPECT_EQ(c[1].value, 0);
    EXPECT_FALSE(calledInAdvise);
}

// Memory that runs out in a call of the host (here thrown from the host's wait hook, inside the
// call) fails that call and loses the connection with that reason; the link comes back.
namespace {
int RunOutOfMemory(int32_t waitedMs) {
    if (waitedMs >= 0) throw std::bad_alloc();
    return 0;
}
}  // namespace

TEST_F(Session, MemoryRunningOutInACallLosesTheConnectionWithThatReason) {
    Start({{"TRG", 0}});
    const uint16_t trg = Lib().RegisterTag("TRG");
    fake_->HoldAdvises(0);
    Lib().SetWaitHook(RunOutOfMemory);
    EXPECT_EQ(Lib().TagAdvise(trg, Client, 4), 0);
    char text[PT_MESSAGE_BUFFER_BYTES];
    Lib().LinkFault(text);
    EXPECT_STREQ(text, "the library ran out of memory");
    EXPECT_EQ(Lib().IsLinkLost(), 1);
    Lib().SetWaitHook(nullptr);
    EXPECT_TRUE(WaitUntil([] { return Lib().IsLinkLost() == 0; }));
}

// While a call of the host still waits for an answer on a connection that was lost, the keeper
// makes no new connection: the call's request and its answer stay on the connection they belong
// to (else its answer could be another request's, and a write could reach another tag).
namespace {
std::atomic<uint32_t> generationInCall{0};
std::atomic<bool> connectedInCall{false};
int DropAndLinger(int32_t waitedMs) {
    if (waitedMs < 0 || !hookRuntime) return 0;
    generationInCall = Lib().LinkGeneration();
    hookRuntime->DropPeers();
    hookRuntime = nullptr;
    connectedInCall = WaitUntil([] { return Lib().LinkGeneration() != generationInCall; }, 2000);
    return 0;
}
}  // namespace

TEST_F(Session, NoNewConnectionIsMadeWhileACallStillWaitsOnTheLostOne) {
    Start({{"TRG", 0}});
    const uint16_t trg = Lib().RegisterTag("TRG");
    ASSERT_EQ(Lib().SetAdviseCallback(Client, OnChange), 1);
    fake_->HoldAdvises(0);
    hookRuntime = fake_.get();
    Lib().SetWaitHook(DropAndLinger);
    EXPECT_EQ(Lib().TagAdvise(trg, Client, 4), 0);  // its connection was lost
    EXPECT_FALSE(connectedInCall);
    const uint32_t before = generationInCall;
    ASSERT_TRUE(
        WaitUntil([&] { return Lib().RegisterTag("") == PT_NO_TAG && Lib().LinkGeneration() > before; }));
    Advise(trg, 4);
    fake_->Set("TRG", 1);
    const auto c = CallsWhenSettled(1);
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].value, 1);
}
