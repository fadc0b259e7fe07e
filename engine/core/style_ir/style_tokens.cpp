/*
 * Turns a style token or a literal into one call on the target, either apply with a typed value or
 * unset. Tokens and present literals both pass through apply_style_value, which decides by form: a
 * token brings its form from the session's maps, while a parsed literal has form 0. Input that
 * can't be used returns InvalidPlan before the target is called.
 */
#include "engine/core/style_ir/style_tokens.h"

#include <bit>

#include "engine/core/style_ir/style_literal.h"
#include "engine/core/style_ir/style_value_kinds.h"

namespace telso {
namespace {

// The optional branch takes only the empty optional; one that holds a value isn't unwrapped here,
// as it is in apply_style_literal.
const ParsedStyleValue* find_token(const StyleTokenMaps& maps, const Value& token) {
  if (token.is_number()) {
    // The lookup is by bits, so 0.0 and -0.0 are different tokens, and a NaN can be found by its
    // own bit pattern.
    const auto it = maps.numbers.find(std::bit_cast<std::uint64_t>(token.as_number()));
    return it == maps.numbers.end() ? nullptr : &it->second;
  }
  if (token.is_text()) {
    const auto it = maps.texts.find(token.as_text());
    return it == maps.texts.end() ? nullptr : &it->second;
  }
  if (token.is_optional() && !token.option_value()) {
    return maps.default_entry ? &*maps.default_entry : nullptr;
  }
  return nullptr;
}

}  // namespace

CoreStatus apply_style_token(const StyleTokenMaps& maps, const Value& token,
                             const StyleApplication& to) {
  const ParsedStyleValue* found = find_token(maps, token);
  if (!found) return CoreStatus::InvalidPlan;
  return apply_style_value(*found, to);
}

CoreStatus apply_style_value(const ParsedStyleValue& value, const StyleApplication& to) {
  if (value.value_class != kStyleValueClass) return CoreStatus::InvalidPlan;
  const auto form = value.form;
  if (form == static_cast<std::uint8_t>(StyleValueForm::Value)) {
    return to.target.apply(to.key, value.value);
  }
  if (form < static_cast<std::uint8_t>(StyleValueForm::FirstUnsupported) &&
      form >= static_cast<std::uint8_t>(StyleValueForm::FirstRefused)) {
    return CoreStatus::InvalidPlan;
  }
  // Form 1 skips this block and is unset silently; form 10 and up, say 12, leaves a warning first.
  if (form >= static_cast<std::uint8_t>(StyleValueForm::FirstUnsupported)) {
    std::string warning = "view ";
    warning += to.view;
    warning += ": ";
    warning += value.text;
    to.warnings.push_back(std::move(warning));
  }
  return to.target.unset(to.key);
}

CoreStatus apply_style_literal(const Value& given, const StyleApplication& to) {
  const Value* present = given.is_optional() ? given.option_value() : &given;
  if (!present) return to.target.unset(to.key);
  const Value& literal = *present;
  StyleLiteral input;
  if (literal.is_number()) {
    input = StyleLiteral::of_number(literal.as_number());
  } else if (literal.is_text()) {
    input = StyleLiteral::of_text(literal.as_text());
  } else if (literal.is_bool()) {
    input = StyleLiteral::of_flag(literal.as_bool() ? 1 : 0);
  } else {
    return CoreStatus::InvalidPlan;
  }
  // Class 5 and form 0 are the defaults, so apply_style_value hands this to target.apply. It
  // doesn't look at the kind, hence the Refused check before it.
  ParsedStyleValue parsed;
  parsed.value = parse_style_keyword(to.key, input);
  if (is_kind(parsed.value, StyleKind::Refused)) return CoreStatus::InvalidPlan;
  return apply_style_value(parsed, to);
}

}  // namespace telso
