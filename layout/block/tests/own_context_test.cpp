// Block flow with children that another solver lays out: a flex row and a
// measured leaf, whose fragments carry no block margins of their own.
#include <gtest/gtest.h>

#include "engine/skeleton/fakes/fake_measurers.h"
#include "layout/block/block_solver.h"
#include "layout/flex/tests/flex_job.h"

namespace telso::block {
namespace {

using flex::testing::box;
using flex::testing::flex_box;
using flex::testing::Job;
using flex::testing::pt;

// A child that is its own formatting context (a flex row) or a measured
// leaf keeps its top margin: its fragment's margin words are not the block
// solver's.
TEST(BlockFlow, PlacesOwnContextChildrenByTheirMargins) {
  Job job;
  const NodeKey root = job.tree.add(std::nullopt, box());
  LayoutStyle leaf_style = box();
  leaf_style.margin[0] = StyleLength::points(10);
  const NodeKey leaf_key = job.tree.add(root, leaf_style);
  auto leaf = std::make_shared<fakes::FakeMeasuredLeaf>();
  leaf->answer.inline_size = leaf->answer.min_content = leaf->answer.max_content = pt(30);
  leaf->answer.block_size = leaf->answer.block_at_min = leaf->answer.block_at_max = pt(12);
  job.tree.node(leaf_key).measurer = leaf;
  LayoutStyle row_style = flex_box(0);
  row_style.margin[0] = StyleLength::points(5);
  const NodeKey row = job.tree.add(root, row_style);
  job.tree.add(row, box(20, 8));
  job.tree.add(root, box({}, 4));
  SolverQuestion q;
  q.node = root;
  q.space.inline_basis = pt(100);
  q.space.inline_available = {SpaceAvailable::Kind::Definite, pt(100)};
  auto done = job.solve(q);
  ASSERT_TRUE(done.ok());
  EXPECT_EQ(job.describe(done->fragment),
            "100x39 [ @0,10 30x12 @0,27 100x8 [ @0,0 20x8 ] @0,35 100x4 ]");
}

// A box a flex row hands up without insets is aligned in the row's content
// box as the row would have: at the end of the main axis (kind 8) and in
// the middle of the cross axis (kind 7).
TEST(BlockFlow, AlignsABoxHandedUpInItsStaticArea) {
  Job job;
  const NodeKey root = job.tree.add(std::nullopt, box());
  LayoutStyle row_style = flex_box(0);
  row_style.justify_content = 4;
  row_style.align_items = 6;
  const NodeKey row = job.tree.add(root, row_style);
  job.tree.add(row, box(20, 30));
  LayoutStyle abs = box(40, 10);
  abs.position_type = 2;
  const NodeKey positioned = job.tree.add(row, abs);
  job.tree.add(root, box({}, 50));
  SolverQuestion q;
  q.node = root;
  q.space.inline_basis = pt(200);
  q.space.inline_available = {SpaceAvailable::Kind::Definite, pt(200)};
  auto done = job.solve(q);
  ASSERT_TRUE(done.ok());
  const auto& placed = job.store.children(done->fragment);
  ASSERT_EQ(placed.size(), 3u);
  EXPECT_EQ(job.store.fragment(placed[2].fragment).node, positioned);
  // x: the area [0, 200) less the box's 40; y: the centre of the row's 30
  // less half the box's 10.
  EXPECT_EQ(placed[2].x, pt(160));
  EXPECT_EQ(placed[2].y, pt(10));
}

}  // namespace
}  // namespace telso::block
