/*
 * Tests two small queue helpers: one cuts entries off the front of a vector and may shrink its
 * storage, the other holds callbacks and runs them in the order they were pushed.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/callback_list.h"
#include "engine/core/drain_front.h"

namespace telso {
namespace {

TEST(DrainFront, RemovesTheFrontTakesAnEntryAlongAndGivesBackStorage) {
  struct Case {
    const char* name;
    std::size_t n;
    std::optional<std::size_t> taken;
    std::vector<int> left;
  };
  // The taken entry counts as one of the n removed. With n = 2 and entry 4 taken, 0 and 4 go, and
  // 1, the last of the front, moves into the freed place: {2, 3, 1, 5}. An index past the end
  // changes nothing.
  const Case cases[] = {
      {"two", 2, std::nullopt, {2, 3, 4, 5}},
      {"more than there are", 9, std::nullopt, {}},
      {"none", 0, std::nullopt, {0, 1, 2, 3, 4, 5}},
      {"entry 4 goes with the front", 2, 4, {2, 3, 1, 5}},
      {"the last of the front taken", 2, 1, {2, 3, 4, 5}},
      {"an index past the end", 2, 40, {2, 3, 4, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int> v = {0, 1, 2, 3, 4, 5};
    drain_front(v, c.n, c.taken);
    EXPECT_EQ(v, c.left);
  }
  std::vector<int> big(100, 7);
  drain_front(big, 97);
  EXPECT_EQ(big.size(), 3u);
  EXPECT_EQ(big.capacity(), 4u);  // 100 >= 4 x max(4, 3)
  std::vector<int> kept(19, 7);
  drain_front(kept, 14);
  EXPECT_EQ(kept.capacity(), 19u);  // 19 < 4 x 5
}

TEST(CallbackList, CallOnceAndCallUntilDone) {
  std::vector<std::string> calls;
  const auto callback = [&](std::string name, bool done) {
    return [&calls, name, done](int x) {
      calls.push_back(name + std::to_string(x));
      return done;
    };
  };
  CallbackList<int> once;
  once.push(callback("a", false));
  once.push(callback("b", true));
  // Only the first callback runs, and its false result does not keep the list alive.
  once.call_once(1);
  EXPECT_EQ(calls, (std::vector<std::string>{"a1"}));
  EXPECT_TRUE(once.empty());  // released whole

  calls.clear();
  CallbackList<int> steps;
  steps.push(callback("a", false));
  EXPECT_FALSE(steps.call_until_done(1));  // not done: stays first
  EXPECT_FALSE(steps.call_until_done(2));
  CallbackList<int> two;
  two.push(callback("c", true));
  two.push(callback("d", true));
  // One callback runs per call. "c" is done and leaves, but "d" still waits, so the result is
  // false until the next call empties the list.
  EXPECT_FALSE(two.call_until_done(3));
  EXPECT_TRUE(two.call_until_done(4));
  EXPECT_TRUE(two.call_until_done(5));  // nothing left to call
  EXPECT_EQ(calls, (std::vector<std::string>{"a1", "a2", "c3", "d4"}));
  steps.drop();
  EXPECT_TRUE(steps.empty());
}

}  // namespace
}  // namespace telso
