/*
 * Pins down the text rules for live speech recognition: trimming and joining segments, deciding
 * whether a new partial replaces the old one or commits it, dropping cancel and no-speech errors,
 * and using result times to separate utterances. The merge rules are table-driven, with the state
 * before, the incoming text and the state after in one row. The dictation test makes its calls in
 * sequence on one BufferState, so the order of its steps matters.
 */
#include "data/speech/speech_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace sonvale {
namespace {

TEST(JoinSegments, TrimsAndJoinsWithOneSpace) {
  struct Case {
    const char* a;
    const char* b;
    const char* joined;
  };
  const Case cases[] = {
      {"  hello \t", "", "hello"},
      {"", "", ""},
      {"one", "two", "one two"},
      {"", "  two ", "two"},
      {"\u00a0one\u2003", "\u3000two", "one two"},  // Unicode white space
  };
  // The inputs are printed on failure because these rows have no names.
  for (const auto& c : cases) EXPECT_EQ(join_segments(c.a, c.b), c.joined) << c.a << "|" << c.b;
}

struct MergeCase {
  const char* name;
  const char* committed;
  const char* partial;
  const char* text;
  const char* want_committed;
  const char* want_partial;
  const char* want_display;
  // GoogleTest finds this by argument-dependent lookup and prints the row's name instead of its
  // raw bytes.
  friend void PrintTo(const MergeCase& c, std::ostream* os) { *os << c.name; }
};

class MergeTest : public testing::TestWithParam<MergeCase> {};

TEST_P(MergeTest, Merges) {
  const auto& c = GetParam();
  // Copies, because the merge edits both strings in place.
  std::string committed = c.committed, partial = c.partial;
  std::string display = merge_recognition_partial(committed, partial, c.text);
  EXPECT_EQ(committed, c.want_committed);
  EXPECT_EQ(partial, c.want_partial);
  EXPECT_EQ(display, c.want_display);
}

// Row names become test names, so they must be unique and hold just letters, digits and
// underscores. In much_shorter_commits, 4 + 4 < 23 commits the old text. In
// short_revision_replaces, "cat" is under 10 bytes and 3 > 2 * 2 fails, so "no" replaces it.
INSTANTIATE_TEST_SUITE_P(
    Partials, MergeTest,
    testing::Values(MergeCase{"blank_changes_nothing", "a", "b", "  ", "a", "b", "a b"},
                    MergeCase{"first_partial", "", "", " hi ", "", "hi", "hi"},
                    MergeCase{"extension_replaces", "", "hello there", "hello there you", "",
                              "hello there you", "hello there you"},
                    MergeCase{"refinement_replaces", "", "hello there you", "hello there", "",
                              "hello there", "hello there"},
                    // Five words, 23 bytes, then a one-word partial of 4 bytes.
                    MergeCase{"much_shorter_commits", "", "tomorrow we can meet ok", "Sure",
                              "tomorrow we can meet ok", "Sure", "tomorrow we can meet ok Sure"},
                    MergeCase{"short_revision_replaces", "", "cat", "no", "", "no", "no"},
                    MergeCase{"case_only_difference_extends", "", "Hello there",
                              "hello there friend", "", "hello there friend", "hello there friend"},
                    MergeCase{"same_first_word_same_utterance", "", "meet me there",
                              "meet you here", "", "meet you here", "meet you here"},
                    MergeCase{"long_partial_few_words_commits_by_length", "x", "abcdefghijkl",
                              "mnop", "x abcdefghijkl", "mnop", "x abcdefghijkl mnop"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MergeTest, ThreeWordsTwiceAsLongCommits) {
  // L = 8 < 10, but L > 2n and three words.
  std::string committed, partial = "a b cdef";
  merge_recognition_partial(committed, partial, "xyz");
  EXPECT_EQ(committed, "a b cdef");
  EXPECT_EQ(partial, "xyz");
}

TEST(FilterSpeechError, DropsCancelAndNoSpeechInAnyCase) {
  EXPECT_EQ(filter_speech_error(std::nullopt), std::nullopt);
  EXPECT_EQ(filter_speech_error("Recognition request was CANCELED"), std::nullopt);
  EXPECT_EQ(filter_speech_error("No Speech detected"), std::nullopt);
  EXPECT_EQ(filter_speech_error("Network lost"), "Network lost");
}

TEST(DictationUpdate, TimedResultsAnchorAndLaterSpeechCommits) {
  BufferState b;
  EXPECT_EQ(b.dictation_update("hello there", DictationTiming{0.5, 1.5}), "hello there");
  // The anchor is the end of the last timed result, and the next result's start is compared with
  // it.
  EXPECT_EQ(b.anchor, 1.5);
  // Overlapping the last timed result: a revision, nothing committed.
  EXPECT_EQ(b.dictation_update("hello their", DictationTiming{1.0, 1.6}), "hello their");
  // The start 1.0 lies before the anchor 1.5, so the text was replaced; the anchor is now 1.6.
  EXPECT_EQ(b.committed, "");
  // Starting after the anchor: the old text is kept.
  EXPECT_EQ(b.dictation_update("and more", DictationTiming{2.0, 3.0}), "hello their and more");
  // The start 2.0 lies past 1.6, which closed the earlier utterance.
  EXPECT_EQ(b.committed, "hello their");
  EXPECT_EQ(b.partial, "and more");
  // An untimed result after a timed one commits and merges.
  EXPECT_EQ(b.dictation_update("so", std::nullopt), "hello their and more so");
  // An untimed result has no end to anchor on, so untimed results that follow are judged by their
  // text.
  EXPECT_FALSE(b.anchor.has_value());
  EXPECT_EQ(b.committed, "hello their and more");
}

TEST(Commit, MeetingHandsOutDictationKeeps) {
  BufferState meeting;
  meeting.committed = "one";
  meeting.partial = "two";
  meeting.anchor = 3;
  EXPECT_EQ(meeting.commit(true), "one two");
  EXPECT_EQ(meeting.committed, "");
  EXPECT_EQ(meeting.partial, "");
  EXPECT_FALSE(meeting.anchor);

  BufferState dictation;
  dictation.committed = "one";
  dictation.partial = "two";
  // Dictation returns nothing here and keeps the joined text in committed, ready for more speech.
  EXPECT_EQ(dictation.commit(false), "");
  EXPECT_EQ(dictation.committed, "one two");
  EXPECT_EQ(dictation.partial, "");
}

}  // namespace
}  // namespace sonvale
