// The host readers' short names over the shared scene numbering: table ids,
// record sizes and text fields by number, and the node kinds, roles and node
// flag bits the readers test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "scene/scene_tables.h"

namespace telso {

constexpr std::uint32_t table_id(SceneTable t) {
  return static_cast<std::uint32_t>(t);
}

inline constexpr std::uint32_t kNodeTable = table_id(SceneTable::Node);
inline constexpr std::uint32_t kIdTable = table_id(SceneTable::IdList);
inline constexpr std::uint32_t kRemovalTable = table_id(SceneTable::Removals);
inline constexpr std::uint32_t kTextTable = table_id(SceneTable::TextBytes);
inline constexpr std::uint32_t kPairTable = table_id(SceneTable::Pairs);

namespace side {
inline constexpr std::uint32_t kText = table_id(SceneTable::Text);
inline constexpr std::uint32_t kLabel = table_id(SceneTable::Label);
inline constexpr std::uint32_t kAuthored = table_id(SceneTable::Authored);
inline constexpr std::uint32_t kFont = table_id(SceneTable::Font);
inline constexpr std::uint32_t kEntry = table_id(SceneTable::Entry);
inline constexpr std::uint32_t kDialog = table_id(SceneTable::Dialog);
inline constexpr std::uint32_t kEffect = table_id(SceneTable::Effect);
inline constexpr std::uint32_t kChrome = table_id(SceneTable::Chrome);
inline constexpr std::uint32_t kChromeItem = table_id(SceneTable::ChromeItem);
inline constexpr std::uint32_t kCovered = table_id(SceneTable::Covered);
inline constexpr std::uint32_t kTabBar = table_id(SceneTable::TabBar);
inline constexpr std::uint32_t kTabBarItem = table_id(SceneTable::TabBarItem);
inline constexpr std::uint32_t kDocumentTitle = table_id(SceneTable::DocumentTitle);
inline constexpr std::uint32_t kScrollExtent = table_id(SceneTable::ScrollExtent);
inline constexpr std::uint32_t kKeyframeAnim = table_id(SceneTable::KeyframeAnim);
}  // namespace side

// Record bytes of any table of a revision; none for a number naming none.
constexpr std::optional<std::size_t> scene_record_size(std::uint32_t id) {
  const auto shape = scene_table_shape(id);
  if (!shape) return std::nullopt;
  return shape->record_bytes;
}

// Where a table's text pair sits in its record; none without text.
constexpr std::optional<std::size_t> scene_text_field(std::uint32_t id) {
  const auto shape = scene_table_shape(id);
  if (!shape || !shape->text_at) return std::nullopt;
  return *shape->text_at;
}

namespace kind {
inline constexpr std::uint32_t kText = 1;
inline constexpr std::uint32_t kPressable = 2;
inline constexpr std::uint32_t kButton = 3;
inline constexpr std::uint32_t kField = 4;
inline constexpr std::uint32_t kImage = 6;
inline constexpr std::uint32_t kSvg = 7;
inline constexpr std::uint32_t kCheckbox = 9;
inline constexpr std::uint32_t kSwitch = 10;
inline constexpr std::uint32_t kRadio = 11;
inline constexpr std::uint32_t kSelect = 12;
inline constexpr std::uint32_t kRange = 13;
inline constexpr std::uint32_t kProgress = 18;
}  // namespace kind

namespace role {
inline constexpr std::uint32_t kText = 1;
inline constexpr std::uint32_t kButton = 3;
inline constexpr std::uint32_t kTextbox = 4;
inline constexpr std::uint32_t kImage = 6;
inline constexpr std::uint32_t kAlertDialog = 8;
inline constexpr std::uint32_t kCheckbox = 15;
inline constexpr std::uint32_t kCombobox = 18;
inline constexpr std::uint32_t kProgressbar = 57;
inline constexpr std::uint32_t kRadio = 58;
inline constexpr std::uint32_t kSlider = 70;
inline constexpr std::uint32_t kSwitch = 77;
}  // namespace role

namespace node_flag {
inline constexpr std::uint32_t kTarget = 0x3;    // either bit makes a target
inline constexpr std::uint32_t kNoExtent = 0x8;  // children add nothing to a scroll extent
inline constexpr std::uint32_t kRefusesTargets = 0x10;
inline constexpr std::uint32_t kInert = kInertNodeFlag;
}  // namespace node_flag

static_assert(scene_record_size(kIdTable) == 4 && scene_record_size(kPairTable) == 8);
static_assert(!scene_record_size(67) && scene_text_field(side::kText) == 4);
static_assert(scene_table_name(side::kKeyframeAnim) == "KeyframeAnim");

}  // namespace telso
