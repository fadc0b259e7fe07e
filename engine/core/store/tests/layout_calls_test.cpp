// The layout driver hears of every mount, move, text, kind and removal.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/core/store/tests/store_fixture.h"
#include "engine/skeleton/fakes/recording_layout_driver.h"

namespace telso {
namespace {

using Op = LayoutDriver::Op;

TEST(LayoutCalls, NodeChangesReachTheDriver) {
  StoreFixture f;
  fakes::RecordingLayoutDriver driver;
  f.store().driver = &driver;
  auto ctx = f.context();
  // The parent and the anchor are each passed as a presence flag with an id, and {} means absent.
  // This first node therefore has no parent.
  const CoreId root = *create_mounted_node(ctx, "", {}, 0, 0, 0, nullptr, {});
  const CoreId a = *create_mounted_node(ctx, "a", {true, root}, 1, 0, 0, nullptr, {});
  // The last argument is the sibling to mount in front of, so b lands before a. Of the three
  // mounts this is the one with an anchor, and it accounts for the PlaceNode at the end of the
  // expected calls.
  const CoreId b = *create_mounted_node(ctx, "b", {true, root}, 1, 0, 0, nullptr, {true, a});
  EXPECT_EQ(driver.calls,
            (std::vector<Op>{Op::CreateMount, Op::CreateMount, Op::CreateMount, Op::PlaceNode}));
  driver.calls.clear();
  ASSERT_EQ(write_node_text(ctx, a, "A"), CoreStatus::Success);
  ASSERT_EQ(switch_node_kind(ctx, b, 1, 4, true), CoreStatus::Success);
  ASSERT_EQ(remove_node_state(f.store(), b, {}), CoreStatus::Success);
  EXPECT_EQ(driver.calls, (std::vector<Op>{Op::SetText, Op::SetKind, Op::Unmount}));
}

TEST(LayoutCalls, ChildrenOfARemovedNodeLeaveItsLayout) {
  StoreFixture f;
  fakes::RecordingLayoutDriver driver;
  f.store().driver = &driver;
  auto ctx = f.context();
  const CoreId root = *create_mounted_node(ctx, "", {}, 0, 0, 0, nullptr, {});
  const CoreId a = *create_mounted_node(ctx, "", {true, root}, 0, 0, 0, nullptr, {});
  (void)*create_mounted_node(ctx, "", {true, root}, 0, 0, 0, nullptr, {});
  (void)*create_mounted_node(ctx, "", {true, a}, 0, 0, 0, nullptr, {});
  // The calls made by the mounts are dropped, so the count and the first call below concern the
  // removal alone.
  driver.calls.clear();
  ASSERT_EQ(remove_node_state(f.store(), root, {}), CoreStatus::Success);
  // Both children, not the grandchild.
  EXPECT_EQ(std::count(driver.calls.begin(), driver.calls.end(), Op::MakeRoot), 2);
  // The removed node's own layout goes first, before its children become roots.
  EXPECT_EQ(driver.calls.front(), Op::Unmount);

  StoreFixture g;
  fakes::RecordingLayoutDriver refusing;
  g.store().driver = &refusing;
  auto gctx = g.context();
  const CoreId parent = *create_mounted_node(gctx, "", {}, 0, 0, 0, nullptr, {});
  (void)*create_mounted_node(gctx, "", {true, parent}, 0, 0, 0, nullptr, {});
  // Statuses are set per operation, so the mounts above went through. The refusal comes from the
  // child's step within the removal, and the removal returns it.
  refusing.statuses[Op::MakeRoot] = CoreStatus::InvalidPlan;
  EXPECT_EQ(remove_node_state(g.store(), parent, {}), CoreStatus::InvalidPlan);
}

TEST(LayoutCalls, ADriverRefusalIsAnswered) {
  StoreFixture f;
  fakes::RecordingLayoutDriver driver;
  // The refusal is in place before the first mount, which therefore fails at its CreateMount call.
  driver.statuses[Op::CreateMount] = CoreStatus::InvalidPlan;
  f.store().driver = &driver;
  auto ctx = f.context();
  auto refused = create_mounted_node(ctx, "", {}, 0, 0, 0, nullptr, {});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), layout_refused(LayoutRefusalReason::Node));
  // Nothing else was mounted in this store, so index 0 must hold no live node once the mount is
  // refused.
  EXPECT_EQ(live_node(f.store(), CoreId{0, 0}), nullptr);
}

}  // namespace
}  // namespace telso
