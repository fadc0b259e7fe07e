// Keyed row sync: keeps the keyed child nodes of plan lists in step with
// their rows, depth first over a work stack, handing changed property values
// to a sink.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <variant>
#include <vector>

#include "engine/core-plan/rows_api.h"
#include "engine/core/store/core_store.h"

namespace telso {

// One list to sync: the list's node and its rows.
struct RowJob {
  CoreId list;
  std::vector<SyncRow> rows;
};

// The last values applied to each row node, by node identity.
using AppliedValues = Directory<std::shared_ptr<const std::vector<RowPropertyValue>>>;

// The node synced last at each of the 16 levels.
using LevelSlots = std::array<NodeLink, 16>;

// The property address of a row value: kind (low byte), sub, id (high half).
constexpr std::uint8_t property_kind(std::uint32_t address) {
  return address & 0xFF;
}
constexpr std::uint8_t property_sub(std::uint32_t address) {
  return (address >> 8) & 0xFF;
}
constexpr std::uint16_t property_id(std::uint32_t address) {
  return static_cast<std::uint16_t>(address >> 16);
}

// Gives `list` a keyed record for plan rows: seven cells (key text, first
// extra text, second-present flag, second extra text, first-present flag, two
// numbers), keyed and titled by the key text, the cells driving node slots.
CoreStatus attach_slot_row_record(CoreCallContext& ctx, CoreId list);

CoreStatus sync_keyed_rows(CoreCallContext& ctx, std::vector<RowJob> stack, AppliedValues& applied,
                           PropertySink& sink);

// Hands the values of one row that differ from those applied last to the
// sink, and remembers them.
CoreStatus apply_row_values(CoreCallContext& ctx, CoreId node, const NodeLink& level_slot,
                            const std::vector<RowPropertyValue>& values, AppliedValues& applied,
                            PropertySink& sink);

// A command for the rows of one list.
struct RowCommand {
  enum class Kind : std::uint8_t { Remove = 0, Move = 1, Insert = 2, Keep = 3 };
  Kind kind = Kind::Insert;
  std::uint32_t position = 0;  // move, insert
  CoreId child;                // remove, move, keep
  SyncRow row;                 // insert, keep
};

// Turns the commands into keyed operations on `list`, applies them, applies
// the rows' values and syncs the rows below. With a source, its row hook may
// take a row's children over. Answers the ids of the inserted rows' nodes, in
// command order.
support::Result<std::vector<CoreId>, CoreStatus> apply_row_commands(
    CoreCallContext& ctx, RowSource* source, CoreId list, std::vector<RowCommand> commands,
    AppliedValues& applied, PropertySink& sink);

}  // namespace telso
