/*
 * Checks the job that turns a finished meeting's transcript into notes, from building the job to
 * storing its result. A job is a snapshot taken from the store; the generator then runs without
 * the store's lock, and the result is written back under it. In between the meeting may have been
 * renamed, deleted or replaced by a newer recording, and the tests cover each case. The revision
 * counter moves once per finished job, even when the result is dropped. Generators here are plain
 * functions that return fixed text.
 */
#include "data/store/notes_job.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "data/store/testing/store_fixtures.h"
#include "platform/main_queue.h"
#include "support/named_thread.h"

namespace sonvale {
namespace {

using namespace sonvale::testing;

// The title comes from the first line that starts with "# ", even after other text; level two
// headings, a missing space and indentation do not count. Surrounding marks and closing
// punctuation are removed. If nothing is left, there is no title and a later heading is not tried.
TEST(TitleFromNotes, Headings) {
  struct Case {
    std::string notes;
    std::optional<std::string> title;
  };
  // Exactly 80 characters pass unchanged. The last case has 79 + 1 + 1 = 81, is cut to 80, loses
  // the space at its end and gets the ellipsis.
  const std::string eighty(80, 'x');
  const Case cases[] = {
      {"# **Q3 planning: budget review.**\n## Summary", "Q3 planning: budget review"},
      {"intro\n# \u201CKickoff\u201D with Acme!\n", "Kickoff\u201D with Acme"},
      {"## Summary\nbody", std::nullopt},
      {"#Heading", std::nullopt},
      {"  # Indented", std::nullopt},
      {"# Title\r\nmore", "Title"},
      {"# `*'\"#*`  \n# Second", std::nullopt},
      {"# " + eighty, eighty},
      {"# " + std::string(79, 'y') + " z", std::string(79, 'y') + "\u2026"},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(title_from_notes(cases[i].notes), cases[i].title) << cases[i].notes;
  }
  // Characters, not bytes: 81 two-byte letters cut to 80 of them.
  std::string letters;
  // These are 162 bytes but 81 characters, so a cut by bytes would keep only half of the expected
  // letters.
  for (int i = 0; i < 81; ++i) letters += "\u00E9";
  std::string cut;
  for (int i = 0; i < 80; ++i) cut += "\u00E9";
  EXPECT_EQ(title_from_notes("# " + letters), cut + "\u2026");
}

TEST(SummarizeJobFor, CarriesTheMeetingTranscriptAndSettings) {
  Meeting m = meeting(kIdA, "Sync", 100);
  m.lines = {me(5, "hello"), others(65, "bye", "Ana")};
  m.kind = MeetingKind::Note;
  AppSettingsState settings;
  settings.summary_cli = "codex";
  settings.summary_model = "gpt";
  DictionaryText dictionary = DictionaryText::parse("Kestrel\nBasha -> Basia");
  SummarizeJob job = summarize_job_for(m, dictionary, settings);
  EXPECT_EQ(job.meeting, m);
  EXPECT_EQ(job.title, "Sync");
  // Line times count from the start of the meeting, which is why 65 becomes "01:05" although the
  // meeting itself starts at 100.
  EXPECT_EQ(job.lines, (Names{"[00:05] Me: hello", "[01:05] Ana: bye"}));
  EXPECT_TRUE(job.is_voice_note);
  // A correction adds only its right-hand side to the vocabulary. The wrong spelling "Basha"
  // appears only in the corrections.
  EXPECT_EQ(job.vocabulary, (Names{"Kestrel", "Basia"}));
  ASSERT_EQ(job.corrections.size(), 1u);
  EXPECT_EQ(job.corrections[0].first, "Basha");
  EXPECT_EQ(job.summary_cli, "codex");
  EXPECT_EQ(job.summary_model, "gpt");
}

// A store in a slot, its data directory on disk, and the live recording
// waiting for the notes of one meeting.
class NotesJobTest : public StoreDirTest {
 protected:
  NotesJobTest() : handles_(new_store_handles()) {
    // Installed before the store exists, so whatever the job publishes later waits in this queue
    // and can be counted.
    previous_queue_ = platform::set_main_queue(&queue_);
    SonvaleStore store = SonvaleStore::load(dir());
    Meeting m = finished(kIdA, "Untitled", 1000, {me(0, "we ship friday")});
    // Earlier notes are planted so that the tests can tell replaced notes from kept ones.
    m.summary = "# Old notes";
    store.upsert_meeting(m);
    store.live.meeting = m;
    store.live.phase = RecordingPhase::WritingNotes;
    // Has to happen before the store moves into the slot, since the settings are read from it
    // here.
    job_ = summarize_job_for(m, {}, store.settings);
    **handles_.slot->lock() = std::move(store);
  }
  ~NotesJobTest() override { platform::set_main_queue(previous_queue_); }

