// The notes tools over real meeting files: search, listing, detail,
// Markdown, action items, the brief and their JSON answers.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "data/notes_library.h"
#include "data/tests/zone.h"
#include "platform/fake_language_services.h"

namespace sonvale {
namespace {

namespace fs = std::filesystem;

// Seconds since 2001-01-01 UTC. Tests add or subtract seconds from it to fix the order of
// meetings, since lists run newest first.
constexpr double kMarch14 = 795198600;  // 2026-03-14T16:30:00Z

// Builds a valid UUID whose last twelve digits are n. All these ids share their first eight
// characters, so an eight-character beginning finds a meeting only when it is the only one saved.
// The 36 characters and the closing zero fit the buffer.
std::string id_text(int n) {
  char text[40];
  std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", n);
  return text;
}

// A finished half-hour meeting. The summary is empty rather than absent, because an absent one
// means that notes are still pending and changes the status, the Markdown and the brief.
Meeting meeting(int n, const std::string& title, double started = kMarch14) {
  Meeting m;
  m.id = *UpperUuid::parse(id_text(n));
  m.title = title;
  m.started_at = CfDate{started};
  m.ended_at = CfDate{started + 1800};
  m.summary = "";
  return m;
}

class NotesToolsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the real name over the X characters, so the pattern must be a writable array
    // and not a string literal.
    char pattern[] = "/tmp/notes_tools_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root = pattern;
    fs::create_directories(root / "Meetings");
    fake.embedded_languages = {"en"};
  }
  void TearDown() override { fs::remove_all(root); }

  // The stream is a temporary and closes at the end of the statement, so the bytes are on disk
  // before the library reads them.
  void write(const std::string& name, const std::string& bytes) {
    std::ofstream(root / "Meetings" / name, std::ios::binary | std::ios::trunc) << bytes;
  }
  // Stores the meeting under its upper-case id plus ".json".
  void save(const Meeting& m) { write(m.id.as_upper_string() + ".json", *write_meeting(m)); }

  // Turns a failure into text, so a failed comparison shows the error instead of reading a value
  // that isn't there.
  template <typename T>
  std::string json(const T& record) {
    auto text = NotesLibrary::output_json(record);
    return text.ok() ? *text : "error: " + text.error();
  }
  // Reduces a page to one readable string per item, so order and content can be compared at once.
  // The branches are chosen at compile time because the item types have different fields.
  template <typename T>
  std::vector<std::string> titles(const Page<T>& page) {
    std::vector<std::string> out;
    for (const T& item : page.items) {
      if constexpr (std::is_same_v<T, SearchHit>) {
        out.push_back(item.meeting.title);
      } else if constexpr (std::is_same_v<T, McpActionItem>) {
        out.push_back(item.text);
      } else {
        out.push_back(item.title);
      }
    }
    return out;
  }
  // Makes the fake services place a meeting's semantic text and the query.
  void place(const Meeting& m, std::vector<double> vector) {
    // The fake looks texts up by their exact bytes, so the key must be the semantic text of the
    // meeting as saved. Changing the meeting after this call would leave its vector unfound.
    std::string text = NotesDocument(m).semantic_text;
    fake.languages[text] = "en";
    fake.vectors[text] = std::move(vector);
  }

  // Dates given without an offset are read in local time, so the zone is fixed to keep day limits
  // and printed times the same on every machine.
  testing_zone::Pin utc{"UTC"};
  fs::path root;
  platform::FakeLanguageServices fake;
};

using Strings = std::vector<std::string>;

TEST_F(NotesToolsTest, FusionOrdersByReciprocalRanksAndNamesTheHalves) {
  Meeting both = meeting(1, "Budget review", kMarch14 + 300);
  both.summary = "We settled the budget.";
  Meeting second = meeting(2, "Planning", kMarch14 + 200);
  second.summary = "Budget later.";
  Meeting meaning = meeting(3, "Money talk", kMarch14 + 100);
  meaning.summary = "How much we spend next quarter.";
  for (const Meeting* m : {&both, &second, &meaning}) save(*m);
  // The key has no spaces although the query below is " budget ", so the query must be trimmed
  // before it is embedded.
  fake.languages["budget"] = "en";
  fake.vectors["budget"] = {1, 0};
  // By meaning the order is Money talk, Budget review, Planning; by words it is Budget review,
  // Planning. Planning's vector is at a right angle to the query's, yet it still counts as found
  // by meaning and is labelled "both".
  place(meaning, {1, 0});
  place(both, {0.9, 0.1});
  place(second, {0, 1});
  NotesLibrary library(root, fake);
  ToolArguments args;
  args.query = " budget ";
  auto page = library.search(args);
  ASSERT_TRUE(page.ok()) << page.error();
  // 1/61 + 0.5/62, then 1/62 + 0.5/63, then 0.5/61.
  EXPECT_EQ(titles(*page), (Strings{"Budget review", "Planning", "Money talk"}));
  EXPECT_EQ(page->items[0].match, "both");
  EXPECT_EQ(page->items[1].match, "both");
  EXPECT_EQ(page->items[2].match, "semantic");
  EXPECT_EQ(page->semantic, "on (en)");
  // A meeting found by meaning alone has no matching word to cut a snippet around, so its snippet
  // is the whole semantic text, with no time and no line number.
  ASSERT_EQ(page->items[2].snippets.size(), 1u);
  EXPECT_EQ(page->items[2].snippets[0],
            (Snippet{ChunkField::Notes, NotesDocument(meaning).semantic_text, {}, {}}));
}

