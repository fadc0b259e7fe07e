// Layout jobs over trees built through the node layer and laid out by a
// counting stack solver and the leaf solver: receipts, cache reuse,
// absorption, budgets and roll-back.
#include "layout/tree/layout_job.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "engine/skeleton/fakes/fake_measurers.h"
#include "layout/tree/fragment_arena.h"
#include "layout/tree/layout_store.h"

namespace telso {
namespace {

using Kind = ReceiptRecord::Kind;

constexpr std::int32_t kWidth = 64 * 300;

// Stacks its children from the top, each laid out at the box's width; its
// own height is the style's points height or the sum of its children. A
// box of `order` 99 refuses.
class StackSolver final : public Solver {
 public:
  StackSolver(const SolverQuestion& q, std::map<std::uint32_t, int>& runs, int* resets = nullptr)
      : question_(q), resets_(resets) {
    ++runs[q.node.index];
  }
  // Counted, when asked to count: a finished solver the pass offers to keep.
  bool reset_for_pool() override {
    if (resets_) ++*resets_;
    return resets_ != nullptr;
  }
  SolverAnswer step(SolverContext& context, StepBudget& budget) override {
    if (budget.exhausted()) return SolverAnswer::pending();
    budget.charge();
    TreeView& tree = context.tree;
    const LayoutStyle& style = tree.node_style(question_.node);
    if (style.order == 99)
      return SolverAnswer::refused(LayoutRefusal::of(LayoutRefusal::Tag::UnsupportedSpace));
    const std::int32_t width =
        question_.kind == QuestionKind::Intrinsic ? 0 : question_.space.inline_available.value;
    if (asked_) {
      const FragmentId id = context.answer.fragment();
      placements_.push_back({0, y_, id});
      y_ += context.store.fragment_read(id)->height;
      asked_ = false;
    }
    const auto children = tree.node_children(question_.node);
    if (next_ < children.size()) {
      SolverQuestion q;
      q.node = children[next_++];
      q.space.inline_basis = width;
      q.space.inline_available = {SpaceAvailable::Kind::Definite, width};
      asked_ = true;
      return SolverAnswer::ask(q);
    }
    if (question_.kind == QuestionKind::Intrinsic) return SolverAnswer::done_intrinsic(0, 0);
    Fragment f;
    f.node = question_.node;
    f.width = width;
    f.height = style.height.tag == StyleLength::Tag::Points
                   ? static_cast<std::int32_t>(style.height.value() * 64)
                   : y_;
    f.overflow = {0, 0, f.width, f.height};
    const FragmentId id = context.store.commit_fragment(
        question_.space, tree.node_subtree_summary(question_.node), std::move(f), placements_);
    return SolverAnswer::done_fragment(id);
  }

 private:
  SolverQuestion question_;
  int* resets_ = nullptr;
  std::vector<ChildEntry> placements_;
  std::size_t next_ = 0;
  std::int32_t y_ = 0;
  bool asked_ = false;
};

LayoutStyle tall(float points) {
  LayoutStyle s;
  s.height = StyleLength::points(points);
  return s;
}

struct Harness {
  Harness() {
    auto make =
        [this](const SolverQuestion& q) -> support::Result<std::unique_ptr<Solver>, LayoutRefusal> {
      return std::unique_ptr<Solver>(std::make_unique<StackSolver>(q, runs));
    };
    store.links = SolverLinks::with(make, make);
    root_space.inline_basis = kWidth;
    root_space.inline_available = {SpaceAvailable::Kind::Definite, kWidth};
  }

  // A root with `groups` boxes of `leaves` leaves of 10 pt each.
  void build(int groups, int leaves) {
    open_layout_session(store);
    root = insert_node_with_style(store, std::nullopt, LayoutStyle{});
    for (int g = 0; g < groups; ++g) {
      const NodeKey box = insert_node_with_style(store, root, LayoutStyle{});
      boxes.push_back(box);
      for (int l = 0; l < leaves; ++l)
        leaves_.push_back(insert_node_with_style(store, box, tall(10)));
    }
  }

