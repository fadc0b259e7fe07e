// Tables laid out as grid containers: the styles and grid lines of the
// table and its parts, the layout children, anonymous boxes of wrapping
// runs, and the length arithmetic the pass uses.
#include "engine/core-layout/table/table_layout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/core-layout/lib/core_layout_driver.h"
#include "engine/core-layout/table/table_grid.h"
#include "engine/core/style_ir/style_value_kinds.h"
#include "engine/core/style_ir/style_writer.h"
#include "layout/tree/layout_store.h"

namespace telso {
namespace {

// Lengths in styles and root sizes are whole 64ths of a point.
constexpr std::int32_t kPt = 64;

// The second field stays 1 throughout, so the tests can name a mount by its number alone.
CoreId id(std::uint32_t i) {
  return {i, 1};
}

// The cast goes through a signed integer first, because converting a negative float straight to an
// unsigned type is undefined. For example, 2.5 points become 160.
StyleValue length(float points) {
  return {static_cast<std::uint8_t>(StyleKind::Length), 0, 0,
          static_cast<std::uint32_t>(static_cast<std::int32_t>(points * kPt)), 0};
}

void set(ComputedStyle& s, StyleKey key, const StyleValue& v) {
  ASSERT_EQ(set_computed_property(s, key, v, 16.0f), CoreStatus::Success);
  // Keys count from 1 and bits from 0, so key 2 sets bit 1 and key 33 sets bit 32. The shifted one
  // must therefore be 64 bits wide, and a key must lie in 1 to 64.
  s.set_keys |= std::uint64_t{1} << (key - 1);
}

// Each test opens a session, makes mounts parent first, lays out the pending tables and closes the
// session. Most checks then read the resulting styles and children from the store.
struct TableLayout : ::testing::Test {
  void close() {
    // Closing may take several calls, and the session is finished once one returns true.
    while (!d.close_session()) {
    }
  }
  void make(std::uint32_t node, std::optional<std::uint32_t> parent, std::uint32_t kind,
            const ComputedStyle& style) {
    const std::optional<CoreId> p = parent ? std::optional<CoreId>(id(*parent)) : std::nullopt;
    // A mount without a parent is the root and needs a size, here 800 by 600 points. Other mounts
    // pass none.
    const std::optional<LayoutDriver::RootSize> size =
        parent ? std::nullopt : std::optional<LayoutDriver::RootSize>({800 * kPt, 600 * kPt});
    ASSERT_FALSE(d.create_mount(id(node), p, kind, style, "", size).failed);
  }
  void make(std::uint32_t node, std::optional<std::uint32_t> parent, std::uint32_t kind) {
    make(node, parent, kind, plain);
  }
  // Lays out every pending table, as the flush's repetitions do.
  void lay_out() {
    // Four passes bound the work. A pass with nothing pending does nothing, and a table still
    // queued after the last one stays queued.
    for (int pass = 0; pass < 4; ++pass) {
      // The list is copied and cleared before the loop, so a table queued during this pass waits
      // for the next one and the iteration is not disturbed.
      const auto pending = d.table_registry().pending_tables;
      d.table_registry().pending_tables.clear();
      for (CoreId t : pending) ASSERT_EQ(layout_table(d, t), CoreStatus::Success);
    }
  }
  // The mount must exist and have a layout node, as neither is checked here.
  NodeKey layout(std::uint32_t n) { return *d.find_mount(id(n))->layout; }
  const LayoutNode& node(NodeKey k) { return d.store().table.live(k); }
  const LayoutStyle& style_of(std::uint32_t n) { return *node(layout(n)).style; }
  static bool points(const StyleLength& l, float v) {
    // Exact comparison works because the expected values are small whole numbers that a float
    // holds exactly.
    return l.tag == StyleLength::Tag::Points && l.value() == v;
  }
  // Column start line, column span or end, row start line, row span.
  static std::array<std::int32_t, 4> lines(const LayoutStyle& s) {
    std::array<std::int32_t, 4> out{};
    for (int i = 0; i < 4; ++i) out[i] = static_cast<std::int32_t>(s.grid_placement.lines[i].value);
    return out;
  }

