/*
 * Builds meetings in memory, hands each to a NotesDocument and checks what the document derives
 * from it: people, chunks, semantic text and a compact transcript. Chunks are the link between the
 * steps, since text_of, term_counts and snippet each take a chunk and answer from the document's
 * own text. A chunk's length counts terms, not characters, and its line range excludes line_end.
 * The tests share no state beyond three small helpers.
 */
#include "data/notes/notes_document.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace sonvale {
namespace {

using Strings = std::vector<std::string>;

// The id is fixed, so two calls with one title give equal meetings; the last check of the
// transcript round trip relies on that.
Meeting meeting_with(std::string title) {
  Meeting m;
  m.id = *UpperUuid::parse("A1B2C3D4-0000-4000-8000-00000000000F");
  m.title = std::move(title);
  return m;
}

// The defaults make an unnamed line by Me at second 0, so a test spells out only what it is about.
// The arguments come in another order than Line's members.
Line line(std::string text, double start = 0, std::optional<std::string> name = std::nullopt,
          Speaker speaker = Speaker::Me) {
  return Line{speaker, start, std::move(text), std::move(name)};
}

std::vector<ChunkField> fields(const NotesDocument& doc) {
  std::vector<ChunkField> out;
  for (const Chunk& c : doc.chunks) out.push_back(c.field);
  return out;
}

// The title chunk exists even with no terms in it, and the semantic text keeps its ". " separator
// after an empty title.
TEST(NotesDocument, EmptyMeetingHasOnlyItsTitleChunk) {
  NotesDocument doc(meeting_with(""));
  ASSERT_EQ(doc.chunks.size(), 1u);
  EXPECT_EQ(doc.chunks[0].field, ChunkField::Title);
  EXPECT_EQ(doc.chunks[0].length, 0u);
  EXPECT_TRUE(doc.people.empty());
  EXPECT_EQ(doc.semantic_text, ". ");
}

TEST(NotesDocument, PeopleAreParticipantsAndNamedSpeakersInByteOrder) {
  Meeting m = meeting_with("Sync");
  m.participants = Strings{"bob", "Bob", "Alice"};
  // Alice is both participant and speaker but is listed once; the unnamed second line adds nobody.
  m.lines = {line("hi", 0, "Alice"), line("yo", 1)};
  NotesDocument doc(std::move(m));
  EXPECT_EQ(doc.people, (Strings{"Alice", "Bob", "bob"}));
  ASSERT_EQ(fields(doc), (std::vector<ChunkField>{ChunkField::Title, ChunkField::People,
                                                  ChunkField::Transcript}));
  EXPECT_EQ(doc.text_of(doc.chunks[1]), "Alice, Bob, bob");
  // People stay distinct by their exact bytes, while terms are folded: "Bob" and "bob" are two
  // names but one term counted twice.
  EXPECT_EQ(doc.term_counts(doc.chunks[1]), (TermCounts{{"alice", 1}, {"bob", 2}}));
  EXPECT_EQ(doc.chunks[1].length, 3u);
}

// Enough distinct terms to outgrow the counting table several times, then a
// short text counted after it by the same table.
TEST(NotesDocument, CountsEveryTermInOrderOfFirstSight) {
  std::string title;
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 700; ++i) {
      // Round 0 adds all 700 words, round 1 the 466 with i % 3 of 1 or 2, round 2 the 233 with 2.
      // Word i therefore occurs 1 + i % 3 times, and round 0 alone fixes the order of first sight.
      if (i % 3 >= round) title += (i % 2 == 0 ? "t" : "Q") + std::to_string(i) + "x ";
    }
  }
  TermCounts expected;
  for (int i = 0; i < 700; ++i) {
    expected.emplace_back((i % 2 == 0 ? "t" : "q") + std::to_string(i) + "x", 1 + i % 3);
  }
  NotesDocument doc(meeting_with(title));
  EXPECT_EQ(doc.term_counts(doc.chunks[0]), expected);
  EXPECT_EQ(doc.chunks[0].length, 700u + 466u + 233u);

  // Entries left in the table by the large title would show here as extra terms or wrong counts.
  NotesDocument small(meeting_with("b a B"));
  EXPECT_EQ(small.term_counts(small.chunks[0]), (TermCounts{{"b", 2}, {"a", 1}}));
}