TEST_F(NotesToolsTest, FusedTiesGoByIdText) {
  // 62 lexical hits: the last scores 1/122, exactly the 0.5/61 of the
  // nearest meeting found by meaning only.
  for (int n = 1; n <= 62; ++n) {
    // Ids run from 101 to 162, and the n-th meeting is meant to take lexical rank n. The falling
    // start times agree with that order.
    Meeting m = meeting(100 + n, "Budget " + std::to_string(n), kMarch14 + 1000 - n);
    m.summary = std::string(n, 'x') + " budget";  // later ones rank lower
    save(m);
  }
  // The oldest meeting of all. If ties went by date it would come last, so its place before number
  // 162 shows that the id decides.
  Meeting only = meeting(1, "Money talk", kMarch14 - 5000);
  save(only);
  fake.languages["budget"] = "en";
  fake.vectors["budget"] = {1, 0};
  place(only, {1, 0});
  NotesLibrary library(root, fake);
  ToolArguments args;
  args.query = "budget";
  args.limit = 50;
  // Skips the first 50 of 63 results, which leaves 13. The tied pair holds the last two places,
  // index 11 and 12 of this page.
  args.offset = 50;
  auto page = library.search(args);
  ASSERT_TRUE(page.ok()) << page.error();
  ASSERT_EQ(page->total, 63u);
  // The tie needs exact equality. Both divisions stand for the same number and round alike, so the
  // doubles are equal and the id rule is really reached.
  EXPECT_EQ(1.0 / 122, 0.5 / 61);
  // The id 00000000-...-000000000001 sorts before 00000000-...-000000000162.
  ASSERT_EQ(page->items.size(), 13u);
  EXPECT_EQ(page->items[11].meeting.title, "Money talk");
  EXPECT_EQ(page->items[12].meeting.id, id_text(162));
}

TEST_F(NotesToolsTest, LexicalModeNeverEmbeds) {
  Meeting m = meeting(1, "Budget review");
  save(m);
  NotesLibrary library(root, fake);
  ToolArguments args;
  args.query = "budget";
  args.mode = SearchMode::Lexical;
  auto page = library.search(args);
  ASSERT_TRUE(page.ok());
  EXPECT_EQ(page->semantic, "off");
  EXPECT_EQ(page->items[0].match, "lexical");
  // Counts calls to the fake services: in lexical mode neither the query nor a meeting may reach
  // them, and the library's semantic store stays empty.
  EXPECT_EQ(fake.identify_calls + fake.identify_with_hints_calls + fake.embed_calls, 0);
  EXPECT_EQ(library.semantic().size(), 0u);
}

TEST_F(NotesToolsTest, SearchErrorsComeQueryFirst) {
  NotesLibrary library(root, fake);
  struct Case {
    std::optional<std::string> query;
    std::optional<std::string> after;
    std::string error;
  };
  // The checks run in a fixed order: a query must be there, then hold searchable words, and only
  // then is the date read. The third case breaks two rules and reports the query. The wide space
  // U+3000 counts as blank, and 30 February is refused although its form is right.
  const Case cases[] = {
      {std::nullopt, std::nullopt, "`query` is required."},
      {" \t\u3000", std::nullopt, "`query` is required."},
      {"?!", "2026-02-30", "`query` has no searchable words."},
      {"budget", "2026-02-30",
       "`after` must be a date like 2026-03-14 or 2026-03-14T09:30:00-07:00, not '2026-02-30'."},
  };
  for (const Case& c : cases) {
    ToolArguments args;
    args.query = c.query;
    args.after = c.after;
    auto page = library.search(args);
    ASSERT_FALSE(page.ok());
    EXPECT_EQ(page.error(), c.error);
  }
}

