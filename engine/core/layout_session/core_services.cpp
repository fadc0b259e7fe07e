/*
 * Runs encoded records through a table of handlers, and turns four argument words into a pending
 * write for the store. A record run keeps its state in a local machine that handlers change in
 * place, so a failed run hands back a status and none of its values.
 */
#include "engine/core/layout_session/core_services.h"

#include "engine/core/store/core_store.h"
#include "engine/core/store/store_internal.h"

namespace telso {

support::Result<std::optional<Value>, CoreStatus> vm_dispatch_records(
    std::span<const std::uint8_t> source, std::span<const RecordHandler> handlers,
    const std::array<std::uint64_t, 3>& context, std::uint32_t budget) {
  constexpr std::size_t kRecord = 5;
  RecordMachine machine;
  machine.context = context;
  const std::size_t count = source.size() / kRecord;
  for (std::size_t i = 0; i < count; ++i) {
    // Checked before each record: a budget of 2 finishes two records but fails at the start of a
    // third.
    if (budget == 0) return support::Err<CoreStatus>{CoreStatus::StepBudgetExceeded};
    --budget;
    const std::size_t at = i * kRecord;
    const std::uint8_t index = source[at];
    const std::uint32_t operand =
        std::uint32_t{source[at + 1]} | std::uint32_t{source[at + 2]} << 8 |
        std::uint32_t{source[at + 3]} << 16 | std::uint32_t{source[at + 4]} << 24;
    if (index >= handlers.size() || handlers[index] == nullptr) {
      return support::Err<CoreStatus>{CoreStatus::UnsupportedOpcode};
    }
    const CoreStatus s = handlers[index](machine, operand);
    if (!is_success(s)) return support::Err<CoreStatus>{s};
    // Advanced only after success, so a handler starts with the count of records finished before
    // its own.
    machine.position = static_cast<std::uint32_t>(i + 1);
  }
  if (!machine.frames.empty()) return support::Err<CoreStatus>{CoreStatus::OutOfBounds};
  if (machine.values.empty()) return std::optional<Value>{};
  return std::optional<Value>{machine.values.back()};
}

CoreStatus contract_status_step(CoreCallContext& ctx, std::uint8_t kind,
                                const std::array<std::uint32_t, 4>& arguments) {
  if (const CoreStatus s = enter(ctx); !is_success(s)) return s;
  PendingWrite write;
  write.kind = kind;
  write.node = CoreId{arguments[0], arguments[1]};
  // Argument 2 is the high half: 1 and 2 give 0x0000000100000002.
  write.payload = std::uint64_t{arguments[2]} << 32 | arguments[3];
  return settle(ctx, push_resolved_value(store_of(ctx), std::move(write)));
}

}  // namespace telso
