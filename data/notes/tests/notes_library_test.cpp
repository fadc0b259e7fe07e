/*
 * Drives a NotesLibrary against real files in a temporary folder and compares what it serves with
 * what is on disk. The fixtures write meetings as JSON, then ask one library object to refresh
 * after each change, so the tests cover its first read as well as what it keeps between calls. A
 * fake language service counts recognitions and embeddings, which shows when cached work is
 * reused. Further tests cover id lookup, the tool filters, the choice of data directory and the
 * wording of JSON errors. Order matters within a test, since each expectation builds on the files
 * and caches left by the steps before it.
 */
#include "data/notes/notes_library.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/testing/fake_language_services.h"
#include "support/testing/odd_files.h"

namespace sonvale {
namespace {

namespace fs = std::filesystem;

// Has hex letters at both ends, so its lower-case spelling differs from it; the ids from id_text
// are digits only and could not show whether case matters.
constexpr const char* kId = "A1B2C3D4-0000-4000-8000-00000000000F";

// Zero-pads n to twelve digits, so id_text(7) ends in 000000000007. The result is 36 characters,
// which fits the buffer with its terminator. These ids differ only in the last group, so a short
// prefix matches several of them.
std::string id_text(int n) {
  char text[40];
  std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", n);
  return text;
}

// The id must parse, as the result is dereferenced unchecked. Meetings that keep the default start
// time tie on date, which leaves their order to the id.
Meeting meeting(const std::string& id, const std::string& title, double started = 1000) {
  Meeting m;
  m.id = *UpperUuid::parse(id);
  m.title = title;
  m.platform = "Zoom";
  m.started_at = CfDate{started};
  return m;
}

// A library is a local of the test body, so it is destroyed before TearDown deletes the folder
// beneath it.
class NotesLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, so this has to be a writable array rather than a pointer
    // to a literal.
    char pattern[] = "/tmp/notes_library_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root = pattern;
    meetings = root / "Meetings";
    fs::create_directories(meetings);
    fake.embedded_languages = {"en"};
  }
  void TearDown() override { fs::remove_all(root); }

  void write(const std::string& name, const std::string& bytes) {
    // The temporary stream closes at the end of the statement, so the bytes have reached the file
    // before the next refresh looks at it. Truncating rewrites an existing file in place instead
    // of replacing it.
    std::ofstream(meetings / name, std::ios::binary | std::ios::trunc) << bytes;
  }
  // Without a name the file is called after the meeting's upper-case id. Passing one lets the file
  // name and the id inside it disagree.
  void save(const Meeting& m, std::optional<std::string> name = std::nullopt) {
    write(name.value_or(m.id.as_upper_string() + ".json"), *write_meeting(m));
  }
  std::vector<std::string> titles(const std::vector<NotesDocument>& docs) {
    std::vector<std::string> out;
    for (const NotesDocument& d : docs) out.push_back(d.meeting.title);
    return out;
  }
  // Refreshes the library as a side effect, so a call is a step of the test and not just a look at
  // its state. A failed refresh marks the test as failed and yields no titles, but the test runs
  // on.
  std::vector<std::string> titles_of(NotesLibrary& library) {
    auto docs = library.refresh();
    EXPECT_TRUE(docs.ok());
    return docs.ok() ? titles(*docs) : std::vector<std::string>{};
  }
  // Folds success and failure into one string, so that a table can hold either outcome; a hit
  // reads "found " and the title.
  std::string error_of(NotesLibrary& library, const std::optional<std::string>& id) {
    auto doc = library.document(id);
    return doc.ok() ? "found " + doc->meeting.title : doc.error();
  }

  fs::path root;
  fs::path meetings;
  platform::FakeLanguageServices fake;
};

using Strings = std::vector<std::string>;

