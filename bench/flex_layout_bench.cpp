// The flex solver over trees of 10^3 to 10^5 nodes: wrapping rows of items
// in a column, and columns nested ten wide. Full layout, the simple inline
// path, and relayout after one item changes (a job that keeps the answers
// of unchanged nodes); the block solver over the same trees with every
// flex container turned into a block box is the yardstick.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "layout/block/block_solver.h"
#include "layout/flex/flex_solver.h"
#include "layout/flex/simple_inline.h"

namespace telso {
namespace {

// A tree held in vectors and read through the tree view.
class BenchTree final : public TreeView {
 public:
  // Links run both ways: children lead the solvers down, parent leads BenchJob::changed back up to
  // the root.
  struct Node {
    std::optional<NodeKey> parent;
    std::vector<NodeKey> children;
    LayoutStyle style;
  };
  // A node's key holds its index here and generation 1. Nodes are not removed, so a key stays good
  // for the tree's life.
  std::vector<Node> nodes;
  CalcTable calc;
  // One summary, and one leaf record, stand for all nodes alike.
  StyleSummary summary;
  LeafRecord leaf = default_leaf_record();

  // The parent has to be added first, so the root is node 0 and a child's index is higher than its
  // parent's.
  NodeKey add(std::optional<NodeKey> parent, LayoutStyle style) {
    const NodeKey key{static_cast<std::uint32_t>(nodes.size()), 1};
    nodes.push_back({parent, {}, std::move(style)});
    // Reached by index after the push, since push_back may move the nodes and leave an earlier
    // reference dangling.
    if (parent) nodes[parent->index].children.push_back(key);
    return key;
  }

  bool release_last_node() override { return false; }
  bool node_contributes(NodeKey) override { return true; }
  bool node_is_live(std::uint32_t slot, std::uint32_t) override { return slot < nodes.size(); }
  // Agrees with node_has_measurer, which answers false: items get their size from their style
  // alone.
  std::shared_ptr<MeasuredLeaf> ask_measurer(NodeKey) override { return nullptr; }
  std::span<const NodeKey> node_children(NodeKey key) override { return nodes[key.index].children; }
  std::optional<NodeKey> node_parent(NodeKey key) override { return nodes[key.index].parent; }
  const LayoutStyle& node_style(NodeKey key) override { return nodes[key.index].style; }
  bool node_has_measurer(NodeKey) override { return false; }
  const LeafRecord& node_leaf(NodeKey) override { return leaf; }
  std::string_view node_text(NodeKey) override { return {}; }
  TextRunView node_text_run(NodeKey) override { return {}; }
  std::uint32_t node_tag(NodeKey) override { return 0; }
  // Turn numbers stay at 0 even when a style is edited; which answers are stale is up to
  // BenchJob::changed.
  std::uint64_t node_changed_turn(NodeKey) override { return 0; }
  std::uint64_t node_style_turn(NodeKey) override { return 0; }
  std::optional<std::uint64_t> change_count() override { return 0; }
  const StyleSummary& node_subtree_summary(NodeKey) override { return summary; }
  ExtraCounts node_extra_counts(NodeKey) override { return {}; }
  const CalcTable& calc_table() override { return calc; }
  // Style and summary are pointers into this tree, so nodes must not be added while a view is in
  // use. Editing a style in place is fine.
  NodeViewRecord node_view(NodeKey key) override {
    NodeViewRecord r;
    r.children = nodes[key.index].children;
    r.style = &nodes[key.index].style;
    r.summary = &summary;
    return r;
  }
};

// Fragments in a vector with their reference counts; point lengths only.
class BenchStore final : public LayoutStoreCell {
 public:
  struct Entry {
    std::shared_ptr<const Fragment> fragment;
    std::vector<ChildEntry> children;
    int references = 0;
  };
  // Ids are the index plus one: the first commit returns 1 and is read at index 0, so 0 is not a
  // valid id. An entry stays in place when its count drops, so ids do not shift.
  std::vector<Entry> fragments;

