// What a tag change means to the saver: enabling or disabling a save group, triggering a record,
// requesting a purge, stopping the saver.
#pragma once
#include <cstdint>
#include <vector>

struct xTag;

// Handles every role of bank entry `index` with the tag's current value.
void ProcessTagChange(int32_t& index);
// Handles the changes a drain took from the queue, in order, each with the value its callback
// read. Triggers: of several changes of one trigger tag taken together (or taken while the tag
// holds a later triggering value already), only the last records; the others are named in a
// warning with it (a record holds the field values of when it is made, and never claims a trigger
// value it did not have). Enable, purge and stop tags act on each change in turn. A change whose
// value could not be read is the tag's fault, named, or the link's.
void ProcessTagChanges(const std::vector<xTag>& changes);
