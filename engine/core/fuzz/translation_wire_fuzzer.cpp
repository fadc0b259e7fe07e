// T3MP from arbitrary bytes: a wire the reader takes runs its program within
// the budget, and its layout section encodes back to the wire's tail.
#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/core/translation_wire.h"
#include "support/check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  auto read = telso::read_translation_wire(bytes);
  if (!read.ok()) return 0;
  std::size_t stores = 0;
  const telso::CoreStatus status =
      telso::run_translation_program(*read, 4096, [&](std::uint32_t slot, std::string_view) {
        support::expect(slot < read->slots.size(), "a store names a slot");
        ++stores;
        return telso::CoreStatus::Success;
      });
  support::expect(stores <= read->instructions.size() / 5, "at most one store per instruction");
  (void)status;
  if (read->layout) {
    auto section = telso::encode_layout_section(*read->layout);
    support::expect(section.ok(), "a read layout section encodes");
    support::expect(section->size() <= bytes.size() &&
                        std::equal(section->begin(), section->end(), bytes.end() - section->size()),
                    "the layout section is the wire's tail");
  }
  return 0;
}