// Limits below 1 become 1, and offsets are held between 0 and the total. The next offset is offset
// plus items, and is absent once that reaches the total: 10 + 10 gives 20, but 20 + 3 is 23 of 23
// and ends the list.
TEST_F(NotesToolsTest, PagesClampLimitAndOffset) {
  for (int n = 0; n < 23; ++n) save(meeting(n, "Budget " + std::to_string(n), kMarch14 - n));
  NotesLibrary library(root, fake);
  struct Case {
    std::optional<int64_t> limit, offset;
    size_t items;
    uint64_t first_offset;
    std::optional<uint64_t> next;
  };
  // search: 10 / 50.
  const Case search_cases[] = {
      {std::nullopt, std::nullopt, 10, 0, 10},
      {std::nullopt, 10, 10, 10, 20},
      {std::nullopt, 20, 3, 20, std::nullopt},
      {0, std::nullopt, 1, 0, 1},
      {-5, std::nullopt, 1, 0, 1},
      {500, std::nullopt, 23, 0, std::nullopt},
      {std::nullopt, -3, 10, 0, 10},
      {std::nullopt, 500, 0, 23, std::nullopt},
  };
  // The page reports the offset after clamping: 500 comes back as 23 with no items, and -3 as 0.
  for (const Case& c : search_cases) {
    ToolArguments args;
    args.query = "budget";
    args.mode = SearchMode::Lexical;
    args.limit = c.limit;
    args.offset = c.offset;
    auto page = library.search(args);
    ASSERT_TRUE(page.ok());
    EXPECT_EQ(page->items.size(), c.items);
    EXPECT_EQ(page->total, 23u);
    EXPECT_EQ(page->offset, c.first_offset);
    EXPECT_EQ(page->next_offset, c.next);
  }
  // list_meetings: 20 / 100.
  const Case list_cases[] = {
      {std::nullopt, std::nullopt, 20, 0, 20},
      {std::nullopt, 20, 3, 20, std::nullopt},
      {1000, std::nullopt, 23, 0, std::nullopt},
      {23, std::nullopt, 23, 0, std::nullopt},
      {22, std::nullopt, 22, 0, 22},
  };
  for (const Case& c : list_cases) {
    ToolArguments args;
    args.limit = c.limit;
    args.offset = c.offset;
    auto page = library.list(args);
    ASSERT_TRUE(page.ok());
    EXPECT_EQ(page->items.size(), c.items);
    EXPECT_EQ(page->offset, c.first_offset);
    EXPECT_EQ(page->next_offset, c.next);
  }
}

TEST_F(NotesToolsTest, ListTableOfDefaultsAndLargestSizes) {
  // 250 open items in one meeting, so every tool's sizes show.
  Meeting m = meeting(1, "Tasks");
  std::string notes;
  for (int i = 0; i < 250; ++i) notes += "- [ ] task " + std::to_string(i) + "\n";
  m.summary = notes;
  save(m);
  NotesLibrary library(root, fake);
  ToolArguments none, huge;
  huge.limit = 100000;
  // The single meeting holds more items than the largest page, so both the default of 50 and the
  // ceiling of 200 cut the list.
  EXPECT_EQ(library.action_items(none)->items.size(), 50u);
  EXPECT_EQ(library.action_items(huge)->items.size(), 200u);
}

TEST_F(NotesToolsTest, UnreadableFilesAreNamedFiveAtMost) {
  NotesLibrary library(root, fake);
  // With nothing unreadable the field is absent, not an empty list.
  EXPECT_FALSE(library.list({})->unreadable_files.has_value());
  // The files are written from 7 down to 1, so the expected order 1 to 5 comes from sorting names
  // and not from creation order. Broken files don't make the call fail.
  for (int n = 7; n >= 1; --n) write(id_text(n) + ".json", "{\"title\":");
  auto page = library.list({});
  ASSERT_TRUE(page.ok());
  Strings expected;
  for (int n = 1; n <= 5; ++n) {
    expected.push_back(id_text(n) + ".json: not valid JSON (truncated or corrupt)");
  }
  expected.push_back("\u2026and 2 more");
  EXPECT_EQ(page->unreadable_files, expected);
  // With exactly five left the names fit and the closing count line goes away. The same library
  // object must notice the deletions.
  for (int n = 6; n <= 7; ++n) fs::remove(root / "Meetings" / (id_text(n) + ".json"));
  EXPECT_EQ(library.list({})->unreadable_files->size(), 5u);
}

