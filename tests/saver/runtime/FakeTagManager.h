// An in-process tag manager standing in for PTSERV32.dll in the runtime's unit tests.
#pragma once
#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "platform/ptserv32/ptserv32.h"

namespace FakeTags {

struct Tag {
    uint16_t handle = 0;
    QString name;
    double value = 0;
    QString message;
    PT_TIME time{2024, 3, 3, 5, 7, 8, 9, 0};
    bool failReads = false;
    bool absent = false;  // the runtime of the connection lacks it: reads and writes fail
    QString faultText;    // what the library tells of a tag it cannot read (kind 1 or 2)
    int faultKind = 1;
    bool refuseAdvise = false;  // a new advise returns 0; a kept one is not in force
    bool throwOnRead = false;   // a read runs out of memory
    int valueWrites = 0;
    int writesLeftOut = 0;  // conditional writes that found another value
    QString writeFault;     // writes are sent but fail for this reason (told by PtTakeWriteFault)
    bool writeFailedBefore = false;
    uint16_t lastMask = 0, lastBits = 0;
    int32_t lastClient = 0;
};

// Makes the fake the runtime's tag library, with no tags. `perChange`: a library that tells each
// change's state (PtIsChangeKnown, and why one is unknown), delivers a tag's state when it is
// advised, writes on condition, tells the outcomes of writes, the changes it did not deliver and
// notices for the log, and keeps advises made after start without waiting.
// `tellsLink` false: a library that does not tell whether its link is lost.
void Install(bool perChange = true, bool tellsLink = true);
// Adds a tag; its handle (1, 2, ...; or the given one).
uint16_t Add(const QString& name, double value = 0, uint16_t handle = 0);
Tag& Get(const QString& name);
bool Has(const QString& name);

struct Advice {
    uint16_t handle;
    int32_t client;
    int32_t index;
};
extern std::vector<Advice> advised;
extern std::vector<std::pair<uint16_t, int16_t>> unadvised;
// Called by each advise, when set.
extern std::function<void()> onAdvise;
extern PT_ADVISE_CALLBACK callback;
extern int findCalls;
extern int readCalls;  // value and message reads
// What the tag manager answers when asked whether the link to the HMI runtime is lost.
extern bool linkLost;
// A raw buffer the next message read copies (without a final NUL), when set.
extern std::vector<char> rawMessage;
// The connections made whole so far, the milliseconds since the runtime was last heard, and the
// library's last reason for a lost link with its number.
extern uint32_t generation;
extern int64_t msSinceHeard;
extern uint32_t faultNumber;
extern QString faultText;
// What PtTakeLostChanges hands out, oldest first: handle, reason, count.
struct Lost {
    uint16_t handle;
    int16_t reason;
    uint32_t count;
};
extern std::vector<Lost> lost;
// What PtTakeLinkNotice hands out, oldest first.
extern std::vector<QString> notices;

// A change the runtime makes: the tag takes the value, and its notification (with the state of
// every tag as of that change) waits for Deliver, as the changes of one turn of the runtime do.
// `known` false: a change whose state the library cannot tell, for the reason `why`.
void Change(const QString& name, double value, bool known = true, int16_t why = 1);
// Runs the callbacks of the notifications waiting, in order (an advise's delivery of the state it
// found included); inside each, reads answer the state of its own change. The thread that calls it
// is the library's.
void Deliver();
// Notifications waiting for Deliver.
size_t Waiting();
}  // namespace FakeTags