// A missing folder counts as no meetings, not as an error, and the same library object has to
// notice it both appearing and going away.
TEST_F(NotesLibraryTest, MissingFolderIsAnEmptyLibraryUntilItAppears) {
  fs::remove_all(meetings);
  NotesLibrary library(root, fake);
  EXPECT_EQ(titles_of(library), Strings{});
  fs::create_directories(meetings);
  save(meeting(kId, "First"));
  EXPECT_EQ(titles_of(library), Strings{"First"});
  // Goes away after a successful read, so "First" must be dropped from what the library holds, and
  // not be listed as unreadable either.
  fs::remove_all(meetings);
  EXPECT_EQ(titles_of(library), Strings{});
  EXPECT_TRUE(library.unreadable().empty());
}

TEST_F(NotesLibraryTest, UnlistableFolderIsAnErrorAndKeepsTheCaches) {
  save(meeting(kId, "Kept"));
  NotesLibrary library(root, fake);
  EXPECT_EQ(titles_of(library), Strings{"Kept"});
  fs::remove_all(meetings);
  // A regular file at the folder's path makes listing fail with "not a directory", unlike a
  // missing path, which gives an empty library.
  std::ofstream(meetings) << "not a folder";
  auto docs = library.refresh();
  ASSERT_FALSE(docs.ok());
  EXPECT_EQ(docs.error(), "Sonvale meetings are unreadable: Not a directory (os error 20)");
  // The lookup reports the listing failure word for word instead of answering with the meeting
  // read earlier.
  EXPECT_EQ(library.document(std::string(kId)).error(), docs.error());
}