  JobResult run(std::uint32_t per_poll = 1'000'000) {
    const LayoutRoot roots[] = {{root_space, root, 0}};
    StepBudget budget{per_poll, 0};
    LayoutJob job(store, roots, budget);
    for (int polls = 0;; ++polls) {
      EXPECT_LT(polls, 1'000'000);
      if (auto done = job.poll()) return std::move(*done);
      budget.remaining = per_poll;
    }
  }
  void commit() {
    while (!commit_session_step(store)) {
    }
  }
  void rollback() {
    while (!rollback_session_step(store)) {
    }
  }
  int total_runs() const {
    int n = 0;
    for (const auto& [k, v] : runs) n += v;
    return n;
  }
  std::shared_ptr<const Fragment> root_fragment() {
    return fragment_read(*store.pages, *store.root_fragment);
  }
  static std::vector<std::pair<Kind, std::uint32_t>> kinds(const LayoutReceipt& r) {
    std::vector<std::pair<Kind, std::uint32_t>> out;
    for (const auto& rec : r.records) out.emplace_back(rec.kind, rec.node.index);
    return out;
  }

  LayoutStore store;
  std::map<std::uint32_t, int> runs;
  Space root_space;
  NodeKey root;
  std::vector<NodeKey> boxes;
  std::vector<NodeKey> leaves_;
};

struct JobTest : ::testing::Test, Harness {};

TEST_F(JobTest, AFirstLayoutPlacesEveryBoxOnceAndANoChangeJobDoesNothing) {
  build(3, 2);
  JobResult result = run();
  ASSERT_TRUE(result.ok());
  LayoutOutcome& out = result.value();
  ASSERT_EQ(out.roots.size(), 1u);
  EXPECT_TRUE(out.roots[0].root);
  EXPECT_EQ(out.roots_laid_out, 1u);
  EXPECT_EQ(out.roots[0].receipt.records.size(), 10u);  // root, 3 boxes, 6 leaves
  for (const auto& rec : out.roots[0].receipt.records) EXPECT_EQ(rec.kind, Kind::kPlace);
  EXPECT_EQ(total_runs(), 10);
  EXPECT_EQ(root_fragment()->height, 64 * 60);
  commit();

  const std::uint64_t turn = store.table.turn;
  open_layout_session(store);
  JobResult again = run();
  ASSERT_TRUE(again.ok());
  EXPECT_TRUE(again.value().roots.empty());
  EXPECT_EQ(store.table.turn, turn);
  EXPECT_EQ(total_runs(), 10);
  commit();
}

TEST_F(JobTest, OneChangedLeafRelaysOutItsAncestorsOnlyAndTheReceiptListsTheChanges) {
  build(3, 2);
  ASSERT_TRUE(run().ok());
  commit();
  runs.clear();

  open_layout_session(store);
  const NodeKey leaf = leaves_[2];  // the first leaf of the second box
  set_node_style(store, leaf, std::make_shared<const LayoutStyle>(tall(25)));
  JobResult result = run();
  ASSERT_TRUE(result.ok());
  const LayoutOutcome& out = result.value();
  // The leaf, its box and the root ran again; every other box and leaf
  // answered from the cache.
  EXPECT_EQ(runs,
            (std::map<std::uint32_t, int>{{leaf.index, 1}, {boxes[1].index, 1}, {root.index, 1}}));
  EXPECT_EQ(root_fragment()->height, 64 * 75);
  ASSERT_EQ(out.roots.size(), 1u);
  const auto k = kinds(out.roots[0].receipt);
  EXPECT_NE(std::find(k.begin(), k.end(), std::make_pair(Kind::kUpdate, leaf.index)), k.end());
  EXPECT_NE(std::find(k.begin(), k.end(), std::make_pair(Kind::kUpdate, boxes[1].index)), k.end());
  // The third box moved down by 15 pt; nothing in the first box changed.
  EXPECT_NE(std::find(k.begin(), k.end(), std::make_pair(Kind::kMove, boxes[2].index)), k.end());
  for (const auto& [kind, index] : k) {
    EXPECT_NE(index, boxes[0].index);
    EXPECT_NE(index, leaves_[0].index);
  }
  commit();
}

TEST_F(JobTest, AChangeWhoseAnswersComeOutTheSameIsAbsorbedAtTheNode) {
  build(2, 2);
  ASSERT_TRUE(run().ok());
  commit();
  runs.clear();

  open_layout_session(store);
  // The stack solver does not read tags, so the leaf's answer stays as it
  // was.
  const NodeKey leaf = leaves_[1];
  set_node_tag(store, leaf, 7);
  const FragmentId root_before = *store.root_fragment;
  JobResult result = run();
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(result.value().nodes_kept, 1u);
  EXPECT_EQ(result.value().roots_laid_out, 0u);
  EXPECT_TRUE(result.value().roots.empty());
  EXPECT_EQ(runs, (std::map<std::uint32_t, int>{{leaf.index, 1}}));
  EXPECT_EQ(*store.root_fragment, root_before);
  commit();

  // The leaf's box still shows the leaf's older fragment: the next time its
  // parent asks, the box is laid out again rather than answered from the
  // cache, and shows the newer one.
  runs.clear();
  open_layout_session(store);
  set_node_style(store, leaves_[2], std::make_shared<const LayoutStyle>(tall(15)));
  ASSERT_TRUE(run().ok());
  EXPECT_EQ(runs[boxes[0].index], 1);
  const FragmentId box = root_fragment()->children.at(0).fragment;
  EXPECT_EQ(fragment_read(*store.pages, box)->children.at(1).fragment,
            *store.logs.find(leaf)->own_fragment);
  commit();

  // A second change to the same leaf that does change its height goes up.
  open_layout_session(store);
  set_node_style(store, leaf, std::make_shared<const LayoutStyle>(tall(30)));
  ASSERT_TRUE(run().ok());
  EXPECT_EQ(root_fragment()->height, 64 * (10 + 30 + 15 + 10));
  commit();
}

// Sizes and placements of a laid-out tree.
std::string shape_of(LayoutStore& store, FragmentId id) {
  const auto f = fragment_read(*store.pages, id);
  std::string out = std::to_string(f->width) + "x" + std::to_string(f->height) + "[";
  for (std::uint32_t i = 0; i < f->children.size(); ++i) {
    const ChildEntry c = f->children.at(i);
    out +=
        std::to_string(c.x) + "," + std::to_string(c.y) + " " + shape_of(store, c.fragment) + ";";
  }
  return out + "]";
}

// A leaf grown by 15 pt: the absorption at its box ends at the box's
// changed fragment, and the root, laid out next, finds that fragment in the
// box's cache. Logging it, the box takes the stamp of the layout that made
// it (the stamp its leaves were logged under) instead of replaying its old
// log, so that a later change under the box that keeps its answers stops at
// the leaf.
TEST_F(JobTest, AnAnswerAFailedAbsorptionLeftKeepsTheStampOfItsLayout) {
  build(3, 2);
  ASSERT_TRUE(run().ok());
  commit();

  open_layout_session(store);
  set_node_style(store, leaves_[2], std::make_shared<const LayoutStyle>(tall(25)));
  JobResult result = run();
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(result.value().nodes_kept, 0u);
  EXPECT_EQ(result.value().roots_laid_out, 1u);
  EXPECT_EQ(store.pending_answers.live(), 0u);  // the job's own
  Harness fresh;
  fresh.build(3, 2);
  set_node_style(fresh.store, fresh.leaves_[2], std::make_shared<const LayoutStyle>(tall(25)));
  ASSERT_TRUE(fresh.run().ok());
  EXPECT_EQ(shape_of(store, *store.root_fragment),
            shape_of(fresh.store, *fresh.store.root_fragment));
  const AnswerLog* box = store.logs.find(boxes[1]);
  EXPECT_EQ(box->own_fragment, root_fragment()->children.at(1).fragment);
  for (const NodeKey leaf : {leaves_[2], leaves_[3]})
    EXPECT_EQ(store.logs.find(leaf)->asker_stamp, box->own_stamp);
  commit();

  runs.clear();
  open_layout_session(store);
  set_node_tag(store, leaves_[3], 7);
  JobResult again = run();
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again.value().nodes_kept, 1u);
  EXPECT_EQ(again.value().nodes_redone, 1u);
  EXPECT_EQ(runs, (std::map<std::uint32_t, int>{{leaves_[3].index, 1}}));
  commit();
}

TEST_F(JobTest, AJobGivenOneUnitAPollEndsWhereAnUnlimitedOneDoes) {
  build(4, 40);  // more than 32 dirty keys and more than 256 receipt records
  JobResult slow = run(1);
  ASSERT_TRUE(slow.ok());
  const std::size_t records = slow.value().roots[0].receipt.records.size();
  EXPECT_EQ(records, 1u + 4 + 160);
  const std::int32_t height = root_fragment()->height;
  commit();

  Harness other;
  other.build(4, 40);
  JobResult fast = other.run();
  ASSERT_TRUE(fast.ok());
  EXPECT_EQ(fast.value().roots[0].receipt.records.size(), records);
  EXPECT_EQ(other.root_fragment()->height, height);
  other.commit();
}

TEST_F(JobTest, WithNoBudgetAJobWithRootsIsPendingAtItsFirstPoll) {
  build(1, 1);
  const LayoutRoot roots[] = {{root_space, root, 0}};
  StepBudget budget{0, 0};
  LayoutJob job(store, roots, budget);
  EXPECT_FALSE(job.poll().has_value());
  EXPECT_TRUE(store.job_running);
  budget.remaining = 1'000'000;
  EXPECT_TRUE(job.poll().has_value());
  EXPECT_FALSE(store.job_running);
}

TEST_F(JobTest, ARefusedJobRolledBackLeavesThePreviousLayoutWhole) {
  build(2, 2);
  ASSERT_TRUE(run().ok());
  commit();
  const FragmentId root_before = *store.root_fragment;
  const std::int32_t height = root_fragment()->height;
  const LayoutSlot slot_before = *store.layout_slots.find(node_map_key(root));

  open_layout_session(store);
  set_node_style(store, leaves_[0], std::make_shared<const LayoutStyle>(tall(50)));
  LayoutStyle refusing;
  refusing.order = 99;
  set_node_style(store, boxes[1], std::make_shared<const LayoutStyle>(refusing));
  JobResult result = run();
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().tag, LayoutRefusal::Tag::UnsupportedSpace);
  EXPECT_FALSE(store.job_running);
  EXPECT_TRUE(store.new_turn);
  rollback();

