// Text statistics in bounded chunks, text staging and button labels.
#include "engine/core-layout/leaf/text_stats.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine/core-layout/leaf/label_text.h"
#include "engine/core-layout/leaf/text_staging.h"
#include "engine/core-layout/lib/core_layout_driver.h"
#include "engine/core/style_ir/style_writer.h"

namespace telso {
namespace {

using Lines = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

// The outcome of one complete scan. A call that takes no bytes adds to calls but not to chunks, so
// the two differ by the number of drain calls.
struct Scan {
  std::shared_ptr<const TextStats> stats;
  std::vector<std::size_t> chunks;  // bytes taken by each call
  int calls = 0;
};
// The whole text is passed again on every call, because the scanner keeps its own position and
// reports it through consumed(). The difference before and after a call is the chunk it took.
// finish() is called only after scan() has returned true.
Scan scan_all(std::string_view text) {
  Scan s;
  TextScanner scanner(true);
  for (;;) {
    const std::size_t before = scanner.consumed();
    ++s.calls;
    const bool done = scanner.scan(text);
    if (scanner.consumed() != before) s.chunks.push_back(scanner.consumed() - before);
    if (done) break;
  }
  s.stats = scanner.finish();
  return s;
}

// A Lines pair is a line length and how many lines have it, in ascending length. "one
// two\nthree\n\nfour" has lengths 7, 5, 0 and 4, so four pairs come out sorted. Its collapsed
// length joins the words with single spaces: 7 + 1 + 5 + 1 + 4 = 18. White space at either end
// counts for nothing there, and an empty text has no line at all, while "a\n" has an empty second
// one.
TEST(TextStats, LinesWordsAndCollapsedLengths) {
  const struct {
    std::string text;
    Lines lines;
    std::uint64_t collapsed;
  } rows[] = {
      {"", {}, 0},
      {"a\n", {{0, 1}, {1, 1}}, 1},
      {"a\r\nb", {{1, 1}, {2, 1}}, 3},  // a carriage return is white space
      {"  abc   defgh  ", {{15, 1}}, 9},
      {"\xC3\xA9t\xC3\xA9", {{3, 1}}, 3},  // characters, not bytes
      {"a\xC2\xA0"
       "b\x0B"
       "c",
       {{5, 1}},
       5},  // no-break space and VT are word characters
      {"one two\nthree\n\nfour", {{0, 1}, {4, 1}, {5, 1}, {7, 1}}, 18},
  };
  for (const auto& row : rows) {
    const Scan s = scan_all(row.text);
    EXPECT_EQ(s.stats->text, row.text);
    EXPECT_EQ(s.stats->lines, row.lines) << row.text;
    EXPECT_EQ(s.stats->collapsed_length, row.collapsed) << row.text;
  }
}

TEST(TextStats, ChunksAreBoundedAndNeverSplitACharacter) {
  const Scan ten = scan_all(std::string(10000, 'x'));
  EXPECT_EQ(ten.chunks, (std::vector<std::size_t>{4096, 4096, 1808}));
  EXPECT_EQ(ten.calls, 4);  // three chunks, then one drain

  // The character starts at byte 4093, 4094 or 4095 and so ends one, two or three bytes past the
  // 4,096 limit. The first chunk must stop in front of it, and the line still counts it once: at +
  // 1 + 100 characters.
  for (std::size_t at : {4093u, 4094u, 4095u}) {
    std::string text(at, 'x');
    text += "\xF0\x9F\x98\x80";  // four bytes across byte 4,096
    text += std::string(100, 'y');
    const Scan s = scan_all(text);
    EXPECT_EQ(s.chunks.front(), at) << at;
    EXPECT_EQ(s.stats->lines, (Lines{{at + 101, 1}})) << at;
  }
  // Stray continuation bytes are no character and cut at the limit.
  const Scan stray = scan_all(std::string(4094, 'x') + std::string(8, '\x80'));
  // Two of the eight stray bytes fit in the first chunk after the 4,094 letters, which shows that
  // the cut is not moved back for them.
  EXPECT_EQ(stray.chunks.front(), 4096u);
  EXPECT_EQ(stray.stats->lines, (Lines{{4094, 1}}));

  std::string many;
  // Lengths 0 to 299 occur once each, and the newline after the last line opens one more empty
  // line.
  for (int i = 0; i < 300; ++i) many += std::string(static_cast<std::size_t>(i), 'z') + "\n";
  const Scan drained = scan_all(many);
  EXPECT_EQ(drained.stats->lines.size(), 300u);  // 300 lengths; the empty last line is the second 0
  EXPECT_TRUE(std::is_sorted(drained.stats->lines.begin(), drained.stats->lines.end()));
  EXPECT_EQ(drained.stats->lines[0], (std::pair<std::uint64_t, std::uint64_t>{0, 2}));
  // Draining is bounded as well: one entry took a single call in the first case, and 300 entries
  // take three.
  EXPECT_EQ(drained.calls, static_cast<int>(drained.chunks.size()) + 3);  // 300 entries: 3 drains
}

// One TextStaging serves all the cases in turn, so each of them also relies on the one before
// having left it ready for a new text.
TEST(TextStaging, ShortTextsInOneStepLongOnesPerWindow) {
  TextStaging p;
  const StagedText first = stage_new_mount_text(p, "hello", true);
  ASSERT_EQ(first.kind, StagedText::Kind::Done);
  EXPECT_EQ(first.text->text, "hello");
  EXPECT_TRUE(first.text->lines.empty());  // counted by the flush
  // The record from the first call is passed as the current one. An equal text is reported as
  // unchanged, and an empty one is done with a null record instead of a record of no characters.
  EXPECT_EQ(stage_text(p, "hello", first.text, true).kind, StagedText::Kind::Unchanged);
  const StagedText empty = stage_text(p, "", first.text, true);
  EXPECT_EQ(empty.kind, StagedText::Kind::Done);
  EXPECT_EQ(empty.text, nullptr);

  const std::string long_text(10000, 'q');
  // This record has the text but no line counts, and it still compares as unchanged when the text
  // matches.
  auto current = std::make_shared<TextStats>(TextStats{long_text, {}, 0});
  int steps = 0;
  StagedText same;
  // The same arguments are passed until the answer is no longer More; the staging object carries
  // the progress between calls. 10,000 bytes are compared in windows of 4,096, hence three steps.
  do {
    same = stage_text(p, long_text, current, false);
    ++steps;
  } while (same.kind == StagedText::Kind::More);
  EXPECT_EQ(same.kind, StagedText::Kind::Unchanged);
  EXPECT_EQ(steps, 3);
  EXPECT_FALSE(p.active);

  std::string last_differs = long_text;
  // The last byte lies in the third window, so the first two compare equal and copying can't begin
  // before the third step.
  last_differs.back() = 'r';
  StagedText changed;
  steps = 0;
  do {
    changed = stage_text(p, last_differs, current, true);
    ++steps;
  } while (changed.kind == StagedText::Kind::More);
  ASSERT_EQ(changed.kind, StagedText::Kind::Done);
  EXPECT_EQ(changed.text->text, last_differs);
  // Unlike the short text above, a long one comes back with its line lengths already counted.
  EXPECT_EQ(changed.text->lines, (Lines{{10000, 1}}));
  EXPECT_EQ(steps, 3 + 3 + 1);  // compare (the third finds it), copy three windows, drain
}

// Builds small mount trees straight in the driver, without a session or layout. A parent must be
// added before its children, since add() reads the parent's record, and siblings stand in the
// order of the add() calls.
struct LabelTest : ::testing::Test {
  void add(CoreId id, std::optional<CoreId> parent, std::uint32_t kind, std::string text,
           bool hidden = false, std::int32_t font = 1024) {
    ComputedStyle s = default_computed_style();
    s.font_size = font;
    if (hidden) s.display = 2;
    MountRecord r;
    r.kind = kind;
    r.parent = parent;
    r.style = std::make_shared<const ComputedStyle>(s);
    // An empty text leaves the record's text null, as the driver does for a mount created with
    // one.
    if (!text.empty())
      r.text = std::make_shared<const TextStats>(TextStats{std::move(text), {}, 0});
    driver.put_mount(id, r, !parent);
    if (parent) {
      // The parent's record is changed as a copy and written back through the driver, which is
      // what makes the new child visible to a walk from the parent.
      MountRecord p = *driver.find_mount(*parent);
      p.children.push_back(id);
      driver.change_mount(*parent, p);
    }
  }
  CoreLayoutDriver driver;
};

// The blank text trims to nothing, so it adds no separator and doesn't set the metrics, although
// it comes first. "  A " gives "A", "B  b" keeps its inner spaces and "\nC" gives "C", joined by
// single spaces. The image below nested is reached before second_image, which is a direct child of
// the button but comes later in pre-order.
TEST_F(LabelTest, TextsJoinInPreOrderTrimmedAndHiddenSubtreesAreSkipped) {
  const CoreId button{1, 1}, a{2, 1}, b{3, 1}, nested{4, 1}, hidden{5, 1}, under_hidden{6, 1},
      image{7, 1}, blank{8, 1}, second_image{9, 1};
  add(button, std::nullopt, 3, "");
  add(blank, button, 1, " \xE2\x80\x83\t");  // em space: Unicode white space
  add(a, button, 1, "  A ", false, 2048);
  add(b, button, 4, "B  b");
  add(nested, b, 1, "\nC");
  add(hidden, button, 1, "hidden", true);
  add(under_hidden, hidden, 1, "also hidden");
  add(image, nested, 12, "");
  add(second_image, button, 12, "");
  std::string label;
  std::optional<TextStyleRecord> metrics;
  std::optional<CoreId> found;
  collect_label_text(driver, button, label, metrics, found);
  EXPECT_EQ(label, "A B  b C");
  ASSERT_TRUE(metrics.has_value());
  EXPECT_EQ(metrics->font_size, 2048);  // the first non-empty text's
  EXPECT_EQ(found, image);              // the first kind 12 in pre-order

  // A walk that meets no text must leave the label and the metrics as they were passed in.
  std::string none;
  std::optional<TextStyleRecord> unset;
  std::optional<CoreId> nothing;
  collect_label_text(driver, image, none, unset, nothing);
  EXPECT_TRUE(none.empty());
  EXPECT_FALSE(unset.has_value());
}

}  // namespace
}  // namespace telso

