/*
 * Walks another application's menus through its accessibility elements, either to list the leaf
 * items or to press one. Both walks start from the application's element, set its messaging
 * timeout, go through the top-level items and recurse into submenus down to the same depth limit.
 * Listing keeps titles as written, while choosing compares them in normal form, so case and
 * punctuation don't matter there. Elements without a usable title are passed over together with
 * everything below them.
 */
#include "data/voice/menu_walk.h"

#include <algorithm>

#include "data/voice/phrase.h"
#include "support/unicode.h"

namespace sonvale {
namespace {

using platform::Accessibility;
using platform::AxElement;

// A title that is there and not only white space.
std::optional<std::string> title_of(Accessibility& ax, AxElement element) {
  std::optional<std::string> title = ax.text_attribute(element, "AXTitle");
  if (!title || support::trim_white_space(*title).empty()) return std::nullopt;
  return title;
}

bool is_menu(Accessibility& ax, AxElement element) {
  return ax.text_attribute(element, "AXRole") == "AXMenu";
}

// Used for messages only: {"File", "Export"} gives "File › Export". It receives the caller's
// titles, not the normalised ones, so the user sees them as given.
std::string joined_path(const std::vector<std::string>& titles) {
  std::string path;
  for (const std::string& title : titles) {
    if (!path.empty()) path += " › ";
    path += title;
  }
  return path;
}

// The top-level items of the application's menu bar after the system menu.
std::vector<AxElement> top_level_items(Accessibility& ax, AxElement app) {
  const std::optional<AxElement> bar = ax.element_attribute(app, "AXMenuBar");
  if (!bar) return {};
  std::vector<AxElement> items = ax.children(*bar, "AXChildren");
  // The first item is the system menu, which is neither listed nor searched.
  if (!items.empty()) items.erase(items.begin());
  return items;
}

}  // namespace

void collect_menu_items(Accessibility& ax, AxElement menu, const std::vector<std::string>& path,
                        int depth, std::vector<platform::MenuEntry>& items) {
  if (!is_menu(ax, menu)) return;
  for (AxElement child : ax.children(menu, "AXChildren")) {
    // The list is shared by the whole recursion, so once it is full each level returns at its next
    // child.
    if (items.size() >= kMenuItemLimit) return;
    std::optional<std::string> title = title_of(ax, child);
    if (!title) continue;
    std::vector<std::string> child_path = path;
    child_path.push_back(std::move(*title));
    const std::vector<AxElement> submenus = ax.children(child, "AXChildren");
    if (!submenus.empty()) {
      // An item with a submenu at the last level is dropped, not listed as a leaf. The top title
      // plus one title for each of the three levels gives the four titles a path can hold.
      if (depth == kMenuDepthLimit) continue;
      for (AxElement submenu : submenus) {
        collect_menu_items(ax, submenu, child_path, depth + 1, items);
      }
    } else {
      // An item that doesn't report its state is listed as disabled.
      const bool enabled = ax.bool_attribute(child, "AXEnabled").value_or(false);
      items.push_back(platform::MenuEntry{std::move(child_path), enabled});
    }
  }
}

std::vector<platform::MenuEntry> collect_menu_items(Accessibility& ax, int pid) {
  std::vector<platform::MenuEntry> items;
  if (pid <= 0) return items;
  const std::optional<AxElement> app = ax.application_element(pid);
  if (!app) return items;
  ax.set_messaging_timeout(*app, platform::kAxMessagingTimeoutSeconds);
  for (AxElement top : top_level_items(ax, *app)) {
    std::optional<std::string> title = title_of(ax, top);
    if (!title) continue;
    for (AxElement menu : ax.children(top, "AXChildren")) {
      collect_menu_items(ax, menu, {*title}, 1, items);
    }
  }
  return items;
}

std::optional<support::Status<std::string>> find_menu_item(Accessibility& ax, AxElement menu,
                                                           const std::vector<std::string>& so_far,
                                                           int depth,
                                                           const std::vector<std::string>& wanted,
                                                           const std::vector<std::string>& titles) {
  // None means "not here, keep looking"; a status of either kind means the item was found and
  // pressed, and ends the search of this menu.
  if (!is_menu(ax, menu)) return std::nullopt;
  const std::size_t n = so_far.size();
  const auto matches_wanted = [&](const std::vector<std::string>& extended) {
    return extended.size() <= wanted.size() &&
           std::equal(extended.begin(), extended.end(), wanted.begin());
  };
  for (AxElement child : ax.children(menu, "AXChildren")) {
    std::optional<std::string> title = title_of(ax, child);
    if (!title) continue;
    std::vector<std::string> extended = so_far;
    extended.push_back(Phrase::normalize(*title));
    const std::vector<AxElement> submenus = ax.children(child, "AXChildren");
    if (!submenus.empty()) {
      // Only branches that are a prefix of the wanted path are entered. For {file, export, pdf},
      // `so_far` {file} with the child "export" is entered; below it n is 2, so the leaf "pdf" has
      // the full length of 3 and is pressed.
      if (depth == kMenuDepthLimit || n >= wanted.size() || !matches_wanted(extended)) continue;
      for (AxElement submenu : submenus) {
        auto found = find_menu_item(ax, submenu, extended, depth + 1, wanted, titles);
        if (found) return found;
      }
    } else if (n + 1 == wanted.size() && matches_wanted(extended)) {
      const int code = ax.perform_action(child, "AXPress");
      if (code != 0) {
        return support::Status<std::string>(support::Err{"Couldn't choose " + joined_path(titles) +
                                                         " (" + std::to_string(code) + ")."});
      }
      return support::Status<std::string>(support::Unit{});
    }
  }
  return std::nullopt;
}

support::Status<std::string> choose_menu_item(Accessibility& ax, int pid, std::string_view app_name,
                                              const std::vector<std::string>& titles) {
  if (pid <= 0) return support::Err{std::string("No frontmost application.")};
  std::vector<std::string> wanted;
  wanted.reserve(titles.size());
  for (const std::string& title : titles) wanted.push_back(Phrase::normalize(title));
  const std::optional<AxElement> app = ax.application_element(pid);
  if (!app) return support::Err{"Couldn't access " + std::string(app_name) + "'s menus."};
  ax.set_messaging_timeout(*app, platform::kAxMessagingTimeoutSeconds);
  // This stands as the answer unless some menu yields an attempted press.
  support::Status<std::string> result =
      support::Err{joined_path(titles) + " isn't in " + std::string(app_name) + "'s menus."};
  for (AxElement top : top_level_items(ax, *app)) {
    std::optional<std::string> title = title_of(ax, top);
    if (!title) continue;
    for (AxElement menu : ax.children(top, "AXChildren")) {
      // The top title is not compared here. It is the first element of `so_far`, so under a wrong
      // top-level menu no child passes the prefix test.
      auto found = find_menu_item(ax, menu, {Phrase::normalize(*title)}, 1, wanted, titles);
      if (!found) continue;
      // A failed press is kept but the loop goes on, since another menu may hold the same path. If
      // none succeeds, the last failure is reported instead of "isn't in".
      result = std::move(*found);
      if (result.ok()) return result;
    }
  }
  return result;
}

}  // namespace sonvale
