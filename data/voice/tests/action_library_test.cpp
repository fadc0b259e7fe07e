/*
 * Checks how voice actions are kept as JSON files on disk: loading a folder, deriving file names,
 * creating without overwriting, replacing, encoding and finding phrases that clash. File tests
 * work in a temporary directory of their own. They place raw text there to exercise the reader, or
 * go through the library and then read the folder back. Error texts and encoded output are
 * compared whole, so a change of wording or layout fails here.
 */
#include "data/voice/action_library.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <map>
#include <thread>

#include "support/atomic_file.h"

namespace sonvale {
namespace {

namespace fs = std::filesystem;

// gtest builds a new fixture object for each test, so `dir_` is never shared and no test sees
// another's files.
class ActionLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, because mkdtemp replaces the X's in place; a pointer to a literal could
    // not be modified. If it fails, `dir_` stays empty and TearDown has nothing to remove.
    char pattern[] = "/tmp/action_library_test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  static void put(const fs::path& path, std::string_view text) {
    fs::create_directories(path.parent_path());
    // The stream is a temporary, closed at the end of this statement, so the text is on disk
    // before the caller loads it. Binary mode keeps the bytes exactly as given.
    std::ofstream(path, std::ios::binary) << text;
  }
  static std::string text_of(const fs::path& path) { return *support::read_file(path); }
  static std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
    // Directory iteration has no defined order; sorting lets callers compare against a fixed list.
    std::sort(names.begin(), names.end());
    return names;
  }
  // Every path under `dir` with its size and modification time.
  static std::map<std::string, std::pair<uintmax_t, int64_t>> snapshot(const fs::path& dir) {
    std::map<std::string, std::pair<uintmax_t, int64_t>> out;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
      struct stat info {};
      // lstat describes a symbolic link itself, not its target, so swapping a file for a link
      // would show up too.
      lstat(e.path().c_str(), &info);
      // Whole nanoseconds in one integer, so a rewrite within the same second still changes the
      // snapshot: 1700000000 s and 500000000 ns become 1700000000500000000.
      out[e.path().string()] = {
          static_cast<uintmax_t>(info.st_size),
          static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
    }
    return out;
  }
  static void set_mtime(const fs::path& path, time_t seconds, long nanos) {
    // utimensat takes the access time first and the modification time second; both get the same
    // value.
    struct timespec times[2] = {{seconds, nanos}, {seconds, nanos}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  }

  fs::path dir_;
};

// Each "%" is replaced by the name, so `valid("b")` has the name "b", the phrase "open b" and a
// step that opens "b".
constexpr const char* kValid = R"({"name":"%","say":["open %"],"steps":[{"open_app":"%"}]})";

std::string valid(const std::string& name) {
  std::string text = kValid;
  // The search restarts from the beginning after each replacement, so `name` must not contain "%"
  // or the loop would never end.
  for (size_t at; (at = text.find('%')) != std::string::npos;) text.replace(at, 1, name);
  return text;
}

// The fixed step makes the action complete; whether it passes the checks then depends only on the
// name and phrases given.
VoiceAction action_named(std::string name, std::vector<std::string> say) {
  VoiceAction a;
  a.name = std::move(name);
  a.say = std::move(say);
  a.steps = {ActionStep::open_app("Notes")};
  return a;
}