  EXPECT_EQ(*store.root_fragment, root_before);
  EXPECT_EQ(root_fragment()->height, height);
  const LayoutSlot* slot = store.layout_slots.find(node_map_key(root));
  ASSERT_NE(slot, nullptr);
  EXPECT_EQ(slot->fragment, slot_before.fragment);
  EXPECT_EQ(slot->space, slot_before.space);
  runs.clear();
  open_layout_session(store);
  ASSERT_TRUE(run().ok());
  EXPECT_TRUE(runs.empty());
  commit();
}

TEST_F(JobTest, QuestionsTheTreeCannotServeAreRefusedInOrder) {
  const struct {
    const char* what;
    std::uint8_t writing_mode;
    bool columns;
    LayoutRefusal expected;
  } cases[] = {
      {"writing mode 3", 3, false, LayoutRefusal::of(LayoutRefusal::Tag::UnsupportedWritingMode)},
      {"a box with columns", 0, true, LayoutRefusal::unlinked_solver("columns")},
      {"writing mode first", 3, true,
       LayoutRefusal::of(LayoutRefusal::Tag::UnsupportedWritingMode)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    LayoutStore local;
    open_layout_session(local);
    LayoutStyle style;
    if (c.columns) {
      style.multi_column.emplace();
      style.multi_column->count = 2;
    }
    const NodeKey node = insert_node_with_style(local, std::nullopt, style);
    Space space = root_space;
    space.writing_mode = c.writing_mode;
    const LayoutRoot roots[] = {{space, node, 0}};
    StepBudget budget{1'000'000, 0};
    LayoutJob job(local, roots, budget);
    auto result = job.poll();
    ASSERT_TRUE(result.has_value());
    ASSERT_FALSE(result->ok());
    EXPECT_EQ(result->error(), c.expected);
    while (!rollback_session_step(local)) {
    }
  }
}

// The root asks its child one layout question per space in turn; the
// child's fast path declines every question and counts them.
class ProbeSolver final : public Solver {
 public:
  ProbeSolver(const SolverQuestion& q, const std::vector<Space>& spaces, int& fast_calls)
      : question_(q), spaces_(spaces), fast_calls_(fast_calls) {}
  bool supports_simple_inline() override { return true; }
  ShortcutAnswer simple_inline(const SolverQuestion&, SolverContext&, SimpleInlineScope&,
                               StepBudget&) override {
    ++fast_calls_;
    return {};
  }
  SolverAnswer step(SolverContext& context, StepBudget& budget) override {
    budget.charge();
    if (asked_ > 0) context.store.release_fragment(context.answer.fragment());
    const auto children = context.tree.node_children(question_.node);
    if (!children.empty() && asked_ < spaces_.size()) {
      SolverQuestion q;
      q.node = children[0];
      q.space = spaces_[asked_++];
      return SolverAnswer::ask(q);
    }
    Fragment f;
    f.node = question_.node;
    return SolverAnswer::done_fragment(context.store.commit_fragment(
        question_.space, context.tree.node_subtree_summary(question_.node), std::move(f), {}));
  }

 private:
  SolverQuestion question_;
  const std::vector<Space>& spaces_;
  int& fast_calls_;
  std::size_t asked_ = 0;
};

// A declined fast path keeps the node off it for the rest of the pass,
// except after a question with a min-content availability.
TEST(FastPathExclusion, AMinContentQuestionLeavesTheNodeOnTheFastPath) {
  using K = SpaceAvailable::Kind;
  const struct {
    K inline_kind;
    K block_kind;
    int fast_calls;  // of two questions in two spaces
  } cases[] = {
      {K::Definite, K::MaxContent, 1},
      {K::MaxContent, K::Definite, 1},
      {K::MinContent, K::MaxContent, 2},
      {K::Definite, K::MinContent, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.inline_kind) * 10 + static_cast<int>(c.block_kind));
    std::vector<Space> spaces(2);
    for (std::size_t i = 0; i < spaces.size(); ++i) {
      spaces[i].inline_available = {c.inline_kind, 64 * 100};
      spaces[i].block_available = {c.block_kind, 64 * 50};
      spaces[i].block_basis = 64 * 50;
      spaces[i].measure_key = i + 1;  // two questions the cache keeps apart
    }
    int fast_calls = 0;
    LayoutStore store;
    auto make =
        [&](const SolverQuestion& q) -> support::Result<std::unique_ptr<Solver>, LayoutRefusal> {
      return std::unique_ptr<Solver>(std::make_unique<ProbeSolver>(q, spaces, fast_calls));
    };
    store.links = SolverLinks::with(make, make);
    open_layout_session(store);
    const NodeKey root = insert_node_with_style(store, std::nullopt, LayoutStyle{});
    // A percentage height: the child's layout depends on its block axis, so
    // masking keeps the block availability.
    LayoutStyle child;
    child.height = StyleLength::fraction(0.5f);
    insert_node_with_style(store, root, child);
    Space root_space;
    root_space.inline_available = {K::Definite, 64 * 100};
    const LayoutRoot roots[] = {{root_space, root, 0}};
    StepBudget budget{1'000'000, 0};
    LayoutJob job(store, roots, budget);
    auto result = job.poll();
    ASSERT_TRUE(result && result->ok());
    // The root's own question is the first call.
    EXPECT_EQ(fast_calls, 1 + c.fast_calls);
    while (!commit_session_step(store)) {
    }
  }
}

