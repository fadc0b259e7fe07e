/*
 * Unpacks the two 64-bit arguments of a computed paint value and stores the result in a
 * PaintOverlay. setter_operand packs those words low half first, and low_float and halves undo
 * that packing. The setters share one signature so that an operand can hold one as its setter, and
 * arguments without a use stay unnamed. apply_shadows takes the whole operand instead, since its
 * list travels in the shared payload.
 */
#include "engine/core-plan/paint/paint_setters.h"

#include <bit>
#include <memory>

#include "engine/core/core_state.h"
#include "support/check.h"

namespace telso {
namespace {

float low_float(std::uint64_t a) {
  return std::bit_cast<float>(static_cast<std::uint32_t>(a));
}
std::pair<std::uint32_t, std::uint32_t> halves(std::uint64_t a) {
  return {static_cast<std::uint32_t>(a), static_cast<std::uint32_t>(a >> 32)};
}

}  // namespace

// A stated size of zero counts as not set and falls back to the whole number in 1/64 points: 1024
// * 0.015625 gives 16 points.
float root_font_points(const CoreCallContext& context) {
  const auto& font = context.core.seam.root_font;
  const float stated = std::bit_cast<float>(font[1]);
  if (stated != 0.0f) return stated;
  return static_cast<float>(font[0]) * 0.015625f;
}

namespace paint_setters {

void background(PaintOverlay& o, std::uint64_t a, std::uint64_t, CoreCallContext&) {
  o.background = a;
}
void tint(PaintOverlay& o, std::uint64_t a, std::uint64_t, CoreCallContext&) {
  o.tint_state = 1;
  o.tint = a;
}
// Resets the state alone; o.tint keeps its last colour, so that word has meaning only together
// with tint_state.
void tint_current_colour(PaintOverlay& o, std::uint64_t, std::uint64_t, CoreCallContext&) {
  o.tint_state = 0;
}
void accent(PaintOverlay& o, std::uint64_t a, std::uint64_t, CoreCallContext&) {
  o.accent_state = 2;
  o.accent = a;
}
void accent_automatic(PaintOverlay& o, std::uint64_t, std::uint64_t, CoreCallContext&) {
  o.accent_state = 0;
}
void glass_tint(PaintOverlay& o, std::uint64_t a, std::uint64_t, CoreCallContext&) {
  o.glass_tint = a;
}
void press_background(PaintOverlay& o, std::uint64_t a, std::uint64_t, CoreCallContext&) {
  o.press_background = a;
}
void side_colour(PaintOverlay& o, std::uint64_t a, std::uint64_t b, CoreCallContext&) {
  o.side_colours.at(static_cast<std::uint32_t>(b)) = a;
}
void z_index(PaintOverlay& o, std::uint64_t a, std::uint64_t, CoreCallContext&) {
  const auto [value, present] = halves(a);
  // Presence must be exactly 1. A = 0x00000001FFFFFFFF stores -1, while a high half of 0 clears
  // the index whatever the low half holds.
  if (present == 1) {
    o.z_index = static_cast<std::int32_t>(value);
  } else {
    o.z_index.reset();
  }
}
void opacity(PaintOverlay& o, std::uint64_t a, std::uint64_t, CoreCallContext&) {
  o.opacity = low_float(a);
}
void press_opacity(PaintOverlay& o, std::uint64_t a, std::uint64_t, CoreCallContext&) {
  o.press_opacity = low_float(a);
}
void press_opacity_target(PaintOverlay& o, std::uint64_t a, std::uint64_t, CoreCallContext&) {
  o.press_opacity_target = low_float(a);
}
void scale(PaintOverlay& o, std::uint64_t a, std::uint64_t, CoreCallContext&) {
  o.scale = low_float(a);
}
void press_scale(PaintOverlay& o, std::uint64_t a, std::uint64_t, CoreCallContext&) {
  o.press_scale = low_float(a);
}
void translate(PaintOverlay& o, std::uint64_t a, std::uint64_t, CoreCallContext&) {
  o.translate = halves(a);
}
void translate_percent(PaintOverlay& o, std::uint64_t a, std::uint64_t, CoreCallContext&) {
  o.translate_percent = halves(a);
}
void translate_z(PaintOverlay& o, std::uint64_t a, std::uint64_t, CoreCallContext&) {
  o.translate_z = a;
}
void scroll_edge_effect(PaintOverlay& o, std::uint64_t a, std::uint64_t, CoreCallContext&) {
  o.scroll_edge_effect = a;
}
void scroll_edge_hidden(PaintOverlay& o, std::uint64_t a, std::uint64_t, CoreCallContext&) {
  o.scroll_edge_hidden = static_cast<std::uint8_t>(a);
}
void corner_radius(PaintOverlay& o, std::uint64_t a, std::uint64_t b, CoreCallContext&) {
  const float r = low_float(a);
  o.corner_radii.at(static_cast<std::uint32_t>(b)) = {r, r};
}
// The product is taken when the setter runs, so the stored radius follows the root font size of
// that call: 1.5 rem at 16 points stores 24 for both floats.
void corner_radius_rem(PaintOverlay& o, std::uint64_t a, std::uint64_t b, CoreCallContext& c) {
  const float r = low_float(a) * root_font_points(c);
  o.corner_radii.at(static_cast<std::uint32_t>(b)) = {r, r};
}
void shape_number(PaintOverlay& o, std::uint64_t a, std::uint64_t b, CoreCallContext&) {
  // B is tested as a full 64-bit word and indexes a plain array below, so the check has to come
  // first.
  support::expect(b < 3, "shape number index below 3");
  float* slots[] = {&o.circle_radius, &o.stroke_width, &o.stroke_opacity};
  *slots[b] = low_float(a);
}
void colour_scheme(PaintOverlay& o, std::uint64_t a, std::uint64_t, CoreCallContext&) {
  o.colour_scheme = static_cast<std::uint8_t>(a);
}
void object_fit(PaintOverlay& o, std::uint64_t a, std::uint64_t, CoreCallContext&) {
  o.object_fit = a;
}

// The cast relies on the payload being a std::vector<Shadow>. The list is copied, which leaves the
// shared one untouched, and a null payload empties the overlay's shadows.
void apply_shadows(const PaintOperand& operand, PaintOverlay& overlay) {
  const auto* list = static_cast<const std::vector<Shadow>*>(operand.shared.get());
  overlay.shadows = list != nullptr ? *list : std::vector<Shadow>{};
}

}  // namespace paint_setters
}  // namespace telso
