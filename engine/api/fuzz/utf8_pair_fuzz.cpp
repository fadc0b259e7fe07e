// Host texts through the UTF-8 pair check: accepted exactly when the bytes
// are valid UTF-8, and a refusal always names an index inside the text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/api/telso_engine.h"
#include "support/check.h"
#include "support/unicode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto checked = telso::check_utf8_pair(data, size);
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  support::expect(checked.ok() == support::is_valid_utf8(text),
                  "pair check agrees with the validator");
  if (checked.ok()) {
    support::expect(checked->size() == size, "accepted text keeps every byte");
    return 0;
  }
  const std::string& message = checked.error();
  const size_t at = message.rfind(' ');
  support::expect(at != std::string::npos, "refusal names an index");
  support::expect(std::stoull(message.substr(at + 1)) < size, "refusal index inside the text");
  return 0;
}