// A leaf absorbing a change under a chain of askers: one level more from
// 127 to 128 askers costs one unit in the depth walk, one in the walk
// above, and one in each of the registration's two asker walks.
TEST_F(JobTest, AbsorptionUnderALongChainTakesItsWalksUnits) {
  std::uint32_t used[2] = {0, 0};
  for (const std::uint32_t depth : {127u, 128u}) {
    Harness h;
    open_layout_session(h.store);
    h.root = insert_node_with_style(h.store, std::nullopt, LayoutStyle{});
    NodeKey at = h.root;
    for (std::uint32_t i = 1; i < depth; ++i)
      at = insert_node_with_style(h.store, at, LayoutStyle{});
    const NodeKey leaf = insert_node_with_style(h.store, at, tall(10));
    ASSERT_TRUE(h.run().ok());
    h.commit();
    open_layout_session(h.store);
    set_node_tag(h.store, leaf, 3);
    const LayoutRoot roots[] = {{h.root_space, h.root, 0}};
    StepBudget budget{1'000'000, 0};
    LayoutJob job(h.store, roots, budget);
    auto result = job.poll();
    ASSERT_TRUE(result && result->ok());
    EXPECT_EQ(result->value().nodes_kept, 1u);
    used[depth - 127] = budget.used;
    h.commit();
  }
  EXPECT_EQ(used[1] - used[0], 4u);
}

