/*
 * Checks how status bytes turn into text and are classed, then the arithmetic on ids, pages and
 * saturating counters. Statuses are made by casting raw bytes, so the numeric values themselves
 * are pinned, not just the enumerator names.
 */
#include "engine/core/core_status.h"

#include <gtest/gtest.h>

#include <limits>

#include "engine/core/core_id.h"

namespace telso {
namespace {

struct DebugCase {
  std::uint8_t byte;
  const char* text;
  const char* alternate;
};

TEST(CoreStatus, DebugTexts) {
  const DebugCase cases[] = {
      {15, "DivByZero", "DivByZero"},
      {17, "InvalidPhase", "InvalidPhase"},
      {25, "AllocationRefused", "AllocationRefused"},
      {31, "StaleSlot", "StaleSlot"},
      {32, "StaleBase", "StaleBase"},
      {34, "StaleScope", "StaleScope"},
      {0, "LayoutRefused(GridTrackLimit)", "LayoutRefused(\n    GridTrackLimit,\n)"},
      {7, "LayoutRefused(UnlinkedSolver)", "LayoutRefused(\n    UnlinkedSolver,\n)"},
      {14, "LayoutRefused(ReverseScroll)", "LayoutRefused(\n    ReverseScroll,\n)"},
  };
  // Bytes 0, 7 and 14 are layout refusals, whose reason is nested in the text; the alternate form
  // spreads that reason over indented lines, while plain names stay the same in both forms.
  for (const DebugCase& c : cases) {
    const auto status = static_cast<CoreStatus>(c.byte);
    EXPECT_EQ(core_status_debug(status), c.text) << int{c.byte};
    EXPECT_EQ(core_status_debug(status, true), c.alternate) << int{c.byte};
  }
}

TEST(CoreStatus, OnlyTheByte255IsSuccess) {
  EXPECT_TRUE(is_success(CoreStatus::Success));
  // The loop stops at 254, so unassigned bytes are also required to count as failures.
  for (int b = 0; b < 255; ++b) EXPECT_FALSE(is_success(static_cast<CoreStatus>(b)));
  EXPECT_EQ(layout_refused(LayoutRefusalReason::FontRange), static_cast<CoreStatus>(13));
  EXPECT_TRUE(is_layout_refusal(static_cast<CoreStatus>(14)));
  EXPECT_FALSE(is_layout_refusal(CoreStatus::DivByZero));
}

TEST(CoreStatusDeathTest, SuccessAndUnusedBytesAreNeverFormatted) {
  EXPECT_DEATH((void)core_status_debug(CoreStatus::Success),
               "internal error: entered unreachable code");
  EXPECT_DEATH((void)core_status_debug(static_cast<CoreStatus>(35)),
               "internal error: entered unreachable code");
}

TEST(CoreId, PageArithmetic) {
  EXPECT_EQ(slot_position(0), (PagePosition{0, 0}));
  EXPECT_EQ(slot_position(64), (PagePosition{1, 0}));
  EXPECT_EQ(slot_position(130), (PagePosition{2, 2}));
  // Pools have 16 positions per page, slots 64: 65535 = 4095 * 16 + 15, while slot 130 = 2 * 64 +
  // 2.
  EXPECT_EQ(pool_position(65535), (PagePosition{4095, 15}));
  // The second number fills the high 32 bits, so ids that differ only there get different keys.
  EXPECT_EQ((CoreId{7, 2}.identity_key()), (std::uint64_t{2} << 32 | 7));
  EXPECT_NE((CoreId{7, 2}), (CoreId{7, 3}));
}

TEST(CoreId, CountersSaturate) {
  constexpr auto max64 = std::numeric_limits<std::uint64_t>::max();
  EXPECT_EQ(saturating_add<std::uint64_t>(max64 - 1, 5), max64);
  EXPECT_EQ(saturating_add<std::uint32_t>(1, 2), 3u);
  EXPECT_EQ(saturating_sub<std::uint32_t>(1, 2), 0u);
}

}  // namespace
}  // namespace telso