  // Equal fragments are not merged: a commit adds an entry with one reference, which belongs to
  // whoever receives the id.
  FragmentId commit_fragment(const Space&, const StyleSummary&, Fragment fragment,
                             std::span<const ChildEntry> children) override {
    fragments.push_back({std::make_shared<const Fragment>(std::move(fragment)),
                         std::vector<ChildEntry>(children.begin(), children.end()), 1});
    return static_cast<FragmentId>(fragments.size());
  }
  // Hands out shared ownership, so a fragment stays readable even if a later commit makes the
  // vector move its entries.
  std::shared_ptr<const Fragment> fragment_read(FragmentId id) override {
    return fragments[id - 1].fragment;
  }
  void release_fragment(FragmentId id) override { --fragments[id - 1].references; }
  void retain_fragment(FragmentId id) override { ++fragments[id - 1].references; }
  std::vector<ChildEntry> fragment_children(FragmentId id) override {
    return fragments[id - 1].children;
  }
  // These trees have no floats, so one id that reads back as an empty list is enough.
  std::uint32_t intern_exclusions(std::span<const FloatArea>) override { return 0; }
  std::vector<FloatArea> exclusions_read(std::uint32_t) override { return {}; }
  LengthResolution resolve_length(const StyleLength& l,
                                  std::optional<std::int32_t> basis) override {
    // Lengths are whole 64ths of a point, truncated toward zero: 10.5 points become 672.
    if (l.tag == StyleLength::Tag::Points)
      return LengthResolution::of(static_cast<std::int32_t>(std::trunc(l.value() * 64.0)));
    // A fraction needs a basis: 0.5 of 64000 gives 32000. Without one it falls through to
    // indefinite, as do the remaining tags.
    if (l.tag == StyleLength::Tag::Fraction && basis)
      return LengthResolution::of(static_cast<std::int32_t>(l.value() * *basis));
    return LengthResolution::indefinite();
  }
};

// The space is part of the match because the same node can be asked about under different
// available widths, with different answers.
bool same_question(const SolverQuestion& a, const SolverQuestion& b) {
  return a.kind == b.kind && a.node == b.node && a.space == b.space && a.intrinsic == b.intrinsic;
}

// Answers every Ask by solving the child first; with `keep` it also keeps
// every answer per node and reuses it for an equal question until the node
// or one below it changes.
struct BenchJob {
  BenchTree& tree;
  BenchStore store;
  // The flex links are given the block solver's constructor too, so the same job solves the flex
  // trees and the block trees.
  SolverLinks links = flex::flex_solver_links(&block::BlockSolver::construct);
  bool keep = false;
  // Indexed by node, with a list for each because one node may be asked several questions. It is
  // sized from the tree when the job is made, so the tree must be complete by then.
  std::vector<std::vector<std::pair<SolverQuestion, DoneAnswer>>> answers;

  explicit BenchJob(BenchTree& t) : tree(t), answers(t.nodes.size()) {}

  // Runs one solver to its end. When the solver asks about a child, this function calls itself for
  // that child, puts the answer in the context and steps the same solver again, which goes on from
  // where it stopped. The recursion is as deep as the tree.
  DoneAnswer solve(const SolverQuestion& q) {
    if (keep) {
      for (const auto& [asked, answer] : answers[q.node.index]) {
        if (!same_question(asked, q)) continue;
        // The caller gets a reference of its own, just as it does with a freshly committed
        // fragment, while the kept answer holds on to its own.
        if (answer.kind == DoneAnswer::Kind::Fragment) store.retain_fragment(answer.fragment);
        return answer;
      }
    }
    auto made = links.make(q);
    std::unique_ptr<Solver> solver = std::move(made.value());
    SolverContext context(tree, store, q.node);
    for (;;) {
      // A fresh budget for each step, so what one step uses up takes nothing from the next.
      StepBudget budget{1u << 30, 0};
      SolverAnswer a = solver->step(context, budget);
      if (a.is_ask()) {
        const DoneAnswer child = solve(a.question);
        // A child's answer is either a laid-out fragment or a pair of content widths, and the slot
        // has to be filled in the matching form.
        context.answer = child.kind == DoneAnswer::Kind::Fragment
                             ? AnswerSlot::of_fragment(child.fragment)
                             : AnswerSlot::of_intrinsic(child.min_content, child.max_content);
        continue;
      }
      if (a.tag == SolverAnswer::Tag::Done) {
        if (keep) {
          // The fragment now has two holders, the caller and the kept answer, so it needs a second
          // reference.
          if (a.done.kind == DoneAnswer::Kind::Fragment) store.retain_fragment(a.done.fragment);
          answers[q.node.index].push_back({q, a.done});
        }
        return a.done;
      }
      // An answer that is no Ask, Done or Refused goes round the loop for another step.
      if (a.tag == SolverAnswer::Tag::Refused) std::abort();
    }
  }

