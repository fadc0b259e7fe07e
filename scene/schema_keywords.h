// The scene schema's keywords and tokens: the codes scene records carry for
// what authors write, and the names behind the codes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "support/result.h"

namespace telso {

inline constexpr std::uint8_t kUnknownKeyword = 255;
inline constexpr std::uint16_t kNoSchemaSlot = 0xFFFF;

// none 0, top 1, right 2, bottom 3, left 4, start 5, end 6; else 255.
std::uint8_t edge_keyword_code(std::string_view text);
// `code` must be one of the edge codes.
std::string_view edge_keyword_name(std::uint8_t code);
// none 0, top 0x1 ... end 0x20; any other code all six bits.
std::uint8_t edge_bit(std::uint8_t code);

struct EdgeList {
  bool valid = false;
  std::uint8_t bits = 0;
  friend bool operator==(const EdgeList&, const EdgeList&) = default;
};
// Edges separated by ASCII white space, each named once; `none` only alone.
EdgeList parse_edge_list(std::string_view text);

// automatic 0, soft 1, hard 2, none 3; else 255.
std::uint8_t edge_effect_code(std::string_view text);

support::Result<std::uint8_t, std::string> parse_keyboard_token(std::string_view text);
// Matched after ASCII lower-casing.
support::Result<std::uint8_t, std::string> parse_command_keyword(std::string_view text);

// Degrees from a number with an optional unit (deg, grad, rad, turn), when
// valid and finite.
std::optional<float> parse_angle_degrees(std::string_view text);

std::uint16_t schema_slot(std::uint16_t id);
std::string_view layout_property_names(std::uint8_t id);

// With `flag` 0, soft hyphens become combining grapheme joiners so that the
// host keeps the word unbroken; otherwise the text as it is.
std::string replace_soft_hyphens(std::string_view text, std::uint8_t flag);

// The symbol the host draws for an icon name, or none.
std::optional<std::string> resolve_icon_name(std::string_view text);

}  // namespace telso
