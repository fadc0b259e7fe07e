// Any bytes given to the JSON reader end in a value or an error, never a
// crash; an accepted document writes back to text that reads the same.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "support/json_value.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto v = support::JsonValue::parse(text);
  if (v.ok()) {
    auto again = support::JsonValue::parse(v->dump());
    if (!again.ok() || again->dump() != v->dump()) std::abort();
  }
  return 0;
}
