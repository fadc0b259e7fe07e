// Style tokens and literal style values applied to a node's style: a token
// is looked up in the session's token maps, a literal is parsed for its
// property, and either is applied as a value or as an unset.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/computed_style.h"
#include "engine/core/core_status.h"
#include "plan/value.h"

namespace telso {

inline constexpr std::uint8_t kStyleValueClass = 5;

// How a parsed value is applied.
enum class StyleValueForm : std::uint8_t {
  Value = 0,
  Unset = 1,
  // 2..9 are forms no literal may take; 10 and above are forms this
  // engine does not support, applied as an unset with a warning.
  FirstRefused = 2,
  FirstUnsupported = 10,
};

struct ParsedStyleValue {
  std::uint8_t value_class = kStyleValueClass;
  std::uint8_t form = 0;  // a StyleValueForm, or an unsupported form number
  StyleValue value;
  std::string text;  // the source text, for warnings
};

struct StyleTokenMaps {
  std::map<std::uint64_t, ParsedStyleValue> numbers;  // by the Number's bit pattern
  std::map<std::string, ParsedStyleValue, std::less<>> texts;
  std::optional<ParsedStyleValue> default_entry;  // for the empty optional
};

// The style code's side: a node's style for one property.
class NodeStyleTarget {
 public:
  virtual ~NodeStyleTarget() = default;
  virtual CoreStatus apply(StyleKey key, const StyleValue& value) = 0;
  virtual CoreStatus unset(StyleKey key) = 0;
};

struct StyleApplication {
  NodeStyleTarget& target;
  StyleKey key = 0;
  std::string_view view;               // the view's name, for warnings
  std::vector<std::string>& warnings;  // "view {view}: {text}"
};

// 27 for a token of another value kind or one the maps do not hold.
CoreStatus apply_style_token(const StyleTokenMaps& maps, const Value& token,
                             const StyleApplication& to);

// 27 for a class other than 5 or forms 2..9.
CoreStatus apply_style_value(const ParsedStyleValue& value, const StyleApplication& to);

// Parses the literal for `to.key` (the empty optional is an unset); 27 when
// the property refuses it.
CoreStatus apply_style_literal(const Value& literal, const StyleApplication& to);

}  // namespace telso