TEST(NotesDocument, KeepsTheTranscriptWholeInItsCompactForm) {
  Meeting m = meeting_with("Sync");
  m.summary = "notes";
  m.lines = {line("", 0.5, "Alice", Speaker::Others),
             line("Grüße aus Köln", 1.25),
             line("", 2, std::nullopt, Speaker::Others),
             line("again", 3, "Alice"),
             line("and I", 4, "", Speaker::Me),
             line(std::string(3000, 'x'), 1e9, "Bob", Speaker::Others)};
  // Copied before the move, because the document empties the meeting's lines once it has its
  // compact form.
  const Meeting original = m;
  NotesDocument doc(std::move(m));
  EXPECT_TRUE(doc.meeting.lines.empty());
  ASSERT_EQ(doc.transcript.size(), original.lines.size());
  for (size_t i = 0; i < original.lines.size(); ++i) {
    EXPECT_EQ(doc.transcript.line(i), original.lines[i]) << i;
    EXPECT_EQ(doc.transcript.text(i), original.lines[i].text) << i;
  }
  // Each name is kept once, in order of first use. An empty name is an entry of its own, distinct
  // from no name, or the fifth line would not come back equal.
  EXPECT_EQ(doc.transcript.names(), (Strings{"Alice", "", "Bob"}));
  EXPECT_EQ(doc.whole_meeting(), original);
  EXPECT_EQ(NotesDocument(meeting_with("none")).whole_meeting(), meeting_with("none"));
}

TEST(NotesDocument, NotesLinesBecomeNotesAndActionItems) {
  Meeting m = meeting_with("Plan");
  m.summary = "# Heading\n  - [x] Ship it\t\nShip the inbox\n\n\n- [ ]";
  NotesDocument doc(std::move(m));
  // The heading and the empty lines give no chunk, and blanks around a piece are trimmed.
  ASSERT_EQ(fields(doc), (std::vector<ChunkField>{ChunkField::Title, ChunkField::ActionItem,
                                                  ChunkField::Notes, ChunkField::Notes}));
  EXPECT_EQ(doc.text_of(doc.chunks[1]), "- [x] Ship it");
  EXPECT_EQ(doc.text_of(doc.chunks[2]), "Ship the inbox");
  EXPECT_EQ(doc.text_of(doc.chunks[3]), "- [ ]");  // five bytes: not a task line
  // Plain lines "Ship it", "Ship the inbo" (the x is a mark) and "".
  EXPECT_EQ(doc.semantic_text, "Plan. Ship it Ship the inbo ");
}

TEST(NotesDocument, CarriageReturnsStayInNotesPieces) {
  Meeting m = meeting_with("T");
  m.summary = "Fix the box\r\n\r\nDone";
  NotesDocument doc(std::move(m));
  // Only "\n" splits the notes, so the middle "\r" is a piece that is not empty and gets a chunk,
  // though it holds no terms. The "\r" after "box" also keeps its x from being stripped as a mark.
  ASSERT_EQ(doc.chunks.size(), 4u);
  EXPECT_EQ(doc.text_of(doc.chunks[1]), "Fix the box\r");
  EXPECT_EQ(doc.text_of(doc.chunks[2]), "\r");
  EXPECT_EQ(doc.chunks[2].length, 0u);
  EXPECT_EQ(doc.semantic_text, "T. Fix the box\r \r Done");
}

TEST(NotesDocument, TranscriptWindowsCloseAfter399Characters) {
  Meeting m = meeting_with("T");
  // Two lines give 300 characters, so the window stays open; the third takes it past 399 and
  // closes it, leaving the fourth to start the next.
  m.lines = {line(std::string(150, 'a')), line(std::string(150, 'b')), line(std::string(150, 'c')),
             line(std::string(20, 'd'))};
  NotesDocument doc(std::move(m));
  ASSERT_EQ(doc.chunks.size(), 3u);
  EXPECT_EQ(doc.chunks[1].line_start, 0u);
  EXPECT_EQ(doc.chunks[1].line_end, 3u);
  EXPECT_EQ(doc.text_of(doc.chunks[1]).size(), 452u);  // three lines and two spaces
  EXPECT_EQ(doc.chunks[2].line_start, 3u);
  EXPECT_EQ(doc.chunks[2].line_end, 4u);

  Meeting one = meeting_with("T");
  // A line is never split: 1000 characters fill one window alone.
  one.lines = {line(std::string(1000, 'z')), line("tail")};
  NotesDocument long_line(std::move(one));
  ASSERT_EQ(long_line.chunks.size(), 3u);
  EXPECT_EQ(long_line.chunks[1].line_end, 1u);
  EXPECT_EQ(long_line.text_of(long_line.chunks[2]), "tail");
}