// Names decide what is considered at all: other extensions (even ".JSON"), names with a leading
// dot and names that are not UTF-8 appear in neither list. What passes that filter but cannot be
// used is reported in `invalid`.
TEST_F(ActionLibraryTest, LoadsUsableAndUnusableFilesInByteOrder) {
  const fs::path actions = dir_ / "Actions";
  put(actions / "b.json", valid("b"));
  put(actions / "A.json", valid("A"));
  // Cut off after the comma, which is the twelfth character; the expected error therefore points
  // at column 12.
  put(actions / "a.json", R"({"name":"a",)");
  // Name, phrases and steps are all empty, yet only the first problem, the name, is reported.
  put(actions / "c.json", R"({"name":"","say":[],"steps":[]})");
  // Well-formed JSON with neither `say` nor `steps`; the message expected below names `steps`.
  put(actions / "d.json", "{\n\"name\": \"d\"\n}\n");
  put(actions / "notes.JSON", valid("n"));
  put(actions / ".hidden.json", valid("h"));
  put(actions / ".candidates.json", "[]");
  // The content is valid, so only the file name can keep this one out.
  put(actions / "\xff.json", valid("bad name"));
  put(actions / "e.txt", valid("e"));
  put(actions / "Proposed" / "p.json", valid("p"));
  // A directory with a matching name passes the name filter and fails only when read, which gives
  // the platform's error 21.
  fs::create_directories(actions / "x.json");
  set_mtime(actions / "A.json", 1700000000, 500000000);
  set_mtime(actions / "b.json", -100, 0);

  // Loading must not touch files like these: sizes and times have to be the same before and after.
  const auto before = snapshot(dir_);
  LoadedActions loaded = ActionLibrary::load(actions, false);
  EXPECT_EQ(snapshot(dir_), before);

  ASSERT_EQ(loaded.entries.size(), 2u);
  EXPECT_EQ(loaded.entries[0].path, actions / "A.json");
  EXPECT_EQ(loaded.entries[0].action.name, "A");
  // 1700000000.5 - 978307200 is 721692800.5. The half second has an exact binary form, so plain
  // equality works here.
  EXPECT_EQ(loaded.entries[0].modified.seconds, 1700000000.5 - 978307200);
  EXPECT_EQ(loaded.entries[1].path, actions / "b.json");
  EXPECT_EQ(loaded.entries[1].modified, kDistantPast);  // before 1970

  const std::vector<InvalidActionFile> invalid = {
      {actions / "a.json", "EOF while parsing a value at line 1 column 12"},
      {actions / "c.json", "`name` is empty."},
      {actions / "d.json", "Missing `steps`."},
      {actions / "x.json", "Is a directory (os error 21)"},
  };
  // Byte order puts capitals before small letters, so "A.json" comes ahead of "b.json" above; the
  // failures here follow the same order.
  EXPECT_EQ(loaded.invalid, invalid);

  // With `true` the same folder argument is given, but the files come from its "Proposed"
  // subfolder, which the first load ignored.
  LoadedActions proposed = ActionLibrary::load(actions, true);
  ASSERT_EQ(proposed.entries.size(), 1u);
  EXPECT_EQ(proposed.entries[0].path, actions / "Proposed" / "p.json");
  EXPECT_TRUE(proposed.invalid.empty());
}

// A missing folder and a plain file in place of one both count as empty, not as errors.
TEST_F(ActionLibraryTest, FoldersThatCannotBeListedGiveNothing) {
  put(dir_ / "file", "x");
  for (const fs::path& folder : {dir_ / "missing", dir_ / "file"}) {
    for (bool proposed : {false, true}) {
      LoadedActions loaded = ActionLibrary::load(folder, proposed);
      EXPECT_TRUE(loaded.entries.empty());
      EXPECT_TRUE(loaded.invalid.empty());
    }
  }
  // Loading must not create the folder it was asked to read.
  EXPECT_FALSE(fs::exists(dir_ / "missing"));
}

