/* The HMI tag-manager library as the saver loads it: PTSERV32.dll in the program folder.
   C calling convention, UTF-8 text; handles and results are 16-bit; a result that is not zero
   means success. The library is a client of the running HMI runtime.
   A handle stands for its tag's name for the whole run: a runtime started again with another tag
   list has the same handle for the same name, and a handle whose name it lacks reads as failed.
   Reads (GetTagValue, GetTagMessage) and lookups are answered from what the library knows and
   never wait: a name beyond ASCII that only the runtime can match is asked about once a
   connection without waiting, and only its first lookup in the run waits for the answer (at most
   5 s; an answer that does not come costs no link). Writes (SetTagValue, SetTagMessage,
   PtSetTagValueIf) are sent without waiting for the runtime's answer: 1 when sent, 0 when they
   cannot be sent (the link is not up, the runtime lacks the tag); their outcomes come later
   through PtTakeWriteFault, and the change a write makes reaches the mirror as the runtime makes
   it, so a read just after a write may still answer the state before it. Only TagAdvise and such
   a first lookup wait for the runtime's answer (at most 5 s).
   The link mends itself: once a connection has ended or could not be made, or the runtime did
   not answer, the library tries a new connection at once and then every quarter of a second,
   whether or not the host calls meanwhile, so the link is whole again within a second of a
   runtime that answers, however long it was away. Only a runtime that takes connections and then
   fails them (sends what cannot be read, or ends them before they are whole) is tried less often:
   a second, doubled with each such failure in a row, up to 5 s. Every advise the host made is kept
   under the advise ID that TagAdvise gave, valid for the whole run: a new connection asks again
   for each whose tag its runtime has before the link counts as back, and the callback runs once
   for each advised tag whose value, status or message differs from the state its last callback
   delivered. TagUnadvise with that ID ends the advise also while the runtime cannot be told; once
   it returns, no callback of it runs. A call of the host never waits behind an attempt to
   connect: while the link is not up it fails at once. Only the host's first call (the first in
   the runtime folder the host names) connects itself, so that a host finds a runtime that runs. */
#ifndef LEDGRIX_PTSERV32_H
#define LEDGRIX_PTSERV32_H
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* year, month, weekday (1 Sunday .. 7 Saturday), day, hour, minute, second, milliseconds */
typedef struct PT_TIME {
    uint16_t wYear, wMonth, wDayOfWeek, wDay, wHour, wMinute, wSecond, wMilliseconds;
} PT_TIME;

/* A message buffer holds 81 characters; in UTF-8 that is at most 324 bytes, plus a final NUL
   that the caller provides. GetTagMessage writes at most 81 characters (UTF-16 units, a pair
   never split) and a NUL after them: 243 bytes and the NUL at most. Texts are valid UTF-8: what
   the runtime sent that is not becomes U+FFFD. GetTagValue fails for a tag whose last value could
   not be read (see PtTagFaultText); its message still reads. */
#define PT_MESSAGE_CHARS 81
#define PT_MESSAGE_BUFFER_BYTES (PT_MESSAGE_CHARS * 4 + 1)
#define PT_NO_TAG 65535

/* Called with the tag handle and the bank index given to TagAdvise, on a thread of the library;
   a callback may wait in the host (the library goes on taking in what the runtime sends on
   another thread, and holds what waits for a callback within 65536 notifications and 16 MiB of
   text; beyond, it counts the changes not delivered: PtTakeLostChanges). TagUnadvise and
   SetAdviseCallback with NULL wait for a running callback of theirs, so a callback must return
   promptly once its host is ending. Each call tells one change of the runtime, in the order the
   runtime made them; an
   advise the runtime takes calls back once first with the tag's state then (once TagAdvise's call
   ends, never while it waits), as a subscription's first notification does. Inside the callback every read
   answers as of that change: GetTagValue, GetTagMessage and PtTagFaultText of the handle it was called for
   answer the state that this change made (value, time, status, message), not a later one, and reads of other
   tags their state when the change was made, so a host that reads there has each change with its own value
   and the values of its moment. When that state cannot be known (PtIsChangeKnown 0) the reads of the handle
   fail, and never answer another change's value. */
