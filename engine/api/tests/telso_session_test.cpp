// Building, opening, running, resizing and freeing sessions through the C
// interface, over fake engine services.
#include <cmath>
#include <limits>
#include <span>

#include "engine/api/tests/session_fixture.h"
#include "engine/core-engine/refusal.h"
#include "plan/decode.h"

namespace telso::session_testing {
namespace {

using Sessions = SessionFixture;

// Follows one session from creation to free: it opens its start URL, enters its wake target in the
// app's registry, and holds a share of the app until it is freed.
TEST_F(Sessions, CreationBootsAtTheStartUrlAndRegistersTheWindow) {
  TelsoEngine* s = create(9, "/inbox");
  Engine& engine = *from_handle(s);
  ASSERT_TRUE(engine.booted());
  EXPECT_EQ(take_error(s), "");
  EXPECT_EQ(opener_->opened, std::vector<std::string>{"/inbox"});
  EXPECT_EQ(url_of(s), "/inbox");
  EXPECT_EQ(engine.session_id, 9u);
  EXPECT_TRUE(engine.primary_window);
  EXPECT_FALSE(engine.rooted_window);
  EXPECT_EQ(engine.window.target, std::nullopt);
  EXPECT_EQ(engine.app, app_->shared);
  EXPECT_EQ(engine.dispatcher, dispatcher_);
  ASSERT_NE(engine.publication.publisher, nullptr);
  EXPECT_EQ(engine.publication.publisher->session(), 9u);

  ASSERT_EQ(builder_->calls.size(), 1u);
  const LaunchInputs& launch = builder_->calls[0];
  EXPECT_EQ(launch.plan, app_->shared->plan);
  EXPECT_EQ(launch.measure, &fixed_measure);
  // Viewport lengths are held in 64ths: 390 becomes 24960 and 844 becomes 54016, while the body
  // font size is passed on as a plain 17.
  EXPECT_EQ(launch.geometry.width, 390 * 64);
  EXPECT_EQ(launch.geometry.height, 844 * 64);
  EXPECT_EQ(launch.geometry.body_font_size, 17);

  ASSERT_NE(registered(9), nullptr);
  // The registry and the session share one wake object, so closing it through either is seen by
  // both.
  EXPECT_EQ(registered(9), engine.wake);
  EXPECT_FALSE(registered(9)->closed());
  registered(9)->wake();
  EXPECT_EQ(counts_.wakes, 1);
  EXPECT_EQ(counts_.releases, 0);
  // One share belongs to the app handle and one to the session; freeing the session must bring the
  // count back to 1.
  EXPECT_EQ(app_->shared.use_count(), 2);

  telso_clock_shown_free(s);
  EXPECT_EQ(registry_size(), 0u);
  EXPECT_EQ(counts_.releases, 1);
  EXPECT_EQ(app_->shared.use_count(), 1);
  telso_clock_shown_free(nullptr);
}

// A start URL counts only with a pointer and a non-zero length. Without one, "/" opens unless
// no_default_open is set, in which case nothing opens and the session still boots.
TEST_F(Sessions, TheStartUrlNeedsBothPointerAndLength) {
  struct Case {
    const char* url;
    std::size_t length;
    std::size_t no_default_open;
    std::vector<std::string> opened;
  };
  const Case cases[] = {
      {nullptr, 0, 0, {"/"}}, {"/a", 0, 0, {"/"}},  // a pointer without a length is no start URL
      {nullptr, 0, 1, {}},    {"/a", 0, 1, {}},    {"/a", 2, 1, {"/a"}},
  };
  for (const Case& c : cases) {
    opener_->opened.clear();
    // No wake callback is passed, yet the context is still released when the session is freed,
    // which gives five releases for the five rows.
    TelsoEngine* s = telso_clock_shown_create_styled_in_app(
        app_, 3, 0, 0, nullptr, c.no_default_open, bytes_of(c.url), c.length, 390, 844, 17,
        &counts_, nullptr, count_release);
    EXPECT_TRUE(from_handle(s)->booted());
    EXPECT_EQ(opener_->opened, c.opened) << c.length << " " << c.no_default_open;
    telso_clock_shown_free(s);
  }
  EXPECT_EQ(counts_.releases, 5);
}

// A failed creation returns a session that is not null and carries only its error, so the caller
// must still read it and free it. The context is released during creation, and the later free must
// not release it again.
TEST_F(Sessions, AFailedCreationCarriesItsReasonAndReleasesAtOnce) {
  const Refusal refused{RefusalReason::UnknownRoute, "/nowhere", "open a URL the app declares"};
  struct Case {
    const char* name;
    bool app;
    const char* url;
    std::size_t length;
    bool services;
    std::optional<std::string> builder_refusal;
    std::string error;
  };
  // The second row has both a null app and a bad URL byte, and the URL's error is reported, so the
  // URL is checked before the app handle.
  const Case cases[] = {
      {"null app", false, nullptr, 0, true, std::nullopt, "missing TelsoApp handle"},
      {"url before app", false, "\xff", 1, true, std::nullopt,
       "invalid utf-8 sequence of 1 bytes from index 0"},
      {"missing url bytes", true, nullptr, 3, true, std::nullopt, ""},
      {"no services", true, nullptr, 0, false, std::nullopt, kNoSessionServices},
      {"build refused", true, nullptr, 0, true, std::string("plan refused: no root"),
       "plan refused: no root"},
      {"start refused", true, "/nowhere", 8, true, std::nullopt, refusal_debug(refused)},
  };
  opener_->refusals["/nowhere"] = refused;
  for (const Case& c : cases) {
    // Services and builder refusal are set again for each row, because an earlier row may have
    // taken the services away or left a refusal behind.
    install_session_services(c.services ? services() : SessionServices{});
    builder_->refusal = c.builder_refusal;
    WakeCounts counts;
    TelsoEngine* s = telso_clock_shown_create_styled_in_app(
        c.app ? app_ : nullptr, 4, 1, 1, nullptr, 0, bytes_of(c.url), c.length, 390, 844, 17,
        &counts, count_wake, count_release);
    ASSERT_NE(s, nullptr) << c.name;
    if (c.error.empty()) {
      // A null pointer with a non-zero length is no start URL: "/" opens.
      EXPECT_TRUE(from_handle(s)->booted()) << c.name;
      telso_clock_shown_free(s);
      EXPECT_EQ(counts.releases, 1) << c.name;
      continue;
    }
    EXPECT_FALSE(from_handle(s)->booted()) << c.name;
    EXPECT_EQ(counts.releases, 1) << c.name;
    EXPECT_EQ(registry_size(), 0u) << c.name;
    // A count of 1 shows that the failed session keeps no share of the app, even before it is
    // freed.
    EXPECT_EQ(app_->shared.use_count(), 1) << c.name;
    EXPECT_EQ(take_error(s), c.error) << c.name;
    telso_clock_shown_free(s);
    EXPECT_EQ(counts.releases, 1) << c.name;
    EXPECT_EQ(counts.wakes, 0) << c.name;
  }
}

// Failing calls on a session that did not boot leave the first error in place, so the real reason
// is still there when the host gets round to reading it. Only after that text has been taken does
// a failing call record the fixed one.
TEST_F(Sessions, TheBootTextIsTakenOnceThenTheFixedTextFollows) {
  TelsoEngine* s = telso_clock_shown_create_styled_in_app(
      nullptr, 4, 1, 1, nullptr, 0, nullptr, 0, 390, 844, 17, &counts_, nullptr, count_release);
  EXPECT_EQ(telso_clock_shown_resize(s, 100, 100, 17), 0);
  EXPECT_EQ(telso_mac_text_scale(s, 1.5f), 0);
  EXPECT_EQ(telso_clock_shown_run(s), 0);
  EXPECT_EQ(take_error(s), "missing TelsoApp handle");  // survives every recording call
  // Taking the error empties it, so a second read gives nothing until another call fails.
  EXPECT_EQ(take_error(s), "");
  EXPECT_EQ(telso_clock_shown_open(s, bytes_of("/"), 1), 0);
  EXPECT_EQ(take_error(s), "session did not boot; recreate it with a valid plan");
  EXPECT_EQ(url_of(s), "");
  telso_clock_shown_free(s);
  EXPECT_EQ(counts_.releases, 1);
}

// Reading the location does not disturb an error read before it, but the bytes returned are
// borrowed from the session.
TEST_F(Sessions, TheLocationTextTakesTheErrorsSlot) {
  TelsoEngine* s = create(5, "/inbox");
  Engine& engine = *from_handle(s);
  engine.pending_error = "earlier";
  std::size_t length = 0;
  const std::uint8_t* error = telso_clock_shown_error(s, &length);
  EXPECT_EQ(text_of(error, length), "earlier");
  const std::uint8_t* url = telso_clock_shown_url(s, &length);
  EXPECT_EQ(text_of(url, length), "/inbox");
  // The pointer is the session's own returned_text, not a copy, so it ends with the session and
  // holds only until that text is written again.
  EXPECT_EQ(url, reinterpret_cast<const std::uint8_t*>(engine.returned_text.data()));
  telso_clock_shown_free(s);
}

TEST_F(Sessions, StandaloneSessionsComeStraightFromPlanBytes) {
  const std::uint8_t junk[] = {1, 2, 3, 4};
  // The expected message is taken from the decoder itself, so the row checks that its text is
  // passed on unchanged without repeating the wording here.
  auto decoded = load_plan(std::span<const std::uint8_t>(junk, sizeof junk));
  ASSERT_FALSE(decoded.ok());
  struct Case {
    const std::uint8_t* plan;
    std::size_t length;
    std::string error;
  };
  // A null pointer with length 10 and a real pointer with length 0 are both treated as an empty
  // plan and never reach the decoder's error.
  const Case cases[] = {
      {nullptr, 10, "empty plan; embed a compiled plan"},
      {image_.data(), 0, "empty plan; embed a compiled plan"},
      {junk, sizeof junk, to_string(decoded.error())},
  };
  for (const Case& c : cases) {
    TelsoEngine* s =
        telso_clock_shown_create_styled_dialogs(c.plan, c.length, 6, nullptr, 0, 390, 844, 17);
    ASSERT_NE(s, nullptr);
    EXPECT_FALSE(from_handle(s)->booted());
    EXPECT_EQ(take_error(s), c.error);
    telso_clock_shown_free(s);
  }

  // Both creation functions have the same signature and must behave alike. The loop variable hides
  // the fixture's create for the length of the loop.
  for (auto create :
       {telso_clock_shown_create_styled_dialogs, telso_clock_shown_create_styled_inputs_dialogs}) {
    opener_->opened.clear();
    TelsoEngine* s = create(image_.data(), image_.size(), 6, nullptr, 0, 390, 844, 17);
    Engine& engine = *from_handle(s);
    EXPECT_TRUE(engine.booted());
    EXPECT_EQ(engine.app, nullptr);
    // Without an app there is no windows registry to enter, so these sessions have no wake target.
    EXPECT_EQ(engine.wake, nullptr);
    EXPECT_EQ(opener_->opened, std::vector<std::string>{"/"});
    ASSERT_EQ(telso_clock_shown_open(s, bytes_of("telso3:///start"), 15), 1);
    EXPECT_EQ(url_of(s), "/start");
    telso_clock_shown_free(s);
  }
  EXPECT_EQ(registry_size(), 0u);
}

// The newer session closes the older wake target and replaces its entry. Freeing the older session
// must then compare before it erases, or it would remove an entry that now belongs to the newer
// one.
TEST_F(Sessions, ASecondSessionOfTheSameIdTakesOverTheEntry) {
  WakeCounts first_counts, second_counts;
  TelsoEngine* first = create(8, nullptr, 0, &first_counts);
  // The test's own share keeps the first target alive after its session is freed, so the moment of
  // release can be observed.
  std::shared_ptr<WakeTarget> first_wake = registered(8);
  TelsoEngine* second = create(8, nullptr, 0, &second_counts);
  EXPECT_TRUE(first_wake->closed());
  EXPECT_EQ(registered(8), from_handle(second)->wake);
  {
    // The inner block drops the lock guard before the calls below, which work on the same windows.
    auto windows = app_->shared->windows.lock();
    (*windows)->at(8).location_identity = "/b";
  }

  // Freeing the older session leaves the newer one's entry alone.
  telso_clock_shown_free(first);
  EXPECT_EQ(first_counts.releases, 0);  // still held here
  ASSERT_NE(registered(8), nullptr);
  EXPECT_EQ(telso_app_find_window_by_target(app_, bytes_of("/b"), 2), 8u);
  telso_clock_shown_free(second);
  EXPECT_EQ(registry_size(), 0u);
  EXPECT_EQ(second_counts.releases, 1);
  EXPECT_EQ(first_counts.releases, 0);
  // The test now holds the last share, so the reset below must trigger the release. Closing a
  // target does not release its context; losing its last owner does.
  EXPECT_EQ(first_wake.use_count(), 1);
  first_wake.reset();
  EXPECT_EQ(first_counts.releases, 1);
}

// The epoch is raised to 6 before creation, so a session that began from a fixed start value would
// fail here.
TEST_F(Sessions, TheFenceEpochStartsAtThePublishedOne) {
  app_->shared->auth_epoch.store(6);
  TelsoEngine* s = create(2);
  EXPECT_EQ(from_handle(s)->fence_epoch, 6u);
  telso_clock_shown_free(s);
}

// Freeing a session must fail its unfinished loads, both the whole and its parts, or anyone
// waiting on those slots would wait for ever.
TEST_F(Sessions, FreeingClosesTheLoader) {
  TelsoEngine* s = create(2);
  PendingWork work;
  work.parts.push_back(std::make_shared<CompletionSlot>());
  // The slots are shared out before work is moved into the loader, so they can still be read once
  // the session is gone.
  const auto completion = work.completion;
  const auto part = work.parts[0];
  from_handle(s)->loader.pending.emplace(1, std::move(work));
  telso_clock_shown_free(s);
  ASSERT_TRUE(completion->failure());
  EXPECT_EQ(completion->failure()->status, SessionStatus::Ended);
  EXPECT_EQ(completion->failure()->text, kLoaderClosed);
  ASSERT_TRUE(part->failure());
  EXPECT_EQ(part->failure()->text, kLoaderClosed);
}

// An app location loses its scheme, gains a leading slash if it lacks one, and has its dot
// segments resolved: "app:notes/../3" becomes "/3". A fragment is kept, and an https URL passes
// through unchanged, capitals included.
TEST_F(Sessions, OpeningNormalisesTheLocation) {
  TelsoEngine* s = create(2);
  struct Case {
    const char* text;
    std::string opened;
  };
  const Case cases[] = {
      {"telso3:///notes/1#top", "/notes/1#top"},
      {"/notes/2", "/notes/2"},
      {"HTTPS://example.test/x", "HTTPS://example.test/x"},
      {"app:notes/../3", "/3"},
  };
  for (const Case& c : cases) {
    opener_->opened.clear();
    ASSERT_EQ(telso_clock_shown_open(s, bytes_of(c.text), std::char_traits<char>::length(c.text)),
              1)
        << c.text;
    EXPECT_EQ(opener_->opened, std::vector<std::string>{c.opened});
    EXPECT_EQ(url_of(s), c.opened);
  }
  telso_clock_shown_free(s);
}

// The location is normalised before it is looked up, so "telso3:nowhere" is refused as "/nowhere".
// A failed open leaves the session where it was, at "/".
TEST_F(Sessions, OpeningFailuresAreRecorded) {
  TelsoEngine* s = create(2);
  opener_->refusals["/nowhere"] = {RefusalReason::UnknownRoute, "/nowhere",
                                   "open a URL the app declares"};
  EXPECT_EQ(telso_clock_shown_open(s, bytes_of("telso3:nowhere"), 14), 0);
  EXPECT_EQ(take_error(s),
            "unknown location /nowhere: UnknownRoute: /nowhere; fix: open a URL the app declares; "
            "open telso3:///");
  EXPECT_EQ(telso_clock_shown_open(s, nullptr, 2), 0);
  EXPECT_EQ(take_error(s), "missing UTF-8 bytes; supply a string");
  EXPECT_EQ(url_of(s), "/");
  telso_clock_shown_free(s);
}

// Of the three entries only the last stays, and base moves up by the two dropped, so positions
// counted from the start of the journal still hold. The open also clears the earlier error.
TEST_F(Sessions, ASuccessfulOpenTrimsTheJournal) {
  TelsoEngine* s = create(2);
  Engine& engine = *from_handle(s);
  for (int i = 0; i < 3; ++i) {
    record_journal_entry(engine.journal, "/", {1, nullptr, "", nullptr}, SessionStatus::Accepted,
                         {}, std::nullopt, 0);
  }
  engine.pending_error = "earlier";
  ASSERT_EQ(telso_clock_shown_open(s, bytes_of("/a"), 2), 1);
  EXPECT_EQ(engine.journal.entries.size(), 1u);
  EXPECT_EQ(engine.journal.base, 2u);
  EXPECT_EQ(engine.pending_error, "");
  telso_clock_shown_free(s);
}

// An idle run, an accepted turn and a dropped one all answer 1 and clear the earlier error; the
// other statuses here answer 0 and name themselves in the error.
TEST_F(Sessions, RunAnswersByStatus) {
  struct Case {
    std::optional<SessionStatus> step;  // none: nothing queued
    int answer;
    std::string error;
  };
  const Case cases[] = {
      {std::nullopt, 1, ""},
      {SessionStatus::Accepted, 1, ""},
      {SessionStatus::Dropped, 1, ""},
      {SessionStatus::CommitRefused, 0, "turn CommitRefused; inspect the engine record"},
      {SessionStatus::WrongSession, 0, "turn WrongSession; inspect the engine record"},
      {SessionStatus::Ended, 0, "turn Ended; inspect the engine record"},
  };
  TelsoEngine* s = create(2);
  Engine& engine = *from_handle(s);
  for (const Case& c : cases) {
    engine.pending_error = "earlier";
    if (c.step) {
      // Back queues an input for the run to take, and the scripted status decides how that turn
      // ends.
      ASSERT_EQ(telso_clock_shown_back(s), 1);
      dispatcher_->scripted.push_back({*c.step, false});
    }
    EXPECT_EQ(telso_clock_shown_run(s), c.answer);
    EXPECT_EQ(engine.pending_error, c.error);
    EXPECT_LE(engine.journal.entries.size(), 1u);  // trimmed whatever happened
  }
  telso_clock_shown_free(s);
}

// Unlike the plain run, this one treats WrongSession as input to pass over: it answers 1 and
// leaves the earlier error alone. A refused commit can answer 0 and still report a change, so a
// host must look at changed even on failure.
TEST_F(Sessions, RunShownReportsTheChange) {
  struct Case {
    SessionStatus step;
    bool changes;
    int answer;
    std::uint8_t changed;
    std::string error;
  };
  const Case cases[] = {
      {SessionStatus::Accepted, true, 1, 1, ""},
      {SessionStatus::Accepted, false, 1, 0, ""},
      // Input not meant for what the session shows leaves everything as it was.
      {SessionStatus::Dropped, true, 1, 0, "earlier"},
      {SessionStatus::WrongSession, false, 1, 0, "earlier"},
      {SessionStatus::StaleGeneration, false, 1, 0, "earlier"},
      {SessionStatus::CommitRefused, true, 0, 1, "turn CommitRefused; inspect the engine record"},
      {SessionStatus::QueueFull, false, 0, 0, "turn QueueFull; inspect the engine record"},
  };
  TelsoEngine* s = create(2);
  Engine& engine = *from_handle(s);
  for (const Case& c : cases) {
    engine.pending_error = "earlier";
    ASSERT_EQ(telso_clock_shown_back(s), 1);
    // Set again after the back call, so the run starts from a known text whatever that call did to
    // it.
    engine.pending_error = "earlier";
    dispatcher_->scripted.push_back({c.step, c.changes});
    // 9 is neither of the two expected answers, which proves that the call writes the flag each
    // time.
    std::uint8_t changed = 9;
    EXPECT_EQ(telso_clock_shown_run_shown(s, &changed), c.answer);
    EXPECT_EQ(changed, c.changed);
    EXPECT_EQ(engine.pending_error, c.error);
  }
  std::uint8_t changed = 9;
  EXPECT_EQ(telso_clock_shown_run_shown(s, &changed), 1);  // idle
  EXPECT_EQ(changed, 0);
  telso_clock_shown_free(s);
}

// Sizes must be finite, positive and still fit after scaling by 64. 4e7 becomes 2,560,000,000,
// more than a signed 32-bit value holds, and 0.001 becomes 0.064, less than one unit. A bad font
// also leaves a layout refusal on the window, while a bad width or height does not.
TEST_F(Sessions, ResizeRefusesViewportsOutOfRange) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    float width, height, font;
    bool font_range;
  };
  const Case cases[] = {
      {0, 844, 17, false},   {390, -1, 17, false},   {nan, 844, 17, false},
      {390, inf, 17, false}, {4e7f, 844, 17, false}, {0.001f, 844, 17, false},
      {390, 844, 0, true},   {390, 844, nan, true},  {390, 844, 3355444, true},
      {390, 844, -2, true},
  };
  for (const Case& c : cases) {
    // A new session for each row keeps one row's layout refusal from showing up in the next.
    TelsoEngine* s = create(2);
    EXPECT_EQ(telso_clock_shown_resize(s, c.width, c.height, c.font), 0);
    EXPECT_EQ(take_error(s), "resize AppRefused; supply positive finite viewport and body font");
    EXPECT_EQ(from_handle(s)->window.layout_refusal.has_value(), c.font_range)
        << c.width << " " << c.height << " " << c.font;
    telso_clock_shown_free(s);
  }
  EXPECT_TRUE(dispatcher_->viewports.empty());
}

