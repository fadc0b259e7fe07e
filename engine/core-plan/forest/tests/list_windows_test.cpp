/*
 * Checks that rolling back a list window restores its geometry, and that the refresh facts tell
 * apart changes to the member scope, to ids a row reads and to unrelated ids. Both tests work on
 * real list states built by list_of().
 */
#include "engine/core-plan/forest/list_windows.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/core-plan/lists/geometry.h"

namespace telso {
namespace {

ListState list_of(int n) {
  RunsPatch patch;
  for (int i = 0; i < n; ++i) {
    const std::string key = "r" + std::to_string(i);
    patch.changed_rows.push_back({static_cast<std::uint64_t>(i),
                                  RowValue{key, Value::text(key), Value::number(0), 0, false}});
  }
  patch.new_length = static_cast<std::uint64_t>(n);
  auto created = create_list_state(ListConfig{}, 5, patch);
  EXPECT_TRUE(created.ok());
  return std::move(created).value().state;
}

TEST(ListWindows, RollingBackAWindowUndoesItsGeometry) {
  ListStateWindow window(list_of(4));
  ListState& state = window.state();
  // Opened before the edits, so that both the measurement and the added row are there to undo.
  open_geometry_undo(state.geometry, state.tracked);
  // The offset of row 4 is the summed extent of the four rows before it, so it shows whether row
  // 1's measured extent is gone, which the row count cannot.
  const double before = sum_tree_offset_of(state.geometry->borrow_mut()->tree, 4);
  ASSERT_TRUE(geometry_measure_row(*state.geometry->borrow_mut(), 1, 100, 1).ok());
  ASSERT_TRUE(geometry_push_row(*state.geometry->borrow_mut(), TreeEnd::Back, "r4", {}).ok());
  EXPECT_EQ(state.geometry->borrow_mut()->row_count(), 5u);
  window.roll_back();
  EXPECT_EQ(state.geometry->borrow_mut()->row_count(), 4u);
  EXPECT_EQ(sum_tree_offset_of(state.geometry->borrow_mut()->tree, 4), before)
      << "the measured extent is undone";
}

TEST(ListWindows, TheFactsThatDecideWhetherACommittedStateIsKept) {
  ListState state = list_of(3);
  // Id 9 is only in the member scope and id 4 only among row 1's reads; id 5 is in neither.
  state.member_scope = {9};
  state.row_dependencies.add(1, 4);
  // Taken from the state itself, so the reads match and the level stays 0 in each case.
  const ListReads now{state.arguments, state.reads};
  const MemberIsConstant never = [](std::uint32_t) { return false; };
  struct Case {
    const char* name;
    std::vector<std::uint32_t> ids;
    bool always;
    bool member_scope;
    bool touches;
  };
  const Case cases[] = {
      {"nothing changed", {}, false, false, false},
      {"a member scope id", {9}, false, true, true},
      {"an id a row reads", {4}, false, false, true},
      {"another id, always refreshed", {5}, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TurnChanges changes;
    changes.ids = c.ids;
    const ListRefreshFacts facts = list_refresh_facts(state, now, changes, never, c.always);
    EXPECT_EQ(facts.level, 0u);
    EXPECT_EQ(facts.always_refresh, c.always);
    EXPECT_EQ(facts.member_scope_changed, c.member_scope);
    EXPECT_EQ(facts.changes_touch_list, c.touches);
    EXPECT_FALSE(facts.reads_hit);
  }
}

}  // namespace
}  // namespace telso