  // The node and its ancestors changed: their answers go.
  void changed(NodeKey node) {
    // Walks from the node to the root, because an ancestor's answer was worked out from the ones
    // below it. Nodes off that path keep theirs and answer at once when their parent asks again.
    for (std::optional<NodeKey> n = node; n; n = tree.node_parent(*n)) answers[n->index].clear();
  }
};

LayoutStyle item(int i) {
  LayoutStyle s = default_layout_style(0, 0);
  // Widths run from 40 to 80 and heights from 10 to 20 points, so lines break at varying places.
  // For i = 6, 42 % 41 is 1: the item is 41 wide, 16 high and may grow.
  s.width = StyleLength::points(static_cast<float>(40 + i * 7 % 41));
  s.height = StyleLength::points(static_cast<float>(10 + i % 11));
  if (i % 3 == 0) s.flex_grow = 1;
  // An explicit 0 replaces the automatic minimum width of a flex item, so its content does not
  // limit how far it can shrink.
  s.min_width = StyleLength::points(0);
  return s;
}

LayoutStyle container(bool flex, std::uint8_t direction, bool wrap) {
  LayoutStyle s = default_layout_style(0, 0);
  if (flex) {
    // The same value root_question tests for to pick the flex context. With flex false the default
    // display stays, and the root is asked about as a block.
    s.display = 5;
    s.flex_direction = direction;
    s.flex_wrap = wrap ? 1 : 0;
    s.column_gap = StyleLength::points(4);
  }
  return s;
}

// A column of wrapping rows of nine items: about n nodes.
BenchTree rows_tree(std::int64_t n, bool flex) {
  BenchTree t;
  const NodeKey root = t.add(std::nullopt, container(flex, 2, false));
  // A row and its nine items are ten nodes, so n = 1000 gives 100 rows and, with the root, 1001
  // nodes.
  for (std::int64_t r = 0; r < n / 10; ++r) {
    const NodeKey row = t.add(root, container(flex, 0, true));
    for (int i = 0; i < 9; ++i) t.add(row, item(static_cast<int>(r) * 9 + i));
  }
  return t;
}

// Columns nested ten wide, leaves of one item each: about n nodes.
BenchTree columns_tree(std::int64_t n, bool flex) {
  BenchTree t;
  std::vector<NodeKey> level = {t.add(std::nullopt, container(flex, 2, false))};
  std::int64_t total = 1;
  // For n = 1000 the levels hold 1, 10 and 100 columns; the total of 111 then ends the loop, and
  // one item in each of the last 100 makes 211 nodes. The rates below use the real node count, not
  // n.
  while (total * 10 < n) {
    std::vector<NodeKey> next;
    for (NodeKey p : level)
      for (int i = 0; i < 10; ++i) next.push_back(t.add(p, container(flex, 2, false)));
    total += static_cast<std::int64_t>(next.size());
    level = std::move(next);
  }
  int i = 0;
  for (NodeKey p : level) t.add(p, item(i++));
  return t;
}

SolverQuestion root_question(const BenchTree& t) {
  SolverQuestion q;
  q.node = {0, 1};
  q.context = t.nodes[0].style.display == 5 ? ContextKind::Flex : ContextKind::Block;
  // In 64ths of a point, so the root is laid out 1000 points wide.
  q.space.inline_basis = 64'000;
  q.space.inline_available = {SpaceAvailable::Kind::Definite, 64'000};
  return q;
}

void sizes(benchmark::internal::Benchmark* b) {
  for (std::int64_t n = 1000; n <= 100000; n *= 10) b->Arg(n);
  b->Unit(benchmark::kMillisecond);
}

template <BenchTree (*Build)(std::int64_t, bool), bool Flex>
void BM_FullLayout(benchmark::State& state) {
  BenchTree t = Build(state.range(0), Flex);
  for (auto _ : state) {
    // A new job each time, with keep off, so no answer or fragment carries over from the iteration
    // before. Creating and dropping the job is part of the timed work.
    BenchJob job(t);
    benchmark::DoNotOptimize(job.solve(root_question(t)));
  }
  state.counters["nodes/s"] = benchmark::Counter(static_cast<double>(t.nodes.size()),
                                                 benchmark::Counter::kIsIterationInvariantRate);
}

template <BenchTree (*Build)(std::int64_t, bool)>
void BM_SimpleInline(benchmark::State& state) {
  BenchTree t = Build(state.range(0), true);
  for (auto _ : state) {
    BenchJob job(t);
    SimpleInlineScope scope;
    // Points into the job, which is declared first and so outlives the scope.
    scope.links = &job.links;
    const SolverQuestion q = root_question(t);
    flex::FlexSolver solver(q);
    SolverContext context(t, job.store, q.node);
    StepBudget budget{1u << 30, 0};
    const ShortcutAnswer a = solver.simple_inline(q, context, scope, budget);
    // If the shortcut declines, no layout was made and the time would mean nothing, so the run is
    // reported as an error.
    if (a.code != ShortcutAnswer::kHandled) state.SkipWithError("the fast path declined");
    benchmark::DoNotOptimize(a.fragment);
  }
  state.counters["nodes/s"] = benchmark::Counter(static_cast<double>(t.nodes.size()),
                                                 benchmark::Counter::kIsIterationInvariantRate);
}

// One item's width changes between layouts; everything not above it
// answers from the kept answers.
template <BenchTree (*Build)(std::int64_t, bool), bool Flex>
void BM_RelayoutAfterOneChange(benchmark::State& state) {
  BenchTree t = Build(state.range(0), Flex);
  BenchJob job(t);
  job.keep = true;
  // Fills the kept answers before timing starts; without it the first iteration would be a full
  // layout.
  job.solve(root_question(t));
  // Halfway through the tree with the lowest bit set: 1001 nodes give 500, then 501.
  const NodeKey changed{static_cast<std::uint32_t>(t.nodes.size() / 2 | 1), 1};
  float width = 50;
  for (auto _ : state) {
    // Alternates between 60 and 50, so the style differs from the last layout in every iteration.
    width = width == 50 ? 60 : 50;
    t.nodes[changed.index].style.width = StyleLength::points(width);
    // Has to come before solving: the root question is the same each time, and an uncleared root
    // would return its old answer without looking at the new width.
    job.changed(changed);
    benchmark::DoNotOptimize(job.solve(root_question(t)));
  }
  // Counts all nodes, though most answer from what was kept, so the rate can be compared directly
  // with that of a full layout.
  state.counters["nodes/s"] = benchmark::Counter(static_cast<double>(t.nodes.size()),
                                                 benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(BM_FullLayout<rows_tree, true>)->Name("rows/flex/full")->Apply(sizes);
BENCHMARK(BM_SimpleInline<rows_tree>)->Name("rows/flex/simple_inline")->Apply(sizes);
BENCHMARK(BM_RelayoutAfterOneChange<rows_tree, true>)->Name("rows/flex/relayout")->Apply(sizes);
// The block trees have no simple_inline entry, as that path belongs to the flex solver.
BENCHMARK(BM_FullLayout<rows_tree, false>)->Name("rows/block/full")->Apply(sizes);
BENCHMARK(BM_RelayoutAfterOneChange<rows_tree, false>)->Name("rows/block/relayout")->Apply(sizes);
BENCHMARK(BM_FullLayout<columns_tree, true>)->Name("columns/flex/full")->Apply(sizes);
BENCHMARK(BM_SimpleInline<columns_tree>)->Name("columns/flex/simple_inline")->Apply(sizes);
BENCHMARK(BM_RelayoutAfterOneChange<columns_tree, true>)
    ->Name("columns/flex/relayout")
    ->Apply(sizes);
BENCHMARK(BM_FullLayout<columns_tree, false>)->Name("columns/block/full")->Apply(sizes);
BENCHMARK(BM_RelayoutAfterOneChange<columns_tree, false>)
    ->Name("columns/block/relayout")
    ->Apply(sizes);

}  // namespace
}  // namespace telso

BENCHMARK_MAIN();
