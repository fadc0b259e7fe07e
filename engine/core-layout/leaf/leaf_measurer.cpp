/*
 * Answers how large a leaf node wants to be under a width and height constraint, in 1/64 pt. The
 * kind decides the source: a table for fixed controls, the size hint for replaced content, and for
 * texts, text inputs and buttons the shared measurement object or, without one, an estimate from
 * text statistics. Texts and text inputs cache their unconstrained size and the size at the last
 * width, which holds only while the measurer's inputs stay the same. The helper answer then puts
 * the constraint's definite sizes in place of the natural ones.
 */
#include "engine/core-layout/leaf/leaf_measurer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "layout/api/layout_refusal.h"
#include "layout/api/leaf_answer.h"

namespace telso {

namespace {

constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kPt = 64;

// Sums and products are formed in 64 bits and pinned to the 32-bit range here, so a huge size
// becomes the maximum and does not wrap to a negative one.
std::int32_t sat(std::int64_t v) {
  return static_cast<std::int32_t>(
      std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(), kMax));
}

LeafMeasure failure() {
  LeafMeasure m;
  m.kind = LeafMeasure::Kind::Failure;
  m.failure = static_cast<std::uint8_t>(LeafFailure::InvalidReply);
  return m;
}

// Natural sizes (w, h), the sizes answered with the known ones put in,
// minimum content width `min_width`.
LeafMeasure answer(const LeafConstraint& c, std::int32_t w, std::int32_t h, std::int32_t min_width,
                   std::optional<std::int32_t> baseline, bool by_content) {
  LeafMeasure m;
  m.inline_size = c.inline_definite ? c.inline_size : w;
  m.block_size = c.block_definite ? c.block_size : h;
  // The baseline may not lie below the box: with a definite block size of 640, a baseline of 800
  // is answered as 640.
  if (baseline) m.baseline = std::min(m.block_size, *baseline);
  m.min_content = std::min(min_width, w);
  m.max_content = w;
  // The natural height is reported for both widths, even when the block size is definite.
  m.block_at_min = m.block_at_max = h;
  m.natural = by_content;
  return m;
}

// A point value rounded up to 1/64 pt; NaN counts 0.
std::int32_t hint_units(float v) {
  // NaN has to go first, since it passes through clamp and has no integer value to cast to. The
  // clamp to 4e9 keeps the cast within 64 bits; 10.01 pt is 640.64 units and becomes 641.
  if (std::isnan(v)) return 0;
  return sat(static_cast<std::int64_t>(std::ceil(std::clamp<double>(v * 64.0, -4e9, 4e9))));
}
// Rounds to the nearest unit, halves away from zero. It has no NaN test, so callers must rule NaN
// out first, as replaced does.
std::int32_t rounded_units(float v) {
  return sat(static_cast<std::int64_t>(std::round(std::clamp<double>(v * 64.0, -4e9, 4e9))));
}

// The precise values raise the integer ones, rounded up to 1/64 pt.
void raise_precise(TextMeasure& m) {
  if (m.status != TextMeasure::Status::Precise) return;
  m.width = std::max(m.width, hint_units(m.precise_width));
  m.height = std::max(m.height, hint_units(m.precise_height));
  m.baseline = std::max(m.baseline, hint_units(m.precise_baseline));
}

// Besides being non-negative, a measurement must have its baseline within its height; anything
// else counts as a failed reply.
bool valid(std::int32_t w, std::int32_t h, std::int32_t b) {
  return w >= 0 && h >= 0 && b >= 0 && h >= b;
}

struct FixedControl {
  std::uint32_t kind;
  std::int32_t width, height;  // 1/64 pt
};
// These kinds have one size whatever their text or font. Kind 33 is given directly in units
// because 8435 / 64, about 131.8 pt, is not a whole number of points.
constexpr std::array<FixedControl, 9> kFixedControls = {{
    {8, 20 * kPt, 20 * kPt},
    {27, 13 * kPt, 13 * kPt},
    {28, 38 * kPt, 22 * kPt},
    {29, 46 * kPt, 36 * kPt},
    {30, 129 * kPt, 16 * kPt},
    {31, 347 * kPt, 25 * kPt},
    {32, 164 * kPt, 36 * kPt},
    {33, 8435, 36 * kPt},
    {34, 247 * kPt, 36 * kPt},
}};

// The scanner works in steps, so it is called with the same text until it reports that it has
// finished.
std::shared_ptr<const TextStats> scanned(std::string_view text) {
  TextScanner scanner(true);
  while (!scanner.scan(text)) {
  }
  return scanner.finish();
}

}  // namespace

