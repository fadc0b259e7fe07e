/*
 * Exercises the text side of layout: white space handling across runs, the call to the host's
 * measurer, the estimate made without it, line height by kind, and the swap of layout drivers.
 * Text is first collapsed run by run, then measured by the host, whose answer in points is checked
 * and turned into units of 1/64 point. The estimate works in those units from a font size and an
 * available width. Attaching a driver replays the session's settings to the new one and sets the
 * old one aside.
 */
#include "engine/core/layout_session/text_measure.h"

#include <gtest/gtest.h>

#include <bit>
#include <limits>
#include <string>

#include "engine/core/style_ir/style_writer.h"
#include "engine/skeleton/fakes/fake_layout_hooks.h"
#include "engine/skeleton/fakes/recording_layout_driver.h"

namespace telso {
namespace {

using WS = WhiteSpace;

// `texts` and `modes` run in parallel, one entry per run, and so does the result. An empty
// `expected` means that there was nothing to rewrite and the caller can keep its own text.
struct CollapseCase {
  const char* name;
  std::vector<std::string_view> texts;
  std::vector<WS> modes;
  std::optional<std::vector<std::string>> expected;
};

TEST(WhiteSpaceHandling, EveryMode) {
  // White space at the start, around a line feed and at the end. Under normal it gives "a b": the
  // ends go and space, line feed, space become one space. Under pre-line the line feed survives
  // and the spaces beside it go.
  const std::string_view p = "  a \n b  ";
  // State carries over from one run to the next. With "a\r" then "\nb" the CR already counts as
  // the line break, so the LF that opens the second run is swallowed. With "a " then " b" the
  // first run keeps the single space and the second loses its own.
  const std::vector<CollapseCase> cases = {
      {"normal", {p}, {WS::Normal}, std::vector<std::string>{"a b"}},
      {"nowrap", {p}, {WS::NoWrap}, std::vector<std::string>{"a b"}},
      {"pre-line", {p}, {WS::PreLine}, std::vector<std::string>{"a\nb"}},
      {"pre", {p}, {WS::Pre}, std::vector<std::string>{"  a \n b  "}},
      {"pre-wrap", {p}, {WS::PreWrap}, std::vector<std::string>{"  a \n b  "}},
      {"CR LF in pre is one LF", {"a\r\nb\rc"}, {WS::Pre}, std::vector<std::string>{"a\nb\nc"}},
      {"CR LF in normal is white space",
       {"a\r\n\tb"},
       {WS::Normal},
       std::vector<std::string>{"a b"}},
      {"CR LF across runs in pre-line",
       {"a\r", "\nb"},
       {WS::PreLine, WS::PreLine},
       std::vector<std::string>{"a\n", "b"}},
      {"the space stays with the run where it began",
       {"a ", " b"},
       {WS::Normal, WS::Normal},
       std::vector<std::string>{"a ", "b"}},
      {"an empty run between",
       {"a ", "", "b"},
       {WS::Normal, WS::Normal, WS::Normal},
       std::vector<std::string>{"a ", "", "b"}},
      {"only white space",
       {"  ", " \n"},
       {WS::Normal, WS::Normal},
       std::vector<std::string>{"", ""}},
      {"no white space at all", {"ab", "", "c"}, {WS::Normal, WS::Pre, WS::Normal}, std::nullopt},
      {"modes per run",
       {"a  ", "  b  c"},
       {WS::Pre, WS::Normal},
       std::vector<std::string>{"a  ", " b c"}},  // not at a line start
  };
  for (const CollapseCase& c : cases) {
    EXPECT_EQ(collapse_white_space(c.texts, c.modes), c.expected) << c.name;
  }
}

// Answers one scripted size and keeps what it was asked.
struct AskedMeasurer final : HostTextMeasurer {
  TelsoTextMetrics answer{0, 0, 0};
  std::vector<std::string> texts;
  std::uint8_t mode = 0, second = 0;
  int calls = 0, variants = 0;
  TelsoTextMetrics note(const MeasureInput& input) {
    ++calls;
    // Keeps the texts of the latest call only, while the counters add up over the measurer's life.
    texts.clear();
    for (const MeasureRun& run : input.runs) texts.emplace_back(run.text);
    // Bytes 7 and 1 are the two attributes that `measure_runs` may rewrite, so they are recorded
    // as the host received them.
    mode = input.attributes[7];
    second = input.attributes[1];
    return answer;
  }
  TelsoTextMetrics measure(const MeasureInput& input) override { return note(input); }
  TelsoTextMetrics measure_variant(const MeasureInput& input) override {
    // Counts this entry point apart from the others, so a test can tell which one was chosen.
    ++variants;
    return note(input);
  }
  TelsoTextMetrics measure_repeat(const MeasureInput& input) override { return note(input); }
};

TEST(MeasureRuns, RewritesTheModeByteAndChecksTheAnswer) {
  struct Case {
    const char* name;
    std::uint8_t mode_in;
    std::string_view text;
    std::uint8_t mode_out, second_out;
  };
  // Pairs the mode byte given with the bytes the host should see. The last row has no white space
  // to handle, so its byte 2 goes through as it is, while the same byte becomes 4 when the text
  // has spaces.
  const Case modes[] = {
      {"nowrap becomes 4 with the second field 1", 2, "a  b", 4, 1},
      {"pre stays 4", 4, "a  b", 4, 0},
      {"normal becomes 1", 0, "a  b", 1, 0},
      {"no white space: unchanged", 2, "ab", 2, 0},
  };
  for (const Case& c : modes) {
    AskedMeasurer host;
    host.answer = {10, 20, 16};
    MeasureParagraph paragraph;
    // The run's mode is NoWrap in each row, so the different results come from the attribute byte
    // and the text.
    paragraph.runs = {{c.text, WS::NoWrap, {}}};
    paragraph.attributes[7] = c.mode_in;
    const MeasureResult r = measure_runs(host, paragraph, 100, false);
    EXPECT_EQ(host.calls, 1) << c.name;
    EXPECT_EQ(host.mode, c.mode_out) << c.name;
    EXPECT_EQ(host.second, c.second_out) << c.name;
    ASSERT_TRUE(r.ok) << c.name;
    // 10, 20 and 16 points times 64 give 640, 1280 and 1024 units. The baseline 16 lies within the
    // height 20, so the answer is accepted.
    EXPECT_EQ(r.width, 640);
    EXPECT_EQ(r.height, 1280);
    EXPECT_EQ(r.baseline, 1024);
  }
  constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
  // The last row is the first width that no longer fits: 33,554,432 * 64 = 2,147,483,648, one more
  // than a signed 32-bit value can hold.
  const TelsoTextMetrics refused[] = {
      {10, 20, 21},         // baseline below the box
      {-1, 20, 16},         // negative width
      {10, kNan, 0},        // not a number
      {33554432.0f, 1, 0},  // 2^31 units
  };
  for (const TelsoTextMetrics& answer : refused) {
    AskedMeasurer host;
    host.answer = answer;
    MeasureParagraph paragraph;
    paragraph.runs = {{"a", WS::Normal, {}}};
    // The flag `true` sends the request to `measure_variant`, and the answer gets the same checks
    // on that path.
    const MeasureResult r = measure_runs(host, paragraph, 0, true);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.status, CoreStatus::OutOfBounds);
    EXPECT_EQ(host.variants, 1);
  }
}

TEST(TextEstimate, WorkedExamples) {
  // a = 1,280 (20 pt): u = 640, ten characters per 6,400 units.
  const std::string line25(25, 'x');
  TextEstimate e = estimate_text_box(line25, std::nullopt, 1280, 6400);
  ASSERT_TRUE(e.ok);
  // 25 characters at ten to a line need three lines, the last one half full, and each is as high
  // as the font size.
  EXPECT_EQ(e.height, 3 * 1280);
  // The widest line would be 25 * 640 = 16,000 units, so the width is held to the available 6400.
  EXPECT_EQ(e.width, 6400);
  // Three quarters of the font size: 1280 * 3 / 4.
  EXPECT_EQ(e.ascent, 960);
  // Two lines: "abc" and an empty one.
  e = estimate_text_box("abc\n", std::nullopt, 1280, 6400);
  EXPECT_EQ(e.height, 2 * 1280);
  // The trailing line feed adds a line to the height but no column to the width.
  EXPECT_EQ(e.width, 3 * 640);
  // nowrap: "a b" is three columns on one line, never capped at b.
  e = estimate_text_box("  a \t\n b ", EstimateFont{0, 0, WS::NoWrap}, 1280, 640);
  EXPECT_EQ(e.height, 1280);
  // Three columns need 1920 units although 640 are available, since nowrap may run over.
  EXPECT_EQ(e.width, 3 * 640);
  // A line cap of 2.
  e = estimate_text_box(line25, EstimateFont{0, 2, WS::Normal}, 1280, 6400);
  // The three lines of the first example are cut to two by the cap.
  EXPECT_EQ(e.height, 2 * 1280);
  // Spacing of a whole point adds 64 per character; overflow is 30.
  e = estimate_text_box("ab", EstimateFont{1, 0, WS::Pre}, 1280, 10);
  // Each character takes 640 + 64 = 704 units. The available width of 10 does not limit it under
  // pre.
  EXPECT_EQ(e.width, 2 * 704);
  // A spacing of 40,000,000 points is 2,560,000,000 units, beyond 32-bit signed range, so the
  // estimate reports failure instead of a wrapped width.
  EXPECT_FALSE(estimate_text_box("ab", EstimateFont{40'000'000, 0, WS::Pre}, 1280, 10).ok);
}

TEST(ResolveLineHeight, ByKind) {
  ComputedStyle s = default_computed_style();
  s.font_size = 16 * 64;
  struct Case {
    std::uint8_t kind;
    float value;
    std::uint32_t bits;
  };
  // Kind 2 multiplies by the font size, 1.5 * 16 = 24. Kind 3 is taken as it stands. Kind 4 gives
  // the normal height whatever its value. Kind 0 depends on the value: 0 means normal, and 2.0 is
  // a factor, 2 * 16 = 32.
  const Case cases[] = {
      {2, 1.5f, std::bit_cast<std::uint32_t>(24.0f)},
      {3, 30.0f, std::bit_cast<std::uint32_t>(30.0f)},
      {4, 2.0f, kNormalLineHeightBits},
      {0, 0.0f, kNormalLineHeightBits},
      {0, 2.0f, std::bit_cast<std::uint32_t>(32.0f)},
  };
  for (const Case& c : cases) {
    s.line_height_kind = c.kind;
    s.line_height = c.value;
    // The normal height is defined as a bit pattern, so bits are compared; a float comparison
    // would never match a NaN.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(resolve_line_height(s, 0).line_height), c.bits)
        << int{c.kind};
  }
  EXPECT_EQ(resolve_line_height(s, 0).size_points, 16.0f);
  // With both weight fields at 0 the result falls back to 400. Below, `font_weight` counts while
  // the second field is 0, and the second field wins once it is set.
  s.font_weight = 0;
  s.font_weight_again = 0;
  EXPECT_EQ(resolve_line_height(s, 0).weight, 400);
  s.font_weight = 600;
  EXPECT_EQ(resolve_line_height(s, 0).weight, 600);
  s.font_weight_again = 700;
  EXPECT_EQ(resolve_line_height(s, 0).weight, 700);
}

TEST(AttachLayoutDriver, TellsTheNewDriverAndRetiresTheOld) {
  using Op = LayoutDriver::Op;
  CoreState core;
  core.seam.environment.emplace();
  // A stored block gives the attach something to replay, which is where the SetEnvironment call at
  // the end of the list comes from.
  core.seam.environment->block = EnvironmentMetrics{};
  auto first = std::make_unique<fakes::RecordingLayoutDriver>();
  // Read before the move hands ownership to the core, which keeps the driver alive for the checks
  // below.
  fakes::RecordingLayoutDriver* seen = first.get();
  // The result says whether a driver was replaced: false here for an empty core, true for the
  // second attach.
  EXPECT_FALSE(attach_layout_driver(core, std::move(first), true, nullptr));
  EXPECT_EQ(seen->calls, (std::vector<Op>{Op::SetButtonMode, Op::SetTypography, Op::SetRootFont,
                                          Op::SetEnvironment}));
  EXPECT_TRUE(core.layout.retired.empty());
  EXPECT_TRUE(
      attach_layout_driver(core, std::make_unique<fakes::RecordingLayoutDriver>(), false, nullptr));
  // The replaced driver is kept in the retired list and not destroyed during the swap.
  EXPECT_EQ(core.layout.retired.size(), 1u);
}

TEST(AttachLayoutDriverDeathTest, ARefusedRootFontStops) {
  CoreState core;
  auto driver = std::make_unique<fakes::RecordingLayoutDriver>();
  // A new driver holds no nodes yet, so a refusal of the root font is treated as a broken rule
  // that stops the program, not as a status to return.
  driver->statuses[LayoutDriver::Op::SetRootFont] = CoreStatus::InvalidPlan;
  // The statement runs in a child process, so the parent's `driver` and `core` are not changed by
  // it. The text is matched against what the child writes to standard error.
  EXPECT_DEATH(attach_layout_driver(core, std::move(driver), false, nullptr),
               "an empty layout driver accepts the session root font");
}

}  // namespace
}  // namespace telso
