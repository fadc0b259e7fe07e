// Any bytes read as settings.json end in settings or an error; accepted
// settings write back to text that reads as the same settings.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "data/model/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto settings = sonvale::read_settings(bytes);
  if (!settings.ok()) return 0;
  auto written = sonvale::write_settings(*settings);
  if (!written.ok()) std::abort();
  auto again = sonvale::read_settings(*written);
  if (!again.ok() || !(*again == *settings)) std::abort();
  return 0;
}
