// Where the user is typing: the application in front and the text before
// the caret of its focused element.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "platform/accessibility.h"
#include "platform/desktop.h"

namespace platform {

struct InsertionContext {
  std::string app_name;
  std::string bundle_id;
  std::string text_before_caret;  // at most the last 1500 UTF-16 units; empty when unknown
  bool secure = false;            // a password field: its text is never read or kept

  friend bool operator==(const InsertionContext&, const InsertionContext&) = default;
};

inline constexpr std::size_t kInsertionContextUnits = 1500;

// Reads the focused element of the application in front: its text up to the
// start of the selection (the whole text when no usable selection is
// reported), at most 1500 UTF-16 units of it. A password field, an
// application without an element or without a focused element gives an
// empty text; no application in front gives an empty context.
InsertionContext capture_insertion_context(Accessibility& ax,
                                           const std::optional<FrontmostApp>& frontmost);

}  // namespace platform