// Case and accents are dropped, punctuation disappears and spaces become "-"; a name with nothing
// left becomes "action". The length limit counts characters: eight groups of "eeeee-" make 48, and
// so do twelve groups of three Japanese characters plus "-", though those take 120 bytes.
TEST(ActionLibrarySlug, ComesFromTheNormalisedName) {
  struct Case {
    const char* name;
    const char* slug;
  };
  const Case cases[] = {
      {"Export as PDF…", "export-as-pdf"},
      {"Öffne Notizen!", "offne-notizen"},
      {"Search GitHub", "search-github"},
      {"?!…", "action"},
      {"🎉🎉", "action"},
      {"", "action"},
      // 48 characters, not bytes; the cut may leave a trailing "-".
      {"ééééé ééééé ééééé ééééé ééééé ééééé ééééé ééééé ééééé",
       "eeeee-eeeee-eeeee-eeeee-eeeee-eeeee-eeeee-eeeee-"},
      {"日本語 日本語 日本語 日本語 日本語 日本語 日本語 日本語 日本語 日本語 日本語 日本語 日本語",
       "日本語-日本語-日本語-日本語-日本語-日本語-日本語-日本語-日本語-日本語-日本語-日本語-"},
  };
  for (const Case& c : cases) EXPECT_EQ(ActionLibrary::slug_for_name(c.name), c.slug) << c.name;
}

// A proposal's writer killed between writing and linking leaves its
// temporary; loading removes it once no writer can still own it.
TEST_F(ActionLibraryTest, LoadingRemovesTemporariesOfKilledWriters) {
  const fs::path folder = dir_ / "Actions" / "Proposed";
  // Creating through the library also makes the folder, and leaves one real file that the clean-up
  // must keep.
  auto made = ActionLibrary::create_in(action_named("Kept", {"keep it"}), folder);
  ASSERT_TRUE(made.ok());
  put(folder / "lost.123-0-0123456789abcdef.json.tmp", "{");
  put(folder / "busy.124-0-0123456789abcdef.json.tmp", "{");
  // Age is what separates the two temporaries: "lost" is set back two hours, while "busy" keeps
  // its fresh time and could still belong to a running writer.
  const timespec old{::time(nullptr) - 2 * 3600, 0};
  const timespec times[2] = {old, old};
  ASSERT_EQ(
      ::utimensat(AT_FDCWD, (folder / "lost.123-0-0123456789abcdef.json.tmp").c_str(), times, 0),
      0);
  LoadedActions loaded = ActionLibrary::load(dir_ / "Actions", true);
  ASSERT_EQ(loaded.entries.size(), 1u);
  // The fresh temporary stays on disk but was not counted as an entry above.
  EXPECT_EQ(names_in(folder),
            (std::vector<std::string>{"busy.124-0-0123456789abcdef.json.tmp", "kept.json"}));
}

TEST_F(ActionLibraryTest, CreateInNumbersTakenNames) {
  const fs::path folder = dir_ / "Actions" / "Proposed";
  // The same action is created three times; identical content still gets a new file each time,
  // numbered from 2.
  const VoiceAction action = action_named("Search GitHub", {"search github"});
  for (const char* expected :
       {"search-github.json", "search-github-2.json", "search-github-3.json"}) {
    auto path = ActionLibrary::create_in(action, folder);
    ASSERT_TRUE(path.ok()) << path.error();
    EXPECT_EQ(*path, folder / expected);
    // The file holds exactly the encoder's output, with no newline added.
    EXPECT_EQ(text_of(*path), *ActionLibrary::encode_pretty(action));
  }
  // "-" sorts before "." in byte order, so the numbered files come ahead of the plain name.
  EXPECT_EQ(names_in(folder),
            (std::vector<std::string>{"search-github-2.json", "search-github-3.json",
                                      "search-github.json"}));

  // An action with problems is refused with the first one, and nothing is written.
  VoiceAction bad = action;
  // A name of blanks counts as empty. The steps are missing as well, but only the name is
  // reported.
  bad.name = " ";
  bad.steps.clear();
  auto refused = ActionLibrary::create_in(bad, folder);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "`name` is empty.");
  EXPECT_EQ(names_in(folder).size(), 3u);

  // A folder that cannot be made gives the platform's text.
  put(dir_ / "plain", "x");
  // "plain" is a regular file, so no folder can be made beneath it.
  auto blocked = ActionLibrary::create_in(action, dir_ / "plain" / "sub");
  ASSERT_FALSE(blocked.ok());
  EXPECT_EQ(blocked.error(), "Not a directory (os error 20)");
}

