// How many navigation columns a tab's stack shows in one container, how wide
// each is and where it starts, and whether one more, empty column opens
// after the last entry.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace telso {

struct RouterTab {
  std::string name;
  std::uint64_t entry_count = 0;
};

struct RouterView {
  std::string selected_tab;
  std::vector<RouterTab> tabs;  // their entries lie tab after tab in the entry list
};

struct ColumnEntry {
  std::uint64_t presented = 0;  // non-zero: takes no column
  std::uint64_t item_key = 0;
  std::uint32_t split_reference = 0;  // 0 none, else the route's index + 1
  std::uint8_t column = 0;            // above 2 counts as 2
};

struct SplitRule {
  std::uint64_t route = 0;
  std::uint32_t width = 0;
  std::uint32_t minimum_viewport = 0;  // 0: applies when the viewport is not compact
};

struct ViewportClass {
  std::uint32_t fold_present = 0;
  std::uint32_t fold_start = 0;
  std::uint32_t fold_width = 0;
  std::uint32_t viewport_width = 0;
  std::uint8_t rules_forced = 0;
  std::uint8_t compact = 0;
};

struct NavigationColumn {
  std::uint32_t start = 0;
  std::uint32_t width = 0;
  std::uint8_t index = 0;
  std::uint8_t shown = 0;
  friend bool operator==(const NavigationColumn&, const NavigationColumn&) = default;
};

struct ColumnSelection {
  std::vector<NavigationColumn> columns;
  std::uint64_t range_start = 0;
  std::uint64_t range_end = 0;
  std::uint32_t extra = 0;
  std::uint32_t extra_split_reference = 0;
  std::uint8_t extra_index = 0;
};

struct ColumnContainer {
  std::uint32_t origin = 0;
  std::uint32_t total_width = 0;
  bool right_to_left = false;
  bool extra_allowed = false;
};

ColumnSelection select_visible_columns(const RouterView& router,
                                       std::span<const ColumnEntry> entries,
                                       std::span<const SplitRule> rules,
                                       const ViewportClass& viewport,
                                       const ColumnContainer& container);

}  // namespace telso
