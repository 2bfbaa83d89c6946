// The saver's view of its link to the HMI runtime: online or offline, the outages and their
// reasons, the connections the saver's tags were made for, and what it makes of single tags: a tag
// that cannot be read while the link is up, a tag that left the runtime or came back, a tag it
// does not hear. LinkView is the only writer of that view (SaverState's Link); each transition
// writes all that it changes and shows and logs it.
#pragma once
#include <QString>
#include <cstdint>

#include "platform/captions/RuntimeFolder.h"
#include "saver/SaverState.h"

// Whose fault a read of one tag was.
enum class ReadFault { None, Tag, Link };

struct LinkView {
    // Online, shown so (the start, and SetLinkState with online).
    static void Online();
    // The link is lost: offline shown, the outage noted from when the runtime was last heard (once
    // an outage), the tag view refreshed, the lost-link line with the library's reason; with `ask`
    // the operator is asked whether to quit (a stop requested meanwhile comes first). An outage of
    // the same reason as the last one logged, within a minute after the link came back, is counted
    // instead of logged (never one that asks); the first of them has one line when it happens.
    static void Offline(bool ask);
    // The link is whole again after an outage: online, how long it was lost, the tags not heard,
    // the triggers whose changes may have been missed; a counted outage is only counted.
    static void Back();
    // The library's connection count the saver's tags are made for.
    static void TagsMadeFor(uint32_t generation);
    // The alive tag was written 1 on that connection.
    static void AliveWritten(uint32_t generation);
    // Each pass: the counted outages are summed up in one line a minute after the first of them,
    // whether outages still go on or not; a counted outage that lasts is logged in full. A runtime
    // silent for more than 2 s while the link holds is named once it is heard again.
    static void Watch();
    // The counted outages not yet summed up (a new reason).
    static void Summarise();
    // The end of the saver: the writes that failed, the counted outages, and an outage under way
    // that was only counted, told in full.
    static void AtEnd();
    // Each pass: a write the runtime refused or did not answer is named once for its tag, until a
    // write of that tag is taken again (then said so).
    static void TakeWriteFaults();
    // Each pass: the library's notices (a runtime's change number that cannot be right, ...), each
    // as a warning line.
    static void TakeLinkNotices();
    // The library's reason not yet taken for a lost link or a refused connection: logged with its
    // failure line (the runtime folder's when the folder is not usable, else the lost link's),
    // unless it is the reason already logged for the outage under way.
    static void ReportFault();
    // A runtime folder that is not usable is named in an error line once an episode; true when
    // it is usable.
    static bool NameUnusableRuntimeFolder(const RuntimeFolderState& folder);

    // The outcome of a read of one part of a tag. A read that fails while the library tells that
    // the link is up is the tag's own fault: named once an episode in a warning line, with what
    // the library tells of it (the text the runtime sent, or why it does not take the tag's
    // state); a tag known to have left the runtime has had its line. A read of the part whose
    // failure began the episode ends it (a message that reads does not end a value's fault).
    // Link: the library says the link is lost, or does not tell.
    static ReadFault TagRead(bool ok, uint16_t handle, const QString& name, TagPart part);
    // On a new connection: each tag the saver holds a handle of that the runtime lacks is named
    // once in a warning line, and once again when a later connection has it; a tag whose state the
    // library does not take is named as one that cannot be read.
    static void CheckTagsPresent();
    // Each bank tag the saver cannot hear (its advise refused, or not in force while its tag is
    // there) is named once an episode, and again once it is heard. `tryAgain`: advises that were
    // refused are made again first. Only while the link is whole.
    static void CheckAdvises(bool tryAgain);
    // Every 5 s while the link is whole: CheckAdvises with the refused advises made again; in
    // the passes between, a tag named as not heard whose kept advise the library has made since
    // is named heard.
    static void CheckAdvisesWhenDue();

    // The undefined tags were checked for; `unanswered`: no runtime answered, the check waits.
    static void UndefinedTagsListed(bool unanswered);
    // Whether the check waits for a runtime that answers, once.
    static bool TakeUndefinedTagsListedUnanswered();

  private:
    // The series of counted outages ends: the outage is logged in full.
    static void LoudLoss();
    // A bank tag is not heard, or heard again: named, unless its advise flaps (refused again
    // within a minute of being heard again), when the refusals are counted and summed up.
    static void NotHeard(uint16_t handle, const QString& name);
    static void HeardAgain(uint16_t handle);
    // Each pass (and at the end, `atEnd`): counted refusals are summed up a minute after the first
    // of them; a counted refusal that lasts is named in full.
    static void WatchFlaps(bool atEnd);
    static void SummariseFlaps(uint16_t handle);
    // "Error Description = " and the library's reason, when that reason was not yet logged.
    static void Describe();
};

// The outcome of a read of one part of a tag (LinkView::TagRead).
inline ReadFault NoteTagRead(bool ok, uint16_t handle, const QString& name, TagPart part = TagPart::Value) {
    return LinkView::TagRead(ok, handle, name, part);
}
