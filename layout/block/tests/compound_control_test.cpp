// Compound controls: the configurations refused with their messages, the
// measuring passes of a control sized to its content, and the baseline a
// control without one gets.
#include "layout/block/compound_control.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine/skeleton/fakes/fake_measurers.h"
#include "layout/flex/tests/flex_job.h"

namespace telso::block {
namespace {

using flex::testing::box;
using flex::testing::flex_box;
using flex::testing::Job;
using flex::testing::pt;
using flex::testing::with;

// A label: min-content 30 pt, max-content 80 pt, 12 pt tall, baseline 9.
NodeKey add_label(fakes::FakeTreeView& t, NodeKey parent) {
  // The sizes come from the measurer's fixed answer, not from the text. The height is 12 points at
  // min-content as well as at max-content, so squeezing the label does not make it taller.
  const NodeKey key = t.add(parent, box());
  auto leaf = std::make_shared<fakes::FakeMeasuredLeaf>();
  LeafMeasure& a = leaf->answer;
  a.min_content = pt(30);
  a.inline_size = a.max_content = pt(80);
  a.block_size = a.block_at_min = a.block_at_max = pt(12);
  a.baseline = pt(9);
  t.node(key).measurer = leaf;
  t.set_text(key, "Record");
  return key;
}

// `builds` and `asked` add up over calls to `lay_out`, so a test that checks them uses a new
// Control for each layout it counts.
struct Control {
  Job job;
  int builds = 0;
  std::vector<SolverQuestion> asked;

