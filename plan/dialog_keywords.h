// The keyword values of a dialog's close policy and of an alert's parts, with
// the texts that refuse any other value.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "support/result.h"

namespace telso {

enum class AlertPart : std::uint8_t { Title = 1, Message = 2, Actions = 3 };
enum class ClosedBy : std::uint8_t { None = 0, CloseRequest = 1, Any = 2 };

// "title", "message", "actions"; anything else answers
// "alertPart `{text}` is unknown; use the compiler's alert parts".
support::Result<AlertPart, std::string> parse_alert_part(std::string_view text);
// "none", "closerequest", "any"; anything else answers
// "closedby `{text}` has no UIKit meaning; use none, closerequest or any".
support::Result<ClosedBy, std::string> parse_closed_by(std::string_view text);

}  // namespace telso
