// The keyword vocabularies of plan texts (control types, semantic tags,
// accessibility roles, paint property names, colours, lengths) and the small
// maps and predicates that read them.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "engine/core/computed_style.h"
#include "plan/capability.h"
#include "plan/plan.h"
#include "plan/value.h"

namespace telso {

// Progress controls (8, 9 with a start or value binding).
std::optional<MountKind> node_input_kind(const Plan& plan, const NodeRow& row);
// The other controls by their type: 27 to 34.
std::optional<MountKind> node_input_type(const Plan& plan, const NodeRow& row);
// Table parts by a view's semantic tag: 15 to 21.
std::optional<MountKind> table_part_kind(const Plan& plan, const NodeRow& row);

// The paint-property code of a style property name and its sub-index.
struct PaintProperty {
  uint8_t code = 255;
  uint8_t sub = 0;
  friend bool operator==(PaintProperty, PaintProperty) = default;
};
PaintProperty match_style_property(std::string_view name);

// Whether a text is an admitted value of a Prop capability (navigation bar
// keywords, accessibility roles); every other capability passes.
bool value_matches_keyword_list(Capability capability, std::string_view text);
bool is_accessibility_role(std::string_view word);

// Whether a LayoutStyle slot is one whose literal values layout reads itself.
bool style_property_in_literal_set(uint16_t slot);

// Whether a Call to `builtin` is accepted inside a style binding of `property`.
bool style_call_allowed(uint16_t property, uint8_t binding_kind, uint8_t opcode, uint8_t builtin);

// The colour literal text of a string id ("#rrggbb", "#rrggbbaa" or
// "light-dark(a, b)"); none for other texts and whenever `refuse` is set.
std::optional<std::string_view> colour_literal_of(const Plan& plan, StringId id, bool refuse);
bool is_colour_literal(std::string_view text);

bool is_grid_length(const Value& value);
bool is_px_text(const Value& value);
bool text_has_no_percent(const Value& value);
bool is_none_text(const Value& value);
bool is_not_flex_text(const Value& value);
bool is_column_direction_text(const Value& value);
void note_reverse_direction(bool& seen, const Value& value);
void note_text_match(bool& seen, std::string_view text, const Value& value);
bool text_is_not_theme_name(std::string_view text, const Plan& plan, const Value& value);
// Folds a value into the one keyword all values must agree on ("none" is neutral).
bool agree_on_keyword(std::optional<std::string>& agreed, const Value& value);
// The text unless it is empty after trimming or "unset", "inherit", "initial".
std::optional<std::string_view> non_keyword_text(const Value& value);

// The words of a length list: px, percent or invalid, one per call.
enum class LengthWord : uint8_t { Px = 0, Percent = 1, Invalid = 2 };
struct LengthWordCursor {
  std::string_view text;
  size_t position = 0;
};
std::optional<LengthWord> next_length_word(LengthWordCursor& cursor);

// A style value input: a number or a text.
struct StyleInput {
  bool is_number = false;
  double number = 0;
  std::string_view text;
};
// The style code's parser of a value for a layout slot, with an optional
// parse context; it answers the refused value (kind 255) for an input the
// property does not accept.
using StyleKeywordParser =
    std::function<StyleValue(uint16_t slot, const StyleInput& input, const void* context)>;

// A number or text parsed for a layout slot; other values are refused.
StyleValue parse_style_value_of(const StyleKeywordParser& parse, uint16_t slot, const Value& value,
                                const void* context);

// A style constant a hook's resolver answers for a value: a kind byte (255
// none) and a selector.
struct StyleConstant {
  uint8_t kind = 255;
  uint8_t selector = 0;
};
struct StyleHook {
  std::function<std::optional<StyleConstant>(uint32_t a, uint32_t b, const Value& value)> resolver;
  const void* context = nullptr;
  bool allow = false;
};
// Whether a value is accepted for a layout slot: parsed, or (with a hook)
// resolved to a constant the hook admits.
bool style_value_accepted(const StyleKeywordParser& parse, uint32_t a, uint32_t b, uint16_t slot,
                          const Value& value, const StyleHook* hook);

// The general float syntax of `is_px_text`: a sign, digits with an optional
// point, an optional exponent, or inf, infinity and nan in any case.
std::optional<double> parse_general_float(std::string_view text);
// The same syntax read as a correctly rounded 32-bit float (infinite and NaN included).
std::optional<float> parse_general_f32(std::string_view text);

}  // namespace telso
