// Motion wire texts from arbitrary bytes: the reader answers animations
// within the wire's limits or a message, never reading past the text, and
// what it reads writes back into a wire that reads the same again.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "scene/motion_wire.h"
#include "support/check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto read = telso::read_motion_wire(text);
  if (!read.ok()) {
    support::expect(!read.error().empty(), "a refusal has a message");
    return 0;
  }
  support::expect(read->enter.size() <= 8 && read->exit.size() <= 8,
                  "counts within the wire's limits");
  auto written = telso::write_motion_wire(read->enter, read->exit);
  support::expect(written.ok(), "an animation the reader accepted is written");
  auto again = telso::read_motion_wire(*written);
  support::expect(again.ok(), "a written wire reads");
  auto rewritten = telso::write_motion_wire(again->enter, again->exit);
  support::expect(rewritten.ok() && *rewritten == *written, "a written wire reads back unchanged");
  return 0;
}