TEST_F(NotesToolsTest, SummaryKeysFollowTheMeeting) {
  // Each meeting shows a different status. Plain has no summary and is pending; 89.5 minutes round
  // up to 90.
  Meeting plain = meeting(1, "Plain");
  plain.ended_at = CfDate{kMarch14 + 89.5 * 60};
  plain.summary.reset();
  Meeting full = meeting(2, "Full", kMarch14 - 60);
  // Has notes and an error together, and the error wins the status. 89.4 minutes round down to 89.
  // An empty folder is still printed, because it is set.
  full.ended_at = CfDate{kMarch14 - 60 + 89.4 * 60};
  full.platform = "Zoom";
  full.folder = "";
  full.starred = true;
  full.participants = Strings{"Dana"};
  full.summary = "- [ ] Dana: send it\n- [x] done";
  full.summary_error = "agent failed";
  // The speaker's name joins the listed participants, in sorted order, so Ann comes before Dana.
  full.lines.push_back({Speaker::Others, 3, "hello", "Ann"});
  // A meeting without an end is shown as recording and has no duration key.
  Meeting live = meeting(3, "Live", kMarch14 - 120);
  live.ended_at.reset();
  for (const Meeting* m : {&plain, &full, &live}) save(*m);
  NotesLibrary library(root, fake);
  auto page = library.list({});
  ASSERT_TRUE(page.ok());
  // Keys are in alphabetical order and absent values leave no key, so comparing the whole text
  // also catches a stray null or a false "starred".
  EXPECT_EQ(json(*page),
            "{\"items\":["
            "{\"date\":\"2026-03-14T16:30:00Z\",\"duration_minutes\":90,\"id\":\"" +
                id_text(1) +
                "\",\"kind\":\"meeting\",\"status\":\"notes_pending\",\"title\":\"Plain\","
                "\"transcript_lines\":0},"
                "{\"date\":\"2026-03-14T16:29:00Z\",\"duration_minutes\":89,\"folder\":\"\","
                "\"id\":\"" +
                id_text(2) +
                "\",\"kind\":\"meeting\",\"open_action_items\":1,"
                "\"participants\":[\"Ann\",\"Dana\"],\"platform\":\"Zoom\",\"starred\":true,"
                "\"status\":\"notes_failed\",\"title\":\"Full\",\"transcript_lines\":1},"
                "{\"date\":\"2026-03-14T16:28:00Z\",\"id\":\"" +
                id_text(3) +
                "\",\"kind\":\"meeting\",\"status\":\"recording\",\"title\":\"Live\","
                "\"transcript_lines\":0}"
                "],\"offset\":0,\"total\":3}");
}

TEST_F(NotesToolsTest, SearchAnswerAsJson) {
  Meeting m = meeting(1, "Q3 budget");
  // 65 seconds print as 01:05. Only the transcript snippet carries a time and a line index,
  // counted from 0; the title has neither.
  m.lines.push_back({Speaker::Me, 65, "the Q3 budget is tight", std::nullopt});
  save(m);
  NotesLibrary library(root, fake);
  ToolArguments args;
  args.query = "q3 budget";
  args.mode = SearchMode::Lexical;
  EXPECT_EQ(json(*library.search(args)),
            "{\"items\":[{\"match\":\"lexical\",\"meeting\":{\"date\":\"2026-03-14T16:30:00Z\","
            "\"duration_minutes\":30,\"id\":\"" +
                id_text(1) +
                "\",\"kind\":\"meeting\",\"status\":\"ready\",\"title\":\"Q3 budget\","
                "\"transcript_lines\":1},\"snippets\":["
                "{\"field\":\"title\",\"text\":\"Q3 budget\"},"
                "{\"at\":\"01:05\",\"field\":\"transcript\",\"line\":0,"
                "\"text\":\"Me: the Q3 budget is tight\"}]}],"
                "\"offset\":0,\"semantic\":\"off\",\"total\":1}");
}

TEST_F(NotesToolsTest, DetailWithTranscriptPages) {
  Meeting m = meeting(1, "Long");
  m.summary = "# Long\nnotes";
  m.summary_error = "late";
  // Line i starts at second i and says "l" plus i, so a page's text shows exactly which lines it
  // holds.
  for (int i = 0; i < 450; ++i)
    m.lines.push_back({Speaker::Me, 1.0 * i, "l" + std::to_string(i), std::nullopt});
  save(m);
  NotesLibrary library(root, fake);
  struct Case {
    std::optional<int64_t> offset, limit;
    size_t lines;
    uint64_t first;
    std::optional<uint64_t> next;
  };
  // The default page is 200 lines, and a limit of 0 still gives one. An offset of 900 is pulled
  // back to the total, 450, which gives an empty page and no next offset.
  const Case cases[] = {
      {std::nullopt, std::nullopt, 200, 0, 200}, {400, std::nullopt, 50, 400, std::nullopt},
      {0, 5000, 450, 0, std::nullopt},           {0, 0, 1, 0, 1},
      {900, std::nullopt, 0, 450, std::nullopt}, {-1, 10, 10, 0, 10},
  };
  for (const Case& c : cases) {
    ToolArguments args;
    // The eight-character beginning is enough because this is the only meeting saved.
    args.id = id_text(1).substr(0, 8);
    args.include_transcript = true;
    args.transcript_offset = c.offset;
    args.transcript_limit = c.limit;
    auto detail = library.meeting(args);
    ASSERT_TRUE(detail.ok()) << detail.error();
    ASSERT_TRUE(detail->transcript.has_value());
    EXPECT_EQ(detail->transcript->lines.size(), c.lines);
    EXPECT_EQ(detail->transcript->offset, c.first);
    EXPECT_EQ(detail->transcript->total, 450u);
    EXPECT_EQ(detail->transcript->next_offset, c.next);
  }
  ToolArguments args;
  args.id = id_text(1);
  args.include_transcript = true;
  // Two lines are left from 448, and 448 seconds is 7:28. The page ends at the total, so
  // next_offset is not printed.
  args.transcript_offset = 448;
  EXPECT_EQ(json(*library.meeting(args)),
            "{\"ended_at\":\"2026-03-14T17:00:00Z\",\"meeting\":{\"date\":"
            "\"2026-03-14T16:30:00Z\",\"duration_minutes\":30,\"id\":\"" +
                id_text(1) +
                "\",\"kind\":\"meeting\",\"status\":\"notes_failed\",\"title\":\"Long\","
                "\"transcript_lines\":450},\"notes\":\"# Long\\nnotes\",\"notes_error\":\"late\","
                "\"transcript\":{\"lines\":[\"[07:28] Me: l448\",\"[07:29] Me: l449\"],"
                "\"offset\":448,\"total\":450}}");
  // The offset is still set here and alone doesn't bring the transcript back.
  args.include_transcript = false;
  EXPECT_FALSE(library.meeting(args)->transcript.has_value());
}