// The new viewport is compared with the held one, and a turn runs only if they differ. It replaces
// the held one only when that turn succeeds.
TEST_F(Sessions, ResizeRunsATurnOnlyForANewViewport) {
  TelsoEngine* s = create(2);
  Engine& engine = *from_handle(s);
  ASSERT_EQ(telso_clock_shown_resize(s, 390, 844, 17), 1);
  EXPECT_TRUE(dispatcher_->viewports.empty());

  ASSERT_EQ(telso_clock_shown_resize(s, 400.5f, 3e7f, 17.3f), 1);
  ASSERT_EQ(dispatcher_->viewports.size(), 1u);
  // Scaled by 64, 400.5 gives 25632, 3e7 gives 1920000000, and 17.3 gives 1107.2, cut to 1107. The
  // exact font is kept beside the scaled one.
  const ViewportUnits expected{25632, 1920000000, 1107, 17.3f};
  EXPECT_EQ(dispatcher_->viewports[0], expected);
  EXPECT_EQ(dispatcher_->overlaps[0], (KeyboardOverlap{false, 0, 0, 30000000}));
  EXPECT_EQ(engine.window.viewport(), expected);
  EXPECT_EQ(telso_clock_shown_resize(s, 400.5f, 3e7f, 17.3f), 1);
  EXPECT_EQ(dispatcher_->viewports.size(), 1u);
  EXPECT_FALSE(engine.window.layout_refusal);

  // A font between whole units counts as another viewport.
  ASSERT_EQ(telso_clock_shown_resize(s, 400.5f, 3e7f, 17.301f), 1);
  EXPECT_EQ(dispatcher_->viewports.size(), 2u);

  dispatcher_->resize = SessionStatus::CommitRefused;
  EXPECT_EQ(telso_clock_shown_resize(s, 300, 300, 17), 0);
  EXPECT_EQ(take_error(s), "resize CommitRefused; supply positive finite viewport and body font");
  EXPECT_EQ(engine.window.viewport_width, 25632);  // the old viewport stays
  telso_clock_shown_free(s);
}

