// ActionItem: a task line of a meeting's notes, read anew from the notes each
// time it is needed, and the edits that give a task its owner.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/model/cf_date.h"
#include "data/model/meeting.h"
#include "data/model/upper_uuid.h"

namespace sonvale {

struct ActionItem {
  std::string meeting_title;
  std::string text;
  std::optional<std::string> owner;
  UpperUuid meeting_id;
  CfDate meeting_date;
  std::uint64_t line = 0;  // index among the notes' parts split at each line feed
  bool done = false;

  friend bool operator==(const ActionItem&, const ActionItem&) = default;
};

struct OwnerSplit {
  std::optional<std::string> owner;
  std::string text;

  friend bool operator==(const OwnerSplit&, const OwnerSplit&) = default;
};

// "Owner: task" names an owner when the text before the first ": " has at
// most 32 characters; neither part is trimmed.
OwnerSplit split_owner(std::string_view body);

// True when a line, trimmed of spaces and tabs, begins with a task marker
// ("- [ ] ", "- [x] ", "- [X] ").
bool starts_with_task_marker(std::string_view trimmed);

// The task lines ("- [ ] ", "- [x] ", "- [X] " after spaces and tabs) of the
// notes, in line order; none when the meeting has no notes.
std::vector<ActionItem> action_items(const Meeting& meeting);

// The open task lines of the notes, each line read without its trailing
// carriage return.
std::size_t open_task_count(const Meeting& meeting);

// Rewrites the task marker's line `line` as "<indent and marker><owner>:
// <task>", dropping its old owner. A line without a marker, or an index past
// the end, leaves the notes byte for byte as they were.
void assign_task(Meeting& meeting, std::uint64_t line, std::string_view owner);

}  // namespace sonvale