  SonvaleStore& store() {
    // Drops a lock still held from an earlier call, which makes repeated calls in one test
    // possible; locking again while holding it would block. The returned reference is good until
    // the next store() or release().
    guard_.reset();
    guard_.emplace(std::move(handles_.slot->lock()).value());
    return ***guard_;
  }
  // Call this before running a job: the job needs the same lock to write its result.
  void release() { guard_.reset(); }

  static NotesGenerator answer(support::Result<std::string, std::string> result) {
    return [result](const SummarizeJob&) { return result; };
  }

  StoreHandles handles_;
  SummarizeJob job_;
  platform::ManualMainQueue queue_;
  platform::MainQueue* previous_queue_ = nullptr;
  // Declared after the handles, so the lock is given up before the slot it belongs to can go away.
  std::optional<StoreSlot::Guard> guard_;
};

TEST_F(NotesJobTest, NotesAreStoredTitledSavedAndThePhaseEnds) {
  run_notes_job(job_, handles_,
                answer(std::string("# Launch plan.\n## Action items\n- [ ] Priya: ship\n"
                                   "- [ ] Unassigned: docs\n")));
  EXPECT_EQ(handles_.revision->load(), 1u);
  SonvaleStore& s = store();
  const Meeting& m = s.meetings[0];
  EXPECT_EQ(m.title, "Launch plan");
  EXPECT_EQ(m.summary->substr(0, 13), "# Launch plan");
  EXPECT_FALSE(m.summary_error);
  // Participants are taken from the owners of the action items, and "Unassigned" is not treated as
  // a person.
  EXPECT_EQ(m.participants, (Names{"Priya"}));
  EXPECT_EQ(s.live.phase, RecordingPhase::None);
  EXPECT_FALSE(s.live.meeting);
  EXPECT_EQ(queue_.pending(), 2u);  // the HUD was published
  release();
  // Loading again from disk proves that the meeting was written out and not just changed in
  // memory.
  EXPECT_EQ(SonvaleStore::load(dir()).meetings[0], m);
}

TEST_F(NotesJobTest, AnErrorKeepsTheEarlierNotes) {
  run_notes_job(job_, handles_, answer(support::Err{std::string("Codex returned no notes.")}));
  const Meeting& m = store().meetings[0];
  // The error is recorded next to the old notes and does not replace them, and the title stays
  // too.
  EXPECT_EQ(m.summary_error, "Codex returned no notes.");
  EXPECT_EQ(m.summary, "# Old notes");
  EXPECT_EQ(m.title, "Untitled");
}

TEST_F(NotesJobTest, RunsTheProgramWithoutTheLockAndKeepsAUserTitle) {
  // The generator renames the meeting through the store while it runs: it
  // could not take the lock if the job held it.
  auto generate = [&](const SummarizeJob&) -> support::Result<std::string, std::string> {
    auto locked = handles_.slot->lock();
    Meeting renamed = (**locked)->meetings[0];
    renamed.title = "My title";
    (**locked)->upsert_meeting(renamed);
    return std::string("# Generated title\nbody");
  };
  run_notes_job(job_, handles_, generate);
  const Meeting& m = store().meetings[0];
  // The job was built when the title was "Untitled". The name given in the meantime wins over the
  // generated heading, while the notes themselves are still stored.
  EXPECT_EQ(m.title, "My title");
  EXPECT_EQ(m.summary, "# Generated title\nbody");
}

TEST_F(NotesJobTest, ADeletedMeetingIsNotSavedButThePhaseEnds) {
  // Removed after the job was built, so the job still carries a full copy and must not bring the
  // meeting back.
  store().remove_meeting(job_.meeting.id);
  release();
  run_notes_job(job_, handles_, answer(std::string("# Notes")));
  EXPECT_TRUE(store().meetings.empty());
  EXPECT_EQ(store().live.phase, RecordingPhase::None);
  release();
  EXPECT_TRUE(files().empty());
  EXPECT_EQ(handles_.revision->load(), 1u);
}

TEST_F(NotesJobTest, ANewerLiveRecordingIsLeftAlone) {
  // The live recording now belongs to another meeting. The job may end the phase only for its own
  // meeting, or it would stop the newer recording.
  store().live.meeting = meeting(kIdB, "Newer", 5000);
  store().live.phase = RecordingPhase::Recording;
  release();
  run_notes_job(job_, handles_, answer(std::string("# Notes")));
  EXPECT_EQ(store().live.phase, RecordingPhase::Recording);
  EXPECT_EQ(store().live.meeting->id, id_of(kIdB));
}

TEST_F(NotesJobTest, EmptyOrPoisonedSlotDropsTheResultButCountsTheRevision) {
  // This slot never receives a store, so there is nothing to write to, yet the counter moves.
  StoreHandles empty = new_store_handles();
  run_notes_job(job_, empty, answer(std::string("# Notes")));
  EXPECT_EQ(empty.revision->load(), 1u);

  StoreHandles poisoned = new_store_handles();
  **poisoned.slot->lock() = SonvaleStore::create();
  // Marks the slot as failed, after which the job has to discard its result instead of writing to
  // that store.
  poisoned.slot->lock()->mark_failed();
  run_notes_job(job_, poisoned, answer(std::string("# Notes")));
  EXPECT_EQ(poisoned.revision->load(), 1u);
}

TEST_F(NotesJobTest, DrainRunsTheQueuedJobOnItsNamedThread) {
  store().summarize_job = job_;
  release();
  std::mutex mutex;
  std::condition_variable done;
  std::optional<std::string> thread_name;
  drain_summarize_job(handles_,
                      [&](const SummarizeJob&) -> support::Result<std::string, std::string> {
                        std::lock_guard<std::mutex> lock(mutex);
                        // An unnamed thread yields an empty string instead of no value, so the
                        // wait below still ends and the name comparison reports the problem.
                        thread_name = support::current_thread_name().value_or("");
                        done.notify_all();
                        return std::string("# Drained");
                      });
  {
    std::unique_lock<std::mutex> lock(mutex);
    ASSERT_TRUE(
        done.wait_for(lock, std::chrono::seconds(10), [&] { return thread_name.has_value(); }));
  }
  EXPECT_EQ(thread_name, "studio.quenlit.sonvale.summarize");
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The generator signals before its text has been stored, so the test polls the counter for up to
  // ten seconds.
  while (handles_.revision->load() == 0 && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(handles_.revision->load(), 1u);
  // Draining takes the job out of the store, so another drain would not run it again.
  EXPECT_FALSE(store().summarize_job);
  EXPECT_EQ(store().meetings[0].title, "Drained");
}

TEST_F(NotesJobTest, DrainWithoutAJobDoesNothing) {
  drain_summarize_job(handles_, answer(std::string("# Never")));
  // With no job queued the generator is not used and no revision is counted.
  EXPECT_EQ(handles_.revision->load(), 0u);
  EXPECT_EQ(store().meetings[0].title, "Untitled");
}

}  // namespace
}  // namespace sonvale
