/*
 * Checks the node-level reports and reads of a layout session: natural sizes, covered marks, side
 * records and placed values. A report goes from the handler to the driver, and the input turns
 * dirty if the driver accepts it. A later read then flushes dirty input through the driver before
 * it answers. A failure stays in the call context and is repeated by the following handlers, so
 * the tests take a new context wherever an earlier failure must not count.
 */
#include "engine/core/layout_session/layout_reports.h"

#include <gtest/gtest.h>

#include "engine/core/store/core_store.h"
#include "engine/skeleton/fakes/recording_layout_driver.h"


namespace telso {
namespace {

using Op = LayoutDriver::Op;

// A core whose store holds node 5 of the given kind and a recording driver.
struct Reports {
  CoreState core;
  fakes::RecordingLayoutDriver* driver = nullptr;
  const CoreId node{5, 2};
  explicit Reports(std::uint32_t kind) {
    core.store = std::make_shared<CoreStoreParts>();
    // Nodes are stored in pages of 64, so index 5 is slot 5 of the first page.
    auto& page = core.store->nodes.emplace_back(std::make_unique<std::array<StampedNode, 64>>());
    NodeRecord record;
    record.generation = 2;
    record.kind = kind;
    (*page)[5].record = record;
    auto owned = std::make_unique<fakes::RecordingLayoutDriver>();
    driver = owned.get();
    core.layout.driver = std::move(owned);
  }
  CoreCallContext context() { return CoreCallContext{core, {}}; }
};

TEST(LayoutReports, NaturalSizesByKind) {
  for (std::uint32_t kind = 0; kind < 35; ++kind) {
    SCOPED_TRACE(kind);
    Reports r(kind);
    CoreCallContext ctx = r.context();
    // Four of the 35 kinds tried accept a reported size. The others trap with TypeMismatch before
    // the driver is called.
    const bool sized = kind == 12 || kind == 14 || kind == 23 || kind == 26;
    EXPECT_EQ(report_natural_size(ctx, r.node, 30, 20),
              sized ? CoreStatus::Success : CoreStatus::TypeMismatch);
    EXPECT_EQ(r.core.seam.dirty, sized);
    EXPECT_EQ(r.driver->calls.size(), sized ? 1u : 0u);
    // Only a refusal marks the context; the accepted kinds leave it usable.
    EXPECT_EQ(ctx.trapped(), !sized);
  }
  // A stale node is passed over: success, nothing called, nothing dirty.
  Reports r(12);
  CoreCallContext ctx = r.context();
  EXPECT_EQ(report_natural_size(ctx, {5, 3}, 30, 20), CoreStatus::Success);
  EXPECT_TRUE(r.driver->calls.empty());
  EXPECT_FALSE(r.core.seam.dirty);
}

TEST(LayoutReports, StickyStatusPhaseAndDriverRefusals) {
  Reports r(12);
  CoreCallContext ctx = r.context();
  r.core.demand.phase_word = 1;
  EXPECT_EQ(core_mark_covered_node(ctx, r.node, true), CoreStatus::InvalidPhase);
  // Back to the permitted phase, so the InvalidPhase answers that follow can come only from the
  // context's stored failure.
  r.core.demand.phase_word = 0;
  // Every later handler of the context answers the first failure.
  EXPECT_EQ(report_natural_size(ctx, r.node, 1, 1), CoreStatus::InvalidPhase);
  EXPECT_EQ(set_node_side_record(ctx, r.node, {}, {}), CoreStatus::InvalidPhase);
  EXPECT_TRUE(r.driver->calls.empty());

  Reports refused(12);
  // The node and its kind are fine here; the refusal comes from the driver. The handler must pass
  // that status on and must not mark the input dirty.
  refused.driver->statuses[Op::SetMembership] = CoreStatus::StaleSlot;
  CoreCallContext c2 = refused.context();
  EXPECT_EQ(core_mark_covered_node(c2, refused.node, true), CoreStatus::StaleSlot);
  EXPECT_FALSE(refused.core.seam.dirty);
  EXPECT_EQ(c2.trap, static_cast<std::uint8_t>(CoreStatus::StaleSlot));

  // Kind 1 cannot report a natural size, but it can take a side record.
  Reports side(1);
  CoreCallContext c3 = side.context();
  EXPECT_EQ(set_node_side_record(c3, side.node, {}, {}), CoreStatus::Success);
  EXPECT_EQ(side.driver->calls, (std::vector<Op>{Op::SetSideRecord}));
  EXPECT_TRUE(side.core.seam.dirty);
}

TEST(LayoutReports, LayoutValuesFlushDirtyInputFirst) {
  Reports r(0);
  r.core.layout.typography = std::make_shared<TypographyCell>();
  NodeLayoutRecord placed;
  placed.index = 5;
  placed.generation = 2;
  placed.width = 640;
  // The fake hands this result over when it is flushed, standing in for a real layout pass. Its
  // index and generation match the node, so the sink keeps it.
  r.driver->flush_reports = {placed};
  {
    // Nothing placed yet and the input clean: no flush, and no value.
    CoreCallContext ctx = r.context();
    EXPECT_EQ(node_layout_value(ctx, r.node).error(), CoreStatus::StaleSlot);
    EXPECT_TRUE(r.driver->calls.empty());
  }
  CoreCallContext ctx = r.context();
  // Dirty input is what triggers the flush. The same read on clean input, just above, made no
  // driver call and found no value.
  r.core.seam.dirty = true;
  auto value = node_layout_value(ctx, r.node);
  ASSERT_TRUE(value.ok());
  EXPECT_EQ(value.value().width, 640);
  // The flush also clears the flag, so a second read need not flush again.
  EXPECT_FALSE(r.core.seam.dirty);
  EXPECT_EQ(node_layout_value(ctx, {5, 3}).error(), CoreStatus::StaleSlot);

  Reports without(0);
  // Dirty input with no driver to flush it is InvalidPlan, which differs from a missing value and
  // also sets the trap.
  without.core.layout.driver.reset();
  without.core.seam.dirty = true;
  CoreCallContext unattached = without.context();
  EXPECT_EQ(node_layout_value(unattached, without.node).error(), CoreStatus::InvalidPlan);
  EXPECT_EQ(unattached.trap, static_cast<std::uint8_t>(CoreStatus::InvalidPlan));
}

}  // namespace
}  // namespace telso
