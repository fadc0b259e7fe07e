/*
 * Resolves names made of "style." and a registry name to core style keys, and checks a binding's
 * value by a trial parse. The name table and the converter both go through
 * core_style_key_of_registry, so a registry property without a core key is turned down by both.
 * The converter uses only the parse's status and hands back the input value unchanged.
 */
#include "engine/core-links/style_source_tables.h"

#include <string>

#include "engine/core/style_ir/node_style_write.h"
#include "engine/core/style_ir/style_keys.h"
#include "plan/property_registry.h"

namespace telso {
namespace {

constexpr std::string_view kStylePrefix = "style.";
// Inclusive end of the key search below; a key above it would not be found.
constexpr StyleKey kLastStyleKey = 87;

// Text is copied to the caller's string first and the literal is made from that copy, so the
// string must stay alive while the literal is in use. Other kinds of value give none.
std::optional<StyleLiteral> literal_of(const Value& value, std::string& text) {
  if (value.is_text()) {
    text = std::string(value.as_text());
    return StyleLiteral::of_text(text);
  }
  if (value.is_number()) return StyleLiteral::of_number(value.as_number());
  if (value.is_bool()) {
    StyleLiteral flag;
    flag.kind = StyleLiteral::Kind::Flag;
    flag.flag = value.as_bool() ? 1 : 0;
    return flag;
  }
  return std::nullopt;
}

}  // namespace

// Scans keys from 1, so the lowest key wins if several carry one registry id.
std::optional<StyleKey> core_style_key_of_registry(std::uint16_t registry_id) {
  for (StyleKey key = 1; key <= kLastStyleKey; ++key) {
    const auto info = style_key_info(key);
    if (info && info->registry_id == registry_id) return key;
  }
  return std::nullopt;
}

StyleSourceTables core_style_source_tables() {
  StyleSourceTables tables;
  tables.property_table = [](std::string_view reference) -> std::optional<std::uint16_t> {
    if (!reference.starts_with(kStylePrefix)) return std::nullopt;
    const std::string_view name = reference.substr(kStylePrefix.size());
    for (const RegistryEntry& entry : style_registry()) {
      if (entry.name == name) return core_style_key_of_registry(entry.key);
    }
    return std::nullopt;
  };
  tables.admits = [](std::uint16_t key) { return style_key_info(key).has_value(); };
  return tables;
}

StyleConverter core_style_converter() {
  return [](const StyleSourceBinding& binding, const Value& input) -> std::optional<Value> {
    const auto key = core_style_key_of_registry(binding.row.key);
    if (!key) return std::nullopt;
    std::string text;
    const auto literal = literal_of(input, text);
    if (!literal) return std::nullopt;
    if (!style_write_of_literal(*key, false, literal, nullptr, nullptr).ok()) return std::nullopt;
    return input;
  };
}

std::shared_ptr<const PlanStyleSource> build_core_style_source(std::shared_ptr<const Plan> plan) {
  return build_plan_style_source(std::move(plan), core_style_source_tables(), nullptr,
                                 core_style_converter(), nullptr);
}

}  // namespace telso
