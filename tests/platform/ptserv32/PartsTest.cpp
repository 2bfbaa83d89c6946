// Parts of the library on their own: the mirror's order and its bound on kept states, the bound
// on the writes' outcomes, the keeper's attempts.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "platform/hexvane-sim/HexvaneProtocol.h"
#include "platform/ptserv32/Keeper.h"
#include "platform/ptserv32/Mirror.h"
#include "platform/ptserv32/Writes.h"

namespace {

// The state line of change n of tag r with this value and message.
std::string StateLine(uint64_t n, int r, double value, const std::string& message = "") {
    return "$ " + std::to_string(n) + ' ' + std::to_string(r) + " 2024.1.2.3.4.5 0 " +
           HexvaneWire::FormatNumber(value) + " 2024.1.2.3.4.5 " + HexvaneWire::EncodeText(message);
}

// A mirror of the tags A and B (handles 1 and 2), both at change 0.
void Fill(ptserv::LiveMirror& m) {
    m.BeginSnapshot();
    for (const char* row : {"* 0 1 2024.1.2.3.4.5 0 0 2024.1.2.3.4.5 : :A :A",
                            "* 0 2 2024.1.2.3.4.5 0 0 2024.1.2.3.4.5 : :B :B"})
        m.Row(HexvaneWire::Split(row));
    ASSERT_TRUE(m.EndSnapshot(2));
    ASSERT_EQ(m.HandleOfKey("A"), 1);
    ASSERT_EQ(m.HandleOfKey("B"), 2);
}

double Value(const ptserv::LiveMirror& m, uint16_t handle) {
    double v = -1;
    m.Read([&](const ptserv::Mirror& mirror) {
        v = mirror.View(handle).tag->value;
        return true;
    });
    return v;
}

}  // namespace

// A state line of a change before the one a tag holds (a runtime that sends out of order) is not
// taken as the tag's state; its own state stays at hand for its notification.
TEST(LiveMirror, AnOlderStateLineDoesNotReplaceTheNewerValue) {
    ptserv::LiveMirror m;
    Fill(m);
    m.Apply(HexvaneWire::Split(StateLine(11, 1, 2)));
    const ptserv::StateLine older = m.Apply(HexvaneWire::Split(StateLine(10, 1, 1)));
    EXPECT_EQ(Value(m, 1), 2);
    ASSERT_TRUE(older.older);
    EXPECT_EQ(older.older->value, 1);
}

// The states kept for a moment that notifications read as of stay within 16 MiB of text (and
// 65536 states): beyond, the oldest go and that moment is no longer known, while the other tags'
// states of it still are.
TEST(LiveMirror, StatesKeptForANotificationStayWithinTheirBound) {
    ptserv::LiveMirror m;
    Fill(m);
    const uint64_t moment = m.Now();
    m.Pin(moment);
    const std::string text(HexvaneWire::MaxText, 'x');  // 256 of them are 16 MiB
    for (int i = 1; i <= 257; ++i) m.Apply(HexvaneWire::Split(StateLine(i, 1, i, text)));
    EXPECT_TRUE(m.Knows(moment));
    m.Apply(HexvaneWire::Split(StateLine(258, 1, 258, text)));
    EXPECT_FALSE(m.Knows(moment));
    EXPECT_TRUE(m.Knows(moment, 1));  // but for A's own states, all of that moment is at hand
    m.Unpin(moment);
}

// Outcomes beyond the 64 kept are counted in the last one kept, each of them.
TEST(Writes, OutcomesBeyondTheBoundAreCountedInTheLastKept) {
    ptserv::Writes w;
    for (uint64_t seq = 1; seq <= 70; ++seq) {
        w.Sent(1, seq, 5);
        w.Answered(seq, false);
    }
    std::string why, last;
    uint16_t handle = 0;
    int taken = 0;
    while (w.Take(&handle, &why) != 0) {
        ++taken;
        last = why;
    }
    EXPECT_EQ(taken, 64);
    EXPECT_EQ(last, "the runtime refused the write; 6 later outcomes of writes were not kept");
}

// A runtime that is not there is tried every quarter of a second: in two seconds at least six
// times, whether or not anyone calls.
TEST(Keeper, TriesAnAbsentRuntimeEveryQuarterOfASecond) {
    std::atomic<int> attempts{0};
    ptserv::Keeper keeper([] { return true; }, [&] { ++attempts; });
    keeper.Wake(ptserv::Down::Absent);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    keeper.Stop();
    EXPECT_GE(attempts, 6);
}
