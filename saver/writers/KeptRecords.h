// Records that their targets do not take are kept in the workstation's store (KeptStore.h) and
// written when the target takes records again: the kept ones first, oldest first, each with its
// own time and values, then the new ones. A group's backlog is written in pieces of work of their
// own, one batch at a time between the passes, so that it holds up no group's schedule.
//
// What is kept: a record whose write failed (the designed failure lines stay; one whose outcome is
// not known is kept as one that may have reached its table, and is looked up there before it is
// written again); a record dropped because the group's target was still busy; and, while a group
// has kept records, its new records, behind them. A record of a group whose files are named by
// tags is kept with its own file, and written into it. In write modes 1 and 2 only the newest
// record of a group (of a file) counts: it takes the place of the one kept before. A record whose
// write waits long (for a lock or a server) is put in the store meanwhile, as one that may have
// reached its table, so that a kill does not lose it. Nothing is kept while the store was never
// opened (the writers' own tests); the saver opens it at start.
#pragma once
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>

#include "common/DatetimeWithMilliSeconds.h"
#include "platform/ado/Task.h"
#include "saver/writers/KeptStore.h"
#include "saver/writers/RecordSql.h"

class GroupWork;

namespace KeptRecords {

using Kind = KeptStore::Kind;

// The bounds of the store: whichever comes first. Ledgrix.set, section [BASIC]:
// KeptRecordsMaxMB (default 1024) and KeptRecordsMaxDays (default 7).
struct Bounds {
    int64_t maxBytes = int64_t{1024} * 1024 * 1024;
    double maxDays = 7;
};
// A value that is not a plain number, or is out of range, leaves its default; `warnings` gets a
// line that names it.
Bounds ReadBounds(const QString& programSettingFile, QStringList* warnings = nullptr);
// The workstation's store: "<workstation>.kept" in the project's data folder (beside the
// workstation file when the saver was given one by its path).
QString StorePath();

// Opens the workstation's store at start and names what an earlier run kept; a store that cannot
// be used is named once, and records that their targets do not take are then lost as designed.
void Open();
// The same on a file of one's own (a Linux path).
void OpenAt(const QString& path, const Bounds& bounds);
// Closes the store and forgets every group's state.
void Close();
bool IsOpen();
// The workstation's store (tests).
KeptStore& Store();

// The order of making of a new record: kept records are written in that order, also within one
// second.
int64_t NextMade();

// A database record as its statement has it: its time (a fast group's slot with its
// milliseconds) and the literals of its statement.
struct DatabaseRecord {
    DatetimeWithMilliSeconds moment;
    bool milliseconds = false;
    bool once = false;  // an "ONCE" record: its record-time columns hold the fields' own times
    RecordSql::RecordParts parts;
    QString file;  // a group whose files are named by tags: the record's file
    int64_t made = NextMade();
};

// A group's new records of that kind go behind the ones it keeps (one look at the group's count),
// unless the store takes no records now: they then go straight to the target (named once), and
// the kept ones wait.
bool GoesBehind(int16_t groupIndex, Kind kind);
// The group's target is busy writing kept records, for less than 2 s: a record due meanwhile goes
// behind them and counts as no loss. Writing that takes longer waits for a server's answer or
// another program's lock, and the slots due meanwhile count as the designed program counts them.
bool IsDraining(int16_t groupIndex);

// Keeps a database record that its target did not take (`doubt`: its statement may have been
// carried out), or that goes behind the group's kept records. `lines` are the designed lines of
// its failure: logged for the first failure of an episode (and for one of unknown outcome, or
// whose record cannot be kept); later ones are counted, and summed up in one line once the
// target takes a write again (or at the exit).
// The ones behind: false when the store did not take it (the caller writes it to its target).
void KeepFailed(int16_t groupIndex, const DatabaseRecord& record, bool doubt, const QStringList& lines);
bool KeepBehind(int16_t groupIndex, const DatabaseRecord& record);
// The same for a CSV line (without its line end) of the group's file or copy (`file`: the
// record's dispersed file, else empty).
void KeepFailedLine(int16_t groupIndex, const DatetimeWithMilliSeconds& moment, bool milliseconds,
                    const QString& line, const QString& file, const QStringList& lines);
bool KeepLineBehind(int16_t groupIndex, const DatetimeWithMilliSeconds& moment, bool milliseconds,
                    const QString& line, const QString& file);
// A record dropped because the group's target is busy with earlier work: its fields are read now
// and the record kept (with its CSV copy); the first of an episode names why the target is busy.
// False when it could not be kept: it is lost, and counted as the designed program counts it.
bool KeepWhileBusy(int16_t groupIndex, const DatetimeWithMilliSeconds& moment, double recordTime);
// The same for the group's current cyclic slot.
bool KeepBusySlot(int16_t groupIndex);
// A database record of the group reached its target: in write modes 1 and 2 the records of its
// file kept before it give way to it.
void TargetTookRecord(int16_t groupIndex, const DatabaseRecord& record);
// A CSV line of the group reached its file.
void TargetTookLine(int16_t groupIndex);
// The group's writes of that kind fail one after another while their records are kept, and the
// first failure was logged: the designed lines of a failed preparation are left out (counted
// with the failure of the write they were for).
bool FailureToldBefore(int16_t groupIndex, Kind kind);

// The database record under way. Once it has waited 1 s (for a lock or a server) it is put in
// the store with its CSV copy, as one that may have reached its target, until its outcome is
// known: taken, it goes; failed, it stays kept. At the exit it is kept: a statement with its
// server may have been carried out, one not yet sent was not.
class UnderWay {
  public:
    UnderWay(int16_t groupIndex, const DatabaseRecord& record);
    ~UnderWay();
    UnderWay(const UnderWay&) = delete;
    UnderWay& operator=(const UnderWay&) = delete;

  private:
    int16_t group_;
};

// Puts the records under way that have waited 1 s in the store; then starts the writing of kept
// records of each group whose turn has come, within about the milliseconds `budgetMs` gives of
// this thread's time (SQLite targets are written on it); called at each pass, asks for the budget
// only when something is due. A budget below 2 ms writes nothing before that time has passed.
void WriteWhenDue(const std::function<int()>& budgetMs);
// Milliseconds until a group's kept records are due to be written; -1 when none are.
int64_t MillisecondsUntilDue();
// Writes what the group keeps, as far as its target takes it ("ONCE" runs).
ado::Task<void> WriteAll(int16_t groupIndex);

// At the exit: the group's record under way is kept, with its CSV copy (in doubt when its
// statement is with its server). False when it has none, or it could not be kept.
bool KeepUnderWay(int16_t groupIndex);
// At the exit: the records under way are kept, each group with kept records is named with their
// count, and the store is closed.
void AtExit();

}  // namespace KeptRecords
