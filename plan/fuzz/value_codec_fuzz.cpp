// Feeds arbitrary bytes to the value decoder; whatever it accepts must
// encode and decode back to an equal value with the same wire form.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "plan/value_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto value = telso::decode_value_whole(std::span<const uint8_t>(data, size));
  if (!value.ok()) return 0;
  std::vector<uint8_t> wire = telso::encode_value_bytes(*value);
  auto again = telso::decode_value_whole(wire);
  if (!again.ok() || !telso::value_eq(*value, *again)) std::abort();
  if (telso::value_equals(*value, *again, true) != telso::Equality::Equal) std::abort();
  if (telso::encode_value_bytes(*again) != wire) std::abort();
  return 0;
}
