// The block fast paths against block flow: the same fragments for every
// tree they take, declines that leave no trace for the rest, and the
// column patch against a fresh layout.
#include "layout/block/simple_block.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>

#include "engine/skeleton/fakes/fake_measurers.h"
#include "layout/block/block_solver.h"
#include "layout/flex/tests/flex_job.h"

namespace telso::block {
namespace {

using flex::testing::box;
using flex::testing::flex_box;
using flex::testing::Job;
using flex::testing::pt;
using flex::testing::points;
using flex::testing::with;

// The one width serves as inline size, minimum and maximum content, and the one height serves at
// both of them, so the answer holds no width-dependent choice. The baseline is three quarters of
// the height in integer arithmetic: a height of 14 gives 42 / 4 = 10.
NodeKey add_leaf(fakes::FakeTreeView& t, NodeKey parent, std::int32_t width, std::int32_t height,
                 LayoutStyle style = box()) {
  const NodeKey key = t.add(parent, style);
  auto leaf = std::make_shared<fakes::FakeMeasuredLeaf>();
  LeafMeasure& a = leaf->answer;
  a.inline_size = a.min_content = a.max_content = width;
  a.block_size = a.block_at_min = a.block_at_max = height;
  a.baseline = height * 3 / 4;
  t.node(key).measurer = leaf;
  return key;
}

// The percentage basis and the definite available size are the same width, and the rest of the
// question keeps its defaults. Both paths must be asked through this, because difference() also
// compares the space each fragment answered.
SolverQuestion block_question(NodeKey root, std::int32_t width) {
  SolverQuestion q;
  q.node = root;
  q.space.inline_basis = width;
  q.space.inline_available = {SpaceAvailable::Kind::Definite, width};
  return q;
}

// Every field block flow sets, the space each fragment answered, and the
// children's placements, recursively; empty when equal.
std::string difference(Job& a, FragmentId x, Job& b, FragmentId y, const std::string& path) {
  const Fragment& f = a.store.fragment(x);
  const Fragment& g = b.store.fragment(y);
  // Gives an empty string or one line headed by the path, so the caller can append every check and
  // still compare the sum with "".
  auto field = [&](const char* name, bool same) {
    return same ? std::string() : path + ": " + name + " differs\n";
  };
  std::string out;
  out += field("size", f.width == g.width && f.height == g.height);
  out += field("baselines",
               f.first_baseline == g.first_baseline && f.last_baseline == g.last_baseline);
  out += field("overflow", f.overflow == g.overflow);
  out += field("margins", std::equal(f.solver_values, f.solver_values + 3, g.solver_values) &&
                              f.solver_byte == g.solver_byte);
  out += field("edges", std::equal(f.padding, f.padding + 4, g.padding) &&
                            std::equal(f.border, f.border + 4, g.border));
  out += field("positioned", f.positioned == g.positioned && f.exclusions == g.exclusions);
  // Space ids count from one and belong to their own store, so the two ids may differ for equal
  // spaces; the records behind them are compared instead.
  out += field("space", a.store.spaces[f.space - 1] == b.store.spaces[g.space - 1]);
  const auto& fc = a.store.children(x);
  const auto& gc = b.store.children(y);
  // This has to return before the loop, which indexes both lists by the first one's size.
  if (fc.size() != gc.size()) return out + path + ": child count differs\n";
  for (std::size_t i = 0; i < fc.size(); ++i) {
    // The path grows by one index a level, so "root/2/0" is the first child of the root's third
    // child. A child that is merely misplaced reads "root: root/2 differs", while differences
    // inside it start with its own path.
    const std::string p = path + "/" + std::to_string(i);
    out += field(p.c_str(), fc[i].x == gc[i].x && fc[i].y == gc[i].y);
    out += difference(a, fc[i].fragment, b, gc[i].fragment, p);
  }
  return out;
}

// Simple trees of a few levels: blocks with margins of both signs, padding
// and borders, empty blocks that margins collapse through, measured leaves,
// relatively positioned and independent blocks, and flex rows.
struct Generator {
  // The tree depends on nothing but this engine's state. Two generators seeded alike and used for
  // one tree each make the same draws, so a new draw anywhere changes every tree built after it.
  std::mt19937 rng;
  // The range is inclusive at both ends, hence n - 1: pick(4) gives 0 to 3, and pick(4) == 0 holds
  // one time in four. n must be at least 1.
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }
  // A value listed twice is twice as likely: in {-8, 0, 0, 5, 12, 20} zero comes up two times in
  // six.
  float of(std::initializer_list<float> values) {
    return *(values.begin() + pick(static_cast<int>(values.size())));
  }

