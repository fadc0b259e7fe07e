/*
 * Keeps a person's name in step across three places of a meeting: the participant list, the names
 * on lines and the owners of tasks. A name given to a speaker passes usable_speaker_name, is
 * written on the matching lines and then goes to add_participant, which decides whether it is
 * listed. A rename rebuilds the list first, then walks the lines and lastly the tasks, which
 * action_items reads out and assign_task rewrites. Names are compared byte for byte, so a
 * difference in case makes another person.
 */
#include "data/model/participants.h"

#include <algorithm>
#include <optional>

#include "data/model/action_item.h"
#include "data/model/person_names.h"
#include "support/unicode.h"

namespace sonvale {

namespace {

// Speaker names that the user gives: "Me" names the user's own lines and can
// never name the other party.
std::optional<std::string_view> usable_speaker_name(std::string_view name) {
  std::string_view trimmed = support::trim_white_space(name);
  // "Others" and "Unassigned" pass this test: lines can be given them, but add_participant then
  // refuses to list them.
  if (trimmed.empty() || trimmed == kMeName) return std::nullopt;
  return trimmed;
}

}  // namespace

void add_participant(Meeting& meeting, std::string_view name) {
  std::string_view trimmed = support::trim_white_space(name);
  if (trimmed.empty() || is_reserved_person_name(trimmed)) return;
  if (!meeting.participants) meeting.participants.emplace();
  std::vector<std::string>& list = *meeting.participants;
  if (std::find(list.begin(), list.end(), trimmed) != list.end()) return;
  list.emplace_back(trimmed);
}

void remove_participant(Meeting& meeting, std::string_view name) {
  if (!meeting.participants) return;
  std::vector<std::string>& list = *meeting.participants;
  list.erase(std::remove(list.begin(), list.end(), name), list.end());
  if (list.empty()) meeting.participants.reset();
}

void rename_participant(Meeting& meeting, std::string_view old_name, std::string_view new_name) {
  std::string_view renamed = support::trim_white_space(new_name);
  if (renamed.empty() || renamed == old_name) return;

  // A fixed name is a role, not a person: renaming to it takes the entry off
  // the list while the lines and tasks still follow the rename.
  const bool listable = !is_reserved_person_name(renamed);
  std::vector<std::string> list = meeting.participants.value_or(std::vector<std::string>{});
  std::vector<std::string> kept;
  kept.reserve(list.size() + 1);
  for (std::string& entry : list) {
    if (entry == old_name) {
      if (listable) kept.emplace_back(renamed);
    } else {
      kept.push_back(std::move(entry));
    }
  }
  // An old name that was not on the list still brings the new one in, at the end.
  if (listable && std::find(kept.begin(), kept.end(), renamed) == kept.end()) {
    kept.emplace_back(renamed);
  }
  // Renaming onto a listed name merges the two: Ann to Bob in {Ann, Bob} gives {Bob, Bob}, of
  // which the first stays, at Ann's old place.
  std::vector<std::string> unique;
  unique.reserve(kept.size());
  for (std::string& entry : kept) {
    if (std::find(unique.begin(), unique.end(), entry) == unique.end()) {
      unique.push_back(std::move(entry));
    }
  }
  meeting.participants = std::move(unique);

  for (Line& line : meeting.lines) {
    if (line.name && *line.name == old_name) line.name = std::string(renamed);
  }
  // Last line first: a new name holding a line feed must not shift the lines
  // of the tasks still to be rewritten.
  std::vector<ActionItem> items = action_items(meeting);
  for (auto it = items.rbegin(); it != items.rend(); ++it) {
    if (it->owner && *it->owner == old_name) assign_task(meeting, it->line, renamed);
  }
}

void set_speaker_turn(Meeting& meeting, std::size_t index, std::string_view name) {
  std::optional<std::string_view> usable = usable_speaker_name(name);
  if (!usable) return;
  std::vector<Line>& lines = meeting.lines;
  if (index < lines.size() && lines[index].speaker == Speaker::Others) {
    const std::optional<std::string> turn_name = lines[index].name;
    auto in_turn = [&](const Line& line) {
      return line.speaker == Speaker::Others && line.name == turn_name;
    };
    std::size_t first = index;
    while (first > 0 && in_turn(lines[first - 1])) --first;
    std::size_t last = index;
    while (last + 1 < lines.size() && in_turn(lines[last + 1])) ++last;
    for (std::size_t i = first; i <= last; ++i) lines[i].name = std::string(*usable);
  }
  // Reached also when the index is past the end or the line is not the other party's; no line
  // changes then, but the name is still offered to the list.
  add_participant(meeting, *usable);
}

void name_unknown_speakers(Meeting& meeting, std::string_view name) {
  std::optional<std::string_view> usable = usable_speaker_name(name);
  if (!usable) return;
  for (Line& line : meeting.lines) {
    if (line.speaker == Speaker::Others && !line.name) line.name = std::string(*usable);
  }
  add_participant(meeting, *usable);
}

void add_task_owners_to_participants(Meeting& meeting) {
  if (!meeting.summary) return;
  for (const ActionItem& item : action_items(meeting)) {
    if (item.owner && *item.owner != kUnassignedName) add_participant(meeting, *item.owner);
  }
}

std::vector<std::string> owner_choices(const Meeting& meeting) {
  std::vector<std::string> choices;
  // The fixed names are added here because add_participant and rename_participant keep them off
  // the list.
  choices.emplace_back(kMeName);
  if (meeting.participants) {
    choices.insert(choices.end(), meeting.participants->begin(), meeting.participants->end());
  }
  choices.emplace_back(kUnassignedName);
  return choices;
}

}  // namespace sonvale
