// The mount style build: covered nodes, safe-area records and amounts,
// modal sizing, the overflow pair, the conversion cache and the inset-only
// fast path against a full conversion.
#include "engine/core-layout/convert/mount_style.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "engine/core-layout/convert/style_conversion.h"
#include "engine/core-layout/lib/core_layout_driver.h"
#include "engine/core/style_ir/style_value_kinds.h"
#include "engine/core/style_ir/style_writer.h"
#include "layout/api/layout_style_eq.h"

namespace telso {
namespace {

// Builds layout styles from computed styles for one node and checks what the driver's state does
// to the result. A build takes in the node's covered state, its safe-area record and the
// conversion cache, and it may write the last two, so tests prepare that state first and the order
// of builds matters. The fixture opens a session that all of this happens in. The last test also
// mounts the node, which the inset-only path needs as its starting point, and compares both
// shortcuts with a full conversion over random styles.
constexpr CoreId kNode{3, 1};

struct MountStyleTest : ::testing::Test {
  MountStyleTest() { driver.open_session(); }
  // The two sizes are the modal's width and height in 1/64 pt. They matter to the modal test, and
  // the others leave them at 0.
  MountStyle build(const ComputedStyle& s, std::uint32_t kind = 0, std::int32_t w = 0,
                   std::int32_t h = 0) {
    auto built = build_mount_style(driver, kNode, kind, s, w, h);
    EXPECT_TRUE(built.ok()) << static_cast<int>(built.error());
    return built.value();
  }
  // A safe-area keyword with its record already measured.
  ComputedStyle safe_area_style(SafeAreaRecord record) {
    ComputedStyle s = default_computed_style();
    s.entries.push_back({kEntrySafeArea, keyword_value(1)});
    // The flags must equal the keyword's value. A build that finds them different replaces the
    // record with an empty one, and the prepared amounts would be lost.
    record.flags = 1;
    driver.writable_observations().safe_areas[kNode] = record;
    return s;
  }
  CoreLayoutDriver driver;
};

TEST_F(MountStyleTest, ACoveredNodeIsDisplayNoneWhateverItsStyle) {
  ComputedStyle s = default_computed_style();
  s.display = 1;
  s.keys_1_2_11_48[0] = length_value(640);
  s.entries.push_back({kEntrySafeArea, keyword_value(1)});
  ASSERT_EQ(driver.set_membership(kNode, true), CoreStatus::Success);
  const MountStyle covered = build(s);
  LayoutStyle expected;
  // The two styles number display differently: 1 in a layout style means not displayed, while the
  // computed 1 set above becomes 5 once the node is uncovered.
  expected.display = 1;
  EXPECT_TRUE(layout_style_eq(*covered.layout, expected));
  EXPECT_EQ(driver.observations(), nullptr);  // no safe-area record was made
  ASSERT_EQ(driver.set_membership(kNode, false), CoreStatus::Success);
  EXPECT_EQ(build(s).layout->display, 5);
}

TEST_F(MountStyleTest, TheSafeAreaRecordFollowsTheKeyword) {
  ComputedStyle s = default_computed_style();
  s.entries.push_back({kEntrySafeArea, keyword_value(3)});
  build(s);
  EXPECT_EQ(driver.observations()->safe_areas.at(kNode).flags, 3);
  // Stands in for an amount measured by a pass. The next build has the same keyword and must keep
  // it, or each restyle would throw the measurement away.
  driver.writable_observations().safe_areas[kNode].amounts[0] = 64;
  build(s);
  EXPECT_EQ(driver.observations()->safe_areas.at(kNode).amounts[0], 64);  // kept
  s.entries.back().value = keyword_value(5);
  build(s);
  // A changed keyword selects other sides, so the old amount of 64 no longer applies and the
  // record starts again with only its flags.
  EXPECT_EQ(driver.observations()->safe_areas.at(kNode), (SafeAreaRecord{.flags = 5}));
  s.entries.clear();
  build(s);
  // A record without its keyword would keep the node among those to be measured, so the build
  // removes it.
  EXPECT_FALSE(driver.observations()->safe_areas.contains(kNode));
}

TEST_F(MountStyleTest, SafeAreaAmountsMoveTheMarginAndGrowTheBox) {
  // A 10 pt top amount over a 4 pt top padding under a block parent.
  const struct {
    const char* name;
    std::uint8_t box_sizing;
    bool auto_height;
    // The margin goes from 0 to -10 pt in each row. A content-box height grows by 10 - 4 = 6 to
    // 106 pt, since the 4 pt padding covers part of the amount; a border-box height takes all 10
    // and becomes 110 pt.
    float margin_top, height, padding_top;
  } rows[] = {
      {"content-box grows by what the padding leaves", 0, false, -10, 106, 4},
      {"border-box grows by the whole amount", 1, false, -10, 110, 4},
      {"an auto height stays, and so do the paddings", 0, true, -10, NAN, 4},
  };
  for (const auto& row : rows) {
    SafeAreaRecord record;
    record.amounts[0] = 640;
    ComputedStyle s = safe_area_style(record);
    s.box_sizing = row.box_sizing;
    // 256 units are the 4 pt top padding. It is the same in each row, so only the box sizing and
    // the height decide the outcome.
    s.keys_28_31[0] = length_value(256);
    if (!row.auto_height) s.keys_1_2_11_48[1] = length_value(100 * 64);
    const LayoutStyle got = *build(s).layout;
    EXPECT_TRUE(style_length_eq(got.margin[0], StyleLength::points(row.margin_top))) << row.name;
    if (row.auto_height) {
      EXPECT_EQ(got.height.tag, StyleLength::Tag::Auto) << row.name;
    } else {
      EXPECT_TRUE(style_length_eq(got.height, StyleLength::points(row.height))) << row.name;
    }
    EXPECT_TRUE(style_length_eq(got.padding[0], StyleLength::points(row.padding_top))) << row.name;
    EXPECT_TRUE(style_length_eq(got.padding[2], StyleLength::points(0))) << row.name;
    // The placement part belongs to flex parents; the record here does not name one.
    EXPECT_FALSE(got.placement.has_value()) << row.name;
  }
}

TEST_F(MountStyleTest, UnderAFlexParentTheAmountsBecomeThePlacementPart) {
  SafeAreaRecord record;
  record.parent_check = 1;
  record.main_axis = 1;  // a column
  record.amounts[0] = 640;
  record.amounts[2] = 320;
  ComputedStyle s = safe_area_style(record);
  s.box_sizing = 0;
  s.keys_1_2_11_48[1] = length_value(64 * 50);
  const LayoutStyle got = *build(s).layout;
  ASSERT_TRUE(got.placement.has_value());
  // The amounts stay in 1/64 pt and go to the placement instead of the margin, which is why the
  // margin below is still 0.
  EXPECT_EQ(got.placement->sides, (std::array<std::int32_t, 4>{640, 0, 320, 0}));
  EXPECT_EQ(got.placement->growth, 960);
  EXPECT_TRUE(style_length_eq(got.margin[0], StyleLength::points(0)));
  // The growth is 640 + 320 = 960 units, or 15 pt. There is no padding to take off, so the 50 pt
  // height becomes 65.
  EXPECT_TRUE(style_length_eq(got.height, StyleLength::points(65)));
}

TEST_F(MountStyleTest, ShiftModeAndZeroAmountsLeaveTheStyleAlone) {
  SafeAreaRecord record;
  record.amounts[0] = 640;
  ComputedStyle s = safe_area_style(record);
  driver.writable_observations().safe_areas[kNode].flags = 1;
  const LayoutStyle plain = *build(default_computed_style()).layout;
  s.entries.back().value = keyword_value(1 | 0x20);
  driver.writable_observations().safe_areas[kNode].flags = 1 | 0x20;
  EXPECT_TRUE(layout_style_eq(*build(s).layout, plain));
}

TEST_F(MountStyleTest, ModalContentFitsTheModal) {
  ComputedStyle s = default_computed_style();
  // The auto margin and the inset below are set so the test can see them overruled: the sheet's
  // margin comes out as 0 and its inset as auto.
  s.keys_49_52[1] = style_value(StyleKind::Auto);
  s.keys_19_22[1] = length_value(64);
  const LayoutStyle sheet = *build(s, 22, 400 * 64, 300 * 64).layout;
  EXPECT_EQ(sheet.position_type, 2);
  EXPECT_EQ(sheet.inset[1].tag, StyleLength::Tag::Auto);
  EXPECT_TRUE(style_length_eq(sheet.margin[1], StyleLength::points(0)));
  EXPECT_TRUE(style_length_eq(sheet.max_width, StyleLength::points(400)));
  EXPECT_TRUE(style_length_eq(sheet.max_height, StyleLength::points(300)));

  s.box_sizing = 0;
  // Percentage paddings resolve against the width even at the top: 10% of 400 pt is 40 pt, where
  // the height of 300 would give 30.
  s.keys_28_31[0] = percent_value(1000);  // 10% of 400 pt
  s.keys_28_31[2] = length_value(640);
  s.border_styles[0] = 2;
  s.border_widths[0] = 2;
  s.keys_32_35[3] = length_value(500 * 64);
  const LayoutStyle dialog = *build(s, 13, 400 * 64, 300 * 64).layout;
  EXPECT_EQ(dialog.position_type, 1);
  // The limit is for the content box, so the top padding of 40, the bottom padding of 10 and the
  // border of 2 come off the modal's 300 pt, leaving 248.
  EXPECT_TRUE(style_length_eq(dialog.max_height, StyleLength::points(300 - 40 - 10 - 2)));
  // Unlike kind 22 above, this kind gets no width limit from the modal.
  EXPECT_TRUE(style_length_eq(dialog.max_width, StyleLength{}));
}

TEST_F(MountStyleTest, TheOverflowPairIsNormalised) {
  const struct {
    std::uint16_t x, y;  // computed: visible 0, hidden 1, scroll 2, auto 3, clip 4
    // Layout numbers differ from the computed ones: 0 visible, 1 hidden, 2 clip, 3 scroll, 4 auto.
    // Visible beside hidden or scroll becomes auto, because one axis cannot stay open while the
    // other is a scroll container. Beside clip it stays visible.
    std::array<std::uint8_t, 2> expected;
  } rows[] = {{0, 4, {0, 2}}, {0, 1, {4, 1}}, {2, 0, {3, 4}}, {4, 1, {2, 1}}};
  for (const auto& row : rows) {
    ComputedStyle s = default_computed_style();
    s.key_45 = row.x;
    s.key_46 = row.y;
    EXPECT_EQ(build(s).layout->overflow, row.expected) << row.x << " " << row.y;
  }
}

TEST_F(MountStyleTest, TheCacheKeepsEightConversionsNewestLast) {
  std::vector<ComputedStyle> styles;
  for (int i = 0; i < 9; ++i) {
    styles.push_back(default_computed_style());
    // Widths of 1 to 9 pt make nine different styles, one more than the cache holds, and let a
    // cached entry be recognised by its width.
    styles.back().keys_1_2_11_48[0] = length_value(64 * (i + 1));
  }
  std::vector<MountStyle> first;
  for (const auto& s : styles) first.push_back(build(s));
  EXPECT_EQ(driver.conversion_cache().misses(), 9u);
  EXPECT_EQ(driver.conversion_cache().entries().size(), 8u);

  const MountStyle again = build(styles[8]);
  EXPECT_EQ(driver.conversion_cache().hits(), 1u);
  // Compares pointers: a hit returns the stored layout style itself and not an equal copy.
  EXPECT_EQ(again.layout, first[8].layout);  // shared
  build(styles[1]);                          // the oldest kept, now the newest
  EXPECT_EQ(driver.conversion_cache().hits(), 2u);
  build(styles[0]);  // dropped by the ninth
  EXPECT_EQ(driver.conversion_cache().misses(), 10u);
  // The rebuilt style of 1 pt is last in the list. Adding it pushed out the 3 pt style, the oldest
  // after the 2 pt one had moved up.
  EXPECT_EQ(driver.conversion_cache().entries().back().layout->width.value(), 1.0f);
  build(styles[1]);
  EXPECT_EQ(driver.conversion_cache().hits(), 3u);  // it moved up, so it stayed
  build(styles[1], 1);                              // another kind misses
  EXPECT_EQ(driver.conversion_cache().misses(), 11u);

  while (!driver.rollback_session()) {
  }
  // The cache is part of what a session stages. All entries were made in this one, so the rollback
  // leaves none.
  EXPECT_TRUE(driver.conversion_cache().entries().empty());  // the turn's changes undone
}

TEST_F(MountStyleTest, AnEqualRestyleIsNotSetAgain) {
  LayoutStore& store = driver.store();
  LayoutStyle zero;
  zero.width = StyleLength::points(0.0f);
  const NodeKey node = insert_node(store, std::nullopt, std::make_shared<const LayoutStyle>(zero));
  LayoutStyle negative = zero;
  negative.width = StyleLength::points(-0.0f);
  // Zero and negative zero compare equal, so the node keeps its style and is not marked as
  // changed.
  EXPECT_FALSE(restyle_layout_node(store, node, std::make_shared<const LayoutStyle>(negative)));
  LayoutStyle nan = zero;
  nan.width = StyleLength::points(std::numeric_limits<float>::quiet_NaN());
  auto shared_nan = std::make_shared<const LayoutStyle>(nan);
  EXPECT_TRUE(restyle_layout_node(store, node, shared_nan));
  // NaN is not equal to itself, so a second style object with the same NaN counts as a change
  // again.
  EXPECT_TRUE(restyle_layout_node(store, node, std::make_shared<const LayoutStyle>(nan)));
}

// Random styles that every path converts: no edge-relative lengths and no
// style functions.
ComputedStyle random_style(std::mt19937& rng) {
  // Gives 0 to n - 1, so n must be positive. Each call advances the generator, and adding or
  // removing one changes every later style of the run.
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  auto length = [&]() -> StyleValue {
    // The five forms a length can take: 1/64 pt, possibly negative; quarter points; hundredths of
    // a percent up to 100%; a length plus a percentage; and auto.
    switch (pick(5)) {
      case 0:
        return length_value(pick(20000) - 5000);
      case 1:
        return float_value(StyleKind::Points, static_cast<float>(pick(400)) / 4);
      case 2:
        return percent_value(pick(10001));
      case 3:
        return word_value(StyleKind::LengthPercent, static_cast<std::uint32_t>(pick(640)),
                          static_cast<std::uint32_t>(pick(10000)));
      default:
        return style_value(StyleKind::Auto);
    }
  };
  ComputedStyle s = default_computed_style();
  // The arrays turn into pointers in this list, so the loop writes to the style itself and not to
  // copies. That also loses their length, hence the fixed 4.
  for (auto* group : {s.keys_32_35, s.keys_28_31, s.keys_49_52, s.keys_19_22})
    for (int i = 0; i < 4; ++i) group[i] = length();
  for (auto& v : s.keys_24_25) v = length();
  s.keys_1_2_11_48[0] = length();
  s.keys_1_2_11_48[1] =
      pick(4) == 0 ? keyword_value(static_cast<std::uint16_t>(pick(3))) : length();
  s.keys_1_2_11_48[3] = length();
  for (int i = 0; i < 4; ++i) {
    s.border_styles[i] = static_cast<std::uint8_t>(pick(6));
    s.border_widths[i] = static_cast<float>(pick(64)) / 8;
  }
  s.display = static_cast<std::uint8_t>(pick(4));
  s.position = pick(3) == 0 ? static_cast<std::uint8_t>(pick(4)) : 2;
  s.key_45 = static_cast<std::uint16_t>(pick(5));
  s.key_46 = static_cast<std::uint16_t>(pick(5));
  s.key_7 = static_cast<std::uint8_t>(pick(4));
  s.key_8 = static_cast<std::uint8_t>(pick(7));
  s.keys_26_27_44_23[0] = static_cast<std::uint16_t>(pick(10));
  s.keys_26_27_44_23[1] = static_cast<std::uint16_t>(pick(10));
  s.keys_26_27_44_23[2] = static_cast<std::uint16_t>(pick(9));
  s.keys_26_27_44_23[3] = static_cast<std::uint16_t>(pick(3));
  s.box_sizing = static_cast<std::uint8_t>(pick(2));
  s.key_47 = static_cast<float>(pick(4));
  return s;
}

TEST_F(MountStyleTest, TheCacheAndTheFastPathGiveWhatAFullConversionGives) {
  // A fixed seed gives the same styles on each run, so a failing round number can be looked up
  // again.
  std::mt19937 rng(53);
  int fast = 0;
  for (int round = 0; round < 300; ++round) {
    ComputedStyle before = random_style(rng);
    // About three in four insets become plain lengths, which gives the inset-only path more to
    // work with than fully random ones would.
    for (auto& inset : before.keys_19_22)
      if (rng() % 4) inset = length_value(static_cast<std::int32_t>(rng() % 9000));
    auto full_before = convert_layout_style(driver, 0, before);
    ASSERT_TRUE(full_before.ok());
    const MountStyle built = build(before);
    // The full conversion leaves the overflow pair as it is, while a build normalises it, so the
    // reference gets the same step before the two are compared.
    auto normalised = [](LayoutStyle s) {
      return *normalise_overflow(std::make_shared<const LayoutStyle>(std::move(s)));
    };
    ASSERT_TRUE(layout_style_eq(*built.layout, normalised(full_before.value())));
    ASSERT_TRUE(layout_style_eq(*build(before).layout, *built.layout));  // a hit

    // Mount it, then move only its insets.
    const NodeKey layout = insert_node(driver.store(), std::nullopt, built.layout);
    MountRecord record;
    record.layout = layout;
    // The mount keeps the computed style the layout was built from. The fast path needs it to see
    // that only insets differ.
    record.style = built.computed;
    driver.put_mount(kNode, record, false);
    ComputedStyle after = before;
    // Each inset changes with a chance of one half, to a length or, one time in four, to auto. A
    // round may leave all four alone.
    for (auto& inset : after.keys_19_22)
      if (rng() % 2)
        inset = rng() % 4 ? length_value(static_cast<std::int32_t>(rng() % 9000))
                          : style_value(StyleKind::Auto);
    const std::uint64_t misses = driver.conversion_cache().misses();
    const MountStyle moved = build(after);
    // A changed style that adds no miss was not converted in full. Rounds where nothing moved are
    // left out, because they would be ordinary cache hits.
    if (driver.conversion_cache().misses() == misses && !computed_style_eq(before, after)) ++fast;
    auto full_after = convert_layout_style(driver, 0, after);
    ASSERT_TRUE(full_after.ok());
    ASSERT_TRUE(layout_style_eq(*moved.layout, normalised(full_after.value()))) << round;
    // Takes the mount away so the next round's first build does not start from this round's style.
    driver.remove_mount(kNode);
  }
  // Without this bound the comparison could pass with each style converted in full and the fast
  // path untested.
  EXPECT_GT(fast, 50);  // the fast path was taken often enough to count
}

}  // namespace
}  // namespace telso
