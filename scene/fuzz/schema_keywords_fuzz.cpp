// The schema's text parsers from arbitrary bytes: edge lists, keyboard and
// command tokens, angles, icon names and soft hyphens never read past the
// text, and answer what their rules allow.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "scene/schema_keywords.h"
#include "support/check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const telso::EdgeList edges = telso::parse_edge_list(text);
  support::expect(!edges.valid || edges.bits <= 0x3F, "edge bits within the six edges");
  const std::uint8_t edge = telso::edge_keyword_code(text);
  if (edge != telso::kUnknownKeyword)
    support::expect(telso::edge_keyword_name(edge) == text, "an edge code names its keyword");
  (void)telso::edge_effect_code(text);
  (void)telso::parse_keyboard_token(text);
  (void)telso::parse_command_keyword(text);
  if (const auto degrees = telso::parse_angle_degrees(text))
    support::expect(std::isfinite(*degrees), "an angle is finite");
  (void)telso::resolve_icon_name(text);
  const std::string replaced = telso::replace_soft_hyphens(text, 0);
  support::expect(replaced.size() == text.size(), "a joiner takes a soft hyphen's two bytes");
  return 0;
}
