// Open requests through the location-text normaliser: a text it rewrites
// becomes an origin-relative path of printable ASCII, and its answer is
// stable under a second pass.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/api/open_url.h"
#include "support/check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string once = telso::location_text_for_open(text);
  support::expect(telso::location_text_for_open(once) == once, "the open text is stable");
  if (once == text) return 0;
  support::expect(!once.empty() && once.front() == '/', "a rewritten text is a path");
  for (const char c : once) {
    const auto b = static_cast<unsigned char>(c);
    support::expect(b >= 0x21 && b <= 0x7E, "a rewritten text is printable ASCII");
  }
  return 0;
}
