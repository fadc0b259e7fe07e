// Leaf measurement: answers per kind with a fake measurement object and
// with the character-count estimate, the caches, and the checks made of
// the host's answers.
#include "engine/core-layout/leaf/leaf_measurer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/core-layout/convert/style_conversion.h"
#include "engine/core-layout/leaf/text_measurer_build.h"
#include "engine/core-layout/lib/core_layout_driver.h"
#include "engine/core/style_ir/style_value_kinds.h"
#include "engine/core/style_ir/style_writer.h"
#include "engine/skeleton/fakes/recording_layout_driver.h"

namespace telso {
namespace {

// Asks leaves for their size under a constraint and checks the answers, in units of 1/64 pt. A
// Leaf gathers the inputs, builds its measurer at the first question and keeps it, so inputs have
// to be set before that question. Sizes come from a measurement object, here a fake or a scripted
// one, or from an estimate when there is none. The shared counter and baseline cell let a test
// read what the measurer wrote besides its answer. The later tests take measurers from the build
// step and from a driver's mounts, where a rollback takes a new measurer's report back.
constexpr std::int32_t kPt = 64;
constexpr LeafConstraint kFree{};
// A known inline size with the block size left open. The argument is in 1/64 pt, so callers
// multiply whole points by kPt.
LeafConstraint width(std::int32_t w) {
  return {true, w, false, 0};
}

// Answers one scripted measurement to every question.
class ScriptedMeasurement final : public TextMeasurement {
 public:
  explicit ScriptedMeasurement(TextMeasure m) : m_(m) {}
  TextMeasure measure_at_width(std::string_view, const TextStyleRecord&, std::int32_t) override {
    return m_;
  }
  TextMeasure measure_sample(bool, const TextStyleRecord&, std::int32_t) override { return m_; }
  TextMeasure measure_unconstrained(std::string_view, const TextStyleRecord&) override {
    return m_;
  }
  // The first field is the failure flag, derived from the scripted status, so a scripted failure
  // shows in the min-content question as well as in the other three.
  MinContentMeasure measure_min_content(std::string_view, const TextStyleRecord&) override {
    return {m_.status == TextMeasure::Status::Failed, 1, m_.width, m_.height, m_.baseline};
  }
  // With true, a field can answer 0 by 0 in place of the scripted sizes, as the native field test
  // shows for kind 4.
  bool fields_are_native() override { return false; }