typedef void (*PT_ADVISE_CALLBACK)(int32_t handle, int32_t index);

#if defined(__GNUC__)
#define PT_EXPORT __attribute__((visibility("default")))
#else
#define PT_EXPORT
#endif

PT_EXPORT uint16_t RegisterTag(const char* name);
PT_EXPORT uint16_t FindTag(const char* name);
PT_EXPORT int16_t GetTagValue(uint16_t handle, PT_TIME* time, uint16_t* status, double* value);
PT_EXPORT int16_t GetTagMessage(uint16_t handle, PT_TIME* time, uint16_t* status, char* text);
PT_EXPORT int16_t SetTagValue(uint16_t handle, const PT_TIME* time, uint16_t statusMask, uint16_t statusBits,
                              double* value, int32_t client);
PT_EXPORT int16_t SetTagMessage(uint16_t handle, const PT_TIME* time, uint16_t statusMask,
                                uint16_t statusBits, const char* text, int32_t client);
PT_EXPORT int16_t SetAdviseCallback(int32_t client, PT_ADVISE_CALLBACK callback);
PT_EXPORT int16_t TagAdvise(uint16_t handle, int32_t client, int32_t index);
PT_EXPORT int16_t TagUnadvise(uint16_t handle, int16_t adviseId);

/* Beyond the nine functions: exports a host may look up by name and do without.
   A call that waits for the runtime runs the host's wait hook on the waiting thread about every
   50 ms, with the milliseconds waited so far; a result that is not 0 gives the wait up, and the
   call fails as one the runtime did not answer. After a wait in which it ran, the hook is called
   once more with -1 (its result is not looked at). Calls of the library made inside the hook
   fail at once. NULL removes the hook. */
typedef int (*PT_WAIT_HOOK)(int32_t waitedMs);
PT_EXPORT void PtSetWaitHook(PT_WAIT_HOOK hook);
/* 1 from a failed attempt to reach the runtime (none runs, or the runtime did not answer a call,
   the snapshot or a check of the link) or the loss of the connection (it ended, or the runtime
   sent lines that cannot be read) until a new connection has its snapshot and has asked again for
   every kept advise; 0 before the first attempt and while connected. */
PT_EXPORT int16_t PtIsLinkLost(void);
/* How many connections have been made whole (snapshot taken, every kept advise asked for again;
   PtIsAdviseInForce tells one the runtime refused) since the library was loaded; 0 before the
   first. A host that sees it move knows that the runtime may now have another tag list. */
PT_EXPORT uint32_t PtLinkGeneration(void);
/* 1 when the runtime of the whole connection has the tag a handle stands for; 0 when it lacks it,
   the handle was never given, or no connection is whole. */
PT_EXPORT int16_t PtIsTagPresent(uint16_t handle);
/* For a tag whose last value from the runtime could not be read (not a finite number, or not a
   number at all): 1, with the text received in `text` (a buffer of PT_MESSAGE_BUFFER_BYTES, NUL
   ended, cut at a character). For a tag whose state the library does not take at all: 2, with
   why in a few English words (a text beyond 64 KiB; a name that the runtime lists twice, which
   makes the tag ambiguous: it reads as failed, is not advised, and PtIsTagPresent reads 1).
   Else 0 and `text` untouched. `text` may be NULL. */
PT_EXPORT int16_t PtTagFaultText(uint16_t handle, char* text);
/* An advise kept under an ID that TagAdvise gave: 1 when it is in force on the whole connection;
   0 when it is kept but not in force there (the runtime refused it, or lacks or cannot tell its
   tag); -1 when no advise is kept under that ID, or no connection is whole. A kept advise that
   the runtime refused is tried again on each later connection and, on the one that is up, by a
   call of the host about every 5 s. */
PT_EXPORT int16_t PtIsAdviseInForce(int16_t adviseId);
/* Milliseconds since the last readable line from the runtime, on whichever connection it came;
   -1 before the first. */
