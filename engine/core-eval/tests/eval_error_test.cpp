/*
 * Pins the debug text of errors, field by field and through nested causes. Each case builds an
 * error by hand and compares the whole string, so a changed label, order or quote fails a test.
 * The generic fields detail and flag do not appear under their own names, since their label
 * depends on the kind: detail is an op, an argument or a slot.
 */
#include "engine/core-eval/eval_error.h"

#include <gtest/gtest.h>

#include <memory>

namespace telso {
namespace {

EvalError at(EvalErrorKind kind, std::uint64_t pc) {
  EvalError e;
  e.kind = kind;
  e.pc = pc;
  return e;
}

TEST(EvalError, DebugTextNamesTheKindAndItsFields) {
  EvalError type = at(EvalErrorKind::TypeMismatch, 4);
  type.detail = 15;
  EvalError range = at(EvalErrorKind::RangeCount, 9);
  range.flag = true;
  // pc is left unset here and must print as None.
  EvalError source;
  source.kind = EvalErrorKind::NonFiniteSourceArgument;
  source.detail = 2;
  EvalError constraint;
  constraint.kind = EvalErrorKind::Constraint;
  constraint.text = "limit";
  EvalError slot;
  slot.kind = EvalErrorKind::SlotValue;
  slot.detail = 7;
  EvalError capability = at(EvalErrorKind::MissingCapability, 1);
  capability.text = "clock";
  EvalError none;
  none.kind = EvalErrorKind::NoResult;

  const struct {
    EvalError error;
    const char* text;
  } cases[] = {
      {type, "TypeMismatch { pc: 4, op: 15 }"},
      {range, "RangeCount { pc: 9, non_finite: true }"},
      {source, "NonFiniteSourceArgument { pc: None, argument: 2 }"},
      {constraint, "Constraint(\"limit\")"},
      {slot, "SlotValue { slot: 7, typed: false }"},
      {capability, "MissingCapability { pc: 1, capability: \"clock\" }"},
      {none, "NoResult"},
      {at(EvalErrorKind::Malformed, 0), "Malformed { pc: 0 }"},
      {EvalError{}, "None"},
  };
  for (const auto& c : cases) EXPECT_EQ(eval_error_debug(c.error), c.text);
}

TEST(EvalError, NestedCausesRenderRecursively) {
  EvalError no_result;
  no_result.kind = EvalErrorKind::NoResult;
  EvalError question;
  question.kind = EvalErrorKind::Question;
  question.question.tag = QuestionSite::Tag::Key;
  // The cause prints as a bare name, because NoResult shows no fields.
  question.cause = std::make_shared<EvalError>(no_result);
  EXPECT_EQ(eval_error_debug(question), "Question { site: Key, cause: NoResult }");

  EvalError reader;
  reader.kind = EvalErrorKind::Reader;
  // The derive index 3 is printed inside a typed id, and the two levels of cause nest in the same
  // order as the pointers.
  reader.reader = {ReaderSite::Tag::Derive, 3};
  reader.cause = std::make_shared<EvalError>(question);
  EXPECT_EQ(
      eval_error_debug(reader),
      "Reader { site: Derive(DerivesId(3)), cause: Question { site: Key, cause: NoResult } }");
}

}  // namespace
}  // namespace telso
