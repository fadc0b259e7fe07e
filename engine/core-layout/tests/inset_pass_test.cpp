// The inset pass over mounted trees: the container walk from placed mounts,
// safe-area amounts and local insets in a table of container and node
// placements, and the restyle a changed record brings.
#include "engine/core-layout/observations/inset_pass.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include "engine/core-layout/convert/mount_style.h"
#include "engine/core-layout/convert/style_conversion.h"
#include "engine/core-layout/lib/core_layout_driver.h"
#include "engine/core/style_ir/style_value_kinds.h"
#include "engine/core/style_ir/style_writer.h"
#include "layout/tree/layout_store.h"

namespace telso {
namespace {

constexpr std::int32_t pt(std::int32_t points) {
  return points * 64;
}

CoreId id(std::uint32_t i) {
  return {i, 1};
}

// A root of 800 x 600 pt (1) holding a 400 x 600 pt inset container (2)
// placed at (20, 30) whose flag byte selects the top side, with a 44 pt top
// inset; the nodes under test hang under the container.
struct InsetPass : ::testing::Test {
  using RootSize = LayoutDriver::RootSize;

  InsetPass() {
    d.open_session();
    EXPECT_FALSE(
        d.create_mount(id(1), std::nullopt, 0, style, "", RootSize{pt(800), pt(600)}).failed);
    EXPECT_FALSE(d.create_mount(id(2), id(1), 0, style, "", std::nullopt).failed);
    close();
    place(1, 0, 0, 800, 600);
    place(2, 20, 30, 400, 600);
    InsetContainerRecord container;
    container.container_word = 0;
    container.sides[0] = {1, pt(44)};
    container.flags = 0x0100;
    d.set_side_record(id(2), container, SideRecord{});
  }
  void close() {
    while (!d.close_session()) {
    }
  }
  void place(std::uint32_t n, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) {
    MountRecord m = *d.find_mount(id(n));
    m.placed = true;
    m.x = pt(x);
    m.y = pt(y);
    m.width = pt(w);
    m.height = pt(h);
    d.change_mount(id(n), m);
  }
  // A node of 100 x 20 pt under `parent` selecting the top side.
  void safe_area_node(std::uint32_t n, std::uint32_t parent, std::int32_t x, std::int32_t y) {
    ComputedStyle s = style;
    StyleValue top = style_value(StyleKind::Keyword);
    top.payload = 0x01;
    s.entries.push_back({kEntrySafeArea, top});
    d.open_session();
    ASSERT_FALSE(d.create_mount(id(n), id(parent), 0, s, "", std::nullopt).failed);
    close();
    place(n, x, y, 100, 20);
  }
  InsetPassAnswer pass() {
    LayoutBudget budget{1000, 0};
    return inset_pass(d, budget, memory);
  }
  const SafeAreaRecord& record(std::uint32_t n) { return d.observations()->safe_areas.at(id(n)); }

