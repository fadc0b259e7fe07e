// Closing and rolling back layout sessions: the drains free what the
// layout work let go of, a bounded number of units per call.
#include "layout/tree/session_drains.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "layout/tree/child_lists.h"
#include "layout/tree/fragment_arena.h"
#include "layout/tree/layout_job.h"
#include "layout/tree/placement_record.h"
#include "layout/tree/space_interner.h"

namespace telso {
namespace {

// Lays a box out at the space's width, its children stacked, each 10 pt
// high when it has none; a box of `order` 99 refuses.
class Stack final : public Solver {
 public:
  explicit Stack(const SolverQuestion& q) : q_(q) {}
  SolverAnswer step(SolverContext& c, StepBudget& budget) override {
    if (budget.exhausted()) return SolverAnswer::pending();
    budget.charge();
    if (c.tree.node_style(q_.node).order == 99)
      return SolverAnswer::refused(LayoutRefusal::of(LayoutRefusal::Tag::Busy));
    if (asked_) {
      placed_.push_back({0, y_, c.answer.fragment()});
      y_ += c.store.fragment_read(c.answer.fragment())->height;
      asked_ = false;
    }
    const auto children = c.tree.node_children(q_.node);
    if (next_ < children.size()) {
      SolverQuestion child;
      child.node = children[next_++];
      child.space = q_.space;
      asked_ = true;
      return SolverAnswer::ask(child);
    }
    Fragment f;
    f.node = q_.node;
    f.width = q_.space.inline_available.value;
    f.height = children.empty() ? 640 : y_;
    return SolverAnswer::done_fragment(c.store.commit_fragment(
        q_.space, c.tree.node_subtree_summary(q_.node), std::move(f), placed_));
  }