  LayoutStyle block() {
    LayoutStyle s = box();
    if (pick(4) == 0) s.width = points(of({40, 90, 150}));
    if (pick(3) == 0) s.height = points(of({0, 12, 30}));
    if (pick(5) == 0) s.min_height = points(of({8, 40}));
    // The maximum can fall below the minimum, such as 5 against 40, so trees with contradicting
    // limits are compared too.
    if (pick(6) == 0) s.max_height = points(of({5, 20}));
    // Sides are indexed top, right, bottom, left. The block-axis margins, 0 and 2, take both signs
    // so that siblings meet in positive, negative and mixed pairs; the inline ones stay at zero or
    // above.
    s.margin[0] = points(of({-8, 0, 0, 5, 12, 20}));
    s.margin[2] = points(of({-6, 0, 0, 4, 10, 30}));
    s.margin[3] = points(of({0, 0, 3, 7}));
    s.margin[1] = points(of({0, 2}));
    if (pick(4) == 0) s.padding[0] = points(of({1, 3}));
    if (pick(4) == 0) s.padding[2] = points(of({2, 5}));
    if (pick(6) == 0) s.border_widths = {64, 0, 128, 0};
    if (pick(8) == 0) {
      s.position_type = 1;
      s.inset[3] = points(10);
      s.inset[0] = points(of({-4, 6}));
    }
    if (pick(8) == 0) s.align_content = 1;
    return s;
  }

  void children(fakes::FakeTreeView& t, NodeKey parent, int depth) {
    const int count = 1 + pick(5);
    for (int i = 0; i < count; ++i) {
      // From depth 3 on the draw stops at case 2, and cases 0 to 2 add no nested children, which
      // is what ends the recursion. Above that, cases 3 and 4 both reach the default, so a nested
      // block is drawn two times in six.
      switch (pick(depth >= 3 ? 3 : 6)) {
        case 0:
          t.add(parent, block());
          break;
        case 1:
          // The 400 wide leaf is wider than the 200 the root is given, so overflow is part of what
          // the two paths must agree on.
          add_leaf(t, parent, pt(of({20, 60, 400})), pt(of({9, 14})), block());
          break;
        case 2:
          if (pick(3) == 0)
            t.add(parent, with(block(), [](LayoutStyle& s) { s.display = 1; }));
          else
            add_leaf(t, parent, pt(30), pt(10), block());
          break;
        // block() may have set align_content, so it is put back to 0 along with the change to a
        // flex display. The row gets a measured leaf and a fixed box and is not recursed into.
        case 5: {
          const NodeKey row = t.add(parent, with(block(), [](LayoutStyle& s) {
                                      s.display = 5;
                                      s.align_content = 0;
                                    }));
          add_leaf(t, row, pt(30), pt(12));
          t.add(row, box(20, of({5, 25})));
          break;
        }
        default:
          children(t, t.add(parent, block()), depth + 1);
      }
    }
  }

