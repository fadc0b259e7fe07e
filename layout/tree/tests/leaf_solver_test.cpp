// The leaf solver over a real node table with a fake measurer.
#include "layout/tree/leaf_solver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/skeleton/fakes/fake_layout_hooks.h"
#include "engine/skeleton/fakes/fake_measurers.h"
#include "layout/tree/fragment_arena.h"
#include "layout/tree/layout_pass.h"
#include "layout/tree/layout_store.h"

namespace telso {
namespace {

// Lengths are integers in 1/64 pt, so pt(10) is 640. Bare integers in the expectations below are
// in that unit.
constexpr std::int32_t pt(std::int32_t v) {
  return v * 64;
}

// Makes an answer whose height is the same at every width. A negative min stands for "not given"
// and makes min-content equal to w, so natural(-1, 0) has -1 for all three inline sizes.
LeafMeasure natural(std::int32_t w, std::int32_t h, std::int32_t min = -1) {
  LeafMeasure m;
  m.inline_size = m.max_content = w;
  m.min_content = min < 0 ? w : min;
  m.block_size = m.block_at_min = m.block_at_max = h;
  m.natural = true;
  return m;
}

// Answers its natural sizes, or the fixed sizes it is given.
class Echo final : public MeasuredLeaf {
 public:
  explicit Echo(LeafMeasure m) : m_(m) {}
  std::uint8_t measure_class() override { return 0; }
  // A size that the constraint fixes is handed back unchanged, so the reply agrees with the
  // question on that axis. Each constraint is recorded first, which lets a test check both how
  // often and with what sizes the solver asked.
  LeafMeasure measure(const LeafConstraint& c) override {
    asked.push_back(c);
    LeafMeasure m = m_;
    if (c.inline_definite) m.inline_size = c.inline_size;
    if (c.block_definite) m.block_size = c.block_size;
    return m;
  }
  std::vector<LeafConstraint> asked;

 private:
  LeafMeasure m_;
};

// Holds one layout store and the node under test. The helpers echo and leaf insert a new
// parentless node and make it the current one, and lay_out then solves whichever node was set
// last. A helper must therefore run before lay_out, and a style edited afterwards needs another
// echo or leaf call to take effect.
struct LeafTest : ::testing::Test {
  std::shared_ptr<Echo> echo(const LayoutStyle& style, LeafMeasure answer) {
    node = insert_node_with_style(store, std::nullopt, style);
    auto e = std::make_shared<Echo>(answer);
    set_node_content(store, node, e);
    return e;
  }
  // Unlike echo, this attaches the fake with a preset answer, which makes it possible to reply
  // with a size that contradicts the constraint.
  NodeKey leaf(const LayoutStyle& style, LeafMeasure answer) {
    node = insert_node_with_style(store, std::nullopt, style);
    measurer = std::make_shared<fakes::FakeMeasuredLeaf>();
    measurer->answer = answer;
    set_node_content(store, node, measurer);
    return node;
  }
  // Runs a new solver for a single step and returns that answer, so these tests also rely on a
  // leaf being finished within one call. Without a cache argument the solver gets a null cache.
  SolverAnswer lay_out(const Space& space, LeafMeasureCache* cache = nullptr,
                       QuestionKind kind = QuestionKind::Layout) {
    SolverQuestion q;
    q.kind = kind;
    q.space = space;
    q.node = node;
    LeafSolver solver(q, cache);
    SolverContext context(store.table, *store.cell, node);
    StepBudget budget{10, 0};
    return solver.step(context, budget);
  }
  std::shared_ptr<const Fragment> fragment(const SolverAnswer& a) {
    // A non-fatal check, because the fatal ASSERT macros can't be used in a function that returns
    // a value. Tests that expect a refusal look at the tag themselves and don't call this.
    EXPECT_EQ(a.tag, SolverAnswer::Tag::Done);
    return fragment_read(*store.pages, a.done.fragment);
  }
  // Sets the percentage basis and the available size of the inline axis to the same width. The
  // block axis keeps its defaults.
  static Space available(std::int32_t width) {
    Space s;
    s.inline_basis = width;
    s.inline_available = {SpaceAvailable::Kind::Definite, width};
    return s;
  }