PT_EXPORT int64_t PtMsSinceHeard(void);
/* Why the link was last lost or a connection to the runtime refused, in a few English words
   (a buffer of PT_MESSAGE_BUFFER_BYTES, NUL ended; `text` may be NULL), and a number that moves
   with each new reason given; 0 (and an empty text) while none was given. A refusal for the same
   reason again keeps its number. */
PT_EXPORT uint32_t PtLinkFault(char* text);
/* Inside a change callback: 1 when the reads answer the notified change's own state (GetTagValue
   and GetTagMessage of the notified handle answer that change; reads of other tags answer their
   state as of that change); 0 when that state cannot be known (the runtime sent the change's
   notification before its state, or so many changes came meanwhile that the library no longer
   keeps the states of its moment: 65536 changes, or 16 MiB of text in them): reads of the
   notified handle then fail, never answering another change's value, and so do reads of other
   tags whose state of that moment is no longer kept. -1 outside a callback. */
PT_EXPORT int16_t PtIsChangeKnown(void);
/* A conditional write: the runtime writes *value (with the time and status bits under the mask)
   only while the tag still holds `expected`; it checks that on its own side, together with its
   other changes. Like every write it does not wait for the answer: 1 when the request was sent,
   0 at once when it cannot be sent (link not up, unknown or ambiguous tag). A write left out
   because the tag holds another value is no fault: that value comes with its own notification. */
PT_EXPORT int16_t PtSetTagValueIf(uint16_t handle, double expected, const PT_TIME* time, uint16_t statusMask,
                                  uint16_t statusBits, double* value, int32_t client);
/* Writes do not wait for the runtime; their outcomes come here. Takes the oldest outcome not yet
   taken: 1 = a write of *handle failed, and `text` (a buffer of PT_MESSAGE_BUFFER_BYTES, NUL
   ended) says why: "the runtime refused the write", "the runtime did not answer the write in 5 s"
   (the link is then lost), "the link was lost before the write was answered"; 2 = a write of
   *handle that had failed before is taken again (its first answered write after a fault; `text`
   "the runtime took a write of the tag again"); 0 = nothing to take (`text` empty, *handle
   untouched). The list keeps 64 outcomes: beyond them, the last kept one's text ends with how
   many later outcomes were not kept. `text` may be NULL. */
PT_EXPORT int16_t PtTakeWriteFault(uint16_t* handle, char* text);

/* Changes the library did not deliver: takes the oldest count not yet taken. Returns the reason
   (1 = the host did not take its callbacks fast enough: they were beyond what the library holds;
   2 = the runtime's change numbers could not be right, and the changes between were read afresh),
   with the handle and how many changes of it; 0 = none (*handle and *count untouched). */
PT_EXPORT int16_t PtTakeLostChanges(uint16_t* handle, uint32_t* count);
/* A notice for the host's log, oldest first: 1 and the text (a buffer of PT_MESSAGE_BUFFER_BYTES,
   NUL ended), e.g. "the runtime sent change 2147483659 after 12; its changes are read afresh";
   0 when none (text empty). `text` may be NULL. */
PT_EXPORT int16_t PtTakeLinkNotice(char* text);
/* Inside a change callback whose change is unknown (PtIsChangeKnown 0): 1 = its state line had
   not come (the runtime told the change before its state, or never stated it); 2 = the states of
   its moment were given up (the host did not keep up); 3 = its number could not be right (read
   afresh); 0 = known, or outside a callback. */
PT_EXPORT int16_t PtChangeUnknownWhy(void);
/* Keeps an advise as TagAdvise does and returns its advise ID at once (0 only when it cannot be
   kept: unknown handle, no callback, bad index), without waiting for the runtime: the library
   asks the runtime now when the link is up, else when it comes back, asks again on each later
   connection and about every 5 s while refused; PtIsAdviseInForce tells whether it is in force.
   The first callback comes once the runtime takes it, as for TagAdvise. */
PT_EXPORT int16_t PtTagAdviseKept(uint16_t handle, int32_t client, int32_t index);

#ifdef __cplusplus
}
#endif
#endif
