// The tag-change queue: the tag manager's change callback appends one entry per change to a
// ring of 512 slots (511 usable) under the named mutex "xTagQueue"; the window thread drains it
// on every pass of the main loop. A callback that finds the ring full waits for room on the
// library's thread (the library holds back what it has not delivered meanwhile), until the saver
// is ending; the ring never ends the saver.
#pragma once
#include <QVariant>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

struct xTag;

constexpr int16_t kQueueSlots = 512;

// The callback given to the tag manager: records the changed tag's handle, bank index and time,
// the value the change delivers and, for a trigger tag, the field values of that moment. Runs on
// the library's thread; touches no window and shows nothing.
void TagChangeCallback(int32_t handle, int32_t index);

// Empties the ring and opens the mutex.
void InitxTagQueue();
// Appends a copy of the entry. On a full ring it waits for the window thread to take one, unless
// it runs on the window thread itself or the saver is ending: the change is then counted as not
// recorded (named by the next pass), or kept for the end to name.
void PutxTagQueue(const xTag& tag);
// Number of entries; an empty variant when the lock fails.
QVariant GetxTagQueueCount();
// Takes the oldest entry; false when the lock fails.
bool GetxTagQueue(xTag& tag);
// Takes entries until the ring is empty and hands them to ProcessTagChanges, a ring's worth at a
// time; entries that arrive meanwhile are taken by the same drain, unless it has run for a while
// (the pass goes on, and the next pass drains on at once). Then the states read late are acted on
// and the changes not recorded are named.
void DrainxTagQueue();
// Closes the queue's mutex handle (orderly shutdown).
void ClosexTagQueueMutex();

namespace xTagQueueUtil {
// Called after every put, from the putting thread: wakes the window thread's wait.
void SetWakeUp(void (*wake)());
// The saver is ending: a callback waiting for room returns at once, and those that find the ring
// full from now on keep their change for the end to name (see TakeEntriesLeft). Called before
// the advises are ended, so that the library may wait for a callback under way.
void EndWaitsForRoom();
// Per bank index, the changes that found the ring full where they could not wait (on the window
// thread), since the last call.
std::map<int32_t, uint32_t> TakeChangesNotQueued();
// Runs `f` holding the queue's lock: what the callback reads beside the ring is changed only so.
// Without the queue (none opened yet) `f` runs as it is; false when the lock fails.
bool UnderQueueLock(const std::function<void()>& f);
// Takes every entry the ring holds, and those kept while the saver was ending, without handling
// them (the end of the saver names them).
std::vector<xTag> TakeEntriesLeft();
// Head and tail positions (tests).
int16_t Head();
int16_t Tail();
}  // namespace xTagQueueUtil
