// SIR1 from arbitrary bytes: a wire the reader takes is written back byte
// for byte; any other answer is the one refusal status.
#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/core/style_wire.h"
#include "support/check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  auto read = telso::read_style_wire(bytes);
  if (!read.ok()) {
    support::expect(read.error() == telso::CoreStatus::MalformedStyle,
                    "a style wire refusal is 29");
    return 0;
  }
  auto written = telso::write_style_wire(*read);
  support::expect(written.ok(), "a read style table writes");
  support::expect(std::equal(written->begin(), written->end(), bytes.begin(), bytes.end()),
                  "a read style wire writes back byte for byte");
  return 0;
}