// Treats every character as equally wide: half the font size plus letter spacing. At font size
// 1024 with no spacing a character takes 512, so a limit of 6400 holds 12; a line of 30 characters
// then makes 3 rows, 6144 wide and 3072 high, with the baseline at 768.
std::optional<StatsEstimate> estimate_text(const TextStats& stats, std::int32_t font_size,
                                           const LineSettings& line, std::int32_t limit) {
  if (stats.lines.empty()) return std::nullopt;
  const std::int64_t f = font_size;
  // The advance is kept at 1 or more, as strongly negative spacing could otherwise make it zero
  // and it divides the limit below.
  const std::int64_t a = std::max<std::int64_t>(
      sat(f / 2 +
          static_cast<std::int64_t>(std::clamp<double>(line.letter_spacing * 64.0, -4e9, 4e9))),
      1);
  StatsEstimate e;
  // Line counts and lengths can be 64-bit values, so their products are formed in 128 bits and
  // tested against the 32-bit range at the end.
  unsigned __int128 lines = 0;
  unsigned __int128 longest = 0;
  // Mode 2 puts the whole collapsed text on one line and mode 4 keeps the given lines unwrapped;
  // the other modes wrap at the limit.
  if (line.white_space == 2) {
    lines = 1;
    longest = stats.collapsed_length;
  } else if (line.white_space == 4) {
    for (const auto& [length, count] : stats.lines) {
      lines += count;
      longest = std::max<unsigned __int128>(longest, length);
    }
  } else {
    // A row holds at least one character, so a limit of 0 gives one character per row. The text
    // method uses that for its narrow estimate.
    const std::uint64_t c = static_cast<std::uint64_t>(std::max<std::int64_t>(limit / a, 1));
    for (const auto& [length, count] : stats.lines) {
      // An empty line still takes up one row, but adds nothing to the width.
      const std::uint64_t l = std::max<std::uint64_t>(length, 1);
      lines += static_cast<unsigned __int128>(count) * ((l + c - 1) / c);
      longest = std::max<unsigned __int128>(longest, std::min<std::uint64_t>(length, c));
    }
  }
  // The cap shortens the height only; the width still comes from all lines. A max_lines of 0 means
  // no cap.
  if (line.max_lines != 0) lines = std::min<unsigned __int128>(lines, line.max_lines);
  const unsigned __int128 width = longest * static_cast<unsigned __int128>(a);
  const unsigned __int128 height =
      lines * static_cast<unsigned __int128>(std::max<std::int64_t>(f, 0));
  const bool wrapping = line.white_space != 2 && line.white_space != 4;
  // Since a row holds at least one character, it can be wider than the limit; the width is then
  // the limit itself, so wrapped text at limit 0 has width 0.
  if (wrapping && limit >= 0 && width >= static_cast<unsigned __int128>(limit)) {
    e.width = limit;
  } else if (width > static_cast<unsigned __int128>(kMax)) {
    e.overflow = true;
  } else {
    e.width = static_cast<std::int32_t>(width);
  }
  // The height is still filled in with the maximum, so callers must test overflow before using the
  // estimate.
  if (height > static_cast<unsigned __int128>(kMax)) e.overflow = true;
  e.height = static_cast<std::int32_t>(std::min<unsigned __int128>(height, kMax));
  e.baseline = static_cast<std::int32_t>(f - f / 4);
  return e;
}

bool LeafMeasurer::depends_on_typography() {
  // The kinds listed are the ones measure sends to replaced, which uses no text measurement; the
  // two lists have to stay in step.
  switch (in_.kind) {
    case 12:
    case 14:
    case 23:
    case 25:
    case 26:
      return false;
    default:
      break;
  }
  if (!in_.typography) return true;
  auto cell = in_.typography->borrow();
  return *cell == nullptr || (*cell)->forwards_to_host();
}

