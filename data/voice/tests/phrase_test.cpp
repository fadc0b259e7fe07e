/*
 * Checks how spoken text is matched against stored phrases, from the lowest step up. Folding evens
 * out case, accents and width; normalising then reduces the text to plain words; parsing turns a
 * phrase into word and placeholder tokens; matching lines those tokens up with the words of an
 * utterance and returns the captures. The last tests use the same matching through a voice action
 * and compare the scopes of two actions. Throughout, an empty set of captures means a match
 * without placeholders, while no value means no match.
 */
#include "data/voice/phrase.h"

#include <gtest/gtest.h>

#include <string>

#include "data/model/fold_unicode.h"
#include "data/voice/voice_action.h"

namespace sonvale {
namespace {

struct TextCase {
  const char* input;
  const char* expected;
};

TEST(FoldUnicode, FoldsCaseAccentsAndWideForms) {
  // Full-width forms become their ASCII counterparts and the wide space U+3000 a plain one. A byte
  // that is not valid UTF-8, such as 0xFF, becomes U+FFFD instead of failing.
  const TextCase cases[] = {
      {"Straße", "strasse"},
      {"ẞ", "ss"},  // capital sharp s lowers to ß first
      {"ＡＢＣ！～", "abc!~"},
      {"a\u3000b", "a b"},
      {"e\u0301", "e"},  // a decomposed accent is dropped
      {"x\u20D7\uFE20\u1AB0\u1DC0y", "xy"},
      {"Æsop Œuvre", "aesop oeuvre"},
      {"ǍǏǑǓ ȘȚ ı", "aiou st i"},
      {"ĦĿŁĐ", "hlld"},
      {"ÞŊĲ", "þŋĳ"},    // outside the table: lowered only
      {"ΟΔΟΣ", "οδοσ"},  // each character lowered alone: no final sigma
      {"Привет", "привет"},
      // The mark that lowering produces is not an input mark: it stays.
      {"İ", "i\u0307"},
      {"ǅ", "ǆ"},
      {"\xff", "\uFFFD"},
  };
  for (const TextCase& c : cases) EXPECT_EQ(fold_unicode(c.input), c.expected) << c.input;
}

TEST(PhraseNormalize, KeepsWordsOfLettersAndDigits) {
  const TextCase cases[] = {
      {"Don't STOP—now!", "don t stop now"},
      {"report.pdf", "report pdf"},
      {"Café  Crème", "cafe creme"},
      {"cafe creme", "cafe creme"},
      {"naïve", "naive"},
      {"ＡＢＣ", "abc"},
      {"???", ""},
      {"", ""},
      {"  x_y\t\n-z ", "x y z"},
      {"a1 ½ Ⅻ ١٢٣", "a1 ½ ⅻ ١٢٣"},  // every number category counts
      {"🎉 party 🎉", "party"},
      {"日本語のテキスト", "日本語のテキスト"},
  };
  for (const TextCase& c : cases) EXPECT_EQ(Phrase::normalize(c.input), c.expected) << c.input;
}

PhraseToken w(const char* t) {
  return PhraseToken::word(t);
}
PhraseToken p(const char* t) {
  return PhraseToken::placeholder(t);
}

TEST(PhraseParse, SplitsIntoWordsAndPlaceholders) {
  struct Case {
    const char* text;
    std::vector<PhraseToken> tokens;
  };
  // A piece is a placeholder when the whole piece has the form {name}; otherwise it is normalised
  // into words. So "{query}?" gives the plain word query, and "{a b}" is first cut at the space
  // and yields the words a and b. Placeholder names keep their case, as App shows, while words are
  // folded.
  const Case cases[] = {
      {"search the wiki for {query}", {w("search"), w("the"), w("wiki"), w("for"), p("query")}},
      {"  Open   {App}  ", {w("open"), p("App")}},
      {"{my-query}", {p("my-query")}},
      {"e-mail", {w("e"), w("mail")}},
      {"{} ?!", {}},
      {"{query}?", {w("query")}},
      {"{a b}", {w("a"), w("b")}},
      {"a\tb", {w("a"), w("b")}},  // only U+0020 separates pieces; the tab ends a word
  };
  for (const Case& c : cases) EXPECT_EQ(Phrase::parse(c.text).tokens, c.tokens) << c.text;

  // A repeated name is listed once per occurrence, in phrase order.
  const Phrase phrase = Phrase::parse("{x} to {y} and {x}");
  EXPECT_EQ(phrase.parameters(), (std::vector<std::string>{"x", "y", "x"}));
  EXPECT_EQ(phrase.literal(), (std::vector<std::string>{"to", "and"}));
}

TEST(PhrasePlaceholders, FindsIdentifiersBetweenBraces) {
  struct Case {
    const char* text;
    std::vector<std::string> names;
  };
  // Here the braces may stand anywhere in the text, as in a URL template, and need no spaces
  // around them. Names starting with a digit, names with a space, empty pairs and unclosed braces
  // are passed over. In "{{query}}" the inner pair counts.
  const Case cases[] = {
      {"https://x.test/?q={q}&again={q}&p={_p1}", {"q", "q", "_p1"}},
      {"{{query}}", {"query"}},
      {"{1x} {a b} {} {", {}},
      {"}{a}{b", {"a"}},
      {"{url}/{APP}", {"url", "APP"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Phrase::placeholders(c.text), c.names) << c.text;
}

TEST(PhraseMatch, PlaceholdersTakeTheFewestWords) {
  struct Case {
    const char* phrase;
    const char* utterance;  // raw: normalised before matching
    std::optional<Captures> captures;
  };
  // In "{a} to {b}" over "copy to clipboard to notes", a stops before the first "to" with "copy",
  // and b, being last, must take the rest. A placeholder needs at least one word, so "open {app}
  // now" refuses "open now". With "{x} {x}" the later capture replaces the earlier one. Captured
  // values are normalised words, hence "anna s notes".
  const Case cases[] = {
      {"search the wiki for {query}", "Search the Wiki for Anna's notes!",
       Captures{{"query", "anna s notes"}}},
      {"{a} to {b}", "copy to clipboard to notes",
       Captures{{"a", "copy"}, {"b", "clipboard to notes"}}},
      {"open {app} now", "open now", std::nullopt},
      {"{x} {x}", "one two", Captures{{"x", "two"}}},
      {"{a} x {b}", "x x x", Captures{{"a", "x"}, {"b", "x"}}},
      {"go {a} {b} end", "go one end", std::nullopt},
      {"Open Notes", "open notes.", Captures{}},
      {"open notes", "open notes now", std::nullopt},
      {"", "", Captures{}},
      {"?!", "???", Captures{}},
      {"", "x", std::nullopt},
      {"café {q}", "CAFE CRÈME brûlée", Captures{{"q", "creme brulee"}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Phrase::match_normalized(Phrase::parse(c.phrase), Phrase::normalize(c.utterance)),
              c.captures)
        << c.phrase << " / " << c.utterance;
  }
}

TEST(PhraseMatch, StartsFromTheGivenCaptures) {
  const Phrase phrase = Phrase::parse("find {q}");
  const std::vector<std::string> words = {"find", "it"};
  // Captures passed in are kept unless the phrase captures the same name: keep survives, while q
  // changes from "old" to "it".
  auto m = Phrase::match_slice(phrase.tokens, words, Captures{{"keep", "me"}, {"q", "old"}});
  EXPECT_EQ(m, (Captures{{"keep", "me"}, {"q", "it"}}));
}

TEST(PhraseMatch, HopelessPhrasesEndQuickly) {
  // Tried length by length, 30 placeholders over 60 words that can never
  // match the final word would take astronomically long.
  std::string phrase;
  for (int i = 0; i < 30; ++i) phrase += "{p" + std::to_string(i) + "} ";
  phrase += "stop";
  std::vector<std::string> words(60, "go");
  EXPECT_FALSE(Phrase::match_slice(Phrase::parse(phrase).tokens, words, {}).has_value());
  words.back() = "stop";
  auto m = Phrase::match_slice(Phrase::parse(phrase).tokens, words, {});
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->at("p0"), "go");
  std::string rest = "go";
  for (int i = 0; i < 29; ++i) rest += " go";
  // Of the 59 words before "stop", p0 to p28 take one each, 29 in all, which leaves 30 for p29.
  // The string built above holds the same 30.
  EXPECT_EQ(m->at("p29"), rest);  // the last placeholder takes all that is left

  // A very long literal phrase is matched without deep recursion.
  std::string long_phrase;
  std::vector<std::string> long_words;
  // One token per word makes 200000 steps; a matcher that called itself for each token could run
  // out of stack.
  for (int i = 0; i < 200000; ++i) {
    long_phrase += "w ";
    long_words.push_back("w");
  }
  EXPECT_TRUE(Phrase::match_slice(Phrase::parse(long_phrase).tokens, long_words, {}).has_value());
}

VoiceAction scoped(std::optional<ActionScope> when) {
  VoiceAction a;
  a.name = "x";
  a.when = std::move(when);
  return a;
}

TEST(VoiceActionMatch, TriesSayThenLearned) {
  VoiceAction a;
  a.say = {"open {thing}", "open notes"};
  a.learned = {"show my notes"};
  // The first phrase that matches decides. "open {thing}" stands before "open notes", so the
  // result holds a capture although the second phrase fits the words exactly.
  EXPECT_EQ(a.match_utterance("Open notes"), (Captures{{"thing", "notes"}}));
  EXPECT_EQ(a.match_utterance("show my NOTES"), Captures{});
  EXPECT_EQ(a.match_utterance("close notes"), std::nullopt);
}

TEST(VoiceActionOverlaps, ComparesScopes) {
  struct Case {
    std::optional<ActionScope> a, b;
    bool same;
  };
  // A missing scope equals an empty one. Application names are compared without regard to case but
  // URL patterns with it, and both parts must agree: app "a" with URL "u" differs from app "a"
  // alone.
  const Case cases[] = {
      {std::nullopt, ActionScope{}, true},
      {std::nullopt, std::nullopt, true},
      {ActionScope{"com.Apple.Notes", {}}, ActionScope{"com.apple.notes", {}}, true},
      {ActionScope{{}, "*.Example.com/*"}, ActionScope{{}, "*.example.com/*"}, false},
      {ActionScope{"a", {}}, ActionScope{{}, "a"}, false},
      {ActionScope{"a", {}}, std::nullopt, false},
      {ActionScope{"a", "u"}, ActionScope{"A", "u"}, true},
      {ActionScope{"a", "u"}, ActionScope{"a", {}}, false},
  };
  for (const Case& c : cases) {
    // Checked in both orders, since the answer must not depend on which action comes first.
    EXPECT_EQ(VoiceAction::overlaps(scoped(c.a), scoped(c.b)), c.same);
    EXPECT_EQ(VoiceAction::overlaps(scoped(c.b), scoped(c.a)), c.same);
  }
}

}  // namespace
}  // namespace sonvale