// Creators racing for one name must each get their own file, with none overwritten and none lost.
// The race is repeated 20 times because a single round might not make the threads overlap.
TEST_F(ActionLibraryTest, SimultaneousCreatorsOfOneNameEndWithOneFileEach) {
  constexpr int kCreators = 8;
  for (int round = 0; round < 20; ++round) {
    const fs::path folder = dir_ / ("round" + std::to_string(round));
    std::atomic<int> ready{0};
    // Sized before the threads start: each one writes only its own element, so no lock is needed.
    std::vector<std::string> paths(kCreators);
    std::vector<std::thread> creators;
    for (int c = 0; c < kCreators; ++c) {
      // `c` is captured by value because the loop goes on changing it while the threads run.
      creators.emplace_back([&, c] {
        const VoiceAction action = action_named("Open Notes", {"open notes " + std::to_string(c)});
        ++ready;
        // Spins until all creators have arrived, so that the calls to `create_in` start as close
        // together as possible.
        while (ready.load() < kCreators) {
        }
        auto path = ActionLibrary::create_in(action, folder);
        ASSERT_TRUE(path.ok()) << path.error();
        paths[c] = path->string();
      });
    }
    for (auto& t : creators) t.join();
    std::sort(paths.begin(), paths.end());
    // Sorting puts equal paths side by side, so `unique` returns the end only when there are no
    // duplicates.
    EXPECT_EQ(std::unique(paths.begin(), paths.end()), paths.end()) << "two creators, one file";

    LoadedActions loaded = ActionLibrary::load(folder, false);
    EXPECT_TRUE(loaded.invalid.empty());
    ASSERT_EQ(loaded.entries.size(), static_cast<size_t>(kCreators));
    std::vector<std::string> phrases;
    for (const ActionEntry& e : loaded.entries) phrases.push_back(e.action.say.at(0));
    std::sort(phrases.begin(), phrases.end());
    // Each creator wrote its own number into its phrase, so finding them all shows that no content
    // was overwritten. Sorting as text matches numeric order only while the numbers have one
    // digit: "10" would sort before "2".
    for (int c = 0; c < kCreators; ++c) EXPECT_EQ(phrases[c], "open notes " + std::to_string(c));
    EXPECT_EQ(names_in(folder).size(), static_cast<size_t>(kCreators));  // no temporaries left
  }
}

// Unlike `create_in`, `write_to` is given the exact path, so a second write replaces the file
// instead of taking a numbered name.
TEST_F(ActionLibraryTest, WriteToReplacesTheFileAndMakesItsFolder) {
  const fs::path path = dir_ / "a" / "b" / "open.json";
  VoiceAction action = action_named("Open", {"open it"});
  ASSERT_TRUE(ActionLibrary::write_to(action, path).ok());
  action.say.push_back("open that");
  ASSERT_TRUE(ActionLibrary::write_to(action, path).ok());
  EXPECT_EQ(text_of(path), *ActionLibrary::encode_pretty(action));
  EXPECT_EQ(names_in(path.parent_path()), std::vector<std::string>{"open.json"});

  VoiceAction bad = action;
  // The refusal must come before the file is touched; the earlier content is still there
  // afterwards.
  bad.say.clear();
  auto refused = ActionLibrary::write_to(bad, path);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "`say` needs at least one phrase.");
  EXPECT_EQ(text_of(path), *ActionLibrary::encode_pretty(action));
}

