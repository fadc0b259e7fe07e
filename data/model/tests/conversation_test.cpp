/*
 * Checks how timed words from the microphone and from the call become one transcript. Mic words
 * that repeat the call are dropped as echo, the remaining words of each side are grouped into
 * lines, and the lines of both sides are ordered by start. A line breaks at a long pause or where
 * the other side speaks in between. Vocabulary corrections and the other person's name are applied
 * to the resulting lines.
 */
#include "data/model/conversation.h"

#include <gtest/gtest.h>

namespace sonvale {

// Found by the test framework next to `Line` to show failing lines readably;
// internal to this file so other tests may print lines their own way.
static void PrintTo(const Line& l, std::ostream* os) {
  *os << (l.speaker == Speaker::Me ? "me" : "others") << "@" << l.start << " '" << l.text << "'"
      << (l.name ? " name '" + *l.name + "'" : "");
}

namespace {

using Words = std::vector<TranscriptSegment>;

// Takes the times as they are, so tables can hold overlapping, very long or zero-length words.
TranscriptSegment w(std::string text, double start, double end) {
  return TranscriptSegment{std::move(text), start, end};
}

// Words a quarter second long, half a second apart, from `start` on.
Words run(std::initializer_list<const char*> texts, double start) {
  Words words;
  for (const char* t : texts) {
    words.push_back(w(t, start, start + 0.25));
    start += 0.5;
  }
  return words;
}

Line me(double start, std::string text) {
  return Line{Speaker::Me, start, std::move(text), {}};
}
Line them(double start, std::string text, std::optional<std::string> name = std::nullopt) {
  return Line{Speaker::Others, start, std::move(text), std::move(name)};
}

TEST(NormalizeWord, TrimsNonWordCharactersAndLowerCases) {
  // Only the ends are trimmed, so the apostrophe in "don't" stays, and a word without word
  // characters becomes empty. Lower-casing may lengthen a word: İ becomes an i followed by a
  // combining dot.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Hello,", "hello"}, {"¿Qué?", "qué"}, {"\"ÉCOLE\"", "école"}, {"...", ""}, {"", ""},
      {"don't", "don't"},  {"3rd.", "3rd"},  {"ΣΟΦΙΑ!", "σοφια"},    {"Ⅻ", "ⅻ"},  {"İ", "i̇"},
  };
  for (const auto& [word, normal] : cases) EXPECT_EQ(normalize_word(word), normal) << word;
}

TEST(ConversationLines, BuildsTranscriptLines) {
  struct Case {
    const char* name;
    // An echo needs at least four matching words close in time: offsets of 0.3 s and 0.6 s count,
    // 0.7 s does not. With three matches and "pal" against "friend", the whole mic line is kept.
    Words mic, call;
    // Goes on each call line and on no mic line; an empty string is kept as a name.
    std::optional<std::string> other_name;
    std::vector<Line> lines;
  };
  // Pauses run from the end of one word to the start of the next: 0.5 to 1.7 is 1.2 s and keeps
  // the line, 0.5 to 1.75 breaks it. A word counts for at most 0.8 s, so "long" ends at 0.8 rather
  // than 5, and the 1.325 s up to "next" start a new line.
  const std::vector<Case> cases = {
      {"nothing said", {}, {}, {}, {}},
      {"echo of four call words is dropped",
       run({"hello", "THERE", "my", "friend!"}, 0.3),
       run({"Hello,", "there", "my", "friend"}, 0),
       {},
       {them(0, "Hello, there my friend")}},
      {"echo ignores case of non-ASCII letters",
       run({"école", "à", "côté", "ça"}, 0.6),
       run({"ÉCOLE", "À", "CÔTÉ", "ÇA"}, 0),
       {},
       {them(0, "ÉCOLE À CÔTÉ ÇA")}},
      {"three matching words are no echo",
       run({"hello", "there", "my", "pal"}, 0.3),
       run({"hello", "there", "my", "friend"}, 0),
       {},
       {them(0, "hello there my friend"), me(0.3, "hello there my pal")}},
      {"fewer than four words in a stream is no echo",
       run({"a", "b", "c"}, 0.1),
       run({"a", "b", "c"}, 0),
       {},
       {them(0, "a b c"), me(0.1, "a b c")}},
      {"echo more than 0.65 s away is kept",
       run({"a", "b", "c", "d"}, 0.7),
       run({"a", "b", "c", "d"}, 0),
       {},
       {them(0, "a b c d"), me(0.7, "a b c d")}},
      {"a pause of 1.2 s keeps one line",
       {w("one", 0, 0.5), w("two", 1.7, 2)},
       {},
       {},
       {me(0, "one two")}},
      {"a pause of 1.25 s starts a line",
       {w("one", 0, 0.5), w("two", 1.75, 2)},
       {},
       {},
       {me(0, "one"), me(1.75, "two")}},
      {"a long word ends 0.8 s after its start",
       {w("long", 0, 5), w("next", 2.125, 2.5)},
       {},
       {},
       {me(0, "long"), me(2.125, "next")}},
      {"a call word between two mic words splits the mic line",
       {w("m1", 0, 0.5), w("m2", 1, 1.3)},
       {w("c", 0.625, 0.875)},
       {},
       {me(0, "m1"), them(0.625, "c"), me(1, "m2")}},
      {"a call word ending as the next mic word starts splits",
       {w("m1", 0, 0.5), w("m2", 1, 1.3)},
       {w("c", 0.625, 1)},
       {},
       {me(0, "m1"), them(0.625, "c"), me(1, "m2")}},
      {"a call word running past the next mic word does not split",
       {w("m1", 0, 0.5), w("m2", 1, 1.3)},
       {w("c", 0.625, 1.25)},
       {},
       {me(0, "m1 m2"), them(0.625, "c")}},
      {"the user speaking in a call gap splits the call line",
       {w("yes", 0.75, 1)},
       {w("c1", 0, 0.5), w("c2", 1.5, 1.75)},
       {},
       {them(0, "c1"), me(0.75, "yes"), them(1.5, "c2")}},
      {"echoed words count as silence, not as the user speaking",
       {w("x", 0.5, 0.75), w("x", 0.75, 1.0), w("x", 1.0, 1.25), w("x", 1.25, 1.5)},
       {w("x", 0.5, 0.75), w("x", 0.75, 1.0), w("x", 1.0, 1.25), w("x", 1.25, 1.5),
        w("later", 2.0, 2.25)},
       {},
       {them(0.5, "x x x x later")}},
      {"every call line carries the name",
       {w("me", 2, 2.25)},
       {w("a", 0, 0.25), w("b", 4, 4.25)},
       "Zoë",
       {them(0, "a", "Zoë"), me(2, "me"), them(4, "b", "Zoë")}},
      {"an empty name is still a name", {}, {w("a", 0, 0.25)}, "", {them(0, "a", "")}},
      {"equal starts put the call first",
       {w("m", 1, 1.25)},
       {w("c", 1, 1.25)},
       {},
       {them(1, "c"), me(1, "m")}},
  };
  // In the rows where the other side splits a line, the pause itself is 1 s or less and would not
  // break it. The other side's speech must end no later than the next word starts: with m2 at 1, a
  // call word ending at 1 splits and one ending at 1.25 does not.
  for (const Case& c : cases) {
    Conversation conversation;
    conversation.mic_words = c.mic;
    conversation.call_words = c.call;
    EXPECT_EQ(conversation_lines(conversation, {}, c.other_name), c.lines) << c.name;
  }
}

TEST(ConversationLines, SpansJoinTouchingAndNearWords) {
  // The call words form one span of speech when they touch or lie less than
  // 0.3 s apart, so no mic word after the span's start splits on them.
  struct Case {
    const char* name;
    Words call;
    std::size_t mic_lines;
  };
  // The mic words leave a gap from 0.25 to 1.25. In the first row a and b are 0.25 s apart and
  // form one span from 0.5 to 1.4, which runs past 1.25, so the mic line stays whole. In the
  // second they are 0.3125 s apart, so a is a span of its own that ends inside the gap and splits
  // the line.
  const std::vector<Case> cases = {
      {"gap under 0.3 s joins", {w("a", 0.5, 0.75), w("b", 1.0, 1.4)}, 1},
      {"gap of 0.3 s or more opens a span", {w("a", 0.5, 0.75), w("b", 1.0625, 1.4)}, 2},
      {"zero-length word at the span's end joins",
       {w("a", 0.5, 0.75), w("b", 0.75, 0.75), w("c", 1.0, 1.4)},
       1},
      {"zero-length word inside the gap opens a span",
       {w("a", 0.5, 0.75), w("b", 0.875, 0.875), w("c", 1.0, 1.4)},
       2},
      {"no call words", {}, 1},
  };
  for (const Case& c : cases) {
    Conversation conversation;
    // The pause of 1 s is too short to break the line by itself, so a second mic line can come
    // only from the call words.
    conversation.mic_words = {w("m1", 0, 0.25), w("m2", 1.25, 1.5)};
    conversation.call_words = c.call;
    std::size_t mic_lines = 0;
    for (const Line& l : conversation_lines(conversation, {}, std::nullopt)) {
      if (l.speaker == Speaker::Me) ++mic_lines;
    }
    EXPECT_EQ(mic_lines, c.mic_lines) << c.name;
  }
}

TEST(ConversationLines, AppliesCorrectionsToEveryLine) {
  Conversation conversation;
  conversation.mic_words = {w("Teh", 0, 0.25), w("cat", 0.5, 0.75)};
  conversation.call_words = {w("teh", 3, 3.25), w("tehran", 3.5, 3.75)};
  // Matches whole words without regard to case: "Teh" becomes "the", with the case of the
  // replacement, while "tehran" is left alone.
  std::vector<VocabCorrection> corrections = {{"teh", "the"}};
  EXPECT_EQ(conversation_lines(conversation, corrections, std::nullopt),
            (std::vector<Line>{me(0, "the cat"), them(3, "the tehran")}));
}

}  // namespace
}  // namespace sonvale