  support::Result<DoneAnswer, LayoutRefusal> lay_out(NodeKey node, std::int32_t width,
                                                     bool measuring = false) {
    SolverQuestion q;
    q.node = node;
    q.space.inline_basis = width;
    q.space.inline_available = {SpaceAvailable::Kind::Definite, width};
    // The control gets its inner solvers through this callback, so each measuring pass and the
    // final layout leave a question in `asked`, in order. The real solver still comes from the
    // job's links, so the fragments are genuine.
    CompoundControl control(q, measuring, [this](const SolverQuestion& inner) {
      ++builds;
      asked.push_back(inner);
      return job.links.make(inner);
    });
    return job.run(control, q);
  }
};

TEST(CompoundControl, RefusesWhatTheEngineDoesNotLayOut) {
  struct Row {
    const char* name;
    std::function<NodeKey(fakes::FakeTreeView&)> build;
    const char* message;  // null: delegated
  };
  // Shared by three rows: this style is accepted on an empty control in a block parent, and
  // refused in a flex parent or once the control holds a label.
  const LayoutStyle columns = with(box(), [](LayoutStyle& s) {
    s.multi_column = MultiColumnPart{};
    s.multi_column->count = 2;
  });
  const std::vector<Row> rows = {
      {"plain button",
       [](fakes::FakeTreeView& t) {
         const NodeKey b = t.add(t.add(std::nullopt, box()), box());
         add_label(t, t.add(b, box()));
         return b;
       },
       nullptr},
      {"column button in a flex parent",
       [&](fakes::FakeTreeView& t) { return t.add(t.add(std::nullopt, flex_box(0)), columns); },
       "column button in a flex, grid or fragmented flow"},
      {"column button in a block parent",
       [&](fakes::FakeTreeView& t) { return t.add(t.add(std::nullopt, box()), columns); }, nullptr},
      {"label in a scroll container",
       [](fakes::FakeTreeView& t) {
         // The control itself is a plain box here; the scrolling box between it and the label is
         // what causes the refusal.
         const NodeKey b = t.add(t.add(std::nullopt, box()), box());
         add_label(t, t.add(b, with(box(), [](LayoutStyle& s) { s.overflow = {0, 3}; })));
         return b;
       },
       "button label in a nested formatting context"},
      {"label in a column button",
       [&](fakes::FakeTreeView& t) {
         const NodeKey b = t.add(t.add(std::nullopt, box()), columns);
         add_label(t, b);
         return b;
       },
       "button label in a nested formatting context"},
      {"relative scroll button supplying its flex item's baseline",
       [](fakes::FakeTreeView& t) {
         // The control is not the flex item but a box inside it: `p` is the item, and its baseline
         // would have to come from `b`. The refusal is about that combination, so the alignment,
         // the overflow, the position type and the inset are all set together.
         const NodeKey g =
             t.add(std::nullopt, with(flex_box(0), [](LayoutStyle& s) { s.align_items = 7; }));
         const NodeKey p = t.add(g, box());
         const NodeKey b = t.add(p, with(flex_box(0), [](LayoutStyle& s) {
                                   s.overflow = {1, 1};
                                   s.position_type = 1;
                                   s.inset[0] = StyleLength::points(4);
                                 }));
         t.add(b, box(10, 10));
         return b;
       },
       "relative compound control supplying a flex item baseline"},
  };
  for (const Row& r : rows) {
    Control c;
    const NodeKey b = r.build(c.job.tree);
    auto done = c.lay_out(b, pt(200));
    if (!r.message) {
      EXPECT_TRUE(done.ok()) << r.name;
      // A delegated row has no error to read, so the checks below are skipped.
      continue;
    }
    ASSERT_FALSE(done.ok()) << r.name;
    // The refusals in this table share one tag, so the message is what tells them apart. Turning
    // the text into a string makes the comparison one of contents, not of pointers.
    EXPECT_EQ(done.error().tag, LayoutRefusal::Tag::UnsupportedFragmentation) << r.name;
    EXPECT_EQ(std::string(done.error().text), r.message) << r.name;
  }
}

TEST(CompoundControl, MeasuringSizesTheControlToItsContent) {
  // `width` is the width of the final fragment, and `builds` counts the measuring passes plus the
  // final layout.
  struct Row {
    std::int32_t available;
    int builds;
    std::int32_t width;
  };
  // Max-content 80 fits 100: measured, then laid out at 80. It does not
  // fit 50: measured at max-content and min-content (30), then laid out at
  // max(30, 50).
  for (const Row& r : {Row{pt(100), 2, pt(80)}, Row{pt(50), 3, pt(50)}}) {
    Control c;
    const NodeKey b = c.job.tree.add(c.job.tree.add(std::nullopt, box()), box());
    add_label(c.job.tree, b);
    auto done = c.lay_out(b, r.available, true);
    ASSERT_TRUE(done.ok());
    EXPECT_EQ(c.builds, r.builds);
    EXPECT_EQ(c.job.store.fragment(done->fragment).width, r.width);
    EXPECT_EQ(c.asked[0].space.inline_available.kind, SpaceAvailable::Kind::MaxContent);
    // The last question carries the chosen width as a fixed size, not as available space: 80
    // points when 100 are available, 50 when 50 are.
    EXPECT_EQ(c.asked.back().space.fixed_inline, (SpaceFixed{r.width, 1}));
    // Only the final fragment is still held.
    int held = 0;
    // Measuring passes also lay out `b`, so fragments of theirs that were still referenced would
    // raise this count to 2 or 3. The test on the node leaves out the label's own fragment.
    for (const auto& e : c.job.store.fragments)
      if (e.references > 0 && e.fragment->node == b) ++held;
    EXPECT_EQ(held, 1);
  }
  // Without the measuring flag the question goes to the inner solver as it
  // is.
  Control plain;
  const NodeKey b = plain.job.tree.add(plain.job.tree.add(std::nullopt, box()), box());
  add_label(plain.job.tree, b);
  ASSERT_TRUE(plain.lay_out(b, pt(100)).ok());
  // The label would fit at 80 points here too, yet there is no measuring pass: one question, one
  // solver.
  EXPECT_EQ(plain.builds, 1);
}

TEST(CompoundControl, AControlWithoutABaselineGetsOneAtItsContentBottom) {
  Control c;
  const NodeKey root = c.job.tree.add(std::nullopt, box());
  // Bottom padding and border are given different widths so that the baseline shows which edge it
  // was taken from.
  const NodeKey bare = c.job.tree.add(root, with(box(), [](LayoutStyle& s) {
                                        s.padding[2] = StyleLength::points(3);
                                        s.border_widths[2] = pt(1);
                                      }));
  c.job.tree.add(bare, box(20, 10));
  auto done = c.lay_out(bare, pt(100));
  ASSERT_TRUE(done.ok());
  const Fragment& f = c.job.store.fragment(done->fragment);
  // The child's 10 points, 3 of padding and 1 of border make 14. The baseline is 14 - 1 - 3 = 10,
  // the bottom of the content box, and it is supplied as the last baseline while the first stays
  // unset.
  EXPECT_EQ(f.height, pt(14));
  EXPECT_EQ(f.last_baseline, pt(10));
  EXPECT_FALSE(f.first_baseline);
  EXPECT_EQ(c.job.store.children(done->fragment).size(), 1u);

  // The counterpart: the label's baseline of 9 is kept for both values and not replaced by the
  // content bottom, which is at 12.
  const NodeKey labelled = c.job.tree.add(root, box());
  add_label(c.job.tree, labelled);
  auto kept = c.lay_out(labelled, pt(100));
  ASSERT_TRUE(kept.ok());
  EXPECT_EQ(c.job.store.fragment(kept->fragment).first_baseline, pt(9));
  EXPECT_EQ(c.job.store.fragment(kept->fragment).last_baseline, pt(9));
}

// Uses a Job directly because the factory in Control asks the job's links, while this one has to
// fail. The tag that arrives is the factory's own, not the UnsupportedFragmentation the control
// uses for its refusals above.
TEST(CompoundControl, AnInnerRefusalReachesTheJob) {
  Job job;
  const NodeKey b = job.tree.add(std::nullopt, box());
  SolverQuestion q;
  q.node = b;
  CompoundControl control(q, false, [](const SolverQuestion&) {
    return support::Result<std::unique_ptr<Solver>, LayoutRefusal>(
        support::Err{LayoutRefusal::unlinked_solver("grid")});
  });
  auto done = job.run(control, q);
  ASSERT_FALSE(done.ok());
  EXPECT_EQ(done.error().tag, LayoutRefusal::Tag::UnlinkedSolver);
}

}  // namespace
}  // namespace telso::block