// The file name alone decides whether a file is read: its stem must be an id in one of several
// spellings and its extension exactly ".json" in lower case. Each meeting's title is its file
// name, so the titles served tell which files were read.
TEST_F(NotesLibraryTest, OnlyFilesNamedAfterAnIdAreRead) {
  // Two digits short of a full id; each case supplies them, which keeps the names distinct.
  std::string lower = "a1b2c3d4-0000-4000-8000-0000000000";
  struct Case {
    std::string name;
    bool read;
  } cases[] = {
      {lower + "01.json", true},
      {"A1B2C3D4000040008000000000000002.json", true},
      {"{" + lower + "03}.json", true},
      {"urn:uuid:" + lower + "04.json", true},
      {"URN:UUID:" + lower + "05.json", true},
      {" " + lower + "06 .json", true},
      {"." + lower + "07.json", false},
      {lower + "08.JSON", false},
      {lower + "09.json.tmp", false},
      {"folders.json", false},
      {"notes.json", false},
      {".json", false},
  };
  int n = 0;
  for (const Case& c : cases) save(meeting(id_text(++n), c.name), c.name);
  NotesLibrary library(root, fake);
  Strings expected;
  for (const Case& c : cases) {
    if (c.read) expected.push_back(c.name);
  }
  Strings got = titles_of(library);
  // Only the set of files matters here. The library would order these equal start times by id,
  // while the table is in its own order.
  std::sort(got.begin(), got.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(got, expected);
}

// One bad file does not stop the others from being served. The map is keyed by file name, and the
// second half of its value is the reason.
TEST_F(NotesLibraryTest, UnreadableFilesAreListedWithTheirReasons) {
  std::string good = *write_meeting(meeting(id_text(1), "Good"));
  write(id_text(1) + ".json", good);
  // Half of a valid meeting, as an interrupted write would leave it.
  write(id_text(2) + ".json", good.substr(0, good.size() / 2));
  write(id_text(3) + ".json", R"({"platform":"Zoom","startedAt":5})");
  // The 5 is the tenth character of this text, which is where the expected message places the
  // error.
  write(id_text(4) + ".json", R"({"title":5,"platform":"Zoom","startedAt":5})");
  // A complete meeting followed by further text is rejected as well, with the same reason as a
  // truncated one.
  write(id_text(5) + ".json", good + " x");
  // A directory may carry a valid meeting name; it is reported with the system's error instead of
  // being skipped.
  fs::create_directory(meetings / (id_text(6) + ".json"));
  NotesLibrary library(root, fake);
  EXPECT_EQ(titles_of(library), Strings{"Good"});
  auto reason = [&](int n) { return library.unreadable().at(id_text(n) + ".json").second; };
  EXPECT_EQ(reason(2), "not valid JSON (truncated or corrupt)");
  EXPECT_EQ(reason(3), "missing title");
  EXPECT_EQ(reason(4),
            "wrong type (invalid type: integer `5`, expected a string at line 1 column 10)");
  EXPECT_EQ(reason(5), "not valid JSON (truncated or corrupt)");
  EXPECT_EQ(reason(6), "Is a directory (os error 21)");
  EXPECT_EQ(library.unreadable().size(), 5u);
}

// Never waited on, never read into memory: listed with their reasons while
// the readable meetings are served.
TEST_F(NotesLibraryTest, MeetingFilesThatAreNotRegularFilesAreListedAsUnreadable) {
  using support::testing::OddFile;
  save(meeting(id_text(1), "Good"));
  // A socket file cannot be opened at all, so its reason is the system's own error text; the other
  // three are turned down in the library's words.
  const std::vector<std::pair<OddFile, std::string>> kinds = {
      {OddFile::Fifo, "not a regular file"},
      {OddFile::DeviceLink, "not a regular file"},
      {OddFile::Socket, "No such device or address (os error 6)"},
      {OddFile::OverTheBound, "larger than 256 MiB, the most read"}};
  for (size_t i = 0; i < kinds.size(); ++i) {
    // Numbering starts at 2 because 1 is the good meeting: kinds[0] becomes ...002.json and
    // kinds[3] becomes ...005.json.
    ASSERT_TRUE(support::testing::make_odd_file(kinds[i].first,
                                                meetings / (id_text(int(i) + 2) + ".json")));
  }
  NotesLibrary library(root, fake);
  EXPECT_EQ(titles_of(library), Strings{"Good"});
  ASSERT_EQ(library.unreadable().size(), kinds.size());
  for (size_t i = 0; i < kinds.size(); ++i) {
    EXPECT_EQ(library.unreadable().at(id_text(int(i) + 2) + ".json").second, kinds[i].second)
        << support::testing::odd_file_name(kinds[i].first);
  }
}

// Two levels of reuse are checked: a file is parsed again only if its size or modification time
// differs, and a text is recognised and embedded again only if it changed.
TEST_F(NotesLibraryTest, OnlyChangedFilesAreReadAndEmbeddedAgain) {
  Meeting a = meeting(id_text(1), "Alpha", 2000);
  Meeting b = meeting(id_text(2), "Bravo", 1000);
  save(a);
  save(b);
  // A meeting without notes or lines has its title followed by ". " as its semantic text, so these
  // keys must match that form exactly.
  fake.languages = {{"Alpha. ", "en"}, {"Bravo. ", "en"}, {"Bravo edited. ", "en"}, {"q", "en"}};
  fake.vectors = {
      {"Alpha. ", {1, 0}}, {"Bravo. ", {0, 1}}, {"Bravo edited. ", {1, 1}}, {"q", {1, 0}}};
  NotesLibrary library(root, fake);
  auto search = [&] {
    auto docs = library.refresh();
    return library.semantic().nearest(fake, "q", *docs, 5);
  };
  EXPECT_EQ(search().status, "on (en)");
  // The query adds to embed_calls but not to identify_calls: two documents give 2 recognitions and
  // 2 + 1 = 3 embeddings.
  EXPECT_EQ(fake.identify_calls, 2);
  EXPECT_EQ(fake.embed_calls, 3);

  // A's bytes change but its length and time do not: the file is not read.
  fs::path a_path = meetings / (id_text(1) + ".json");
  // Taken before the rewrite, so that the old times can be put back afterwards.
  struct stat before;
  ASSERT_EQ(::stat(a_path.c_str(), &before), 0);
  Meeting a_same_length = a;
  // Five letters like "Alpha", which keeps the file's size the same.
  a_same_length.title = "Alphb";
  save(a_same_length);
  // utimensat expects the access time first, then the modification time. It cannot restore the
  // status-change time, so the stale title expected below also shows that this time is not
  // compared.
  struct timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, a_path.c_str(), times, 0), 0);
  // The longer title changes the file's size, so the edit is noticed even if both writes fall
  // within one clock tick.
  b.title = "Bravo edited";
  save(b);

  search();
  EXPECT_EQ(titles_of(library), (Strings{"Alpha", "Bravo edited"}));
  EXPECT_EQ(fake.identify_calls, 3);  // B's new text only
  EXPECT_EQ(fake.embed_calls, 5);     // the query and B
  EXPECT_EQ(fake.embedded_texts.back(), "Bravo edited. ");

  // A changed time is noticed even with the same length.
  times[1].tv_nsec = (before.st_mtim.tv_nsec + 1) % 1000000000;
  // The new time differs by one nanosecond, so the file system must store times that finely. The
  // modulo keeps the value in the range utimensat accepts: 999999999 becomes 0, which is still a
  // change.
  ASSERT_EQ(::utimensat(AT_FDCWD, a_path.c_str(), times, 0), 0);
  EXPECT_EQ(titles_of(library), (Strings{"Alphb", "Bravo edited"}));
}

