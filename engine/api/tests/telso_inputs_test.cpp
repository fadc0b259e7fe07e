// Native events, scroll reports and quiet scrollers through the C interface,
// on a session built over fake engine services.
#include <cmath>
#include <limits>

#include "engine/api/tests/session_fixture.h"

namespace telso::session_testing {
namespace {

// Adds one live session and the identity of the scene it shows, which native input must carry to
// be queued.
class Inputs : public SessionFixture {
 protected:
  void SetUp() override {
    SessionFixture::SetUp();
    s_ = create(kSession);
    TelsoShownIdentity* shown = telso_clock_shown_shown_identity(s_);
    ASSERT_NE(shown, nullptr);
    // Copies the identity so the handle can be released at once and the tests can alter single
    // fields.
    identity_ = *shown;
    telso_shown_identity_release(shown);
  }
  void TearDown() override {
    // The session goes before the base fixture destroys the app and clears the services.
    telso_clock_shown_free(s_);
    SessionFixture::TearDown();
  }
  // Reaches behind the C interface to the ring, the journal and the pending error.
  Engine& engine() { return *from_handle(s_); }

  // Sends an event with the right target and identity, so what a test sees depends on the kind,
  // word and text alone.
  int native(std::uint32_t kind, std::uint64_t word, const std::string& text,
             std::uint8_t* queued) {
    return telso_clock_shown_native(s_, &target_, &identity_, kind, word, bytes_of(text.c_str()),
                                    text.size(), queued);
  }

