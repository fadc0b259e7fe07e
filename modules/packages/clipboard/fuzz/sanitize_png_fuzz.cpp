// Any bytes: the filter never reads out of bounds, its output is never longer
// than its input, and a sanitised stream sanitises to itself.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "modules/packages/clipboard/sanitize_png.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto out = telso::clipboard::sanitize_png(std::span<const uint8_t>(data, size));
  if (!out.ok()) return 0;
  if (out->size() > size) std::abort();
  auto again = telso::clipboard::sanitize_png(*out);
  if (!again.ok() || *again != *out) std::abort();
  return 0;
}
