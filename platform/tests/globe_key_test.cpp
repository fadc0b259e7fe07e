/*
 * Tests how the globe key's mode is read, changed and cached. Settings, main queue, listener and
 * cached state are process-wide, so the fixture installs fakes for the first two and restores them
 * afterwards. A change is only queued by the call; the test runs the queue by hand, and then
 * either the setting has been updated or the keyboard settings page has been opened. Refreshing
 * updates the cache and tells the listener if the state differs.
 */
#include "platform/globe_key.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>

#include "platform/main_queue.h"
#include "platform/testing/fake_globe_key_settings.h"
#include "platform/testing/fake_workspace.h"

namespace platform {
namespace {

// The fixture leaves its listener installed when it goes, so the counter lives outside it. Nothing
// resets the count; tests compare it with an earlier reading.
std::atomic<int> g_listener_calls{0};

struct GlobeKeyTest : ::testing::Test {
  GlobeKeyTest()
      : previous_settings_(set_globe_key_settings(&settings)),
        previous_queue_(set_main_queue(&queue)),
        workspace_(opened) {
    ::unsetenv("TELSO_AGENT");
    set_globe_key_listener([] { ++g_listener_calls; });
  }
  ~GlobeKeyTest() override {
    set_globe_key_settings(previous_settings_);
    set_main_queue(previous_queue_);
    ::unsetenv("TELSO_AGENT");
  }
  FakeGlobeKeySettings settings;
  ManualMainQueue queue;
  FakeWorkspace opened;

 private:
  GlobeKeySettings* previous_settings_;
  MainQueue* previous_queue_;
  ScopedWorkspace workspace_;
};

TEST_F(GlobeKeyTest, StateFromTheServiceAndThePreference) {
  struct Case {
    bool available;
    std::optional<long> stored;
    long current;
    std::uint8_t state;
  };
  // State 0 stands for value 0, also when no preference is stored, and state 1 for value 2.
  // Everything else is state 2: another value, a stored value that differs from the current one,
  // or no service.
  const Case cases[] = {
      {true, 0, 0, 0},  {true, std::nullopt, 0, 0}, {true, 2, 2, 1}, {true, 1, 1, 2},
      {true, 0, 2, 2},  // the two disagree
      {false, 0, 0, 2},
  };
  for (const Case& c : cases) {
    settings.is_available = c.available;
    settings.stored = c.stored;
    settings.current = c.current;
    EXPECT_EQ(globe_key_state(), c.state) << c.current;
  }
  // The comma operator removes the settings before the state is read, and the extra parentheses
  // keep the macro from taking the comma as an argument separator.
  EXPECT_EQ((set_globe_key_settings(nullptr), globe_key_state()), 2);
  set_globe_key_settings(&settings);
}

TEST_F(GlobeKeyTest, ChangesOnTheMainQueueOrOpensKeyboardSettings) {
  struct Case {
    const char* what;
    std::uint8_t wanted;
    bool available, synchronizes, forced, changes_take;
    long current;
    std::vector<long> updates;
    bool opens_settings;
    std::uint8_t cached;
  };
  // Mode 0 writes the value 0 and mode 1 writes 2. In "change did not take" the write is tried but
  // the value stays 2, so the settings page opens and the cache holds 1.
  const Case cases[] = {
      {"emoji to nothing", 0, true, true, false, true, 2, {0}, false, 0},
      {"nothing to emoji", 1, true, true, false, true, 0, {2}, false, 1},
      {"already so", 0, true, true, false, true, 0, {}, false, 0},
      {"change did not take", 0, true, true, false, false, 2, {0}, true, 1},
      {"unknown mode", 0, true, true, false, true, 3, {}, true, 2},
      {"managed", 0, true, true, true, true, 2, {}, true, 1},
      {"no synchronising", 0, true, false, false, true, 2, {}, true, 1},
      {"no service", 0, false, true, false, true, 2, {}, true, 2},
  };
  for (const Case& c : cases) {
    settings.is_available = c.available;
    settings.synchronizes = c.synchronizes;
    settings.is_forced = c.forced;
    settings.changes_take = c.changes_take;
    settings.current = c.current;
    // Both values must agree, or every row would read as state 2.
    settings.stored = c.current;
    settings.updates.clear();
    opened.opened.clear();
    // True means the work was queued, not that the mode changed: the "managed" row also returns
    // true, though it updates nothing.
    EXPECT_TRUE(set_globe_key_mode(c.wanted)) << c.what;
    EXPECT_TRUE(settings.updates.empty()) << c.what << ": nothing before the main queue runs";
    EXPECT_EQ(queue.run_pending(), 1u);
    EXPECT_EQ(settings.updates, c.updates) << c.what;
    EXPECT_EQ(opened.opened, c.opens_settings
                                 ? std::vector<std::string>{std::string(kKeyboardSettingsUrl)}
                                 : std::vector<std::string>{})
        << c.what;
    EXPECT_EQ(cached_globe_key_state(), c.cached) << c.what;
  }
}

TEST_F(GlobeKeyTest, AutomationModeChangesNothing) {
  ::setenv("TELSO_AGENT", "", 1);
  EXPECT_FALSE(set_globe_key_mode(0));
  EXPECT_EQ(queue.pending(), 0u);
}

TEST_F(GlobeKeyTest, TheListenerHearsOnlyChanges) {
  // `emplace` returns a reference to the stored 0, so this sets both values.
  settings.current = settings.stored.emplace(0);
  refresh_globe_key_state();
  // Read after the first refresh, since that one may or may not notify, depending on the state an
  // earlier test left in the cache.
  const int before = g_listener_calls;
  refresh_globe_key_state();
  EXPECT_EQ(g_listener_calls, before);
  settings.current = 2;
  // Changing only `current` would be a disagreement, state 2 rather than 1.
  settings.stored = 2;
  refresh_globe_key_state();
  EXPECT_EQ(g_listener_calls, before + 1);
  EXPECT_EQ(cached_globe_key_state(), 1);
}

}  // namespace
}  // namespace platform