TEST_F(NotesToolsTest, EmptyTranscriptPageAndErrors) {
  Meeting m = meeting(1, "Quiet");
  // A meeting still running has no ended_at in its detail.
  m.ended_at.reset();
  save(m);
  NotesLibrary library(root, fake);
  ToolArguments args;
  args.id = id_text(1);
  args.include_transcript = true;
  auto detail = library.meeting(args);
  ASSERT_TRUE(detail.ok());
  EXPECT_FALSE(detail->ended_at.has_value());
  // A transcript that was asked for but has no lines is an empty page, not an absent one.
  EXPECT_EQ(json(*detail->transcript), "{\"lines\":[],\"offset\":0,\"total\":0}");
  args.id.reset();
  EXPECT_EQ(library.meeting(args).error(), "`id` is required.");
}

TEST_F(NotesToolsTest, MarkdownByAddressOrIdBeginning) {
  Meeting m = meeting(1, "Sync");
  // Without a summary the Markdown goes straight from the title to the transcript, with no empty
  // notes section.
  m.summary.reset();
  m.lines.push_back({Speaker::Others, 5, "hi", "Ann"});
  save(m);
  NotesLibrary library(root, fake);
  auto whole = library.markdown(id_text(1));
  ASSERT_TRUE(whole.ok());
  EXPECT_EQ(*whole, "# Sync\n\n## Transcript\n\n[00:05] Ann: hi");
  // The meeting address and the bare id beginning go through the same lookup and give the same
  // text. In the error below only the seven characters after the address prefix are too few, but
  // the message quotes the whole input.
  EXPECT_EQ(*library.markdown("sonvale://meeting/" + id_text(1).substr(0, 8)), *whole);
  EXPECT_EQ(library.markdown("sonvale://meeting/0000000").error(),
            "Meeting id 'sonvale://meeting/0000000' is too short; use at least 8 characters.");
}

TEST_F(NotesToolsTest, FileWithoutIdIsKnownByItsFileName) {
  std::string id = "F0000000-0000-4000-8000-0000000000AB";
  std::string bytes = *write_meeting(meeting(1, "No id"));
  // The key includes its comma, so cutting it out leaves valid JSON. The check before the cut
  // matters because erase would throw on a position that wasn't found.
  std::string key = "\"id\":\"" + id_text(1) + "\",";
  ASSERT_NE(bytes.find(key), std::string::npos);
  write(id + ".json", bytes.erase(bytes.find(key), key.size()));
  NotesLibrary library(root, fake);
  // Asks twice of the same library, so the id taken from the file name must hold on a repeated
  // read as well as on the first.
  for (int call = 0; call < 2; ++call) {
    auto found = library.markdown(id.substr(0, 8));
    ASSERT_TRUE(found.ok()) << found.error();
    EXPECT_EQ(library.summaries()->at(0).id, id);
  }
}

