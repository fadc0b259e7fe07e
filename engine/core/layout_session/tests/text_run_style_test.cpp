/*
 * Runs text_run_style over a table of style changes and compares the flags byte it derives from
 * each. Every case starts from a fresh default_computed_style and reads the same layout record, so
 * the placement and font checks repeat while the flags vary. The closing checks cover ids for
 * which no run comes back.
 */
#include "engine/core/journal/text_run_style.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine/core/style_ir/style_value_kinds.h"
#include "engine/core/style_ir/style_writer.h"

namespace telso {
namespace {

struct FlagCase {
  std::string name;
  std::function<void(ComputedStyle&)> change;
  std::uint8_t flags;
};

// Sets up what kRunFlagStickyTop0 is tested against: a zero top inset, the other three insets
// auto, and zero margins at 0 and 2. The two cases after the plain one each break one of these,
// and lose that flag but keep kRunFlagSticky.
void sticky_top_0(ComputedStyle& s) {
  s.position = 3;
  s.keys_19_22[0] = length_value(0);
  for (int k : {1, 2, 3}) s.keys_19_22[k] = style_value(StyleKind::Auto);
  s.keys_49_52[0] = length_value(0);
  s.keys_49_52[2] = length_value(0);
}

TEST(TextRunStyle, FlagsByte) {
  const std::vector<FlagCase> cases = {
      {"nothing", [](ComputedStyle&) {}, 0},
      {"key 17 auto inherited", [](ComputedStyle& s) { s.key_17 = 1; }, 1},
      {"key 17 none of its own",
       [](ComputedStyle& s) {
         s.key_17 = 2;
         // Bit 16 marks key 17 as the style's own; the next case shows that the bit alone yields
         // no flag.
         s.set_keys |= std::uint64_t{1} << 16;
       },
       2 | kRunFlagOwnKey17},
      {"own bit without key 17", [](ComputedStyle& s) { s.set_keys |= std::uint64_t{1} << 16; }, 0},
      {"sticky with top 0", sticky_top_0, kRunFlagSticky | kRunFlagStickyTop0},
      {"sticky with a margin top of 4",
       [](ComputedStyle& s) {
         sticky_top_0(s);
         s.keys_49_52[0] = length_value(4 * 64);
       },
       kRunFlagSticky},
      {"sticky with a right inset",
       [](ComputedStyle& s) {
         sticky_top_0(s);
         s.keys_19_22[1] = length_value(0);
       },
       kRunFlagSticky},
      {"absolute, top and bottom auto",
       [](ComputedStyle& s) {
         s.position = 2;
         s.keys_19_22[0] = s.keys_19_22[2] = style_value(StyleKind::Auto);
       },
       kRunFlagAbsoluteAutoTopBottom},
      {"absolute, bottom 10",
       [](ComputedStyle& s) {
         s.position = 2;
         s.keys_19_22[0] = style_value(StyleKind::Auto);
         s.keys_19_22[2] = length_value(640);
       },
       0},
  };
  LayoutSeam seam;
  // Index 5 falls in this single page, while index 64 below finds none.
  seam.layout_records.push_back(std::make_unique<SeamPage>());
  SeamLayoutRecord& record = seam.layout_records[0]->records[5];
  record.state = 0;
  record.generation = 2;
  record.last_result.x = 64;
  record.last_result.width = 6400;
  // 32 units of 1/64 come back as 0.5 in placement_points.
  record.last_result.report_value = 32;
  for (const FlagCase& c : cases) {
    ComputedStyle style = default_computed_style();
    c.change(style);
    const auto run = text_run_style(seam, CoreId{5, 2}, style);
    ASSERT_TRUE(run) << c.name;
    EXPECT_EQ(run->flags, c.flags) << c.name;
    EXPECT_EQ(run->placement[0], 64) << c.name;
    EXPECT_EQ(run->placement[2], 6400) << c.name;
    EXPECT_EQ(run->placement_points, 0.5f) << c.name;
    EXPECT_EQ(run->font_size, style.font_size) << c.name;
    EXPECT_EQ(run->directory_key_present, 0u) << c.name;
  }
  const ComputedStyle style = default_computed_style();
  EXPECT_FALSE(text_run_style(seam, CoreId{5, 3}, style));   // stale generation
  EXPECT_FALSE(text_run_style(seam, CoreId{6, 0}, style));   // free record
  EXPECT_FALSE(text_run_style(seam, CoreId{64, 0}, style));  // no page
}

}  // namespace
}  // namespace telso