  static constexpr std::uint64_t kSession = 12;
  TelsoEngine* s_ = nullptr;
  TelsoShownIdentity identity_{};
  // Holds revision 3, node 7 and node generation 2; the numbers differ so that swapped fields
  // would be noticed.
  const TelsoSceneTarget target_{3, 7, 2};
};

TEST_F(Inputs, NativeRecordsAreCheckedThenQueuedAimed) {
  struct Case {
    std::uint32_t kind;
    std::uint64_t word;
    std::string text;
    int answer;
    std::string error;
  };
  const std::string refused = "native input AppRefused; inspect the event record";
  // Kind 39 is accepted and 40 is not known. Kind 6 takes 256 bytes and refuses 257, while kind 7
  // takes 257. Kind 28 must come with neither word nor text. The last row is a character cut after
  // its first byte.
  const Case cases[] = {
      {39, 5, "x", 1, ""},
      {40, 0, "", 0, "unknown native event; regenerate the scene table"},
      {6, 0, std::string(256, 'k'), 1, ""},
      {6, 0, std::string(257, 'k'), 0,
       "key input exceeds 256 UTF-8 bytes; send one keyboard record"},
      {7, 0, std::string(257, 'h'), 1, ""},  // only keyboard records are bounded
      {28, 0, "", 1, ""},
      {28, 0, "t", 0, refused},
      {28, 1, "", 0, refused},
      {3, 0, "\xc3", 0, "incomplete utf-8 byte sequence from index 0"},
  };
  for (const Case& c : cases) {
    // Emptied for each row, so the ring holds exactly one event after an accepted record and none
    // after a refused one.
    engine().ring.clear();
    std::uint8_t queued = 9;
    EXPECT_EQ(native(c.kind, c.word, c.text, &queued), c.answer) << c.kind;
    EXPECT_EQ(queued, c.answer) << c.kind;
    EXPECT_EQ(engine().ring.size(), static_cast<std::size_t>(c.answer));
    EXPECT_EQ(take_error(s_), c.error) << c.kind;
  }

  engine().ring.clear();
  std::uint8_t queued = 0;
  ASSERT_EQ(native(17, 99, "payload", &queued), 1);
  const SessionEvent& event = engine().ring.at(0);
  EXPECT_EQ(event.targeted, 1);
  // The event is wrapped: the outer record carries the revision and generation to check against,
  // the inner one the node, kind, word and text.
  const auto& aimed = std::get<input::Targeted>(event.input.payload);
  EXPECT_EQ(aimed.target_revision, 3u);
  EXPECT_EQ(aimed.target_generation, 2u);
  const auto& record = std::get<input::Native>(aimed.input->payload);
  EXPECT_EQ(record.text, "payload");
  EXPECT_EQ(record.argument, 99u);
  EXPECT_EQ(record.native_kind, 17u);
  EXPECT_EQ(record.target_node, 7u);
}

TEST_F(Inputs, NativeInputForAnotherSceneIsDroppedSilently) {
  engine().pending_error = "earlier";
  const TelsoShownIdentity other_session{identity_.reply_identity, kSession + 1, identity_.tag};
  // Flips one bit of the tag, so the session matches but the scene does not.
  const TelsoShownIdentity stale{identity_.reply_identity, kSession, identity_.tag ^ 1};
  for (const TelsoShownIdentity& id : {other_session, stale}) {
    std::uint8_t queued = 9;
    // The answer is 1 because an event for a scene no longer shown is not an error; only queued
    // tells the host that it went nowhere.
    EXPECT_EQ(telso_clock_shown_native(s_, &target_, &id, 1, 0, nullptr, 0, &queued), 1);
    EXPECT_EQ(queued, 0);
  }
  EXPECT_TRUE(engine().ring.empty());
  EXPECT_EQ(engine().pending_error, "earlier");
}

TEST_F(Inputs, AFullRingRefusesTheSeventeenthNativeRecord) {
  std::uint8_t queued = 0;
  // Fills the ring without running any step, so the next record finds no room.
  for (std::size_t i = 0; i < EventRing::kCapacity; ++i) ASSERT_EQ(native(1, 0, "", &queued), 1);
  EXPECT_EQ(native(1, 0, "", &queued), 0);
  EXPECT_EQ(queued, 0);
  EXPECT_EQ(take_error(s_), "native input QueueFull; inspect the event record");
}

TEST_F(Inputs, AScrollReportFollowsTheQueueAndRunsOneStep) {
  // Queued first, so the report has to wait until this has run.
  ASSERT_EQ(telso_clock_shown_back(s_), 1);
  // One scripted result for each step, in order: the first for the queued back, the second for the
  // report.
  dispatcher_->scripted = {{SessionStatus::Accepted, false}, {SessionStatus::Accepted, true}};
  ASSERT_EQ(telso_clock_shown_scrolled(s_, kSession, 4, &target_, 0, 12.5, 300), 1);
  EXPECT_EQ(dispatcher_->inputs, (std::vector<SessionInput::Kind>{SessionInput::Kind::Back,
                                                                  SessionInput::Kind::Report}));
  EXPECT_TRUE(engine().ring.empty());
  ASSERT_EQ(engine().journal.entries.size(), 1u);  // trimmed after the step
  const auto& logged = engine().journal.entries[0].input;
  ASSERT_NE(logged.input, nullptr);
  const auto& report = std::get<input::Report>(logged.input->payload);
  // The offset and extent are joined by a slash; the range below covers the text's 8 bytes from 0.
  EXPECT_EQ(report.text, "12.5/300");
  EXPECT_EQ(report.session, kSession);
  EXPECT_EQ(report.revision, 3u);
  EXPECT_EQ(report.generation, 4u);
  EXPECT_EQ(report.node, 7u);
  EXPECT_EQ(report.node_generation, 2u);
  EXPECT_EQ(report.edit_number, 0u);
  EXPECT_EQ(report.report_kind, 3u);
  EXPECT_EQ(report.control_kind, 1u);
  EXPECT_EQ(report.range_start, 0u);
  EXPECT_EQ(report.range_length, 8u);

  // A fifth argument of 1 changes the control kind from 1 to 3. The numbers are written in
  // shortest form but without an exponent, even for 1e21.
  ASSERT_EQ(telso_clock_shown_scrolled(s_, kSession, 4, &target_, 1, 0.1, 1e21), 1);
  const auto& completed = std::get<input::Report>(engine().journal.entries[0].input.input->payload);
  EXPECT_EQ(completed.text, "0.1/1000000000000000000000");
  EXPECT_EQ(completed.control_kind, 3u);
}

TEST_F(Inputs, AScrollReportAnswersWithItsStepOrTheEarlierFailure) {
  // The queue before the report fails to run: the report is dropped.
  ASSERT_EQ(telso_clock_shown_back(s_), 1);
  dispatcher_->scripted = {{SessionStatus::Suspended, false}};
  EXPECT_EQ(telso_clock_shown_scrolled(s_, kSession, 4, &target_, 0, 1, 2), 0);
  EXPECT_EQ(take_error(s_), "turn Suspended; inspect the engine record");
  // Only the back reached the dispatcher. The ring is empty all the same, so the failed event is
  // not tried again.
  EXPECT_EQ(dispatcher_->inputs.size(), 1u);
  EXPECT_TRUE(engine().ring.empty());

  // Now nothing is queued, so the failure is the report's own.
  dispatcher_->scripted = {{SessionStatus::CommitRefused, false}};
  EXPECT_EQ(telso_clock_shown_scrolled(s_, kSession, 4, &target_, 0, 1, 2), 0);
  EXPECT_EQ(take_error(s_), "turn CommitRefused; inspect the engine record");
  EXPECT_EQ(dispatcher_->inputs.back(), SessionInput::Kind::Report);
}

TEST_F(Inputs, QuietScrollersAreLiveScrollersWithoutAScrollHandler) {
  // The flag says whether the node has a scroll handler. Node 1 alone qualifies: 2 has a handler,
  // 3 is of another kind, and 9 does not exist.
  dispatcher_->nodes[1] = {kScrollProjectionKind, false};
  dispatcher_->nodes[2] = {kScrollProjectionKind, true};
  dispatcher_->nodes[3] = {4, false};
  struct Case {
    std::uint32_t node;
    int answer;
  };
  const Case cases[] = {{1, 1}, {2, 0}, {3, 0}, {9, 0}};
  for (const Case& c : cases) {
    // A quiet scroller gets an unbounded range, from minus to plus infinity; otherwise 5 and 6
    // must survive, as the outputs are left alone.
    double low = 5, high = 6;
    EXPECT_EQ(telso_clock_shown_scroll_quiet(s_, c.node, &low, &high), c.answer) << c.node;
    EXPECT_EQ(low, c.answer ? -std::numeric_limits<double>::infinity() : 5.0);
    EXPECT_EQ(high, c.answer ? std::numeric_limits<double>::infinity() : 6.0);
  }
  EXPECT_EQ(take_error(s_), "");

  // Creating without a plan still returns a handle, which answers 0 and has to be freed like any
  // other.
  TelsoEngine* unbooted =
      telso_clock_shown_create_styled_dialogs(nullptr, 0, 1, nullptr, 0, 1, 1, 1);
  double low = 5, high = 6;
  EXPECT_EQ(telso_clock_shown_scroll_quiet(unbooted, 1, &low, &high), 0);
  EXPECT_EQ(low, 5.0);
  telso_clock_shown_free(unbooted);
}

}  // namespace
}  // namespace telso::session_testing
