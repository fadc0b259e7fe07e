// The task lists of the home screen: action items of many meetings, kept by
// a filter and grouped by meeting or by owner.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "data/model/action_item.h"
#include "data/model/cf_date.h"
#include "data/model/meeting.h"
#include "data/model/upper_uuid.h"

namespace sonvale {

enum class TaskFilter { Mine = 0, Open = 1, Done = 2 };
enum class TaskGrouping { ByMeeting = 0, ByOwner = 1 };

struct TaskGroup {
  std::optional<CfDate> date;  // by meeting: the meeting's start
  std::string key;             // the meeting's id, or "owner-<owner>"
  std::string title;           // the meeting's title, or the owner ("Unassigned" for none)
  std::vector<ActionItem> items;
  std::optional<UpperUuid> meeting_id;  // by meeting only

  friend bool operator==(const TaskGroup&, const TaskGroup&) = default;
};

// The tasks not done, meetings in the given order, each in line order.
std::vector<ActionItem> open_action_items(const std::vector<Meeting>& meetings);

// Mine: not done and owned by "Me"; Open: not done; Done: done.
std::vector<ActionItem> filtered_action_items(const std::vector<Meeting>& meetings,
                                              TaskFilter filter);

// By meeting: newest meeting first (equal starts in id order), items in line
// order. By owner: "Me", then owners alphabetically regardless of case, then
// the tasks without owner; items newest meeting first, then in line order.
std::vector<TaskGroup> task_groups(const std::vector<ActionItem>& items, TaskGrouping grouping);

}  // namespace sonvale
