/*
 * Drives the speech-result handler against a store loaded from the test directory, with fakes in
 * place of the desktop, and reads the outcome from the store, the fakes' logs and the notice. The
 * helpers put the store into the state of a running session and hand over the final text, so
 * dictations and spoken commands enter by the same function and part on command_mode. Store and
 * fakes last for a whole test, so later steps build on earlier ones: history grows, and a refusal
 * set on a fake stays until it is changed.
 */
#include "data/store/voice_router.h"

#include <gtest/gtest.h>

#include "data/store/testing/store_fixtures.h"
#include "data/voice/desktop_steps.h"
#include "platform/testing/fake_native_steps.h"
#include "platform/testing/fake_workspace.h"

namespace sonvale {
namespace {

namespace fs = std::filesystem;

// GoogleTest builds a new fixture for each test, so history, notices and fake logs start afresh.
class VoiceRouter : public testing::StoreDirTest {
 protected:
  VoiceRouter() {
    fs::create_directories(dir());
    store_ = SonvaleStore::load(dir());
    store_.settings.play_sounds = true;
    // Each setter returns what was installed before, kept here so that the destructor can put it
    // back.
    previous_steps_ = set_native_steps(&native_);
    previous_workspace_ = platform::set_workspace(&workspace_);
  }
  // The globals are restored in the destructor body, while the fakes still exist. Left in place,
  // they would point at destroyed members.
  ~VoiceRouter() override {
    set_native_steps(previous_steps_);
    platform::set_workspace(previous_workspace_);
  }

  // Sets the mode on each call because the handler leaves the store Idle and ignores results that
  // arrive then. The preset target stands in for the caret context, so the router does not ask the
  // fake for one.
  void dictate(std::string text, std::string before_caret = "", bool secure = false) {
    store_.mode = DictationMode::Processing;
    store_.dictation_target = DictationTarget{"com.example.editor", "Editor", before_caret, secure};
    on_speech_finished(store_, text, std::nullopt, now_);
  }
  // command_mode must be set again each time, since ending a session clears it.
  void command(std::string text) {
    store_.mode = DictationMode::HandsFree;
    store_.command_mode = true;
    on_speech_finished(store_, text, std::nullopt, now_);
  }
  std::string notice() const {
    return store_.notice ? store_.notice->kind + ": " + store_.notice->message : "none";
  }

