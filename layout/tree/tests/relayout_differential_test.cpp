// Incremental relayout against the plain way: after every session of
// random edits, the tree laid out incrementally (cache, absorption,
// receipts, roll-back of some sessions) equals the same tree laid out from
// scratch in a fresh store.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "layout/block/block_solver.h"
#include "layout/flex/flex_solver.h"
#include "layout/tree/fragment_arena.h"
#include "layout/tree/layout_job.h"
#include "layout/tree/session_drains.h"

namespace telso {
namespace {

// The block solver, counting the earlier layouts it continues and the
// answers of its fast path; with `resumes` off it takes none up, and every
// layout runs in full; with `fast_paths` off every box takes the general
// path; with `stops` off a continued layout is told every child changed.
struct ResumeCount {
  bool resumes = true;
  bool fast_paths = true;
  bool stops = true;
  int accepted = 0;
  int fast_answers = 0;
  // The budget units the steps of one node's solvers took.
  std::optional<NodeKey> watched;
  std::uint32_t watched_units = 0;
};

class CountingSolver final : public Solver {
 public:
  CountingSolver(std::unique_ptr<Solver> inner, std::shared_ptr<ResumeCount> count, NodeKey node)
      : inner_(std::move(inner)), count_(std::move(count)), node_(node) {}
  void record_reuse(const ReuseSink& sink) override { inner_->record_reuse(sink); }
  bool resume_from(const ResumeRequest& request) override {
    ResumeRequest r = request;
    if (!count_->stops) {
      r.changed_first = 0;
      r.changed_end = ResumeRequest::kAllChildren;
    }
    if (!count_->resumes || !inner_->resume_from(r)) return false;
    ++count_->accepted;
    return true;
  }
  bool reset_for_pool() override { return inner_->reset_for_pool(); }
  bool reconfigure(const SolverQuestion& q) override {
    node_ = q.node;
    return inner_->reconfigure(q);
  }
  ShortcutAnswer shortcut(const SolverQuestion& q, SolverContext& c, StepBudget& b) override {
    return inner_->shortcut(q, c, b);
  }
  bool supports_simple_inline() override {
    return count_->fast_paths && inner_->supports_simple_inline();
  }
  ShortcutAnswer simple_inline(const SolverQuestion& q, SolverContext& c, SimpleInlineScope& s,
                               StepBudget& b) override {
    const ShortcutAnswer answer = inner_->simple_inline(q, c, s, b);
    if (answer.code == ShortcutAnswer::kHandled) ++count_->fast_answers;
    return answer;
  }
  SolverAnswer step(SolverContext& c, StepBudget& b) override {
    const std::uint32_t used = b.used;
    SolverAnswer answer = inner_->step(c, b);
    if (count_->watched == node_) count_->watched_units += b.used - used;
    return answer;
  }

