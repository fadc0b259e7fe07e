/*
 * Collects the action items of many meetings that pass a filter, then splits such a list into
 * sorted groups. Both groupings work alike: a map gathers the items by key, each group's items are
 * sorted, and the groups themselves are sorted last. The items carry their meeting's id, date and
 * title, so grouping does not need the meetings again.
 */
#include "data/model/task_groups.h"

#include <algorithm>
#include <map>

#include "data/model/person_names.h"
#include "data/model/total_order.h"
#include "support/unicode.h"

namespace sonvale {

namespace {

constexpr std::string_view kOwnerKeyPrefix = "owner-";

bool keeps(const ActionItem& item, TaskFilter filter) {
  switch (filter) {
    case TaskFilter::Mine:
      // A finished task of the user's is not kept here; it appears under Done only.
      return !item.done && item.owner && *item.owner == kMeName;
    case TaskFilter::Open:
      return !item.done;
    case TaskFilter::Done:
      return item.done;
  }
  return false;
}

std::vector<TaskGroup> groups_by_meeting(const std::vector<ActionItem>& items) {
  // The map visits the meetings in identifier order, which breaks ties of
  // equal starts below.
  std::map<UpperUuid, std::vector<ActionItem>> by_id;
  for (const ActionItem& item : items) by_id[item.meeting_id].push_back(item);

  std::vector<TaskGroup> groups;
  groups.reserve(by_id.size());
  for (auto& [id, group_items] : by_id) {
    std::stable_sort(group_items.begin(), group_items.end(),
                     [](const ActionItem& a, const ActionItem& b) { return a.line < b.line; });
    // A group exists only because an item was pushed into it, so front() is valid. Its date and
    // title stand for the whole group.
    const ActionItem& first = group_items.front();
    groups.push_back(TaskGroup{first.meeting_date, id.as_upper_string(), first.meeting_title,
                               std::move(group_items), id});
  }
  std::stable_sort(groups.begin(), groups.end(), [](const TaskGroup& a, const TaskGroup& b) {
    // Swapped arguments put the later start first. The date can be read unchecked because the loop
    // above sets it for each group.
    return total_less(b.date->seconds, a.date->seconds);
  });
  return groups;
}

struct RankedGroup {
  int rank;
  std::string lower_title;
  TaskGroup group;
};

std::vector<TaskGroup> groups_by_owner(const std::vector<ActionItem>& items) {
  std::map<std::string, std::vector<ActionItem>> by_owner;
  // A task without an owner and one with an empty owner share the key "", and so one group, whose
  // final key is the bare prefix "owner-".
  for (const ActionItem& item : items) by_owner[item.owner.value_or("")].push_back(item);

  std::vector<RankedGroup> ranked;
  ranked.reserve(by_owner.size());
  for (auto& [owner, group_items] : by_owner) {
    std::stable_sort(group_items.begin(), group_items.end(),
                     [](const ActionItem& a, const ActionItem& b) {
                       // Dates are tested in both directions so that the line number decides only
                       // between equal starts. Lines of different meetings with the same start can
                       // therefore interleave.
                       if (total_less(b.meeting_date.seconds, a.meeting_date.seconds)) return true;
                       if (total_less(a.meeting_date.seconds, b.meeting_date.seconds)) return false;
                       return a.line < b.line;
                     });
    std::string title = owner.empty() ? std::string(kUnassignedName) : owner;
    // The rank outweighs the alphabet: "Me" is 0, named owners 1 and the group without owner 2, so
    // an owner called "Zoe" still comes before "Unassigned".
    int rank = owner.empty() ? 2 : owner == kMeName ? 0 : 1;
    // Taken before the title is moved into the group below.
    std::string lower_title = support::to_lower(title);
    ranked.push_back(
        RankedGroup{rank, std::move(lower_title),
                    TaskGroup{std::nullopt, std::string(kOwnerKeyPrefix) + owner, std::move(title),
                              std::move(group_items), std::nullopt}});
  }
  std::stable_sort(ranked.begin(), ranked.end(), [](const RankedGroup& a, const RankedGroup& b) {
    if (a.rank != b.rank) return a.rank < b.rank;
    if (a.lower_title != b.lower_title) return a.lower_title < b.lower_title;
    // Owners differing only in case stay separate groups with equal lower-case titles; the exact
    // title settles their order, "Ann" before "ann".
    return a.group.title < b.group.title;
  });

  std::vector<TaskGroup> groups;
  groups.reserve(ranked.size());
  for (RankedGroup& r : ranked) groups.push_back(std::move(r.group));
  return groups;
}

}  // namespace

std::vector<ActionItem> open_action_items(const std::vector<Meeting>& meetings) {
  return filtered_action_items(meetings, TaskFilter::Open);
}

std::vector<ActionItem> filtered_action_items(const std::vector<Meeting>& meetings,
                                              TaskFilter filter) {
  std::vector<ActionItem> kept;
  for (const Meeting& meeting : meetings) {
    for (ActionItem& item : action_items(meeting)) {
      if (keeps(item, filter)) kept.push_back(std::move(item));
    }
  }
  return kept;
}

std::vector<TaskGroup> task_groups(const std::vector<ActionItem>& items, TaskGrouping grouping) {
  return grouping == TaskGrouping::ByMeeting ? groups_by_meeting(items) : groups_by_owner(items);
}

}  // namespace sonvale
