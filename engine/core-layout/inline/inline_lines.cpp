/*
 * Turns the shaped lines stored for a text node into a base64 TLGL record. The node leads through
 * lines_ids to its lines, while its mount and runs supply the style, the displayed text and the
 * attributes of each byte range. Glyphs are then regrouped into runs of equal font and attributes,
 * with 1/64 pt lengths turned into points. When the text is cut off, the last line gives up glyphs
 * from its end until a measured ellipsis fits.
 */
#include "engine/core-layout/inline/inline_lines.h"

#include <algorithm>
#include <limits>

#include "engine/core-layout/attributed_run.h"
#include "engine/core-layout/convert/style_conversion.h"
#include "engine/core-layout/inline/inline_typography.h"
#include "engine/core-layout/leaf/label_text.h"
#include "engine/core-layout/leaf/text_measurer_build.h"
#include "engine/core-layout/lib/core_layout_driver.h"
#include "engine/core/style_ir/style_value_kinds.h"
#include "scene/tlgl_payload.h"
#include "support/base64.h"

namespace telso {

namespace {

constexpr std::uint16_t kEntryLineClamp = 0x8000 | 59;
constexpr std::uint16_t kEntryWhiteSpace = 0x8000 | 60;
constexpr std::uint16_t kEntryTextOverflow = 0x8000 | 61;
constexpr std::uint16_t kEntryDecorationLine = 0x8000 | 62;

// A missing entry and an entry of another kind both read as 0, so a caller cannot tell them from
// keyword 0.
std::uint32_t keyword(const ComputedStyle& s, std::uint16_t key) {
  const StyleValue* v = style_entry(s, key);
  return v && is_kind(*v, StyleKind::Keyword) ? v->payload : 0;
}

// Reads 0 for a missing entry or another kind; for the line clamp, 0 therefore means no clamp.
std::uint32_t integer(const ComputedStyle& s, std::uint16_t key) {
  const StyleValue* v = style_entry(s, key);
  return v && is_kind(*v, StyleKind::Integer) ? v->first : 0;
}

// A stretch of the displayed text with the attributes of its run.
struct Span {
  // The range is half open and counts bytes of the transformed text, the same text that goes into
  // the record.
  std::size_t start = 0;
  std::size_t end = 0;
  float size = 0;
  std::uint32_t style_value = 0;
  std::uint8_t flags = 0;
};

// The size is stored as its float bits, so two runs have equal sizes only when the bits match.
TlglRun make_run(std::int32_t font, float size, std::uint8_t flags) {
  TlglRun run;
  run.face = static_cast<std::uint32_t>(font);
  run.span_value_1 = std::bit_cast<std::uint32_t>(size);
  run.span_value_2 = 0;
  run.span_flags = flags;
  return run;
}

// Positions come in 1/64 pt but offsets in points, so only the former are divided: x 96 with
// offset 0.5 gives 2.0. The y offset is subtracted, so y 128 with offset 0.5 gives 1.5.
TlglGlyph convert_glyph(const ShapedGlyph& g) {
  // The writer narrows out-of-range ids and clusters as the payload wants.
  return {g.id,
          g.x_offset + static_cast<float>(g.x) / 64.0f,
          static_cast<float>(g.y) / 64.0f - g.y_offset,
          g.advance,
          g.cluster_start,
          g.cluster_end};
}

}  // namespace

std::optional<std::string> build_inline_lines(const CoreLayoutDriver& driver, CoreId node,
                                              std::uint8_t extra_flags) {
  const InlineTypography* typography = driver.inline_typography();
  if (!typography) return std::nullopt;
  auto id = typography->lines_ids.find(node);
  if (id == typography->lines_ids.end()) return std::nullopt;
  const MountRecord* m = driver.find_mount(node);
  if (!m || (m->kind != 1 && m->kind != 4) || !m->style) return std::nullopt;
  const std::vector<AttributedRun>* runs = nullptr;
  if (auto r = driver.runs().find(node); r != driver.runs().end() && r->second)
    runs = r->second.get();
  // Kind 4 needs runs, while kind 1 uses them if it has them and otherwise falls back to the
  // mount's own text.
  if (m->kind == 4 && (!runs || runs->empty())) return std::nullopt;
  // The tree keeps the lines of every id the map holds; should that
  // invariant ("unknown lines") be broken, the node has no payload.
  auto found = typography->lines.find(id->second);
  if (found == typography->lines.end() || !found->second) return std::nullopt;
  const ShapedLines& shaped = *found->second;
  const ComputedStyle& style = *m->style;

  TlglLayout out;
  out.style = style.direction;
  const auto flags = static_cast<std::uint8_t>(keyword(style, kEntryDecorationLine) | extra_flags);
  const TextStyleRecord text_style = text_style_record(style, m->kind);
  const float size = text_style.font_size_points;
  std::vector<Span> spans;
  if (runs) {
    for (const AttributedRun& run : *runs) {
      // The range is taken around the append because the transform may change the byte length of
      // the run's text.
      const std::size_t start = out.text.size();
      out.text += transformed_text(style, run.text);
      // Nonzero flags of a run replace the node's flags as a whole, extra_flags included; the two
      // sets are not merged.
      spans.push_back({start, out.text.size(), run.font_size, run.style_value,
                       run.flags == 0 ? flags : run.flags});
    }
  } else {
    out.text = transformed_text(style, m->text ? std::string_view(m->text->text) : "");
  }
  // A glyph's attributes: those of the first span holding its cluster start.
  auto attributes = [&](const ShapedGlyph& g) {
    for (const Span& sp : spans) {
      if (g.cluster_start >= sp.start && g.cluster_start < sp.end) return sp;
    }
    // Without runs, or for a cluster outside every span, the node's own size and flags apply.
    return Span{0, 0, size, 0, flags};
  };

  // Whether the text needs an ellipsis.
  const std::uint32_t clamp = integer(style, kEntryLineClamp);
  const bool single = keyword(style, kEntryWhiteSpace) == 2 && clamp == 0 &&
                      keyword(style, kEntryTextOverflow) == 1 && style.key_45 == 1;
  const float width_limit = static_cast<float>(m->width) / 64.0f;
  bool needed = false;
  if (clamp > 0) {
    // Equal counts also ensure a last line, as clamp is above 0. With clamp 2, two lines and the
    // last ending at byte 40 of 55, an ellipsis is needed.
    needed = shaped.size() == clamp && shaped.back().end < out.text.size();
  } else if (single) {
    needed = width_limit > 0 && shaped.size() == 1 &&
             static_cast<float>(shaped[0].metrics[3]) / 64.0f > width_limit;
  }
  std::optional<MeasuredGlyph> ellipsis;
  // If there is no measure operation or it answers nothing, the lines are written uncut and
  // without an ellipsis.
  if (needed && typography->measure)
    ellipsis = typography->measure(kEllipsis, text_style, typography->word);

  out.lines.reserve(shaped.size());
  for (std::size_t l = 0; l < shaped.size(); ++l) {
    const ShapedLine& s = shaped[l];
    TlglLine line;
    line.x = static_cast<float>(s.metrics[0]) / 64.0f;
    line.y = static_cast<float>(s.metrics[1]) / 64.0f;
    line.metric_1 = static_cast<float>(s.metrics[2]) / 64.0f;
    line.width = static_cast<float>(s.metrics[3]) / 64.0f;
    line.metric_2 = static_cast<float>(s.metrics[4]) / 64.0f;
    for (const ShapedGlyph& g : s.glyphs) {
      const Span a = attributes(g);
      TlglRun next = make_run(g.font, a.size, a.flags);
      next.span_value_2 = a.style_value;
      // Only the run just before is compared, so glyphs keep their order and a style that returns
      // later on the line opens a new run.
      const bool same = !line.runs.empty() && line.runs.back().face == next.face &&
                        line.runs.back().span_value_1 == next.span_value_1 &&
                        line.runs.back().span_value_2 == next.span_value_2 &&
                        line.runs.back().span_flags == next.span_flags;
      if (!same) line.runs.push_back(std::move(next));
      line.runs.back().glyphs.push_back(convert_glyph(g));
    }
    if (ellipsis && l + 1 == shaped.size()) {
      const float e = ellipsis->advance;
      if (width_limit > 0 && line.width + e > width_limit) {
        // With a limit of 100, a line of 98 and an ellipsis of 8, dropping a glyph of advance 7
        // leaves 91 + 8 = 99 and the loop stops. It also stops when no glyph is left, even if the
        // ellipsis alone is too wide.
        while (!line.runs.empty() && line.width + e > width_limit) {
          TlglRun& last = line.runs.back();
          if (last.glyphs.empty()) {
            line.runs.pop_back();
            continue;
          }
          line.width = std::max(0.0f, line.width - last.glyphs.back().advance);
          last.glyphs.pop_back();
          if (last.glyphs.empty()) line.runs.pop_back();
        }
      }
      // The ellipsis starts at the right edge of the last glyph kept, or at the line's left edge
      // if none remains.
      float start = line.x;
      if (!line.runs.empty() && !line.runs.back().glyphs.empty()) {
        const TlglGlyph& g = line.runs.back().glyphs.back();
        start = g.x + g.advance;
      }
      // The ellipsis stands for no bytes of the text: its cluster is empty and sits at the line's
      // end, held within the text.
      const std::uint64_t end = std::min<std::uint64_t>(s.end, out.text.size());
      const TlglGlyph glyph{ellipsis->id >= 65536 ? 0 : ellipsis->id,
                            ellipsis->x_offset + start,
                            line.y + line.metric_1 - ellipsis->y_offset,
                            e,
                            end,
                            end};
      // The ellipsis joins the last run when the font is the same; otherwise it opens a run with
      // the node's size and flags.
      if (line.runs.empty() || line.runs.back().face != static_cast<std::uint32_t>(ellipsis->font))
        line.runs.push_back(make_run(ellipsis->font, size, flags));
      line.runs.back().glyphs.push_back(glyph);
      line.width += e;
    }
    out.lines.push_back(std::move(line));
  }
  return support::base64_encode(write_tlgl(out));
}

}  // namespace telso