  LayoutStore store;
  NodeKey node;
  // Set by leaf and not by echo, so it stays null in tests that use echo alone.
  std::shared_ptr<fakes::FakeMeasuredLeaf> measurer;
};

TEST_F(LeafTest, SizesComeFromTheMeasurerWithinTheStyleLimits) {
  LayoutStyle clamped;
  clamped.min_width = StyleLength::points(100);
  clamped.max_width = StyleLength::points(50);
  auto e = echo(clamped, natural(pt(80), pt(20)));
  // The minimum wins over the maximum; the leaf is measured again at 100.
  const auto f = fragment(lay_out(available(pt(300))));
  // The natural 80 pt is over the maximum of 50 and under the minimum of 100, and the result is
  // 100.
  EXPECT_EQ(f->width, pt(100));
  ASSERT_EQ(e->asked.size(), 2u);
  EXPECT_EQ(e->asked[1], (LeafConstraint{true, pt(100), false, 0}));
}

TEST_F(LeafTest, StretchFillsTheAvailableSizeLessTheMargins) {
  LayoutStyle stretch;
  stretch.width = StyleLength::of(SizeKeyword::Stretch);
  stretch.margin[1] = StyleLength::points(10);
  stretch.margin[3] = StyleLength::points(20);
  stretch.padding[3] = StyleLength::points(5);
  echo(stretch, natural(pt(40), pt(12)));
  // 300 - 10 - 20 = 270. The 5 pt of padding lies inside that width and is not taken off again.
  EXPECT_EQ(fragment(lay_out(available(pt(300))))->width, pt(270));
  // With an indefinite available size it behaves like auto.
  Space indefinite;
  // Here the width comes from the content: 40 pt measured plus 5 pt of padding.
  EXPECT_EQ(fragment(lay_out(indefinite))->width, pt(45));
}

TEST_F(LeafTest, AnAbsoluteLeafHeldByBothInsetsFillsTheSpaceBetween) {
  LayoutStyle held;
  held.position_type = 2;
  held.inset[1] = StyleLength::points(0);
  held.inset[3] = StyleLength::points(0);
  held.padding[3] = StyleLength::points(10);
  echo(held, natural(pt(40), pt(12)));
  // With both insets at 0 the box spans the full 300 pt, its 10 pt of padding included.
  EXPECT_EQ(fragment(lay_out(available(pt(300))))->width, pt(300));
  held.inset[1] = StyleLength{};  // one inset alone leaves the width to the content
  // The node made above keeps the style it was inserted with, so the changed inset needs a new
  // node. Its width is then 40 + 10 = 50 pt.
  echo(held, natural(pt(40), pt(12)));
  EXPECT_EQ(fragment(lay_out(available(pt(300))))->width, pt(50));
}

TEST_F(LeafTest, AScrollContainersGuttersComeOffItsContentWidth) {
  LayoutStyle scroll;
  scroll.overflow = {3, 0};
  scroll.width = StyleLength::points(100);
  scroll.scrollbar_gutters = {0, 768, 0, 768};
  auto e = echo(scroll, natural(pt(40), pt(10)));
  const auto f = fragment(lay_out(available(pt(300))));
  ASSERT_FALSE(e->asked.empty());
  // 100 pt is 6400 units, and the two gutters take 768 each: 6400 - 1536 = 4864. The measurer sees
  // the reduced width while the fragment keeps the full 100 pt.
  EXPECT_EQ(e->asked[0].inline_size, 4864);
  EXPECT_EQ(f->width, pt(100));
  ASSERT_NE(f->scroll_area, nullptr);
  EXPECT_EQ(f->scroll_area->width, pt(100));
}

TEST_F(LeafTest, AVerticalLeafRunsItsInlineAxisDown) {
  LayoutStyle vertical;
  vertical.writing_mode = 1;
  // The four sides get different values so that a mixed-up side shows in the sums. Sides 1 and 3
  // add to the width, and sides 0 and 2 to the height.
  vertical.padding = {StyleLength::points(1), StyleLength::points(2), StyleLength::points(3),
                      StyleLength::points(4)};
  LeafMeasure m = natural(pt(40), pt(12));
  m.baseline = pt(9);
  echo(vertical, m);
  Space space = available(pt(300));
  // The space carries a writing mode of its own, set here to match the one in the style.
  space.writing_mode = 1;
  const auto f = fragment(lay_out(space));
  EXPECT_EQ(f->width, pt(12 + 2 + 4));      // the block axis across
  EXPECT_EQ(f->height, pt(40 + 1 + 3));     // the inline axis down
  EXPECT_EQ(f->first_baseline, pt(2 + 9));  // from the right side, the block start
}

TEST_F(LeafTest, RefusalsComeBeforeAnythingIsCommitted) {
  const struct {
    const char* what;
    LeafMeasure answer;
    bool child;
    LeafFailure expected;
  } cases[] = {
      {"a child", natural(pt(10), pt(10)), true, LeafFailure::HasChildren},
      {"a fixed width answered otherwise", natural(pt(10), pt(10)), false,
       LeafFailure::InvalidReply},
      {"min-content above max-content", natural(pt(10), pt(10), pt(20)), false,
       LeafFailure::InvalidReply},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    LayoutStyle fixed;
    // The fixed 50 pt is what the preset 10 pt answer of the second case contradicts.
    fixed.width = StyleLength::points(50);
    leaf(fixed, c.answer);
    // The child goes in after the measurer is attached. The refusal has to come from the table
    // alone, so the measurer must not have been asked.
    if (c.child) insert_node_with_style(store, node, LayoutStyle{});
    const SolverAnswer a = lay_out(available(pt(300)));
    ASSERT_EQ(a.tag, SolverAnswer::Tag::Refused);
    EXPECT_EQ(a.refusal, LayoutRefusal::leaf_failure(c.expected));
    if (c.child) {
      EXPECT_TRUE(measurer->asked.empty());
    }
  }
}

TEST_F(LeafTest, ALeafWhoseClassRequiresASolverRefusesWithItsName) {
  LayoutStyle text;
  text.content_kind = 2;
  auto e = echo(text, natural(pt(40), pt(12)));
  auto leaf_class = std::make_shared<fakes::FakeLeafClass>();
  leaf_class->solver = "inline";
  // The existing record is read, changed and written back, so that its other fields keep the
  // values the node already had.
  LeafRecord record = store.table.node_leaf(node);
  record.leaf_class = leaf_class;
  set_node_metrics(store, node, record);
  const SolverAnswer a = lay_out(available(pt(300)));
  ASSERT_EQ(a.tag, SolverAnswer::Tag::Refused);
  EXPECT_EQ(a.refusal, LayoutRefusal::unlinked_solver("inline"));
  // The solver name is checked before measuring: a leaf that belongs to another solver must not
  // reach its measurer.
  EXPECT_TRUE(e->asked.empty());
}

TEST_F(LeafTest, AnInFlowTextLeafWithoutAWidthFillsTheAvailableInlineSize) {
  LayoutStyle text;
  text.content_kind = 2;
  auto e = echo(text, natural(pt(40), pt(12)));
  Space space = available(pt(300));
  // The precheck edits the space in place, and a false result means that it found no refusal. It
  // has to run before lay_out, which only receives the space as the precheck left it.
  EXPECT_FALSE(leaf_precheck(store.table, node, space));
  EXPECT_EQ(space.fixed_inline.value, pt(300));
  EXPECT_EQ(fragment(lay_out(space))->width, pt(300));
  EXPECT_EQ(e->asked.at(0), (LeafConstraint{true, pt(300), false, 0}));
  // A width of its own, or a positioned leaf, keeps the question as it was.
  text.width = StyleLength::points(20);
  echo(text, natural(pt(20), pt(12)));
  Space own = available(pt(300));
  EXPECT_FALSE(leaf_precheck(store.table, node, own));
  EXPECT_FALSE(own.fixed_inline.present());
  // Without a fixed size the answered size is the candidate, clamped.
  LayoutStyle plain;
  plain.max_width = StyleLength::points(30);
  auto p = echo(plain, natural(pt(40), pt(12)));
  EXPECT_EQ(fragment(lay_out(available(pt(300))))->width, pt(30));
  // The first question finds the natural 40 pt, and the second measures again at the clamped 30
  // pt, since a narrower width can change the height.
  EXPECT_EQ(p->asked.size(), 2u);
}

TEST_F(LeafTest, AnAspectRatioSizesTheOtherAxis) {
  const struct {
    const char* what;
    float w, h;
    std::optional<LayoutRefusal> refusal;
    std::int32_t height;  // with the width fixed at 200 pt
  } cases[] = {
      {"2/1", 2, 1, std::nullopt, pt(100)},
      {"0/1 is no ratio", 0, 1, std::nullopt, pt(12)},
      {"NaN", std::numeric_limits<float>::quiet_NaN(), 1,
       LayoutRefusal::invalid_length(LengthFailure::NanInput), 0},
      {"infinite", std::numeric_limits<float>::infinity(), 1,
       LayoutRefusal::invalid_length(LengthFailure::Saturated), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    LayoutStyle s;
    s.width = StyleLength::points(200);
    s.has_aspect_ratio = true;
    s.aspect_numerator = c.w;
    s.aspect_denominator = c.h;
    echo(s, natural(pt(40), pt(12)));
    const SolverAnswer a = lay_out(available(pt(300)));
    if (c.refusal) {
      ASSERT_EQ(a.tag, SolverAnswer::Tag::Refused);
      EXPECT_EQ(a.refusal, *c.refusal);
      // A refused answer has no fragment to read, which is also why the height of those rows is
      // left at 0.
      continue;
    }
    const auto f = fragment(a);
    EXPECT_EQ(f->width, pt(200));
    EXPECT_EQ(f->height, c.height);
  }
  // A measured natural ratio of 1.5 at 150 x 100 pt goes through the
  // integer pair: 301 pt wide gives 200.67 pt, truncated in 1/64 pt.
  LeafMeasure m = natural(pt(150), pt(100));
  m.kind = LeafMeasure::Kind::NaturalRatio;
  m.ratio = 1.5;
  LayoutStyle wide;
  wide.width = StyleLength::points(301);
  echo(wide, m);
  // In units this is 19264 * 100 / 150 = 12842, with the fraction dropped by integer division.
  EXPECT_EQ(fragment(lay_out(available(pt(400))))->height, pt(301) * 100 / 150);
}

TEST_F(LeafTest, AFixedSizeCellIsItsWidthAndHeightInEm) {
  LayoutStyle cell;
  cell.content_kind = 1;
  cell.content_detail = 3;
  cell.content_extra = 2;
  auto e = echo(cell, natural(0, 0));
  LeafRecord record = store.table.node_leaf(node);
  // With 10 pt to the em, the detail of 3 gives a width of 30 pt and the extra of 2 a height of 20
  // pt. The measurer has no part in it.
  record.font_size = record.em_size = 10;
  set_node_metrics(store, node, record);
  Space space;  // no definite width: the cell keeps its own
  const auto f = fragment(lay_out(space));
  EXPECT_EQ(f->width, pt(30));
  EXPECT_EQ(f->height, pt(20));
  EXPECT_TRUE(e->asked.empty());
}

TEST_F(LeafTest, AReplacedLeafWithAPercentageWidthShrinksToItsEdges) {
  LayoutStyle replaced;
  replaced.content_kind = 3;
  replaced.width = StyleLength::fraction(0.5f);
  replaced.padding[1] = StyleLength::points(3);
  replaced.padding[3] = StyleLength::points(2);
  echo(replaced, natural(pt(80), pt(20), pt(60)));
  const SolverAnswer a = lay_out(Space{}, nullptr, QuestionKind::Intrinsic);
  ASSERT_EQ(a.tag, SolverAnswer::Tag::Done);
  // The measured min-content of 60 pt is dropped, because a percentage width lets the box shrink.
  // The maximum keeps its content: 80 + 5 = 85.
  EXPECT_EQ(a.done.min_content, pt(5));  // a minimum of 0 plus its inline edges
  EXPECT_EQ(a.done.max_content, pt(85));
}

TEST_F(LeafTest, AReplacedLeafSizesItsContentKeywordsFromTheAnswer) {
  const struct {
    const char* what;
    SizeKeyword width;
    std::int32_t expected;
  } cases[] = {
      {"min-content", SizeKeyword::MinContent, pt(30)},
      {"max-content", SizeKeyword::MaxContent, pt(80)},
      {"fit-content within 50", SizeKeyword::FitContent, pt(50)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    LayoutStyle replaced;
    replaced.content_kind = 3;
    replaced.width = StyleLength::of(c.width);
    echo(replaced, natural(pt(80), pt(20), pt(30)));
    EXPECT_EQ(fragment(lay_out(available(pt(50))))->width, c.expected);
  }
  // A keyword maximum lowers the limit a larger fixed width is clamped to.
  LayoutStyle limited;
  limited.content_kind = 3;
  limited.width = StyleLength::points(200);
  // The maximum resolves to the measured 80 pt, so the fixed width of 200 ends up at 80.
  limited.max_width = StyleLength::of(SizeKeyword::MaxContent);
  echo(limited, natural(pt(80), pt(20), pt(30)));
  EXPECT_EQ(fragment(lay_out(available(pt(300))))->width, pt(80));
}

// Asked for its sizes at a forced block size, a replaced leaf of auto
// height with a keyword minimum height is at least that keyword's height,
// and its ratio carries that to its inline sizes: 30 pt forced, raised to
// the 40 pt max-content height, 2/1 gives 80 pt.
TEST_F(LeafTest, AKeywordLimitClampsAForcedBlockSizeOfASizeQuestion) {
  for (const bool keyword : {true, false}) {
    SCOPED_TRACE(keyword);
    LayoutStyle s;
    s.content_kind = 3;
    s.has_aspect_ratio = true;
    s.aspect_numerator = 2;
    s.aspect_denominator = 1;
    if (keyword) s.min_height = StyleLength::of(SizeKeyword::MaxContent);
    echo(s, natural(pt(80), pt(40)));
    // The question is put together by hand because lay_out offers no way to set a forced block
    // size.
    SolverQuestion q;
    q.kind = QuestionKind::Intrinsic;
    q.intrinsic.forced_block = pt(30);
    q.node = node;
    LeafSolver solver(q, nullptr);
    SolverContext context(store.table, *store.cell, node);
    StepBudget budget{10, 0};
    const SolverAnswer a = solver.step(context, budget);
    ASSERT_EQ(a.tag, SolverAnswer::Tag::Done);
    // Without the keyword nothing raises the forced 30 pt, and the 2/1 ratio gives 60 pt.
    EXPECT_EQ(a.done.max_content, keyword ? pt(80) : pt(60));
  }
}

TEST_F(LeafTest, ANaturalRatioTransfersAFixedWidthWithoutRounding) {
  LeafMeasure m = natural(pt(150), pt(100));
  m.kind = LeafMeasure::Kind::NaturalRatio;
  m.ratio = 1.5;
  const std::optional<LeafMeasure> n = normalize_leaf_answer(m, {true, pt(301), false, 0});
  ASSERT_TRUE(n);
  EXPECT_EQ(n->block_size, pt(301) * 100 / 150);  // exactly 12842, not 12842.67 rounded
  // Negative sizes are rejected even when the constraint fixes nothing.
  EXPECT_FALSE(normalize_leaf_answer(natural(-1, 0), {}));
}

TEST_F(LeafTest, TheMeasurementCacheAnswersUntilTheContentChanges) {
  leaf(LayoutStyle{}, natural(pt(40), pt(12), pt(30)));
  measurer->klass = 1;
  // The cache belongs to the store, so this bare pointer stays valid for the whole test.
  LeafMeasureCache* cache = store.leaf_cache.get();
  EXPECT_EQ(fragment(lay_out(available(pt(300)), cache))->width, pt(40));
  // The natural width fits into 300 pt as well as 500 pt, so a different available width must not
  // cause a new measurement.
  EXPECT_EQ(fragment(lay_out(available(pt(500)), cache))->width, pt(40));
  EXPECT_EQ(measurer->asked.size(), 1u);
  // An intrinsic question reads the same record.
  const SolverAnswer sizes = lay_out(available(pt(300)), cache, QuestionKind::Intrinsic);
  EXPECT_EQ(sizes.done.min_content, pt(30));
  EXPECT_EQ(sizes.done.max_content, pt(40));
  EXPECT_EQ(measurer->asked.size(), 1u);
  // A content change takes the node's entry out.
  open_layout_session(store);
  set_node_tag(store, node, 4);
  EXPECT_EQ(cache->find(node), nullptr);
  lay_out(available(pt(300)), cache);
  EXPECT_EQ(measurer->asked.size(), 2u);
  // An entry written under another content stamp is reset, not read.
  cache->entry(node).stamp = 1;
  lay_out(available(pt(300)), cache);
  EXPECT_EQ(measurer->asked.size(), 3u);
}

}  // namespace
}  // namespace telso