 private:
  std::unique_ptr<Solver> inner_;
  std::shared_ptr<ResumeCount> count_;
  NodeKey node_;
};

SolverConstructor counted(SolverConstructor made, std::shared_ptr<ResumeCount> count) {
  return [made = std::move(made), count = std::move(count)](
             const SolverQuestion& q) -> support::Result<std::unique_ptr<Solver>, LayoutRefusal> {
    auto inner = made(q);
    if (!inner.ok()) return inner;
    return std::unique_ptr<Solver>(
        std::make_unique<CountingSolver>(std::move(inner.value()), count, q.node));
  };
}

SolverLinks links(std::shared_ptr<ResumeCount> count = std::make_shared<ResumeCount>()) {
  return SolverLinks::with(
      counted(&block::BlockSolver::construct, std::move(count)),
      [](const SolverQuestion&) -> support::Result<std::unique_ptr<Solver>, LayoutRefusal> {
        return support::Err{LayoutRefusal::unlinked_solver("flex")};
      });
}

Space root_space() {
  Space s;
  s.inline_basis = 64 * 500;
  s.inline_available = {SpaceAvailable::Kind::Definite, 64 * 500};
  return s;
}

// Lays the root out and closes the session; `outcome` takes the job's.
std::optional<FragmentId> lay_out(LayoutStore& store, NodeKey root,
                                  const Space& space = root_space(),
                                  LayoutOutcome* outcome = nullptr) {
  const LayoutRoot roots[] = {{space, root, 0}};
  StepBudget budget{1'000'000, 0};
  LayoutJob job(store, roots, budget);
  auto result = job.poll();
  EXPECT_TRUE(result && result->ok());
  if (outcome && result && result->ok()) *outcome = std::move(result->value());
  while (!close_session_step(store)) {
  }
  return store.root_fragment;
}

// "w x h" and each child as "@x,y" with its own description. A child whose
// change was absorbed keeps its parent's placement, and the dependents map
// holds its newer fragment (ids are never reused, so the larger is newer).
std::string describe(LayoutStore& store, FragmentId id) {
  const auto f = fragment_read(*store.pages, id);
  std::string out = std::to_string(f->width) + "x" + std::to_string(f->height);
  if (f->children.size() == 0) return out;
  out += "[";
  for (std::uint32_t i = 0; i < f->children.size(); ++i) {
    const ChildEntry c = f->children.at(i);
    FragmentId child = c.fragment;
    const NodeKey node = fragment_read(*store.pages, child)->node;
    if (const DependentsEntry* e = store.dependents.find(node); e && e->fragment)
      child = std::max(child, *e->fragment);
    out +=
        "@" + std::to_string(c.x) + "," + std::to_string(c.y) + " " + describe(store, child) + ";";
  }
  return out + "]";
}

// The same tree in a fresh store.
NodeKey copy_tree(LayoutStore& from, NodeKey node, LayoutStore& to, std::optional<NodeKey> parent) {
  const NodeKey made = insert_node_with_style(to, parent, *from.table.live(node).style);
  for (NodeKey child : std::vector<NodeKey>(from.table.live(node).children))
    copy_tree(from, child, to, made);
  return made;
}

// With `absolute` off, no box leaves the flow, so that the fast path can
// take whole subtrees.
LayoutStyle random_style(std::mt19937& rng, bool absolute) {
  LayoutStyle s;
  switch (rng() % 4) {
    case 0:
      s.height = StyleLength::points(static_cast<float>(5 + rng() % 30));
      break;
    case 1:
      s.padding[0] = StyleLength::points(static_cast<float>(rng() % 6));
      s.padding[3] = StyleLength::points(static_cast<float>(rng() % 6));
      break;
    case 2:
      s.margin[0] = StyleLength::points(static_cast<float>(rng() % 8));
      s.margin[2] = StyleLength::points(static_cast<float>(rng() % 8));
      break;
    default:
      break;
  }
  if (rng() % 5 == 0) s.width = StyleLength::points(static_cast<float>(50 + rng() % 300));
  if (rng() % 3 == 0) s.display = 3;  // a formatting context of its own
  if (rng() % 8 == 0) {
    s.position_type = absolute && rng() % 2 == 0 ? 2 : 1;
    s.inset[0] = StyleLength::points(static_cast<float>(rng() % 10));
  }
  return s;
}

// A margin that collapses through its parent's end moves the parent's next
// sibling although the parent's own size stays the same.
TEST(RelayoutMargins, AMarginCollapsingThroughABoxMovesItsNextSibling) {
  LayoutStore store;
  store.links = links();
  open_session(store);
  const NodeKey root = insert_node_with_style(store, std::nullopt, LayoutStyle{});
  const NodeKey box = insert_node_with_style(store, root, LayoutStyle{});
  LayoutStyle inner;
  inner.height = StyleLength::points(10);
  inner.margin[2] = StyleLength::points(5);
  const NodeKey last = insert_node_with_style(store, box, inner);
  insert_node_with_style(store, root, LayoutStyle{});
  ASSERT_TRUE(lay_out(store, root));
  EXPECT_EQ(fragment_read(*store.pages, *store.root_fragment)->children.at(1).y, 64 * 15);

  open_session(store);
  inner.margin[2] = StyleLength::points(20);
  set_node_style(store, last, std::make_shared<const LayoutStyle>(inner));
  ASSERT_TRUE(lay_out(store, root));
  EXPECT_EQ(fragment_read(*store.pages, *store.root_fragment)->children.at(1).y, 64 * 30);
}

class RelayoutDifferential : public ::testing::TestWithParam<std::tuple<std::uint32_t, bool>> {};

TEST_P(RelayoutDifferential, IncrementalLayoutsEqualLayoutsFromScratch) {
  const auto [seed, absolute] = GetParam();
  std::mt19937 rng(seed);
  LayoutStore store;
  const auto count = std::make_shared<ResumeCount>();
  store.links = links(count);
  open_session(store);
  const NodeKey root = insert_node_with_style(store, std::nullopt, LayoutStyle{});
  std::vector<NodeKey> nodes{root};
  for (int i = 0; i < 60; ++i) {
    const NodeKey parent = nodes[rng() % nodes.size()];
    nodes.push_back(insert_node_with_style(store, parent, random_style(rng, absolute)));
  }
  ASSERT_TRUE(lay_out(store, root));

  for (int session = 0; session < 120; ++session) {
    const std::vector<NodeKey> before = nodes;
    const bool roll_back = rng() % 4 == 0;
    open_session(store);
    const int edits = 1 + static_cast<int>(rng() % 3);
    for (int e = 0; e < edits; ++e) {
      const NodeKey node = nodes[1 + rng() % (nodes.size() - 1)];
      switch (rng() % 5) {
        case 0:
        case 1:
          set_node_style(store, node,
                         std::make_shared<const LayoutStyle>(random_style(rng, absolute)));
          break;
        case 4:
          // Absorbed where it happens: the solvers do not read tags.
          set_node_tag(store, node, rng());
          break;
        case 2:
          nodes.push_back(insert_node_with_style(store, node, random_style(rng, absolute)));
          break;
        default:
          if (store.table.live(node).children.empty()) {
            remove_node(store, node);
            nodes.erase(std::find(nodes.begin(), nodes.end(), node));
          }
          break;
      }
    }
    if (roll_back) {
      // A session laid out and then rolled back leaves the previous layout
      // for the next one to start from.
      const LayoutRoot roots[] = {{root_space(), root, 0}};
      StepBudget budget{1'000'000, 0};
      {
        LayoutJob job(store, roots, budget);
        ASSERT_TRUE(job.poll());
      }
      while (!rollback_session_drain_step(store)) {
      }
      nodes = before;
      open_session(store);
    }
    const std::optional<FragmentId> incremental = lay_out(store, root);
    ASSERT_TRUE(incremental);

    // The general path only, from scratch.
    LayoutStore fresh;
    const auto general = std::make_shared<ResumeCount>();
    general->fast_paths = false;
    fresh.links = links(general);
    open_session(fresh);
    const NodeKey fresh_root = copy_tree(store, root, fresh, std::nullopt);
    const std::optional<FragmentId> scratch = lay_out(fresh, fresh_root);
    ASSERT_TRUE(scratch);
    ASSERT_EQ(describe(store, *incremental), describe(fresh, *scratch)) << "session " << session;
  }
  // The boxes of their own formatting context continued earlier layouts,
  // and the fast path answered others.
  EXPECT_GT(count->accepted, 0);
  EXPECT_GT(count->fast_answers, 0);
}

// One changed child among the 40 of a box laid out before, then the box
// laid out again, continuing its earlier layout or in full. A continued
// layout places the other children from the answers the tree holds without
// asking them; when the changed child keeps its height, the next child lands
// where it was and the children after it take their earlier placements
// without even a look in the tree's cache (their answer logs keep the
// asker's earlier epoch), unless the box is told every child changed. The
// result is a layout in full's either way.
TEST(BlockResumption, AContinuedLayoutEndsWhereALayoutInFullEnds) {
  struct Outcome {
    std::string shape;
    int accepted = 0;
    std::uint32_t questions = 0;
    int kept_epochs = 0;  // of the 21 children after child 18
  };
  const auto relayout = [](bool same_height, bool resumes, bool stops) {
    LayoutStore store;
    const auto count = std::make_shared<ResumeCount>();
    count->resumes = resumes;
    count->stops = stops;
    count->fast_paths = false;  // every box through its steps, continued or not
    store.links = links(count);
    open_session(store);
    const NodeKey root = insert_node_with_style(store, std::nullopt, LayoutStyle{});
    std::vector<NodeKey> children;
    const auto style = [](int i) {
      LayoutStyle s;
      s.height = StyleLength::points(static_cast<float>(5 + i % 7));
      s.margin[0] = StyleLength::points(static_cast<float>(i % 3));
      return s;
    };
    for (int i = 0; i < 40; ++i) {
      children.push_back(insert_node_with_style(store, root, style(i)));
      insert_node_with_style(store, children.back(), LayoutStyle{});
    }
    EXPECT_TRUE(lay_out(store, root));
    open_session(store);
    LayoutStyle changed = same_height ? style(17) : LayoutStyle{};
    if (same_height)
      changed.width = StyleLength::points(120);
    else
      changed.height = StyleLength::points(50);
    set_node_style(store, children[17], std::make_shared<const LayoutStyle>(changed));
    std::vector<Epoch> before;
    for (const NodeKey c : children) before.push_back(store.logs.find(c)->asker_epoch);
    LayoutOutcome job;
    Outcome out;
    const std::optional<FragmentId> laid_out = lay_out(store, root, root_space(), &job);
    EXPECT_TRUE(laid_out);
    out.shape = describe(store, *laid_out);
    out.accepted = count->accepted;
    out.questions = job.counters.questions;
    for (std::size_t c = 19; c < children.size(); ++c)
      out.kept_epochs += store.logs.find(children[c])->asker_epoch == before[c] ? 1 : 0;
    return out;
  };
  const struct {
    const char* name;
    bool same_height;
    bool resumes;
    bool stops;
    int accepted;
    std::uint32_t min_questions;
    std::uint32_t max_questions;
    std::optional<int> kept_epochs;
  } cases[] = {
      // The changed child and its own child only.
      {"taller child, continued", false, true, true, 1, 0, 3, {}},
      {"taller child, in full", false, false, true, 0, 40, ~0u, {}},
      {"same height, continued", true, true, true, 1, 0, ~0u, 21},
      {"same height, continued, told every child changed", true, true, false, 1, 0, ~0u, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome out = relayout(c.same_height, c.resumes, c.stops);
    EXPECT_EQ(out.shape, relayout(c.same_height, false, false).shape);
    EXPECT_EQ(out.accepted, c.accepted);
    EXPECT_GE(out.questions, c.min_questions);
    EXPECT_LE(out.questions, c.max_questions);
    if (c.kept_epochs) {
      EXPECT_EQ(out.kept_epochs, *c.kept_epochs);
    }
  }
}

// A box laid out again keeps its previous list where its children stand:
// the chunk of 32 entries before the changed child is shared with the
// previous fragment (it holds its fragments once for both), the chunk
// holding the changed child is copied (its fragments held once more).
TEST(ChildListReuse, ABoxLaidOutAgainSharesTheChunksOfChildrenThatStand) {
  LayoutStore store;
  const auto count = std::make_shared<ResumeCount>();
  count->fast_paths = false;
  store.links = links(count);
  open_session(store);
  const NodeKey root = insert_node_with_style(store, std::nullopt, LayoutStyle{});
  std::vector<NodeKey> children;
  for (int i = 0; i < 100; ++i) {
    LayoutStyle s;
    s.height = StyleLength::points(10);
    children.push_back(insert_node_with_style(store, root, s));
  }
  const std::optional<FragmentId> first = lay_out(store, root);
  ASSERT_TRUE(first);
  retain_fragment(*store.pages->borrow_mut(), *first);
  open_session(store);
  LayoutStyle wider;
  wider.height = StyleLength::points(10);
  wider.width = StyleLength::points(50);
  set_node_style(store, children[50], std::make_shared<const LayoutStyle>(wider));
  const std::optional<FragmentId> second = lay_out(store, root);
  ASSERT_TRUE(second && *second != *first);
  const auto before = fragment_read(*store.pages, *first);
  const auto after = fragment_read(*store.pages, *second);
  ASSERT_EQ(after->children.size(), 100u);
  for (std::uint32_t i = 0; i < 100; ++i) {
    if (i == 50) continue;
    EXPECT_EQ(after->children.at(i), before->children.at(i)) << i;
  }
  const std::uint32_t shared = fragment_references(*store.pages, after->children.at(10).fragment);
  const std::uint32_t copied = fragment_references(*store.pages, after->children.at(40).fragment);
  EXPECT_EQ(copied, shared + 1);
  release_fragment(*store.pages, *first);
}

// The boxes a fast path lays out inside its call are answered from the
// tree's cache afterwards, as if each had been asked: once one leaf changes,
// the general path asks only the boxes on the changed branch.
TEST(FastPathRecords, BoxesLaidOutInsideAFastPathCallAreCachedForTheirContainer) {
  LayoutStore store;
  const auto count = std::make_shared<ResumeCount>();
  count->resumes = false;
  store.links = links(count);
  open_session(store);
  const NodeKey root = insert_node_with_style(store, std::nullopt, LayoutStyle{});
  std::vector<NodeKey> sections;
  std::vector<NodeKey> leaves;
  for (int i = 0; i < 10; ++i) {
    sections.push_back(insert_node_with_style(store, root, LayoutStyle{}));
    for (int j = 0; j < 3; ++j) {
      LayoutStyle s;
      s.height = StyleLength::points(static_cast<float>(4 + j));
      leaves.push_back(insert_node_with_style(store, sections.back(), s));
    }
  }
  const std::optional<FragmentId> first = lay_out(store, root);
  ASSERT_TRUE(first);
  ASSERT_GT(count->fast_answers, 0);
  const auto f = fragment_read(*store.pages, *first);
  for (std::uint32_t i = 0; i < 10; ++i) {
    const AnswerLog* log = store.logs.find(sections[i]);
    ASSERT_NE(log, nullptr) << i;
    EXPECT_EQ(log->own_fragment, f->children.at(i).fragment) << i;
    EXPECT_TRUE(log->has_asker && log->asker == root) << i;
  }
  count->fast_paths = false;
  open_session(store);
  LayoutStyle taller;
  taller.height = StyleLength::points(20);
  set_node_style(store, leaves[13], std::make_shared<const LayoutStyle>(taller));
  const LayoutRoot roots[] = {{root_space(), root, 0}};
  StepBudget budget{1'000'000, 0};
  LayoutJob job(store, roots, budget);
  auto result = job.poll();
  ASSERT_TRUE(result && result->ok());
  // The root's ten questions (nine answered from the cache) and the changed
  // section's three; the other sections' leaves are not asked again.
  EXPECT_LE(result->value().counters.questions, 13u);
  while (!close_session_step(store)) {
  }
}

// A scroll container placed between four insets, so that its space forces
// its size, laid out again with no child changed but one whose change was
// absorbed: it takes its earlier layout over whole (the absorbed child with
// its newer fragment), placing its children without a question or a look in
// the cache, one budget unit per 32 placements, and ends where a layout in
// full ends.
TEST(ScrollRestore, AScrollContainerTakesItsEarlierLayoutOverWithoutAWalk) {
  struct Tree {
    NodeKey root, sibling, scroller;
    std::vector<NodeKey> children;
  };
  const auto build = [](LayoutStore& store, const std::shared_ptr<ResumeCount>& count,
                        std::uint32_t n) {
    count->fast_paths = false;
    store.links = links(count);
    open_session(store);
    Tree t;
    LayoutStyle root;
    root.height = StyleLength::points(400);
    t.root = insert_node_with_style(store, std::nullopt, root);
    LayoutStyle sibling;
    sibling.height = StyleLength::points(20);
    t.sibling = insert_node_with_style(store, t.root, sibling);
    LayoutStyle scroller;
    scroller.position_type = 2;
    for (StyleLength& inset : scroller.inset) inset = StyleLength::points(10);
    scroller.overflow[1] = 3;
    scroller.padding[2] = StyleLength::points(4);
    t.scroller = insert_node_with_style(store, t.root, scroller);
    for (std::uint32_t i = 0; i < n; ++i) {
      LayoutStyle s;
      s.height = StyleLength::points(static_cast<float>(5 + i % 7));
      s.margin[0] = StyleLength::points(static_cast<float>(i % 3));
      t.children.push_back(insert_node_with_style(store, t.scroller, s));
    }
    return t;
  };
  // The other in-flow box grows: the root is laid out again and asks the
  // scroll container its earlier question.
  const auto edit = [](LayoutStore& store, const Tree& t) {
    LayoutStyle taller;
    taller.height = StyleLength::points(30);
    set_node_style(store, t.sibling, std::make_shared<const LayoutStyle>(taller));
  };
  for (const std::uint32_t n : {20u, 100u}) {
    SCOPED_TRACE(n);
    LayoutStore store;
    const auto count = std::make_shared<ResumeCount>();
    const Tree t = build(store, count, n);
    ASSERT_TRUE(lay_out(store, t.root));
    open_session(store);
    set_node_tag(store, t.children[5], 7);  // absorbed where it happens
    LayoutOutcome absorbed;
    ASSERT_TRUE(lay_out(store, t.root, root_space(), &absorbed));
    EXPECT_EQ(absorbed.nodes_kept, 1u);
    EXPECT_EQ(absorbed.roots_laid_out, 0u);
    open_session(store);
    edit(store, t);
    std::vector<Epoch> before;
    for (const NodeKey c : t.children) before.push_back(store.logs.find(c)->asker_epoch);
    count->watched = t.scroller;
    const std::optional<FragmentId> incremental = lay_out(store, t.root);
    ASSERT_TRUE(incremental);
    EXPECT_EQ(count->watched_units, 2 + (n + 31) / 32);  // start, the placements, commit
    for (std::size_t i = 0; i < before.size(); ++i)
      EXPECT_EQ(store.logs.find(t.children[i])->asker_epoch, before[i]) << i;

    LayoutStore fresh;
    const auto general = std::make_shared<ResumeCount>();
    general->resumes = false;
    const Tree f = build(fresh, general, n);
    edit(fresh, f);
    const std::optional<FragmentId> full = lay_out(fresh, f.root);
    ASSERT_TRUE(full);
    EXPECT_EQ(describe(store, *incremental), describe(fresh, *full));
    const auto scrolled = [](LayoutStore& s, FragmentId root) {
      return fragment_read(*s.pages, fragment_read(*s.pages, root)->children.at(1).fragment);
    };
    const auto a = scrolled(store, *incremental);
    const auto b = scrolled(fresh, *full);
    ASSERT_TRUE(a->scroll_area && b->scroll_area);
    EXPECT_EQ(*a->scroll_area, *b->scroll_area);
    EXPECT_EQ(a->overflow, b->overflow);
    EXPECT_EQ(a->flow_flag, b->flow_flag);
    EXPECT_EQ(a->children.at(5).fragment, *store.logs.find(t.children[5])->own_fragment);
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, RelayoutDifferential,
                         ::testing::Combine(::testing::Values(20261227u, 1u, 2u, 3u, 4u, 5u, 6u, 7u,
                                                              8u, 9u, 10u, 11u),
                                            ::testing::Bool()));

// A flex column laid out before continues its layout when children are
// appended, keeping the placements of the others; a changed kept child
// makes it lay out in full. Either way it ends where a fresh layout ends.
TEST(FlexResumption, AColumnKeepsOnlyChildrenThatStillStand) {
  enum class Edit { Append, ChangeKept };
  for (const Edit edit : {Edit::Append, Edit::ChangeKept}) {
    LayoutStore store;
    const auto blocks = std::make_shared<ResumeCount>();
    const auto columns = std::make_shared<ResumeCount>();
    blocks->fast_paths = columns->fast_paths = false;  // continued, not taken by a fast path
    store.links = SolverLinks::with(counted(&block::BlockSolver::construct, blocks),
                                    counted(&flex::FlexSolver::construct, columns));
    open_session(store);
    const NodeKey root = insert_node_with_style(store, std::nullopt, LayoutStyle{});
    LayoutStyle column;
    column.display = 5;
    column.flex_direction = 2;
    const NodeKey container = insert_node_with_style(store, root, column);
    std::vector<NodeKey> items;
    for (int i = 0; i < 6; ++i) {
      LayoutStyle s;
      s.height = StyleLength::points(static_cast<float>(10 + i));
      items.push_back(insert_node_with_style(store, container, s));
    }
    insert_node_with_style(store, root, LayoutStyle{});
    ASSERT_TRUE(lay_out(store, root));

    open_session(store);
    LayoutStyle s;
    s.height = StyleLength::points(33);
    if (edit == Edit::Append)
      insert_node_with_style(store, container, s);
    else
      set_node_style(store, items[2], std::make_shared<const LayoutStyle>(s));
    const std::optional<FragmentId> incremental = lay_out(store, root);
    ASSERT_TRUE(incremental);
    EXPECT_EQ(columns->accepted, edit == Edit::Append ? 1 : 0);

    LayoutStore fresh;
    fresh.links = SolverLinks::with(&block::BlockSolver::construct, &flex::FlexSolver::construct);
    open_session(fresh);
    const NodeKey fresh_root = copy_tree(store, root, fresh, std::nullopt);
    const std::optional<FragmentId> scratch = lay_out(fresh, fresh_root);
    ASSERT_TRUE(scratch);
    EXPECT_EQ(describe(store, *incremental), describe(fresh, *scratch));
  }
}

}  // namespace
}  // namespace telso
