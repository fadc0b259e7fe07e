// The overlay setters and apply functions that computed paint values name:
// each writes one field of a node's PaintOverlay from arguments A and B.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/paint_value.h"

namespace telso {

namespace paint_setters {

// Colours by paint class: A is the light/dark pair, B the side index.
void background(PaintOverlay&, std::uint64_t a, std::uint64_t b, CoreCallContext&);
void tint(PaintOverlay&, std::uint64_t a, std::uint64_t b, CoreCallContext&);
void tint_current_colour(PaintOverlay&, std::uint64_t a, std::uint64_t b, CoreCallContext&);
void accent(PaintOverlay&, std::uint64_t a, std::uint64_t b, CoreCallContext&);
void accent_automatic(PaintOverlay&, std::uint64_t a, std::uint64_t b, CoreCallContext&);
void glass_tint(PaintOverlay&, std::uint64_t a, std::uint64_t b, CoreCallContext&);
void press_background(PaintOverlay&, std::uint64_t a, std::uint64_t b, CoreCallContext&);
void side_colour(PaintOverlay&, std::uint64_t a, std::uint64_t b, CoreCallContext&);
// A's low half the integer, its high half the presence.
void z_index(PaintOverlay&, std::uint64_t a, std::uint64_t b, CoreCallContext&);
// Numbers: A's low half is a 32-bit float.
void opacity(PaintOverlay&, std::uint64_t a, std::uint64_t b, CoreCallContext&);
void press_opacity(PaintOverlay&, std::uint64_t a, std::uint64_t b, CoreCallContext&);
void press_opacity_target(PaintOverlay&, std::uint64_t a, std::uint64_t b, CoreCallContext&);
void scale(PaintOverlay&, std::uint64_t a, std::uint64_t b, CoreCallContext&);
void press_scale(PaintOverlay&, std::uint64_t a, std::uint64_t b, CoreCallContext&);
// A pair of 32-bit values, first in the low half.
void translate(PaintOverlay&, std::uint64_t a, std::uint64_t b, CoreCallContext&);
void translate_percent(PaintOverlay&, std::uint64_t a, std::uint64_t b, CoreCallContext&);
void translate_z(PaintOverlay&, std::uint64_t a, std::uint64_t b, CoreCallContext&);
void scroll_edge_effect(PaintOverlay&, std::uint64_t a, std::uint64_t b, CoreCallContext&);
void scroll_edge_hidden(PaintOverlay&, std::uint64_t a, std::uint64_t b, CoreCallContext&);
// Both floats of corner B.
void corner_radius(PaintOverlay&, std::uint64_t a, std::uint64_t b, CoreCallContext&);
// A radius in rem times the root font size of the call.
void corner_radius_rem(PaintOverlay&, std::uint64_t a, std::uint64_t b, CoreCallContext&);
// Circle radius, stroke width or stroke opacity by B (0, 1, 2).
void shape_number(PaintOverlay&, std::uint64_t a, std::uint64_t b, CoreCallContext&);
void colour_scheme(PaintOverlay&, std::uint64_t a, std::uint64_t b, CoreCallContext&);
void object_fit(PaintOverlay&, std::uint64_t a, std::uint64_t b, CoreCallContext&);

// The apply function of a shadow list (ComputedValue kind 4): the operand's
// shared payload is a std::vector<Shadow>.
void apply_shadows(const PaintOperand& operand, PaintOverlay& overlay);

}  // namespace paint_setters

// The root font size of a call in points: the float when set, else the
// 1/64-point size.
float root_font_points(const CoreCallContext& context);

}  // namespace telso