TEST(NotesDocument, SemanticTextFallsBackToTranscriptAndIsCut) {
  Meeting m = meeting_with("Sync");
  m.summary = "# Only\n## Headings";
  m.lines = {line(" hello "), line("there")};
  // Headings leave no plain lines, so the transcript is used. Its lines are joined by a space and
  // not trimmed, hence the double spaces.
  EXPECT_EQ(NotesDocument(std::move(m)).semantic_text, "Sync.  hello  there");

  std::string title;
  // "é" takes two bytes in UTF-8, so this shows that the cut counts 600 characters, not bytes.
  for (int i = 0; i < 700; ++i) title += "é";
  std::string expected;
  for (int i = 0; i < 600; ++i) expected += "é";
  EXPECT_EQ(NotesDocument(meeting_with(title)).semantic_text, expected);
}

TEST(NotesDocument, TranscriptSnippetShowsFirstLineWithATerm) {
  Meeting m = meeting_with("T");
  for (int i = 0; i < 7; ++i) m.lines.push_back(line("filler " + std::to_string(i), i));
  m.lines[5] = line("the Budget line", 3725, std::nullopt, Speaker::Others);
  m.lines[3] = line("first of window", 59.9, "Ann");
  NotesDocument doc(std::move(m));
  Chunk window(ChunkField::Transcript, "", 3, 6);
  EXPECT_EQ(doc.snippet(window, Strings{"budget"}),
            (Snippet{ChunkField::Transcript, "Others: the Budget line", 5, "1:02:05"}));
  // Without a hit the window's first line is shown, labelled by its name where it has one.
  EXPECT_EQ(doc.snippet(window, Strings{"nothing"}),
            (Snippet{ChunkField::Transcript, "Ann: first of window", 3, "00:59"}));
  EXPECT_EQ(doc.snippet(window, Strings{}).line, 3u);
  // A line of other characters is folded whole: accents and case go.
  Meeting accented = meeting_with("T");
  for (int i = 0; i < 4; ++i) accented.lines.push_back(line("filler " + std::to_string(i), i));
  accented.lines[2] = line("ÀN CAFÉ ÔPEN", 2, "Ann");
  NotesDocument folded(std::move(accented));
  EXPECT_EQ(folded.snippet(Chunk(ChunkField::Transcript, "", 0, 4), Strings{"cafe"}).line, 2u);
  EXPECT_EQ(folded.snippet(Chunk(ChunkField::Transcript, "", 0, 4), Strings{"FILLER 3"}).line, 3u);
}

TEST(NotesDocument, SnippetClockPositions) {
  struct Case {
    double start;
    // Seconds are cut, not rounded: 3599.99 stays "59:59". Hours appear only from 3600 on, without
    // padding, and negative or non-finite starts read as zero.
    const char* at;
  } cases[] = {{0, "00:00"},         {59.9, "00:59"}, {61, "01:01"},           {3599.99, "59:59"},
               {3725, "1:02:05"},    {-3, "00:00"},   {std::nan(""), "00:00"}, {INFINITY, "00:00"},
               {360000, "100:00:00"}};
  for (const Case& c : cases) {
    Meeting m = meeting_with("T");
    m.lines = {line("x", c.start)};
    NotesDocument doc(std::move(m));
    EXPECT_EQ(doc.snippet(doc.chunks.back(), Strings{}).at, c.at) << c.start;
  }
}

TEST(NotesDocument, OtherSnippetsAreExcerptsWithoutPosition) {
  Meeting m = meeting_with(std::string(300, 'a') + " target " + std::string(300, 'b'));
  NotesDocument doc(std::move(m));
  Snippet s = doc.snippet(doc.chunks[0], Strings{"target"});
  EXPECT_EQ(s.field, ChunkField::Title);
  // The ellipsis is three bytes in UTF-8, hence the substring of three.
  EXPECT_EQ(s.text.substr(0, 3), "…");
  EXPECT_NE(s.text.find("target"), std::string::npos);
  EXPECT_FALSE(s.line);
  EXPECT_FALSE(s.at);
  EXPECT_EQ(chunk_field_name(ChunkField::ActionItem), "action_item");
}

}  // namespace
}  // namespace sonvale