// The reference points into the staged text, the measurer's own scan or a static, so it must not
// be kept beyond the measurer.
const TextStats& LeafMeasurer::estimate_stats() {
  static const TextStats kEmpty;
  if (!in_.text) return kEmpty;
  if (!in_.text->lines.empty() || in_.text->text.empty()) return *in_.text;
  // A text staged without its statistics (a label, or one the flush has
  // not scanned yet) is scanned here once.
  if (!scanned_) scanned_ = scanned(in_.text->text);
  return *scanned_;
}

// Called for cached sizes as well as fresh ones, so after each successful text or text input the
// cell holds that answer's baseline. A failure leaves it as it was.
void LeafMeasurer::keep_baseline(std::int32_t baseline) {
  if (in_.baseline_cell) *in_.baseline_cell = baseline;
}

LeafMeasure LeafMeasurer::measure(const LeafConstraint& c) {
  switch (in_.kind) {
    case 2:
    case 5:
      return text_input(c);
    case 3:
      return button(c);
    case 9: {
      const std::int32_t f = std::max(in_.style.font_size, 0);
      // Ten font sizes wide and one high: size 1024 gives 10240 by 1024. The product is formed in
      // 64 bits, and a negative size counts as 0.
      const std::int32_t w = sat(std::int64_t{10} * in_.style.font_size);
      return answer(c, w < 0 ? 0 : w, f, w < 0 ? 0 : w, f, false);
    }
    case 12:
    case 14:
    case 23:
    case 25:
    case 26:
      return replaced(c);
    case 4: {
      // The inner block ends the borrow of the cell before text borrows it again.
      if (in_.runs.empty() && in_.typography) {
        auto cell = in_.typography->borrow();
        if (*cell && (*cell)->fields_are_native()) return answer(c, 0, 0, 0, 0, true);
      }
      return text(c);
    }
    default:
      break;
  }
  // Kinds that are neither handled above nor in the table are measured as text.
  for (const FixedControl& f : kFixedControls)
    if (f.kind == in_.kind) return answer(c, f.width, f.height, f.width, f.height, false);
  return text(c);
}

LeafMeasure LeafMeasurer::text_input(const LeafConstraint& c) {
  Measured m;
  // The cache keeps the sample's height before the hint scales it, so the scaling below works on a
  // copy and is never applied twice.
  if (c.inline_definite && width_cache_ && width_cache_->first == c.inline_size) {
    m = width_cache_->second;
  } else if (!c.inline_definite && unconstrained_cache_) {
    m = unconstrained_cache_->size;
  } else {
    std::shared_ptr<TextMeasurement> object;
    // Copying the shared pointer ends the borrow at once and still keeps the object alive through
    // the measurement.
    if (in_.typography) object = *in_.typography->borrow();
    if (in_.counter) ++*in_.counter;
    const std::int32_t limit = c.inline_definite ? c.inline_size : kMax;
    if (object) {
      const TextMeasure t = object->measure_sample(in_.kind == 5, in_.style, limit);
      if (t.status == TextMeasure::Status::Failed) return failure();
      m = {t.width, t.height, t.baseline};
    } else {
      // Both samples are scanned once and shared by all measurers, as their text never changes.
      static const std::shared_ptr<const TextStats> kOne = scanned(kMeasureSampleLine);
      static const std::shared_ptr<const TextStats> kTwo =
          scanned(std::string(kMeasureSampleLine) + "\n" + std::string(kMeasureSampleLine));
      const std::optional<StatsEstimate> e =
          estimate_text(in_.kind == 5 ? *kTwo : *kOne, in_.style.font_size, {}, limit);
      if (!e || e->overflow) return failure();
      m = {e->width, e->height, e->baseline};
    }
    if (!valid(m.width, m.height, m.baseline)) return failure();
    if (c.inline_definite) {
      width_cache_ = {c.inline_size, m};
    } else {
      unconstrained_cache_ = Unconstrained{m, m.width, m.height, m.baseline};
    }
  }
  if (in_.kind == 5 && in_.hint) {
    const double r = in_.hint->first;
    // The sample has two lines, so a hint of 5 scales its height by 5 / 2: 2560 becomes 6400, with
    // 0.5 added to round. Values below 1 or not finite are ignored, and 2 needs no change.
    if (std::isfinite(r) && r >= 1 && r != 2)
      m.height = sat(static_cast<std::int64_t>(std::clamp(m.height * r * 0.5 + 0.5, 0.0, 4e9)));
  }
  keep_baseline(m.baseline);
  return answer(c, m.width, m.height, m.width, m.baseline, false);
}

