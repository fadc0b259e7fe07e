// The inline-lines payload of text nodes: nothing without inline
// typography, and with a record attached the TLGL bytes decoded back field
// by field, the glyph conversion and the ellipsis.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <string>

#include "engine/core-layout/attributed_run.h"
#include "engine/core-layout/inline/inline_typography.h"
#include "engine/core-layout/lib/core_layout_driver.h"
#include "engine/core/style_ir/style_value_kinds.h"
#include "engine/core/style_ir/style_writer.h"
#include "support/base64.h"

namespace telso {
namespace {

// Gives one mounted text node hand-made shaped lines, asks the driver for its payload and decodes
// the base64 bytes into plain structs to check them. A test sets the style, mounts the node,
// attaches the lines and then asks; no flush runs, so the fixture writes the node's width itself.
// The typography record is shared with the driver, so changes made to it after attaching show in
// the next answer. Its measure callback stands in for the shaper and supplies the ellipsis glyph.
constexpr std::int32_t kPt = 64;

// The TLGL record read back.
struct Glyph {
  // Only 16 bits wide in the payload; a glyph id that does not fit arrives as 0.
  std::uint16_t id;
  float x, y, advance;
  std::uint32_t start, end;
};
struct GlyphRun {
  std::uint32_t font;
  float size;
  std::uint32_t value;
  std::uint8_t flags;
  std::vector<Glyph> glyphs;
};
struct Line {
  // The shaped line's five metrics in their order, converted to points: index 1 is the top, 2 the
  // distance from which an ellipsis glyph's y is taken, 3 the line's width.
  float m[5];
  std::vector<GlyphRun> runs;
};
struct Payload {
  std::uint16_t version = 0, direction = 0;
  std::string text;
  std::vector<Line> lines;
};

// The header is 16 bytes: the tag, two 16-bit fields, the line count and the text length. The text
// follows, then the lines with their runs and glyphs.
Payload decode(const std::vector<std::uint8_t>& base64) {
  const auto bytes = support::base64_decode(std::string(base64.begin(), base64.end()));
  EXPECT_TRUE(bytes);
  const std::string& b = *bytes;
  std::size_t at = 0;
  // Fields are copied one by one because the bytes are packed: a glyph takes 2 + 3 * 4 + 2 * 4 =
  // 22 bytes, while the struct has padding. Copying also avoids unaligned reads, as a 5-byte text
  // puts the first line at offset 21.
  auto take = [&](auto& v) {
    std::memcpy(&v, b.data() + at, sizeof v);
    at += sizeof v;
  };
  Payload p;
  EXPECT_EQ(b.substr(0, 4), "TLGL");
  at = 4;
  take(p.version);
  take(p.direction);
  std::uint32_t lines = 0, length = 0;
  take(lines);
  take(length);
  p.text = b.substr(at, length);
  at += length;
  for (std::uint32_t l = 0; l < lines; ++l) {
    Line line;
    for (float& f : line.m) take(f);
    std::uint32_t runs = 0;
    take(runs);
    for (std::uint32_t r = 0; r < runs; ++r) {
      GlyphRun run;
      std::uint32_t size_bits = 0, count = 0;
      take(run.font);
      take(size_bits);
      run.size = std::bit_cast<float>(size_bits);
      take(run.value);
      take(run.flags);
      take(count);
      for (std::uint32_t g = 0; g < count; ++g) {
        Glyph glyph;
        take(glyph.id);
        take(glyph.x);
        take(glyph.y);
        take(glyph.advance);
        take(glyph.start);
        take(glyph.end);
        run.glyphs.push_back(glyph);
      }
      line.runs.push_back(std::move(run));
    }
    p.lines.push_back(std::move(line));
  }
  // A field read at the wrong size, or bytes left over at the end, would show here.
  EXPECT_EQ(at, b.size());
  return p;
}

// A keyword travels in the 16-bit payload, other kinds in the 32-bit first field. Call it before
// mount, which is given the style.
void entry(ComputedStyle& s, StyleKey key, StyleKind kind, std::uint32_t value) {
  StyleValue v{static_cast<std::uint8_t>(kind), 0, 0, 0, 0};
  if (kind == StyleKind::Keyword) {
    v.payload = static_cast<std::uint16_t>(value);
  } else {
    v.first = value;
  }
  ASSERT_EQ(set_computed_property(s, key, v, 16.0f), CoreStatus::Success);
}

// Glyphs 10 points wide, one per byte, at x = 10 pt steps.
ShapedLine line_of(std::uint64_t from, std::uint64_t to, std::int32_t top) {
  ShapedLine line;
  // Positions restart on each line while clusters and ids follow the byte index: line_of(4, 8,
  // top) begins with glyph 44 at x 0 for byte 4. x and y are in 1/64 pt, advances and offsets in
  // points.
  for (std::uint64_t i = from; i < to; ++i)
    line.glyphs.push_back({i, i + 1, static_cast<std::int32_t>((i - from) * 10 * kPt), 0,
                           static_cast<std::uint32_t>(40 + i), 10.0f, 0.0f, 0.0f, 1});
  line.end = to;
  line.metrics[1] = top;
  line.metrics[2] = 12 * kPt;
  line.metrics[3] = static_cast<std::int32_t>((to - from) * 10 * kPt);
  line.metrics[4] = 16 * kPt;
  return line;
}

struct InlineLines : ::testing::Test {
  InlineLines() { EXPECT_EQ(set_font_size_points(style, 16, false), CoreStatus::Success); }
  void mount(const ComputedStyle& style, std::string_view text, std::int32_t width) {
    d.open_session();
    ASSERT_FALSE(d.create_mount(node, std::nullopt, 1, style, text,
                                LayoutDriver::RootSize{800 * kPt, 600 * kPt})
                     .failed);
    // Without a flush nothing lays the node out, so its width is written into a copy of the mount
    // record and put back. The ellipsis tests compare the line with this width.
    MountRecord m = *d.find_mount(node);
    m.width = width;
    d.change_mount(node, m);
    while (!d.close_session()) {
    }
  }
  void attach(ShapedLines lines) {
    // The lines are found in two steps, from node to id 7 and from id 7 to the lines, so either
    // step can be missing on its own.
    record->lines_ids[node] = 7;
    record->lines[7] = std::make_shared<const ShapedLines>(std::move(lines));
    record->measure = [this](std::string_view text, const TextStyleRecord&, std::uint64_t word) {
      EXPECT_EQ(text, "\xE2\x80\xA6");
      seen_word = word;
      // Id 70000, advance 8, offsets 0.5 and 1, font 2. The id is too large for 16 bits and the
      // font differs from the text's font 1, which makes both effects visible.
      return std::optional<MeasuredGlyph>({70000, 8.0f, 0.5f, 1.0f, 2});
    };
    d.attach_inline_typography(record);
  }

