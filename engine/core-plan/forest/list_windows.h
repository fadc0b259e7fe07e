// The list states behind the forest's windows: a list state as a window
// holds it, and the facts that decide whether a committed state is kept.
#pragma once

#include "engine/core-plan/forest/forest_state.h"
#include "engine/core-plan/lists/list_refresh.h"
#include "engine/core-plan/lists/list_update.h"

namespace telso {

// Rolling back undoes the turn's geometry and tracked-key changes.
class ListStateWindow final : public ListWindowState {
 public:
  explicit ListStateWindow(ListState state) : state_(std::move(state)) {}
  TypeTag type_tag() const override { return TypeTag::of<ListStateWindow>(); }
  void roll_back() override;
  ListState& state() { return state_; }
  const ListState& state() const { return state_; }

 private:
  ListState state_;
};

// The committed state's facts for this turn: its refresh level against the
// reads it would make now, whether the turn's changes hit its reads (in the
// edited scopes and at all), whether they meet its member scope or its rows.
ListRefreshFacts list_refresh_facts(const ListState& state, const ListReads& current,
                                    const TurnChanges& changes,
                                    const MemberIsConstant& member_is_constant,
                                    bool always_refresh);

}  // namespace telso