LeafMeasure LeafMeasurer::button(const LeafConstraint& c) {
  const std::int32_t min_w = in_.hint ? hint_units(in_.hint->first) : 0;
  const std::int32_t min_h = in_.hint ? hint_units(in_.hint->second) : 0;
  // Stands in whenever the label cannot be measured, so a button answers a usable size where a
  // text would report failure. It carries no baseline.
  auto fallback = [&] {
    const std::int32_t w = std::max(min_w, 64 * kPt);
    const std::int32_t h = std::max(min_h, 34 * kPt);
    return answer(c, w, h, 64 * kPt, std::nullopt, false);
  };
  const bool empty = !in_.text || in_.text->text.empty();
  if (in_.button.style == 2 || empty) return fallback();
  std::shared_ptr<TextMeasurement> object;
  if (in_.typography) object = *in_.typography->borrow();
  if (in_.counter) ++*in_.counter;
  TextMeasure t;
  if (object) {
    t = object->measure_unconstrained(in_.text->text, in_.style);
  } else {
    const std::optional<StatsEstimate> e =
        estimate_text(estimate_stats(), in_.style.font_size, {}, kMax);
    if (!e || e->overflow) return fallback();
    t = {e->width, e->height, e->baseline};
  }
  if (t.status == TextMeasure::Status::Failed) return fallback();
  std::int64_t w = std::max(t.width, 0);
  std::int64_t h = std::max(t.height, 0);
  std::int64_t rounded = w;
  if (t.status == TextMeasure::Status::Precise) {
    w = std::max<std::int64_t>(w, hint_units(t.precise_width));
    h = std::max<std::int64_t>(h, hint_units(t.precise_height));
    // Rounds up to whole points: 3213 units, just over 50.2 pt, become 3264, which is 51 pt. The
    // cap is the largest multiple of 64 that fits 32 bits.
    rounded = std::min<std::int64_t>((w + kPt - 1) / kPt * kPt, kMax - 63);
  }
  const bool bezel = (in_.button.style & 1) != 0;
  // The 12 pt are added only with both a bezel and the vertical inset, while the 34 pt minimum
  // needs just the inset. A label 17 pt high becomes 29 pt and is then raised to 34 pt; the hint's
  // minimum comes last.
  std::int64_t height = (bezel && in_.button.vertical_inset ? 12 * kPt : 0) + h;
  if (in_.button.vertical_inset) height = std::max<std::int64_t>(height, 34 * kPt);
  height = std::max<std::int64_t>(height, min_h);
  // Only a bezelled button uses the width rounded to whole points: a 51 pt label with the
  // horizontal inset comes to 75 pt.
  std::int64_t width =
      (bezel && in_.button.horizontal_inset ? 24 * kPt : 0) + (bezel ? rounded : w);
  width = std::max<std::int64_t>(width, min_w);
  const std::int32_t W = sat(width);
  const std::int32_t H = sat(height);
  // The baseline is the button's bottom edge, and its minimum content is held to 64 pt even for a
  // long label.
  return answer(c, W, H, std::min(W, 64 * kPt), H, false);
}

// Measures each line by itself, without a limit, and keeps the greatest width and the greatest
// single height, not their sum. The baseline stays 0, so callers take only width and height; one
// failed line voids the whole pass.
std::optional<LeafMeasurer::Measured> LeafMeasurer::line_pass(TextMeasurement& object) {
  const std::string_view text = in_.text ? std::string_view(in_.text->text) : std::string_view();
  Measured widest;
  std::size_t start = 0;
  // A line feed at the very end starts no further line, and empty text answers zeros without a
  // measurement.
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    TextMeasure m = object.measure_unconstrained(line, in_.style);
    if (m.status == TextMeasure::Status::Failed || !valid(m.width, m.height, m.baseline))
      return std::nullopt;
    raise_precise(m);
    widest.width = std::max(widest.width, m.width);
    widest.height = std::max(widest.height, m.height);
    start = end + 1;
  }
  return widest;
}

