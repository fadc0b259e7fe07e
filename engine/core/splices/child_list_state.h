// ChildListState: one child list as the core publishes it: its identity and
// version, the id rope of its children and the ropes that tell publication
// which entries are kept from the start of the turn.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "engine/core/scene_change_set.h"
#include "engine/core/splices/child_rope.h"

namespace telso {

struct ChildListState {
  std::optional<std::uint64_t> owner;
  std::uint64_t store = 0;
  std::uint64_t version = 0;
  // Present while moves have left the kept runs out of base order.
  std::optional<Rope> moves;
  std::array<std::uint32_t, 2> identity = {};
  Rope ids;      // id runs only
  Rope changes;  // kept and new runs, as many positions as `ids`
  std::uint32_t carried = 0;

  // The state at the start of a turn's splicing: every position kept.
  static ChildListState start_of_turn(ChildListState state) {
    state.moves.reset();
    state.changes = rope_leaf(RunKind::Kept, IdArrayRef{}, 0, rope_total(state.ids));
    return state;
  }
};

}  // namespace telso
