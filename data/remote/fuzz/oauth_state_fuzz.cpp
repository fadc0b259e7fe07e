// Any bytes read as the OAuth grants file end in grants or a refusal; read
// grants write back to a file that reads the same.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "data/remote/oauth_records.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto state =
      sonvale::parse_oauth_disk_state(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!state.ok()) return 0;
  auto again = sonvale::parse_oauth_disk_state(sonvale::write_oauth_disk_state(*state));
  if (!again.ok() || !(*again == *state)) std::abort();
  return 0;
}
