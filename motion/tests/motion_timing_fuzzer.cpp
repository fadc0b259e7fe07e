// Fuzz target: any bytes as a transition text, in both modes.
#include <cstdint>
#include <string_view>

#include "motion/parse.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  telso::TransitionPart part;
  (void)telso::parse_motion_timing(part, text, false);
  (void)telso::parse_motion_timing(part, text, true);
  return 0;
}