TEST(JobWalks, TheirBudgetUnitsFollowTheirLengths) {
  LayoutStore store;
  NodeKey node = insert_node_with_style(store, std::nullopt, LayoutStyle{});
  for (int i = 0; i < 130; ++i) node = insert_node_with_style(store, node, LayoutStyle{});
  StepBudget budget{100, 0};
  DepthWalk depth(node);
  EXPECT_EQ(depth.step(store.table, budget), 130u);
  EXPECT_EQ(budget.used, 2u);  // one unit per 64 steps
  StepBudget none{0, 0};
  DepthWalk waiting(node);
  EXPECT_FALSE(waiting.step(store.table, none));
  EXPECT_EQ(DepthWalk(node.anonymous()).step(store.table, budget), 131u);

  std::vector<NodeKey> keys(33, NodeKey{999, 0});
  StepBudget walk{100, 0};
  DependentsWalk dependents(keys);
  EXPECT_TRUE(dependents.step(store, walk));
  EXPECT_EQ(walk.used, 2u);  // one unit per 32 keys
}

TEST_F(JobTest, ARootListedTwiceIsLaidOutOnce) {
  build(1, 1);
  const LayoutRoot roots[] = {{root_space, root, 0}, {root_space, root, 0}};
  StepBudget budget{1'000'000, 0};
  LayoutJob job(store, roots, budget);
  auto result = job.poll();
  ASSERT_TRUE(result && result->ok());
  EXPECT_EQ(result->value().roots_laid_out, 1u);
  EXPECT_EQ(runs[root.index], 1);
  commit();
}

