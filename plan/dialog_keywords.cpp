/*
 * Turns keyword texts into enum values by exact, case-sensitive comparison, so "Title" and an
 * empty text are both refused with a message that quotes the input.
 */
#include "plan/dialog_keywords.h"

namespace telso {

support::Result<AlertPart, std::string> parse_alert_part(std::string_view text) {
  if (text == "title") return AlertPart::Title;
  if (text == "message") return AlertPart::Message;
  if (text == "actions") return AlertPart::Actions;
  // The text is copied into the message, which therefore stays valid after the caller's view has
  // gone.
  return support::Err<std::string>{"alertPart `" + std::string(text) +
                                   "` is unknown; use the compiler's alert parts"};
}

support::Result<ClosedBy, std::string> parse_closed_by(std::string_view text) {
  if (text == "none") return ClosedBy::None;
  if (text == "closerequest") return ClosedBy::CloseRequest;
  if (text == "any") return ClosedBy::Any;
  return support::Err<std::string>{"closedby `" + std::string(text) +
                                   "` has no UIKit meaning; use none, closerequest or any"};
}

}  // namespace telso
