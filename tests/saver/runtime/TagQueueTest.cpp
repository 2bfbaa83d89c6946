// The tag-change queue and its named mutex: capacity, order, index filtering, a full ring that
// waits on the tag manager's thread, and failures that happen there but are reported on the
// window thread.
#include <atomic>
#include <thread>

#include "saver/runtime/FieldValues.h"
#include "saver/runtime/MutexUtil.h"
#include "saver/runtime/TagChangeUtil.h"
#include "tests/saver/runtime/RuntimeFixture.h"

class TagQueueTest : public RuntimeFixture {
  protected:
    // A bank with n entries whose tags the fake does not read (so handling them does nothing).
    void FillBank(int n) {
        for (int i = 1; i <= n; ++i) {
            xTag t;
            t.Name = QStringLiteral("B%1").arg(i);
            t.ID = static_cast<int16_t>(FakeTags::Add(t.Name));
            AddTagRole(t, 0, QStringLiteral("dbSDuringSavingTag"));
        }
    }
};

TEST_F(TagQueueTest, HoldsFiveHundredElevenChangesInOrderAndFiltersBadIndexes) {
    FillBank(3);
    TagChangeCallback(1, 0);
    TagChangeCallback(1, -1);
    TagChangeCallback(1, 4);        // beyond the bank
    TagChangeCallback(1, 0x10002);  // only the low 16 bits count: index 2
    EXPECT_EQ(GetxTagQueueCount().value<int16_t>(), 1);
    xTag first;
    ASSERT_TRUE(GetxTagQueue(first));
    EXPECT_EQ(first.UserParm, 2);
    EXPECT_EQ(first.ID, 0);  // the handle is not copied out

    for (int k = 0; k < 511; ++k) TagChangeCallback(7, 1 + k % 3);
    EXPECT_EQ(GetxTagQueueCount().value<int16_t>(), 511);
    for (int k = 0; k < 511; ++k) {
        xTag e;
        ASSERT_TRUE(GetxTagQueue(e));
        ASSERT_EQ(e.UserParm, 1 + k % 3) << k;
    }
    // The tail has wrapped past 512 and stands below the head: the count still follows it.
    TagChangeCallback(7, 1);
    TagChangeCallback(7, 2);
    EXPECT_LT(xTagQueueUtil::Tail(), xTagQueueUtil::Head());
    EXPECT_EQ(GetxTagQueueCount().value<int16_t>(), 2);
}

TEST_F(TagQueueTest, BankEntriesBeyond32767ProduceNoChanges) {
    Saver().TagDataBankCount = 40000;  // the callback only reads the count
    TagChangeCallback(1, 32768);
    TagChangeCallback(1, 39999);
    EXPECT_EQ(GetxTagQueueCount().value<int16_t>(), 0);
    Saver().TagDataBankCount = 0;
}

TEST_F(TagQueueTest, DrainNotesChangeTimesAndHandlesEveryEntry) {
    FillBank(2);
    TagChangeCallback(1, 2);
    TagChangeCallback(1, 1);
    DrainxTagQueue();
    EXPECT_EQ(GetxTagQueueCount().value<int16_t>(), 0);
    EXPECT_GT(TagBankEntry(1)->xTagDateTime, 0);
    EXPECT_GT(TagBankEntry(2)->xTagDateTime, 0);
    // An empty drain returns at once without an underflow.
    DrainxTagQueue();
    EXPECT_TRUE(boxes.boxes.empty());
}

