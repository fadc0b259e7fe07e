/*
 * Checks a mutex that owns its value and refuses further locking once a holder has failed. Locking
 * gives a result: either a guard that reaches the value and unlocks when destroyed, or an error
 * when the mutex is poisoned. The tests poison it by an exception leaving the guard's scope and by
 * an explicit mark, and show that an unrelated exception does not.
 */
#include "support/poison_mutex.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <vector>

namespace support {
namespace {

TEST(PoisonMutex, GuardsTheValue) {
  PoisonMutex<int> counter(0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 1000; ++i) {
        auto guard = counter.lock();
        ASSERT_TRUE(guard.ok());
        // The first star takes the guard out of the result and the second reaches the int;
        // unguarded increments could be lost, leaving less than 4 * 1000.
        ++**guard;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  auto guard = counter.lock();
  ASSERT_TRUE(guard.ok());
  EXPECT_EQ(**guard, 4000);
  EXPECT_FALSE(counter.is_poisoned());
}

TEST(PoisonMutex, AHolderThatThrowsPoisonsIt) {
  PoisonMutex<std::vector<int>> list;
  try {
    auto guard = list.lock();
    (*guard)->push_back(1);
    throw std::runtime_error("half done");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(list.is_poisoned());
  // Reported to every later caller, from any thread, without deadlock.
  bool poisoned_elsewhere = false;
  // A failed lock must not keep the mutex held, or this thread would block and the join would
  // never return.
  std::thread([&] { poisoned_elsewhere = !list.lock().ok(); }).join();
  EXPECT_TRUE(poisoned_elsewhere);
  EXPECT_FALSE(list.lock().ok());
}

TEST(PoisonMutex, AGuardMadeDuringUnwindingPoisonsOnlyForItsOwnFailure) {
  PoisonMutex<int> value(0);
  struct Cleanup {
    PoisonMutex<int>& value;
    ~Cleanup() {
      auto guard = value.lock();
      if (guard.ok()) ++**guard;
    }
  };
  try {
    // Its destructor locks while the exception is already in flight, so the guard must tell a
    // failure begun in its own lifetime from an older one.
    Cleanup cleanup{value};
    throw std::runtime_error("unrelated");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(value.is_poisoned());
}

TEST(PoisonMutex, MarkFailedPoisons) {
  PoisonMutex<int> value(7);
  {
    auto guard = value.lock();
    ASSERT_TRUE(guard.ok());
    // The inner scope then destroys the guard, so the checks below do not lock a mutex this thread
    // still holds.
    guard->mark_failed();
  }
  EXPECT_TRUE(value.is_poisoned());
  EXPECT_FALSE(value.lock().ok());
}

}  // namespace
}  // namespace support
