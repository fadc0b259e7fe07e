// UpperUuid: an identifier written in upper case, as stored.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "support/json_reader.h"
#include "support/json_writer.h"
#include "support/uuid.h"

namespace sonvale {

struct UpperUuid {
  support::Uuid uuid;

  // A new random (version 4) identifier.
  static UpperUuid new_random() { return UpperUuid{support::Uuid::new_v4()}; }
  // Any standard text form, either case.
  static std::optional<UpperUuid> parse(std::string_view text);

  // 8-4-4-4-12 upper-case hexadecimal digits.
  std::string as_upper_string() const { return uuid.to_upper_string(); }

  friend bool operator==(const UpperUuid&, const UpperUuid&) = default;
  friend auto operator<=>(const UpperUuid&, const UpperUuid&) = default;
};

// A JSON string holding a UUID in any standard form; otherwise
// "invalid UUID '{}': {}".
UpperUuid read_upper_uuid(support::JsonReader& r);
void write_upper_uuid(support::JsonWriter& w, const UpperUuid& id);

}  // namespace sonvale
