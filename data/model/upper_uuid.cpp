/*
 * Converts between UUID text or JSON and UpperUuid: input may come in either case, and output is
 * upper case.
 */
#include "data/model/upper_uuid.h"

namespace sonvale {

std::optional<UpperUuid> UpperUuid::parse(std::string_view text) {
  auto parsed = support::Uuid::parse(text);
  if (!parsed.ok()) return std::nullopt;
  return UpperUuid{*parsed};
}

UpperUuid read_upper_uuid(support::JsonReader& r) {
  std::string text = r.read_string();
  // Returning here keeps the reader's earlier failure from being replaced by a UUID message.
  if (r.failed()) return {};
  auto parsed = support::Uuid::parse(text);
  if (!parsed.ok()) {
    r.fail("invalid UUID '" + text + "': " + parsed.error());
    return {};
  }
  return UpperUuid{*parsed};
}

void write_upper_uuid(support::JsonWriter& w, const UpperUuid& id) {
  w.string(id.as_upper_string());
}

}  // namespace sonvale