// Follows one library through a file breaking, being repaired and another being deleted; the list,
// the unreadable map and the semantic index must stay in step.
TEST_F(NotesLibraryTest, FilesMoveBetweenReadableAndUnreadableAndVanish) {
  Meeting a = meeting(id_text(1), "Alpha");
  save(a);
  save(meeting(id_text(2), "Bravo"));
  fake.languages = {{"Alpha. ", "en"}, {"Bravo. ", "en"}, {"q", "en"}};
  fake.vectors = {{"Alpha. ", {1}}, {"Bravo. ", {1}}, {"q", {1}}};
  NotesLibrary library(root, fake);
  // The search fills the semantic index, giving the refreshes below something to prune.
  library.semantic().nearest(fake, "q", *library.refresh(), 5);
  EXPECT_EQ(library.semantic().size(), 2u);

  write(id_text(1) + ".json", "{\"title\":");
  EXPECT_EQ(titles_of(library), Strings{"Bravo"});
  EXPECT_EQ(library.unreadable().size(), 1u);
  // No search has run since the file broke, so the refresh itself removed the entry.
  EXPECT_EQ(library.semantic().size(), 1u);

  a.title = "Alpha again";
  save(a);
  EXPECT_EQ(titles_of(library), (Strings{"Alpha again", "Bravo"}));
  // A file that parses again must also leave the unreadable map, or it would be both served and
  // listed as broken.
  EXPECT_TRUE(library.unreadable().empty());

  fs::remove(meetings / (id_text(2) + ".json"));
  EXPECT_EQ(titles_of(library), Strings{"Alpha again"});
}

// Unchanged calls are answered from the folder's change notices; what those
// cannot see is still noticed: a meeting file that is a link to a file
// elsewhere, and the folder replaced by another.
TEST_F(NotesLibraryTest, ChangesAreSeenThroughLinksAndAReplacedFolder) {
  NotesLibrary library(root, fake);
  save(meeting(id_text(1), "Alpha"));
  EXPECT_EQ(titles_of(library), Strings{"Alpha"});
  // Nothing changed since the last call, so this one may be answered from what is held and must
  // give the same list.
  EXPECT_EQ(titles_of(library), Strings{"Alpha"});
  // An earlier start than Alpha's 1000 places Bravo second.
  save(meeting(id_text(2), "Bravo", 500));
  EXPECT_EQ(titles_of(library), (Strings{"Alpha", "Bravo"}));

  // Lies outside the meetings folder, so rewriting it changes nothing in that folder, not even the
  // link.
  const fs::path elsewhere = root / "elsewhere.json";
  std::ofstream(elsewhere) << *write_meeting(meeting(id_text(3), "Linked", 100));
  fs::create_symlink(elsewhere, meetings / (id_text(3) + ".json"));
  EXPECT_EQ(titles_of(library), (Strings{"Alpha", "Bravo", "Linked"}));
  std::ofstream(elsewhere, std::ios::trunc) << *write_meeting(meeting(id_text(3), "Relinked", 100));
  EXPECT_EQ(titles_of(library), (Strings{"Alpha", "Bravo", "Relinked"}));

  // The old directory lives on under a new name with its files intact. Anything tied to that
  // directory instead of its path would keep serving Alpha, Bravo and Relinked.
  fs::rename(meetings, root / "Meetings.old");
  fs::create_directories(meetings);
  save(meeting(id_text(4), "Delta"));
  EXPECT_EQ(titles_of(library), Strings{"Delta"});
  // A second change in the new folder checks that it is being followed, and was not just read
  // once.
  save(meeting(id_text(5), "Echo", 500));
  EXPECT_EQ(titles_of(library), (Strings{"Delta", "Echo"}));
}

