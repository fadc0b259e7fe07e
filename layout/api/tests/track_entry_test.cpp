/*
 * Checks how TrackEntry stores, compares, copies and moves its kinds of value. Equality is tried
 * in both argument orders over a table of pairs. The ownership test works on nested minimum and
 * maximum entries, the kind that holds a heap box, and the death tests read a payload through the
 * accessor of another kind.
 */
#include "layout/api/track_entry.h"

#include <gtest/gtest.h>

#include <limits>
#include <utility>
#include <vector>

namespace telso {
namespace {

using T = TrackEntry::Tag;

// Builds two levels of owned pairs with `inner` at the bottom, reached as
// minimum().minimum().length(), so a copy or comparison that stops at the first level is noticed.
TrackEntry nested(float inner) {
  return TrackEntry::min_max(TrackEntry::min_max(TrackEntry::breadth(StyleLength::points(inner)),
                                                 TrackEntry::keyword(T::MinContent)),
                             TrackEntry::flex(1));
}

struct EqCase {
  const char* what;
  TrackEntry a;
  TrackEntry b;
  bool equal;
};

TEST(TrackEntry, Equality) {
  // A NaN length is unequal even to itself, while a NaN flex factor is compared by its bits and
  // equals itself.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const EqCase cases[] = {
      {"pair", TrackEntry::pair(StyleLength::points(1), StyleLength{}),
       TrackEntry::pair(StyleLength::points(1), StyleLength{}), true},
      {"pair second differs", TrackEntry::pair(StyleLength::points(1), StyleLength{}),
       TrackEntry::pair(StyleLength::points(1), StyleLength::points(0)), false},
      {"pair first tag is the entry's", TrackEntry::pair(StyleLength::points(1), StyleLength{}),
       TrackEntry::pair(StyleLength::fraction(1), StyleLength{}), false},
      {"keyword tracks by kind", TrackEntry::keyword(T::AutoTrack),
       TrackEntry::keyword(T::AutoTrack), true},
      {"different keyword tracks", TrackEntry::keyword(T::MinContent),
       TrackEntry::keyword(T::MaxContent), false},
      {"breadth", TrackEntry::breadth(StyleLength::decimal(5000, -4)),
       TrackEntry::breadth(StyleLength::decimal(5000, -4)), true},
      {"breadth and fit-content of one length", TrackEntry::breadth(StyleLength::points(3)),
       TrackEntry::fit_content(StyleLength::points(3)), false},
      {"NaN breadth", TrackEntry::breadth(StyleLength::points(nan)),
       TrackEntry::breadth(StyleLength::points(nan)), false},
      {"NaN flex factor, same bits", TrackEntry::flex(nan), TrackEntry::flex(nan), true},
      {"0 and -0 flex factor", TrackEntry::flex(0.0f), TrackEntry::flex(-0.0f), false},
      {"nested pairs", nested(2), nested(2), true},
      {"nested pairs differ deep inside", nested(2), nested(3), false},
  };
  for (const EqCase& c : cases) {
    EXPECT_EQ(track_entry_eq(c.a, c.b), c.equal) << c.what;
    EXPECT_EQ(track_entry_eq(c.b, c.a), c.equal) << c.what;
  }
}

TEST(TrackEntry, TagsAndPayloads) {
  const TrackEntry pair = TrackEntry::pair(StyleLength::calc(7), StyleLength::points(2));
  // A pair has no tag of its own: it shows the tag of its first length, here Calc, which lies in 0
  // to 5.
  EXPECT_EQ(pair.tag(), static_cast<std::uint8_t>(StyleLength::Tag::Calc));
  EXPECT_TRUE(pair.holds_pair());
  EXPECT_EQ(pair.first().calc_index(), 7u);
  EXPECT_EQ(pair.second().value(), 2.0f);

  const TrackEntry fit = TrackEntry::fit_content(StyleLength::points(9));
  EXPECT_EQ(fit.tag(), 12);
  EXPECT_FALSE(fit.holds_pair());
  EXPECT_EQ(fit.length().value(), 9.0f);
  EXPECT_EQ(TrackEntry::flex(2.5f).flex_factor(), 2.5f);
  EXPECT_EQ(nested(4).minimum().minimum().length().value(), 4.0f);
  // Tag 10 is Flex, the maximum that nested() gives the outer pair.
  EXPECT_EQ(nested(4).maximum().tag(), 10);
}

TEST(TrackEntry, CopiesOwnTheirPairsAndMovesLeaveAnEmptyPair) {
  std::vector<TrackEntry> list{nested(1), nested(2)};
  std::vector<TrackEntry> copy = list;
  // Different addresses show that the copied entry has a box of its own.
  EXPECT_NE(&list[0].minimum(), &copy[0].minimum());
  // This assignment replaces a box that is already owned; the source list must keep its value 1.
  copy[0] = copy[1];
  EXPECT_EQ(copy[0].minimum().minimum().length().value(), 2.0f);
  EXPECT_EQ(list[0].minimum().minimum().length().value(), 1.0f);

  TrackEntry moved = std::move(list[1]);
  EXPECT_EQ(moved.minimum().minimum().length().value(), 2.0f);
  // A moved-from entry is an empty pair, safe to drop or reuse.
  EXPECT_TRUE(list[1].holds_pair());  // NOLINT(bugprone-use-after-move)
  // The emptied entry takes a value again, and tag 11 shows it is a minimum and maximum pair.
  list[1] = std::move(moved);
  EXPECT_EQ(list[1].tag(), 11);
}

TEST(TrackEntryDeathTest, PayloadOfAnotherKindStops) {
  EXPECT_DEATH((void)TrackEntry::flex(1).length(), "a track entry holding a breadth");
  EXPECT_DEATH((void)TrackEntry::keyword(T::AutoTrack).first(),
               "a track entry holding a length pair");
  EXPECT_DEATH((void)TrackEntry::breadth(StyleLength{}).minimum(),
               "a track entry holding a minimum and a maximum");
  // Flex needs a factor, so keyword() rejects its tag.
  EXPECT_DEATH((void)TrackEntry::keyword(T::Flex), "a keyword track tag");
}

}  // namespace
}  // namespace telso
