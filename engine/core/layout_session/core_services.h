// Small services of the core: a run of encoded handler records, and the
// sticky status step of contract handlers.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "engine/core/core_state.h"
#include "plan/value.h"
#include "support/result.h"

namespace telso {

// The machine one record run works on: values, open frames and the
// caller's three context words.
struct RecordMachine {
  std::vector<Value> values;
  std::vector<Value> frames;
  std::array<std::uint64_t, 3> context = {0, 0, 0};
  std::uint32_t position = 0;  // records consumed
};

using RecordHandler = CoreStatus (*)(RecordMachine& machine, std::uint32_t operand);

// Runs 5-byte records {handler index, little-endian 32-bit operand}; a
// trailing partial record is not run. Answers the value left on top of the
// stack (none when empty), 18 when the budget runs out, 21 for a handler
// index without a handler, 24 when frames are left open, or the first
// failing handler's status.
support::Result<std::optional<Value>, CoreStatus> vm_dispatch_records(
    std::span<const std::uint8_t> source, std::span<const RecordHandler> handlers,
    const std::array<std::uint64_t, 3>& context, std::uint32_t budget);

// A record run under a context of tag 0 or tag 1 and two words.
inline support::Result<std::optional<Value>, CoreStatus> vm_dispatch_records_tag0(
    std::span<const std::uint8_t> source, std::span<const RecordHandler> handlers,
    std::uint64_t first, std::uint64_t second, std::uint32_t budget) {
  return vm_dispatch_records(source, handlers, {0, first, second}, budget);
}
inline support::Result<std::optional<Value>, CoreStatus> vm_dispatch_records_tag1(
    std::span<const std::uint8_t> source, std::span<const RecordHandler> handlers,
    std::uint64_t first, std::uint64_t second, std::uint32_t budget) {
  return vm_dispatch_records(source, handlers, {1, first, second}, budget);
}

// The context's sticky status when set; 17 in a demand phase without the
// permit; otherwise the store's resolve step for the request kind. A failure
// becomes the sticky status.
CoreStatus contract_status_step(CoreCallContext& ctx, std::uint8_t kind,
                                const std::array<std::uint32_t, 4>& arguments);

}  // namespace telso
