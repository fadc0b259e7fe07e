/*
 * Follows the front application to its focused element and keeps the text that ends at the caret.
 * A failed read returns what is filled so far, so the name and bundle id can come back with empty
 * text.
 */
#include "platform/insertion_context.h"

#include <algorithm>

#include "support/unicode.h"

namespace platform {

InsertionContext capture_insertion_context(Accessibility& ax,
                                           const std::optional<FrontmostApp>& frontmost) {
  InsertionContext context;
  if (!frontmost) return context;
  context.app_name = frontmost->name;
  context.bundle_id = frontmost->bundle_id;
  const std::optional<AxElement> app = ax.application_element(frontmost->pid);
  if (!app) return context;
  ax.set_messaging_timeout(*app, kAxMessagingTimeoutSeconds);
  // Applications that build their tree on demand expose it once asked.
  ax.set_bool_attribute(*app, "AXManualAccessibility", true);
  const std::optional<AxElement> focused = ax.element_attribute(*app, "AXFocusedUIElement");
  if (!focused) return context;
  // Tested before AXValue is requested, so the password's text is never fetched.
  if (ax.text_attribute(*focused, "AXSubrole") == "AXSecureTextField") {
    context.secure = true;
    return context;
  }
  const std::optional<std::string> value = ax.text_attribute(*focused, "AXValue");
  if (!value) return context;
  const std::optional<AxRange> selection = ax.range_attribute(*focused, "AXSelectedTextRange");
  // The selection counts UTF-16 units, so the text must be in the same units before it is cut.
  const std::u16string units = support::to_utf16(*value);
  const auto size = static_cast<std::int64_t>(units.size());
  std::int64_t end = size;
  // Comparing length with size - location avoids a sum that could overflow.
  if (selection && selection->location >= 0 && selection->length >= 0 &&
      selection->location <= size && selection->length <= size - selection->location) {
    end = selection->location;
  }
  // A caret at 2000 gives start 500; a caret at 40 gives start 0.
  const std::int64_t start = std::max<std::int64_t>(0, end - std::int64_t{kInsertionContextUnits});
  context.text_before_caret = support::from_utf16(std::u16string_view(units).substr(
      static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
  return context;
}

}  // namespace platform
