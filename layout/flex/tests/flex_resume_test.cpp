// The flex solver's reuse: a growing column resumed from its previous
// fragment, the reuse record, and the pooled solver's buffers.
#include <gtest/gtest.h>

#include <map>

#include "layout/flex/flex_solver.h"
#include "layout/flex/tests/flex_job.h"

namespace telso::flex {
namespace {

using testing::box;
using testing::flex_box;
using testing::Job;
using testing::pt;

class RecordingReuseTable final : public ReuseTable {
 public:
  std::map<std::uint32_t, ReuseEntry> entries;
  void put(NodeKey node, ReuseEntry entry) override { entries[node.index] = std::move(entry); }
};

// What the tree would hold after laying `root` out into `fragment`: the
// root's latest answer, and each placed child's, asked by the root.
void record_layout(Job& job, NodeKey root, FragmentId fragment) {
  job.store.reuse.clear();
  job.store.reuse.push_back({root, ReuseFacts{fragment, 0, std::nullopt, 0, false}});
  for (const ChildEntry& e : job.store.children(fragment))
    job.store.reuse.push_back(
        {job.store.fragment(e.fragment).node, ReuseFacts{e.fragment, 0, root, 0, false}});
}

struct Column {
  Job job;
  NodeKey root;
  explicit Column(LayoutStyle container) {
    container.row_gap = StyleLength::points(5);
    root = job.tree.add(std::nullopt, container);
    job.tree.add(root, box({}, 10));
    job.tree.add(root, box(40, 20));
    job.tree.add(root, flex_box(0, {}, 30));
  }
  SolverQuestion question() const { return Job::root_question(root, pt(100)); }
};

// Appending a child to a column laid out before: the resumed layout keeps
// the three placements and stacks the new child below them, giving the
// fragments a fresh layout gives.
TEST(FlexResume, AppendedChildStacksBelowTheKeptOnes) {
  struct Row {
    const char* name;
    LayoutStyle appended;
    bool stacked;  // laid out by the resume, else in full again
  };
  LayoutStyle margin = box({}, 15);
  margin.margin[0] = StyleLength::points(3);
  LayoutStyle grows = box({}, 15);
  grows.flex_grow = 1;
  LayoutStyle baseline = box({}, 15);
  baseline.align_self = 8;
  const Row rows[] = {{"PlainBlock", box({}, 15), true},
                      {"WithMargin", margin, false},
                      {"Growing", grows, false},
                      {"BaselineAligned", baseline, false}};
  for (const Row& r : rows) {
    Column c(flex_box(2));
    auto before = c.job.layout_root(c.root, pt(100));
    ASSERT_TRUE(before.ok());
    c.job.tree.add(c.root, r.appended);

    Job fresh;
    fresh.tree = c.job.tree;
    auto whole = fresh.layout_root(c.root, pt(100));
    ASSERT_TRUE(whole.ok());

    FlexSolver solver(c.question());
    record_layout(c.job, c.root, before->fragment);
    ReuseEntry previous{0, before->fragment, nullptr};
    ASSERT_TRUE(solver.resume_from({c.job.tree, c.job.store, &previous, c.root, 0})) << r.name;
    c.job.asks = 0;
    auto resumed = c.job.run(solver, c.question());
    ASSERT_TRUE(resumed.ok()) << r.name;
    EXPECT_EQ(c.job.describe(resumed->fragment), fresh.describe(whole->fragment)) << r.name;
    if (r.stacked) {
      EXPECT_EQ(c.job.asks, 1) << r.name;  // the new child only
    } else {
      EXPECT_GT(c.job.asks, 3) << r.name;
    }
  }
  Column c(flex_box(2));
  auto before = c.job.layout_root(c.root, pt(100));
  ASSERT_TRUE(before.ok());
  EXPECT_EQ(c.job.describe(before->fragment), "100x70 [ @0,0 100x10 @0,15 40x20 @0,40 100x30 ]");
}

TEST(FlexResume, OnlyGrowingColumnsResume) {
  LayoutStyle centred = flex_box(2);
  centred.justify_content = 5;
  LayoutStyle tall = flex_box(2, {}, 200);
  const LayoutStyle row = flex_box(0);
  for (const LayoutStyle& s : {centred, tall, row}) {
    Column c(s);
    auto before = c.job.layout_root(c.root, pt(100));
    ASSERT_TRUE(before.ok());
    FlexSolver solver(c.question());
    record_layout(c.job, c.root, before->fragment);
    ReuseEntry previous{0, before->fragment, nullptr};
    EXPECT_FALSE(solver.resume_from({c.job.tree, c.job.store, &previous, c.root, 0}));
  }
}

// A kept placement stands only for the child's latest answer to this
// container, unchanged since; and the entry only for the container's own.
TEST(FlexResume, KeptChildrenMustStillStand) {
  enum class Spoil { Nothing, ChildChanged, OtherAsker, OtherStamp, ChildNotRecorded, OwnAnswer };
  for (const Spoil spoil : {Spoil::Nothing, Spoil::ChildChanged, Spoil::OtherAsker,
                            Spoil::OtherStamp, Spoil::ChildNotRecorded, Spoil::OwnAnswer}) {
    Column c(flex_box(2));
    auto before = c.job.layout_root(c.root, pt(100));
    ASSERT_TRUE(before.ok());
    record_layout(c.job, c.root, before->fragment);
    auto& facts = c.job.store.reuse;
    ReuseFacts& second = facts[2].second;
    switch (spoil) {
      case Spoil::Nothing:
        break;
      case Spoil::ChildChanged:
        second.changed = true;
        break;
      case Spoil::OtherAsker:
        second.asker = facts[1].first;
        break;
      case Spoil::OtherStamp:
        second.asker_stamp = 3;
        break;
      case Spoil::ChildNotRecorded:
        facts.erase(facts.begin() + 2);
        break;
      case Spoil::OwnAnswer:
        facts[0].second.stamp = 5;
        break;
    }
    FlexSolver solver(c.question());
    ReuseEntry previous{0, before->fragment, nullptr};
    EXPECT_EQ(solver.resume_from({c.job.tree, c.job.store, &previous, c.root, 0}),
              spoil == Spoil::Nothing)
        << static_cast<int>(spoil);
  }
}

TEST(FlexResume, RecordsReuseForResumableColumnsOnly) {
  for (const bool column : {true, false}) {
    Column c(flex_box(column ? 2 : 0));
    FlexSolver solver(c.question());
    ASSERT_TRUE(c.job.run(solver, c.question()).ok());
    RecordingReuseTable table;
    solver.record_reuse({table, c.root, 7, 9});
    EXPECT_EQ(table.entries.size(), column ? 1u : 0u);
    if (column) {
      EXPECT_EQ(table.entries[c.root.index].stamp, 7u);
    }
  }
}

TEST(FlexResume, PooledSolverKeepsSmallBuffersOnly) {
  for (const int children : {64, 100}) {
    Job job;
    const NodeKey root = job.tree.add(std::nullopt, flex_box(0));
    for (int i = 0; i < children; ++i) job.tree.add(root, box(1, 1));
    FlexSolver solver(Job::root_question(root, pt(1000)));
    auto first = job.run(solver, Job::root_question(root, pt(1000)));
    ASSERT_TRUE(first.ok());
    EXPECT_TRUE(solver.reset_for_pool());
    const auto [items, factors] = solver.spare_capacities();
    if (children == 64) {
      EXPECT_GE(items, 64u);
      EXPECT_GE(factors, 64u);
    } else {
      EXPECT_EQ(items, 0u);
      EXPECT_EQ(factors, 0u);
    }
    // Reconfigured for the same question, it lays out the same fragments.
    EXPECT_TRUE(solver.reconfigure(Job::root_question(root, pt(1000))));
    auto again = job.run(solver, Job::root_question(root, pt(1000)));
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(job.describe(again->fragment), job.describe(first->fragment));
  }
}

}  // namespace
}  // namespace telso::flex
