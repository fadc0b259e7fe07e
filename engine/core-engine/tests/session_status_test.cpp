/*
 * Pins the texts looked up by status byte, the fallbacks for bytes outside the table, and the
 * debug text of a refusal.
 */
#include "engine/core-engine/session_status.h"

#include <gtest/gtest.h>

#include "engine/core-engine/refusal.h"

namespace telso {
namespace {

TEST(SessionStatus, NamesAndFixes) {
  struct Case {
    std::uint8_t byte;
    const char* name;
    const char* fix;
  };
  // Rows are found by position, so a row added or moved in the table shifts later texts; bytes 4
  // and 5 straddle the first real hint.
  const Case cases[] = {
      {0, "Accepted", "No repair required."},
      {4, "Dropped", "No repair required."},
      {5, "WrongSession", "Use work issued by the current session."},
      {15, "CommitRefused", "Repair the commit and retry the input."},
      {20, "QueueFull", "Drain posted calls before posting more."},
      {21, "ReplyRefused", "Use the declared reply kind and type for a new request."},
  };
  for (const Case& c : cases) {
    const auto s = static_cast<SessionStatus>(c.byte);
    EXPECT_EQ(session_status_name(s), c.name);
    EXPECT_EQ(session_status_fix(s), c.fix);
  }
}

TEST(SessionStatus, BytesPastTheListHaveNoName) {
  // 21 is the last row, so 22 is the first byte out of range.
  for (int b : {22, 100, 255}) {
    const auto s = static_cast<SessionStatus>(b);
    EXPECT_FALSE(session_status_name(s).has_value());
    EXPECT_EQ(session_status_fix(s), "No repair required.");
  }
}

TEST(Refusal, DebugIsTheRecordForm) {
  Refusal r{RefusalReason::UnknownRoute, "no route \"/x\"", "add the route"};
  // Quotes inside a field come out backslash-escaped.
  EXPECT_EQ(
      refusal_debug(r),
      "Refusal { reason: UnknownRoute, detail: \"no route \\\"/x\\\"\", fix: \"add the route\" }");
}

}  // namespace
}  // namespace telso