bool LeafMeasurer::runs_differ_in_style() const {
  return std::any_of(in_.runs.begin(), in_.runs.end(), [&](const MeasuredRun& r) {
    // A bytewise comparison works because the record's fields fill all its 24 bytes, leaving no
    // padding with stray values. A new field must keep that true.
    return std::memcmp(&r.style, &in_.style, sizeof(TextStyleRecord)) != 0;
  });
}

// Runs in differing styles, each measured in its own. Unconstrained, the
// runs' pieces sit side by side on lines split at line feeds (a carriage
// return before one is dropped, a final one starts no line): a line's
// pieces add up their widths and its tallest piece gives its height and
// baseline; the widest line gives the width, the lines' heights add up and
// the first line gives the baseline. When that does not fit the width,
// each run is wrapped to it on lines of its own (their heights add up, the
// first run gives the baseline).
LeafMeasure LeafMeasurer::styled_runs(const LeafConstraint& c, TextMeasurement& object) {
  auto measured = [](TextMeasure t) -> std::optional<Measured> {
    if (t.status == TextMeasure::Status::Failed || !valid(t.width, t.height, t.baseline))
      return std::nullopt;
    raise_precise(t);
    return Measured{t.width, t.height, t.baseline};
  };
  // This also runs for a definite width, because the natural width decides below whether the runs
  // need wrapping at all.
  if (!unconstrained_cache_) {
    if (in_.counter) *in_.counter += 2;
    Unconstrained u;
    for (const MeasuredRun& run : in_.runs) {
      const MinContentMeasure least = object.measure_min_content(run.text, run.style);
      if (least.failed || !valid(least.width, least.height, least.baseline)) return failure();
      // The widest minimum wins and brings its own height and baseline along; on a tie the later
      // run is taken.
      if (least.width >= u.min_width) {
        u.min_width = least.width;
        u.min_height = least.height;
        u.min_baseline = least.baseline;
      }
    }
    struct Piece {
      std::string_view text;
      const TextStyleRecord* style;
    };
    std::vector<std::vector<Piece>> lines(1);
    for (const MeasuredRun& run : in_.runs) {
      const std::string_view text = run.text;
      // Runs continue the line that the run before left open: "ab\ncd" followed by "ef" gives the
      // lines "ab" and "cd" + "ef".
      for (std::size_t start = 0;;) {
        const std::size_t end = text.find('\n', start);
        std::string_view piece =
            text.substr(start, end == std::string_view::npos ? end : end - start);
        if (end != std::string_view::npos && !piece.empty() && piece.back() == '\r')
          piece.remove_suffix(1);
        lines.back().push_back({piece, &run.style});
        if (end == std::string_view::npos) break;
        lines.emplace_back();
        start = end + 1;
      }
    }
    const auto blank = [](const std::vector<Piece>& line) {
      return std::all_of(line.begin(), line.end(), [](const Piece& p) { return p.text.empty(); });
    };
    // Only one blank line is dropped, so "a\n" is one line high and "a\n\n" is two.
    if (lines.size() > 1 && blank(lines.back())) lines.pop_back();
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::int32_t tallest = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const std::vector<Piece>& line = lines[i];
      // A blank line is as tall as an empty text in its first piece's style.
      const bool empty = blank(line);
      Measured l;
      std::int64_t line_width = 0;
      for (const Piece& piece : line) {
        // Empty pieces beside visible ones are left out, so their style cannot make the line
        // taller.
        if (!empty && piece.text.empty()) continue;
        const std::optional<Measured> m =
            measured(object.measure_unconstrained(piece.text, *piece.style));
        if (!m) return failure();
        line_width += m->width;
        l.height = std::max(l.height, m->height);
        l.baseline = std::max(l.baseline, m->baseline);
        if (empty) break;
      }
      width = std::max(width, line_width);
      height += l.height;
      tallest = std::max(tallest, l.height);
      if (i == 0) u.size.baseline = l.baseline;
    }
    u.size.width = sat(width);
    u.size.height = sat(height);
    // The widest and the tallest line raise the minimum content as a text's
    // do.
    u.min_width = std::max(u.min_width, u.size.width);
    u.min_height = std::max(u.min_height, tallest);
    unconstrained_cache_ = u;
  }
  const Unconstrained& u = *unconstrained_cache_;
  if (!c.inline_definite) {
    keep_baseline(u.size.baseline);
    // The minimum width was raised to at least the natural width above, so this cap yields the
    // natural width itself.
    return answer(c, u.size.width, u.size.height, std::min(u.min_width, u.size.width),
                  u.size.baseline, true);
  }
  Measured m;
  if (width_cache_ && width_cache_->first == c.inline_size) {
    m = width_cache_->second;
  } else if (u.size.width <= c.inline_size) {
    // The lines fit side by side, so the natural size holds and no wrapped measurement is needed.
    m = u.size;
    width_cache_ = {c.inline_size, m};
  } else {
    if (in_.counter) ++*in_.counter;
    // The limit is one unit wider than the constraint, while the answer still reports the
    // constraint's width. Adding in 64 bits keeps the largest width from overflowing.
    const std::int32_t limit = sat(std::int64_t{c.inline_size} + 1);
    std::int64_t height = 0;
    for (std::size_t i = 0; i < in_.runs.size(); ++i) {
      const MeasuredRun& run = in_.runs[i];
      const std::optional<Measured> r =
          measured(object.measure_at_width(run.text, run.style, limit));
      if (!r) return failure();
      if (i == 0) m.baseline = r->baseline;
      height += r->height;
    }
    m.width = c.inline_size;
    m.height = sat(height);
    width_cache_ = {c.inline_size, m};
  }
  keep_baseline(m.baseline);
  return answer(c, c.inline_size, m.height, c.inline_size, m.baseline, false);
}