  CoreId node{1, 1};
  ComputedStyle style = default_computed_style();
  CoreLayoutDriver d;
  std::shared_ptr<InlineTypography> record = std::make_shared<InlineTypography>();
  std::uint64_t seen_word = 0;
};

TEST_F(InlineLines, NothingWithoutTypographyAnIdOrALinesRecord) {
  mount(style, "hello", 0);
  EXPECT_TRUE(d.inline_lines(node).empty());
  d.attach_inline_typography(record);
  EXPECT_TRUE(d.inline_lines(node).empty());  // no id
  attach({line_of(0, 5, 0)});
  EXPECT_FALSE(d.inline_lines(node).empty());
  // A known id whose lines the tree no longer holds answers nothing, as
  // does an empty record.
  record->lines.erase(7);
  EXPECT_TRUE(d.inline_lines(node).empty());
  EXPECT_TRUE(d.inline_lines_at(node, 1).empty());
  // Here the id is still a key of the map but its pointer is null, unlike the erased entry above.
  record->lines[7] = nullptr;
  EXPECT_TRUE(d.inline_lines(node).empty());
}

TEST_F(InlineLines, APlainTextNodeWithGlyphsConverted) {
  mount(style, "hello", 0);
  ShapedLines lines{line_of(0, 5, 0)};
  lines[0].glyphs[1].x_offset = 0.25f;
  lines[0].glyphs[1].y = 2 * kPt;
  lines[0].glyphs[1].y_offset = 0.5f;
  // One more than 32 bits can hold, so the start becomes 0; the end is converted separately and
  // stays 3.
  lines[0].glyphs[2].cluster_start = std::uint64_t{1} << 32;
  // The smallest id that does not fit 16 bits.
  lines[0].glyphs[3].id = 65536;
  // A change of font ends a run, so the five glyphs split into four and one.
  lines[0].glyphs[4].font = 2;
  attach(lines);
  const Payload p = decode(d.inline_lines(node));
  EXPECT_EQ(p.version, 3);
  EXPECT_EQ(p.text, "hello");
  ASSERT_EQ(p.lines.size(), 1u);
  const Line& l = p.lines[0];
  EXPECT_EQ(l.m[2], 12.0f);
  EXPECT_EQ(l.m[3], 50.0f);
  EXPECT_EQ(l.m[4], 16.0f);
  ASSERT_EQ(l.runs.size(), 2u);  // fonts 1 and 2
  EXPECT_EQ(l.runs[0].glyphs.size(), 4u);
  EXPECT_EQ(l.runs[0].size, 16.0f);
  EXPECT_EQ(l.runs[0].flags, 0);
  const Glyph& g1 = l.runs[0].glyphs[1];
  EXPECT_EQ(g1.x, 10.25f);  // x offset + x / 64
  EXPECT_EQ(g1.y, 1.5f);    // y / 64 - y offset
  EXPECT_EQ(g1.id, 41);
  EXPECT_EQ(l.runs[0].glyphs[2].start, 0u);
  EXPECT_EQ(l.runs[0].glyphs[2].end, 3u);
  EXPECT_EQ(l.runs[0].glyphs[3].id, 0);
  EXPECT_EQ(seen_word, 0u);  // no ellipsis asked for

  // Extra flags reach every run.
  const Payload flagged = decode(d.inline_lines_at(node, 1));
  EXPECT_EQ(flagged.lines[0].runs[1].flags, 1);
}

TEST_F(InlineLines, EllipsisForNowrapTextWiderThanItsNode) {
  entry(style, 60, StyleKind::Keyword, 2);  // nowrap
  entry(style, 61, StyleKind::Keyword, 1);  // ellipsis
  struct Case {
    std::uint8_t overflow_x;
    std::int32_t width;
    std::size_t glyphs;  // in the last run, ellipsis included
    float line_width;
  };
  // Ten 10-pt glyphs in a 45-pt node: four stay (40 + 8 > 45 drops a fifth).
  const Case cases[] = {{1, 45 * kPt, 4, 38.0f},
                        {0, 45 * kPt, 10, 100.0f},
                        {1, 200 * kPt, 10, 100.0f},
                        {1, 5 * kPt, 1, 8.0f}};
  // At 45 pt three letters and the ellipsis remain: 30 + 8 = 38 fits, 40 + 8 = 48 does not. At 5
  // pt no letter fits and the ellipsis stands alone, although it is 8 pt wide. With overflow 0, or
  // at 200 pt, the line stays whole.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    style.key_45 = c.overflow_x;
    mount(style, "abcdefghij", c.width);
    attach({line_of(0, 10, 0)});
    d.set_typography_word(99);
    const Payload p = decode(d.inline_lines(node));
    const Line& l = p.lines.at(0);
    // Summed over the runs, because the ellipsis sits in a run of its own.
    std::size_t glyphs = 0;
    for (const GlyphRun& r : l.runs) glyphs += r.glyphs.size();
    EXPECT_EQ(glyphs, c.glyphs);
    EXPECT_EQ(l.m[3], c.line_width);
    if (c.line_width != 100.0f) {
      const GlyphRun& last = l.runs.back();
      EXPECT_EQ(last.font, 2u);  // the ellipsis font starts its own run
      const Glyph& e = last.glyphs.back();
      EXPECT_EQ(e.id, 0);  // 70,000 does not fit
      EXPECT_EQ(e.advance, 8.0f);
      // The ellipsis starts at the end of the whole line, byte 10, not after the last letter kept.
      EXPECT_EQ(e.start, 10u);
      EXPECT_EQ(e.y, 12.0f - 1.0f);
      EXPECT_EQ(seen_word, 99u);
    }
  }
}

TEST_F(InlineLines, ThreeClampedLinesEndWithAnEllipsis) {
  entry(style, 59, StyleKind::Integer, 3);
  // The text has 16 bytes and the three lines cover 12, so there is more text than the clamp
  // shows.
  mount(style, "aaaabbbbccccdddd", 35 * kPt);
  attach({line_of(0, 4, 0), line_of(4, 8, 16 * kPt), line_of(8, 12, 32 * kPt)});
  const Payload p = decode(d.inline_lines(node));
  ASSERT_EQ(p.lines.size(), 3u);
  const Line& last = p.lines[2];
  // 40 + 8 > 35: two glyphs go (20 + 8 <= 35).
  EXPECT_EQ(last.runs[0].glyphs.size(), 2u);
  EXPECT_EQ(last.runs[1].glyphs.at(0).x, 0.5f + 20.0f);
  EXPECT_EQ(last.runs[1].glyphs.at(0).start, 12u);
  EXPECT_EQ(last.m[3], 28.0f);
  // The first line is 40 pt wide in a 35 pt node too, but only the last clamped line is cut.
  EXPECT_EQ(p.lines[0].runs.size(), 1u);
}

TEST_F(InlineLines, AttributedRunsGiveSpansAndKind4NeedsThem) {
  mount(style, "", 0);
  attach({line_of(0, 5, 0)});
  // Kind 1 with runs "ab" (12 pt, value 5, flags 0) and "cde" (20 pt, value 6, flags 4).
  AttributedRun a, b;
  a.text = "ab";
  a.font_size = 12;
  a.style_value = 5;
  b.text = "cde";
  b.font_size = 20;
  b.style_value = 6;
  b.flags = 4;
  d.open_session();
  ASSERT_EQ(d.set_text_runs(node, std::vector<AttributedRun>{a, b}), CoreStatus::Success);
  while (!d.close_session()) {
  }
  const Payload p = decode(d.inline_lines_at(node, 1));
  EXPECT_EQ(p.text, "abcde");
  // The runs split at byte 2, where "ab" ends, although the glyphs share one font.
  ASSERT_EQ(p.lines.at(0).runs.size(), 2u);
  const GlyphRun& first = p.lines[0].runs[0];
  EXPECT_EQ(first.glyphs.size(), 2u);
  EXPECT_EQ(first.size, 12.0f);
  EXPECT_EQ(first.value, 5u);
  EXPECT_EQ(first.flags, 1);  // a span of flags 0 takes the node's, extra flags included
  // A span with flags of its own keeps them as they are: 4, not 5 with the extra flag added.
  EXPECT_EQ(p.lines[0].runs[1].flags, 4);
  EXPECT_EQ(p.lines[0].runs[1].size, 20.0f);
}

}  // namespace
}  // namespace telso