TEST_F(NotesToolsTest, ActionItemsByStateOwnerAndMeeting) {
  Meeting newer = meeting(1, "Newer", kMarch14 + 10);
  // Owners are chosen so that "me" occurs in Me, James and Mehmet; the item without an owner
  // stands for the unassigned case.
  newer.summary = "- [ ] Me: call back\n- [x] James: book room\n- [ ] plan\n- [x] Me: sent";
  Meeting older = meeting(2, "Older", kMarch14);
  older.summary = "- [ ] Mehmet: review\n- [x] Mehmet: ship";
  older.starred = true;
  Meeting none = meeting(3, "Nothing", kMarch14 - 10);
  none.summary.reset();
  for (const Meeting* m : {&newer, &older, &none}) save(*m);
  NotesLibrary library(root, fake);
  struct Case {
    std::optional<ActionItemState> state;
    std::optional<std::string> owner;
    std::optional<std::string> meeting_id;
    std::optional<bool> starred;
    Strings texts;
  };
  // Without a state only open items are given. The owner is matched as part of a name, ignoring
  // case but not spaces: "me" finds all three owners and "me " none. "unassigned" in any case
  // picks items without an owner, and an empty owner filters nothing. In the last case starred is
  // false and the starred meeting's item still comes back.
  const Case cases[] = {
      {std::nullopt, std::nullopt, std::nullopt, std::nullopt, {"call back", "plan", "review"}},
      {ActionItemState::Done, "me", std::nullopt, std::nullopt, {"book room", "sent", "ship"}},
      {ActionItemState::All, "UNASSIGNED", std::nullopt, std::nullopt, {"plan"}},
      {ActionItemState::All, "", std::nullopt, true, {"review", "ship"}},
      {ActionItemState::All, "me ", std::nullopt, std::nullopt, {}},
      {std::nullopt, std::nullopt, id_text(1).substr(0, 8), std::nullopt, {}},
      {std::nullopt, std::nullopt, id_text(2), false, {"review"}},
  };
  for (const Case& c : cases) {
    ToolArguments args;
    args.state = c.state;
    args.owner = c.owner;
    args.meeting_id = c.meeting_id;
    args.starred = c.starred;
    auto page = library.action_items(args);
    // The only eight-character id in the table is the shared beginning, so this picks out the case
    // that must fail as ambiguous.
    if (c.meeting_id && c.meeting_id->size() == 8) {
      ASSERT_FALSE(page.ok());
      EXPECT_EQ(page.error(), "Meeting id '00000000' is ambiguous; use the full id.");
      continue;
    }
    ASSERT_TRUE(page.ok()) << page.error();
    EXPECT_EQ(titles(*page), c.texts);
  }
  ToolArguments args;
  args.meeting_id = id_text(1);
  // The item without an owner has no owner key, although a filter can ask for it as unassigned.
  EXPECT_EQ(json(*library.action_items(args)),
            "{\"items\":[{\"done\":false,\"meeting_date\":\"2026-03-14T16:30:10Z\","
            "\"meeting_id\":\"" +
                id_text(1) +
                "\",\"meeting_title\":\"Newer\",\"owner\":\"Me\",\"text\":\"call back\"},"
                "{\"done\":false,\"meeting_date\":\"2026-03-14T16:30:10Z\",\"meeting_id\":\"" +
                id_text(1) +
                "\",\"meeting_title\":\"Newer\",\"text\":\"plan\"}],\"offset\":0,\"total\":2}");
}

class BriefTest : public NotesToolsTest {};

// Starts with a full stop because it is joined directly to the opening sentence, after the name or
// after the optional topic.
constexpr const char* kRequest =
    ". Brief me: who they are to me, what we discussed recently, decisions made, what I owe "
    "them and they owe me, open questions, and what to raise. Cite meetings by title and date. "
    "Use the Sonvale tools (search_notes, get_meeting) if you need more detail.\n\n";

TEST_F(BriefTest, NobodyByThatName) {
  Meeting m = meeting(1, "Standup");
  m.summary = "- [ ] Dana: owns this";
  save(m);
  NotesLibrary library(root, fake);
  // The only meeting has an open item for someone else, and that must not be offered. The topic
  // adds " about budget" to the opening sentence.
  EXPECT_EQ(*library.brief("Priya", std::string("budget")),
            std::string("I have a meeting with Priya coming up about budget") + kRequest +
                "Sonvale has no meetings with Priya by name. Try search_notes with other "
                "spellings or topics.");
}

TEST_F(BriefTest, WholeTextOfABrief) {
  // Matches by its title alone. It has no notes yet, so the brief prints a placeholder for it.
  Meeting call = meeting(1, "Call Priya re contract", kMarch14 + 60);
  call.summary.reset();
  Meeting sync = meeting(2, "Sync", kMarch14);
  // Matches by a participant's name. Being a meeting with her, it also gives its unassigned open
  // item; the finished one is left out.
  sync.participants = Strings{"Priya Nandakumar"};
  sync.summary = "- [ ] Priya: send draft\n- [ ] review terms\n- [x] Priya: signed";
  // Names her only as the owner of a task. It is therefore not among the two meetings, but her
  // item is still listed, while Dana's is not.
  Meeting other = meeting(3, "Board", kMarch14 - 60);
  other.summary = "- [ ] PRIYA: present numbers\n- [ ] Dana: slides";
  for (const Meeting* m : {&call, &sync, &other}) save(*m);
  NotesLibrary library(root, fake);
  // An empty topic reads the same as none. Headings repeat the name as it was asked for, and items
  // keep the owner as written in the notes.
  EXPECT_EQ(*library.brief("priya", std::string()),
            std::string("I have a meeting with priya coming up") + kRequest +
                "## Recent meetings with priya (2 total)\n\n"
                "### Call Priya re contract \u2014 2026-03-14T16:31:00Z (id " +
                id_text(1) +
                ")\n\n(no notes yet; see the transcript via get_meeting)\n\n"
                "### Sync \u2014 2026-03-14T16:30:00Z (id " +
                id_text(2) + ")\n\n" + *sync.summary +
                "\n\n## Open action items\n\n"
                "- Priya: send draft (Sync, 2026-03-14T16:30:00Z)\n"
                "- Unassigned: review terms (Sync, 2026-03-14T16:30:00Z)\n"
                "- PRIYA: present numbers (Board, 2026-03-14T16:29:00Z)");
}