TEST_F(JobTest, AWiderRootSpaceLaysTheRootOutAgain) {
  build(1, 1);
  ASSERT_TRUE(run().ok());
  commit();
  open_layout_session(store);
  root_space.inline_available.value = kWidth / 2;
  root_space.inline_basis = kWidth / 2;
  JobResult result = run();
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(result.value().roots_laid_out, 1u);
  EXPECT_EQ(root_fragment()->width, kWidth / 2);
  commit();
}

TEST_F(JobTest, MeasuredLeavesAreMeasuredOnceAndAnsweredFromTheCacheAfterwards) {
  open_layout_session(store);
  root = insert_node_with_style(store, std::nullopt, LayoutStyle{});
  const NodeKey other = insert_node_with_style(store, root, tall(10));
  const NodeKey leaf = insert_node_with_style(store, root, LayoutStyle{});
  auto measurer = std::make_shared<fakes::FakeMeasuredLeaf>();
  measurer->klass = 1;
  measurer->answer.inline_size = 64 * 50;
  measurer->answer.block_size = 64 * 20;
  measurer->answer.min_content = 64 * 30;
  measurer->answer.max_content = 64 * 50;
  measurer->answer.block_at_min = measurer->answer.block_at_max = 64 * 20;
  measurer->answer.natural = true;
  set_node_content(store, leaf, measurer);
  ASSERT_TRUE(run().ok());
  EXPECT_EQ(root_fragment()->height, 64 * 30);
  EXPECT_EQ(measurer->asked.size(), 1u);
  commit();

  // A change beside the leaf lays the root out again; the leaf's answer
  // comes from the node cache.
  open_layout_session(store);
  set_node_style(store, other, std::make_shared<const LayoutStyle>(tall(15)));
  ASSERT_TRUE(run().ok());
  EXPECT_EQ(root_fragment()->height, 64 * 35);
  EXPECT_EQ(measurer->asked.size(), 1u);
  commit();
}

