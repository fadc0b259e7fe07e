// Style functions: the context an evaluator sees, its dependencies, and the
// per-edge combination with the safe area.
#include <gtest/gtest.h>

#include <bit>

#include "engine/core-layout/lib/core_layout_driver.h"

namespace telso {
namespace {

// Reads like the viewport-length evaluator: unit 1 is 1% of the viewport
// width, unit 2 -1% of it; an unknown unit answers none. Sizes clamp a
// negative length at 0, margins keep it.
std::optional<StyleLength> viewport_units(std::uint32_t unit, const EvaluationContext& c,
                                          bool allow_negative, StyleFunctionDriver&) {
  // With the fixture's 400-point width, unit 1 gives 4 and unit 2 gives -4.
  float v = 0;
  if (unit == 1) {
    v = c.environment->viewport_width / 100;
  } else if (unit == 2) {
    v = -c.environment->viewport_width / 100;
  } else {
    // Returning no value is not an error: the driver then answers with the call's own fallback, as
    // the rows for unit 9 below show.
    return std::nullopt;
  }
  // The clamp runs after the sign is known, so -4 becomes 0 for a size while a margin or inset
  // still gets -4.
  if (!allow_negative && v < 0) v = 0;
  return StyleLength::points(v);
}

struct StyleFunctionTest : ::testing::Test {
  // Sizes are given in 64ths of a point, so this is a viewport of 400 by 800 points.
  StyleFunctionTest() { driver.set_viewport_size({64 * 400, 64 * 800}); }
  // The evaluator sees what `seen` records; it reports the reads in `reads`.
  void install_reporting(EvaluatorOut reads) {
    // The lambda keeps its own copy of `reads`, so a test may pass a temporary, but it writes
    // `seen_root` through the fixture.
    driver.install_root_font([this, reads](std::uint32_t, const EvaluationContext& c, bool,
                                           StyleFunctionDriver&) -> std::optional<StyleLength> {
      seen_root = c.root_font_points;
      *c.out = reads;
      // The length itself does not matter to these tests. A fixed answer keeps the fallback out of
      // play.
      return StyleLength::points(1);
    });
  }
  CoreLayoutDriver driver;
  float seen_root = 0;
};

TEST_F(StyleFunctionTest, WithoutARootFontRecordTheAnswerIsMalformedStyle) {
  // Nothing has called install_root_font on this driver, so even a default call is refused.
  auto a = driver.evaluate_style_function({});
  ASSERT_FALSE(a.ok());
  EXPECT_EQ(a.error(), CoreStatus::MalformedStyle);
}

TEST_F(StyleFunctionTest, ViewportUnitsClampSizesKeepMarginsAndFallBackOnUnknownUnits) {
  driver.install_root_font(viewport_units);
  const StyleLength kAuto{};
  const struct {
    std::uint32_t unit;
    bool allow_negative;  // margins and insets
    StyleLength fallback;
    StyleLength expected;
  } cases[] = {
      {1, false, kAuto, StyleLength::points(4)},
      {2, false, kAuto, StyleLength::points(0)},                   // a width
      {2, true, StyleLength::points(0), StyleLength::points(-4)},  // a margin
      {9, false, kAuto, kAuto},
      {9, true, StyleLength::points(0), StyleLength::points(0)},
  };
  for (const auto& c : cases) {
    StyleFunctionCall call;
    call.reference = c.unit;
    call.allow_negative = c.allow_negative;
    call.fallback = c.fallback;
    auto a = driver.evaluate_style_function(call);
    ASSERT_TRUE(a.ok());
    EXPECT_TRUE(style_length_eq(a.value().length, c.expected)) << c.unit << " " << c.allow_negative;
    // The calls leave `edge` unset, so no safe area inset is combined with the length.
    EXPECT_FALSE(a.value().applies);
  }
  // viewport_units does not touch `c.out`, and no current node is set either.
  EXPECT_EQ(driver.observations(), nullptr);  // nothing recorded
}

TEST_F(StyleFunctionTest, TheEvaluatorSeesTheRootFontInPoints) {
  install_reporting({});
  // A points value of 0 counts as unset, and the size in 64ths is used: 1280 / 64 = 20. A nonzero
  // points value wins over the size, hence 18.5.
  const struct {
    std::uint32_t size;
    float points;
    float seen;
  } cases[] = {{1280, 0.0f, 20.0f}, {1280, 18.5f, 18.5f}};
  for (const auto& c : cases) {
    // The second argument carries the float's bit pattern, not a rounded number, so 18.5 arrives
    // exactly.
    driver.set_root_font(c.size, std::bit_cast<std::uint32_t>(c.points));
    ASSERT_TRUE(driver.evaluate_style_function({}).ok());
    EXPECT_EQ(seen_root, c.seen);
  }
  // The installed record starts at 16 pt.
  install_reporting({});
  ASSERT_TRUE(driver.evaluate_style_function({}).ok());
  EXPECT_EQ(seen_root, 16.0f);
}

TEST_F(StyleFunctionTest, ReadingTheNodeWhileNoNodeIsBuiltIsInvalidPlan) {
  EvaluatorOut edge;
  // An edge read has to be filed under a node, and none is current yet.
  edge.edge_read = 1;
  install_reporting(edge);
  auto a = driver.evaluate_style_function({});
  ASSERT_FALSE(a.ok());
  EXPECT_EQ(a.error(), CoreStatus::InvalidPlan);

  // With the same evaluator and the same read, naming a current node is all it takes for the call
  // to succeed.
  driver.set_current_node(CoreId{6, 1});
  ASSERT_TRUE(driver.evaluate_style_function({}).ok());
  ASSERT_NE(driver.observations(), nullptr);
  EXPECT_EQ(driver.observations()->edges.at({6, 1}), EdgeRecord{});
  // Each kind of read makes its own record, so an edge read must not leave an inset record behind.
  EXPECT_FALSE(driver.observations()->local_insets.contains({6, 1}));
}

TEST_F(StyleFunctionTest, InsetReadsGiveTheNodeALocalInsetRecord) {
  EvaluatorOut rows;
  rows.rows_read = 1;
  install_reporting(rows);
  driver.set_current_node(CoreId{6, 1});
  ASSERT_TRUE(driver.evaluate_style_function({}).ok());
  const LocalInsetRecord& record = driver.observations()->local_insets.at({6, 1});
  // This must stop the test on failure, since the next check dereferences the pointer.
  ASSERT_NE(record.rows, nullptr);
  EXPECT_EQ(*record.rows, InsetRows{});
  EXPECT_FALSE(driver.observations()->edges.contains({6, 1}));
}

TEST_F(StyleFunctionTest, APaddingReadingTheTopSafeAreaTakesItsInset) {
  const std::int32_t insets[4] = {64 * 20, 0, 64 * 34, 0};
  ASSERT_EQ(driver.set_safe_area_insets(insets), CoreStatus::Success);
  EvaluatorOut top;
  top.safe_area_read = 1;
  install_reporting(top);
  // A read mask of 1 covers edge 0 alone. Edge 0 takes 20 points, 64 * 20 = 1280, while edge 2
  // gets 0 although its inset is 34 points, because the evaluator did not read it.
  const struct {
    std::uint8_t edge;
    bool applies;
    std::int32_t inset;
  } cases[] = {{0, true, 1280}, {2, false, 0}};
  for (const auto& c : cases) {
    StyleFunctionCall call;
    call.edge = true;
    call.edge_index = c.edge;
    auto a = driver.evaluate_style_function(call);
    ASSERT_TRUE(a.ok());
    EXPECT_EQ(a.value().applies, c.applies) << int(c.edge);
    EXPECT_EQ(a.value().inset, c.inset) << int(c.edge);
  }
}

}  // namespace
}  // namespace telso