// Keys come out in alphabetical order whatever the order of assignment. Quotes, tabs and control
// characters are escaped, while "/" and non-ASCII text are written as they are. An empty menu path
// is kept as `[]`.
TEST(ActionLibraryEncode, WritesPrettySortedJson) {
  VoiceAction action;
  action.name = "Search \"GitHub\"\t/";
  action.say = {"search github for {query}"};
  action.learned = {"find é on github"};
  action.when = ActionScope{"com.apple.Safari", "https://github.com/*"};
  action.steps = {ActionStep::open_url("https://github.com/search?q={query}"),
                  ActionStep::menu_path({"File", "Export as PDF…"}), ActionStep::menu_path({}),
                  ActionStep::keystroke("cmd+\x01")};
  EXPECT_EQ(*ActionLibrary::encode_pretty(action),
            "{\n"
            "  \"learned\": [\n"
            "    \"find é on github\"\n"
            "  ],\n"
            "  \"name\": \"Search \\\"GitHub\\\"\\t/\",\n"
            "  \"say\": [\n"
            "    \"search github for {query}\"\n"
            "  ],\n"
            "  \"steps\": [\n"
            "    {\n"
            "      \"open_url\": \"https://github.com/search?q={query}\"\n"
            "    },\n"
            "    {\n"
            "      \"menu\": [\n"
            "        \"File\",\n"
            "        \"Export as PDF…\"\n"
            "      ]\n"
            "    },\n"
            "    {\n"
            "      \"menu\": []\n"
            "    },\n"
            "    {\n"
            "      \"keystroke\": \"cmd+\\u0001\"\n"
            "    }\n"
            "  ],\n"
            "  \"when\": {\n"
            "    \"app\": \"com.apple.Safari\",\n"
            "    \"url\": \"https://github.com/*\"\n"
            "  }\n"
            "}");

  // No `learned` and no `when`: only three keys.
  EXPECT_EQ(*ActionLibrary::encode_pretty(action_named("N", {"n"})),
            "{\n  \"name\": \"N\",\n  \"say\": [\n    \"n\"\n  ],\n  \"steps\": [\n    {\n"
            "      \"open_app\": \"Notes\"\n    }\n  ]\n}");
  // An empty present scope stays.
  VoiceAction empty_scope = action_named("N", {"n"});
  // A scope that is present but has no fields differs from no scope at all, so it must be written
  // as `{}`.
  empty_scope.when = ActionScope{};
  EXPECT_NE(ActionLibrary::encode_pretty(empty_scope)->find("\"when\": {}"), std::string::npos);
}

// Two phrases collide when some utterance could match both, and slot names don't matter: "{query}"
// meets "{q}", and "open {thing}" covers "open notes". Results follow the order of the added
// phrases, then that of the entries.
TEST(ActionLibraryCollisions, ReportsPhrasesEitherSideWouldAnswer) {
  // The path and time are fillers; the reported text uses only the phrase and the action's name.
  auto entry = [](VoiceAction action) { return ActionEntry{"x.json", std::move(action), {}}; };
  VoiceAction notes_only = action_named("Notes only", {"search github for {query}"});
  notes_only.when = ActionScope{"com.apple.Notes", {}};
  const std::vector<ActionEntry> entries = {
      entry(action_named("Search GitHub", {"search github for {q}"})),
      entry(notes_only),
      entry(action_named("Site search", {"find things", "search {site} for {term}"})),
      entry(action_named("Open Notes", {"open notes"})),
  };

  VoiceAction added = action_named("New", {"search github for {query}", "open {thing}"});
  added.learned = {"unrelated words"};
  // The Notes-only action has the very same phrase but is not reported, because the added action
  // has no scope.
  EXPECT_EQ(ActionLibrary::collisions(added, entries),
            (std::vector<std::string>{"\"search github for {query}\" (Search GitHub)",
                                      "\"search github for {query}\" (Site search)",
                                      "\"open {thing}\" (Open Notes)"}));

  // Scoped like the Notes-only action: only that one is compared.
  added.when = ActionScope{"COM.APPLE.NOTES", {}};
  EXPECT_EQ(ActionLibrary::collisions(added, entries),
            std::vector<std::string>{"\"search github for {query}\" (Notes only)"});
}

}  // namespace
}  // namespace sonvale
