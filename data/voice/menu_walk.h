// The menus of another application through its accessibility tree: listing
// their items and pressing one given by its titles.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/accessibility.h"
#include "platform/native_steps.h"
#include "support/result.h"

namespace sonvale {

inline constexpr std::size_t kMenuItemLimit = 1000;
// Items are listed down to the third menu below the menu bar: a path holds
// at most four titles.
inline constexpr int kMenuDepthLimit = 3;

// Walks one menu element at `depth` (1 for a top-level menu) below `path`,
// appending its leaf items until the list holds 1000.
void collect_menu_items(platform::Accessibility& ax, platform::AxElement menu,
                        const std::vector<std::string>& path, int depth,
                        std::vector<platform::MenuEntry>& items);
// Every item of the application's menus but the first (system) menu's.
std::vector<platform::MenuEntry> collect_menu_items(platform::Accessibility& ax, int pid);

// Looks for the item whose normalised titles are `wanted` below `menu` and
// presses it: none when it is not there, else success or
// "Couldn't choose {path} ({code}).".
std::optional<support::Status<std::string>> find_menu_item(
    platform::Accessibility& ax, platform::AxElement menu, const std::vector<std::string>& so_far,
    int depth, const std::vector<std::string>& wanted, const std::vector<std::string>& titles);

// Presses the item at the titles (compared in normal form): success, or
// "No frontmost application.", "Couldn't access {app}'s menus.",
// "{path} isn't in {app}'s menus.", "Couldn't choose {path} ({code}).".
support::Status<std::string> choose_menu_item(platform::Accessibility& ax, int pid,
                                              std::string_view app_name,
                                              const std::vector<std::string>& titles);

}  // namespace sonvale