LeafMeasure LeafMeasurer::text(const LeafConstraint& c) {
  std::shared_ptr<TextMeasurement> object;
  if (in_.typography) object = *in_.typography->borrow();
  // Runs all in the node's own style measure as its joined text.
  if (object && runs_differ_in_style()) return styled_runs(c, *object);
  const LineSettings line = in_.line.value_or(LineSettings{});
  const bool estimate = object == nullptr;
  static const TextStats kEmpty;
  // The measurement object needs only the text, so unscanned statistics will do for it; the
  // estimate needs the line counts and goes through estimate_stats.
  const TextStats& stats = estimate ? estimate_stats() : in_.text ? *in_.text : kEmpty;

  if (c.inline_definite) {
    Measured m;
    if (width_cache_ && width_cache_->first == c.inline_size) {
      m = width_cache_->second;
    } else {
      if (in_.counter) ++*in_.counter;
      const std::int32_t limit = sat(std::int64_t{c.inline_size} + 1);
      if (estimate) {
        const std::optional<StatsEstimate> e =
            estimate_text(stats, in_.style.font_size, line, limit);
        if (e && e->overflow) return failure();
        // Text without lines gives no estimate and keeps the zero size, which passes as valid.
        if (e) m = {e->width, e->height, e->baseline};
      } else {
        TextMeasure t = object->measure_at_width(stats.text, in_.style, limit);
        if (t.status == TextMeasure::Status::Failed || !valid(t.width, t.height, t.baseline))
          return failure();
        raise_precise(t);
        m = {t.width, t.height, t.baseline};
        // Raises the height to that of the tallest single line. If the pass fails, the first
        // measurement stands alone.
        if (const std::optional<Measured> lines = line_pass(*object))
          m.height = std::max(m.height, lines->height);
      }
      // Estimates are checked only here: a negative font size gives a negative baseline and fails.
      if (!valid(m.width, m.height, m.baseline)) return failure();
      width_cache_ = {c.inline_size, m};
    }
    keep_baseline(m.baseline);
    return answer(c, c.inline_size, m.height, c.inline_size, m.baseline, false);
  }

  Unconstrained u;
  if (unconstrained_cache_) {
    u = *unconstrained_cache_;
  } else {
    if (in_.counter) *in_.counter += 2;
    if (estimate) {
      const std::optional<StatsEstimate> wide =
          estimate_text(stats, in_.style.font_size, line, kMax);
      // At limit 0 wrapping text gets one character per row, so without a line cap a five-letter
      // word at size 1024 has minimum width 0 and height 5120.
      const std::optional<StatsEstimate> narrow =
          estimate_text(stats, in_.style.font_size, line, 0);
      if ((wide && wide->overflow) || (narrow && narrow->overflow)) return failure();
      if (wide) u.size = {wide->width, wide->height, wide->baseline};
      if (narrow) {
        u.min_width = narrow->width;
        u.min_height = narrow->height;
        u.min_baseline = narrow->baseline;
      }
    } else {
      TextMeasure t = object->measure_unconstrained(stats.text, in_.style);
      if (t.status == TextMeasure::Status::Failed || !valid(t.width, t.height, t.baseline))
        return failure();
      raise_precise(t);
      u.size = {t.width, t.height, t.baseline};
      const MinContentMeasure m = object->measure_min_content(stats.text, in_.style);
      if (m.failed || !valid(m.width, m.height, m.baseline)) return failure();
      u.min_width = m.width;
      u.min_height = m.height;
      u.min_baseline = m.baseline;
      // The widest line raises the minimum width too, so measured text does not report less than
      // its longest line unless answer caps it at the natural width.
      if (const std::optional<Measured> lines = line_pass(*object)) {
        u.size.width = std::max(u.size.width, lines->width);
        u.min_width = std::max(u.min_width, lines->width);
        u.size.height = std::max(u.size.height, lines->height);
        u.min_height = std::max(u.min_height, lines->height);
      }
    }
    if (!valid(u.size.width, u.size.height, u.size.baseline) ||
        !valid(u.min_width, u.min_height, u.min_baseline))
      return failure();
    // Stored only after all checks, so a failure is not remembered and the next call measures
    // again.
    unconstrained_cache_ = u;
  }
  keep_baseline(u.size.baseline);
  return answer(c, u.size.width, u.size.height, u.min_width, u.size.baseline, true);
}

