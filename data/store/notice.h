// Notice: the one message the HUD overlay shows, with what it offers.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "data/voice/stored_candidate.h"

namespace sonvale {

// What the voice router has just learned, kept so that it can be taken back.
struct LearnedUndo {
  std::string phrase;
  std::string target;
  std::string file_path;              // the action file that was changed
  std::optional<std::string> before;  // its content before, when it existed
  std::optional<std::string> after;   // its content after, when it still exists

  friend bool operator==(const LearnedUndo&, const LearnedUndo&) = default;
};

struct Notice {
  std::string kind;  // "update", "error", "done", ...
  std::string message;
  std::vector<std::string> items;
  // The voice command the notice offers or reports; its phrase is the
  // notice's detail line.
  std::optional<Lesson> command;
  std::optional<LearnedUndo> learned;
  std::optional<std::string> edit_text;

  friend bool operator==(const Notice&, const Notice&) = default;
};

}  // namespace sonvale
