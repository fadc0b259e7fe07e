// A meeting's Markdown notes read as titled sections of items.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "plan/value.h"

namespace sonvale {

struct NotesItemView {
  std::string id;  // "line-<line>"
  double line = 0;
  std::string kind;  // "text", "topic", "bullet" or "task"
  double indent = 0;
  std::string text;
  bool done = false;
  std::string owner;
  std::string owner_label;
  std::string owner_tone;

  friend bool operator==(const NotesItemView&, const NotesItemView&) = default;
};

struct NotesSectionView {
  std::string id;  // "sec-<n>"
  std::string title;
  std::string kind;  // "summary", "keyPoints", "decisions", "actions", "questions", "other"
  double done_count = 0;
  double task_count = 0;
  std::vector<NotesItemView> items;

  friend bool operator==(const NotesSectionView&, const NotesSectionView&) = default;
};

// The notes' sections in order of appearance, without the title heading and
// without sections that hold no item. `names` are the meeting's people, for
// the owners' tones.
std::vector<NotesSectionView> notes_sections(std::string_view notes,
                                             const std::vector<std::string>& names);

telso::Value to_telso_value(const NotesSectionView& section);

}  // namespace sonvale