// Zero, negative and non-finite scales are refused. Asking for the scale already in use succeeds
// without a relayout, and a new scale relays out once and trims the journal.
TEST_F(Sessions, TheTextScaleRelaysOutOnlyWhenItChanges) {
  TelsoEngine* s = create(2);
  Engine& engine = *from_handle(s);
  for (float bad : {0.0f, -1.0f, std::numeric_limits<float>::infinity(),
                    std::numeric_limits<float>::quiet_NaN()}) {
    EXPECT_EQ(telso_mac_text_scale(s, bad), 0);
    EXPECT_EQ(take_error(s), "text scale refused (AppRefused)");
  }
  EXPECT_EQ(telso_mac_text_scale(s, 1), 1);
  EXPECT_TRUE(dispatcher_->calls.empty());

  for (int i = 0; i < 3; ++i) {
    record_journal_entry(engine.journal, "/", {1, nullptr, "", nullptr}, SessionStatus::Accepted,
                         {}, std::nullopt, 0);
  }
  ASSERT_EQ(telso_mac_text_scale(s, 1.5f), 1);
  EXPECT_EQ(dispatcher_->calls, std::vector<std::string>{"relayout"});
  EXPECT_EQ(engine.window.text_scale, 1.5f);
  EXPECT_EQ(engine.journal.entries.size(), 1u);

  dispatcher_->relayout = SessionStatus::CommitRefused;
  EXPECT_EQ(telso_mac_text_scale(s, 2), 0);
  EXPECT_EQ(take_error(s), "text scale refused (CommitRefused)");
  // The new scale stays even though the relayout was refused, unlike a refused resize, which keeps
  // the old viewport.
  EXPECT_EQ(engine.window.text_scale, 2);
  // Idle means that the relayout had nothing to do, and it counts as success.
  dispatcher_->relayout = SessionStatus::Idle;
  EXPECT_EQ(telso_mac_text_scale(s, 3), 1);
  telso_clock_shown_free(s);
}

using SessionsDeathTest = SessionFixture;

// GoogleTest runs suites whose names end in DeathTest before the others, and runs the dying
// statement in a child process, so the test itself carries on. The guard is dropped before create,
// which could otherwise block on the lock instead of stopping.
TEST_F(SessionsDeathTest, APoisonedWindowsLockStopsCreation) {
  {
    auto windows = app_->shared->windows.lock();
    (*windows).mark_failed();
  }
  EXPECT_DEATH(create(3), "TelsoApp windows lock poisoned");
}

}  // namespace
}  // namespace telso::session_testing