// A full ring never ends the saver: the library's thread waits for room while the window thread
// takes entries, and none is lost or taken out of order; where a callback cannot wait (on the
// window thread) its changes are named as not recorded; an ending saver lets a waiting callback
// go, and its change is left for the end to name.
TEST_F(TagQueueTest, AFullRingWaitsOnTheLibrarysThreadForTheWindowThread) {
    FillBank(2);
    constexpr int kChanges = 1500;
    std::atomic<int> put{0};
    std::thread library([&put] {
        for (int k = 0; k < kChanges; ++k) {
            TagChangeCallback(1, 1 + k % 2);
            ++put;
        }
    });
    while (put < 511) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(put, 511);  // the 512th waits
    int taken = 0;
    for (xTag e; taken < kChanges;) {
        if (GetxTagQueueCount().value<int16_t>() == 0) {
            std::this_thread::yield();
            continue;
        }
        ASSERT_TRUE(GetxTagQueue(e));
        ASSERT_EQ(e.UserParm, 1 + taken % 2) << taken;
        ++taken;
    }
    library.join();
    EXPECT_TRUE(xTagQueueUtil::TakeChangesNotQueued().empty());
    EXPECT_TRUE(boxes.boxes.empty());

    // On the window thread: counted, and named by the drain.
    for (int k = 0; k < 514; ++k) TagChangeCallback(1, 2);
    DrainxTagQueue();
    EXPECT_EQ(
        log.filter(QStringLiteral(
                       " | Warning | Ledgrix.System | 3 changes of B2 were not recorded: the saver could "
                       "not keep up."))
            .size(),
        1)
        << log.join(u'\n').toStdString();

    // The end: the waiting callback returns at once, its change kept behind the ring's.
    for (int k = 0; k < 511; ++k) TagChangeCallback(1, 1);
    std::thread waiting([] { TagChangeCallback(1, 2); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    xTagQueueUtil::EndWaitsForRoom();
    waiting.join();
    const std::vector<xTag> left = xTagQueueUtil::TakeEntriesLeft();
    ASSERT_EQ(left.size(), 512u);
    EXPECT_EQ(left.back().UserParm, 2);
}

// A trigger's callback on the library's thread reads the field values of its moment by the plan
// the window thread makes again meanwhile (a field defined since): each change carries them.
TEST_F(TagQueueTest, ATriggersCallbackTakesItsFieldValuesWhileTheWindowThreadPlansAgain) {
    ProgramState& st = State();
    ++st.SaveGroupCount;
    SaveGroupRecord& g = st.Group(1);
    g.S().dbSTriggerTag.Name = QStringLiteral("TRG");
    g.S().dbSTriggerTag.ID = static_cast<int16_t>(FakeTags::Add(QStringLiteral("TRG")));
    xField& f = g.F(++g.FieldCount);
    f.TagName = QStringLiteral("V");
    f.TagType = QStringLiteral("VALUE");
    f.TagID = static_cast<int16_t>(FakeTags::Add(QStringLiteral("V"), 5));
    PrepareTagDataBank();
    RegisterXTag();
    FakeTags::Deliver();
    for (int k = 1; k <= 200; ++k) FakeTags::Change(QStringLiteral("TRG"), k);
    std::thread library([] { FakeTags::Deliver(); });
    for (int k = 0; k < 200; ++k) PlanFieldSnapshots();
    library.join();
    int carried = 0;
    for (const xTag& e : xTagQueueUtil::TakeEntriesLeft())
        if (e.Snapshot && e.Snapshot->Find(static_cast<uint16_t>(f.TagID)) &&
            e.Snapshot->Find(static_cast<uint16_t>(f.TagID))->value == 5)
            ++carried;
    EXPECT_EQ(carried, 201);
}

TEST_F(TagQueueTest, NamedMutexIsSharedByNameOwnedPerThreadAndTimesOut) {
    using namespace MutexUtil;
    const MutexHandle a = CreateMutexA(QStringLiteral("xTagQueueTestLock"));
    const MutexHandle b = CreateMutexA(QStringLiteral("xTagQueueTestLock"));
    ASSERT_NE(a, 0);
    ASSERT_EQ(WaitForSingleObject(a, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(b, 0), WAIT_OBJECT_0);  // the owner is not blocked by itself

    uint32_t other = 0;
    std::thread t([&] { other = WaitForSingleObject(b, 50); });
    t.join();
    EXPECT_EQ(other, WAIT_TIMEOUT);
    EXPECT_FALSE(ReleaseMutex(0));

    // A lock that times out on another thread leaves its box for the window thread.
    bool locked = true;
    std::thread t2([&] { locked = LockMutex(b, 20); });
    t2.join();
    EXPECT_FALSE(locked);
    EXPECT_TRUE(boxes.boxes.empty());
    ShowDeferredBoxes();
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_TRUE(boxes.boxes[0].text.contains(QStringLiteral("WAIT_TIMEOUT")));

    EXPECT_TRUE(ReleaseMutex(a));
    EXPECT_TRUE(ReleaseMutex(b));
    std::thread t3([&] {
        other = WaitForSingleObject(b, 50);
        ReleaseMutex(b);
    });
    t3.join();
    EXPECT_EQ(other, WAIT_OBJECT_0);
    CloseHandle(a);
    CloseHandle(b);
    EXPECT_EQ(WaitForSingleObject(a, 0), WAIT_FAILED);
}
