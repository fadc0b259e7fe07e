/*
 * Drives the background worker for mac app calls through its C functions, with fakes standing in
 * for the app core, the call book and the host that gets woken. One pump takes a queued batch from
 * the book and hands it to the worker, which wakes the host when the answers are ready; the next
 * pump delivers them to the book. The fakes are installed before the worker starts. Closing does
 * not wait for running calls, so the release callback marks the point where the worker has let go
 * of the host context.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "engine/api/telso.h"
#include "engine/api/telso_engine.h"
#include "engine/core-engine/app_call_services.h"
#include "engine/core-engine/mac_call_worker.h"
#include "engine/core-plan/core_host.h"
#include "engine/skeleton/fakes/fake_app_call_book.h"
#include "engine/skeleton/fakes/fake_app_core.h"
#include "engine/skeleton/fakes/fake_data_book.h"
#include "engine/skeleton/fakes/recording_worker_host.h"
#include "plan/value_codec.h"

namespace telso {
namespace {

using fakes::FakeAppCallBook;
using fakes::FakeAppCoreStarter;
using fakes::RecordingWorkerHost;

const std::uint8_t kPlan[] = {'p', 'l', 'a', 'n'};

// Each row spoils one argument and keeps the rest valid, so the null result can come only from
// that argument. A refused start still takes over the context and releases it once; a caller that
// released it too would do so twice.
TEST(MacCallsStart, RefusesItsArgumentsAndReleasesOnce) {
  struct Case {
    const char* label;
    const std::uint8_t* plan;
    std::size_t plan_length;
    std::size_t reserved_length;
    const char* directory;
    bool with_wake;
  };
  const Case cases[] = {
      {"no plan bytes", nullptr, 4, 0, "/data", true},
      {"an empty plan", kPlan, 0, 0, "/data", true},
      {"reserved bytes", kPlan, 4, 1, "/data", true},
      {"no data directory", kPlan, 4, 0, nullptr, true},
      {"an empty data directory", kPlan, 4, 0, "", true},
      {"a data directory that is not UTF-8", kPlan, 4, 0, "/data/\xC3(", true},
      {"no wake callback", kPlan, 4, 0, "/data", false},
  };
  for (const Case& c : cases) {
    RecordingWorkerHost host;
    TelsoMacCalls* calls = telso_mac_calls_start(
        c.plan, c.plan_length, nullptr, c.reserved_length, c.directory, host.context(),
        c.with_wake ? &RecordingWorkerHost::wake : nullptr, &RecordingWorkerHost::release);
    EXPECT_EQ(calls, nullptr) << c.label;
    EXPECT_EQ(host.releases(), 1) << c.label;
  }
  // Without a release there is nothing to call.
  RecordingWorkerHost host;
  EXPECT_EQ(telso_mac_calls_start(kPlan, 4, nullptr, 0, "/data", host.context(),
                                  &RecordingWorkerHost::wake, nullptr),
            nullptr);
  EXPECT_EQ(host.releases(), 0);
}

TEST(MacCallsExports, NullHandlesAreRefusedOrIgnored) {
  Engine session;
  EXPECT_EQ(telso_mac_calls_pump(nullptr, to_handle(&session)), 0);
  EXPECT_EQ(telso_mac_calls_idle(nullptr), 0);
  telso_mac_calls_close(nullptr);
}

// Arguments travel encoded, so a test can queue a value of the wrong shape, such as a number where
// a list is due, and see how the worker answers it.
OutgoingCall outgoing(std::uint64_t ticket, std::string name, const Value& arguments) {
  OutgoingCall call;
  call.work.ticket = ticket;
  call.call.name = std::move(name);
  call.call.arguments = encode_value_bytes(arguments);
  return call;
}

// A worker started through the C interface over installed fakes, and a
// booted session whose host record carries a data book.
struct MacCallsC : ::testing::Test {
  void SetUp() override {
    install_app_call_services(AppCallServices{starter, book});
    session.session_id = 12;
    // A session counts as booted once running holds a value; the empty CoreState needs only the
    // host record that carries the data book.
    session.running.emplace();
    session.running->core = std::make_unique<CoreState>();
    auto core_host = std::make_shared<CoreHost>();
    core_host->data_book = std::make_unique<fakes::FakeDataBook>();
    session.running->core->host_context = core_host;
    calls =
        telso_mac_calls_start(kPlan, sizeof kPlan, nullptr, 0, "/Users/me/library", host.context(),
                              &RecordingWorkerHost::wake, &RecordingWorkerHost::release);
    ASSERT_NE(calls, nullptr);
  }
  // A test may already have closed the worker and set calls to null, which close ignores. Waiting
  // for the release keeps host alive until the worker no longer holds its context.
  void TearDown() override {
    telso_mac_calls_close(calls);
    host.wait_for_release();
    EXPECT_EQ(host.releases(), 1);
    install_app_call_services({});
  }
  TelsoEngine* s() { return to_handle(&session); }

  std::shared_ptr<FakeAppCoreStarter> starter = std::make_shared<FakeAppCoreStarter>();
  std::shared_ptr<FakeAppCallBook> book = std::make_shared<FakeAppCallBook>();
  RecordingWorkerHost host;
  Engine session;
  TelsoMacCalls* calls = nullptr;
};

TEST_F(MacCallsC, StartPumpIdleAndAnswers) {
  EXPECT_EQ(telso_mac_calls_idle(calls), 1);
  EXPECT_EQ(telso_mac_calls_pump(calls, nullptr), 0);
  EXPECT_EQ(telso_mac_calls_pump(calls, s()), 1);  // nothing queued
  EXPECT_EQ(telso_mac_calls_idle(calls), 1);

  starter->revision->store(9);
  // Both calls form one batch, so a single pump takes them together and a single wake covers both
  // answers. The second call passes the number 0 instead of a list and must fail without
  // disturbing the first.
  book->queued.push_back({outgoing(1, "loadRevision", Value::list({})),
                          outgoing(2, "loadRevision", Value::number(0))});
  EXPECT_EQ(telso_mac_calls_pump(calls, s()), 1);
  EXPECT_EQ(telso_mac_calls_idle(calls), 0);
  // Without this wait the next pump could run before the answers exist and deliver nothing.
  host.wait_for_wakes(1);
  EXPECT_EQ(telso_mac_calls_pump(calls, s()), 1);
  EXPECT_EQ(telso_mac_calls_idle(calls), 1);

  ASSERT_EQ(book->delivered.size(), 2u);
  auto revision =
      decode_value_whole(std::get<std::vector<std::uint8_t>>(book->delivered[0].outcome));
  ASSERT_TRUE(revision.ok());
  EXPECT_EQ(revision->as_number(), 9);
  const auto& failure = std::get<CallFailure>(book->delivered[1].outcome);
  EXPECT_EQ(failure.kind, CallFailure::Kind::Unavailable);
  EXPECT_EQ(failure.message, "Expected an Telso argument list");
  EXPECT_FALSE(failure.source_code.has_value());

  const auto wakes = host.wakes();
  ASSERT_EQ(wakes.size(), 1u);
  EXPECT_EQ(wakes[0].flag, 0u);
  EXPECT_EQ(wakes[0].thread, std::string("telso.mac.calls"));
  EXPECT_EQ(starter->starts().at(0).data_directory, "/Users/me/library");
}

// The pump answers 0 but leaves the boot text in place, and the worker stays idle because no call
// was taken.
TEST_F(MacCallsC, APumpIntoASessionThatDidNotBootFailsWithoutRecording) {
  Engine unbooted;
  unbooted.pending_error = "boot failure";
  EXPECT_EQ(telso_mac_calls_pump(calls, to_handle(&unbooted)), 0);
  EXPECT_EQ(unbooted.pending_error, "boot failure");
  EXPECT_EQ(telso_mac_calls_idle(calls), 1);
}

TEST_F(MacCallsC, ClosingWithOutstandingCallsDropsTheirAnswers) {
  starter->core->close_gate();
  book->queued.push_back(
      {outgoing(1, "loadSnapshot", Value::list({})), outgoing(2, "loadSnapshot", Value::list({}))});
  EXPECT_EQ(telso_mac_calls_pump(calls, s()), 1);
  EXPECT_EQ(telso_mac_calls_idle(calls), 0);
  // The first call is now held inside the core, so the batch is surely taken before the close;
  // closing earlier could stop the calls from running.
  starter->core->wait_for_held_call();
  telso_mac_calls_close(calls);
  calls = nullptr;
  starter->core->open_gate();
  // The release comes after the worker's last use of the host, so the counts below can no longer
  // change.
  host.wait_for_release();
  // Both calls of the taken batch ran; nothing was delivered or woken.
  EXPECT_EQ(starter->core->calls().size(), 2u);
  EXPECT_TRUE(book->delivered.empty());
  EXPECT_TRUE(host.wakes().empty());
}

}  // namespace
}  // namespace telso