LeafMeasure LeafMeasurer::replaced(const LeafConstraint& c) {
  const std::optional<SizeHint>& hint = in_.hint;
  const bool nan_hint = hint && (std::isnan(hint->first) || std::isnan(hint->second));
  auto with_ratio = [&](LeafMeasure m) {
    // A zero height gives no ratio, which also keeps the division defined.
    if (hint && hint->second != 0) {
      m.kind = LeafMeasure::Kind::NaturalRatio;
      m.ratio = static_cast<double>(hint->first) / hint->second;
    }
    return m;
  };
  switch (in_.kind) {
    case 12: {
      if (!hint) return answer(c, 0, 0, 0, std::nullopt, false);
      if (nan_hint) return failure();
      // A default constraint goes in here because normalize_leaf_answer applies c afterwards, with
      // the ratio at hand as well as the sizes.
      LeafMeasure m = with_ratio(answer({}, rounded_units(hint->first), rounded_units(hint->second),
                                        0, std::nullopt, false));
      const std::optional<LeafMeasure> resolved = normalize_leaf_answer(m, c);
      return resolved ? *resolved : failure();
    }
    case 23:
      // Without a hint this kind falls through to the default size below and gets no ratio.
      if (hint) {
        if (nan_hint) return failure();
        const std::int32_t w = rounded_units(hint->first);
        const std::int32_t h = rounded_units(hint->second);
        return with_ratio(answer(c, w, h, 0, std::nullopt, false));
      }
      [[fallthrough]];
    case 14:
    case 25: {
      // Kinds 14 and 25 take only the ratio from a hint: 400 by 200 still answers 300 by 150 pt,
      // with ratio 2.
      LeafMeasure m = answer(c, 300 * kPt, 150 * kPt, 0, std::nullopt, false);
      return in_.kind == 23 ? m : with_ratio(m);
    }
    default: {  // 26
      if (nan_hint) return failure();
      const std::int32_t w = hint ? rounded_units(hint->first) : 0;
      const std::int32_t h = hint ? rounded_units(hint->second) : 0;
      LeafMeasure m = answer(c, w, h, 0, std::nullopt, hint.has_value());
      // Both sides must be above zero for a ratio here, a stricter test than with_ratio makes.
      // Without a hint the size is zero and does not count as natural.
      if (hint && hint->first > 0 && hint->second > 0) {
        m.kind = LeafMeasure::Kind::NaturalRatio;
        m.ratio = static_cast<double>(hint->first) / hint->second;
      }
      return m;
    }
  }
}

}  // namespace telso