// B is saved before A, so the tie at 5 cannot come out right through the order of writing. A
// negative start, before the reference date, sorts last.
TEST_F(NotesLibraryTest, DocumentOrderIsNewestFirstThenById) {
  save(meeting("00000000-0000-4000-8000-00000000000B", "B at 5", 5));
  save(meeting("00000000-0000-4000-8000-00000000000A", "A at 5", 5));
  save(meeting(id_text(3), "Newest", 9));
  save(meeting(id_text(4), "Oldest", -1));
  NotesLibrary library(root, fake);
  EXPECT_EQ(titles_of(library), (Strings{"Newest", "A at 5", "B at 5", "Oldest"}));
}

TEST_F(NotesLibraryTest, FindsOneDocumentByIdOrPrefix) {
  save(meeting(kId, "Target"));
  save(meeting(id_text(7), "Other"));
  save(meeting(id_text(8), "Another"));
  NotesLibrary library(root, fake);
  struct Case {
    std::optional<std::string> id;
    std::string answer;
  } cases[] = {
      {"a1b2c3d4", "found Target"},
      {"  sonvale://meeting/a1b2c3d4-0000 ", "found Target"},
      {"a1b2c3d4-0000-4000-8000-00000000000f", "found Target"},
      {"sonvale://meeting/" + std::string(kId), "found Target"},
      {std::nullopt, "`id` is required."},
      {" \t", "`id` is required."},
      {"a1b2c3d", "Meeting id 'a1b2c3d' is too short; use at least 8 characters."},
      {"sonvale://meeting/a1b2",
       "Meeting id 'sonvale://meeting/a1b2' is too short; use at least 8 "
       "characters."},
      {"A1B2C3D4000040008000000000000000F",
       "No meeting with id 'A1B2C3D4000040008000000000000000F'. Find ids with search_notes or "
       "list_meetings."},
      {"00000000-0000", "Meeting id '00000000-0000' is ambiguous; use the full id."},
  };
  for (const Case& c : cases) EXPECT_EQ(error_of(library, c.id), c.answer) << c.id.value_or("-");
}

// Two files holding one id are not merged, and even the full id cannot choose between them.
TEST_F(NotesLibraryTest, SameIdInTwoFilesIsAmbiguousAndBothAreListed) {
  Meeting m = meeting(kId, "One");
  save(m);
  m.title = "Two";
  // The braces give a second file name that still reads as the same id.
  save(m, "{" + std::string(kId) + "}.json");
  NotesLibrary library(root, fake);
  EXPECT_EQ(titles_of(library).size(), 2u);
  EXPECT_EQ(error_of(library, std::string(kId)),
            "Meeting id '" + std::string(kId) + "' is ambiguous; use the full id.");
}

// A broken file has no readable id inside, so the prefix is matched against its name, and the
// answer gives the reason instead of "No meeting with id".
TEST_F(NotesLibraryTest, PrefixOfAnUnreadableFileNamesIt) {
  write("DEADBEEF-0000-4000-8000-000000000001.json", "[");
  NotesLibrary library(root, fake);
  EXPECT_EQ(error_of(library, "deadbeef"),
            "Meeting file DEADBEEF-0000-4000-8000-000000000001.json is unreadable: not valid JSON "
            "(truncated or corrupt)");
}

