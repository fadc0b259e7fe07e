/*
 * Builds a font record from a computed style, turning sizes in 1/64 point into points and settling
 * line height and weight through fallbacks.
 */
#include "engine/core/text_font.h"

#include <bit>

namespace telso {

TextRunFont resolve_line_height(const ComputedStyle& style, std::uint32_t run_flag) {
  TextRunFont font;
  font.size = style.font_size;
  font.size_points = style.precise_font_size != 0 ? style.precise_font_size
                                                  : static_cast<float>(style.font_size) / 64.0f;
  // As a float the all-ones pattern is a NaN, which equals nothing, itself included, so a reader
  // has to compare its bits to recognise normal.
  const float normal = std::bit_cast<float>(kNormalLineHeightBits);
  switch (style.line_height_kind) {
    case 4:
      font.line_height = normal;
      break;
    case 3:
      font.line_height = style.line_height;
      break;
    case 2:
      font.line_height = style.line_height * font.size_points;
      break;
    default:
      // A factor of 0 stands for normal here.
      font.line_height = style.line_height != 0 ? style.line_height * font.size_points : normal;
      break;
  }
  font.spacing = run_flag;
  font.weight = style.font_weight_again != 0 ? style.font_weight_again
                : style.font_weight != 0     ? style.font_weight
                                             : 400;
  font.key_54 = style.key_54;
  font.key_55 = style.key_55;
  font.flags = style.flags;
  return font;
}

}  // namespace telso
