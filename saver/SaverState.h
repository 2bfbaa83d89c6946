// The saver's own module state beside the shared program state: command-line modes, log-file
// state, link state and the tag data bank count. One instance; tests reset it.
#pragma once
#include <QString>
#include <QStringList>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <set>

class TextFileStream;
struct LinkView;

// The part of a tag a read was for.
enum class TagPart { Value, Message };

// The saver's view of its link to the HMI runtime and of the tags it hears there. Only the
// transitions of LinkView (saver/runtime/TagLinkUtil.h) change it, each all that it changes.
class SaverLink {
  public:
    bool IsOnline() const { return online_; }
    // The runtime last heard before the link went offline; 0 while online.
    double OfflineSince() const { return offlineSince_; }
    // The library's connection count the saver's tags were made for.
    uint32_t GenerationSeen() const { return generationSeen_; }
    // The connection count when the alive tag was last written 1.
    uint32_t AliveGeneration() const { return aliveGeneration_; }
    // The outage under way, or the last one, is one of a series of the same reason, counted
    // rather than logged.
    bool IsOutageCounted() const { return quiet_; }
    // Handles of the tags named as gone from the runtime.
    bool IsAbsent(uint16_t handle) const { return absent_.count(handle) > 0; }

  private:
    friend struct LinkView;

    bool online_ = false;
    double offlineSince_ = 0;
    uint32_t generationSeen_ = 0;
    uint32_t aliveGeneration_ = 0;
    uint32_t faultSeen_ = 0;             // the library's last reason for a lost link that was taken
    uint32_t faultLogged_ = 0;           // the last one logged
    QString faultText_;                  // its text
    bool folderNamed_ = false;           // the unusable runtime folder has had its log line
    bool tagsListedUnanswered_ = false;  // the undefined tags were listed while no runtime answered
    std::set<uint16_t> absent_;
    std::map<uint16_t, TagPart> faulted_;   // tags whose fault was named, with the part whose read failed
    std::map<uint16_t, QString> notHeard_;  // tags not heard, with their names
    // Advises refused and taken again in quick succession, per tag: the first refusal is named,
    // the later ones within a minute of the tag being heard again are counted and summed up.
    struct AdviseFlaps {
        QString name;
        double heardAgainAt = 0;   // when the tag was last heard again
        bool quiet = false;        // the refusal under way is counted, not named
        bool seriesNamed = false;  // the first counted refusal since the last one named had its line
        double quietSince = 0;     // when the refusal under way began, while it is counted
        int counted = 0;           // refusals counted since (each heard again)
        double countedFrom = 0;    // the first of them began
        double countedLost = 0;    // seconds not heard in them, in all
    };
    std::map<uint16_t, AdviseFlaps> flaps_;
    double advisesCheckedAt_ = 0;      // when the advises were last tried and checked
    std::set<uint16_t> writeFaulted_;  // tags whose failed write was named, until one is taken
    double silentFrom_ = 0;            // the runtime last heard, while it is silent with the link up
    double watchedAt_ = 0;             // the last pass that watched the link

    // Outages of the same reason in quick succession: the first is logged in full, the later ones
    // are counted and summed up in one line at least once a minute.
    bool quiet_ = false;        // the outage under way is counted, not logged
    bool seriesNamed_ = false;  // the first counted outage since the last one logged had its line
    double lossAt_ = 0;         // when the outage under way was noted
    double lastBackAt_ = 0;     // when the link last came back
    QString loudReason_;        // the reason of the last outage logged in full
    int counted_ = 0;           // outages counted since
    double countedFrom_ = 0;    // the loss of the first of them
    double countedLost_ = 0;    // seconds lost in them, in all
};

struct SaverState {
    bool IsNT = false;
    QString RunMode;  // "ONCE" after /ONCE
    int16_t PurgeDaysAtStart = -1;
    QString ReferenceDateTime;  // start date and time, changed by /D and /T
    bool IsLogFileReady = false;
    bool LogFileStreamSet = false;  // the log file was opened at least once
    int32_t LogListMaxWidth = 0;    // widest log list line so far, in pixels; only grows
    SaverLink Link;                 // the saver's view of its link to the HMI runtime
    int16_t ShownGroupIndex = 1;
    bool IsScheduleRunning = false;  // the cyclic groups have their first targets
    // Read by the tag manager's callback thread; the bank grows when a new connection defines tags.
    std::atomic<int32_t> TagDataBankCount = 0;
    int32_t RecordsUnderWay = 0;  // database records of every group under way (the during-saving tag)
    QString HelpText;
    QString LogLine;
};

SaverState& Saver();
void ResetSaverState();

// The record-time sentinel: 1995-01-01 00:00:01, the group's current target save time.
constexpr double kRecordTimeSentinel = 34700.00001157408;
bool IsRecordTimeSentinel(double recordTime);  // compares all 64 bits
