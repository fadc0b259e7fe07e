/*
 * Prepares paragraphs for the host's text measurer and turns its answers into 1/64 pt integers,
 * with an estimate that needs no host. measure_runs flattens the runs, lets collapse_white_space
 * rewrite them and hands views of the result to the host in one call. estimate_text_box stands
 * apart: it works from code point counts and a column width derived from the line height.
 * attach_layout_driver configures a driver before placing it in the core state.
 */
#include "engine/core/layout_session/text_measure.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

#include "support/check.h"

namespace telso {
namespace {

bool ascii_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

bool keeps_breaks(WhiteSpace m) {
  return m == WhiteSpace::PreWrap || m == WhiteSpace::PreLine || m == WhiteSpace::Pre;
}

bool collapses(WhiteSpace m) {
  return m == WhiteSpace::Normal || m == WhiteSpace::NoWrap || m == WhiteSpace::PreLine;
}

// A host value in points to 1/64 pt: none when negative, not a number or
// reaching 2^31 units.
std::optional<std::int32_t> host_sixty_fourths(float points) {
  // The cast below truncates, so the added half rounds to the nearest unit: 1.01 pt gives 65.14
  // and so 65.
  const double scaled = static_cast<double>(points) * 64.0 + 0.5;
  // A NaN makes both comparisons false, so writing them negated sends it to nullopt instead of
  // into an integer cast that cannot represent it.
  if (!(points >= 0.0f) || !(scaled < 2147483648.0)) return std::nullopt;
  return static_cast<std::int32_t>(scaled);
}

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so a three-byte character
// counts once.
std::size_t code_points(std::string_view text) {
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

}  // namespace

bool attach_layout_driver(CoreState& core, std::unique_ptr<LayoutDriver> driver, bool remeasure,
                          std::shared_ptr<TextMeasurement> typography) {
  // A null driver skips the setup and simply detaches the one in place.
  if (driver) {
    driver->set_button_mode(remeasure);
    driver->set_typography(std::move(typography));
    const StepAnswer font = driver->set_root_font(core.seam.root_font[0], core.seam.root_font[1]);
    support::expect(!font.failed, "an empty layout driver accepts the session root font");
    if (core.seam.environment && core.seam.environment->block) {
      // A fresh driver has nothing the metrics could contradict.
      (void)driver->set_environment(*core.seam.environment->block);
    }
  }
  std::unique_ptr<LayoutDriver> previous = std::exchange(core.layout.driver, std::move(driver));
  if (!previous) return false;
  core.layout.retired.insert(core.layout.retired.begin(), std::move(*previous).into_retired());
  return true;
}

std::optional<std::vector<std::string>> collapse_white_space(
    std::span<const std::string_view> texts, std::span<const WhiteSpace> modes) {
  support::expect(texts.size() == modes.size(), "a white-space mode for every run");
  if (std::none_of(texts.begin(), texts.end(), [](std::string_view t) {
        return std::any_of(t.begin(), t.end(), ascii_space);
      })) {
    return std::nullopt;
  }
  // The runs walked as one text: each byte with the run it belongs to.
  std::vector<std::pair<char, std::size_t>> chars;
  for (std::size_t r = 0; r < texts.size(); ++r) {
    for (char c : texts[r]) chars.emplace_back(c, r);
  }
  std::vector<std::string> out(texts.size());
  bool line_start = true;
  constexpr std::size_t kNone = SIZE_MAX;
  std::size_t pending = kNone;  // the run where pending white space began
  for (std::size_t i = 0; i < chars.size(); ++i) {
    const auto [c, r] = chars[i];
    const WhiteSpace mode = modes[r];
    // A kept break also discards white space pending before it, and line_start drops what follows,
    // so "a \n b" under PreLine becomes "a\nb".
    if ((c == '\n' || c == '\r') && keeps_breaks(mode)) {
      // CR LF is one line break.
      if (c == '\r' && i + 1 < chars.size() && chars[i + 1].first == '\n') ++i;
      out[r].push_back('\n');
      line_start = true;
      pending = kNone;
      continue;
    }
    if (ascii_space(c) && collapses(mode)) {
      // The single space goes to the run where the white space began: the runs "a " and " b" come
      // out as "a " and "b".
      if (!line_start && pending == kNone) pending = r;
      continue;
    }
    if (pending != kNone) {
      out[pending].push_back(' ');
      pending = kNone;
    }
    out[r].push_back(c);
    line_start = false;
  }
  // White space still pending here is dropped, so collapsible space at the end of the text leaves
  // no trace.
  return out;
}

MeasureResult measure_runs(HostTextMeasurer& host, const MeasureParagraph& paragraph, float width,
                           bool measure_flag) {
  std::vector<std::string_view> texts;
  std::vector<WhiteSpace> modes;
  for (const StyledRun& run : paragraph.runs) {
    texts.push_back(run.text);
    modes.push_back(run.white_space);
  }
  // Has to outlive the host call, because input.runs holds views into these strings.
  const auto rewritten = collapse_white_space(texts, modes);
  MeasureInput input;
  input.sizing_mode = std::isinf(width) ? 1 : 0;
  input.width = std::isinf(width) ? 0.0f : width;
  input.paragraph = paragraph.style;
  input.line_limit = paragraph.line_limit;
  input.paragraph_metric = paragraph.metric;
  std::copy(paragraph.attributes, paragraph.attributes + 10, input.attributes);
  if (rewritten) {
    // After a rewrite the mode byte changes too: 2 and 4 become 4, and other values become 1. Mode
    // 2 also sets attributes[1], which has to happen before the byte is overwritten.
    std::uint8_t& mode = input.attributes[7];
    if (mode == 2) input.attributes[1] = 1;
    mode = (mode == 2 || mode == 4) ? 4 : 1;
  }
  for (std::size_t r = 0; r < paragraph.runs.size(); ++r) {
    input.runs.push_back(
        {rewritten ? std::string_view((*rewritten)[r]) : texts[r], paragraph.runs[r].style});
  }
  const TelsoTextMetrics raw = measure_flag ? host.measure_variant(input) : host.measure(input);
  MeasureResult result;
  result.raw = raw;
  const auto w = host_sixty_fourths(raw.width);
  const auto h = host_sixty_fourths(raw.height);
  const auto b = host_sixty_fourths(raw.baseline);
  // raw is already stored, so a failed result still carries the host's figures. A baseline greater
  // than the height is refused along with values out of range.
  if (!w || !h || !b || !(raw.height >= raw.baseline)) {
    result.status = CoreStatus::OutOfBounds;
    return result;
  }
  result.ok = true;
  result.width = *w;
  result.height = *h;
  result.baseline = *b;
  return result;
}

TextEstimate estimate_text_box(std::string_view text, const std::optional<EstimateFont>& font,
                               std::int32_t a, std::int32_t b) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int32_t>::min();
  const std::int64_t spacing = font ? font->spacing : 0;
  // Width of one column: half the line height plus the spacing, in 1/64 pt. A line height of 1280
  // with spacing 1 gives 640 + 64 = 704. The floor of 1 keeps the division by u below from
  // dividing by zero.
  const std::int64_t u = std::max<std::int64_t>(
      1, std::clamp<std::int64_t>(std::int64_t{a} / 2 + 64 * spacing, kMin, kMax));
  const WhiteSpace mode = font ? font->white_space : WhiteSpace::Normal;
  const auto is_space = [](char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; };
  std::int64_t lines = 0;
  std::int64_t columns = 0;
  const bool wrapping = mode != WhiteSpace::NoWrap && mode != WhiteSpace::Pre;
  if (mode == WhiteSpace::NoWrap) {
    std::int64_t count = 0;
    bool in_space = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
      const char c = text[i];
      if ((static_cast<unsigned char>(c) & 0xC0) == 0x80) continue;
      if (is_space(c)) {
        in_space = true;
        continue;
      }
      // A stretch of white space counts as one column, and only between other characters: " a  b "
      // gives 3.
      if (in_space && count > 0) ++count;
      in_space = false;
      ++count;
    }
    lines = 1;
    columns = count;
  } else {
    // A width smaller than one column, or a negative one, still yields one column per line.
    const std::int64_t per_line = mode == WhiteSpace::Pre
                                      ? std::numeric_limits<std::int64_t>::max()
                                      : std::max<std::int64_t>(1, std::int64_t{b} / u);
    std::size_t start = 0;
    while (true) {
      const std::size_t end = text.find('\n', start);
      const std::string_view line =
          text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
      const std::int64_t n = static_cast<std::int64_t>(code_points(line));
      // Rounded up without forming n + per_line, which overflows for pre's unlimited lines.
      const std::int64_t filled = std::max<std::int64_t>(n, 1);
      // Ten code points at four per line fill 2 lines plus 1 for the rest, 3 in all. An empty line
      // counts as one, so a trailing '\n' adds a line.
      lines += filled / per_line + (filled % per_line != 0 ? 1 : 0);
      // Holding lines within 32 bits means that lines * a below cannot overflow 64 bits.
      if (lines > kMax) return {};
      columns = std::max(columns, std::min(n, per_line));
      if (end == std::string_view::npos) break;
      start = end + 1;
    }
  }
  // Caps the height only; columns still reflects the lines past the limit.
  if (font && font->max_lines != 0) lines = std::min<std::int64_t>(lines, font->max_lines);
  std::int64_t width = columns * u;
  const std::int64_t height = lines * a;
  if (width > kMax || height > kMax || height < kMin) return {};
  // Matters when b is less than one column, where the forced single column would be wider than the
  // space.
  if (wrapping) width = std::min<std::int64_t>(width, b);
  return {true, static_cast<std::int32_t>(width), static_cast<std::int32_t>(height), a - a / 4};
}

}  // namespace telso
