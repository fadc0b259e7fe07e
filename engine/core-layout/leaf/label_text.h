// A button's label: the visible text of the text mounts below it, the text
// font of the first of them, and its first descendant of mount kind 12.
#pragma once

#include <optional>
#include <string>

#include "engine/core-layout/layout_driver.h"
#include "engine/core/computed_style.h"
#include "engine/core/core_id.h"

namespace telso {

class CoreLayoutDriver;

// The text font record of the line-height resolution for a mount's kind,
// in the form the measurement object takes.
TextStyleRecord text_style_record(const ComputedStyle& style, std::uint32_t kind);

// Texts of kinds 1 and 4 in depth-first pre-order, each trimmed of Unicode
// white space and joined by single spaces; display-none subtrees are
// skipped. The three slots are the caller's and are only added to.
void collect_label_text(const CoreLayoutDriver& driver, CoreId mount, std::string& label,
                        std::optional<TextStyleRecord>& metrics, std::optional<CoreId>& found);

}  // namespace telso
