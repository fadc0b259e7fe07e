// Fuzz target: Uuid::parse over any bytes; what it accepts must round-trip.
#include <cstdint>
#include <string_view>

#include "support/check.h"
#include "support/uuid.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = support::Uuid::parse(text);
  if (!parsed.ok()) {
    // Refusal is a normal outcome for random bytes, but it has to come with a message.
    support::expect(!parsed.error().empty(), "a fault description");
    return 0;
  }
  // Both letter cases are read back, as the parser must accept either and give the same value.
  for (const std::string& form : {parsed->to_upper_string(), parsed->to_lower_string()}) {
    auto again = support::Uuid::parse(form);
    support::expect(again.ok() && *again == *parsed, "written UUID reads back the same");
  }
  return 0;
}
