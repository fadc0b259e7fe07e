// Answers of outside work and the codes plan code sees for their failures.
#include "engine/core-data/work_answer.h"

#include <gtest/gtest.h>

#include <string>

namespace telso {
namespace {

// The first four answers are tagged by their place in the variant, 0 to 3. A canvas answer returns
// the tag it carries, here 9, instead of its place.
TEST(WorkAnswer, TagIsTheVariantOrTheCanvasOwnTag) {
  EXPECT_EQ(work_answer_tag(WorkAnswer{ResponseAnswer{}}), 0);
  EXPECT_EQ(work_answer_tag(WorkAnswer{FailedAnswer{}}), 1);
  EXPECT_EQ(work_answer_tag(WorkAnswer{CalledAnswer{}}), 2);
  EXPECT_EQ(work_answer_tag(WorkAnswer{DurableCompletion{}}), 3);
  EXPECT_EQ(work_answer_tag(WorkAnswer{CanvasAnswer{9, {}}}), 9);
}

// Network, timeout and refused each have a code of their own; a bad status and a failed decode
// share the general "error".
TEST(FailedAnswer, TransportKindsBecomeCodes) {
  using K = FailedAnswer::Kind;
  struct Case {
    K kind;
    const char* code;
  };
  for (Case c : {Case{K::Network, "offline"}, Case{K::Timeout, "timeout"},
                 Case{K::Refused, "refused"}, Case{K::Status, "error"}, Case{K::Decode, "error"}}) {
    EXPECT_EQ(failed_answer_code(c.kind), c.code) << static_cast<int>(c.kind);
  }
}

TEST(CallFailure, SourceCodeKeptOnlyWhenItReadsAsACode) {
  struct Case {
    std::optional<std::string> source;
    std::string code;
  };
  // A source code is kept when it has 1 to 64 bytes, all from '!' to '~'. The rows sit on the
  // limits: 64 bytes pass and 65 do not, while a space, a tab, 0x7f and the bytes of a non-ASCII
  // letter each turn the whole code into "error".
  const Case cases[] = {
      {"E_RANGE", "E_RANGE"},
      {"!~", "!~"},
      {std::string(64, 'x'), std::string(64, 'x')},
      {std::string(65, 'x'), "error"},
      {"", "error"},
      {"two words", "error"},
      {"tab\tcode", "error"},
      {"del\x7f", "error"},
      {"caf\xc3\xa9", "error"},
      {std::nullopt, "error"},
  };
  for (const Case& c : cases) {
    CallFailure failure{CallFailure::Kind::UnknownSource, "message", c.source};
    EXPECT_EQ(call_failure_code(failure), c.code) << c.source.value_or("(none)");
  }
}

TEST(WorkOutcome, KeepsWhetherThePlanGetsAValueOrAFailure) {
  WorkOutcome ok = WorkOutcome::ok(Value::number(2));
  EXPECT_TRUE(ok.is_value());
  EXPECT_FALSE(ok.message);
  // The value for the plan and the message are kept separately; a success has no message.
  WorkOutcome failed = WorkOutcome::failed(Value::text("x"), "a: HTTP 404 from b");
  EXPECT_FALSE(failed.is_value());
  EXPECT_EQ(failed.message, "a: HTTP 404 from b");
}

}  // namespace
}  // namespace telso