// Three meetings that differ in the fields the filters look at, with start times of 300, 200 and
// 100 fixing the order of the answers.
class FilterTest : public NotesLibraryTest {
 protected:
  void SetUp() override {
    NotesLibraryTest::SetUp();
    Meeting a = meeting(id_text(1), "Ready call", 300);
    a.ended_at = CfDate{400};
    // Present but empty: together with an end time this makes the meeting Ready.
    a.summary = "";
    a.platform = "zoom";
    a.participants = Strings{"José"};
    a.starred = true;
    a.folder = "Work";
    // Has no end time, which makes its status Recording, and no starred value, which a filter for
    // false accepts.
    Meeting b = meeting(id_text(2), "Note", 200);
    b.kind = MeetingKind::Note;
    b.platform = "Voice Memo";
    b.folder = "";
    // The summary error makes this one NotesFailed. It sets no folder and no participants; its
    // only person is the speaker named on its line.
    Meeting c = meeting(id_text(3), "Failed", 100);
    c.ended_at = CfDate{150};
    c.summary_error = "agent failed";
    c.lines = {Line{Speaker::Others, 0, "hi", std::string("Ann")}};
    c.kind = MeetingKind::Meeting;
    c.starred = false;
    save(a);
    save(b);
    save(c);
  }
  // Builds a new library for each call, so no case can lean on files cached by an earlier one.
  Strings filter(const ToolArguments& args) {
    NotesLibrary library(root, fake);
    auto docs = library.filtered(args);
    if (!docs.ok()) return {"error: " + docs.error()};
    return titles(*docs);
  }
};

// Filters combine, so a meeting must pass each one given. Platform and participant match part of a
// name regardless of case, and "jose" also finds "José"; a folder must match whole, so "Wor" finds
// nothing. An empty platform keeps everything, an empty folder finds meetings with an unset or
// empty one, and an empty participant keeps those that have someone.
TEST_F(FilterTest, EveryFilterNarrows) {
  auto with = [](auto set) {
    ToolArguments a;
    set(a);
    return a;
  };
  struct Case {
    ToolArguments args;
    Strings titles;
  } cases[] = {
      {{}, {"Ready call", "Note", "Failed"}},
      {with([](auto& a) { a.kind = MeetingKind::Meeting; }), {"Ready call", "Failed"}},
      {with([](auto& a) { a.kind = MeetingKind::Note; }), {"Note"}},
      {with([](auto& a) { a.status = MeetingStatus::Ready; }), {"Ready call"}},
      {with([](auto& a) { a.status = MeetingStatus::NotesFailed; }), {"Failed"}},
      {with([](auto& a) { a.status = MeetingStatus::Recording; }), {"Note"}},
      {with([](auto& a) { a.starred = false; }), {"Note", "Failed"}},
      {with([](auto& a) { a.starred = true; }), {"Ready call"}},
      {with([](auto& a) { a.platform = "ZOOM"; }), {"Ready call", "Failed"}},
      {with([](auto& a) { a.platform = "memo"; }), {"Note"}},
      {with([](auto& a) { a.platform = ""; }), {"Ready call", "Note", "Failed"}},
      {with([](auto& a) { a.folder = "work"; }), {"Ready call"}},
      {with([](auto& a) { a.folder = ""; }), {"Note", "Failed"}},
      {with([](auto& a) { a.folder = "Wor"; }), {}},
      {with([](auto& a) { a.participant = "jose"; }), {"Ready call"}},
      {with([](auto& a) { a.participant = "AN"; }), {"Failed"}},
      {with([](auto& a) { a.participant = ""; }), {"Ready call", "Failed"}},
      {with([](auto& a) {
         a.kind = MeetingKind::Meeting;
         a.participant = "o";
       }),
       {"Ready call"}},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(filter(cases[i].args), cases[i].titles) << "case " << i;
  }
}

