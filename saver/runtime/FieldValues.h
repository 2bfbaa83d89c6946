// Reading current tag data for a record, for tag references of the settings and for the tag
// view of the main window.
#pragma once
#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

// One tag's state as read at one moment: its value and its message, each with its time, and
// whether each was asked for and read.
struct TagReading {
    uint16_t handle = 65535;
    bool wantValue = false, wantMessage = false;
    bool valueRead = false, messageRead = false;
    double value = 0, valueTime = 0, messageTime = 0;
    QString message;
};
// The field tags' states of one moment, by handle.
struct FieldSnapshot {
    std::vector<TagReading> readings;  // sorted by handle
    const TagReading* Find(uint16_t handle) const;
};

// The text of the time a field gets when its tag cannot be read (1995/01/01 00:00:01).
QString NotDefinedTagTime();
// Fills value, time and message of every field of the group: from the snapshot handed to its
// record (UseFieldSnapshot), else as they are now. A read that failed for the lost link is named
// (the link taken offline) before the record that holds it. A field tag without a handle is
// looked up only in the first seconds of a connection (the library's count of connections moved).
void GetFieldValues(int16_t& group);
// Which field tags the change callback reads for each bank entry: those of every group the entry's
// tag triggers. Made again on the window thread whenever the bank or a field's handle changes.
void PlanFieldSnapshots();
// Inside the change callback of bank entry `index` (the library's thread): the field values of the
// groups its tag triggers, as of that change; null when it triggers none.
std::shared_ptr<const FieldSnapshot> TakeFieldSnapshot(int32_t index);
// The next record of the group takes its field values from the snapshot (null: as they are then).
void UseFieldSnapshot(int16_t group, std::shared_ptr<const FieldSnapshot> snapshot);
// Forgets the plan, the snapshots handed to records and the connection the field tags were looked
// up for (a new tag data bank, tests).
void ForgetFieldSnapshots();
// Resolves one tag reference "NAME", "NAME.VALUE", "NAME.MSG" or "NAME.MESSAGE"; true when the
// HMI system defines the tag. readFlag: 1 read, 0 not read, 2 empty reference.
bool GetTagRefData(const QString& reference, QString& kind, double& value, QString& message,
                   int16_t& readFlag);
// Refreshes the value column of the main window's tag view.
void RefreshTagView();
// a, then " [b]" when b is not empty, then " [c]" when c is not empty as well.
QString FormatNameWithTags(const QString& a, const QString& b, const QString& c);
