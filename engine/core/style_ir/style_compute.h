// The cascade of one node: its rules filtered by its state, its inline
// entries on top, design tokens through the inherited token environment,
// relative sizes against the parent, the root font size and the session's
// text scaling, and the inherited groups of the parent.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/core/computed_style.h"
#include "engine/core/core_status.h"
#include "support/result.h"

namespace telso {

// One declared value: mode 0 a literal, 1 a literal that is not the node's
// own setting, 2 a token reference that falls back to the literal, 0xFFFF
// an empty declaration.
struct DeclaredValue {
  static constexpr std::uint16_t kLiteral = 0;
  static constexpr std::uint16_t kUnowned = 1;
  static constexpr std::uint16_t kToken = 2;
  static constexpr std::uint16_t kEmpty = 0xFFFF;
  std::uint16_t mode = kLiteral;
  std::uint16_t token_id = 0;
  StyleValue value;
};

struct VariantPair {
  std::uint16_t first = 0;
  std::uint16_t second = 0;
  friend bool operator==(const VariantPair&, const VariantPair&) = default;
};

// A conditional declaration. Key bit 15 set: a design-token definition of
// token key & 0x7FFF; else a StyleKey.
struct StyleRule {
  DeclaredValue declaration;
  std::uint16_t key = 0;
  std::uint16_t needs_variant = 0;
  VariantPair variant;
  std::array<std::uint8_t, 3> conditions = {0, 0, 0};
};

struct InlineStyleEntry {
  std::uint16_t key = 0;
  std::uint16_t second = 0;
  DeclaredValue declaration;
};

// One token definition as the cascade collects it.
struct TokenDefinition {
  DeclaredValue declaration;
  std::uint32_t order = 0;
  std::uint16_t token_id = 0;
};

struct TypographyAnswer {
  bool valid = false;
  float value = 0;               // points
  bool parent_relative = false;  // a font size relative to the parent's
  bool flag_a = false;           // environment bit 4
  bool flag_b = false;           // environment bit 5
};

// Resolves style functions of the font size and line height.
class TypographyHook {
 public:
  virtual ~TypographyHook() = default;
  virtual TypographyAnswer resolve_font_function(float base_size, float parent_size,
                                                 std::uint32_t function) = 0;
};

struct StyleEnvironment {
  std::array<std::int32_t, 4> insets = {0, 0, 0, 0};  // top, right, bottom, left, 1/64 pt
  TypographyHook* typography = nullptr;
};

// What a named text style needs to fill a node's font fields.
struct TextStyleRequest {
  std::uint16_t style = 0;
  float size = 0;  // 0 when the style carries none
  std::uint8_t title_byte = 0;
  bool line_height_set = false;
  float base_size = 0;
  std::int32_t base_size_64 = 0;
  float base_override = 0;
  bool flag = false;  // key 18
};

class TextScalingHook {
 public:
  virtual ~TextScalingHook() = default;
  virtual CoreStatus apply_text_style(ComputedStyle& style, const TextStyleRequest& request) = 0;
};

inline constexpr std::array<float, 13> kTextScaleReferenceSizes = {13, 14, 15, 16, 17, 19, 21,
                                                                   23, 28, 33, 40, 47, 53};

struct TextScaling {
  std::span<const std::array<float, 13>> table;  // one row per text style
  TextScalingHook* hook = nullptr;
};

// May rewrite a border width before it is written.
class BorderWidthHook {
 public:
  virtual ~BorderWidthHook() = default;
  virtual StyleValue rewrite_border_width(const StyleValue& value, double root_word) = 0;
};

struct StyleComputeInputs {
  std::span<const StyleRule> rules;
  std::span<const InlineStyleEntry> inline_entries;  // sorted by key
  std::array<bool, 3> state_flags = {false, false, false};
  std::span<const VariantPair> active_variants;
  const ComputedStyle* parent = nullptr;  // none for a root
  std::uint8_t node_kind = 0;
  std::uint8_t title_byte = 0;
  std::int32_t base_font_size = 16 * 64;  // 1/64 pt
  float base_font_override = 0;           // used when not 0
  const StyleEnvironment* environment = nullptr;
  const TextScaling* text_scaling = nullptr;
  BorderWidthHook* width_hook = nullptr;
  double width_hook_word = 0;
};

// The text-scaled size of one text style's row at a base size.
float text_scale_size(const std::array<float, 13>& row, float base_size);

// The node's token environment: the parent's tokens with the node's own
// definitions resolved on top.
support::Result<std::vector<StyleEntry>, CoreStatus> resolve_tokens(
    std::span<const StyleEntry> parent_entries, std::span<const TokenDefinition> definitions);

// Whether a rule applies to a node: each condition byte set needs its state
// flag, and a rule of a variant needs its pair among the active ones.
bool style_rule_applies(const StyleRule& rule, const StyleComputeInputs& inputs);

// 255 with `result` written, or the failure with `result` untouched.
CoreStatus compute_style(ComputedStyle& result, const StyleComputeInputs& inputs);

}  // namespace telso