TEST_F(FilterTest, DatesKeepAfterAndDropBefore) {
  // Dates given as RFC 3339 instants: CfDate 200 is 2001-01-01T00:03:20Z.
  ToolArguments at;
  // Note starts exactly at this instant: `after` includes it and `before` leaves it out, so the
  // two answers split the library without overlap.
  at.after = "2001-01-01T00:03:20Z";
  EXPECT_EQ(filter(at), (Strings{"Ready call", "Note"}));
  ToolArguments before;
  before.before = "2001-01-01T00:03:20Z";
  EXPECT_EQ(filter(before), Strings{"Failed"});
}

TEST_F(FilterTest, BadDatesFailBeforeAnyFileIsRead) {
  fs::remove_all(meetings);
  // Listing would now fail with "unreadable", so the absence of that word shows that the dates
  // were checked first. With both dates bad, `after` is the one reported.
  std::ofstream(meetings) << "unlistable";
  ToolArguments both;
  both.after = "soon";
  both.before = "later";
  Strings answer = filter(both);
  ASSERT_EQ(answer.size(), 1u);
  EXPECT_NE(answer[0].find("after"), std::string::npos) << answer[0];
  EXPECT_EQ(answer[0].find("unreadable"), std::string::npos) << answer[0];
}

TEST(NotesLibraryDataDirectory, EnvironmentThenHome) {
  const char* home = std::getenv("HOME");
  // Copied because the setenv calls below may invalidate the pointer from getenv; afterwards
  // `home` serves only to tell whether HOME was set.
  std::string saved_home = home ? home : "";
  ::setenv("SONVALE_DATA_DIR", " /data/dir ", 1);
  // Surrounding blanks are trimmed, and a value of blanks alone counts as unset, which lets HOME
  // decide next.
  EXPECT_EQ(NotesLibrary::data_directory(), std::filesystem::path("/data/dir"));
  ::setenv("SONVALE_DATA_DIR", " \t", 1);
  ::setenv("HOME", "/home/ann", 1);
  EXPECT_EQ(NotesLibrary::data_directory(),
            std::filesystem::path("/home/ann/Library/Application Support/Sonvale"));
  ::unsetenv("SONVALE_DATA_DIR");
  ::unsetenv("HOME");
  // Without HOME the user database names the home folder, never a shared one.
  auto fallback = NotesLibrary::data_directory();
  // Needs an entry for the current user in the user database, with a home outside /tmp.
  ASSERT_TRUE(fallback.has_value());
  EXPECT_NE(fallback->string().rfind("/tmp", 0), 0u) << *fallback;
  if (home) ::setenv("HOME", saved_home.c_str(), 1);
}

// Syntax errors collapse into one phrase, a missing field is reduced to its bare name, and a type
// error is wrapped with its position. Other messages pass through with their position, or without
// one when the error carries none, as in the last case.
TEST(NotesLibraryErrors, DescribedShortly) {
  using support::JsonError;
  struct Case {
    JsonError error;
    const char* text;
  } cases[] = {
      {{"EOF while parsing a value", 1, 9}, "not valid JSON (truncated or corrupt)"},
      {{"trailing characters", 2, 1}, "not valid JSON (truncated or corrupt)"},
      {{"missing field `startedAt`", 1, 30}, "missing startedAt"},
      {{"invalid type: null, expected a string", 1, 4},
       "wrong type (invalid type: null, expected a string at line 1 column 4)"},
      {{"unknown variant `x`, expected `me` or `others`", 1, 20},
       "unknown variant `x`, expected `me` or `others` at line 1 column 20"},
      {{"invalid date string", 1, 7}, "invalid date string at line 1 column 7"},
      {{"invalid length 21, expected fewer elements in array"},
       "invalid length 21, expected fewer elements in array"},
  };
  for (const Case& c : cases) EXPECT_EQ(NotesLibrary::describe_json_error(c.error), c.text);
}

}  // namespace
}  // namespace sonvale
