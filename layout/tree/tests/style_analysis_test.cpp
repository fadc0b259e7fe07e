/*
 * Checks the analyses that reduce a layout style to small answers: a summary of eight counts, a
 * flag byte for simple inline boxes, and a policy saying whether measuring needs a full layout.
 * Most tests are tables in which a row changes a fresh default style and gives the expected
 * answer. Calc lengths are indexes into a CalcTable that the test fills first, so the order of
 * insertion matters. The last test walks a fake tree to see which children a box effectively has.
 */
#include "layout/tree/style_analysis.h"

#include <gtest/gtest.h>

#include <limits>

#include "engine/skeleton/fakes/fake_measurers.h"
#include "engine/skeleton/fakes/fake_tree_view.h"

namespace telso {
namespace {

// Wraps eight counts so that a row can compare a whole summary. As the rows below show, the first
// two positions count fractions on the inline and block axes, the third and fourth count calcs
// that depend on the basis on those axes, and the last counts invalid lengths. The fifth rises
// along with block-axis dependence.
StyleSummary counts(std::array<std::uint64_t, 8> c) {
  StyleSummary s;
  s.counts = c;
  return s;
}

// The axis depends on the property as well as its side. A top margin of 10% counts on the inline
// axis, while a top inset of 10% counts on the block axis.
TEST(StyleSummary, CountsLengthsByAxis) {
  CalcTable calc;
  calc.intern({10, 0.5, 0, 0});        // 0: depends on the basis
  calc.intern({10, 0, 0, 0});          // 1: absolute
  calc.append(CalcRecord::invalid());  // 2
  const struct {
    const char* what;
    void (*change)(LayoutStyle&);
    StyleSummary expected;
  } cases[] = {
      {"default", [](LayoutStyle&) {}, counts({0, 0, 0, 0, 0, 0, 0, 0})},
      {"width 50%", [](LayoutStyle& s) { s.width = StyleLength::fraction(0.5f); },
       counts({1, 0, 0, 0, 0, 0, 0, 0})},
      {"height 50%", [](LayoutStyle& s) { s.height = StyleLength::decimal(5000, -4); },
       counts({0, 1, 0, 0, 1, 0, 0, 0})},
      {"top margin 10%", [](LayoutStyle& s) { s.margin[0] = StyleLength::fraction(0.1f); },
       counts({1, 0, 0, 0, 0, 0, 0, 0})},
      {"top inset 10%", [](LayoutStyle& s) { s.inset[0] = StyleLength::fraction(0.1f); },
       counts({0, 1, 0, 0, 1, 0, 0, 0})},
      {"top inset 10%, vertical writing",
       [](LayoutStyle& s) {
         // Vertical writing turns the top edge into an inline one, so the same 10% inset moves
         // from the second count to the first, and the fifth drops to 0.
         s.writing_mode = 1;
         s.inset[0] = StyleLength::fraction(0.1f);
       },
       counts({1, 0, 0, 0, 0, 0, 0, 0})},
      {"stretch min height",
       [](LayoutStyle& s) { s.min_height = StyleLength::of(SizeKeyword::Stretch); },
       counts({0, 1, 0, 0, 1, 0, 0, 0})},
      {"row gap calc of the basis", [](LayoutStyle& s) { s.row_gap = StyleLength::calc(0); },
       counts({0, 0, 0, 1, 1, 0, 0, 0})},
      {"absolute calc width", [](LayoutStyle& s) { s.width = StyleLength::calc(1); },
       counts({0, 0, 0, 0, 0, 0, 0, 0})},
      {"NaN points padding",
       [](LayoutStyle& s) {
         // A NaN length belongs to no axis and raises only the last count.
         s.padding[1] = StyleLength::points(std::numeric_limits<float>::quiet_NaN());
       },
       counts({0, 0, 0, 0, 0, 0, 0, 1})},
      {"invalid calc", [](LayoutStyle& s) { s.max_width = StyleLength::calc(2); },
       counts({0, 0, 0, 0, 0, 0, 0, 1})},
      {"column flex basis",
       [](LayoutStyle& s) {
         // Direction 2 is a column, so the flex basis runs along the block axis and 50% counts
         // there.
         s.flex_direction = 2;
         s.flex_basis = StyleLength::fraction(0.5f);
       },
       counts({0, 1, 0, 0, 1, 0, 0, 0})},
      {"tracks and a boxed pair",
       [](LayoutStyle& s) {
         // The pair is taken apart: its fraction raises the first count and its calc the third.
         s.tracks[0].push_back(TrackEntry::pair(StyleLength::fraction(0.5f), StyleLength::calc(0)));
         // Both lengths inside the nested min-max entry are found, 0.2 and 1 × 10^-1, so the
         // second count is 2. The fifth rises by just 1, so it does not count lengths.
         s.tracks[3].push_back(
             TrackEntry::min_max(TrackEntry::breadth(StyleLength::fraction(0.2f)),
                                 TrackEntry::fit_content(StyleLength::decimal(1, -1))));
         s.tracks[1].push_back(TrackEntry::flex(1));
       },
       counts({1, 2, 1, 0, 1, 0, 0, 0})},
      {"track length follows the inline tracks",
       [](LayoutStyle& s) {
         // An inline track, even an automatic one, puts the track length on the block axis. With
         // only block tracks, as in the next row, the same 50% counts on the inline axis.
         s.tracks[0].push_back(TrackEntry::keyword(TrackEntry::Tag::AutoTrack));
         s.track_length = StyleLength::fraction(0.5f);
       },
       counts({0, 1, 0, 0, 1, 0, 0, 0})},
      {"track length with only block tracks",
       [](LayoutStyle& s) {
         s.tracks[1].push_back(TrackEntry::keyword(TrackEntry::Tag::AutoTrack));
         s.track_length = StyleLength::fraction(0.5f);
       },
       counts({1, 0, 0, 0, 0, 0, 0, 0})},
      {"base counts and flag c",
       [](LayoutStyle& s) {
         // Base counts are added to the result rather than replaced by it: six positions keep
         // their 1, while the fifth and seventh reach 2.
         s.base_counts = {1, 1, 1, 1, 1, 1, 1, 1};
         s.flag_c = 1;
       },
       counts({1, 1, 1, 1, 2, 1, 2, 1})},
  };
  for (const auto& c : cases) {
    // A new default style for each row keeps one row's change from leaking into the next.
    LayoutStyle style = default_layout_style(0, 0);
    c.change(style);
    EXPECT_EQ(style_summary(style, calc), c.expected) << c.what;
  }
}

TEST(StyleSummary, NodeSummaryAddsTheLeafRecord) {
  CalcTable calc;
  calc.intern({0, 0.5, 0, 0});
  const LayoutStyle style = default_layout_style(0, 0);
  LeafRecord leaf = default_leaf_record();
  // The NaN leaf length goes to the last count, while the measurement's calc, which depends on the
  // basis, goes to the third.
  leaf.length = StyleLength::points(std::numeric_limits<float>::quiet_NaN());
  leaf.measurement = std::make_shared<const LeafMeasurement>(LeafMeasurement{StyleLength::calc(0)});
  const NodeKey key{3, 1};
  EXPECT_EQ(node_summary(style, leaf, true, key, calc), counts({0, 0, 1, 0, 1, 0, 0, 1}));
  // The anonymous form of the same key gives the same counts except for the fifth, which falls
  // from 1 to 0.
  EXPECT_EQ(node_summary(style, leaf, true, key.anonymous(), calc),
            counts({0, 0, 1, 0, 0, 0, 0, 1}));
  // A measurement calc beyond the table counts as invalid rather than stopping.
  leaf.length.reset();
  leaf.measurement = std::make_shared<const LeafMeasurement>(LeafMeasurement{StyleLength::calc(9)});
  EXPECT_EQ(node_summary(style, leaf, false, key, calc), counts({0, 0, 0, 0, 0, 0, 0, 1}));
  LayoutStyle bad = style;
  bad.width = StyleLength::calc(9);
  // The table holds one record, so index 9 is out of range. In the style itself this stops the
  // program, unlike the same index in a leaf measurement.
  EXPECT_DEATH(style_summary(bad, calc), "index out of bounds");
}

// The expected byte is 0 for a box that is not eligible, 1 for an eligible one, and 3 when its
// width is also fixed.
TEST(SimpleInline, EligibilityAndFixedWidth) {
  CalcTable calc;
  const LeafRecord leaf = default_leaf_record();
  const struct {
    const char* what;
    void (*change)(LayoutStyle&);
    std::uint8_t expected;
  } cases[] = {
      {"default", [](LayoutStyle&) {}, 1},
      {"width 100pt", [](LayoutStyle& s) { s.width = StyleLength::points(100); }, 3},
      {"width -0pt", [](LayoutStyle& s) { s.width = StyleLength::points(-0.0f); }, 3},
      {"width +inf pt",
       [](LayoutStyle& s) {
         // An infinite width is not fixed, though the box stays eligible. The rows around it set
         // the lower limit: -0 still counts as fixed, -1 does not.
         s.width = StyleLength::points(std::numeric_limits<float>::infinity());
       },
       1},
      {"width -1pt", [](LayoutStyle& s) { s.width = StyleLength::points(-1); }, 1},
      {"keyword min width",
       [](LayoutStyle& s) {
         // A content-based minimum could widen the box past 100, so the width no longer counts as
         // fixed.
         s.width = StyleLength::points(100);
         s.min_width = StyleLength::of(SizeKeyword::MinContent);
       },
       1},
      {"aspect ratio",
       [](LayoutStyle& s) {
         s.width = StyleLength::points(100);
         s.has_aspect_ratio = true;
       },
       1},
      {"flex", [](LayoutStyle& s) { s.display = 5; }, 1},
      {"table grid", [](LayoutStyle& s) { s.display = 11; }, 0},
      {"sticky", [](LayoutStyle& s) { s.position_type = 4; }, 0},
      {"vertical", [](LayoutStyle& s) { s.writing_mode = 1; }, 0},
      {"replaced leaf", [](LayoutStyle& s) { s.content_kind = 3; }, 0},
      {"columns on a block",
       [](LayoutStyle& s) { s.multi_column = MultiColumnPart{{}, 0, 0, 2, {}, {}}; }, 0},
      {"empty columns part", [](LayoutStyle& s) { s.multi_column = MultiColumnPart{}; }, 1},
      {"columns on a flex box",
       [](LayoutStyle& s) {
         // Columns rule out a block but not a flex box, so the same part gives 0 above and 1 here.
         s.display = 5;
         s.multi_column = MultiColumnPart{{}, 0, 0, 2, {}, {}};
       },
       1},
  };
  for (const auto& c : cases) {
    LayoutStyle style = default_layout_style(0, 0);
    c.change(style);
    EXPECT_EQ(simple_inline_flags(style, leaf, calc, 0, 0), c.expected) << c.what;
  }
  const LayoutStyle style = default_layout_style(0, 0);
  // Either of the last two arguments is enough on its own to make the default style ineligible.
  EXPECT_EQ(simple_inline_flags(style, leaf, calc, 1, 0), 0);
  EXPECT_EQ(simple_inline_flags(style, leaf, calc, 0, 1), 0);
  LeafRecord measured = leaf;
  // The length is 1 × 10^-2, or 1%. A leaf carrying this measurement is not eligible even though
  // its style is the default.
  measured.measurement =
      std::make_shared<const LeafMeasurement>(LeafMeasurement{StyleLength::decimal(1, -2)});
  EXPECT_EQ(simple_inline_flags(style, measured, calc, 0, 0), 0);
}

// The first expected value is the reason for a full layout, 0 meaning none. The second is true in
// a few rows only, and there the reason is always 1 as well.
TEST(MeasurePolicy, ReasonsForAFullLayout) {
  CalcTable calc;
  // Record 0 depends on the basis through its 0.5, which is what makes the row gap below need a
  // full layout.
  calc.intern({0, 0.5, 0, 0});
  const struct {
    const char* what;
    void (*change)(LayoutStyle&);
    MeasurePolicy expected;
  } cases[] = {
      {"default", [](LayoutStyle&) {}, {0, false}},
      {"fixed height", [](LayoutStyle& s) { s.height = StyleLength::points(10); }, {0, false}},
      {"negative height", [](LayoutStyle& s) { s.height = StyleLength::points(-1); }, {1, false}},
      {"fit-content width",
       [](LayoutStyle& s) { s.width = StyleLength::of(SizeKeyword::FitContent); },
       {1, false}},
      {"stretch width",
       [](LayoutStyle& s) { s.width = StyleLength::of(SizeKeyword::Stretch); },
       {0, false}},
      {"min height 1pt", [](LayoutStyle& s) { s.min_height = StyleLength::points(1); }, {1, false}},
      {"max height", [](LayoutStyle& s) { s.max_height = StyleLength::points(1); }, {1, false}},
      {"flex basis", [](LayoutStyle& s) { s.flex_basis = StyleLength::points(1); }, {1, false}},
      {"scrolling", [](LayoutStyle& s) { s.overflow[1] = 3; }, {1, false}},
      {"clipping",
       [](LayoutStyle& s) {
         // Clipping on both axes needs no full layout, whereas scrolling on one axis, in the row
         // above, does.
         s.overflow = {2, 2};
       },
       {0, false}},
      {"grid", [](LayoutStyle& s) { s.display = 7; }, {1, false}},
      {"relative", [](LayoutStyle& s) { s.position_type = 1; }, {0, false}},
      {"absolute", [](LayoutStyle& s) { s.position_type = 2; }, {1, false}},
      {"row gap of the basis",
       [](LayoutStyle& s) { s.row_gap = StyleLength::calc(0); },
       {1, false}},
      {"aspect ratio", [](LayoutStyle& s) { s.has_aspect_ratio = true; }, {1, true}},
      {"vertical", [](LayoutStyle& s) { s.writing_mode = 2; }, {1, true}},
      {"columns", [](LayoutStyle& s) { s.multi_column = MultiColumnPart{}; }, {1, true}},
      {"column flex with flag a",
       [](LayoutStyle& s) {
         // Flag a matters here only together with the column direction: the next row keeps the
         // display and the flag but leaves the direction at its default, and gives no reason.
         s.display = 5;
         s.flex_direction = 2;
         s.flag_a = 1;
       },
       {1, true}},
      {"row flex with flag a",
       [](LayoutStyle& s) {
         s.display = 5;
         s.flag_a = 1;
       },
       {0, false}},
  };
  for (const auto& c : cases) {
    LayoutStyle style = default_layout_style(0, 0);
    c.change(style);
    EXPECT_EQ(measure_policy(style, calc, 0, 0), c.expected) << c.what;
  }
  const LayoutStyle style = default_layout_style(0, 0);
  EXPECT_EQ(measure_policy(style, calc, 1, 0).full_layout_reasons, 1u);

  LeafRecord leaf = default_leaf_record();
  const StyleSummary summary;
  // The default style alone gave reason 0 in the table, so the 1 comes from what the node check
  // adds.
  EXPECT_EQ(node_measure_policy(style, leaf, calc, summary, true, nullptr).full_layout_reasons, 1u);
  leaf.measurement = std::make_shared<const LeafMeasurement>();
  // With a measurement on the leaf but no measurer to ask, the reason becomes 2.
  EXPECT_EQ(node_measure_policy(style, leaf, calc, summary, true, nullptr).full_layout_reasons, 2u);
  fakes::FakeMeasuredLeaf measurer;
  // Having a measurer is not enough: with its default class the reason is still 2, and only class
  // 1 brings it down to 1.
  EXPECT_EQ(node_measure_policy(style, leaf, calc, summary, false, &measurer).full_layout_reasons,
            2u);
  measurer.klass = 1;  // a class that vouches for measuring without a layout
  EXPECT_EQ(node_measure_policy(style, leaf, calc, summary, false, &measurer).full_layout_reasons,
            1u);
}

// Display 14 marks a box whose children stand in its place, and display 1 a hidden box that is
// skipped. The expected order is document order after flattening: a, then b and c from inside the
// pass-through box, then d.
TEST(EffectiveChildren, PassThroughBoxesAreFlattened) {
  fakes::FakeTreeView tree;
  LayoutStyle contents = default_layout_style(0, 0);
  contents.display = 14;
  LayoutStyle none = default_layout_style(0, 0);
  none.display = 1;
  const NodeKey root = tree.add(std::nullopt);
  const NodeKey a = tree.add(root);
  const NodeKey pass = tree.add(root, contents);
  const NodeKey b = tree.add(pass);
  const NodeKey hidden = tree.add(pass, none);
  const NodeKey c = tree.add(pass);
  // A pass-through box without children must add nothing and must not end the walk before d.
  const NodeKey empty_pass = tree.add(root, contents);
  const NodeKey d = tree.add(root);
  (void)hidden;
  (void)empty_pass;

  const auto collect = [&](EffectiveChildren it) {
    std::vector<NodeKey> out;
    // A step may be neither a child nor the end, so the loop ignores such steps and asks again.
    // The limit of 100 turns a walk that never finishes into a test failure instead of a hang.
    for (int guard = 0; guard < 100; ++guard) {
      const auto step = it.next(tree);
      if (step.kind == EffectiveChildren::Step::Kind::Done) return out;
      if (step.kind == EffectiveChildren::Step::Kind::Child) out.push_back(step.child);
    }
    ADD_FAILURE() << "no end";
    return out;
  };
  EXPECT_EQ(collect(EffectiveChildren::plain(root)), (std::vector<NodeKey>{a, b, c, d}));

  // The anonymous child of a node comes before its children; an answer of 2
  // asks again.
  int asked_root = 0;
  // The root answers 2 twice and then 1, the pass-through box answers 1 at once, and other nodes
  // answer 0, meaning no anonymous child.
  const auto query = [&](NodeKey n) -> std::uint8_t {
    if (n == root) return ++asked_root < 3 ? 2 : 1;
    return n == pass ? 1 : 0;
  };
  // The pass-through box itself is absent from the result, yet its anonymous child appears, just
  // before b.
  EXPECT_EQ(collect(EffectiveChildren::with_anonymous(root, query)),
            (std::vector<NodeKey>{root.anonymous(), a, pass.anonymous(), b, c, d}));
  // Exactly three questions shows that the walk repeats after each 2 and stops asking once it gets
  // a 1.
  EXPECT_EQ(asked_root, 3);
}

}  // namespace
}  // namespace telso