  ComputedStyle style = default_computed_style();
  CoreLayoutDriver d;
  InsetPassMemory memory;
};

TEST_F(InsetPass, TheWalkSumsMountPositionsUpToTheContainerOrTheViewport) {
  d.open_session();
  ASSERT_FALSE(d.create_mount(id(3), id(2), 0, style, "", std::nullopt).failed);
  ASSERT_FALSE(d.create_mount(id(4), id(3), 0, style, "", std::nullopt).failed);
  close();
  place(3, 5, 6, 100, 100);
  place(4, 7, 8, 10, 10);
  const ContainerFrame f = container_walk(d, id(4));
  ASSERT_TRUE(f.valid);
  EXPECT_FALSE(f.viewport);
  EXPECT_EQ(f.x, pt(12));  // 7 + 5
  EXPECT_EQ(f.y, pt(14));
  EXPECT_EQ(f.width, pt(400));
  EXPECT_EQ(f.insets[0], pt(44));
  EXPECT_EQ(f.flags, 0x0100);

  // Without the container's record, the viewport with its safe-area insets.
  d.set_side_record(id(2), InsetContainerRecord{}, SideRecord{});
  const std::int32_t insets[4] = {pt(47), 0, pt(34), 0};
  ASSERT_EQ(d.set_safe_area_insets(insets), CoreStatus::Success);
  const ContainerFrame v = container_walk(d, id(4));
  ASSERT_TRUE(v.valid);
  EXPECT_TRUE(v.viewport);
  EXPECT_EQ(v.x, pt(32));  // 7 + 5 + 20
  EXPECT_EQ(v.width, pt(800));
  EXPECT_EQ(v.insets[0], pt(47));
  EXPECT_EQ(v.flags, 1);

  // A box with an overflow record between the node and its container.
  MountRecord scrolling = *d.find_mount(id(3));
  scrolling.box_side = BoxSideRecord{};
  d.change_mount(id(3), scrolling);
  EXPECT_FALSE(container_walk(d, id(4)).valid);
  EXPECT_TRUE(container_walk(d, id(3)).valid);  // the box itself may
  EXPECT_FALSE(container_walk(d, id(9)).valid);
}

TEST_F(InsetPass, SafeAreaAmountsFollowWhereTheNodeLies) {
  struct Case {
    const char* what;
    std::int32_t y;           // pt below the container's top
    std::uint16_t container;  // the container's flag word
    bool viewport;            // the container record removed
    std::int32_t top;         // the amount, 1/64 pt
  };
  const Case cases[] = {
      {"10 pt below the top", 10, 0x0100, false, 640},
      {"50 pt below the top", 50, 0x0100, false, 0},
      {"the container's top bit clear", 10, 0x0200, false, 0},
      {"the viewport", 10, 0x0100, true, 0},
  };
  std::uint32_t n = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    InsetContainerRecord container;
    container.container_word = c.viewport ? InsetContainerRecord::kRemove : 0;
    container.sides[0] = {1, pt(44)};
    container.flags = c.container;
    d.set_side_record(id(2), container, SideRecord{});
    safe_area_node(n, 2, 10, c.y);
    const InsetPassAnswer answer = pass();
    ASSERT_EQ(answer.status, CoreStatus::Success);
    EXPECT_EQ(record(n).amounts[0], c.top);
    EXPECT_EQ(answer.restyled, c.top != 0);
    if (c.top != 0) {
      // The node's top margin gives way by the amount.
      const LayoutStyle& s = *d.store().table.live(*d.find_mount(id(n))->layout).style;
      EXPECT_TRUE(style_length_eq(s.margin[0], StyleLength::points(-10)));
    }
    // Without a layout pass in between the node would be measured where it
    // was before its margin gave way: the next case starts afresh.
    d.open_session();
    while (!d.unmount(id(n)).done) {
    }
    close();
    ++n;
  }
}

TEST_F(InsetPass, AFlexParentIsRecordedWithItsAxisAndTheStretch) {
  ComputedStyle column = style;
  column.display = 1;  // flex
  column.key_7 = 1;    // column
  d.open_session();
  ASSERT_FALSE(d.create_mount(id(3), id(2), 0, column, "", std::nullopt).failed);
  close();
  place(3, 0, 0, 400, 600);
  safe_area_node(4, 3, 10, 10);
  ASSERT_EQ(pass().status, CoreStatus::Success);
  EXPECT_EQ(record(4).amounts[0], 640);
  EXPECT_EQ(record(4).parent_check, 1u);
  EXPECT_EQ(record(4).main_axis, 1u);
  EXPECT_EQ(record(4).cross_stretch, 1);  // auto width, aligned normal
}

TEST_F(InsetPass, AMarginThatIsNotANumberFailsWithOutOfBounds) {
  safe_area_node(3, 2, 10, 10);
  LayoutStyle s = *d.store().table.live(*d.find_mount(id(3))->layout).style;
  s.margin[0] = StyleLength::points(std::numeric_limits<float>::quiet_NaN());
  d.open_session();
  restyle_layout_node(d.store(), *d.find_mount(id(3))->layout,
                      std::make_shared<const LayoutStyle>(s));
  EXPECT_EQ(pass().status, CoreStatus::OutOfBounds);
  close();
}

TEST_F(InsetPass, LocalInsetsUseTheContainersInsetsForEveryRow) {
  d.open_session();
  ASSERT_FALSE(d.create_mount(id(3), id(2), 0, style, "", std::nullopt).failed);
  close();
  place(3, 10, 10, 100, 20);
  d.writable_observations().local_insets[id(3)] = LocalInsetRecord{};
  const std::optional<LocalInsetRecord> fresh = compute_local_insets(d, id(3));
  ASSERT_TRUE(fresh && fresh->rows);
  for (int row = 0; row < 5; ++row) EXPECT_EQ((*fresh->rows)[row * 4], pt(34)) << row;  // 44 - 10
  EXPECT_EQ(fresh->intrusions[0], pt(34));
  EXPECT_EQ(fresh->keyboard, 0);

  const InsetPassAnswer answer = pass();
  EXPECT_TRUE(answer.done);
  EXPECT_EQ((*d.observations()->local_insets.at(id(3)).rows)[0], pt(34));
  EXPECT_FALSE(compute_local_insets(d, id(3)));  // unchanged now
  // Not placed: nothing.
  MountRecord m = *d.find_mount(id(3));
  m.placed = false;
  d.change_mount(id(3), m);
  EXPECT_FALSE(compute_local_insets(d, id(3)));
}

TEST_F(InsetPass, ABudgetStoppedPassStartsOverAndChangesNothingTwice) {
  safe_area_node(3, 2, 10, 10);
  LayoutBudget small{1, 0};
  EXPECT_FALSE(inset_pass(d, small, memory).done);
  EXPECT_EQ(record(3).amounts[0], 0);
  EXPECT_TRUE(pass().restyled);
  EXPECT_EQ(record(3).amounts[0], 640);
}

}  // namespace
}  // namespace telso
