/*
 * Checks how list properties become a ListConfig and how a geometry and a ListWindowInput become
 * window items, which are realised rows with gaps between them. Properties go through
 * read_list_config, which falls back to defaults for absent slots and answers kMalformedList for
 * bad values. Windows are computed on geometries filled by geometry_replace_rows. Errors from
 * compute_list_window come in two forms, a plain status byte or a ListStateFault that names the
 * node row.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine/core-plan/lists/list_state.h"
#include "engine/core-plan/lists/sum_tree.h"

namespace telso {
namespace {

// Keys and rows are matched by position, so both vectors must grow together. The rows carry no
// measurement, and their extent equals the estimate.
ListGeometry uniform(std::uint64_t rows, double extent) {
  ListGeometry g;
  g.estimate = extent;
  std::vector<std::string> keys;
  std::vector<GeometryRow> tree_rows;
  for (std::uint64_t i = 0; i < rows; ++i) {
    keys.push_back("k" + std::to_string(i));
    tree_rows.push_back(GeometryRow{std::nullopt, extent, i + 1});
  }
  EXPECT_TRUE(geometry_replace_rows(g, std::move(keys), std::move(tree_rows)).ok());
  return g;
}

TEST(ListConfig, ValuesAndDefaults) {
  // The defaults 32 and 16 stand in for cases that leave them out; a refused case stops at its
  // error and never reads them.
  struct Case {
    const char* name;
    std::vector<ListProperty> properties;
    bool ok;
    double estimate = 32;
    std::uint64_t initial = 16;
  };
  // Without an explicit count, the expected counts fit 512 / estimate rounded up and held to
  // 1..16: 100 gives 5.12, so 6, while 0.5 would give 1024 and ends at 16. An explicit count may
  // go up to 64 and leaves the estimate at 32.
  const Case cases[] = {
      {"no properties", {}, true},
      {"estimate 0.5 clamps to 16", {{kEstimatedItemHeightSlot, 0.5}}, true, 0.5, 16},
      {"estimate 100", {{kEstimatedItemHeightSlot, 100.0}}, true, 100, 6},
      {"estimate 512", {{kEstimatedItemHeightSlot, 512.0}}, true, 512, 1},
      {"estimate 1000", {{kEstimatedItemHeightSlot, 1000.0}}, true, 1000, 1},
      {"estimate 0", {{kEstimatedItemHeightSlot, 0.0}}, false},
      {"negative estimate", {{kEstimatedItemHeightSlot, -8.0}}, false},
      {"estimate 0.3", {{kEstimatedItemHeightSlot, 0.3}}, false},
      {"estimate past the range", {{kEstimatedItemHeightSlot, 33554432.0}}, false},
      {"estimate as text", {{kEstimatedItemHeightSlot, std::string("32")}}, false},
      {"count 1", {{kInitialItemCountSlot, 1.0}}, true, 32, 1},
      {"count 64", {{kInitialItemCountSlot, 64.0}}, true, 32, 64},
      {"count 0", {{kInitialItemCountSlot, 0.0}}, false},
      {"count 65", {{kInitialItemCountSlot, 65.0}}, false},
      {"count 2.5", {{kInitialItemCountSlot, 2.5}}, false},
      {"follow end as a number", {{kScrollFollowEndSlot, 1.0}}, false},
      {"scroll start not text is ignored", {{kScrollStartSlot, 1.0}}, true},
      {"an unknown slot is ignored", {{7, 1.0}}, true},
      {"a body that is no literal", {{kEstimatedItemHeightSlot, std::monostate{}}}, false},
  };
  for (const Case& c : cases) {
    const auto config = read_list_config(c.properties);
    ASSERT_EQ(config.ok(), c.ok) << c.name;
    if (!c.ok) {
      EXPECT_EQ(config.error(), kMalformedList) << c.name;
      continue;
    }
    EXPECT_EQ(config.value().estimate, c.estimate) << c.name;
    EXPECT_EQ(config.value().initial_count, c.initial) << c.name;
  }
  const auto defaults = read_list_config({});
  EXPECT_FALSE(defaults.value().follow_end);
  EXPECT_FALSE(defaults.value().start_at_end);
  EXPECT_EQ(defaults.value().start_margin, (ReachMargin{ReachMargin::Percent, 100}));
  EXPECT_EQ(defaults.value().end_margin, (ReachMargin{ReachMargin::Percent, 100}));

  // The word is matched by case, unlike the px unit of a reach margin: "END" is no error, it just
  // leaves the start where it was.
  const std::vector<ListProperty> at_end = {{kScrollStartSlot, std::string("end")}};
  EXPECT_TRUE(read_list_config(at_end).value().start_at_end);
  const std::vector<ListProperty> upper = {{kScrollStartSlot, std::string("END")}};
  EXPECT_FALSE(read_list_config(upper).value().start_at_end);
}

TEST(ListConfig, ReachMargins) {
  using M = ReachMargin;
  struct Case {
    const char* text;
    std::optional<std::pair<M, M>> margins;
  };
  // One margin serves both ends, two are taken in order, and a third is refused. A number needs
  // its unit, and signs and "inf" do not count as numbers.
  const Case cases[] = {
      {"20PX 10%", std::pair{M{M::Points, 20}, M{M::Percent, 10}}},
      {"\t5px\n", std::pair{M{M::Points, 5}, M{M::Points, 5}}},
      {"0.5% 3Px", std::pair{M{M::Percent, 0.5}, M{M::Points, 3}}},
      {"5", std::nullopt},
      {"-5px", std::nullopt},
      {"%", std::nullopt},
      {"1px 2px 3px", std::nullopt},
      {"", std::nullopt},
      {"infpx", std::nullopt},
      {"+5px", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_reach_margin(c.text), c.margins) << c.text;
  const std::vector<ListProperty> bad = {{kReachMarginSlot, std::string("5")}};
  EXPECT_FALSE(read_list_config(bad).ok());
}

TEST(ListWindowItems, WithoutAViewportTheFirstRowsAndOneGap) {
  // The default input has no viewport, so 16 rows are realised and the other 84 become one gap of
  // 84 * 32 = 2688.
  const auto items = compute_list_window(uniform(100, 32), ListWindowInput{});
  ASSERT_TRUE(items.ok());
  ASSERT_EQ(items.value().size(), 17u);
  for (std::uint64_t i = 0; i < 16; ++i) EXPECT_EQ(items.value()[i], (WindowItem{WindowItem::Row, i, 0}));
  EXPECT_EQ(items.value()[16], (WindowItem{WindowItem::Gap, 0, 2688}));

  // With fewer rows than the 16 there is nothing left over, so no gap is added.
  const auto five = compute_list_window(uniform(5, 32), ListWindowInput{});
  ASSERT_EQ(five.value().size(), 5u);
  EXPECT_TRUE(compute_list_window(uniform(0, 32), ListWindowInput{}).value().empty());
}

TEST(ListWindowItems, TheContentExtentMustFitTheLayoutRange) {
  ListWindowInput input;
  input.node_row = 12;
  // A total of 10,000,000 fits, while 2 * 16777216 = 33554432 does not; the same number is refused
  // as an estimate above.
  EXPECT_TRUE(compute_list_window(uniform(1'000'000, 10), input).ok());
  const auto past = compute_list_window(uniform(2, 16777216), input);
  ASSERT_FALSE(past.ok());
  const auto* fault = std::get_if<ListStateFault>(&past.error());
  ASSERT_NE(fault, nullptr);
  EXPECT_EQ(fault->error.kind, EvalErrorKind::Constraint);
  EXPECT_EQ(static_cast<int>(fault->error.kind), 23);
  EXPECT_EQ(fault->error.text, kListExtentRange);
  EXPECT_EQ(fault->code, 3);
  EXPECT_EQ(fault->node_row, 12u);
}

// Every policy's items cover the list exactly: rows in ascending order,
// gaps holding the extent of the rows between them, as the row extent
// index counts them.
TEST(ListWindowItems, ItemsAccountForEveryRowUnderEachPolicy) {
  ListGeometry g;
  std::vector<std::string> keys;
  std::vector<GeometryRow> rows;
  for (std::uint64_t i = 0; i < 500; ++i) {
    keys.push_back("k" + std::to_string(i));
    // Extents cycle from 10 to 88 in steps of 13, so a gap computed as row count times the
    // estimate of 40 would not add up. The total is 24422, which puts the offset 1e9 far past the
    // end.
    rows.push_back(GeometryRow{std::nullopt, 10.0 + static_cast<double>(i % 7) * 13, i + 1});
  }
  g.estimate = 40;
  ASSERT_TRUE(geometry_replace_rows(g, keys, rows).ok());
  for (const std::uint8_t policy : {0, 1, 2}) {
    for (const double offset : {0.0, 1234.5, 9000.0, 1e9}) {
      for (const std::uint64_t realised : {0u, 10u, 40u}) {
        ListWindowInput input;
        input.has_viewport = true;
        input.viewport_extent = 800;
        input.offset = offset;
        input.policy = policy;
        input.realised_rows = realised;
        const auto items = compute_list_window(g, input);
        ASSERT_TRUE(items.ok());
        double covered = 0;
        std::uint64_t next = 0, gaps = 0, realised_now = 0;
        for (const WindowItem& item : items.value()) {
          if (item.kind == WindowItem::Gap) {
            EXPECT_EQ(item.index, gaps++);
            covered += item.extent;
            continue;
          }
          // An index may jump ahead where a gap stands in, but it may not repeat or go back.
          // Skipped rows without a gap show up as a shortfall in covered.
          ASSERT_GE(item.index, next);
          covered += g.row(item.index).extent;
          next = item.index + 1;
          ++realised_now;
        }
        EXPECT_DOUBLE_EQ(covered, g.content_extent()) << int(policy) << " " << offset;
        EXPECT_GT(realised_now, 0u);
        if (policy == 2) {
          // This call takes no realised count, so under policy 2 the number of rows must come out
          // the same for 0, 10 and 40. Runs are half-open, hence end - start.
          const auto direct = list_window(g, {}, offset, 800, 800, 800);
          std::uint64_t direct_rows = 0;
          for (const RowIndexRange& r : direct.value().runs) direct_rows += r.end - r.start;
          EXPECT_EQ(realised_now, direct_rows);
        }
      }
    }
  }
}

TEST(ListWindowItems, ABadViewportIsMalformed) {
  ListWindowInput input;
  input.has_viewport = true;
  input.viewport_extent = std::nan("");
  const auto items = compute_list_window(uniform(10, 10), input);
  ASSERT_FALSE(items.ok());
  EXPECT_EQ(std::get<std::uint8_t>(items.error()), kMalformedList);
}

}  // namespace
}  // namespace telso