  SonvaleStore store_;
  platform::FakeNativeSteps native_;
  platform::FakeWorkspace workspace_;
  platform::NativeSteps* previous_steps_ = nullptr;
  const platform::Workspace* previous_workspace_ = nullptr;
  // A fixed time, so that an entry's date can be compared exactly.
  CfDate now_{700000000};
};

// Covers both sides of the join: an opener, white space or nothing before the caret, and a closer
// at the start of the text. The curly quote and “é” take several bytes in UTF-8, so they fail if
// the last byte is read instead of the last character.
TEST_F(VoiceRouter, DictationSpacing) {
  struct Case {
    const char* before;
    const char* text;
    const char* inserted;
  } cases[] = {
      {"Hello", "world", " world"}, {"(", "aside", "aside"},      {"one ", "two", "two"},
      {"", "start", "start"},       {"word", ", then", ", then"}, {"“", "quoted", "quoted"},
      {"é", "word", " word"},
  };
  for (const Case& c : cases) {
    native_.pasted.clear();
    dictate(c.text, c.before);
    ASSERT_EQ(native_.pasted.size(), 1u);
    EXPECT_EQ(native_.pasted[0], c.inserted) << c.before << "|" << c.text;
  }
  EXPECT_EQ(store_.history.size(), 7u);
  EXPECT_EQ(store_.mode, DictationMode::Idle);
  EXPECT_FALSE(store_.dictation_target.has_value());
  EXPECT_EQ(native_.sounds.size(), 7u);
  EXPECT_EQ(notice(), "none");
}

// An entry keeps the trimmed words as heard in raw and the corrected words in text; a failed paste
// still records both.
TEST_F(VoiceRouter, DictationHistoryCorrectionsAndPasteFailure) {
  store_.settings.dictionary_text = "sun veil -> Sonvale";
  native_.trusted = false;
  dictate("  open sun veil  ");
  ASSERT_EQ(store_.history.size(), 1u);
  const HistoryEntry& entry = store_.history[0];
  EXPECT_EQ(entry.raw, "open sun veil");
  EXPECT_EQ(entry.text, "open Sonvale");
  EXPECT_EQ(entry.app, "Editor");
  EXPECT_EQ(entry.date, now_);
  EXPECT_EQ(entry.error, std::string(kCouldNotPaste));
  EXPECT_EQ(notice(), "clipboard: Couldn't paste. Text copied — press ⌘V.");
  EXPECT_TRUE(has("history.json"));

  // 201 dictations keep the newest 200.
  native_.trusted = true;
  // The entry made above is the oldest of the 201, so it is the one dropped, leaving n199 first
  // and n0 last.
  for (int i = 0; i < 200; ++i) dictate("n" + std::to_string(i));
  EXPECT_EQ(store_.history.size(), 200u);
  EXPECT_EQ(store_.history.front().raw, "n199");
  EXPECT_EQ(store_.history.back().raw, "n0");
}

TEST_F(VoiceRouter, SecureFieldTextIsPastedButNeverKept) {
  dictate("hunter2", "", true);
  EXPECT_EQ(native_.pasted, std::vector<std::string>{"hunter2"});
  EXPECT_TRUE(store_.history.empty());
  EXPECT_TRUE(HistoryEntry::filter(store_.history, "hunter2").empty());
}

// White space alone in both the final and the live text counts as nothing said.
TEST_F(VoiceRouter, EmptyTextAndErrors) {
  store_.dictation_text = "   ";
  dictate("   ");
  EXPECT_TRUE(store_.history.empty());
  EXPECT_EQ(notice(), "none");
  EXPECT_EQ(store_.mode, DictationMode::Idle);
  // The sound plays before the text is examined, so an empty result is heard too.
  EXPECT_EQ(native_.sounds, std::vector<std::string>{"Pop"});
  // The empty result returns before the dictation step that takes the target, so the target stays
  // set.
  EXPECT_TRUE(store_.dictation_target.has_value());

  // The live text stands in for an empty final text.
  store_.dictation_text = " partial words ";
  dictate("");
  ASSERT_EQ(store_.history.size(), 1u);
  EXPECT_EQ(store_.history[0].raw, "partial words");

  store_.mode = DictationMode::Listening;
  on_speech_finished(store_, "ignored", std::string("Speech failed."), now_);
  EXPECT_EQ(notice(), "error: Speech failed.");
  EXPECT_EQ(store_.mode, DictationMode::Idle);
  EXPECT_EQ(store_.history.size(), 1u);

  // A late result after the session ended changes nothing.
  on_speech_finished(store_, "late", std::nullopt, now_);
  EXPECT_EQ(store_.history.size(), 1u);
}

// An untrusted fake would refuse the paste. No error appears because automation mode counts the
// text as pasted without calling the fake.
TEST_F(VoiceRouter, AutomationModePastesNothing) {
  testing::ScopedEnv agent("TELSO_AGENT", "1");
  native_.trusted = false;
  dictate("hello");
  EXPECT_TRUE(native_.pasted.empty());
  ASSERT_EQ(store_.history.size(), 1u);
  EXPECT_FALSE(store_.history[0].error.has_value());
  EXPECT_EQ(notice(), "none");
}

TEST_F(VoiceRouter, CommandsResolveAndReport) {
  native_.frontmost = platform::FrontmostApp{42, "Browser", "com.example.browser"};
  native_.document = "https://docs.example.com/a";
  native_.menus = {{{"File", "Export as PDF…"}, true}};
  native_.apps = {{"notes", "/Applications/Notes.app"}};

  command("file export as pdf");
  EXPECT_EQ(notice(), "done: File › Export as PDF…");
  EXPECT_EQ(native_.chosen.size(), 1u);

  command("open notes");
  EXPECT_EQ(notice(), "done: Opened Notes");
  command("open the website example dot com");
  EXPECT_EQ(notice(), "done: Opened example.com");
  // The spoken “example dot com” gains the https scheme when opened, while the notice shows the
  // host alone.
  EXPECT_EQ(workspace_.opened,
            (std::vector<std::string>{"/Applications/Notes.app", "https://example.com"}));

  command("fly me to the moon");
  EXPECT_EQ(notice(),
            "error: No command for “fly me to the moon” in Browser. Say “make an action "
            "…” to add one.");
  native_.menu_error = "Couldn't access Browser's menus.";
  command("file export as pdf");
  EXPECT_EQ(notice(), "error: Couldn't access Browser's menus.");
  workspace_.open_refusal = "Couldn't open https://example.com.";
  command("visit example com");
  EXPECT_EQ(notice(), "error: Couldn't open https://example.com.");
  // Commands write no history, whether they succeed or fail.
  EXPECT_TRUE(store_.history.empty());

  // With no frontmost app the message falls back to Finder.
  native_.frontmost.reset();
  command("zzz");
  EXPECT_EQ(notice(), "error: No command for “zzz” in Finder. Say “make an action …” to add one.");
}

// One action mixes steps that work with steps that cannot, and still ends as done.
TEST_F(VoiceRouter, StoredActionStepsWithEncodedPlaceholders) {
  native_.frontmost = platform::FrontmostApp{42, "Browser", "com.example.browser"};
  native_.document = "https://x.test/é b";
  VoiceAction search;
  search.name = "Search";
  search.say = {"search for {q}"};
  search.steps = {ActionStep::open_url("https://s.test/?q={q}&from={url}&{missing}"),
                  ActionStep::keystroke("cmd+shift+k"),
                  ActionStep::keystroke("not a chord+"),
                  ActionStep::menu_path({"View", "Reload"}),
                  ActionStep::shortcut("Make GIF"),
                  ActionStep::open_app("Unknown App")};
  // Entered directly: the library would refuse the unknown placeholder and the broken chord.
  store_.actions.push_back(ActionEntry{dir() / "Actions" / "search.json", search, now_});

  // The captured words reach the URL without the accent or the ampersand, as “cafe co”, and the
  // space becomes %20. The document's address keeps its accent, encoded as %C3%A9, and the unknown
  // {missing} is left as written.
  command("search for café & co");
  EXPECT_EQ(notice(), "done: Search");
  EXPECT_EQ(workspace_.opened,
            std::vector<std::string>{
                "https://s.test/?q=cafe%20co&from=https://x.test/%C3%A9%20b&{missing}"});
  EXPECT_EQ(native_.chords, std::vector<std::string>{"cmd+shift+k"});
  EXPECT_EQ(native_.chosen, (std::vector<std::vector<std::string>>{{"View", "Reload"}}));

  // In automation mode the chord is not posted, so the count stays at the one from the first run.
  testing::ScopedEnv agent("TELSO_AGENT", "1");
  command("search for x");
  EXPECT_EQ(native_.chords.size(), 1u);
}

// Follows a taught phrase from definition to use: it is stored in lower case, then runs the new
// action, then is refused as a duplicate.
TEST_F(VoiceRouter, TeachingSavesThroughTheLibrary) {
  native_.apps = {{"notes", "/Applications/Notes.app"}};
  command("Add a command to open Notes when I say I have an idea");
  EXPECT_EQ(notice(), "done: Added “Open Notes” · say “I have an idea”");
  ASSERT_TRUE(store_.notice->learned.has_value());
  EXPECT_EQ(store_.notice->learned->phrase, "i have an idea");
  ASSERT_EQ(store_.actions.size(), 1u);
  EXPECT_EQ(store_.actions[0].action.learned, std::vector<std::string>{"i have an idea"});

  command("i have an idea");
  EXPECT_EQ(notice(), "done: Open Notes");

  command("Add a command to open Notes when I say I have an idea");
  EXPECT_EQ(notice(), "error: “i have an idea” is already in use. Try another phrase.");
  command("Add a command to fly");
  EXPECT_EQ(notice(), "error: Try “Add a command to open Notes when I say I have an idea”.");
}

}  // namespace
}  // namespace sonvale
