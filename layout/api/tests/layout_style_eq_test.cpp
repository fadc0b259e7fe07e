/*
 * Checks which comparison notices which style field, and how values such as NaN, -0 and unread
 * payloads compare. A fully filled style is cloned, one field of the clone is changed, and the
 * partial comparisons are run on the pair next to the whole one. The partial results tell a caller
 * what kind of change happened, so the table of changes fixes the border between the groups.
 * Further tests cover the independence of clones and the default style.
 */
#include "layout/api/layout_style_eq.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace telso {
namespace {

constexpr float kNan = std::numeric_limits<float>::quiet_NaN();

// A style with every group filled, so that each change below is a change of
// a value that is there.
LayoutStyle full_style() {
  // Starts from the defaults and fills the optional parts, because change rows write straight
  // through repeated_inline, placement and multi_column without testing for presence.
  LayoutStyle s = default_layout_style(1, 0);
  s.tracks[0] = {TrackEntry::pair(StyleLength::points(10), StyleLength::fraction(0.5f)),
                 TrackEntry::flex(1)};
  s.tracks[1] = {TrackEntry::keyword(TrackEntry::Tag::AutoTrack)};
  // A min-max track holds further breadths inside it, which gives the comparison and the clone a
  // nested value to follow.
  s.tracks[2] = {TrackEntry::min_max(TrackEntry::breadth(StyleLength::points(4)),
                                     TrackEntry::keyword(TrackEntry::Tag::MaxContent))};
  s.tracks[3] = {TrackEntry::fit_content(StyleLength::decimal(5000, -4))};
  s.track_flags = {1, 0};
  // Only the inline repeat is filled. The block one stays absent, so that a row can set it to an
  // empty value and show that present but empty differs from absent.
  s.repeated_inline = RepeatedTracks{{TrackEntry::flex(2)}, 3, 1};
  s.track_bytes = {0, 1, 0, 2};
  s.track_length = StyleLength::points(8);
  s.track_value = 7;
  s.width = StyleLength::points(100);
  s.height = StyleLength::decimal(5000, -4);
  s.margin[1] = StyleLength::points(3);
  s.padding[2] = StyleLength::points(2);
  s.inset[0] = StyleLength::points(1);
  s.placement = PlacementPart{{1, 2, 3, 4}, 0};
  s.multi_column = MultiColumnPart{StyleLength::points(50), 1, 9, 3, {1, 0, 0}, {0, 0, 1}};
  s.base_counts[2] = 1;
  s.has_aspect_ratio = true;
  s.aspect_numerator = 16;
  s.aspect_denominator = 9;
  s.border_widths = {64, 64, 64, 64};
  s.grid_placement.lines[0] = {1, 2};
  s.display = 5;
  return s;
}

// One result per comparison, used both for what a row expects and for what was measured. The
// defaults say that everything is equal, so an expectation only has to clear what a change breaks.
struct Groups {
  bool part1 = true;
  bool part2 = true;
  bool part3 = true;
  bool track_lists = true;
  bool track_group = true;
  bool local = true;  // the fields the local change test requires equal
  bool edges = true;
  bool whole = true;
};

Groups groups_of(const LayoutStyle& a, const LayoutStyle& b) {
  // The values are matched to the members of Groups by position, so this order must follow the
  // declaration there. Since all of them are bool, a swap would compile and only mix up the
  // results.
  return {layout_style_eq_part1(a.multi_column, b.multi_column),
          layout_style_eq_part2(a.grid_placement, b.grid_placement),
          layout_style_eq_part3(a.base_counts, b.base_counts),
          track_lists_eq(a, b),
          track_group_eq(a, b),
          layout_style_local_eq(a, b),
          edges_eq(a, b),
          layout_style_eq(a, b)};
}

struct Change {
  const char* what;
  std::function<void(LayoutStyle&)> change;
  Groups expected;
};

// Builds the expectation for a change: the whole comparison is cleared in every case, plus up to
// three named groups. Passing {} gives a null member pointer, which the loop skips, so broken({})
// means that the styles differ but no partial comparison notices.
Groups broken(bool Groups::*a, bool Groups::*b = nullptr, bool Groups::*c = nullptr) {
  Groups g;
  g.whole = false;
  for (bool Groups::*m : {a, b, c}) {
    if (m) g.*m = false;
  }
  return g;
}

TEST(LayoutStyleEq, EachChangeBreaksItsGroups) {
  using G = Groups;
  // Track rows break one of the two track groups and leave the local comparison equal, and padding
  // and border widths break only the edges. Each row that breaks part 1, 2 or 3 also breaks the
  // local comparison. Gaps, a ratio term, wrapping and the alignment bytes break nothing but the
  // whole, although the presence of the ratio is local.
  const Change changes[] = {
      {"first inline track", [](LayoutStyle& s) { s.tracks[0][0] = TrackEntry::flex(1); },
       broken(&G::track_lists)},
      {"first block track added",
       [](LayoutStyle& s) { s.tracks[1].push_back(TrackEntry::flex(1)); }, broken(&G::track_lists)},
      {"second pair's inner minimum",
       [](LayoutStyle& s) {
         // Only the inner minimum moves, from 4 to 5 points, while the maximum is rebuilt as it
         // was. The difference shows only if the comparison descends into the nested breadths.
         s.tracks[2][0] = TrackEntry::min_max(TrackEntry::breadth(StyleLength::points(5)),
                                              TrackEntry::keyword(TrackEntry::Tag::MaxContent));
       },
       broken(&G::track_group)},
      {"second block track", [](LayoutStyle& s) { s.tracks[3].clear(); }, broken(&G::track_group)},
      {"track flag byte", [](LayoutStyle& s) { s.track_flags[1] = 1; }, broken(&G::track_group)},
      {"repeat count", [](LayoutStyle& s) { s.repeated_inline->count = 4; },
       broken(&G::track_group)},
      {"repeat flags", [](LayoutStyle& s) { s.repeated_inline->flags = 0; },
       broken(&G::track_group)},
      {"repeat present but empty", [](LayoutStyle& s) { s.repeated_block = RepeatedTracks{}; },
       broken(&G::track_group)},
      {"trailing track byte", [](LayoutStyle& s) { s.track_bytes[3] = 0; },
       broken(&G::track_group)},
      {"track length", [](LayoutStyle& s) { s.track_length = StyleLength::points(9); },
       broken(&G::track_group)},
      {"track length absent", [](LayoutStyle& s) { s.track_length.reset(); },
       broken(&G::track_group)},
      {"track value", [](LayoutStyle& s) { s.track_value.reset(); }, broken(&G::track_group)},
      {"width", [](LayoutStyle& s) { s.width = StyleLength::points(101); }, broken(&G::local)},
      {"margin", [](LayoutStyle& s) { s.margin[1] = StyleLength::fraction(0.1f); },
       broken(&G::local)},
      {"inset", [](LayoutStyle& s) { s.inset[3] = StyleLength::points(1); }, broken(&G::local)},
      {"flex basis", [](LayoutStyle& s) { s.flex_basis = StyleLength::of(SizeKeyword::Content); },
       broken(&G::local)},
      {"padding", [](LayoutStyle& s) { s.padding[2] = StyleLength::points(3); }, broken(&G::edges)},
      {"border width", [](LayoutStyle& s) { s.border_widths[0] = 0; }, broken(&G::edges)},
      {"column gap", [](LayoutStyle& s) { s.column_gap = StyleLength::points(4); }, broken({})},
      {"row gap", [](LayoutStyle& s) { s.row_gap = StyleLength::calc(0); }, broken({})},
      {"ratio term", [](LayoutStyle& s) { s.aspect_numerator = 4; }, broken({})},
      {"ratio presence", [](LayoutStyle& s) { s.has_aspect_ratio = false; }, broken(&G::local)},
      {"placement part side", [](LayoutStyle& s) { s.placement->growth = 64; }, broken(&G::local)},
      {"placement part absent", [](LayoutStyle& s) { s.placement.reset(); }, broken(&G::local)},
      {"multi-column flags", [](LayoutStyle& s) { s.multi_column->flags[2] = 1; },
       broken(&G::part1, &G::local)},
      {"multi-column count", [](LayoutStyle& s) { s.multi_column->count = 0; },
       broken(&G::part1, &G::local)},
      {"multi-column value", [](LayoutStyle& s) { s.multi_column->value = 10; },
       broken(&G::part1, &G::local)},
      {"multi-column value absent", [](LayoutStyle& s) { s.multi_column->has_value = 0; },
       broken(&G::part1, &G::local)},
      {"multi-column length", [](LayoutStyle& s) { s.multi_column->length = StyleLength{}; },
       broken(&G::part1, &G::local)},
      {"multi-column trailing byte", [](LayoutStyle& s) { s.multi_column->trailing[0] = 1; },
       broken(&G::part1, &G::local)},
      {"multi-column absent", [](LayoutStyle& s) { s.multi_column.reset(); },
       broken(&G::part1, &G::local)},
      {"grid line tag", [](LayoutStyle& s) { s.grid_placement.lines[0].tag = 2; },
       broken(&G::part2, &G::local)},
      {"grid line value", [](LayoutStyle& s) { s.grid_placement.lines[0].value = 3; },
       broken(&G::part2, &G::local)},
      {"grid byte", [](LayoutStyle& s) { s.grid_placement.bytes[3] = 1; },
       broken(&G::part2, &G::local)},
      {"base count", [](LayoutStyle& s) { s.base_counts[7] = 1; }, broken(&G::part3, &G::local)},
      {"flex grow", [](LayoutStyle& s) { s.flex_grow = 1; }, broken(&G::local)},
      {"order", [](LayoutStyle& s) { s.order = -1; }, broken(&G::local)},
      {"direction", [](LayoutStyle& s) { s.direction = 0; }, broken(&G::local)},
      {"position", [](LayoutStyle& s) { s.position_type = 2; }, broken(&G::local)},
      {"float byte after the position", [](LayoutStyle& s) { s.float_side = 1; },
       broken(&G::local)},
      {"overflow", [](LayoutStyle& s) { s.overflow[1] = 4; }, broken(&G::local)},
      {"align self", [](LayoutStyle& s) { s.align_self = 7; }, broken(&G::local)},
      {"content detail", [](LayoutStyle& s) { s.content_detail = 1; }, broken(&G::local)},
      {"byte after the content detail", [](LayoutStyle& s) { s.content_extra = 1; },
       broken(&G::local)},
      {"flag d", [](LayoutStyle& s) { s.flag_d = 1; }, broken(&G::local)},
      // The bytes only the node's own solver reads when it places children.
      {"flex wrap", [](LayoutStyle& s) { s.flex_wrap = 1; }, broken({})},
      {"align items", [](LayoutStyle& s) { s.align_items = 6; }, broken({})},
      {"justify content", [](LayoutStyle& s) { s.justify_content = 5; }, broken({})},
      {"align content", [](LayoutStyle& s) { s.align_content = 2; }, broken({})},
      {"justify items", [](LayoutStyle& s) { s.justify_items = 3; }, broken({})},
  };
  for (const Change& c : changes) {
    // Both styles are built afresh for each row, so changes do not add up, and the edit goes to
    // the clone so that the original stays a full style.
    const LayoutStyle before = full_style();
    LayoutStyle after = clone_layout_style(before);
    c.change(after);
    const Groups got = groups_of(before, after);
    const Groups& want = c.expected;
    // Each group is checked separately and without stopping, so a field that has moved between
    // groups shows both the group it left and the one it joined.
    EXPECT_EQ(got.part1, want.part1) << c.what;
    EXPECT_EQ(got.part2, want.part2) << c.what;
    EXPECT_EQ(got.part3, want.part3) << c.what;
    EXPECT_EQ(got.track_lists, want.track_lists) << c.what;
    EXPECT_EQ(got.track_group, want.track_group) << c.what;
    EXPECT_EQ(got.local, want.local) << c.what;
    EXPECT_EQ(got.edges, want.edges) << c.what;
    EXPECT_EQ(got.whole, want.whole) << c.what;
    // Equality is symmetric.
    EXPECT_EQ(layout_style_eq(after, before), want.whole) << c.what;
  }
}

struct SameCase {
  const char* what;
  std::function<void(LayoutStyle&, LayoutStyle&)> change;
};

TEST(LayoutStyleEq, ValuesThatCompareEqualAsNumbersOrAreNotRead) {
  // The callbacks receive both styles because some values are ignored only under a condition that
  // both sides must meet, such as a tag of 0.
  const SameCase same[] = {
      {"0 and -0 points",
       [](LayoutStyle&, LayoutStyle& b) { b.margin[0] = StyleLength::points(-0.0f); }},
      {"0 and -0 flex grow", [](LayoutStyle&, LayoutStyle& b) { b.flex_grow = -0.0f; }},
      {"grid value under tag 0",
       [](LayoutStyle& a, LayoutStyle& b) {
         // With tag 0 on both sides, the values 5 and 99 are the only difference, and they must
         // not count.
         a.grid_placement.lines[3] = {0, 5};
         b.grid_placement.lines[3] = {0, 99};
       }},
      {"multi-column value while absent",
       [](LayoutStyle& a, LayoutStyle& b) {
         // Presence is cleared on both sides before the values are made to differ; clearing one
         // side only would be a real difference in presence.
         a.multi_column->has_value = 0;
         b.multi_column->has_value = 0;
         b.multi_column->value = 0;
       }},
      {"any non-zero presence word",
       [](LayoutStyle&, LayoutStyle& b) { b.multi_column->has_value = 2; }},
  };
  for (const SameCase& c : same) {
    LayoutStyle a = full_style();
    LayoutStyle b = clone_layout_style(a);
    c.change(a, b);
    EXPECT_TRUE(layout_style_eq(a, b)) << c.what;
  }
}

TEST(LayoutStyleEq, NanNeverEqualsButTrackFlexComparesBits) {
  LayoutStyle a = full_style();
  a.width = StyleLength::points(kNan);
  // The style differs even from its own clone, since a NaN width compares as a number. Code that
  // uses this comparison to detect changes will see one each time for such a style.
  EXPECT_FALSE(layout_style_eq(a, clone_layout_style(a)));

  LayoutStyle b = full_style();
  b.flex_shrink = kNan;
  EXPECT_FALSE(layout_style_eq(b, clone_layout_style(b)));

  LayoutStyle c = full_style();
  c.tracks[0] = {TrackEntry::flex(kNan)};
  // Flexible track factors compare by bits instead, so a NaN factor equals its copy.
  EXPECT_TRUE(layout_style_eq(c, clone_layout_style(c)));
  LayoutStyle d = clone_layout_style(c);
  d.tracks[0] = {TrackEntry::flex(-0.0f)};
  c.tracks[0] = {TrackEntry::flex(0.0f)};
  // The reverse side of comparing bits: 0 and -0 differ in the sign bit, so these lists are
  // unequal, whereas a margin of 0 and -0 points compares equal.
  EXPECT_FALSE(track_lists_eq(c, d));
}

TEST(LayoutStyleEq, CloneIsEqualAndSharesNothing) {
  const LayoutStyle source = full_style();
  LayoutStyle copy = clone_layout_style(source);
  EXPECT_TRUE(layout_style_eq(source, copy));
  // Different addresses show that the clone built its own nested breadth and does not refer to the
  // one in the source.
  EXPECT_NE(&source.tracks[2][0].minimum(), &copy.tracks[2][0].minimum());
  EXPECT_NE(&*source.multi_column, &*copy.multi_column);

  copy.tracks[2].clear();
  copy.multi_column->count = 0;
  // The source is compared with a newly built full style, not with the edited copy, so any edit
  // that leaked back would show.
  EXPECT_TRUE(layout_style_eq(source, full_style()));
  EXPECT_EQ(source.tracks[2][0].minimum().length().value(), 4);
}

TEST(LayoutStyleEq, DefaultStyle) {
  const LayoutStyle s = default_layout_style(1, 2);
  EXPECT_TRUE(layout_style_eq(s, default_layout_style(1, 2)));
  // Only the first argument differs here, so it must end up in a field that the whole comparison
  // reads; the second one is seen below as the display value.
  EXPECT_FALSE(layout_style_eq(s, default_layout_style(0, 2)));
  EXPECT_EQ(s.display, 2);
  EXPECT_EQ(s.flex_shrink, 1.0f);
  // Margins start as a points length but insets start as auto, so the two sets of edges cannot
  // share one default.
  EXPECT_EQ(s.margin[0].tag, StyleLength::Tag::Points);
  EXPECT_EQ(s.inset[0].tag, StyleLength::Tag::Auto);
  // The optional parts start absent, so code that begins from a default style has to create them
  // before writing to their fields.
  EXPECT_FALSE(s.track_length || s.repeated_inline || s.placement || s.multi_column);
}

}  // namespace
}  // namespace telso
