// Reply lines as the application reads them; a line that reads must write
// back to a line that reads the same.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "data/speech/call_reply.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view line(reinterpret_cast<const char*>(data), size);
  auto reply = sonvale::parse_reply(line);
  if (!reply) return 0;
  auto again = sonvale::parse_reply(sonvale::reply_json(*reply));
  if (!again) __builtin_trap();
  // NaN cannot be written; every other value must survive.
  bool has_nan = false;
  for (const auto& w : reply->words) has_nan = has_nan || w.start != w.start || w.end != w.end;
  if (!has_nan && !(*again == *reply)) __builtin_trap();
  return 0;
}