  NodeKey tree(fakes::FakeTreeView& t) {
    LayoutStyle root = box();
    // With no top padding the first child's margin touches the root's top edge; with 4 the two are
    // kept apart. Everything else on the root stays plain.
    root.padding[0] = points(of({0, 4}));
    const NodeKey key = t.add(std::nullopt, root);
    children(t, key, 0);
    return key;
  }
};

// One fast-path attempt over its own job.
struct FastRun {
  // The scope holds a pointer to this job's links, so a copied or moved run would still point into
  // the run it came from. The tests build each run in place.
  Job job;
  SimpleInlineScope scope;
  // The first number is what remains and the second what has been used. A million keeps the budget
  // from deciding the outcome unless a test replaces it.
  StepBudget budget{1'000'000, 0};
  NodeKey root;
  SolverQuestion question;

  explicit FastRun(const std::function<NodeKey(fakes::FakeTreeView&)>& build,
                   std::int32_t width = pt(200)) {
    root = build(job.tree);
    question = block_question(root, width);
    scope.links = &job.links;
  }
  // The solver and context are made here and not in the constructor, so a test can still change
  // the question, scope, budget or links between building the run and calling this.
  ShortcutAnswer attempt() {
    BlockSolver solver(question);
    SolverContext context(job.tree, job.store, root);
    return solver.simple_inline(question, context, scope, budget);
  }
  // No fragment is held but by the child lists of others (which give their
  // children back when they go).
  bool unreferenced() {
    // Fragment ids count from one, so the list has one more slot than there are fragments and the
    // fragment at index i is looked up at i + 1.
    std::vector<int> listed(job.store.fragments.size() + 1, 0);
    for (const auto& e : job.store.fragments)
      for (const ChildEntry& c : e.children) ++listed[c.fragment];
    // A count above the number of listings means something outside the child lists holds on.
    // Listed once with one reference passes; listed once with two references, or unlisted with
    // one, fails.
    for (std::size_t i = 0; i < job.store.fragments.size(); ++i)
      if (job.store.fragments[i].references > listed[i + 1]) return false;
    return true;
  }
};

TEST(SimpleBlock, GivesBlockFlowsFragmentsForGeneratedTrees) {
  for (std::uint32_t n = 0; n < 300; ++n) {
    Generator fast_gen{std::mt19937(40 + n)};
    FastRun fast([&](fakes::FakeTreeView& t) { return fast_gen.tree(t); });
    const ShortcutAnswer answer = fast.attempt();
    // A fatal check, because the fragment id read further down is an answer only when the code is
    // kHandled.
    ASSERT_EQ(answer.code, ShortcutAnswer::kHandled) << "tree " << n;
    EXPECT_EQ(fast.job.calls, 0) << "tree " << n;
    // A second generator with the same seed repeats the draws and builds the same tree in the
    // other job. Reusing the first would not do, since its engine has already moved on.
    Generator full_gen{std::mt19937(40 + n)};
    Job full;
    const NodeKey root = full_gen.tree(full.tree);
    auto done = full.solve(block_question(root, pt(200)));
    ASSERT_TRUE(done.ok()) << "tree " << n;
    EXPECT_EQ(difference(fast.job, answer.fragment, full, done->fragment, "root"), "")
        << "tree " << n << ": " << fast.job.describe(answer.fragment) << " against "
        << full.describe(done->fragment);
  }
}

TEST(SimpleBlock, CollapsesMarginsAsBlockFlowDoes) {
  struct Row {
    float bottom;
    float top;
    std::int32_t gap;
  };
  // One row for each sign pairing: two positive margins give the larger, 30; mixed signs add up,
  // 30 - 10 = 20; two negative ones give the lower, -10, which makes the boxes overlap.
  for (const Row& r : {Row{20, 30, pt(30)}, Row{-10, 30, pt(20)}, Row{-10, -5, pt(-10)}}) {
    FastRun fast([&](fakes::FakeTreeView& t) {
      const NodeKey root = t.add(std::nullopt, box());
      t.add(root, with(box({}, 10), [&](LayoutStyle& s) { s.margin[2] = points(r.bottom); }));
      t.add(root, with(box({}, 10), [&](LayoutStyle& s) { s.margin[0] = points(r.top); }));
      return root;
    });
    const ShortcutAnswer a = fast.attempt();
    ASSERT_EQ(a.code, ShortcutAnswer::kHandled);
    const auto& c = fast.job.store.children(a.fragment);
    // The distance between the tops less the first box's height of 10 leaves the gap. For 20 and
    // 30 the tops should be 40 apart, and 40 - 10 is 30.
    EXPECT_EQ(c[1].y - c[0].y - pt(10), r.gap) << r.bottom << " " << r.top;
  }
}

// A positioned container of its own formatting context whose only visible
// children are absolutely positioned between insets: laid out against its
// padding box.
TEST(SimpleBlock, LaysOutAPositionedContainerOfAbsoluteChildren) {
  const auto absolute = [](auto&& edit) {
    return with(box(), [&](LayoutStyle& s) {
      s.position_type = 2;
      edit(s);
    });
  };
  // The width is auto, so the left inset of 10, the right of 20 and the left margin of 2 leave the
  // padding box's width less 32. The bottom inset is auto, so the height has to come from the
  // content.
  const LayoutStyle stretched = absolute([](LayoutStyle& s) {
    s.inset[3] = points(10);
    s.inset[1] = points(20);
    s.inset[0] = points(5);
    s.margin[3] = points(2);
  });
  // With a right inset and no left one the box is placed from the far edge. Top, bottom and height
  // are all set, which over-constrains the block axis; the top inset is the one that holds there.
  const LayoutStyle from_the_end = absolute([](LayoutStyle& s) {
    s.width = points(30);
    s.inset[1] = points(4);
    s.inset[2] = StyleLength::fraction(0.25f);
    s.inset[0] = points(1);
    s.height = points(12);
  });
  // Both sizes are auto between two insets, so each axis stretches to the padding box less 6.
  const LayoutStyle between = absolute([](LayoutStyle& s) {
    s.inset = {points(3), points(3), points(3), points(3)};
  });
  // Neither the width nor the right inset is set, so the width would have to be fitted to the
  // content; the row using this style expects a decline.
  const LayoutStyle only_left = absolute([](LayoutStyle& s) {
    s.inset[3] = points(10);
    s.inset[0] = points(0);
  });
  // The left and right borders differ and the left side has padding too, so measuring insets from
  // the border box or the content box would move the children and show up in the comparison.
  const LayoutStyle container = with(box({}, 80), [](LayoutStyle& s) {
    s.position_type = 1;
    s.border_widths = {64, 128, 64, 192};
    s.padding[3] = points(4);
  });
  struct Row {
    const char* name;
    std::vector<LayoutStyle> children;
    bool handled;
  };
  const std::vector<Row> rows = {
      {"stretched, from the end and between insets", {stretched, from_the_end, between}, true},
      {"an auto width with only a left inset", {stretched, only_left}, false},
      {"beside an in-flow child", {stretched, box({}, 10)}, false},
  };
  for (const Row& r : rows) {
    auto build = [&](fakes::FakeTreeView& t) {
      const NodeKey root = t.add(std::nullopt, container);
      for (const LayoutStyle& child : r.children) {
        const NodeKey k = t.add(root, child);
        // The absolute children get an in-flow box of height 7, so an auto height has content to
        // be measured from.
        if (child.position_type == 2) t.add(k, box({}, 7));
      }
      return root;
    };
    FastRun fast(build);
    const ShortcutAnswer a = fast.attempt();
    // Compares the two booleans, so a row fails both when it is declined unexpectedly and when it
    // is taken unexpectedly. Being fatal, it keeps the fragment below from being read after a
    // decline.
    ASSERT_EQ(a.code == ShortcutAnswer::kHandled, r.handled) << r.name;
    if (!r.handled) {
      EXPECT_TRUE(fast.unreferenced()) << r.name;
      continue;
    }
    Job full;
    auto done = full.solve(block_question(build(full.tree), pt(200)));
    ASSERT_TRUE(done.ok());
    EXPECT_EQ(difference(fast.job, a.fragment, full, done->fragment, r.name), "")
        << fast.job.describe(a.fragment) << " against " << full.describe(done->fragment);
  }
}

TEST(SimpleBlock, DeclinesWhatItCannotTakeAndLeavesNoTrace) {
  struct Row {
    const char* name;
    std::function<void(LayoutStyle& root, LayoutStyle& child)> edit;
    // Rows that alter only a style leave this out and get a function that does nothing, so the
    // loop can call it for every row.
    std::function<void(SolverQuestion&)> question = [](SolverQuestion&) {};
  };
  const std::vector<Row> rows = {
      {"auto margin", [](LayoutStyle&, LayoutStyle& c) { c.margin[3] = {}; }},
      {"float", [](LayoutStyle&, LayoutStyle& c) { c.float_side = 1; }},
      {"clear", [](LayoutStyle&, LayoutStyle& c) { c.clear = 3; }},
      {"inline-level child", [](LayoutStyle&, LayoutStyle& c) { c.display = 0; }},
      {"vertical child", [](LayoutStyle&, LayoutStyle& c) { c.writing_mode = 1; }},
      {"absolute child", [](LayoutStyle&, LayoutStyle& c) { c.position_type = 2; }},
      {"contents child", [](LayoutStyle&, LayoutStyle& c) { c.display = 14; }},
      {"aligned child",
       [](LayoutStyle&, LayoutStyle& c) {
         c.inline_self_alignment = {0, 7};
       }},
      {"right to left", [](LayoutStyle& r, LayoutStyle&) { r.direction = 1; }},
      {"scroll container",
       [](LayoutStyle& r, LayoutStyle&) {
         r.overflow = {0, 4};
       }},
      {"aspect ratio",
       [](LayoutStyle& r, LayoutStyle&) {
         r.has_aspect_ratio = true;
         r.aspect_numerator = r.aspect_denominator = 1;
       }},
      {"centred content", [](LayoutStyle& r, LayoutStyle&) { r.align_content = 6; }},
      {"content keyword width",
       [](LayoutStyle& r, LayoutStyle&) { r.width = StyleLength::of(SizeKeyword::MinContent); }},
      {"exclusions", [](LayoutStyle&, LayoutStyle&) {},
       [](SolverQuestion& q) { q.space.exclusions = 1; }},
      {"clearance floor", [](LayoutStyle&, LayoutStyle&) {},
       [](SolverQuestion& q) { q.space.clearance_floor = 0; }},
      {"fragmentation marker", [](LayoutStyle&, LayoutStyle&) {},
       [](SolverQuestion& q) { q.space.fragmentation_marker = 3; }},
      {"fragmentation", [](LayoutStyle&, LayoutStyle&) {},
       [](SolverQuestion& q) {
         q.space.inline_range = SpacePair{2147483647u, 1};
       }},
      {"intrinsic question", [](LayoutStyle&, LayoutStyle&) {},
       [](SolverQuestion& q) { q.kind = QuestionKind::Intrinsic; }},
  };
  for (const Row& r : rows) {
    FastRun fast([&](fakes::FakeTreeView& t) {
      LayoutStyle root = box();
      LayoutStyle child = box({}, 10);
      // The edited child is added last, after a plain block and a measured leaf. If the obstacle
      // is met only on reaching it, the fragments of the earlier siblings have to be given back.
      r.edit(root, child);
      const NodeKey key = t.add(std::nullopt, root);
      t.add(key, box({}, 5));
      add_leaf(t, key, pt(20), pt(9));
      t.add(key, child);
      return key;
    });
    r.question(fast.question);
    // The records must exist before the attempt: the check that nothing was written to them
    // dereferences them.
    fast.scope.records.emplace();
    EXPECT_EQ(fast.attempt().code, ShortcutAnswer::kNotHandled) << r.name;
    EXPECT_TRUE(fast.unreferenced()) << r.name;
    EXPECT_TRUE(fast.scope.records->children.empty() && fast.scope.records->containers.empty())
        << r.name;
    // A decline over the tree's shape must not be reported as one over cost.
    EXPECT_FALSE(fast.scope.budget_exhausted) << r.name;
  }
}

// A measured leaf is taken only through the links' leaf answer, and only
// when its measurer lets the fast path measure it.
TEST(SimpleBlock, ALeafIsMeasuredOnlyThroughTheLinksAndWithItsMeasurersLeave) {
  enum class Edit { None, NoLeafAnswer, MeasurerDeclines };
  for (const Edit edit : {Edit::None, Edit::NoLeafAnswer, Edit::MeasurerDeclines}) {
    // Filled in by the build function, which the run's constructor calls, so it is set before the
    // measurer is looked up through it below.
    NodeKey leaf;
    FastRun fast([&](fakes::FakeTreeView& t) {
      const NodeKey key = t.add(std::nullopt, box());
      t.add(key, box({}, 5));
      leaf = add_leaf(t, key, pt(20), pt(9));
      return key;
    });
    int answered = 0;
    // Replacing the function after construction still takes effect, because the scope points at
    // the job's links and does not copy them.
    fast.job.links.leaf_answer = [&](const SolverQuestion& q, TreeView& tree,
                                     LayoutStoreCell& store) {
      ++answered;
      return measured_leaf_answer(q, tree, store);
    };
    if (edit == Edit::NoLeafAnswer) fast.job.links.leaf_answer = nullptr;
    if (edit == Edit::MeasurerDeclines)
      std::static_pointer_cast<fakes::FakeMeasuredLeaf>(fast.job.tree.node(leaf).measurer)
          ->fast_path = false;
    const ShortcutAnswer answer = fast.attempt();
    EXPECT_EQ(answer.code,
              edit == Edit::None ? ShortcutAnswer::kHandled : ShortcutAnswer::kNotHandled);
    // The count matters beside the code: a measurer that declines must be noticed before the leaf
    // answer is called, so zero calls are expected there and not one discarded answer.
    EXPECT_EQ(answered, edit == Edit::None ? 1 : 0);
  }
}

TEST(SimpleBlock, ANestedDeclineIsExcludedAndTextDeclines) {
  FastRun nested([](fakes::FakeTreeView& t) {
    const NodeKey root = t.add(std::nullopt, box());
    const NodeKey inner = t.add(root, box());
    t.add(inner, with(box({}, 4), [](LayoutStyle& s) { s.float_side = 2; }));
    return root;
  });
  EXPECT_EQ(nested.attempt().code, ShortcutAnswer::kNotHandled);
  // The inner block, not the float inside it, is what must be remembered as excluded. The root's
  // decline follows from it.
  EXPECT_TRUE(nested.scope.excluded.contains(nested.job.tree.node_children(nested.root)[0]));
  EXPECT_TRUE(nested.unreferenced());
  FastRun text([](fakes::FakeTreeView& t) {
    const NodeKey root = t.add(std::nullopt, box());
    t.set_text(t.add(root, box()), "words");
    return root;
  });
  EXPECT_EQ(text.attempt().code, ShortcutAnswer::kNotHandled);
  EXPECT_TRUE(text.unreferenced());
}

// For five children the attempt needs 3 * 5 + 4 = 19 units but is charged 3 * 5 + 3 = 18, so a
// budget equal to the charge is still one short.
TEST(SimpleBlock, NeedsThreeUnitsAChildAndFourAndChargesThreeAChildAndThree) {
  auto build = [](fakes::FakeTreeView& t) {
    const NodeKey root = t.add(std::nullopt, box());
    for (int i = 0; i < 5; ++i) t.add(root, box({}, 10));
    return root;
  };
  FastRun short_run(build);
  short_run.budget = {18, 0};
  EXPECT_EQ(short_run.attempt().code, ShortcutAnswer::kNotHandled);
  EXPECT_TRUE(short_run.scope.budget_exhausted);
  // The requirement is checked before anything is charged, so a refusal for cost leaves the budget
  // as it was.
  EXPECT_EQ(short_run.budget.remaining, 18u);
  FastRun enough(build);
  enough.budget = {19, 0};
  EXPECT_EQ(enough.attempt().code, ShortcutAnswer::kHandled);
  EXPECT_EQ(enough.budget.remaining, 1u);
  EXPECT_EQ(enough.budget.used, 18u);
  // An excluded node is declined before any work.
  FastRun excluded(build);
  excluded.scope.excluded.insert(excluded.root);
  EXPECT_EQ(excluded.attempt().code, ShortcutAnswer::kNotHandled);
  EXPECT_EQ(excluded.job.store.commits, 0);
}

TEST(BlockShortcut, AnswersAnEmptyIndependentBlockAsBlockFlowDoes) {
  struct Row {
    const char* name;
    LayoutStyle style;
  };
  const std::vector<Row> rows = {
      {"auto", with(box(), [](LayoutStyle& s) { s.padding[0] = points(3); })},
      {"clamped", with(box({}, 50),
                       [](LayoutStyle& s) {
                         s.max_height = points(20);
                         s.min_width = points(300);
                       })},
      {"fixed", box(40, 10)},
  };
  for (const Row& r : rows) {
    Job job;
    const NodeKey root = job.tree.add(std::nullopt, box());
    const NodeKey leaf = job.tree.add(root, r.style);
    SolverQuestion q = block_question(leaf, pt(100));
    // The shortcut depends on this flag; the same kind of question without it is declined further
    // down.
    q.space.leaves_drop_fragmentation = true;
    BlockSolver solver(q);
    SolverContext context(job.tree, job.store, leaf);
    StepBudget budget{10, 0};
    const ShortcutAnswer a = solver.shortcut(q, context, budget);
    ASSERT_EQ(a.code, ShortcutAnswer::kHandled) << r.name;
    EXPECT_EQ(budget.used, 1u);
    Job full;
    const NodeKey full_root = full.tree.add(std::nullopt, box());
    // Copies the whole question and changes just the node, whose key belongs to the other job's
    // tree. The space must stay equal because it is compared as well.
    SolverQuestion f = q;
    f.node = full.tree.add(full_root, r.style);
    auto done = full.solve(f);
    ASSERT_TRUE(done.ok());
    EXPECT_EQ(difference(job, a.fragment, full, done->fragment, r.name), "");
  }
  // Without the independent byte, or with children, block flow answers.
  Job job;
  const NodeKey root = job.tree.add(std::nullopt, box());
  SolverQuestion q = block_question(root, pt(100));
  BlockSolver solver(q);
  SolverContext context(job.tree, job.store, root);
  StepBudget budget{10, 0};
  EXPECT_EQ(solver.shortcut(q, context, budget).code, ShortcutAnswer::kNotHandled);
  // The two declines are separated: first a childless node without the flag, then the flag with a
  // child added. Neither may charge the budget.
  q.space.leaves_drop_fragmentation = true;
  job.tree.add(root, box());
  EXPECT_EQ(solver.shortcut(q, context, budget).code, ShortcutAnswer::kNotHandled);
  EXPECT_EQ(budget.used, 0u);
  // An invalid length is the one refusal.
  const NodeKey nan = job.tree.add(root, with(box(), [](LayoutStyle& s) {
                                     s.width = points(std::numeric_limits<float>::quiet_NaN());
                                   }));
  q.node = nan;
  const ShortcutAnswer refused = solver.shortcut(q, context, budget);
  // The code field carries a refusal's tag as well as the handled and not-handled values, so a
  // refusal can be told from a plain decline.
  EXPECT_EQ(refused.code, static_cast<std::uint8_t>(LayoutRefusal::Tag::InvalidLength));
}

}  // namespace
}  // namespace telso::block
