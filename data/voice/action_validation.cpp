// The checks that make a read VoiceAction usable, and the one-line texts of
// its steps.
#include <set>

#include "data/voice/keystroke.h"
#include "data/voice/voice_action.h"
#include "support/unicode.h"

namespace sonvale {

// Collects every problem instead of stopping at the first; an empty list means the action is
// usable. ActionLibrary shows only the first one, so the order of the checks decides which message
// a user sees.
std::vector<std::string> VoiceAction::problems() const {
  std::vector<std::string> out;
  // A name made only of white space counts as empty.
  if (support::trim_white_space(name).empty()) out.push_back("`name` is empty.");
  if (say.empty() && learned.empty()) out.push_back("`say` needs at least one phrase.");
  if (steps.empty()) out.push_back("`steps` needs at least one step.");

  // "url" and "app" are filled by the router itself.
  std::set<std::string> known = {"url", "app"};
  // All phrases are read before any step, because a URL may use a placeholder from any of them.
  // One phrase that captures it is enough, even if the others do not.
  for (const std::vector<std::string>* phrases : {&say, &learned}) {
    for (const std::string& phrase : *phrases) {
      const Phrase parsed = Phrase::parse(phrase);
      // A phrase made only of placeholders has no literal words and is refused.
      if (parsed.literal().empty())
        out.push_back("Phrase \"" + phrase + "\" has no words to match.");
      for (std::string& p : parsed.parameters()) known.insert(std::move(p));
    }
  }

  // Only URL and keystroke steps are checked here; the other kinds add no problem, whatever their
  // text or menu holds.
  for (const ActionStep& step : steps) {
    if (step.kind == ActionStep::Kind::OpenUrl) {
      // A URL containing {query} needs a phrase that captures "query", while {url} and {app} are
      // accepted without one.
      for (const std::string& p : Phrase::placeholders(step.text)) {
        if (!known.count(p)) {
          out.push_back("{" + p + "} in " + step.text + " isn't captured by any phrase.");
        }
      }
    } else if (step.kind == ActionStep::Kind::Keystroke) {
      if (!Keystroke::parse(step.text)) {
        out.push_back("Keystroke \"" + step.text + "\" isn't recognized.");
      }
    }
  }

  // Leaving out the app or the URL is allowed; giving either as an empty string is not.
  if (when && ((when->app && when->app->empty()) || (when->url && when->url->empty()))) {
    out.push_back("`when` has an empty value.");
  }
  return out;
}

namespace {

std::string key_symbol(const std::string& key) {
  struct Named {
    std::string_view key;
    std::string_view shown;
  };
  static constexpr Named kShown[] = {
      {"up", "↑"},        {"down", "↓"},   {"left", "←"},   {"right", "→"},  {"tab", "⇥"},
      {"space", "Space"}, {"return", "↩"}, {"escape", "⎋"}, {"delete", "⌫"},
  };
  for (const Named& n : kShown) {
    if (n.key == key) return std::string(n.shown);
  }
  // A key outside the table is shown in capitals, so "d" becomes "D".
  return support::to_upper(key);
}

}  // namespace

std::string ActionStep::describe() const {
  switch (kind) {
    case Kind::OpenApp:
    case Kind::OpenUrl:
      return "Open " + text;
    case Kind::Keystroke: {
      auto stroke = Keystroke::parse(text);
      // Text that does not parse is shown as written, so an action can be described before
      // problems() has passed it.
      if (!stroke) return "Press " + text;
      std::string chord;
      // The modifiers appear in this fixed order however they were typed, so "cmd+shift+d" reads
      // "Press ⇧⌘D".
      for (KeyModifier m :
           {KeyModifier::Control, KeyModifier::Option, KeyModifier::Shift, KeyModifier::Command}) {
        if (stroke->has(m)) chord += modifier_symbol(m);
      }
      return "Press " + chord + key_symbol(stroke->key);
    }
    case Kind::Menu: {
      std::string out;
      for (size_t i = 0; i < menu.size(); ++i) {
        // voice_command_row joins menu titles with the same separator, which keeps a menu step's
        // value and description equal.
        if (i) out += " › ";
        out += menu[i];
      }
      return out;
    }
    case Kind::Shortcut:
      return "Run shortcut “" + text + "”";
  }
  // Reached only if `kind` holds a value that matches no case.
  return text;
}

}  // namespace sonvale
