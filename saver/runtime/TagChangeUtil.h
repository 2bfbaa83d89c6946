// What a tag change means to the saver: enabling or disabling a save group, triggering a record,
// requesting a purge, stopping the saver.
#pragma once
#include <cstdint>
#include <vector>

struct xTag;

// Handles every role of bank entry `index` with the tag's current value.
void ProcessTagChange(int32_t& index);
// Handles the changes a drain took from the queue, in order, each with the value its callback
// read: every role acts on each change in turn, and a trigger's record holds the field values of
// the moment its change was taken. A change whose state the library could not tell is named; one
// whose value could not be read is the tag's fault, named, or the link's.
void ProcessTagChanges(const std::vector<xTag>& changes);
// Each drain: the stop, enable and purge tags whose change came with its value unknown, or whose
// changes were not delivered, act on their state as soon as a read tells a state that acts, and
// say so.
void ActOnLateStates();
// Each drain: the changes that were not recorded (the library could not hold them, or could not
// tell them right; the queue could not take them) are named per tag and reason, at once and then
// summed up every 10 s while more come (all of them `atEnd`); the stop, enable and purge tags
// among them have their state read (ActOnLateStates).
void NameChangesNotRecorded(bool atEnd = false);
// At the end of the saver: the trigger changes taken and not yet handled (those after a stop in the
// same drain, those still in the queue) are named, so that none is dropped without a word.
void NameChangesLeft();
