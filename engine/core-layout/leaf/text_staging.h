// Staging a mount's new text: short texts in one step, long ones compared
// and copied 4,096 bytes per step so that a flush can stop between steps.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "engine/core-layout/leaf/text_stats.h"

namespace telso {

// Kept with the mount between steps.
struct TextStaging {
  bool active = false;
  std::size_t position = 0;  // bytes compared
  std::optional<TextScanner> scanner;
};

struct StagedText {
  enum class Kind : std::uint8_t { Unchanged = 0, Done = 1, More = 2 };
  Kind kind = Kind::Unchanged;
  std::shared_ptr<const TextStats> text;  // Done: none for the empty text
};

// `current` is the mount's text record (none for a new mount, which never
// answers unchanged); with `statistics` the text is also counted for the
// character-count estimate.
StagedText stage_text(TextStaging& progress, std::string_view text,
                      const std::shared_ptr<const TextStats>& current, bool statistics);

// A new mount's text: staged until done; "unchanged" cannot be answered for
// a mount without a previous text.
StagedText stage_new_mount_text(TextStaging& progress, std::string_view text, bool statistics);

}  // namespace telso
