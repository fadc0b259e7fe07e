/*
 * Tests the narrow restyle that copies a node's own inset entries into its computed style for the
 * sides named in a bit mask. The function checks the entries, tells the driver through a Mount
 * call, and puts a newly interned style on the node, marking the layout input dirty. Equal insets
 * end the work early, and a refusal at any step leaves the node's style, the journal and the dirty
 * flag as they were. The fixture takes its store mark last, so its own writes stay out of the
 * checks.
 */
#include "engine/core/layout_session/node_insets.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/store/store_internal.h"
#include "engine/core/store/tests/store_fixture.h"
#include "engine/core/style_ir/style_value_kinds.h"
#include "engine/skeleton/fakes/recording_layout_driver.h"

namespace telso {
namespace {

using Op = LayoutDriver::Op;

// Mode 0 is the one the restyle accepts for a named side; an entry of mode 1 makes it answer
// MalformedStyle.
NodeStyleEntry own(std::uint16_t key, StyleValue value, std::uint16_t mode = 0) {
  return {key, {mode, 0, value}};
}

// A root with its own top (10 pt) and bottom (20 pt) entries that its
// computed style does not show yet.
struct Insets : StoreFixture {
  // Passed to the function by pointer and not attached to the core, so a test can just as well
  // pass null.
  fakes::RecordingLayoutDriver driver;
  CoreId node;
  StoreMark mark;
  Insets() {
    auto ctx = context();
    node = *create_mounted_node(ctx, "", {}, 0, 0, 0, nullptr, {});
    store_mark(store());
    // Keys 19 to 22 fill slots 0 to 3 of `keys_19_22`, so key 19 is the top in slot 0 and key 21
    // the bottom in slot 2. The lengths are 10 * 64 = 640 and 20 * 64 = 1280.
    set_entries({own(19, length_value(640)), own(21, length_value(1280))});
    mark = store_mark(store());
  }
  void set_entries(std::vector<NodeStyleEntry> entries) {
    live_node_mut(store(), node)->style_entries = std::move(entries);
  }
  const ComputedStyle& style() { return *live_node(store(), node)->computed; }
  // Catches both traces of a write: journal entries past the mark and a dirty layout input.
  bool changed() { return store().journal.size() != mark.entries || core.seam.dirty; }
};

TEST(NodeInsets, TheNamedSidesReachTheComputedStyleOnce) {
  Insets t;
  // Holding the shared pointer keeps the old style alive, so comparing pointers later cannot be
  // fooled by reused memory.
  const auto before = live_node(t.store(), t.node)->computed;
  ASSERT_EQ(restyle_node_insets(t.core, t.node, inset_side::kTop | inset_side::kBottom, &t.driver),
            CoreStatus::Success);
  EXPECT_EQ(t.style().keys_19_22[0], length_value(640));
  // Side 1 was not named in the mask, so its old value must carry over.
  EXPECT_EQ(t.style().keys_19_22[1], before->keys_19_22[1]);
  EXPECT_EQ(t.style().keys_19_22[2], length_value(1280));
  EXPECT_EQ(t.driver.calls, (std::vector<Op>{Op::Mount}));
  EXPECT_TRUE(t.core.seam.dirty);
  // The node record and the interned style's slot.
  EXPECT_EQ(t.journal_kinds(t.mark.entries), (std::vector<std::uint8_t>{14, 6}));

  // The same insets again: equal keys, nothing told or written.
  t.core.seam.dirty = false;
  // The pointer is compared and not the contents, so interning an equal style a second time would
  // be noticed.
  const auto after = live_node(t.store(), t.node)->computed;
  ASSERT_EQ(restyle_node_insets(t.core, t.node, inset_side::kTop, &t.driver), CoreStatus::Success);
  EXPECT_EQ(live_node(t.store(), t.node)->computed, after);
  EXPECT_EQ(t.driver.calls.size(), 1u);
  EXPECT_FALSE(t.core.seam.dirty);

  // The rollback puts the node back on the very same style object, not on an equal copy.
  store_roll_back(t.store(), t.mark);
  EXPECT_EQ(live_node(t.store(), t.node)->computed, before);
}

TEST(NodeInsets, RefusalsChangeNothing) {
  struct Case {
    std::string name;
    std::vector<NodeStyleEntry> entries;
    std::uint8_t sides;
    bool stale = false;
    bool driver_refuses = false;
    CoreStatus status;
  };
  // The unset length sits on the left side while the top entry is good. The refusal covers the
  // whole call, so the good top must not be applied either. With an empty mask no entry is needed,
  // and the call succeeds without a change.
  const std::vector<Case> cases = {
      {"no sides", {}, 0, false, false, CoreStatus::Success},
      {"no entry for the top",
       {own(20, length_value(64))},
       inset_side::kTop,
       false,
       false,
       CoreStatus::MalformedStyle},
      {"a top entry of mode 1",
       {own(19, length_value(64), 1)},
       inset_side::kTop,
       false,
       false,
       CoreStatus::MalformedStyle},
      {"an unset length",
       {own(19, length_value(64)), own(22, word_value(StyleKind::Length, 0x80000000u))},
       inset_side::kTop | inset_side::kLeft,
       false,
       false,
       CoreStatus::MalformedStyle},
      {"a node no longer live",
       {own(19, length_value(64))},
       inset_side::kTop,
       true,
       false,
       CoreStatus::StaleSlot},
      {"the driver refuses",
       {own(19, length_value(64))},
       inset_side::kTop,
       false,
       true,
       CoreStatus::MalformedStyle},
  };
  for (const Case& c : cases) {
    Insets t;
    // Replaces the fixture's two entries, so a row with an empty or partial list really lacks the
    // others.
    t.set_entries(c.entries);
    // Lets the call get past the entry checks and fail at the driver, whose status is returned and
    // after which the node must still have its old style.
    if (c.driver_refuses) t.driver.statuses[Op::Mount] = CoreStatus::MalformedStyle;
    const auto before = live_node(t.store(), t.node)->computed;
    // Same index, next generation: the slot is live but the id is not.
    const CoreId target = c.stale ? CoreId{t.node.index, t.node.generation + 1} : t.node;
    EXPECT_EQ(restyle_node_insets(t.core, target, c.sides, &t.driver), c.status) << c.name;
    EXPECT_EQ(live_node(t.store(), t.node)->computed, before) << c.name;
    EXPECT_FALSE(t.changed()) << c.name;
  }
}

TEST(NodeInsets, WithoutADriverTheStyleIsStillInterned) {
  Insets t;
  // A null driver means there is nobody to tell; the rest of the work goes on.
  ASSERT_EQ(restyle_node_insets(t.core, t.node, inset_side::kBottom, nullptr), CoreStatus::Success);
  EXPECT_EQ(t.style().keys_19_22[2], length_value(1280));
  // The new style is the last interned entry, and the node shares that object instead of holding
  // its own copy.
  EXPECT_EQ(t.store().interned_styles.entries.back(), live_node(t.store(), t.node)->computed);
}

}  // namespace
}  // namespace telso
