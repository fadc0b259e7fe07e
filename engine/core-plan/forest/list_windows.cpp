/*
 * Undoes a window's geometry and tracked-key changes on roll-back, and collects the facts by which
 * a committed list state is kept or refreshed. Collecting them leaves the state unchanged.
 */
#include "engine/core-plan/forest/list_windows.h"

#include <algorithm>

namespace telso {

void ListStateWindow::roll_back() {
  rollback_geometry(*state_.geometry, *state_.tracked);
}

ListRefreshFacts list_refresh_facts(const ListState& state, const ListReads& current,
                                    const TurnChanges& changes,
                                    const MemberIsConstant& member_is_constant,
                                    bool always_refresh) {
  ListRefreshFacts facts;
  facts.level = list_needs_refresh(state, !changes.empty(), current, member_is_constant);
  facts.reads_hit_in_scope = reads_hit_changes_in_scope(changes.ids, state, changes.scopes);
  facts.reads_hit = reads_hit_changes(changes.ids, state);
  facts.always_refresh = always_refresh;
  // One changed id found in the member scope is enough; with no changed ids this is false.
  facts.member_scope_changed =
      std::any_of(changes.ids.begin(), changes.ids.end(),
                  [&](std::uint32_t id) { return state.member_scope.contains(id); });
  facts.changes_touch_list = changes_touch_list(state, changes.ids);
  return facts;
}

}  // namespace telso
