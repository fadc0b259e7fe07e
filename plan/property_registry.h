// The property and style property name registries and the dotted names
// ("prop.text", "style.width") that findings and capability keys use.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace telso {

struct RegistryEntry {
  uint16_t key;
  std::string_view name;
};

// Sorted by key: the 326 live property ids of the scene schema (0..331 without
// the retired 18, 38, 80, 127, 128 and 253).
std::span<const RegistryEntry> property_registry();
// The 256 style properties, keys 0 (`width`) to 255.
std::span<const RegistryEntry> style_registry();

// The entry's name, found by a branch-free halving search over the sorted keys.
std::optional<std::string_view> registry_name(std::span<const RegistryEntry> registry,
                                              uint16_t key);
inline std::optional<std::string_view> property_name(uint16_t key) {
  return registry_name(property_registry(), key);
}
inline std::optional<std::string_view> style_property_name(uint16_t key) {
  return registry_name(style_registry(), key);
}

// Appends "prop.<name>" or, with `style`, "style.<name>"; an unknown key as
// "<prefix>.unknown-<key>".
void lookup_keyword(std::string& sink, uint16_t key, bool style);
std::string keyword_text(uint16_t key, bool style);

// Appends "invalid <name> value; unset" ("property" for an unknown key).
void invalid_property_text(std::string& sink, uint16_t key);

}  // namespace telso