TEST_F(BriefTest, FiveMeetingsTwentyItemsNotesCutByCharacters) {
  for (int n = 0; n < 7; ++n) {
    Meeting m = meeting(n, "Dana " + std::to_string(n), kMarch14 - n);
    std::string notes;
    // Tasks are numbered across meetings, five in each: t0 to t4 in the newest and t30 to t34 in
    // the oldest. Twenty items therefore end at t19, in the fourth meeting.
    for (int i = 0; i < 5; ++i) notes += "- [ ] Dana: t" + std::to_string(n * 5 + i) + "\n";
    if (n == 0) {
      for (int i = 0; i < 3000; ++i) notes += "\u00e9";
    }
    m.summary = notes;
    save(m);
  }
  NotesLibrary library(root, fake);
  std::string text = *library.brief("DANA", std::nullopt);
  // The count covers all seven meetings, although only five are written out.
  EXPECT_NE(text.find("## Recent meetings with DANA (7 total)\n\n"), std::string::npos);
  EXPECT_NE(text.find("### Dana 4 "), std::string::npos);
  EXPECT_EQ(text.find("### Dana 5 "), std::string::npos);
  // The space after the number keeps one task from matching the start of a longer number.
  EXPECT_NE(text.find("- Dana: t19 "), std::string::npos);
  EXPECT_EQ(text.find("- Dana: t20 "), std::string::npos);
  // Five task lines of 15 characters, then accents up to 2500 characters.
  std::string head;
  for (int i = 0; i < 5; ++i) head += "- [ ] Dana: t" + std::to_string(i) + "\n";
  std::string cut = head;
  // The head is plain ASCII, so its 75 bytes are also 75 characters and 2425 accents follow. At
  // two bytes each the cut text is 4925 bytes long, so a limit counted in bytes would fail the
  // next check.
  for (size_t i = head.size(); i < 2500; ++i) cut += "\u00e9";
  EXPECT_NE(text.find(cut + "\n\n### Dana 1"), std::string::npos);
  // The text ends with the last item's closing bracket, with no line break after it.
  EXPECT_TRUE(text.ends_with(")"));
}

class DictationsTest : public NotesToolsTest {
 protected:
  // Ids are random, so no expected order can rest on them. An entry without text is shown with its
  // raw words.
  HistoryEntry entry(double date, std::string app, std::string raw,
                     std::optional<std::string> text = std::nullopt) {
    HistoryEntry e;
    e.id = UpperUuid::new_random();
    e.date = CfDate{date};
    e.app = std::move(app);
    e.raw = std::move(raw);
    e.text = std::move(text);
    return e;
  }
  // The history lies in the root folder, beside Meetings and not inside it.
  void save_history(const std::vector<HistoryEntry>& entries) {
    std::ofstream(root / "history.json", std::ios::binary | std::ios::trunc)
        << *write_history(entries);
  }
  Strings texts(const Page<McpDictation>& page) {
    Strings out;
    for (const McpDictation& d : page.items) out.push_back(d.text);
    return out;
  }
};

TEST_F(DictationsTest, MissingHistoryIsAnEmptyPageUntilItAppears) {
  // A broken meeting file is present, and the dictations page must not report it. No history file
  // at all is an empty page and not an error, and the same library object picks the file up once
  // it exists.
  write(id_text(1) + ".json", "{");
  NotesLibrary library(root, fake);
  auto page = library.dictations({});
  ASSERT_TRUE(page.ok()) << page.error();
  EXPECT_EQ(json(*page), "{\"items\":[],\"offset\":0,\"total\":0}");
  save_history({entry(kMarch14, "Notes", "hello")});
  EXPECT_EQ(texts(*library.dictations({})), Strings{"hello"});
}

TEST_F(DictationsTest, NewestFirstEqualDatesInFileOrder) {
  HistoryEntry failed = entry(kMarch14 + 60, "Mail", "raw words");
  failed.error = "Couldn't paste";
  // The latest entry is last in the file and must come first. The two with equal dates keep their
  // file order, which a sort that isn't stable could swap.
  save_history({entry(kMarch14, "Notes", "first"), entry(kMarch14, "Notes", "second"), failed});
  NotesLibrary library(root, fake);
  auto page = library.dictations({});
  ASSERT_TRUE(page.ok());
  EXPECT_EQ(json(*page),
            "{\"items\":[{\"app\":\"Mail\",\"date\":\"2026-03-14T16:31:00Z\","
            "\"error\":\"Couldn't paste\",\"text\":\"raw words\"},"
            "{\"app\":\"Notes\",\"date\":\"2026-03-14T16:30:00Z\",\"text\":\"first\"},"
            "{\"app\":\"Notes\",\"date\":\"2026-03-14T16:30:00Z\",\"text\":\"second\"}],"
            "\"offset\":0,\"total\":3}");
}

