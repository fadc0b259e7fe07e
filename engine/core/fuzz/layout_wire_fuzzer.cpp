// A layout section from arbitrary bytes (the first byte is the slot count):
// a section the reader takes is encoded back byte for byte.
#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/core/layout_wire.h"
#include "support/check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::span<const std::uint8_t> section(data + 1, size - 1);
  auto read = telso::read_layout_section(section, data[0]);
  if (!read.ok()) return 0;
  support::expect(read->size() == data[0], "one record per slot");
  auto written = telso::encode_layout_section(*read);
  support::expect(written.ok(), "a read layout section encodes");
  support::expect(std::equal(written->begin(), written->end(), section.begin(), section.end()),
                  "a read layout section encodes back byte for byte");
  return 0;
}