 private:
  TextMeasure m_;
};

// The scanner works in steps: scan is repeated on the same text until it returns true, and only
// then does finish hand over the stats.
std::shared_ptr<const TextStats> stats_of(std::string_view text) {
  TextScanner scanner(true);
  while (!scanner.scan(text)) {
  }
  return scanner.finish();
}

struct Leaf {
  // A null object still gets a typography cell, an empty one, which is how a test asks for the
  // estimate. Counter and baseline cell are new for each Leaf, so counts from one row do not leak
  // into the next.
  explicit Leaf(std::uint32_t kind, std::shared_ptr<TextMeasurement> object = nullptr) {
    in.kind = kind;
    in.typography = std::make_shared<TypographyCell>(std::move(object));
    in.counter = std::make_shared<std::uint64_t>(0);
    in.baseline_cell = std::make_shared<std::int32_t>(0);
  }
  LeafMeasure ask(const LeafConstraint& c) {
    // Built once and reused, which is what lets the cache test put several questions to the same
    // measurer. A test that changes the inputs afterwards has to reset the pointer first.
    if (!measurer) measurer = std::make_shared<LeafMeasurer>(in);
    return measurer->measure(c);
  }
  MeasurerInputs in;
  std::shared_ptr<LeafMeasurer> measurer;
};

// Also requires a Plain answer, so failures and natural-ratio answers have to be compared field by
// field instead.
void expect_answer(const LeafMeasure& m, std::int32_t w, std::int32_t h,
                   std::optional<std::int32_t> baseline, const char* name) {
  EXPECT_EQ(m.kind, LeafMeasure::Kind::Plain) << name;
  EXPECT_EQ(m.inline_size, w) << name;
  EXPECT_EQ(m.block_size, h) << name;
  EXPECT_EQ(m.baseline, baseline) << name;
}

TEST(LeafMeasure, FixedControlsAnswerTheirTable) {
  const struct {
    std::uint32_t kind;
    // Sizes are in 1/64 pt. The one width that is not a whole number of points, 8435, is 131 51/64
    // pt.
    std::int32_t w, h;
  } rows[] = {{8, 20 * kPt, 20 * kPt},   {27, 13 * kPt, 13 * kPt},  {28, 38 * kPt, 22 * kPt},
              {29, 46 * kPt, 36 * kPt},  {30, 129 * kPt, 16 * kPt}, {31, 347 * kPt, 25 * kPt},
              {32, 164 * kPt, 36 * kPt}, {33, 8435, 36 * kPt},      {34, 247 * kPt, 36 * kPt},
              {9, 160 * kPt, 16 * kPt}};
  for (const auto& row : rows) {
    Leaf leaf(row.kind, std::make_shared<fakes::FixedAdvanceMeasurer>());
    const LeafMeasure m = leaf.ask(kFree);
    // The height is passed twice because these controls put their baseline at the bottom edge: a
    // 22 pt high control has its baseline at 22 pt.
    expect_answer(m, row.w, row.h, row.h, "fixed");
    EXPECT_EQ(m.min_content, row.w);
    EXPECT_EQ(*leaf.in.counter, 0u);  // never the host
  }
  Leaf check(27);
  // A known size replaces only its own axis: 20 pt of width leaves the height at 13 pt. A known
  // height of 5 pt also pulls the baseline from 13 up to 5, since it may not lie below the box.
  expect_answer(check.ask(width(20 * kPt)), 20 * kPt, 13 * kPt, 13 * kPt, "known width");
  expect_answer(check.ask({false, 0, true, 5 * kPt}), 13 * kPt, 5 * kPt, 5 * kPt,
                "known height clamps the baseline");
}

TEST(LeafMeasure, TextAreasScaleTheTwoRowSampleByTheirRows) {
  // The fake's sample: 20 digits of half the 16 pt size, 16 pt per line.
  const struct {
    std::uint32_t kind;
    // Absent rows and the values NaN and 0.5 all give the two-row height of 32 pt. Usable counts
    // scale it: 4 rows give 32 * 4 / 2 = 64 pt, and 3 rows give 48 pt. Kind 2 takes one row, 16
    // pt.
    std::optional<float> rows;
    std::int32_t height;
  } rows[] = {{2, std::nullopt, 16 * kPt}, {5, std::nullopt, 32 * kPt}, {5, 4.0f, 64 * kPt},
              {5, 2.0f, 32 * kPt},         {5, NAN, 32 * kPt},          {5, 0.5f, 32 * kPt},
              {5, 3.0f, 48 * kPt}};
  for (const auto& row : rows) {
    Leaf leaf(row.kind, std::make_shared<fakes::FixedAdvanceMeasurer>());
    // The hint's first number carries the row count here, while for buttons and replaced kinds the
    // same field is a width in points.
    if (row.rows) leaf.in.hint = SizeHint{*row.rows, 0};
    const LeafMeasure m = leaf.ask(kFree);
    // The width is the sample's, 20 digits * 8 pt = 160 pt, whatever the number of rows. The
    // baseline is that of the first row, so it stays at 12 pt too.
    expect_answer(m, 160 * kPt, row.height, 12 * kPt, "text area");
    // The baseline is also written to the shared cell, where code that holds only the cell can
    // read it.
    EXPECT_EQ(*leaf.in.baseline_cell, 12 * kPt);
  }
  Leaf estimated(2);  // no object: the estimate of the sample
  expect_answer(estimated.ask(kFree), 160 * kPt, 16 * kPt, 12 * kPt, "estimated input");
}

// At 16 pt the estimate takes 8 pt a character and 16 pt a line. Ten characters are 80 pt wide; a
// limit of 40 pt fits five on a line, so they take two lines and 32 pt.
TEST(LeafMeasure, TheEstimateWrapsCharactersAtTheLimit) {
  const struct {
    const char* name;
    std::string text;
    // In order: extra points per character, the maximum number of lines with 0 for no maximum, and
    // the white-space mode, where 2 is nowrap and 4 is pre. Spacing of 8 makes four characters 4 *
    // (8 + 8) = 64 pt wide.
    LineSettings line;
    LeafConstraint c;
    // The nowrap text collapses to the eight characters "ab cd ef", 64 pt wide, and is then cut to
    // the 16 pt limit. The pre text has three lines counting the blank one, so 48 pt, and its
    // widest line gives 3 * 8 = 24 pt.
    std::int32_t w, h, min;
  } rows[] = {
      {"10 characters wrap at 40 pt",
       "abcdefghij",
       {},
       width(40 * kPt),
       40 * kPt,
       32 * kPt,
       40 * kPt},
      {"unconstrained: the minimum is the limit 0", "abcdefghij", {}, kFree, 80 * kPt, 16 * kPt, 0},
      {"nowrap is one line of the collapsed text",
       "ab   cd\nef",
       {0, 0, 2},
       width(16 * kPt),
       16 * kPt,
       16 * kPt,
       16 * kPt},
      {"pre keeps its lines", "abc\n\nd", {0, 0, 4}, kFree, 24 * kPt, 48 * kPt, 24 * kPt},
      {"maximum lines cap the height",
       "abcdefghij",
       {0, 2, 0},
       width(8 * kPt),
       8 * kPt,
       32 * kPt,
       8 * kPt},
      {"letter spacing widens the advance", "abcd", {8, 0, 0}, kFree, 64 * kPt, 16 * kPt, 0},
  };
  for (const auto& row : rows) {
    Leaf leaf(1);
    leaf.in.text = stats_of(row.text);
    leaf.in.line = row.line;
    const LeafMeasure m = leaf.ask(row.c);
    expect_answer(m, row.w, row.h, 12 * kPt, row.name);
    EXPECT_EQ(m.min_content, row.min) << row.name;
    // An answer counts as natural only when no inline size was imposed on it.
    EXPECT_EQ(m.natural, !row.c.inline_definite) << row.name;
  }
  Leaf huge(1);
  huge.in.text = stats_of(std::string(70000, 'x'));
  // The font size is in 1/64 pt, so half of it is 524288 per character. Times 70000 characters
  // that is about 36.7 thousand million, far past the 32-bit range, and the answer has to be a
  // failure instead of a wrapped number.
  huge.in.style.font_size = 1 << 20;
  EXPECT_EQ(huge.ask(kFree).kind, LeafMeasure::Kind::Failure);  // an overflowing width
}

TEST(LeafMeasure, ASecondQuestionIsAnsweredFromTheCache) {
  auto object = std::make_shared<fakes::FixedAdvanceMeasurer>();
  Leaf leaf(1, object);
  leaf.in.text = stats_of("a few words\nand lines");
  const LeafMeasure first = leaf.ask(width(40 * kPt));
  // The calls are read after the first answer, so the comparison below shows whether the repeated
  // question reached the object at all.
  const std::uint64_t calls = object->calls;
  const LeafMeasure again = leaf.ask(width(40 * kPt));
  EXPECT_EQ(object->calls, calls);
  EXPECT_EQ(*leaf.in.counter, 1u);
  EXPECT_EQ(again.block_size, first.block_size);
  // Another width is another question: the answer kept for 40 pt does not serve 50 pt, and the
  // counter moves from 1 to 2.
  leaf.ask(width(50 * kPt));
  EXPECT_EQ(*leaf.in.counter, 2u);
  leaf.ask(kFree);
  leaf.ask(kFree);
  EXPECT_EQ(*leaf.in.counter, 4u);  // an unconstrained measurement counts 2, once
}

TEST(LeafMeasure, HostAnswersAreChecked) {
  using S = TextMeasure::Status;
  const struct {
    const char* name;
    // The fields are width, height and baseline in 1/64 pt, the status, then the precise width,
    // height and baseline in points. 320, 1024 and 768 stand for 5, 16 and 12 pt.
    TextMeasure m;
    bool fails;
  } rows[] = {
      {"measured", {320, 1024, 768, S::Measured, 0, 0, 0}, false},
      {"failed", {320, 1024, 768, S::Failed, 0, 0, 0}, true},
      {"negative width", {-1, 1024, 768, S::Measured, 0, 0, 0}, true},
      {"height below the baseline", {320, 700, 768, S::Measured, 0, 0, 0}, true},
      {"negative baseline", {320, 1024, -1, S::Measured, 0, 0, 0}, true},
  };
  for (const auto& row : rows) {
    // Text is measured from its own characters and a text area from the sample, and a free
    // question is put differently from one with a width. Running the four combinations shows that
    // the checks cover each of these paths.
    for (std::uint32_t kind : {1u, 5u}) {
      for (const LeafConstraint& c : {kFree, width(10 * kPt)}) {
        Leaf leaf(kind, std::make_shared<ScriptedMeasurement>(row.m));
        leaf.in.text = stats_of("text");
        const LeafMeasure m = leaf.ask(c);
        // Comparing the two booleans checks both directions: a bad answer has to fail, and the
        // good row must not.
        EXPECT_EQ(m.kind == LeafMeasure::Kind::Failure, row.fails) << row.name << " " << kind;
        if (row.fails) {
          EXPECT_EQ(m.failure, 1) << row.name;
        }
      }
    }
  }
  // Precise values raise the integer ones, rounded up.
  Leaf precise(1, std::make_shared<ScriptedMeasurement>(
                      TextMeasure{320, 1024, 768, S::Precise, 5.01f, 16, 12}));
  precise.in.text = stats_of("text");
  // 5.01 pt is 320.64 units, which rounds up to 321 and so beats the integer width of 320.
  // Rounding down would leave the box narrower than its text.
  EXPECT_EQ(precise.ask(kFree).inline_size, 321);
}

TEST(LeafMeasure, ButtonsMeasureTheirLabelWithBezelInsets) {
  using S = TextMeasure::Status;
  // The first byte is the one the rows vary: 1 adds the bezel's insets, 0 leaves the label's width
  // alone, and 2 gives the default 64 by 34 pt even with a label present.
  constexpr ButtonBytes kBezel{1, 1, 1};
  // The label "OK" on a bezel button, unless a row says otherwise.
  const struct {
    const char* name;
    TextMeasure m;
    // With a bezel the label's 16 pt becomes 16 + 24 = 40 pt wide. The height adds 12 pt: a 16 pt
    // label gives 28 and is raised to 34, a 30 pt label gives 42. A precise 16.3 pt makes 40.3 and
    // rounds up to 41.
    std::int32_t w, h;
    std::string label = "OK";
    ButtonBytes bytes = kBezel;
    // Hints are lower bounds in whole points: 40 by 34 pt is raised to 100 by 50 pt.
    std::optional<SizeHint> hint = std::nullopt;
  } rows[] = {
      // clang-format off
      {"an empty label", {}, 64 * kPt, 34 * kPt, ""},
      {"no label measurement", {}, 64 * kPt, 34 * kPt, "OK", {2, 1, 1}},
      {"bezel: 24 pt wider, at least 34 pt high", {16 * kPt, 16 * kPt, 12 * kPt}, 40 * kPt,
       34 * kPt},
      {"bezel and a tall label", {16 * kPt, 30 * kPt, 12 * kPt}, 40 * kPt, 42 * kPt},
      {"precise width rounds up to a whole point",
       {16 * kPt, 16 * kPt, 12 * kPt, S::Precise, 16.3f, 16, 12}, 41 * kPt, 34 * kPt},
      {"without a bezel the width is the label's", {1044, 16 * kPt, 12 * kPt}, 1044, 34 * kPt,
       "OK", {0, 1, 1}},
      {"minimum size hints", {16 * kPt, 16 * kPt, 12 * kPt}, 100 * kPt, 50 * kPt, "OK", kBezel,
       SizeHint{100, 50}},
      {"a failed label is the default", {0, 0, 0, S::Failed}, 64 * kPt, 34 * kPt},
      // clang-format on
  };
  for (const auto& row : rows) {
    Leaf leaf(3, std::make_shared<ScriptedMeasurement>(row.m));
    // An empty label leaves the text pointer null, so that row tests a button with no text at all.
    if (!row.label.empty())
      leaf.in.text = std::make_shared<const TextStats>(TextStats{row.label, {}, 0});
    leaf.in.button = row.bytes;
    leaf.in.hint = row.hint;
    const LeafMeasure m = leaf.ask(kFree);
    EXPECT_EQ(m.inline_size, row.w) << row.name;
    EXPECT_EQ(m.block_size, row.h) << row.name;
    // The minimum is the button's own width but at most 64 pt: the 100 pt button still reports 64,
    // the 40 pt one reports 40.
    EXPECT_EQ(m.min_content, std::min(row.w, 64 * kPt)) << row.name;
  }
}

TEST(LeafMeasure, ReplacedKindsAnswerTheirNaturalSizes) {
  Leaf canvas(14);
  expect_answer(canvas.ask(kFree), 300 * kPt, 150 * kPt, std::nullopt, "300 x 150");
  // This kind has no ratio to keep: a width of 10 pt leaves the height at 150 pt.
  expect_answer(canvas.ask(width(10 * kPt)), 10 * kPt, 150 * kPt, std::nullopt, "known width");

  Leaf image(12);
  expect_answer(image.ask(kFree), 0, 0, std::nullopt, "no natural size yet");
  // The first question built a measurer without a hint. It has to be dropped so that the next
  // question builds one with the natural size of 40 by 20 pt.
  image.measurer.reset();
  image.in.hint = SizeHint{40, 20};
  const LeafMeasure scaled = image.ask(width(80 * kPt));
  EXPECT_EQ(scaled.kind, LeafMeasure::Kind::NaturalRatio);
  EXPECT_EQ(scaled.inline_size, 80 * kPt);
  // 80 pt is twice the natural width of 40, so the height of 20 doubles to 40 pt.
  EXPECT_EQ(scaled.block_size, 40 * kPt);  // through the ratio

  Leaf video(23);
  video.in.hint = SizeHint{NAN, 10};
  // A hint that is not a number is refused, where an absent hint simply gives 0 by 0.
  EXPECT_EQ(video.ask(kFree).kind, LeafMeasure::Kind::Failure);

  Leaf shape(26);
  shape.in.hint = SizeHint{0, 5};
  const LeafMeasure flat = shape.ask(kFree);
  EXPECT_EQ(flat.kind, LeafMeasure::Kind::Plain);  // a ratio needs both sides positive
  EXPECT_EQ(flat.block_size, 5 * kPt);
  EXPECT_TRUE(flat.natural);
}

TEST(LeafMeasure, TypographyDependenceAndNativeFields) {
  auto custom = std::make_shared<fakes::FixedAdvanceMeasurer>();
  auto host = std::make_shared<fakes::FixedAdvanceMeasurer>();
  // This marks the fake as the host's own measurement. Text then depends on the typography just as
  // it does with no object, while a custom object makes it independent, and kind 14 has no text to
  // depend on.
  host->host = true;
  EXPECT_TRUE(Leaf(1).ask(kFree).kind == LeafMeasure::Kind::Plain);
  EXPECT_TRUE(LeafMeasurer(Leaf(1).in).depends_on_typography());
  EXPECT_TRUE(LeafMeasurer(Leaf(1, host).in).depends_on_typography());
  EXPECT_FALSE(LeafMeasurer(Leaf(1, custom).in).depends_on_typography());
  EXPECT_FALSE(LeafMeasurer(Leaf(14).in).depends_on_typography());

  // Set only now because the object was already used above. With native fields the typed text is
  // not measured, and the field answers 0 by 0 with a natural size.
  custom->native_fields = true;
  Leaf field(4, custom);
  field.in.text = stats_of("typed");
  const LeafMeasure m = field.ask(kFree);
  expect_answer(m, 0, 0, 0, "native field");
  EXPECT_TRUE(m.natural);
}

TEST(TextMeasurerBuild, ContentSizedFieldsAndTextTransforms) {
  CoreLayoutDriver driver;
  ComputedStyle field = default_computed_style();
  field.entries.push_back({kEntryFieldSizing, keyword_value(1)});
  const struct {
    std::string text;
    // The bytes E2 80 8B are the zero-width space U+200B. It is added after a final line feed and
    // to an empty text, so the last, empty line has a character to be measured by.
    std::string measured;
  } rows[] = {{"a\n", "a\n\xE2\x80\x8B"}, {"", "\xE2\x80\x8B"}, {"ab", "ab"}};
  for (const auto& row : rows) {
    auto text =
        row.text.empty() ? nullptr : std::make_shared<const TextStats>(TextStats{row.text, {}, 0});
    const BuiltMeasurer built = build_text_measurer(driver, 5, field, text, true);
    // A text area sized by its content is measured as plain text, kind 1, and not from the two-row
    // sample.
    EXPECT_EQ(built.measurer->inputs().kind, 1u);
    EXPECT_EQ(built.measurer->inputs().text->text, row.measured);
    EXPECT_EQ(built.measurer->inputs().style.flags & 0x40, 0x40);
  }
  ComputedStyle upper = default_computed_style();
  upper.entries.push_back({kEntryTextTransform, keyword_value(1)});
  auto text = std::make_shared<const TextStats>(TextStats{"Hello", {}, 0});
  const BuiltMeasurer built = build_text_measurer(driver, 1, upper, text, false);
  EXPECT_EQ(built.measurer->inputs().text->text, "HELLO");
  // The transform works on a copy, because the stats are shared with the mount and the source text
  // must survive a later change of style.
  EXPECT_EQ(text->text, "Hello");  // the mount keeps its own
  EXPECT_EQ(built.measurer->inputs().typography, driver.typography_cell());
}

// Half the font size per byte, one font size per line, the baseline at
// three quarters; wrapped at the limit when given.
class SizedMeasurement final : public TextMeasurement {
 public:
  // Six bytes at 16 pt are 48 pt wide; a limit of 24 pt gives (48 + 24 - 1) / 24 = 2 lines. The
  // check for a positive limit keeps the division from seeing 0, and the largest integer as a
  // limit means no wrapping, so the rounding sum cannot overflow there. Bytes are counted, so only
  // ASCII texts give one advance per character.
  static TextMeasure of(std::string_view text, const TextStyleRecord& s, std::int32_t limit) {
    const std::int32_t advance = s.font_size / 2;
    const std::int32_t width = static_cast<std::int32_t>(text.size()) * advance;
    const std::int32_t lines = limit > 0 && width > limit ? (width + limit - 1) / limit : 1;
    return {std::min(width, limit), lines * s.font_size, s.font_size * 3 / 4};
  }
  TextMeasure measure_at_width(std::string_view t, const TextStyleRecord& s,
                               std::int32_t limit) override {
    return of(t, s, limit);
  }
  TextMeasure measure_sample(bool, const TextStyleRecord& s, std::int32_t limit) override {
    return of("00000000000000000000", s, limit);
  }
  TextMeasure measure_unconstrained(std::string_view t, const TextStyleRecord& s) override {
    return of(t, s, std::numeric_limits<std::int32_t>::max());
  }
  MinContentMeasure measure_min_content(std::string_view t, const TextStyleRecord& s) override {
    // The narrowest piece is taken to be a single byte, as this object can break anywhere.
    const TextMeasure m = of(t.substr(0, 1), s, std::numeric_limits<std::int32_t>::max());
    return {false, 0, m.width, m.height, m.baseline};
  }
  bool fields_are_native() override { return false; }
};

TEST(TextMeasurerBuild, ANodeWithRunsIsMeasuredFromThem) {
  CoreLayoutDriver driver;
  ComputedStyle style = default_computed_style();
  style.font_size = 1024;
  auto object = std::make_shared<SizedMeasurement>();
  // Only the text, style and runs are carried over. The Leaf supplies the sized object, which the
  // fresh driver lacks, so both sides of a comparison are measured by the same rule.
  auto measure = [&](const BuiltMeasurer& built, const LeafConstraint& c) {
    Leaf leaf(1, object);
    leaf.in.text = built.measurer->inputs().text;
    leaf.in.style = built.measurer->inputs().style;
    leaf.in.runs = built.measurer->inputs().runs;
    return leaf.ask(c);
  };
  const BuiltMeasurer plain = build_text_measurer(
      driver, 1, style, std::make_shared<const TextStats>(TextStats{"abcdef", {}, 0}), false);
  const float size = plain.measurer->inputs().style.font_size_points;
  // An assertion, since the runs and the expected sizes below are all worked out from this size.
  ASSERT_EQ(size, 16.0f);
  auto run = [&](std::string text, float font_size, std::uint16_t weight) {
    AttributedRun r;
    r.text = std::move(text);
    r.font_size = font_size;
    r.font_weight = weight;
    return r;
  };
  const struct {
    const char* name;
    std::vector<AttributedRun> runs;
    bool same;
  } rows[] = {
      {"one run, the node's style", {run("abcdef", size, 0)}, true},
      {"three runs, the node's style",
       {run("ab", size, 0), run("cd", size, 0), run("ef", size, 0)},
       true},
      {"a larger run", {run("abc", size, 0), run("def", size * 2, 0)}, false},
      {"a smaller run", {run("abcde", size / 2, 0), run("f", size, 0)}, false},
      {"a bolder run", {run("abc", size, 0), run("def", size, 700)}, false},
  };
  for (const auto& row : rows) {
    // The text argument is null, so the measured text can only come from joining the runs.
    const BuiltMeasurer built = build_text_measurer(driver, 1, style, nullptr, false, &row.runs);
    ASSERT_TRUE(built.measurer->inputs().text) << row.name;
    EXPECT_EQ(built.measurer->inputs().text->text, "abcdef") << row.name;
    EXPECT_EQ(built.measurer->inputs().runs.size(), row.runs.size()) << row.name;
    for (const LeafConstraint& c : {kFree, width(24 * kPt), width(1000 * kPt)}) {
      const LeafMeasure a = measure(plain, c), b = measure(built, c);
      // The minimum width is compared too, so a difference that the constraint hides in the outer
      // size still shows.
      const bool equal = a.inline_size == b.inline_size && a.block_size == b.block_size &&
                         a.baseline == b.baseline && a.min_content == b.min_content;
      if (row.same || std::string_view(row.name) == "a bolder run") {
        // The sizes here do not follow the weight: equal sizes either way.
        EXPECT_TRUE(equal) << row.name << " " << c.inline_size;
      } else if (!c.inline_definite || c.inline_size == 24 * kPt) {
        EXPECT_FALSE(equal) << row.name << " " << c.inline_size;
      }
    }
  }
  // Unconstrained: widths add up along a line, the tallest piece leads it;
  // line feeds inside runs split lines (a carriage return before one is
  // dropped, a final one starts none), whose heights add up, the first
  // giving the baseline.
  const std::int32_t unit = static_cast<std::int32_t>(size * 64);
  const struct {
    const char* name;
    std::vector<AttributedRun> runs;
    // With a line feed in the first run the lines are "abc", 24 pt, and "d" plus "ef", 8 + 32 = 40
    // pt, which sets the width. The heights add up to 16 + 32 = 48 pt, and the baseline is the
    // first line's 12 pt.
    std::int32_t width, height, baseline, min_content;
  } lines[] = {
      {"a larger second run",
       {run("abc", size, 0), run("def", size * 2, 0)},
       3 * unit / 2 + 3 * unit,
       2 * unit,
       2 * unit * 3 / 4,
       3 * unit / 2 + 3 * unit},
      {"a line feed in the first run",
       {run("abc\nd", size, 0), run("ef", size * 2, 0)},
       unit / 2 + 2 * unit,
       3 * unit,
       unit * 3 / 4,
       unit / 2 + 2 * unit},
      {"a carriage return and line feed",
       {run("abcd\r\n", size, 0), run("ef", size * 2, 0)},
       2 * unit,
       3 * unit,
       unit * 3 / 4,
       2 * unit},
      {"a blank line between",
       {run("ab\n\n", size, 0), run("cd", size * 2, 0)},
       2 * unit,
       4 * unit,
       unit * 3 / 4,
       2 * unit},
      {"a final line feed",
       {run("ab", size, 0), run("cd\n", size * 2, 0)},
       unit + 2 * unit,
       2 * unit,
       2 * unit * 3 / 4,
       unit + 2 * unit},
  };
  for (const auto& row : lines) {
    const LeafMeasure m =
        measure(build_text_measurer(driver, 1, style, nullptr, false, &row.runs), kFree);
    EXPECT_EQ(m.inline_size, row.width) << row.name;
    EXPECT_EQ(m.block_size, row.height) << row.name;
    EXPECT_EQ(m.baseline, row.baseline) << row.name;
    EXPECT_EQ(m.min_content, row.min_content) << row.name;
  }
  const std::vector<AttributedRun> larger{run("abc", size, 0), run("def", size * 2, 0)};
  // Runs of another kind than text are not measured from.
  EXPECT_TRUE(build_text_measurer(driver, 5, style, nullptr, false, &larger)
                  .measurer->inputs()
                  .runs.empty());
}

TEST(RemeasureMount, NewRunsReachTheNodesMeasurer) {
  CoreLayoutDriver driver;
  driver.open_session();
  const CoreId node{4, 1};
  ComputedStyle style = default_computed_style();
  style.font_size = 1024;
  ASSERT_TRUE(driver.create_mount(node, std::nullopt, 1, style, "plain", std::nullopt).done);
  AttributedRun a, b;
  a.text = "ab";
  b.text = "cd";
  b.font_size = 32.0f;
  ASSERT_EQ(driver.set_text_runs(node, std::vector<AttributedRun>{a, b}), CoreStatus::Success);
  const MountRecord* mount = driver.find_mount(node);
  ASSERT_TRUE(mount->layout);
  // The table hands out the general measurer type, and the cast gives access to the inputs. The
  // pointer is borrowed and should be used only until the next change of the node.
  auto* leaf = dynamic_cast<LeafMeasurer*>(driver.store().table.ask_measurer(*mount->layout).get());
  ASSERT_NE(leaf, nullptr);
  ASSERT_EQ(leaf->inputs().runs.size(), 2u);
  EXPECT_EQ(leaf->inputs().text->text, "abcd");
  // A run's size is given in points and kept in 1/64 pt: 32 becomes 2048.
  EXPECT_EQ(leaf->inputs().runs[1].style.font_size, 32 * kPt);
  ASSERT_EQ(driver.set_text_runs(node, std::nullopt), CoreStatus::Success);
  // Mount and measurer are looked up again, because setting the runs gives the node another
  // measurer.
  mount = driver.find_mount(node);
  leaf = dynamic_cast<LeafMeasurer*>(driver.store().table.ask_measurer(*mount->layout).get());
  ASSERT_NE(leaf, nullptr);
  EXPECT_TRUE(leaf->inputs().runs.empty());
  // Without runs the mount's own text returns, which shows that "abcd" had not overwritten it.
  EXPECT_EQ(leaf->inputs().text->text, "plain");
  while (!driver.rollback_session()) {
  }
}

TEST(RemeasureMount, InstallsAFreshMeasurerAndRollsBack) {
  CoreLayoutDriver driver;
  driver.open_session();
  const CoreId node{4, 1};
  ComputedStyle style = default_computed_style();
  style.font_size = 1024;
  ASSERT_TRUE(driver.create_mount(node, std::nullopt, 1, style, "abcdefghij", std::nullopt).done);
  // The mount is committed first, so that the rollback at the end has an earlier report to return
  // to.
  while (!driver.close_session()) {
  }
  const auto report_before = driver.find_mount(node)->report;
  driver.open_session();
  // A separate layout node, so the measurer found on it can only have come from the call below.
  const NodeKey layout =
      insert_node(driver.store(), std::nullopt, std::make_shared<const LayoutStyle>());
  driver.remeasure_mount(node, layout);
  EXPECT_EQ(driver.remeasured(), (std::vector<CoreId>{node}));
  auto measurer = driver.store().table.ask_measurer(layout);
  ASSERT_NE(measurer, nullptr);
  // No typography: the estimate of the staged text, scanned by the measurer.
  const LeafMeasure m = measurer->measure(width(40 * kPt));
  // Ten characters at 8 pt wrap at 40 pt into two lines of 16 pt.
  EXPECT_EQ(m.block_size, 32 * kPt);
  const MountRecord* mount = driver.find_mount(node);
  ASSERT_NE(mount->report, nullptr);
  EXPECT_EQ(*mount->report, 12 * kPt);  // the baseline the answer wrote

  while (!driver.rollback_session()) {
  }
  // Rolling back restores the earlier report and also empties the list of remeasured nodes.
  EXPECT_EQ(driver.find_mount(node)->report, report_before);
  EXPECT_TRUE(driver.remeasured().empty());
}

}  // namespace
}  // namespace telso
