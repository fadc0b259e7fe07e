/*
 * Turns a mount's text, computed style and attributed runs, or a button's label, into a
 * LeafMeasurer plus the baseline cell that the measurer shares with its reader. Both builders
 * start from shared_inputs, fill in the rest of the MeasurerInputs and move them into the measurer
 * at the end. For text the order matters: the parent style is complete before any run inherits
 * from it, and the runs then replace the text prepared earlier. Text records made here carry no
 * line statistics.
 */
#include "engine/core-layout/leaf/text_measurer_build.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <string>
#include <variant>

#include "engine/core-layout/convert/style_conversion.h"
#include "engine/core-layout/leaf/label_text.h"
#include "engine/core-layout/lib/core_layout_driver.h"
#include "engine/core/style_ir/style_value_kinds.h"
#include "engine/core/text_runs.h"

namespace telso {

namespace {

constexpr std::uint16_t kEntryLineClamp = 0x8000 | 59;
constexpr std::uint16_t kEntryWhiteSpace = 0x8000 | 60;
constexpr std::string_view kZeroWidthSpace = "\xE2\x80\x8B";

// An empty string gives a null pointer rather than an empty record, so the pointer must be tested
// before the text is read.
std::shared_ptr<const TextStats> plain_text(std::string text) {
  if (text.empty()) return nullptr;
  auto stats = std::make_shared<TextStats>();
  stats->text = std::move(text);
  return stats;
}

// The computed keyword (1 uppercase, 2 lowercase, 3 capitalize) in the
// case transform's numbering (1 lower, 2 upper, 3 capitalize).
std::uint32_t case_transform(std::uint16_t keyword) {
  switch (keyword) {
    case 1:
      return 2;
    case 2:
      return 1;
    default:
      return keyword;
  }
}

// An entry that is missing or of another kind leaves the default 0. Letter spacing is not read
// from the style and stays 0.
LineSettings line_settings(const ComputedStyle& style) {
  LineSettings line;
  if (const StyleValue* w = style_entry(style, kEntryWhiteSpace);
      w && is_kind(*w, StyleKind::Keyword))
    line.white_space = static_cast<std::uint8_t>(w->payload);
  if (const StyleValue* c = style_entry(style, kEntryLineClamp);
      c && is_kind(*c, StyleKind::Integer))
    line.max_lines = c->first;
  return line;
}

// Clamped while still a double, because casting an out-of-range value to a 32-bit integer is
// undefined. 12.5 points become 800 units.
std::int32_t points_to_units(float points) {
  const double v = std::round(static_cast<double>(points) * 64.0);
  return static_cast<std::int32_t>(std::clamp(v, -2147483648.0, 2147483647.0));
}

}  // namespace

TextStyleRecord run_text_style(const AttributedRun& run, const TextStyleRecord& parent) {
  TextStyleRecord r = parent;
  if (run.line_height && std::isfinite(*run.line_height) && *run.line_height > 0.0f)
    r.line_height_bits = std::bit_cast<std::uint32_t>(*run.line_height);
  if (run.font_family != 0 || run.family_flags != 0) r.font_family = run.font_family;
  // Unlike the other fields, the size has no fallback to the parent: a run's 0 is taken as 0.
  r.font_size = points_to_units(run.font_size);
  r.font_size_points = run.font_size;
  if (run.font_weight != 0) r.font_weight = run.font_weight;
  return r;
}

namespace {

MeasurerInputs shared_inputs(CoreLayoutDriver& driver) {
  MeasurerInputs in;
  in.typography = driver.typography_cell();
  in.counter = driver.measurement_counter();
  in.baseline_cell = std::make_shared<std::int32_t>(0);
  return in;
}

}  // namespace

std::string transformed_text(const ComputedStyle& style, std::string_view text) {
  const StyleValue* t = style_entry(style, kEntryTextTransform);
  if (!t || !is_kind(*t, StyleKind::Keyword) || t->payload == 0) return std::string(text);
  // The answer is either a new string or a view; the view is copied, so the caller owns the result
  // in both cases.
  auto changed = transform_text_case(text, case_transform(t->payload));
  return std::holds_alternative<std::string>(changed)
             ? std::get<std::string>(std::move(changed))
             : std::string(std::get<std::string_view>(changed));
}

BuiltMeasurer build_text_measurer(CoreLayoutDriver& driver, std::uint32_t kind,
                                  const ComputedStyle& style, std::shared_ptr<const TextStats> text,
                                  bool state, const std::vector<AttributedRun>* runs) {
  MeasurerInputs in = shared_inputs(driver);
  in.kind = kind;
  in.text = std::move(text);
  if (kind == 1 || kind == 4) {
    if (const StyleValue* t = style_entry(style, kEntryTextTransform);
        t && is_kind(*t, StyleKind::Keyword) && t->payload != 0) {
      // Statistics in the old record describe the untransformed text, so they are left behind with
      // it.
      in.text = plain_text(
          transformed_text(style, in.text ? std::string_view(in.text->text) : std::string_view()));
    }
  }
  in.style = text_style_record(style, kind);
  // Set before the runs are read, so that each run inherits the flag through in.style.
  if (state) in.style.flags = static_cast<std::uint8_t>(in.style.flags | 0x40);
  if ((kind == 1 || kind == 4) && runs && !runs->empty()) {
    // Measured from the runs: their texts joined, each in its own style.
    std::string joined;
    for (const AttributedRun& run : *runs) {
      MeasuredRun measured{transformed_text(style, run.text), run_text_style(run, in.style)};
      joined += measured.text;
      in.runs.push_back(std::move(measured));
    }
    in.text = plain_text(std::move(joined));
  }
  if (kind == 5) {
    const StyleValue* sizing = style_entry(style, kEntryFieldSizing);
    if (sizing && is_kind(*sizing, StyleKind::Keyword) && sizing->payload == 1) {
      // Measured as text; a final empty line needs a character to be
      // measured at all.
      in.kind = 1;
      // The style was already built for kind 5 and is kept; only the measuring kind changes. An
      // empty field becomes a lone zero-width space, so in.text is not null after this branch.
      std::string field = in.text ? in.text->text : std::string();
      if (field.empty() || field.back() == '\n') field.append(kZeroWidthSpace);
      in.text = plain_text(std::move(field));
    }
  }
  if (driver.typography_attached()) in.line = line_settings(style);
  BuiltMeasurer built;
  // Copied before the move below empties `in`; the measurer and the report then hold the same
  // cell.
  built.report = in.baseline_cell;
  built.measurer = std::make_shared<LeafMeasurer>(std::move(in));
  return built;
}

BuiltMeasurer build_button_measurer(CoreLayoutDriver& driver, CoreId button,
                                    const ComputedStyle& style,
                                    std::optional<SizeHint> descendant_size) {
  std::string label;
  std::optional<TextStyleRecord> metrics;
  std::optional<CoreId> found;
  collect_label_text(driver, button, label, metrics, found);
  MeasurerInputs in = shared_inputs(driver);
  in.kind = 3;
  in.text = plain_text(std::move(label));
  in.style = metrics ? *metrics : text_style_record(style, 3);
  // A size given without a found descendant is ignored.
  if (found) in.hint = descendant_size;
  in.button = {static_cast<std::uint8_t>(style.key_17 != 2 ? 1 : 0), 1, 1};
  BuiltMeasurer built;
  built.report = in.baseline_cell;
  built.measurer = std::make_shared<LeafMeasurer>(std::move(in));
  return built;
}

}  // namespace telso
