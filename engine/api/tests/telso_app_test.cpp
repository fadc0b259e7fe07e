/*
 * Checks how an app handle is made from plan bytes, how window handles share one record with it,
 * and what the UTF-8 check answers for good and bad text. The app tests take their plan image from
 * the plan builder. Window lookup is tested without any session: the test fills the window map by
 * hand under its lock, then asks for targets through the C interface. The UTF-8 test needs no app
 * and compares exact messages.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/api/telso.h"
#include "engine/api/telso_engine.h"
#include "plan/testing/plan_builder.h"

namespace telso {
namespace {

const uint8_t* bytes(const char* s) {
  return reinterpret_cast<const uint8_t*>(s);
}

TEST(TelsoApp, CreateRefusesMissingOrBrokenPlans) {
  const std::vector<uint8_t> image = testing::PlanBuilder().bytes();
  EXPECT_EQ(telso_app_create(nullptr, 10), nullptr);
  EXPECT_EQ(telso_app_create(image.data(), 0), nullptr);
  const uint8_t junk[] = {1, 2, 3, 4};
  EXPECT_EQ(telso_app_create(junk, sizeof junk), nullptr);

  ::TelsoApp* app = telso_app_create(image.data(), image.size());
  ASSERT_NE(app, nullptr);
  EXPECT_EQ(telso_app_auth_epoch(app), 0u);
  // A null app answers the same 0 as a fresh one, so the epoch alone does not show whether the
  // handle was valid.
  EXPECT_EQ(telso_app_auth_epoch(nullptr), 0u);
  telso_app_destroy(app);
  telso_app_destroy(nullptr);
}

TEST(TelsoApp, WindowHandlesShareTheRecord) {
  const std::vector<uint8_t> image = testing::PlanBuilder().bytes();
  ::TelsoApp* app = telso_app_create(image.data(), image.size());
  ASSERT_NE(app, nullptr);
  EXPECT_EQ(telso_app_for_window(nullptr, bytes("x"), 1), nullptr);
  EXPECT_EQ(telso_app_for_window(app, bytes("\xff"), 1), nullptr);
  // The two refused calls above must not have kept a share of the record.
  EXPECT_EQ(app->shared.use_count(), 1);

  ::TelsoApp* empty = telso_app_for_window(app, nullptr, 0);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->target, "");
  EXPECT_EQ(app->shared.use_count(), 2);

  {
    // The block ends the lock before the lookups below, which need the same map.
    auto windows = app->shared->windows.lock();
    ASSERT_TRUE(windows);
    auto& map = **windows;
    map[3] = {"/a", std::make_shared<WakeTarget>(nullptr, nullptr, nullptr)};
    map[5] = {"/b", std::make_shared<WakeTarget>(nullptr, nullptr, nullptr)};
    map[9] = {"/b", std::make_shared<WakeTarget>(nullptr, nullptr, nullptr)};
    map[11] = {std::nullopt, nullptr};
    map[3].wake->close();
  }
  // Windows 5 and 9 both show /b and the lower id is the answer. The lookup uses 0 for no match.
  EXPECT_EQ(telso_app_find_window_by_target(app, bytes("/b"), 2), 5u);
  EXPECT_EQ(telso_app_find_window_by_target(app, bytes("/a"), 2), 0u);  // closed
  EXPECT_EQ(telso_app_find_window_by_target(app, bytes("/b"), 0), 0u);
  EXPECT_EQ(telso_app_find_window_by_target(app, nullptr, 2), 0u);
  EXPECT_EQ(telso_app_find_window_by_target(nullptr, bytes("/b"), 2), 0u);
  telso_app_destroy(empty);
  telso_app_destroy(app);
}

TEST(Utf8Pair, MessagesOfTheCheck) {
  struct Case {
    const char* text;
    size_t length;
    const char* error;  // null: accepted
  };
  // "Incomplete" means the text ends inside a sequence that was good so far; "invalid" counts the
  // good bytes before the one that broke it. So e2 82 at the end is incomplete, while e2 82 x is
  // invalid with 2 bytes. The last literal is split because a hex escape would swallow the
  // following a as another digit.
  const Case cases[] = {
      {nullptr, 0, nullptr},
      {"", 0, nullptr},
      {nullptr, 3, "missing UTF-8 bytes; supply a string"},
      {"h\xc3\xa9", 3, nullptr},
      {"ab\xff", 3, "invalid utf-8 sequence of 1 bytes from index 2"},
      {"\xe2\x82"
       "x",
       3, "invalid utf-8 sequence of 2 bytes from index 0"},
      {"\xed\xa0\x80", 3, "invalid utf-8 sequence of 1 bytes from index 0"},  // surrogate
      {"\xc0\x80", 2, "invalid utf-8 sequence of 1 bytes from index 0"},      // overlong
      {"a\xe2\x82", 3, "incomplete utf-8 byte sequence from index 1"},
      {"\xf0\x9f\x98", 3, "incomplete utf-8 byte sequence from index 0"},
      {"\xf0\x9f\x98"
       "a",
       4, "invalid utf-8 sequence of 3 bytes from index 0"},
  };
  for (const Case& c : cases) {
    auto r = check_utf8_pair(reinterpret_cast<const uint8_t*>(c.text), c.length);
    if (c.error) {
      ASSERT_FALSE(r.ok()) << c.error;
      EXPECT_EQ(r.error(), c.error);
    } else {
      EXPECT_TRUE(r.ok());
    }
  }
}

}  // namespace
}  // namespace telso
