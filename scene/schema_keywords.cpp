/*
 * Turns what a scene's author writes into codes and values, and edge codes back into words. Short
 * word lists are searched from the front, and the code is either the position or a stored number;
 * the icon tables are searched by halves and must be sorted. Text that fits nothing comes back as
 * 255, an invalid list, no value or an error that quotes it. The functions keep no state between
 * calls.
 */
#include "scene/schema_keywords.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "num/decimal.h"
#include "scene/schema_data.h"
#include "support/ascii_case.h"
#include "support/check.h"

namespace telso {
namespace {

using support::Err;

// The position is the code, so a word added or moved in the middle shifts the codes after it. Edge
// codes also decide the bits in edge_bit.
constexpr std::array<std::string_view, 7> kEdges = {"none", "top",   "right", "bottom",
                                                    "left", "start", "end"};
constexpr std::array<std::string_view, 4> kEffects = {"automatic", "soft", "hard", "none"};

struct Coded {
  std::string_view word;
  std::uint8_t code;
};
// Two words share code 2, so the code is stored beside the word and not taken from its position.
constexpr std::array<Coded, 9> kKeyboards = {{{"text", 0},
                                              {"none", 1},
                                              {"numeric", 2},
                                              {"number", 2},
                                              {"decimal", 3},
                                              {"tel", 4},
                                              {"email", 5},
                                              {"url", 6},
                                              {"search", 7}}};
// The words must be in lower case, because the text is lower-cased before the search.
constexpr std::array<Coded, 6> kCommands = {{{"show-modal", 1},
                                             {"close", 2},
                                             {"request-close", 3},
                                             {"show-popover", 4},
                                             {"hide-popover", 5},
                                             {"toggle-popover", 6}}};

// A list must stay shorter than 256 words, or a position could be taken for kUnknownKeyword.
template <std::size_t N>
std::uint8_t position_of(const std::array<std::string_view, N>& words, std::string_view text) {
  for (std::size_t i = 0; i < N; ++i)
    if (words[i] == text) return static_cast<std::uint8_t>(i);
  return kUnknownKeyword;
}

template <std::size_t N>
std::uint8_t code_of(const std::array<Coded, N>& words, std::string_view text) {
  for (const Coded& c : words)
    if (c.word == text) return c.code;
  return kUnknownKeyword;
}

constexpr bool is_space(char c) {
  return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

std::string_view trim_space(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

// Empty parts are kept so that later parts hold their positions: a||b gives a, an empty part and
// b, and empty text gives one empty part.
std::vector<std::string_view> split(std::string_view text, char at) {
  std::vector<std::string_view> parts;
  for (std::size_t from = 0;;) {
    const std::size_t to = text.find(at, from);
    parts.push_back(text.substr(from, to == std::string_view::npos ? to : to - from));
    if (to == std::string_view::npos) return parts;
    from = to + 1;
  }
}

template <std::size_t N>
const std::string_view* find_sorted(
    const std::array<std::pair<std::string_view, std::string_view>, N>& table,
    std::string_view key) {
  // The search needs the keys in ascending order. The result points into the table itself, and is
  // null when the key is not there.
  const auto it =
      std::lower_bound(table.begin(), table.end(), key,
                       [](const auto& entry, std::string_view k) { return entry.first < k; });
  return it != table.end() && it->first == key ? &it->second : nullptr;
}

// An icon given whole as icon|name|unused|rule:value|fallback.
std::optional<std::string> inline_icon(std::string_view text) {
  constexpr std::string_view kPrefix = "icon|";
  if (!text.starts_with(kPrefix)) return std::nullopt;
  const std::vector<std::string_view> parts = split(text.substr(kPrefix.size()), '|');
  // With the prefix gone, the name is part 0, the rule part 2 and the fallback part 3. So
  // icon|star|x|evenodd:M0|dot gives star, and the same text with an empty name gives dot.
  if (parts.size() < 4) return std::nullopt;
  const std::string_view rule = parts[2];
  if (const std::size_t colon = rule.find(':'); colon != std::string_view::npos) {
    const std::string_view value = rule.substr(colon + 1);
    if (rule.substr(0, colon) != "evenodd" || trim_space(value).empty() ||
        value.find(':') != std::string_view::npos)
      return std::nullopt;
  }
  if (parts[0].empty() && !parts[2].empty() && !parts[3].empty()) return std::string(parts[3]);
  return std::string(parts[0]);
}

}  // namespace

std::uint8_t edge_keyword_code(std::string_view text) {
  return position_of(kEdges, text);
}

std::string_view edge_keyword_name(std::uint8_t code) {
  support::expect(code < kEdges.size(), "an edge code");
  return kEdges[code];
}

std::uint8_t edge_bit(std::uint8_t code) {
  if (code == 0) return 0;
  // Code 3 gives 1 << 2, which is 4. Codes above 6, kUnknownKeyword among them, get the full mask
  // below.
  if (code <= 6) return static_cast<std::uint8_t>(1u << (code - 1));
  return 0x3F;
}

EdgeList parse_edge_list(std::string_view text) {
  std::vector<std::string_view> pieces;
  for (std::size_t i = 0; i < text.size();) {
    while (i < text.size() && is_space(text[i])) ++i;
    const std::size_t from = i;
    while (i < text.size() && !is_space(text[i])) ++i;
    if (i > from) pieces.push_back(text.substr(from, i - from));
  }
  // Empty text is invalid, unlike none, which is valid with no bits set.
  if (pieces.empty()) return {};
  std::uint8_t bits = 0;
  for (std::string_view piece : pieces) {
    const std::uint8_t code = edge_keyword_code(piece);
    if (code == kUnknownKeyword) return {};
    if (code == 0) {
      if (pieces.size() != 1) return {};
      continue;
    }
    const std::uint8_t bit = edge_bit(code);
    // A bit already set means the edge was named before, so top top is invalid, while top left
    // gives 1 | 8, which is 9.
    if (bits & bit) return {};
    bits |= bit;
  }
  return {true, bits};
}

std::uint8_t edge_effect_code(std::string_view text) {
  return position_of(kEffects, text);
}

support::Result<std::uint8_t, std::string> parse_keyboard_token(std::string_view text) {
  // The match is exact, so a token in capitals is refused here, unlike a command.
  const std::uint8_t code = code_of(kKeyboards, text);
  if (code == kUnknownKeyword)
    return Err{"keyboard `" + std::string(text) +
               "` has no UIKit meaning; use a token in scene/tables/scene.json"};
  return code;
}

support::Result<std::uint8_t, std::string> parse_command_keyword(std::string_view text) {
  // Only the search uses the lower-cased text; the error quotes the command as it was written.
  const std::uint8_t code = code_of(kCommands, support::ascii_lower(text));
  if (code == kUnknownKeyword)
    return Err{"command `" + std::string(text) +
               "` has no native presentation; use show-modal, close, request-close or a "
               "popover command"};
  return code;
}

std::optional<float> parse_angle_degrees(std::string_view text) {
  struct Unit {
    std::string_view suffix;
    float factor;
  };
  // The search takes the first suffix that fits, so grad must stand before rad: 100grad would
  // otherwise lose only rad and leave 100g. As it is, it gives 100 * 0.9, or 90 degrees.
  static constexpr std::array<Unit, 4> kUnits = {
      {{"deg", 1.0f}, {"grad", 0.9f}, {"rad", 57.2957763671875f}, {"turn", 360.0f}}};
  const std::string lower = support::ascii_lower(text);
  std::string_view number = lower;
  float factor = 1.0f;
  for (const Unit& unit : kUnits) {
    if (number.ends_with(unit.suffix)) {
      number.remove_suffix(unit.suffix.size());
      factor = unit.factor;
      break;
    }
  }
  const auto bits = parse_decimal_float(number, kFloat32Format);
  if (!bits) return std::nullopt;
  float value;
  // The parser returns the bit pattern of the float, not its value, so the bits are copied across;
  // a plain conversion would turn the pattern into a large number.
  const auto word = static_cast<std::uint32_t>(*bits);
  static_assert(sizeof value == sizeof word);
  std::memcpy(&value, &word, sizeof value);
  const float degrees = value * factor;
  // The product needs its own test, because a finite number can overflow when scaled: 1e38turn
  // passes the first test and fails the second.
  if (!std::isfinite(value) || !std::isfinite(degrees)) return std::nullopt;
  return degrees;
}

std::uint16_t schema_slot(std::uint16_t id) {
  constexpr std::array<std::uint16_t, 6> kRetired = {18, 38, 80, 127, 128, 253};
  // Ids that remain in use are their own slot: 37 gives 37, while 38 and 332 give kNoSchemaSlot.
  if (id > 331 || std::find(kRetired.begin(), kRetired.end(), id) != kRetired.end())
    return kNoSchemaSlot;
  return id;
}

std::string_view layout_property_names(std::uint8_t id) {
  // The id is used directly as the index, so the caller must pass one that the table covers.
  return schema_data::kPropertyNames[id];
}

std::string replace_soft_hyphens(std::string_view text, std::uint8_t flag) {
  constexpr std::string_view kSoftHyphen = "\xC2\xAD";
  constexpr std::string_view kJoiner = "\xCD\x8F";
  if (flag != 0 || text.find(kSoftHyphen) == std::string_view::npos) return std::string(text);
  std::string out;
  // Both sequences are two bytes long in UTF-8, so the result is exactly as long as the text.
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (text.substr(i, 2) == kSoftHyphen) {
      out += kJoiner;
      i += 2;
    } else {
      out += text[i++];
    }
  }
  return out;
}

std::optional<std::string> resolve_icon_name(std::string_view text) {
  if (auto given = inline_icon(text)) return given;
  // A name after sf/ is returned as written, without a look in the tables.
  if (text.starts_with("sf/")) return std::string(text.substr(3));
  std::string name(text);
  std::replace(name.begin(), name.end(), '.', '-');
  std::replace(name.begin(), name.end(), '_', '-');
  std::string_view canonical = name;
  // The tables are asked with dashes only, so arrow.up_left is looked up as arrow-up-left. An
  // alias is followed once, and its target must itself be a key of kIcons to give a symbol.
  if (const std::string_view* alias = find_sorted(schema_data::kIconAliases, canonical))
    canonical = *alias;
  if (const std::string_view* symbol = find_sorted(schema_data::kIcons, canonical))
    return std::string(*symbol);
  return std::nullopt;
}

}  // namespace telso
