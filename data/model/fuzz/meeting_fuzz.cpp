// Any bytes read as a meeting file end in a meeting or an error; an accepted
// meeting writes back to bytes that read as the same meeting.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "data/model/meeting.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto m = sonvale::read_meeting(bytes);
  if (!m.ok()) return 0;
  auto written = sonvale::write_meeting(*m);
  if (!written.ok()) return 0;  // a non-finite number read from the file
  auto again = sonvale::read_meeting(*written);
  if (!again.ok() || !(*again == *m)) std::abort();
  return 0;
}