TEST_F(DictationsTest, FiltersByQueryAppAndDates) {
  const double day = 86400;
  // In UTC the entries fall on the 13th at 16:30, the 14th at 23:30, the 15th at 16:30 and the
  // 14th at exactly 00:00, so two of them lie at the edges of 14 March.
  save_history({entry(kMarch14 - day, "Safari", "yesterday", "Yesterday's note"),
                entry(kMarch14 + 7 * 3600, "Safari Technology Preview", "late", "late evening"),
                entry(kMarch14 + day, "zoom.us", "tomorrow"),
                entry(kMarch14 - 16.5 * 3600, "Mail", "midnight")});
  NotesLibrary library(root, fake);
  struct Case {
    std::optional<std::string> query, app, after, before;
    Strings texts;
  };
  // The app is matched as part of the name, ignoring case; it isn't trimmed, so "safari " finds
  // only the longer name. The query is trimmed. A bare date as the upper limit takes in its whole
  // day, and a limit with a time includes that very moment.
  const Case cases[] = {
      {std::nullopt, "safari", std::nullopt, std::nullopt, {"late evening", "Yesterday's note"}},
      {std::nullopt, "ZOOM", std::nullopt, std::nullopt, {"tomorrow"}},
      {std::nullopt,
       "",
       std::nullopt,
       std::nullopt,
       {"tomorrow", "late evening", "midnight", "Yesterday's note"}},
      {std::nullopt, "safari ", std::nullopt, std::nullopt, {"late evening"}},
      {"  NOTE ", std::nullopt, std::nullopt, std::nullopt, {"Yesterday's note"}},
      {std::nullopt, std::nullopt, "2026-03-14", "2026-03-14", {"late evening", "midnight"}},
      {std::nullopt,
       std::nullopt,
       "2026-03-14T23:30:00Z",
       std::nullopt,
       {"tomorrow", "late evening"}},
  };
  for (const Case& c : cases) {
    ToolArguments args;
    args.query = c.query;
    args.app = c.app;
    args.after = c.after;
    args.before = c.before;
    auto page = library.dictations(args);
    ASSERT_TRUE(page.ok()) << page.error();
    EXPECT_EQ(texts(*page), c.texts);
  }
  ToolArguments bad;
  bad.after = "soon";
  bad.before = "never";
  // Both dates are wrong, and the first one checked is the one reported.
  EXPECT_EQ(library.dictations(bad).error(),
            "`after` must be a date like 2026-03-14 or 2026-03-14T09:30:00-07:00, not 'soon'.");
}

TEST_F(DictationsTest, BrokenHistoryIsReportedUntilRepaired) {
  save_history({entry(kMarch14, "Notes", "kept")});
  std::string bytes = *write_history({entry(kMarch14, "Notes", "kept")});
  NotesLibrary library(root, fake);
  // Loads the good history first, so the broken file that follows has to give an error and not the
  // entries already read.
  ASSERT_TRUE(library.dictations({}).ok());
  // Half of a valid file cannot be complete JSON, since the closing bracket is gone.
  std::ofstream(root / "history.json", std::ios::trunc) << bytes.substr(0, bytes.size() / 2);
  auto broken = library.dictations({});
  ASSERT_FALSE(broken.ok());
  EXPECT_EQ(broken.error(),
            "Dictation history is unreadable: not valid JSON (truncated or corrupt)");
  std::ofstream(root / "history.json", std::ios::trunc) << bytes;
  EXPECT_EQ(texts(*library.dictations({})), Strings{"kept"});
}

TEST_F(DictationsTest, UnchangedStampReusesTheParsedHistory) {
  save_history({entry(kMarch14, "Notes", "aaaa")});
  NotesLibrary library(root, fake);
  EXPECT_EQ(texts(*library.dictations({})), Strings{"aaaa"});
  struct stat before;
  ASSERT_EQ(::stat((root / "history.json").c_str(), &before), 0);
  // The new text has the same length as the old one, so the file's size doesn't change and can't
  // give the edit away.
  std::string bytes = *write_history({entry(kMarch14, "Notes", "aaaa")});
  bytes.replace(bytes.find("aaaa"), 4, "bbbb");
  std::ofstream(root / "history.json", std::ios::trunc) << bytes;
  // Puts both file times back, access first and then modification. The system's own change time
  // can't be set this way and has moved on, so the reuse below shows that it isn't part of the
  // comparison.
  timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, (root / "history.json").c_str(), times, 0), 0);
  EXPECT_EQ(texts(*library.dictations({})), Strings{"aaaa"});
  // Moves only the modification time, by one second, with the bytes left alone. That is enough for
  // the file to be read again, and the edit made earlier now shows.
  times[1].tv_sec += 1;
  ASSERT_EQ(::utimensat(AT_FDCWD, (root / "history.json").c_str(), times, 0), 0);
  EXPECT_EQ(texts(*library.dictations({})), Strings{"bbbb"});
}

}  // namespace
}  // namespace sonvale
