// What every LayoutDriver does for the engine's turn runner, run against
// the recording fake and the core driver alike.
#include <gtest/gtest.h>

#include <functional>

#include "engine/core-layout/lib/core_layout_driver.h"
#include "engine/skeleton/fakes/recording_layout_driver.h"

namespace telso {
namespace {

using Factory = std::function<std::unique_ptr<LayoutDriver>()>;

// The parameter is a factory, not a driver, because the test consumes its driver and each run
// needs a fresh one.
struct DriverSeam : ::testing::TestWithParam<Factory> {};

TEST_P(DriverSeam, TurnsFinishAndTheRetiredSessionTearsDown) {
  std::unique_ptr<LayoutDriver> driver = GetParam()();
  // Installation: button mode, typography, root font, environment.
  driver->set_button_mode(false);
  driver->set_typography(std::make_shared<fakes::FixedAdvanceMeasurer>());
  EXPECT_FALSE(driver->set_root_font(1024, 0).failed);
  EXPECT_EQ(driver->set_environment(EnvironmentMetrics{}), CoreStatus::Success);

  // Turns 0 and 2 close and turn 1 rolls back, so a new turn is also opened after each kind of
  // ending.
  for (int turn = 0; turn < 3; ++turn) {
    driver->open_session();
    // Bounds the loops below: the 100th unfinished answer fails the test instead of hanging it.
    int calls = 0;
    if (turn % 2 == 0) {
      while (!driver->close_session()) ASSERT_LT(++calls, 100);
    } else {
      // Empty means work remains; a present count ends the loop, even when it is zero.
      std::optional<std::uint64_t> count;
      while (!(count = driver->rollback_session())) ASSERT_LT(++calls, 100);
    }
  }
  const TypeTag tag = driver->type_tag();
  EXPECT_EQ(tag, driver->type_tag());
  // The driver is consumed here and destroyed before the first step, so the retired session must
  // not depend on it.
  std::unique_ptr<RetiredLayoutSession> retired = std::move(*driver).into_retired();
  driver.reset();
  int steps = 0;
  while (!retired->step()) ASSERT_LT(++steps, 100);
  EXPECT_TRUE(retired->finish());  // nothing left: the first step finishes
}

TEST(DriverSeamIdentity, OnlyTheCoreDriverCarriesTheCoreIdentity) {
  auto core = create_core_layout_driver();
  fakes::RecordingLayoutDriver recording;
  EXPECT_EQ(core->type_tag(), TypeTag::of<CoreLayoutDriver>());
  EXPECT_FALSE(recording.type_tag() == core->type_tag());
}

// Wrapping both entries in Factory gives them one type; index 0 runs the fake, index 1 the core
// driver.
INSTANTIATE_TEST_SUITE_P(Drivers, DriverSeam,
                         ::testing::Values(Factory([] {
                                             return std::unique_ptr<LayoutDriver>(
                                                 std::make_unique<fakes::RecordingLayoutDriver>());
                                           }),
                                           Factory(create_core_layout_driver)));

}  // namespace
}  // namespace telso
