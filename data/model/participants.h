// The people of a meeting: its participant list, the names of the other
// speakers' lines and the owners a task can be given.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "data/model/meeting.h"

namespace sonvale {

// Appends the name, trimmed of white space, unless it is empty, already
// listed (byte for byte) or one of "Me", "Others" and "Unassigned".
void add_participant(Meeting& meeting, std::string_view name);

// Removes every entry equal to the name; an emptied list becomes absent.
void remove_participant(Meeting& meeting, std::string_view name);

// Renames the participant, the lines named `old_name` and the owner of every
// task owned by `old_name`.
void rename_participant(Meeting& meeting, std::string_view old_name, std::string_view new_name);

// Names the whole turn of the other party that holds line `index`, and adds
// the name as a participant.
void set_speaker_turn(Meeting& meeting, std::size_t index, std::string_view name);

// Names every unnamed line of the other party, and adds the name as a
// participant.
void name_unknown_speakers(Meeting& meeting, std::string_view name);

void add_task_owners_to_participants(Meeting& meeting);

// "Me", the participants in order, then "Unassigned".
std::vector<std::string> owner_choices(const Meeting& meeting);

}  // namespace sonvale
