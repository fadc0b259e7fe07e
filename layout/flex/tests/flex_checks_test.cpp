// The flex item checks: ratios, the fast-resolution obstacles and their
// property names, and the static-position alignment of out-of-flow children.
#include "layout/flex/flex_checks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/skeleton/fakes/fake_layout_store.h"
#include "layout/flex/flex_item.h"
#include "layout/flex/tests/flex_job.h"

namespace telso::flex {
namespace {

using testing::box;
using testing::flex_box;
using testing::Job;
using testing::pt;
using testing::with;

TEST(FlexItemRatio, StatusAndEdges) {
  auto ratio = [](float w, float h, std::uint8_t sizing) {
    LayoutStyle s = box();
    s.has_aspect_ratio = true;
    s.aspect_numerator = w;
    s.aspect_denominator = h;
    s.box_sizing = sizing;
    return flex_item_ratio(s, 64);
  };
  // A zero numerator means no ratio, just like a style without one, while NaN and infinity are
  // reported with a failure of their own.
  EXPECT_EQ(ratio(0, 1, 0).status, FlexItemRatio::Status::None);
  EXPECT_EQ(ratio(1, std::nanf(""), 0).status, FlexItemRatio::Status::Invalid);
  EXPECT_EQ(ratio(1, std::nanf(""), 0).failure, LengthFailure::NanInput);
  EXPECT_EQ(ratio(std::numeric_limits<float>::infinity(), 1, 0).failure, LengthFailure::Saturated);
  EXPECT_EQ(ratio(2, 1, 0).status, FlexItemRatio::Status::Ratio);
  // The 64 passed in comes back with box sizing 0, where the ratio applies to the content box, and
  // drops to 0 with box sizing 1.
  EXPECT_EQ(ratio(2, 1, 0).edges, 64);
  EXPECT_EQ(ratio(2, 1, 1).edges, 0);
  EXPECT_EQ(flex_item_ratio(box(), 64).status, FlexItemRatio::Status::None);
}

// Runs each row through the check and compares the property it names. The row Plain shows that the
// shared base style passes by itself, so a name in the rows built on it comes from what the row
// changes.
TEST(FastPathObstacle, NamesTheFirstBlockingProperty) {
  struct Row {
    const char* name;
    LayoutStyle item;
    // Axis index of the main size: the same automatic minimum is named min-width for 0 and
    // min-height for 1.
    int main;
    bool definite;  // the container's inner sizes
    std::uint8_t align_items;
    const char* expected;  // "" for none
  };
  // The explicit zero minimum matters: without it the automatic minimum blocks, as the
  // AutomaticMinimum row shows.
  const LayoutStyle plain =
      with(box(10, 10), [](LayoutStyle& s) { s.min_width = StyleLength::points(0); });
  // A percentage blocks only while it has nothing to resolve against: a width of one half is named
  // with an indefinite container and passes with one of 100.
  const Row rows[] = {
      {"OrderBeforeAutoMargin",
       with(plain,
            [](LayoutStyle& s) {
              // Both this and the auto left margin would block; the expected name shows that order
              // is tested first.
              s.order = 1;
              s.margin[3] = {};
            }),
       0, true, 0, "order"},
      {"OnlyAutoBottomMargin", with(plain, [](LayoutStyle& s) { s.margin[2] = {}; }), 0, true, 0,
       "margin-bottom"},
      {"BaselineFromTheContainer", plain, 0, true, 7, "align-items"},
      {"BaselineOfItsOwn", with(plain, [](LayoutStyle& s) { s.align_self = 8; }), 0, true, 0,
       "align-self"},
      {"AspectRatio",
       with(plain,
            [](LayoutStyle& s) {
              s.has_aspect_ratio = true;
              s.aspect_numerator = s.aspect_denominator = 1;
            }),
       0, true, 0, "aspect-ratio"},
      {"PercentBasisOfAnIndefiniteMain",
       with(plain, [](LayoutStyle& s) { s.flex_basis = StyleLength::fraction(0.5f); }), 0, false, 0,
       "flex-basis"},
      {"PercentWidthOfAnIndefiniteBase",
       with(plain, [](LayoutStyle& s) { s.width = StyleLength::fraction(0.5f); }), 0, false, 0,
       "width"},
      {"PercentWidthOfADefiniteBase",
       with(plain, [](LayoutStyle& s) { s.width = StyleLength::fraction(0.5f); }), 0, true, 0, ""},
      {"MaximumWidth", with(plain, [](LayoutStyle& s) { s.max_width = StyleLength::points(50); }),
       0, true, 0, "max-width"},
      {"AutomaticMinimum", box(10, 10), 0, true, 0, "min-width"},
      {"ColumnAutomaticMinimum", box(10, 10), 1, true, 0, "min-height"},
      {"ZeroMinimumStretchedWithAutoCross",
       with(box(10),
            [](LayoutStyle& s) {
              // This row and the next differ only in align-items: with an auto height, 1 stretches
              // the item and blocks, 6 does not.
              s.min_width = StyleLength::points(0);
              s.height = {};
            }),
       0, true, 1, "align-items"},
      {"ZeroMinimumCentred",
       with(box(10),
            [](LayoutStyle& s) {
              s.min_width = StyleLength::points(0);
              s.height = {};
            }),
       0, true, 6, ""},
      {"Plain", plain, 0, true, 0, ""},
  };
  fakes::FakeLayoutStore store;
  CalcTable calc;
  for (const Row& r : rows) {
    // A fresh frame for each row, so the sizes of a definite row do not leak into an indefinite
    // one.
    ObstacleFrame f;
    f.main = r.main;
    if (r.definite) {
      f.basis[0] = pt(100);
      f.basis[1] = pt(100);
    }
    f.align_items = r.align_items;
    const FastPathObstacle o = flex_fast_path_obstacle(r.item, f, store, calc);
    // The view judges emptiness by the characters, not by the pointer.
    if (std::string_view(r.expected).empty()) {
      EXPECT_EQ(o.kind, FastPathObstacle::Kind::None) << r.name << ": " << o.property;
    } else {
      EXPECT_EQ(o.kind, FastPathObstacle::Kind::Property) << r.name;
      EXPECT_EQ(o.property, r.expected) << r.name;
    }
  }
  // A NaN maximum is an invalid length, not a name.
  ObstacleFrame f;
  // The same property with 50 points is named in the MaximumWidth row; NaN gives the Invalid kind
  // and its failure instead.
  const FastPathObstacle o = flex_fast_path_obstacle(
      with(plain, [](LayoutStyle& s) { s.max_width = StyleLength::points(std::nanf("")); }), f,
      store, calc);
  EXPECT_EQ(o.kind, FastPathObstacle::Kind::Invalid);
  EXPECT_EQ(o.failure, LengthFailure::NanInput);
}

TEST(PercentageProperty, NamesInCheckingOrder) {
  CalcTable calc;
  LayoutStyle vertical = box();
  // With a vertical writing mode the width is the block size, yet the name returned is that of the
  // physical property.
  vertical.writing_mode = 1;
  vertical.min_width = StyleLength::fraction(0.5f);  // its minimum block size
  EXPECT_EQ(percentage_property_name(vertical, true, false, false, calc), "min-width");
  LayoutStyle edges = box();
  edges.padding[1] = StyleLength::fraction(0.1f);
  edges.margin[2] = StyleLength::fraction(0.1f);
  // Right padding and bottom margin are both percentages, and the padding is found first. Setting
  // the third flag leaves out both.
  EXPECT_EQ(percentage_property_name(edges, false, false, false, calc), "padding-right");
  EXPECT_EQ(percentage_property_name(edges, false, false, true, calc), std::nullopt);
  LayoutStyle with_calc = box();
  with_calc.height = StyleLength::calc(calc.intern({10, 0.5, 0, 0}));
  // The two calcs differ in their second number: 0.5 makes the height depend on a percentage, 0
  // leaves the maximum height a plain length. So with the second flag set, which skips the height,
  // no name is left.
  with_calc.max_height = StyleLength::calc(calc.intern({10, 0, 0, 0}));
  EXPECT_EQ(percentage_property_name(with_calc, false, false, false, calc), "height");
  EXPECT_EQ(percentage_property_name(with_calc, false, true, false, calc), std::nullopt);
}

TEST(StaticPosition, AlignmentKindsPerAxis) {
  // justify start: P XOR R.
  EXPECT_EQ(static_main_kind(3, true, true), 0);
  // Values 3 and 2 both give 1 when exactly one flag is set; with equal flags, 3 gives 0 and 2
  // gives 8 in these checks.
  EXPECT_EQ(static_main_kind(3, false, true), 1);
  EXPECT_EQ(static_main_kind(4, false, false), 8);
  EXPECT_EQ(static_main_kind(2, true, false), 1);
  EXPECT_EQ(static_main_kind(2, false, false), 8);
  EXPECT_EQ(static_main_kind(5, false, false), 7);
  EXPECT_EQ(static_main_kind(0, true, false), 8);
  EXPECT_EQ(static_main_kind(6, false, true), 1);
  // A first argument of 0 defers to the second, so 0 with 6 gives 7; in the last three checks the
  // first is set and decides.
  EXPECT_EQ(static_cross_kind(0, 6, false, false), 7);
  EXPECT_EQ(static_cross_kind(0, 3, false, false), 8);
  EXPECT_EQ(static_cross_kind(0, 5, true, false), 1);
  EXPECT_EQ(static_cross_kind(7, 0, false, false), 7);
  EXPECT_EQ(static_cross_kind(3, 0, true, false), 1);
  EXPECT_EQ(static_cross_kind(2, 0, false, true), 1);
}

// An out-of-flow child of a positioned container without insets sits in
// the content box where the container's alignment puts it.
TEST(StaticPosition, PlacesTheContainersOwnChildren) {
  struct Row {
    std::uint8_t justify, align_items;
    const char* expected;
  };
  // Padding of 5 leaves a content box of 90 by 30 at 5,5. Centred, the first child sits at 5 + (90
  // - 20) / 2 = 40 and the out-of-flow one at 5 + (90 - 10) / 2 = 45, both at 5 + (30 - 10) / 2 =
  // 15 down. At the end they sit at 75 and 85. Each is aligned as if alone, so the out-of-flow
  // child takes no room.
  const Row rows[] = {{0, 0, "100x40 [ @5,5 20x10 @5,5 10x10 ]"},
                      {5, 6, "100x40 [ @40,15 20x10 @45,15 10x10 ]"},
                      {4, 3, "100x40 [ @75,25 20x10 @85,25 10x10 ]"}};
  for (const Row& r : rows) {
    Job job;
    LayoutStyle c = flex_box(0, {}, 30);
    // Makes the container positioned, so that it is the one to place the out-of-flow child added
    // below.
    c.position_type = 1;
    c.padding = {StyleLength::points(5), StyleLength::points(5), StyleLength::points(5),
                 StyleLength::points(5)};
    c.justify_content = r.justify;
    c.align_items = r.align_items;
    const NodeKey root = job.tree.add(std::nullopt, c);
    job.tree.add(root, box(20, 10));
    job.tree.add(root, with(box(10, 10), [](LayoutStyle& s) { s.position_type = 2; }));
    auto done = job.layout_root(root, pt(100));
    // Stops the test here on failure, because the next statement reads the result.
    ASSERT_TRUE(done.ok());
    EXPECT_EQ(job.describe(done->fragment), r.expected);
  }
}

TEST(ItemCrossStretch, AutoSizedNormalOrStretchItemsStretchUnlessAMarginIsAuto) {
  struct Case {
    std::uint8_t align_items;
    std::uint8_t align_self;
    StyleLength height;
    bool auto_margin;
    bool stretches;
  };
  const StyleLength kAuto{};
  // An item stretches with an auto height, a normal or stretch alignment and no auto margin on
  // that axis. The last case is the exception: the stretch keyword as height stretches even a
  // centred item, while the min-content keyword does not.
  const Case cases[] = {
      {kAlignStretch, 0, kAuto, false, true},
      {kAlignNormal, 0, kAuto, false, true},
      {kAlignCenter, 0, kAuto, false, false},
      {kAlignCenter, 2, kAuto, false, true},  // align-self stretch
      {kAlignStretch, 0, StyleLength::points(10), false, false},
      {kAlignStretch, 0, kAuto, true, false},
      {kAlignStretch, 0, StyleLength::of(SizeKeyword::MinContent), false, false},
      {kAlignCenter, 0, StyleLength::of(SizeKeyword::Stretch), false, true},
  };
  for (const Case& c : cases) {
    LayoutStyle item;
    item.align_self = c.align_self;
    item.height = c.height;
    // Index 2 is the bottom margin, which counts for the vertical axis only.
    if (c.auto_margin) item.margin[2] = kAuto;
    // Axis 1 reads the height and the vertical margins. The second call below passes 0, where
    // every case has an auto width, so only the alignment decides: the item 10 points high
    // stretches there but not here.
    const CrossStretch answer = item_cross_stretch(c.align_items, item, 1);
    EXPECT_EQ(answer.stretches, c.stretches)
        << int(c.align_items) << " " << int(c.align_self) << " " << c.auto_margin;
    // The other axis reads the width and the side margins.
    EXPECT_EQ(item_cross_stretch(c.align_items, item, 0).stretches,
              answer.alignment == kAlignNormal || answer.alignment == kAlignStretch);
  }
}

}  // namespace
}  // namespace telso::flex
