/*
 * Checks both directions of key handling with tables of cases: written shortcut text parsed into a
 * Keystroke, and an action step turned into the one line a person reads. The parse table builds
 * its expected values with a small helper and compares whole optionals, so a refused text has to
 * give no value at all. The display table goes through the step factories, so those cases parse
 * and format in one go.
 */
#include "data/voice/keystroke.h"

#include <gtest/gtest.h>

#include <initializer_list>

#include "data/voice/voice_action.h"

namespace sonvale {
namespace {

// The key is stored exactly as passed, so callers must give the final spelling, such as "return"
// rather than "enter".
Keystroke chord(std::string key, std::initializer_list<KeyModifier> modifiers) {
  Keystroke k;
  k.key = std::move(key);
  for (KeyModifier m : modifiers) k.add(m);
  return k;
}

using M = KeyModifier;

TEST(KeystrokeParse, ReadsModifierWordsAndAKey) {
  struct Case {
    const char* text;
    std::optional<Keystroke> stroke;
  };
  // Aliases and case disappear in the result: enter becomes return, Backspace becomes delete, esc
  // becomes escape, and Ö becomes ö. Spaces around the words are dropped, so "  Cmd + K  " equals
  // Command with k.
  const Case cases[] = {
      {"cmd+shift+d", chord("d", {M::Command, M::Shift})},
      {"  Cmd + K  ", chord("k", {M::Command})},
      {"ctrl+alt+enter", chord("return", {M::Control, M::Option})},
      {"f5", chord("f5", {})},
      {"control+option+shift+command+space",
       chord("space", {M::Control, M::Option, M::Shift, M::Command})},
      {"SHIFT+Tab", chord("tab", {M::Shift})},
      {"cmd+Backspace", chord("delete", {M::Command})},
      {"opt+esc", chord("escape", {M::Option})},
      {"⌃+⌥+⇧+⌘+F12", chord("f12", {M::Control, M::Option, M::Shift, M::Command})},
      {"cmd+cmd+command+x", chord("x", {M::Command})},  // repeats count once
      {"cmd+/", chord("/", {M::Command})},
      {"cmd+Ö", chord("ö", {M::Command})},  // any one character
      {"cmd+", std::nullopt},
      {"cmd++", std::nullopt},  // the plus key cannot be bound
      {"+", std::nullopt},
      {"cmd+ +", std::nullopt},
      {"+k", std::nullopt},  // an empty modifier word
      {"hyper+k", std::nullopt},
      {"cmd+f13", std::nullopt},
      {"⌘⇧+d", std::nullopt},  // not one modifier word
      {"cmd+enterx", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"cmd+İ", std::nullopt},  // lowers to two characters
  };
  for (const Case& c : cases) EXPECT_EQ(Keystroke::parse(c.text), c.stroke) << c.text;
}

TEST(KeystrokeNamedKeys, AreExactlyTheTwentyOne) {
  // Each accepted name adds one, so a total of 21 means that none of the listed names was refused.
  int named = 0;
  for (const char* key :
       {"up", "down", "left", "right", "space", "tab", "return", "escape", "delete", "f1", "f2",
        "f3", "f4",   "f5",   "f6",    "f7",    "f8",  "f9",     "f10",    "f11",    "f12"}) {
    named += Keystroke::is_named_key(key);
  }
  EXPECT_EQ(named, 21);
  // "esc" and "enter" are accepted when parsing but are not named keys themselves, because parsing
  // replaces them with "escape" and "return". "F1" fails here because this check, unlike parsing,
  // does not lower the case.
  for (const char* key : {"F1", "f0", "f13", "esc", "enter", "home", "", "plus"}) {
    EXPECT_FALSE(Keystroke::is_named_key(key)) << key;
  }
}

TEST(StepDescribe, ShowsEachKindOnOneLine) {
  struct Case {
    ActionStep step;
    const char* text;
  };
  // Modifiers come out in the fixed order ⌃⌥⇧⌘, however they were written: "shift+cmd+left" and
  // "cmd+shift+d" both show ⇧⌘. Text that does not parse, such as "hyper+k", is shown as it
  // stands.
  const Case cases[] = {
      {ActionStep::open_app("Notes"), "Open Notes"},
      {ActionStep::open_url("https://x.test/?q={q}"), "Open https://x.test/?q={q}"},
      {ActionStep::keystroke("cmd+shift+d"), "Press ⇧⌘D"},
      {ActionStep::keystroke("shift+cmd+left"), "Press ⇧⌘←"},
      {ActionStep::keystroke("ctrl+alt+enter"), "Press ⌃⌥↩"},
      {ActionStep::keystroke("command+option+control+shift+space"), "Press ⌃⌥⇧⌘Space"},
      {ActionStep::keystroke("up"), "Press ↑"},
      {ActionStep::keystroke("down"), "Press ↓"},
      {ActionStep::keystroke("right"), "Press →"},
      {ActionStep::keystroke("tab"), "Press ⇥"},
      {ActionStep::keystroke("esc"), "Press ⎋"},
      {ActionStep::keystroke("cmd+backspace"), "Press ⌘⌫"},
      {ActionStep::keystroke("f5"), "Press F5"},
      {ActionStep::keystroke("cmd+/"), "Press ⌘/"},
      {ActionStep::keystroke("ß"), "Press SS"},  // full upper-casing
      {ActionStep::keystroke("hyper+k"), "Press hyper+k"},
      {ActionStep::menu_path({"File", "Export as PDF…"}), "File › Export as PDF…"},
      {ActionStep::menu_path({}), ""},
      {ActionStep::shortcut("Make GIF"), "Run shortcut “Make GIF”"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.step.describe(), c.text);
}

}  // namespace
}  // namespace sonvale
