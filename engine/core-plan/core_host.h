// CoreHost: the session's host record: plan-level state the turns read and
// write (slots, clocks, queued writes, commands, geometry answers, the data
// book, the list forest). The core state reaches it through its host
// context; it is a record of its own, apart from the session record.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core-data/data_book.h"
#include "engine/core-plan/list_forest.h"
#include "engine/core-plan/turn_output.h"
#include "engine/core/core_state.h"
#include "engine/core/type_tag.h"
#include "plan/value.h"

namespace telso {

struct QueuedSlotWrite {
  std::uint32_t slot = 0;
  Value value;
};

struct CoreHost final : Typed {
  TypeTag type_tag() const override { return TypeTag::of<CoreHost>(); }

  // The time plan code reads for the current input; the turn clock; the
  // clock as of the last settled turn.
  std::optional<double> event_clock;
  double current_clock = 0;
  double settled_clock = 0;

  std::vector<Value> slots;
  // Writes the host queued for the next turn, in order.
  std::vector<QueuedSlotWrite> queued_slot_writes;
  // Commands plan code issued, waiting for the session to carry them out.
  std::vector<PlanCommand> pending_commands;

  // Answers to geometry questions, by element key: {x, y, width, height}.
  std::map<std::string, std::array<double, 4>> element_frames;
  std::map<std::string, std::array<double, 4>> element_measures;
  bool geometry_requested = false;

  // Set by router changes; read and cleared when the session opens a window
  // for the new location.
  bool router_changed = false;
  bool user_activation = false;
  bool native_dialogs = false;

  std::unique_ptr<DataBook> data_book;
  ListForestCell list_forest;
};

inline CoreHost* downcast_core_host(CoreState& core) {
  return downcast<CoreHost>(core.host_context.get());
}

}  // namespace telso
