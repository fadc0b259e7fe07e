/*
 * Checks how an utterance is resolved, given the application in front, the current URL, the user's
 * actions, the menu items and the installed applications. The fixture is filled with deliberate
 * clashes, so the main table shows which kind of target wins when several fit. Results are turned
 * into short strings to keep that table readable. Scope checks and wildcard matching, on which the
 * choice of action rests, have their own tests.
 */
#include "data/voice/utterance.h"

#include <gtest/gtest.h>

#include <string>

namespace sonvale {
namespace {

VoiceAction action(std::string name, std::string phrase, std::optional<ActionScope> when = {}) {
  VoiceAction a;
  a.name = std::move(name);
  a.say = {std::move(phrase)};
  a.when = std::move(when);
  a.steps = {ActionStep::shortcut("x")};
  return a;
}

// "tidy up" belongs to three actions, two of them in scope; "export" is both an action and a menu
// title; "docs com" is an installed application and also reads as an address. Changing one of
// these entries can change which rule a case exercises.
UtteranceContext fixture() {
  UtteranceContext c;
  c.frontmost_app = "com.example.Browser";
  c.current_url = "https://Docs.Example.com/page";
  c.actions = {
      action("Everywhere", "export"),
      action("App only", "tidy up", ActionScope{"COM.EXAMPLE.BROWSER", std::nullopt}),
      action("App and url", "tidy up",
             ActionScope{"com.example.browser", "*://docs.example.com/*"}),
      action("Other app", "tidy up", ActionScope{"com.other", std::nullopt}),
      action("Search", "search for {q}"),
      action("Scoped export", "save as pdf", ActionScope{"com.example.browser", std::nullopt}),
  };
  c.menu_items = {
      {{"File", "Export"}, false},
      {{"File", "Export"}, true},
      {{"File", "Export as PDF…"}, true},
      {{"Edit", "Save as PDF"}, true},
  };
  c.installed_apps = {{"notes", "/usr/share/applications/notes.desktop"},
                      {"browserapp", "/opt/browserapp.desktop"},
                      {"docs com", "/opt/docs.desktop"}};
  return c;
}

// The first word names the kind of result, so an application and a URL with similar text cannot be
// confused. Menu paths are joined with spaces.
std::string describe(const std::optional<Resolution>& r) {
  if (!r) return "none";
  if (auto* a = std::get_if<resolution::Action>(&*r)) {
    std::string out = "action " + a->action.name;
    for (const auto& [k, v] : a->captures) out += " " + k + "=" + v;
    return out;
  }
  if (auto* m = std::get_if<resolution::Menu>(&*r)) {
    std::string out = "menu";
    for (const auto& t : m->item.path) out += " " + t;
    return out;
  }
  if (auto* o = std::get_if<resolution::OpenApp>(&*r)) {
    return "app " + o->name + " " + o->path.string();
  }
  // The three other kinds have returned by now; std::get would throw if another kind were held.
  const auto& u = std::get<resolution::OpenUrl>(*r);
  return "url " + u.url + (u.app ? " " + u.app->string() : "");
}

TEST(ResolveUtterance, FollowsThePrecedence) {
  const UtteranceContext context = fixture();
  // "open docs com" finds the application, but "dot", "www", "website", "in a new tab" or a named
  // browser makes it an address. Application names must match in full, so "open docs" finds
  // nothing. An address needs a known ending: "example studio" resolves and "example xyz" does
  // not. Verbs are taken as spoken, so "opening notes" is not understood.
  struct Case {
    const char* utterance;
    const char* expected;
  } cases[] = {
      {"", "none"},
      {"  ...  ", "none"},
      // The most specific scoped action wins; equal specificity keeps library order.
      {"Tidy up!", "action App and url"},
      // An enabled menu title beats an unscoped action with the same phrase; the disabled
      // item that comes first is never chosen.
      {"export", "menu File Export"},
      {"export this page", "menu File Export"},
      {"export the file", "menu File Export"},
      // A scoped action wins over a menu title.
      {"save as pdf", "action Scoped export"},
      {"file export as pdf", "menu File Export as PDF…"},
      {"search for cheap flights", "action Search q=cheap flights"},
      {"open notes", "app notes /usr/share/applications/notes.desktop"},
      {"launch browserapp", "app browserapp /opt/browserapp.desktop"},
      {"open notes in browserapp", "none"},
      {"open docs com in browserapp", "url https://docs.com /opt/browserapp.desktop"},
      {"open docs com in a new tab", "url https://docs.com"},
      {"open docs com in the browser", "url https://docs.com"},
      {"open notes in the browser", "none"},
      {"go to the website docs com", "url https://docs.com"},
      {"open docs com", "app docs com /opt/docs.desktop"},
      {"open docs", "none"},
      {"open docs dot com", "url https://docs.com"},
      {"visit www docs com", "url https://docs.com"},
      {"navigate to example studio", "url https://example.studio"},
      {"open example xyz", "none"},
      {"opening notes", "none"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(describe(resolve_utterance(context, c.utterance)), c.expected) << c.utterance;
  }
}

TEST(ResolveUtterance, ScopeRules) {
  UtteranceContext context = fixture();
  // The host is in capitals in the pattern and mixed case in the context, so this matches only if
  // case is ignored. The leading * covers the scheme, which is why the http address below fits
  // too.
  VoiceAction url_only = action("Docs", "x", ActionScope{std::nullopt, "*://DOCS.example.COM/*"});
  EXPECT_TRUE(in_scope(context, url_only));
  context.current_url = "http://docs.example.com/a/b";
  EXPECT_TRUE(in_scope(context, url_only));
  context.current_url = "https://docs.example.org/a";
  EXPECT_FALSE(in_scope(context, url_only));
  context.current_url.reset();
  // With no current URL, an action that asks for one is out of scope.
  EXPECT_FALSE(in_scope(context, url_only));
  EXPECT_TRUE(in_scope(context, action("Empty", "x", ActionScope{})));
  // An empty scope applies everywhere and ranks lowest, like having no scope.
  EXPECT_EQ(specificity(action("Empty", "x", ActionScope{})), 0);

  // Application names compare by full lower-case forms when ASCII folding is not enough.
  context.frontmost_app = "ÉDITEUR";
  EXPECT_TRUE(in_scope(context, action("E", "x", ActionScope{"éditeur", std::nullopt})));
  // Case is ignored but accents are not: É equals é, not e.
  EXPECT_FALSE(in_scope(context, action("E", "x", ActionScope{"editeur", std::nullopt})));

  // No frontmost application: app-scoped actions are out of scope, the rest still resolves.
  context.frontmost_app.clear();
  EXPECT_EQ(describe(resolve_utterance(context, "tidy up")), "none");
}

TEST(ResolveUtterance, GlobMatchesWholeText) {
  // Patterns and texts are UTF-32, so ? stands for one whole character and not one byte. The * may
  // match nothing, as in "a*b" with "ab". For "*a*b**" the stars take "xx", "y" and, together,
  // "zz".
  struct Case {
    const char32_t* pattern;
    const char32_t* text;
    bool matches;
  } cases[] = {
      {U"*", U"", true},
      {U"a*b", U"ab", true},
      {U"a*b", U"axxb", true},
      {U"a*b", U"axxbc", false},
      {U"a?c", U"abc", true},
      {U"a?c", U"ac", false},
      {U"*a*b**", U"xxaybzz", true},
      {U"é*", U"éa", true},
      {U"abc", U"abcd", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(glob_matches(c.pattern, c.text), c.matches);
  }
}

}  // namespace
}  // namespace sonvale
