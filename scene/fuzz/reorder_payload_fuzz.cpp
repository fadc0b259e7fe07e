// Reorder payloads from arbitrary bytes: the reader answers four UTF-8
// values within the payload's rules or nothing, never reading past the text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "scene/reorder_payload.h"
#include "support/check.h"
#include "support/unicode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto read = telso::parse_reorder_payload(text);
  if (!read) return 0;
  support::expect(size <= telso::kReorderPayloadLimit, "an accepted payload is within the limit");
  support::expect(!read->third.empty() && !read->fourth.empty(), "third and fourth not empty");
  support::expect(!read->second || *read->second != read->first, "second differs from first");
  for (const std::string* s : {&read->first, &read->third, &read->fourth})
    support::expect(support::is_valid_utf8(*s), "values are UTF-8");
  return 0;
}