  ComputedStyle plain = default_computed_style();
  CoreLayoutDriver d;
};

TEST_F(TableLayout, ATableWithACaptionARowAndTwoCells) {
  ComputedStyle table = plain;
  set(table, 2, length(100));  // height
  set(table, 33, length(40));  // min height
  for (StyleKey k : {28, 29, 30, 31}) set(table, k, length(10));
  d.open_session();
  make(1, std::nullopt, 0);
  make(2, 1, 15, table);
  make(3, 2, 16);  // caption
  make(4, 2, 20);  // row
  make(5, 4, 21);
  make(6, 4, 21);
  lay_out();
  close();

  const LayoutStyle& t = style_of(2);
  EXPECT_EQ(t.display, kDisplayTableGrid);
  EXPECT_EQ(t.tracks[0].size(), 2u);
  // The larger of height 100 and minimum 40 becomes the minimum and the height turns auto, so the
  // table can still grow with its content.
  EXPECT_TRUE(points(t.min_height, 100));
  EXPECT_EQ(t.height.tag, StyleLength::Tag::Auto);
  // Each side is the style's own padding of 10 plus the 2-point gap, which makes 12.
  for (const StyleLength& p : t.padding) EXPECT_TRUE(points(p, 12));
  EXPECT_TRUE(points(t.row_gap, 2));
  EXPECT_TRUE(points(t.column_gap, 2));
  EXPECT_EQ(t.box_sizing, 1);

  // Every part is a child of the table, in item order; the row keeps none.
  EXPECT_EQ(node(layout(2)).children,
            (std::vector<NodeKey>{layout(3), layout(4), layout(5), layout(6)}));
  EXPECT_TRUE(node(layout(4)).children.empty());

  // Caption: margins -12, -12, -12, 0; width 0 and a minimum of the full
  // width plus 24 points.
  const LayoutStyle& c = style_of(3);
  // The negative margins cancel the table's 12 points of padding on three sides. Side 2, which
  // faces the rows, stays at 0.
  EXPECT_TRUE(points(c.margin[0], -12));
  EXPECT_TRUE(points(c.margin[1], -12));
  EXPECT_TRUE(points(c.margin[2], 0));
  EXPECT_TRUE(points(c.margin[3], -12));
  EXPECT_TRUE(points(c.width, 0));
  // The 24 points are the 12 of padding on both sides, added to a fraction of 1, so the caption
  // reaches across the whole table box.
  ASSERT_EQ(c.min_width.tag, StyleLength::Tag::Calc);
  const CalcRecord& r = d.store().table.calc.record(c.min_width.calc_index());
  EXPECT_EQ(r.points, 24);
  EXPECT_EQ(r.fraction, 1);
  EXPECT_EQ(lines(c), (std::array<std::int32_t, 4>{1, -1, 1, 1}));

  // The row spans every column on line 2; the cells sit in columns 1 and 2.
  EXPECT_EQ(lines(style_of(4)), (std::array<std::int32_t, 4>{1, -1, 2, 1}));
  EXPECT_EQ(lines(style_of(5)), (std::array<std::int32_t, 4>{1, 1, 2, 1}));
  EXPECT_EQ(lines(style_of(6)), (std::array<std::int32_t, 4>{2, 1, 2, 1}));
  EXPECT_EQ(style_of(5).align_content, 6);  // a block cell is centred
  const PartPlacement& p = d.table_registry().part_placements.at(id(6));
  EXPECT_EQ(p.owner, id(2));
  EXPECT_EQ(p.column, 1u);
  EXPECT_EQ(d.table_registry().table_layouts.at(id(2)).columns, 2u);

  // A second pass with nothing changed keeps every style.
  const auto before = node(layout(6)).style;
  d.open_session();
  // Called directly because lay_out only visits tables that are pending.
  ASSERT_EQ(layout_table(d, id(2)), CoreStatus::Success);
  close();
  EXPECT_EQ(node(layout(6)).style, before);
}

TEST_F(TableLayout, ACellAtColumn5000SitsOnLine4096) {
  d.open_session();
  make(1, std::nullopt, 0);
  make(2, 1, 15);
  make(3, 2, 20);
  make(4, 3, 21);
  make(5, 3, 21);
  ASSERT_EQ(d.set_cell_span(id(4), 0, true, 5000), CoreStatus::Success);
  lay_out();
  close();
  EXPECT_EQ(lines(style_of(4)), (std::array<std::int32_t, 4>{1, 4096, 1, 1}));
  // Both the first cell's end and this cell's start are capped at 4096, and the track count is
  // capped with them.
  EXPECT_EQ(lines(style_of(5)), (std::array<std::int32_t, 4>{4096, 1, 1, 1}));
  EXPECT_EQ(style_of(2).tracks[0].size(), 4096u);
}

TEST_F(TableLayout, RowsOfABlockTableWrapInOneAnonymousBoxPerRun) {
  ComputedStyle block = plain;
  set(block, 6, {static_cast<std::uint8_t>(StyleKind::DisplayKeyword), 0, 0, 0, 0});  // block
  d.open_session();
  make(1, std::nullopt, 0);
  make(2, 1, 15, block);
  make(3, 2, 20);
  make(4, 3, 21);
  make(5, 2, 0);  // an ordinary box between the runs
  make(6, 2, 20);
  make(7, 6, 21);
  lay_out();
  close();
  ASSERT_EQ(table_context(d, id(2)), TableContext::Wrapping);
  const std::vector<NodeKey>& kids = node(layout(2)).children;
  // Two anonymous boxes, one for each run of rows, stand on either side of the ordinary box.
  ASSERT_EQ(kids.size(), 3u);
  EXPECT_EQ(kids[1], layout(5));
  EXPECT_EQ(node(kids[0]).style->display, kDisplayTableGrid);
  // Inside an anonymous box the row and its cell are siblings, just as in a real table grid.
  EXPECT_EQ(node(kids[0]).children, (std::vector<NodeKey>{layout(3), layout(4)}));
  EXPECT_EQ(node(kids[2]).children, (std::vector<NodeKey>{layout(6), layout(7)}));
  EXPECT_EQ(d.table_registry().anonymous_tables.size(), 2u);

  // Without the box between them the runs merge and the second box goes.
  const NodeKey second = kids[2];
  d.open_session();
  while (d.unmount(id(5)).done == false) {
  }
  // Only pending tables are laid out, so the merge also depends on the unmount having queued table
  // 2.
  lay_out();
  close();
  ASSERT_EQ(node(layout(2)).children.size(), 1u);
  EXPECT_EQ(node(node(layout(2)).children[0]).children,
            (std::vector<NodeKey>{layout(3), layout(4), layout(6), layout(7)}));
  // Leaving the child list is not enough: the node of the spare box must be gone from the store as
  // well.
  EXPECT_FALSE(d.store().table.is_live(second));
  EXPECT_EQ(d.table_registry().anonymous_tables.size(), 1u);
}

TEST_F(TableLayout, PointsAddedToLengths) {
  d.open_session();
  const float nan = std::nanf("");
  struct Case {
    StyleLength in;
    float x;
    StyleLength::Tag tag;
    float points;
  };
  // Auto, negative and NaN lengths count as 0 before the points are added, so -5 plus 2 gives 2,
  // not -3. Adding 0 leaves 5 as it was. A fraction or decimal cannot be summed up front and
  // becomes a calc record holding the 2 points, while a keyword passes through unchanged.
  const Case cases[] = {
      {StyleLength::points(5), 0, StyleLength::Tag::Points, 5},
      {StyleLength{}, 2, StyleLength::Tag::Points, 2},
      {StyleLength::points(5), 2, StyleLength::Tag::Points, 7},
      {StyleLength::points(-5), 2, StyleLength::Tag::Points, 2},
      {StyleLength::points(nan), 2, StyleLength::Tag::Points, 2},
      {StyleLength::fraction(0.5f), 2, StyleLength::Tag::Calc, 2},
      {StyleLength::decimal(2500, -4), 2, StyleLength::Tag::Calc, 2},
      {StyleLength::of(SizeKeyword::MaxContent), 2, StyleLength::Tag::Keyword, 0},
  };
  for (const Case& c : cases) {
    const StyleLength out = add_points_to_length(d, c.in, c.x);
    EXPECT_EQ(out.tag, c.tag);
    // The points column is compared for point and calc results only, so the 0 in the keyword row
    // is not checked.
    if (out.tag == StyleLength::Tag::Points) {
      EXPECT_EQ(out.value(), c.points);
    }
    if (out.tag == StyleLength::Tag::Calc) {
      EXPECT_EQ(d.store().table.calc.record(out.calc_index()).points, c.points);
      // A calc length gains the points again.
      const StyleLength again = add_points_to_length(d, out, 3);
      // Adding to a calc length sums its points part: 2 + 3 = 5.
      EXPECT_EQ(d.store().table.calc.record(again.calc_index()).points, c.points + 3);
    }
  }
  close();
}

}  // namespace
}  // namespace telso