 private:
  SolverQuestion q_;
  std::vector<ChildEntry> placed_;
  std::size_t next_ = 0;
  std::int32_t y_ = 0;
  bool asked_ = false;
};

struct DrainTest : ::testing::Test {
  DrainTest() {
    auto make =
        [](const SolverQuestion& q) -> support::Result<std::unique_ptr<Solver>, LayoutRefusal> {
      return std::unique_ptr<Solver>(std::make_unique<Stack>(q));
    };
    store.links = SolverLinks::with(make, make);
    space.inline_available = {SpaceAvailable::Kind::Definite, 64 * 200};
  }
  JobResult run() {
    const LayoutRoot roots[] = {{space, root, 0}};
    StepBudget budget{1'000'000, 0};
    LayoutJob job(store, roots, budget);
    return std::move(*job.poll());
  }
  int close() {
    int calls = 1;
    while (!close_session_step(store)) ++calls;
    return calls;
  }
  // A root placed under another node stops being shown on its own: the next
  // job notes every fragment of its old tree (six children, more than a
  // list holds inline) and the close gives the tree back; rolled back, the
  // root keeps its slot and nothing is noted.
  void former_root(bool roll_back) {
    open_session(store);
    root = insert_node_with_style(store, std::nullopt, LayoutStyle{});
    const NodeKey other = insert_node_with_style(store, std::nullopt, LayoutStyle{});
    std::vector<NodeKey> tree{other};
    for (int i = 0; i < 6; ++i) {
      const NodeKey box = insert_node_with_style(store, other, LayoutStyle{});
      tree.push_back(box);
      if (i % 2 == 0) tree.push_back(insert_node_with_style(store, box, LayoutStyle{}));
    }
    {
      const LayoutRoot roots[] = {{space, root, 0}, {space, other, 0}};
      StepBudget budget{1'000'000, 0};
      LayoutJob job(store, roots, budget);
      ASSERT_TRUE(job.poll()->ok());
    }
    close();
    const std::uint64_t before = live_fragments();

    open_session(store);
    move_node(store, other, root, 0);
    EXPECT_EQ(store.layout_slots.find(node_map_key(other)), nullptr);
    if (roll_back) {
      while (!rollback_session_drain_step(store)) {
      }
      EXPECT_NE(store.layout_slots.find(node_map_key(other)), nullptr);
      EXPECT_EQ(live_fragments(), before);
      EXPECT_TRUE(store.pending_releases.empty());
      open_session(store);
      JobResult r = run();
      ASSERT_TRUE(r.ok());
      EXPECT_TRUE(r.value().notes.empty());
      close();
      return;
    }
    JobResult r = run();
    ASSERT_TRUE(r.ok());
    std::vector<std::uint32_t> noted;
    for (const ReleasedFragmentNote& n : r.value().notes) noted.push_back(n.index);
    std::vector<std::uint32_t> expected;
    for (const NodeKey k : tree) expected.push_back(k.index);
    std::sort(noted.begin(), noted.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(noted, expected);
    close();
    // The root's new fragment over the moved tree laid out again, and the
    // moved node's answer as a root, which its cache entry keeps.
    EXPECT_EQ(live_fragments(), 2u + tree.size());
  }

  std::uint64_t live_fragments() { return store.pages->borrow()->fragments.live(); }
  std::uint64_t live_spaces() { return store.pages->borrow()->spaces.live(); }

  LayoutStore store;
  Space space;
  NodeKey root;
};

TEST_F(DrainTest, AnEmptyStoreDrainsNothingAndClosesInOneCall) {
  EXPECT_EQ(drain_retired_jobs(store, 256), 0u);
  open_session(store);
  EXPECT_EQ(close(), 1);
}

TEST_F(DrainTest, RemovedSubtreesAreFreedByTheDrainsOfTheClose) {
  open_session(store);
  root = insert_node_with_style(store, std::nullopt, LayoutStyle{});
  std::vector<NodeKey> boxes;
  for (int i = 0; i < 20; ++i) {
    const NodeKey box = insert_node_with_style(store, root, LayoutStyle{});
    boxes.push_back(box);
    for (int j = 0; j < 6; ++j) insert_node_with_style(store, box, LayoutStyle{});
  }
  ASSERT_TRUE(run().ok());
  close();
  EXPECT_EQ(live_fragments(), 1u + 20 + 120);

  open_session(store);
  // The driver removes every node of a subtree; a removed box's children
  // are only detached from it.
  for (const NodeKey box : boxes) {
    const std::vector<NodeKey> leaves(store.table.live(box).children.begin(),
                                      store.table.live(box).children.end());
    remove_node(store, box);
    for (const NodeKey leaf : leaves) remove_node(store, leaf);
  }
  ASSERT_TRUE(run().ok());
  // Well over 32 units of work: the close takes several calls.
  EXPECT_GT(close(), 1);
  // What is left is the root's new fragment, and the one space it answers.
  EXPECT_EQ(live_fragments(), 1u);
  EXPECT_EQ(live_spaces(), 1u);
  EXPECT_TRUE(store.pages->borrow()->retired.empty());
}

TEST_F(DrainTest, ARefusedPassIsRetiredAndTornDownFrameByFrame) {
  open_session(store);
  root = insert_node_with_style(store, std::nullopt, LayoutStyle{});
  const NodeKey a = insert_node_with_style(store, root, LayoutStyle{});
  LayoutStyle refusing;
  refusing.order = 99;
  insert_node_with_style(store, a, refusing);
  JobResult r = run();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().tag, LayoutRefusal::Tag::Busy);
  ASSERT_EQ(store.retired_passes.size(), 1u);
  // Three frames (the root, a, and the box that refused) with their held
  // spaces, one unit each, then the pass itself.
  EXPECT_EQ(drain_retired_jobs(store, 3), 3u);
  EXPECT_EQ(store.retired_passes.size(), 1u);
  EXPECT_EQ(drain_retired_jobs(store, 1), 1u);
  EXPECT_TRUE(store.retired_passes.empty());
  while (!rollback_session_drain_step(store)) {
  }
  EXPECT_EQ(live_fragments(), 0u);
  EXPECT_EQ(live_spaces(), 0u);
  EXPECT_TRUE(store.table.nodes.empty() || !store.table.is_live(root));
}

TEST_F(DrainTest, OpeningASessionRetiresASuspendedPass) {
  open_session(store);
  root = insert_node_with_style(store, std::nullopt, LayoutStyle{});
  insert_node_with_style(store, root, LayoutStyle{});
  const LayoutRoot roots[] = {{space, root, 0}};
  StepBudget budget{4, 0};
  {
    LayoutJob job(store, roots, budget);
    EXPECT_FALSE(job.poll());
  }
  ASSERT_NE(store.current_pass, nullptr);
  while (!rollback_session_drain_step(store)) {
  }
  EXPECT_EQ(store.current_pass, nullptr);
  EXPECT_EQ(live_fragments(), 0u);
}

TEST_F(DrainTest, APlacementRecordReleasesEveryFragmentItHolds) {
  auto leaf = [&] {
    Fragment f;
    f.space = intern_space_retaining(*store.pages, space, hash_space(space));
    const FragmentId id = commit_fragment(*store.pages, std::move(f));
    release_space(*store.pages->borrow_mut(), fragment_read(*store.pages, id)->space);
    return id;
  };
  PlacementRecord record;
  record.pending.emplace();
  child_list_append(record.pending->list, store.pages, {0, 0, leaf()});
  record.pending->fragment = leaf();
  record.entries[0] = {leaf(), 0};  // entries[1] holds none
  record.more = std::make_unique<std::array<HeldChildEntry, 6>>();
  (*record.more)[5] = {leaf(), 1};
  EXPECT_EQ(live_fragments(), 4u);
  fragment_release(*store.pages, record);
  while (drain_retired_jobs(store, 32) != 0) {
  }
  EXPECT_EQ(live_fragments(), 0u);
  EXPECT_EQ(live_spaces(), 0u);
}

TEST_F(DrainTest, AFormerRootsTreeIsNotedByTheNextJobAndGivenBack) {
  former_root(false);
}
TEST_F(DrainTest, AFormerRootRolledBackKeepsItsSlot) {
  former_root(true);
}

}  // namespace
}  // namespace telso