namespace telso {
namespace {

// Repeats a resumable driver call and returns how many calls it took, the last one included. The
// step must pass the same arguments each time. A failed answer also ends the loop, since
// EXPECT_FALSE records the failure but doesn't stop the test.
int steps_until_done(const std::function<StepAnswer()>& step) {
  int calls = 0;
  for (;;) {
    ++calls;
    const StepAnswer a = step();
    EXPECT_FALSE(a.failed);
    if (a.done || a.failed) return calls;
  }
}

TEST(MountText, TextsAreStagedIntoTheirMountsInBoundedSteps) {
  CoreLayoutDriver driver;
  // Both mounts are made inside this session, which is what lets the rollback at the end remove
  // them.
  driver.open_session();
  const ComputedStyle style = default_computed_style();
  const CoreId root{1, 1}, text{2, 1};
  ASSERT_TRUE(driver.create_mount(root, std::nullopt, 0, style, "", std::nullopt).done);
  EXPECT_EQ(driver.find_mount(root)->text, nullptr);  // an empty text gives no record

  const std::string long_text(10000, 'w');
  // Counted for the estimate (no typography): three chunks and a drain.
  EXPECT_EQ(steps_until_done(
                [&] { return driver.create_mount(text, root, 1, style, long_text, std::nullopt); }),
            4);
  const MountRecord* m = driver.find_mount(text);
  ASSERT_NE(m->text, nullptr);
  EXPECT_EQ(m->text->text, long_text);
  EXPECT_EQ(m->text->lines, (Lines{{10000, 1}}));
  // The child is linked once, although create_mount was called four times for it.
  EXPECT_EQ(driver.find_mount(root)->children, (std::vector<CoreId>{text}));

  // Holding the old pointer lets the test tell a kept record from an equal new one. The three
  // calls are the three windows of the comparison.
  const auto before = m->text;
  EXPECT_EQ(steps_until_done([&] { return driver.set_text(text, long_text); }), 3);
  EXPECT_EQ(driver.find_mount(text)->text, before);  // unchanged

  EXPECT_TRUE(driver.set_text(text, "OK").done);
  std::string label;
  std::optional<TextStyleRecord> metrics;
  std::optional<CoreId> found;
  collect_label_text(driver, root, label, metrics, found);
  EXPECT_EQ(label, "OK");

  // Rollback is done in steps too and has to be called until it returns true.
  while (!driver.rollback_session()) {
  }
  EXPECT_EQ(driver.find_mount(text), nullptr);
  EXPECT_EQ(driver.find_mount(root), nullptr);
}

}  // namespace
}  // namespace telso