// A custom solver hook builds every solver it does not decline; while its
// gate is open the pass keeps no finished solver, with the gate closed
// finished ones are offered to the pool again.
TEST_F(JobTest, AnOpenCustomHookBuildsTheSolversItDoesNotDecline) {
  for (const bool open : {true, false}) {
    SCOPED_TRACE(open);
    Harness h;
    int resets = 0;
    std::map<std::uint32_t, int> hooked;
    h.store.links = SolverLinks::with(
        [&](const SolverQuestion& q) -> support::Result<std::unique_ptr<Solver>, LayoutRefusal> {
          return std::unique_ptr<Solver>(std::make_unique<StackSolver>(q, h.runs, &resets));
        },
        nullptr);
    h.store.custom_solver.gate = [open] { return open; };
    h.store.custom_solver.build =
        [&](const SolverQuestion& q) -> std::optional<CustomSolverHook::Made> {
      if (h.store.table.live(q.node).children.empty()) return std::nullopt;  // leaves declined
      return CustomSolverHook::Made(
          std::unique_ptr<Solver>(std::make_unique<StackSolver>(q, hooked, &resets)));
    };
    h.build(3, 2);
    ASSERT_TRUE(h.run().ok());
    EXPECT_EQ(h.root_fragment()->height, 64 * 60);
    int built = 0;
    for (const auto& [k, v] : hooked) built += v;
    EXPECT_EQ(built, 4);           // the root and its three boxes
    EXPECT_EQ(h.total_runs(), 6);  // the leaves
    if (open) {
      EXPECT_EQ(resets, 0);
    } else {
      EXPECT_GT(resets, 0);
    }
    h.commit();
  }
}

// Whether an earlier fragment still stands is answered from the node's own
// stamps and its subtree's change epoch: a change two levels down shows at
// the top without walking the tree, and a box beside it stays standing.
TEST(FragmentStanding, AChangeBelowAFragmentShowsAtEveryAncestorAndNowhereElse) {
  LayoutStore store;
  const NodeKey root = insert_node_with_style(store, std::nullopt, LayoutStyle{});
  const NodeKey a = insert_node_with_style(store, root, LayoutStyle{});
  const NodeKey b = insert_node_with_style(store, a, LayoutStyle{});
  const NodeKey c = insert_node_with_style(store, b, tall(10));
  const NodeKey d = insert_node_with_style(store, root, tall(10));
  StoreCell& cell = *store.cell;
  auto commit = [&](NodeKey node, std::vector<FragmentId> children, bool unshaped = false) {
    Fragment f;
    f.node = node;
    f.unshaped.flag = unshaped ? 1 : 0;
    std::vector<ChildEntry> entries;
    for (FragmentId child : children) entries.push_back({0, 0, child});
    return cell.commit_fragment(Space{}, store.table.node_subtree_summary(node), std::move(f),
                                entries);
  };
  auto tree = [&](std::map<std::uint32_t, FragmentId>& out) {
    out[c.index] = commit(c, {});
    cell.retain_fragment(out[c.index]);
    out[b.index] = commit(b, {out[c.index]});
    cell.retain_fragment(out[b.index]);
    out[a.index] = commit(a, {out[b.index]});
  };
  std::map<std::uint32_t, FragmentId> before;
  tree(before);
  const FragmentId beside = commit(d, {});
  store.new_turn = true;  // as after a job

  struct Case {
    const char* name;
    NodeKey node;
    bool standing_before, standing_after;
  };
  const Case cases[] = {{"the parent of the change", b, true, false},
                        {"two levels up", a, true, false},
                        {"the box beside", d, true, true}};
  for (const Case& k : cases)
    EXPECT_EQ(cell.node_unchanged_since(k.node, k.node == d ? beside : before[k.node.index]),
              k.standing_before)
        << k.name;
  set_node_style(store, c, std::make_shared<const LayoutStyle>(tall(20)));
  for (const Case& k : cases)
    EXPECT_EQ(cell.node_unchanged_since(k.node, k.node == d ? beside : before[k.node.index]),
              k.standing_after)
        << k.name;

  // Fragments made after the change stand; one over unshaped text does not.
  std::map<std::uint32_t, FragmentId> after;
  tree(after);
  EXPECT_TRUE(cell.node_unchanged_since(a, after[a.index]));
  const FragmentId unshaped_leaf = commit(c, {}, true);
  cell.retain_fragment(after[b.index]);
  EXPECT_FALSE(cell.node_unchanged_since(b, commit(b, {unshaped_leaf})));
}

}  // namespace
}  // namespace telso
