// Queries over a turn's change log read together with the tree as it stood
// at the start of the turn: dialog targets, whether the changes call for a
// follow-up pass, and the latest background attribute of a node.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "engine/core/core_id.h"

namespace telso {

// The property a property object carries.
struct CarriedProperty {
  std::uint16_t number = 0;
  bool value = false;
};

// One change record as these queries read it (by its kind byte): kind 2 an
// attribute set (the attribute number and the new text, none when cleared),
// kind 7 a property object set, kind 11 a node removed. Other kinds are passed
// over.
struct ChangeLogEntry {
  std::uint8_t kind = 0;
  std::uint8_t attribute = 0;
  std::optional<std::string_view> text;
  std::optional<CarriedProperty> property;
  CoreId node;
};

// What the start-of-turn tree says of one node, in node-list order.
struct DialogNodeFacts {
  CoreId node;
  std::optional<std::string_view> name;   // attribute 9
  std::optional<std::string_view> role;   // attribute 1
  std::optional<std::string_view> alert;  // attribute 6
  bool flagged = false;                   // property 45 true
};

namespace change_attribute {
inline constexpr std::uint8_t kRole = 1;
inline constexpr std::uint8_t kRefresh = 2;
inline constexpr std::uint8_t kAlertRole = 6;
inline constexpr std::uint8_t kBackground = 7;
inline constexpr std::uint8_t kName = 9;
inline constexpr std::uint16_t kFlaggedProperty = 45;
inline constexpr std::uint16_t kRefreshProperty = 60;
}  // namespace change_attribute

// True when a node named `name` is a dialog target once the log is applied:
// its role is "dialog", or it is both flagged and an "alertdialog".
bool collect_dialog_nodes(std::span<const DialogNodeFacts> start,
                          std::span<const ChangeLogEntry> log, std::string_view name);

// True at the first node removal, attribute-2 set or property-60 object.
bool change_log_needs_refresh(std::span<const ChangeLogEntry> log);

// 2 when no attribute-7 set of the node is logged; for the latest one, 1 when
// its text is "transparent", else 0.
std::uint8_t latest_attribute_is_transparent(std::span<const ChangeLogEntry> log, CoreId node);

}  // namespace telso
