// Motion wire texts from arbitrary bytes: the reader answers counts within
// the wire's limits or a message, and never reads past the text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/api/motion_wire.h"
#include "support/check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto read = telso::read_motion_wire(text);
  if (read.ok()) {
    support::expect(read->enter <= 8 && read->exit <= 8, "counts within the wire's limits");
  } else {
    support::expect(!read.error().empty(), "a refusal has a message");
  }
  return 0;
}
