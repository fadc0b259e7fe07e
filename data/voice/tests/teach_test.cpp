/*
 * Checks how a spoken request to add a command becomes a stored action. A first step decides
 * whether the text is such a request and returns what is left after the opening words; a second
 * takes that remainder apart into command and trigger phrase, resolves the command against the
 * current context, and returns either the learned action or a message for the user. A helper runs
 * both steps in that order and flattens the outcome into one string. Two parts, the reduction to
 * an imperative and the test for a distinguishing word, are also checked alone.
 */
#include "data/voice/teach.h"

#include <gtest/gtest.h>

#include <string>

namespace sonvale {
namespace {

TEST(ParseTeachRequest, FindsTheDefinition) {
  struct Case {
    const char* text;
    const char* remainder;  // nullptr: not a request
  } cases[] = {
      {"Add a command to open Notes when I say I have an idea",
       "to open Notes when I say I have an idea"},
      {"Hey Sonvale, please create a new voice command for me: open Notes!", "open Notes"},
      {"I'd like you to make an action called “focus” to open Notes",
       "called “focus” to open Notes"},
      {"Could you a new command, open Notes", "open Notes"},
      {"new command: open Notes", "open Notes"},
      {"please set up me a custom command", ""},
      {"When I say hello, open Notes", "When I say hello, open Notes"},
      {"Remember that if I say hello open Notes", "if I say hello open Notes"},
      {"make it so whenever I say hi it shows the time", "whenever I say hi it shows the time"},
      {"launch the app when I say go", "launch the app when I say go"},
      {"tell me when I say things", nullptr},
      {"remember when I", nullptr},
      {"open Notes", nullptr},
      {"add a note", nullptr},
      {"can you a command", ""},
      {"a command for notes", nullptr},
  };
  for (const Case& c : cases) {
    auto remainder = parse_teach_request(c.text);
    if (c.remainder == nullptr) {
      // The message is built when the expectation fails, which is when a remainder exists, so
      // reading it here is valid.
      EXPECT_FALSE(remainder.has_value()) << c.text << " -> " << *remainder;
    } else {
      EXPECT_EQ(remainder.value_or("<none>"), c.remainder) << c.text;
    }
  }
}

TEST(CanonicalCommand, ReducesToImperative) {
  // Leading filler and a closing "please" are removed, then the first verb is put into its base
  // form: "for then launching notes" gives "launch notes". A word that merely begins like a verb,
  // such as "opener", stays. The inputs are already lower-case words.
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {"that opens notes please", "open notes"},
      {"i want you to go to docs com", "go to docs com"},
      {"for then launching notes", "launch notes"},
      {"which should switches to notes", "switch to notes"},
      {"to please navigating to x", "navigate to x"},
      {"opener", "opener"},
  };
  for (const Case& c : cases) EXPECT_EQ(canonical_command(c.text), c.expected) << c.text;
}

// The context offers one target of each kind the definitions below need: applications, an enabled
// menu item, an action with a placeholder and one without. "tidy up" also serves as a phrase that
// is already taken.
UtteranceContext fixture() {
  UtteranceContext c;
  c.frontmost_app = "com.example.Editor";
  c.installed_apps = {{"notes", "/Applications/Notes.app"},
                      {"browserapp", "/Applications/BrowserApp.app"}};
  c.menu_items = {{{"Edit", "Paste and Match Style"}, true}};
  VoiceAction search;
  search.name = "Search";
  search.say = {"search for {q}"};
  search.steps = {ActionStep::open_url("https://x.test/?q={q}")};
  VoiceAction tidy;
  tidy.name = "Tidy";
  tidy.say = {"tidy up"};
  tidy.steps = {ActionStep::keystroke("cmd+shift+t")};
  c.actions = {search, tidy};
  return c;
}

// Success gives the confirmation followed by the label of the target in brackets; failure gives
// the error message itself. One table can thus cover both.
std::string learn(const UtteranceContext& context, const std::string& text) {
  auto remainder = parse_teach_request(text);
  if (!remainder) return "not a request";
  auto learned = learn_from_definition(context, text, *remainder);
  if (!learned.ok()) return learned.error();
  return added_command_message(learned->action.name, learned->phrase) + " [" + learned->label + "]";
}

TEST(LearnFromDefinition, SplitsChecksAndNames) {
  const UtteranceContext context = fixture();
  const std::string example(kTeachExample), address(kSayTheAddress), settings(kSetUpInSettings);
  // Without a trigger, the command itself becomes the phrase: "to open notes" is stored under
  // "open notes". The same phrase is refused for browserapp, because it already leads to Notes.
  // "add a command" is refused too, although no action in the context uses it. "example com" asks
  // for the address to be said, whereas "example dot com" is accepted.
  struct Case {
    const char* text;
    std::string expected;
  } cases[] = {
      {"Add a command to open Notes when I say I have an idea",
       "Added “Open Notes” · say “I have an idea” [Notes]"},
      {"Add a command: when I say I have an idea, open Notes",
       "Added “Open Notes” · say “I have an idea” [Notes]"},
      {"Add a command when I say I have an idea open Notes",
       "Added “Open Notes” · say “I have an idea” [Notes]"},
      {"Add a command that opens Notes when I say I have an idea, please",
       "Added “Open Notes” · say “I have an idea” [Notes]"},
      {"Make a command called writing time to launch notes",
       "Added “Open Notes” · say “writing time” [Notes]"},
      {"Add a command to open notes", "Added “Open Notes” · say “open notes” [Notes]"},
      {"Add a command to open example.com when I say news",
       "Added “Open example.com” · say “news” [example.com]"},
      {"Add a command to open example dot com when I say news",
       "Added “Open example.com” · say “news” [example.com]"},
      {"Add a command to open example com when I say news", address},
      {"Add a command when I say open notes, open browserapp", phrase_in_use_message("open notes")},
      {"Add a command to open notes when I say tidy up", phrase_in_use_message("tidy up")},
      {"Add a command to open notes when I say add a command",
       phrase_in_use_message("add a command")},
      {"Add a command to paste and match style when I say clean paste",
       "Added “Paste and Match Style” · say “clean paste” [Edit › Paste and Match Style]"},
      {"Add a command to tidy up when I say clean", "Added “Tidy” · say “clean” [Tidy]"},
      {"Add a command to search for cats when I say cats", settings},
      {"Add a command to open docs.com in browserapp when I say docs", settings},
      {"Add a command", example},
      {"Add a command to fly when I say go", example},
      {"Add a command when I say I said not, open Notes", example},
      {"Add a command to open notes when I say", example},
  };
  for (const Case& c : cases) EXPECT_EQ(learn(context, c.text), c.expected) << c.text;

  auto menu = learn_from_definition(context, "", "to paste and match style when I say clean paste");
  ASSERT_TRUE(menu.ok());
  // A menu item belongs to the application in front, so the learned action is limited to that
  // application.
  EXPECT_EQ(menu->action.when, (ActionScope{"com.example.Editor", std::nullopt}));
  // The trigger is returned next to the action and is not placed in its say list.
  EXPECT_TRUE(menu->action.say.empty());
}

TEST(HasDistinguishingWord, NeedsAWordNoOtherCandidateHas) {
  const std::vector<std::set<std::string>> candidates = {
      {"open", "notes"}, {"open", "mail"}, {"open", "notes", "daily"}};
  // The index names the candidate being tested. Both "open" and "notes" also occur in candidate 2,
  // so nothing sets candidate 0 apart.
  EXPECT_FALSE(has_distinguishing_word(candidates, {"open", "notes"}, 0));
  EXPECT_TRUE(has_distinguishing_word(candidates, {"the", "mail"}, 1));
  EXPECT_TRUE(has_distinguishing_word(candidates, {"daily"}, 2));
  // "mail" does belong to a single candidate, but that is candidate 1, not the one asked about.
  EXPECT_FALSE(has_distinguishing_word(candidates, {"mail"}, 2));
  // With three candidates the valid indexes are 0 to 2. Passing 3 must end the process with this
  // message; the death test runs the call in a child process.
  EXPECT_DEATH(has_distinguishing_word(candidates, {}, 3), "candidate index");
}

}  // namespace
}  // namespace sonvale
