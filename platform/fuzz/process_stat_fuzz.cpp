// The stat texts the kernel hands out: any bytes must parse or be refused
// without reading outside them.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/process_start.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)platform::stat_start_ticks(text);
  (void)platform::boot_time_seconds(text);
  return 0;
}
