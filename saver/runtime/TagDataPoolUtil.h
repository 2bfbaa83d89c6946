// The tag data bank: one entry per tag with a control or status role (the three system tags and
// the role tags of each save group). An entry's 1-based position is the index the tag manager
// hands back with each change and the index by which status tags are written.
#pragma once
#include <QString>
#include <QVariant>
#include <cstdint>
#include <vector>

struct xTag;

struct tagDataBank {
    QVariant Value;              // not used
    int32_t DataType = 0;        // never set
    uint16_t xTagID = 65535;     // tag handle
    QString xTagName;            // the bank's key (case counts)
    QString xTagMsg;             // not used
    double xTagDateTime = 0;     // time of the last change taken from the queue
    int16_t xUnadviseTagID = 0;  // result of TagAdvise
    QString ActionLists;         // role items "g,KIND=role", one per line, CR LF between
    // The advise made last delivers the tag's state as found then, not a change (window thread).
    bool AwaitingFirstState = false;
    // A control tag whose change came with its value unknown, or whose changes were not
    // delivered: its state is read each pass until it acts or this time (steady milliseconds)
    // has passed; whether changes were lost rather than unknown (window thread).
    int64_t StateReadUntilMs = 0;
    bool StateAfterLost = false;
    // Changes of the tag not recorded and not yet named, by reason (the saver did not keep up; the
    // runtime's changes were read afresh), and when they were last named (window thread).
    uint64_t NotRecorded[2] = {0, 0};
    double NotRecordedNamedAt[2] = {0, 0};
    // When the advise kept without waiting was made (0: none): until the runtime can have answered
    // it, an advise not in force is not yet refused.
    double AdvisedAt = 0;
};

// A steady clock's milliseconds, for the bank's waits.
int64_t SteadyMilliseconds();

// One role item of an entry: its group (0 for a system tag) and the role name in upper case.
struct TagRole {
    int16_t group = 0;
    QString role;
};
// Every role item of the entry, in order.
std::vector<TagRole> TagRoles(const tagDataBank& entry);

constexpr int32_t kTagDataBankSize = 63335;

// Whether the entry's handle can be advised (1 to 32767).
bool IsAdvisable(const tagDataBank& entry);
// Entry i (1 to TagDataBankCount); null outside that range.
tagDataBank* TagBankEntry(int32_t index);
// Empties the bank (start of a run, tests).
void ResetTagDataBank();

// Puts the tag into the bank with one more role item; its bank index, or 0 when the HMI system
// does not define the tag.
int32_t AddTagRole(xTag& tag, int16_t group, const QString& roleName);
// Builds the bank from the settings; every role tag's UserParm gets its bank index.
void PrepareTagDataBank();
// One warning (a box beside the window and a log line) listing the role tags and the field tags,
// with their group and field, that the HMI system does not define. While no runtime answers, the
// check waits for one.
void CheckTagValue();
// The check that waited for a runtime, once one answers (its tags registered again).
void CheckTagValueWhenAnswered();
// Installs the change callback and advises every bank entry.
void RegisterXTag();
// On a new connection: registers again each named tag without a handle (role tags, with their
// bank entry and roles, and field tags) and advises every bank entry with no advise in force.
void RegisterUndefinedTags();
// Advises again every bank entry whose new advise the runtime refused (or that could not be
// advised yet).
void AdviseRefusedTags();
bool SetTagAdviseCallback();
// Ends the notifications of every bank entry.
void UnadviseAllTags();
// Writes a value to the tag of bank entry i now; whether the write was sent (writes do not wait for
// the runtime: one that fails is told later, see LinkView::TakeWriteFaults).
bool WriteStatusTag(int32_t index, double value);
// Writes the tag of bank entry i back to 0 only while it still holds `actedOn`, the value the
// saver acted on: a later value is never erased, and comes with a change of its own. Whether the
// write was sent.
bool ResetStatusTag(int32_t index, double actedOn);
