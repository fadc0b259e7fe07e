// VoiceAction: one stored voice command (phrases, scope, steps), its JSON
// form, its checks and its matching against an utterance.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/voice/phrase.h"
#include "support/json_error.h"
#include "support/json_reader.h"
#include "support/json_value.h"
#include "support/result.h"

namespace sonvale {

// Where an action applies; a present scope with neither field restricts
// nothing.
struct ActionScope {
  std::optional<std::string> app;  // bundle identifier, compared ignoring case
  std::optional<std::string> url;  // glob over the frontmost window's URL

  friend bool operator==(const ActionScope&, const ActionScope&) = default;
};

struct ActionStep {
  // In the order of the step's JSON keys.
  enum class Kind { OpenApp, OpenUrl, Keystroke, Menu, Shortcut };
  Kind kind = Kind::OpenApp;
  std::string text;               // every kind but Menu
  std::vector<std::string> menu;  // Menu: titles from the menu bar down

  static ActionStep open_app(std::string name) { return {Kind::OpenApp, std::move(name), {}}; }
  static ActionStep open_url(std::string url) { return {Kind::OpenUrl, std::move(url), {}}; }
  static ActionStep keystroke(std::string chord) { return {Kind::Keystroke, std::move(chord), {}}; }
  static ActionStep menu_path(std::vector<std::string> titles) {
    return {Kind::Menu, {}, std::move(titles)};
  }
  static ActionStep shortcut(std::string name) { return {Kind::Shortcut, std::move(name), {}}; }

  // The one line by which the interface shows the step ("Press ⇧⌘D").
  std::string describe() const;

  // Same kind and same payload; so step lists compare element by element.
  friend bool operator==(const ActionStep&, const ActionStep&) = default;
};

// "open_app", "open_url", "keystroke", "menu", "shortcut".
std::string_view step_kind_key(ActionStep::Kind kind);

struct VoiceAction {
  std::string name;
  std::vector<std::string> say;      // as written by the author
  std::vector<std::string> learned;  // added later by the system, matched after `say`
  std::optional<ActionScope> when;
  std::vector<ActionStep> steps;

  // Every reason the action cannot be used, as user-facing sentences in a
  // fixed order; empty when it is usable.
  std::vector<std::string> problems() const;

  // The captures of the first phrase (`say`, then `learned`) that the raw
  // utterance matches.
  std::optional<Captures> match_utterance(std::string_view utterance) const;

  // True when both actions apply in exactly the same scope (an absent and
  // an empty scope are the same).
  static bool overlaps(const VoiceAction& a, const VoiceAction& b);

  friend bool operator==(const VoiceAction&, const VoiceAction&) = default;
};

// Reads one action document; only JSON white space may follow it.
support::Result<VoiceAction, support::JsonError> read_voice_action(std::string_view text);
// Reads an action at the reader's place (for files that embed one).
VoiceAction read_voice_action_value(support::JsonReader& r);
// Reads an action from an already parsed value; its errors have no position.
support::Result<VoiceAction, support::JsonError> voice_action_from_json(
    const support::JsonValue& value);

// Keys in record order: "name", "say", "learned" (only when not empty),
// "when" (only when present, with "app" and "url" only when present),
// "steps".
support::JsonValue voice_action_to_json(const VoiceAction& action);

// A reader error as shown to the user: a missing field becomes "Missing
// `name`." (without the position); everything else is the full error text.
std::string describe_action_json_error(const support::JsonError& error);

}  // namespace sonvale
