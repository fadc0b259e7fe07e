/*
 * Checks how two meetings are merged into one and which meetings hold too little to keep. Line
 * starts count from the start of their meeting, so combine has to shift the second meeting's lines
 * by the difference between the two starts. The first argument is the base: it gives the id, title
 * and start, and the other fields follow rules of their own. Merging more than two is a left fold
 * over meetings sorted by start.
 */
#include "data/model/meeting_combine.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "data/model/testing/meeting_fixtures.h"
#include "data/model/total_order.h"

namespace sonvale {
namespace {

using testing::kIdA;
using testing::kIdB;
using testing::kIdC;
using testing::meeting;
using testing::Names;
using testing::others;

// What the store does with the meetings a user picked: fold them in order of
// start, equal starts in store order.
Meeting combine_all(std::vector<Meeting> picked) {
  // The sort must be stable so that equal starts keep the order given. It also needs a strict weak
  // ordering, which plain < on doubles does not give once a NaN is present.
  std::stable_sort(picked.begin(), picked.end(), [](const Meeting& a, const Meeting& b) {
    return total_less(a.started_at.seconds, b.started_at.seconds);
  });
  // Needs at least one meeting, since front() of an empty vector is undefined. The earliest
  // meeting becomes the base of each later step.
  Meeting result = picked.front();
  for (std::size_t i = 1; i < picked.size(); ++i) result = combine(result, picked[i]);
  return result;
}

TEST(Combine, MovesLinesToTheEarliestMeetingsTimeLine) {
  Meeting ten = meeting(kIdA, "Ten", 3600);
  ten.lines = {testing::me(0, "ten")};
  Meeting nine = meeting(kIdB, "Nine", 0, "notes");
  nine.lines = {testing::me(10, "nine"), others(4000, "late")};
  nine.summary_error = "failed";
  Meeting half = meeting(kIdC, "Half", 1800);
  half.lines = {others(5, "half")};

  // Passed out of order on purpose of the sort: nine starts at 0, half at 1800 and ten at 3600.
  // The line at 5 in half moves to 1805 and the line at 0 in ten to 3600, ahead of "late" at 4000,
  // so lines are merged by time and not appended.
  Meeting merged = combine_all({ten, nine, half});
  EXPECT_EQ(merged.id, nine.id);
  EXPECT_EQ(merged.title, "Nine");
  EXPECT_EQ(merged.started_at, nine.started_at);
  std::vector<std::pair<double, std::string>> lines;
  for (const Line& l : merged.lines) lines.emplace_back(l.start, l.text);
  EXPECT_EQ(lines, (std::vector<std::pair<double, std::string>>{
                       {10, "nine"}, {1805, "half"}, {3600, "ten"}, {4000, "late"}}));
  // The base had both notes and a summary error; neither is carried over.
  EXPECT_FALSE(merged.summary || merged.summary_error);
}

// The first meeting has the greater id, so this also shows that ties are not settled by id.
TEST(Combine, EqualStartsKeepBaseFirst) {
  Meeting a = meeting(kIdB, "A", 100);
  a.lines = {testing::me(5, "a")};
  Meeting b = meeting(kIdA, "B", 100);
  b.lines = {others(5, "b", "Zoë")};
  Meeting merged = combine_all({a, b});
  EXPECT_EQ(merged.id, a.id);
  ASSERT_EQ(merged.lines.size(), 2u);
  EXPECT_EQ(merged.lines[0].text, "a");
  EXPECT_EQ(merged.lines[1].text, "b");
  EXPECT_EQ(merged.lines[1].name, "Zoë");
  EXPECT_EQ(merged.lines[1].speaker, Speaker::Others);
}

TEST(Combine, MergesTheOtherFields) {
  // The fields whose merging does not depend on the lines. Empty braces in the table mean an
  // absent value, which differs from false or an empty list.
  struct Fields {
    std::optional<double> ended_at;
    std::optional<Names> participants;
    std::string platform;
    std::optional<MeetingKind> kind;
    std::optional<bool> starred;
    std::optional<std::string> folder;
  };
  struct Case {
    const char* name;
    Fields base, other, result;
  };
  using K = MeetingKind;
  const Fields none = {{}, {}, "", {}, {}, {}};
  // The later end wins. Participants become a sorted union without repeats, and two empty lists
  // give an absent one. Platform and folder come from the base unless it has none. Meeting beats
  // Note, and Note beats an absent kind. A true star wins, while absent with false stays absent.
  const std::vector<Case> cases = {
      {"all absent", none, none, none},
      {"later end, sorted union, base platform",
       {50, Names{"Zoë", "Ann"}, "Zoom", K::Note, false, "Work"},
       {90, Names{"Bo", "Ann"}, "Meet", K::Meeting, true, "Home"},
       {90, Names{"Ann", "Bo", "Zoë"}, "Zoom", K::Meeting, true, "Work"}},
      {"base end kept when later",
       {90, {}, "", {}, {}, {}},
       {50, {}, "", {}, {}, {}},
       {90, {}, "", {}, {}, {}}},
      {"only other's end", none, {50, {}, "", {}, {}, {}}, {50, {}, "", {}, {}, {}}},
      {"empty platform, absent kind",
       none,
       {{}, {}, "Meet", K::Meeting, {}, {}},
       {{}, {}, "Meet", K::Meeting, {}, {}}},
      {"note stays note beside absent kind",
       {{}, {}, "", K::Note, {}, {}},
       none,
       {{}, {}, "", K::Note, {}, {}}},
      {"meeting stays meeting beside a note",
       {{}, {}, "", K::Meeting, {}, {}},
       {{}, {}, "", K::Note, {}, {}},
       {{}, {}, "", K::Meeting, {}, {}}},
      {"star kept when other's is false",
       {{}, {}, "", {}, true, {}},
       {{}, {}, "", {}, false, {}},
       {{}, {}, "", {}, true, {}}},
      {"absent star stays absent", none, {{}, {}, "", {}, false, {}}, none},
      {"folder from other", none, {{}, {}, "", {}, {}, "Home"}, {{}, {}, "", {}, {}, "Home"}},
      {"empty lists give none", {{}, Names{}, "", {}, {}, {}}, {{}, Names{}, "", {}, {}, {}}, none},
  };
  // `ended_at` is a point in time, not an offset, so the different starts of the two meetings do
  // not shift it.
  auto make = [](const Fields& f, std::string_view id, double start) {
    Meeting m = meeting(id, "T", start);
    if (f.ended_at) m.ended_at = CfDate{*f.ended_at};
    m.participants = f.participants;
    m.platform = f.platform;
    m.kind = f.kind;
    m.starred = f.starred;
    m.folder = f.folder;
    return m;
  };
  for (const Case& c : cases) {
    Meeting merged = combine(make(c.base, kIdA, 0), make(c.other, kIdB, 10));
    Meeting expected = make(c.result, kIdA, 0);
    // Compared field by field, so a failure names the field as well as the row.
    EXPECT_EQ(merged.ended_at, expected.ended_at) << c.name;
    EXPECT_EQ(merged.participants, expected.participants) << c.name;
    EXPECT_EQ(merged.platform, expected.platform) << c.name;
    EXPECT_EQ(merged.kind, expected.kind) << c.name;
    EXPECT_EQ(merged.starred, expected.starred) << c.name;
    EXPECT_EQ(merged.folder, expected.folder) << c.name;
  }
}

// A meeting can be dropped when it has no star, fewer than 20 words, and lasted under 60 s or has
// no end. Without any words its length does not matter. A voice note with words is kept however
// short it is.
TEST(Discardable, KeepsWhatHasWordsOrAStar) {
  std::string nineteen;
  // Starts with one word and gains 19 more in the loop, which makes 20 words joined only by
  // no-break spaces.
  std::string twenty_joined = "w";
  for (int i = 0; i < 19; ++i) {
    nineteen += "word ";
    twenty_joined += "\u00a0w";
  }
  struct Case {
    const char* name;
    std::vector<std::string> texts;
    std::optional<double> ended_at;  // seconds after the start
    std::optional<MeetingKind> kind;
    std::optional<bool> starred;
    bool discardable;
  };
  const std::vector<Case> cases = {
      {"no lines", {}, 600, {}, {}, true},
      {"no lines but starred", {}, 600, {}, true, false},
      {"19 words in 59 seconds", {nineteen}, 59, {}, {}, true},
      {"19 words in 60 seconds", {nineteen}, 60, {}, {}, false},
      {"19 words still open", {nineteen}, {}, {}, {}, true},
      {"19 words starred", {nineteen}, 59, {}, true, false},
      {"19 words voice note", {nineteen}, 59, MeetingKind::Note, {}, false},
      {"20 words across lines", {nineteen, "more"}, 5, {}, {}, false},
      {"blank voice note", {" ", "\u3000\n"}, 600, MeetingKind::Note, {}, true},
      {"no-break spaces separate words", {twenty_joined}, 5, {}, {}, false},
  };
  for (const Case& c : cases) {
    Meeting m = meeting(kIdA, "T", 1000);
    for (const std::string& t : c.texts) m.lines.push_back(testing::me(0, t));
    // The table gives a length, while the field holds a point in time: 59 becomes 1059 for a
    // meeting that starts at 1000.
    if (c.ended_at) m.ended_at = CfDate{1000 + *c.ended_at};
    m.kind = c.kind;
    m.starred = c.starred;
    EXPECT_EQ(is_discardable(m), c.discardable) << c.name;
  }
}

}  // namespace
}  // namespace sonvale
