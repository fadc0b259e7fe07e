/*
 * Checks the validation of viewport folds and environment metrics, and the reading of a fold from
 * bytes. The two table tests start each case from a valid value, apply one change and compare the
 * message, where no message means accepted. Several cases break more than one rule at once, which
 * pins down the order in which the rules are checked. The other cases cover values at the edge of
 * a rule and values that must not be read at all.
 */
#include "engine/core/layout_session/environment_checks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace telso {
namespace {

// NaN compares false with everything, so a check written only as "less than 0" would let it
// through; infinity needs the finite test as well.
constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// The valid starting point: posture 1 and a 2 x 2 grid whose count of 4 equals columns times rows,
// with segments at x = 0, 10, 20 and 30.
ViewportFold two_by_two() {
  ViewportFold f;
  f.posture = 1;
  f.columns = 2;
  f.rows = 2;
  f.segment_count = 4;
  for (std::size_t s = 0; s < 4; ++s) f.segments[s] = {10.0f * s, 0, 10, 20};
  return f;
}

// One change to the valid fold and the message it must bring; without a message the fold must
// still be accepted.
struct FoldCase {
  std::string name;
  std::function<void(ViewportFold&)> change;
  std::optional<std::string_view> message;
};

// The messages are compared as whole strings, so a change of wording in the validator must be
// repeated here.
TEST(ViewportFoldCheck, RulesAnswerInOrder) {
  constexpr std::string_view kPosture =
      "viewport fold posture must be 0 (continuous) or 1 (folded)";
  constexpr std::string_view kGrid = "viewport fold cols and rows must each be at least 1";
  constexpr std::string_view kMax = "viewport fold grid exceeds maximum 4 segments";
  constexpr std::string_view kOne = "1x1 viewport fold must carry 0 segments";
  constexpr std::string_view kCount = "viewport fold segment_count must equal cols * rows";
  constexpr std::string_view kHinge =
      "viewport fold hinge coordinates must be finite and non-negative";
  constexpr std::string_view kRect =
      "viewport fold segment rect must have finite non-negative dimensions";
  const std::vector<FoldCase> cases = {
      {"2 x 2 with four segments", [](ViewportFold&) {}, std::nullopt},
      {"posture 2 with everything else wrong",
       [](ViewportFold& f) {
         // The grid, count and hinge are wrong as well, so the posture message shows that posture
         // is checked first.
         f.posture = 2;
         f.columns = 0;
         f.segment_count = 9;
         f.hinge[1] = kNan;
       },
       kPosture},
      {"no rows", [](ViewportFold& f) { f.rows = 0; }, kGrid},
      {"5 x 1", [](ViewportFold& f) { f.columns = 5, f.rows = 1; }, kMax},
      {"1 x 1 with a segment",
       [](ViewportFold& f) { f.columns = 1, f.rows = 1, f.segment_count = 1; }, kOne},
      {"1 x 1 ignores its segments",
       [](ViewportFold& f) {
         // With a count of 0 the negative width is left over data that must not be checked.
         f.columns = 1, f.rows = 1, f.segment_count = 0;
         f.segments[0].width = -1;
       },
       std::nullopt},
      {"2 x 2 with three segments", [](ViewportFold& f) { f.segment_count = 3; }, kCount},
      {"hinge -0.0 second and fourth",
       [](ViewportFold& f) { f.hinge[1] = -0.0f, f.hinge[3] = -0.0f; }, std::nullopt},
      {"hinge negative first", [](ViewportFold& f) { f.hinge[0] = -5; }, std::nullopt},
      {"hinge -1 second", [](ViewportFold& f) { f.hinge[1] = -1; }, kHinge},
      {"hinge infinite third", [](ViewportFold& f) { f.hinge[2] = kInf; }, kHinge},
      {"segment negative x", [](ViewportFold& f) { f.segments[3].x = -4; }, std::nullopt},
      {"segment NaN height", [](ViewportFold& f) { f.segments[3].height = kNan; }, kRect},
      {"segment -0.0 width", [](ViewportFold& f) { f.segments[2].width = -0.0f; }, std::nullopt},
  };
  for (const FoldCase& c : cases) {
    // A fresh fold for each case keeps one change from leaking into the next.
    ViewportFold fold = two_by_two();
    c.change(fold);
    EXPECT_EQ(validate_viewport_fold(fold), c.message) << c.name;
  }
}

// The byte form is a 24-byte header followed by 16 bytes for each segment, 56 bytes for the two
// used here.
TEST(ViewportFoldCheck, ByteFormReadsTheSegmentsItCounts) {
  std::vector<std::uint8_t> bytes(24 + 2 * 16, 0);
  // Posture is at byte 0, the two grid sizes at bytes 1 and 2, and the segment count at byte 20.
  // The count 2 matches the 2 by 1 grid, so the fold also validates below.
  bytes[0] = 1, bytes[1] = 2, bytes[2] = 1, bytes[20] = 2;
  const float hinge_second = 7.5f, segment_width = 30.0f;
  std::memcpy(&bytes[8], &hinge_second, 4);
  // 24 skips the header, 16 the first segment and 8 the second segment's x and y, so its width
  // starts at byte 48.
  std::memcpy(&bytes[24 + 16 + 8], &segment_width, 4);
  const auto fold = viewport_fold_from_bytes(bytes);
  ASSERT_TRUE(fold);
  EXPECT_EQ(fold->hinge[1], 7.5f);
  EXPECT_EQ(fold->segments[1].width, 30.0f);
  EXPECT_EQ(validate_viewport_fold(*fold), std::nullopt);
  // The 40 bytes left hold one segment while the count still says 2, so the reader must answer
  // none instead of a shorter fold.
  bytes.resize(24 + 16);  // the second segment cut off
  EXPECT_FALSE(viewport_fold_from_bytes(bytes));
  // One byte less than the header.
  EXPECT_FALSE(viewport_fold_from_bytes(std::span(bytes).first(23)));
}

// Like FoldCase, but the change is applied to default metrics, which the first case shows to be
// valid.
struct EnvironmentCase {
  std::string name;
  std::function<void(EnvironmentMetrics&)> change;
  std::optional<std::string_view> message;
};

TEST(EnvironmentCheck, RulesAnswerInOrder) {
  constexpr std::string_view kSafe = "safe_area inset must be finite and non-negative";
  constexpr std::string_view kViewport = "viewport dimension must be finite and non-negative";
  constexpr std::string_view kGap = "keyboard_gap must be finite and non-negative";
  constexpr std::string_view kHeight = "keyboard_height must be finite and non-negative";
  constexpr std::string_view kInsets =
      "window and screen insets must be finite non-negative lengths";
  constexpr std::string_view kRegion = "layout region inset must be finite";
  // Each case breaks its rule and every rule after it.
  const auto break_from = [](int first) {
    // Captures the number by value, because the returned function is called after break_from has
    // ended.
    return [first](EnvironmentMetrics& m) {
      if (first <= 0) m.safe_area[2] = -1;
      if (first <= 1) m.viewport_height = kNan;
      if (first <= 2) m.keyboard_gap = kInf;
      if (first <= 3) m.keyboard_height = -2;
      if (first <= 4) m.screen_insets = {1, {0, kNan, 0, 0}};
      // The flag must be set along with the value, since region values are ignored without it.
      if (first <= 5) m.region_flag = 1, m.region[19] = kInf;
      if (first <= 6) m.fold_posture = 3;
    };
  };
  const std::vector<EnvironmentCase> cases = {
      {"valid", [](EnvironmentMetrics&) {}, std::nullopt},
      {"safe area", break_from(0), kSafe},
      {"viewport", break_from(1), kViewport},
      {"keyboard gap", break_from(2), kGap},
      {"keyboard height", break_from(3), kHeight},
      {"insets", break_from(4), kInsets},
      {"region", break_from(5), kRegion},
      {"fold", break_from(6), "viewport fold posture must be 0 (continuous) or 1 (folded)"},
      {"region values without the flag", [](EnvironmentMetrics& m) { m.region[0] = kNan; },
       std::nullopt},
      {"negative zero everywhere",
       [](EnvironmentMetrics& m) {
         // Negative zero compares equal to 0, so it counts as non-negative; a test of the sign bit
         // would wrongly refuse it.
         m.safe_area[0] = -0.0f, m.viewport_width = -0.0f, m.keyboard_gap = -0.0f;
         m.window_insets = {1, {-0.0f, 0, 0, 0}};
       },
       std::nullopt},
      {"window inset 2^25",
       [](EnvironmentMetrics& m) {
         // 33554432 is 2^25, the largest inset accepted: the limit itself is allowed.
         m.window_insets = {1, {33554432.0f, 0, 0, 0}};
       },
       std::nullopt},
      {"window inset above 2^25",
       [](EnvironmentMetrics& m) {
         // Floats just above 2^25 are 4 apart, so this is the next value after the limit.
         m.window_insets = {1, {33554436.0f, 0, 0, 0}};
       },
       kInsets},
      {"absent window insets are not read",
       [](EnvironmentMetrics& m) {
         // Tag 0 marks the record as absent, so its NaN must not matter.
         m.window_insets = {0, {kNan, 0, 0, 0}};
       },
       std::nullopt},
      {"window tag 2: neither record present",
       [](EnvironmentMetrics& m) {
         // The window tag also decides whether the screen insets are read: their own tag is 1 and
         // they hold -1, yet the metrics are accepted.
         m.window_insets.tag = 2;
         m.screen_insets = {1, {-1, 0, 0, 0}};
       },
       std::nullopt},
  };
  for (const EnvironmentCase& c : cases) {
    EnvironmentMetrics m;
    c.change(m);
    EXPECT_EQ(validate_environment(m), c.message) << c.name;
  }
}

}  // namespace
}  // namespace telso
