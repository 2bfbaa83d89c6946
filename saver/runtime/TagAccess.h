// Typed access to the HMI tag-manager library PTSERV32.dll: loading it, names to handles,
// reading and writing values and messages, notifications, and the conversions of its time
// record and status words. No other code calls the library.
#pragma once
#include <QString>
#include <cstdint>
#include <optional>

#include "common/Settings.h"
#include "platform/ptserv32/ptserv32.h"

// The nine functions of the library.
struct TagLibraryApi {
    decltype(&::RegisterTag) RegisterTag = nullptr;
    decltype(&::FindTag) FindTag = nullptr;
    decltype(&::GetTagValue) GetTagValue = nullptr;
    decltype(&::GetTagMessage) GetTagMessage = nullptr;
    decltype(&::SetTagValue) SetTagValue = nullptr;
    decltype(&::SetTagMessage) SetTagMessage = nullptr;
    decltype(&::SetAdviseCallback) SetAdviseCallback = nullptr;
    decltype(&::TagAdvise) TagAdvise = nullptr;
    decltype(&::TagUnadvise) TagUnadvise = nullptr;
    // Taken when the library has them.
    decltype(&::PtSetWaitHook) SetWaitHook = nullptr;
    decltype(&::PtIsLinkLost) IsLinkLost = nullptr;
    decltype(&::PtLinkGeneration) LinkGeneration = nullptr;
    decltype(&::PtIsTagPresent) IsTagPresent = nullptr;
    decltype(&::PtTagFaultText) TagFaultText = nullptr;
    decltype(&::PtMsSinceHeard) MsSinceHeard = nullptr;
    decltype(&::PtLinkFault) LinkFault = nullptr;
    decltype(&::PtIsAdviseInForce) IsAdviseInForce = nullptr;
    decltype(&::PtIsChangeKnown) IsChangeKnown = nullptr;
    decltype(&::PtSetTagValueIf) SetTagValueIf = nullptr;
    decltype(&::PtTakeWriteFault) TakeWriteFault = nullptr;
    decltype(&::PtTakeLostChanges) TakeLostChanges = nullptr;
    decltype(&::PtTakeLinkNotice) TakeLinkNotice = nullptr;
    decltype(&::PtChangeUnknownWhy) ChangeUnknownWhy = nullptr;
    decltype(&::PtTagAdviseKept) TagAdviseKept = nullptr;
};

