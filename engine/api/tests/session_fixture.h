// Fake engine services installed for the session exports, an application
// over a plan from the plan builder, and wake targets that count their calls.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/api/telso.h"
#include "engine/api/telso_engine.h"
#include "engine/core-engine/session_services.h"
#include "engine/skeleton/fakes/fake_engine_state_builder.h"
#include "engine/skeleton/fakes/fake_location_opener.h"
#include "engine/skeleton/fakes/fake_scene_publisher.h"
#include "engine/skeleton/fakes/fake_session_dispatcher.h"
#include "plan/testing/plan_builder.h"

namespace telso::session_testing {

struct WakeCounts {
  int wakes = 0;
  int releases = 0;
};

// The context is the WakeCounts pointer that create hands over with the callbacks, so the counter
// has to live at least as long as the session that may still call it.
inline void count_wake(void* context) {
  ++static_cast<WakeCounts*>(context)->wakes;
}
inline void count_release(void* context) {
  ++static_cast<WakeCounts*>(context)->releases;
}

// The length is in bytes and no terminator is needed, so text holding a zero byte is kept whole.
inline std::string text_of(const std::uint8_t* bytes, std::size_t length) {
  return std::string(reinterpret_cast<const char*>(bytes), length);
}

// Copies the bytes into a string at once, so a test can compare the text later without relying on
// how long the engine keeps its buffer.
inline std::string take_error(TelsoEngine* s) {
  std::size_t length = 0;
  const std::uint8_t* text = telso_clock_shown_error(s, &length);
  return text_of(text, length);
}

inline std::string url_of(TelsoEngine* s) {
  std::size_t length = 0;
  const std::uint8_t* text = telso_clock_shown_url(s, &length);
  return text_of(text, length);
}

// A null text stays null here; create relies on this to pass a missing url as null with length 0.
inline const std::uint8_t* bytes_of(const char* text) {
  return reinterpret_cast<const std::uint8_t*>(text);
}

class SessionFixture : public ::testing::Test {
 protected:
  // The services go in before the app and its sessions are made. A failed assertion here makes the
  // framework skip the test body.
  void SetUp() override {
    install_session_services(services());
    image_ = testing::PlanBuilder().bytes();
    app_ = telso_app_create(image_.data(), image_.size());
    ASSERT_NE(app_, nullptr);
  }
  // A derived fixture must free its sessions before calling this, while the services and the app
  // still exist.
  void TearDown() override {
    install_session_services({});
    telso_app_destroy(app_);
  }

  // Shares the fixture's own fakes with the engine, so a test can script them and read their logs
  // after a session is built. Publishers differ: the lambda makes a new one from a session and
  // generation.
  SessionServices services() {
    SessionServices s;
    s.state_builder = builder_;
    s.dispatcher = dispatcher_;
    s.opener = opener_;
    s.make_publisher = [](std::uint64_t session, std::uint32_t generation) {
      return std::make_unique<fakes::FakeScenePublisher>(session, generation);
    };
    return s;
  }

  // A session of the application, with a counting wake target.
  TelsoEngine* create(std::uint64_t session, const char* url = nullptr,
                      std::size_t no_default_open = 0, WakeCounts* counts = nullptr) {
    // The url length is taken only when there is a url, since measuring a null string is
    // undefined. Without a counter of its own, a session reports to counts_.
    return telso_clock_shown_create_styled_in_app(
        app_, session, 1, 0, fixed_measure, no_default_open, bytes_of(url),
        url == nullptr ? 0 : std::char_traits<char>::length(url), 390, 844, 17,
        counts != nullptr ? counts : &counts_, count_wake, count_release);
  }

  static void fixed_measure(const TelsoTextRun*, std::size_t, const TelsoTextParagraph*,
                            const std::uint8_t*, std::size_t, float*, float) {}

  // The guard lasts until the return, so the size is read under the lock. One dereference opens
  // the lock result and the arrow goes through the guard to the map.
  std::size_t registry_size() {
    auto windows = app_->shared->windows.lock();
    return (*windows)->size();
  }
  // Null means either that the id is not registered or that its entry has no wake target; a test
  // that must tell them apart needs registry_size as well.
  std::shared_ptr<WakeTarget> registered(std::uint64_t id) {
    auto windows = app_->shared->windows.lock();
    const auto found = (*windows)->find(id);
    return found == (*windows)->end() ? nullptr : found->second.wake;
  }

  std::shared_ptr<fakes::FakeEngineStateBuilder> builder_ =
      std::make_shared<fakes::FakeEngineStateBuilder>();
  std::shared_ptr<fakes::FakeSessionDispatcher> dispatcher_ =
      std::make_shared<fakes::FakeSessionDispatcher>();
  std::shared_ptr<fakes::FakeLocationOpener> opener_ =
      std::make_shared<fakes::FakeLocationOpener>();
  // Held as a member so the plan bytes outlive app_.
  std::vector<std::uint8_t> image_;
  ::TelsoApp* app_ = nullptr;
  WakeCounts counts_;
};

}  // namespace telso::session_testing
