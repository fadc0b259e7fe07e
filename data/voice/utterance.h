// What a spoken command means in the moment it was spoken: the context the
// router gathers, the resolution of an utterance against it, and the spoken
// form of a web address.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "data/voice/phrase.h"
#include "data/voice/voice_action.h"

namespace sonvale {

struct MenuItem {
  std::vector<std::string> path;  // titles from the menu bar down to the item
  bool enabled = false;           // only enabled items are ever matched

  friend bool operator==(const MenuItem&, const MenuItem&) = default;
};

struct UtteranceContext {
  std::vector<VoiceAction> actions;  // approved, in library order
  std::vector<MenuItem> menu_items;  // the frontmost application's, as collected
  std::string frontmost_app;         // bundle identifier; may be empty
  std::optional<std::string> current_url;
  std::map<std::string, std::filesystem::path> installed_apps;  // by normalised name
};

namespace resolution {
struct Action {
  VoiceAction action;
  Captures captures;
  friend bool operator==(const Action&, const Action&) = default;
};
struct Menu {
  MenuItem item;
  friend bool operator==(const Menu&, const Menu&) = default;
};
struct OpenApp {
  std::string name;  // as spoken, normalised
  std::filesystem::path path;
  friend bool operator==(const OpenApp&, const OpenApp&) = default;
};
struct OpenUrl {
  std::string url;
  std::optional<std::filesystem::path> app;  // the application named after " in "
  friend bool operator==(const OpenUrl&, const OpenUrl&) = default;
};
}  // namespace resolution

using Resolution =
    std::variant<resolution::Action, resolution::Menu, resolution::OpenApp, resolution::OpenUrl>;

// True when the action's scope holds in the context.
bool in_scope(const UtteranceContext& context, const VoiceAction& action);

// Number of conditions of the action's scope (0, 1 or 2).
int specificity(const VoiceAction& action);

// Scoped actions by specificity, menu items by last title (with the trailing
// object words dropped), menu items by whole path, unscoped actions, then the
// open verbs.
std::optional<Resolution> resolve_utterance(const UtteranceContext& context,
                                            std::string_view utterance);

// "docs com" -> "https://docs.com"; nothing unless the last word is a known
// top-level domain and there are at least two words.
std::optional<std::string> site_url_for(std::string_view words);

// The opening verbs, in the order they are tried.
const std::vector<std::string_view>& open_verbs();

// Whole-text glob of '*' and '?' over code points.
bool glob_matches(std::u32string_view pattern, std::u32string_view text);

}  // namespace sonvale