namespace TagAccess {
// Loads the library file and takes its nine functions; false (with the reason) when the file
// cannot be loaded or lacks one of them.
bool LoadTagLibrary(const QString& path, QString* error = nullptr);
// Uses the given functions instead of a loaded file (tests).
void SetTagLibrary(const TagLibraryApi& api);
// Forgets the functions: every call fails as with a tag manager that is not there.
void ResetTagLibrary();
bool IsTagLibraryLoaded();
// What the window thread does while a call waits for the HMI runtime (see PtSetWaitHook).
void SetLinkWaitHook(PT_WAIT_HOOK hook);
// Whether the library found that the HMI runtime stopped answering.
bool IsLinkLost();
// Whether the library tells that its link to the HMI runtime is whole: connected, with every
// advise in force (false from a library that does not tell).
bool IsLinkWhole();
// How many connections to the HMI runtime the library has made whole (0 from a library that
// does not tell): when it moves, the runtime may have another tag list.
uint32_t LinkGeneration();
// Whether the library counts its connections (LinkGeneration).
bool TellsLinkGeneration();
// Whether the runtime of the whole connection has the tag; nothing from a library that does not
// tell.
std::optional<bool> IsTagPresent(uint16_t handle);
// What the library tells of a tag it cannot read: 1 with the text the runtime sent for a value
// that could not be read, 2 with why the library does not take the tag's state at all, else 0
// (text untouched).
int TagFaultText(uint16_t handle, QString& text);
// Whether an advise kept under that ID is in force on the whole connection: 1 in force, 0 kept
// but not (refused, or its tag missing), -1 not kept or no connection whole; nothing from a
// library that does not tell.
std::optional<int> IsAdviseInForce(int16_t adviseId);
// Milliseconds since the library last heard the runtime; -1 before that, or when it does not tell.
int64_t MsSinceHeard();
// The number of the library's last reason for a lost link or a refused connection (0: none, or a
// library that does not tell), with its text.
uint32_t LinkFault(QString* text = nullptr);
// Inside a change callback: 1 when the reads answer the notified change's own state (and the other
// tags as of that change), 0 when that state cannot be known (the notified tag's reads fail); -1
// outside a callback or from a library that does not tell.
int16_t IsChangeKnown();
// Inside a change callback whose change is unknown: why (1 its state had not come, 2 the states of
// its moment were given up, 3 its number could not be right); 0 otherwise, or from a library that
// does not tell.
int16_t ChangeUnknownWhy();
// Whether an advise the runtime accepts delivers the tag's current state once (a library that
// tells of each change's state does).
bool DeliversOnAdvise();
// The oldest outcome of a write not yet taken: 1 a write of `handle` failed (`text` says why), 2 a
// write of `handle` that had failed before was taken again, 0 nothing (or a library that does not
// tell).
int TakeWriteFault(uint16_t& handle, QString& text);
// The oldest count of changes the library did not deliver, not yet taken: the reason (1 the saver
// did not take its callbacks fast enough, 2 the runtime's change numbers could not be right and
// its state was read afresh) with the tag's handle and how many; 0 when none (or a library that
// does not tell).
int TakeLostChanges(uint16_t& handle, uint32_t& count);
// The oldest notice of the library for the log not yet taken; false when none.
bool TakeLinkNotice(QString& text);
// Whether the library keeps an advise made after start without waiting for the runtime.
bool KeepsAdvisesWithoutWaiting();
}  // namespace TagAccess

uint16_t FindTagHandle(const QString& name);
uint16_t RegisterTagHandle(const QString& name);
// Registers the tag of a settings entry and keeps its handle in its ID; no name gives -1.
void ResolveTagID(xTag& tag);
// The outputs are written only when the read succeeds.
bool ReadTagValue(uint16_t handle, double& value, double& time, int16_t& status);
bool ReadTagMessage(uint16_t handle, QString& text, double& time, int16_t& status);
// time 0 means now; status is a keyword text (see ParseTagStatus).
bool WriteTagValue(uint16_t handle, double value, double time, const QString& status, int32_t client);
bool WriteTagMessage(uint16_t handle, const QString& text, double time, const QString& status,
                     int32_t client);
// Writes the value only while the tag still holds `expected` (the runtime checks it), so that a
// later value is never erased; a library that cannot do so writes it as WriteTagValue does.
// Whether the write was sent.
bool WriteTagValueIf(uint16_t handle, double expected, double value, double time, const QString& status,
                     int32_t client);
bool CallSetAdviseCallback(int32_t client, PT_ADVISE_CALLBACK callback);
int16_t CallTagAdvise(uint16_t handle, int32_t client, int32_t index);
// An advise made after start: kept by the library without waiting for the runtime when it can
// (whether the runtime took it, PtIsAdviseInForce tells); else as CallTagAdvise.
int16_t CallTagAdviseKept(uint16_t handle, int32_t client, int32_t index);
bool CallTagUnadvise(uint16_t handle, int16_t adviseId);

QString FormatTagTime(const PT_TIME& time);
double TagTimeToDate(const PT_TIME& time);
void DateToTagTime(double date, PT_TIME& time);
// Status keywords ("ONLINE, HIALARM", ...) to status bits and mask; false for an unknown word or
// a group named twice (both then 0).
bool ParseTagStatus(const QString& text, uint16_t& status, uint16_t& mask);
