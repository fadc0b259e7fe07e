/*
 * Checks the two sentences made from an evaluation error, the plain refusal and the path form, and
 * the rule for wrapping an error in the reader it came from. Errors are built with small helpers
 * and rendered against a small plan, so that ids turn into names. The table holds both renderings
 * side by side, because for some errors they agree and for others the path form has its own
 * wording. Changing a limit text or a label means changing the expected strings here.
 */
#include "engine/core-eval/eval_messages.h"

#include <gtest/gtest.h>

#include <memory>

#include "plan/plan.h"

namespace telso {
namespace {

using K = EvalErrorKind;

// Texts: 0 "total", 1 "feed", 2 "count". Derive 0 total, resource 0 feed, slot 0 count.
Plan named_plan() {
  // Index 0 is the only entry of each table filled here. Region 5 and binding 9 in the cases have
  // no entry and are named by number.
  Plan plan;
  plan.strings = StringPool::from_texts({"total", "feed", "count"});
  plan.derives.resize(1);
  plan.derives[0].name = 0;
  plan.resources.resize(1);
  plan.resources[0].name = 1;
  plan.slots.resize(1);
  plan.slots[0].name = 2;
  return plan;
}

// Goes through the function under test, so it wraps by the same rule that the first test checks.
EvalError reader(ReaderSite::Tag tag, std::uint64_t index, EvalError cause) {
  return attach_error_context(std::move(cause), ReaderSite{tag, index});
}

// The question layer is built by hand, since attach_error_context takes a reader site.
EvalError question(QuestionSite site, EvalError cause) {
  EvalError q;
  q.kind = K::Question;
  q.question = site;
  q.cause = std::make_shared<const EvalError>(std::move(cause));
  return q;
}

TEST(EvalMessages, Wrapping) {
  EvalError inner = reader(ReaderSite::Tag::Derive, 0, eval_error_at(K::Malformed, 1));
  // A second reader neither replaces nor wraps the first, so the innermost site is the one
  // reported. Comparing the cause pointers shows that the cause is shared, not rebuilt.
  EvalError again = attach_error_context(inner, ReaderSite{ReaderSite::Tag::Region, 4});
  EXPECT_EQ(again.reader, inner.reader);
  EXPECT_EQ(again.cause, inner.cause);
  // A slot error passes through unwrapped; its message names the slot itself.
  EvalError slot;
  slot.kind = K::SlotValue;
  EXPECT_EQ(attach_error_context(slot, ReaderSite{}).kind, K::SlotValue);
  // A question is no reader, so it is wrapped and remains as the cause.
  EvalError q = question({QuestionSite::Tag::Gate, 0}, eval_error_at(K::Malformed, 1));
  EvalError wrapped = attach_error_context(q, ReaderSite{ReaderSite::Tag::Resource, 0});
  EXPECT_EQ(wrapped.kind, K::Reader);
  EXPECT_EQ(wrapped.cause->kind, K::Question);
}

TEST(EvalMessages, Sentences) {
  const Plan plan = named_plan();
  // detail stays zero and prints as argument 1, since arguments are counted from one. In the
  // table, Argument 2 likewise prints as argument 3.
  EvalError non_finite;
  non_finite.kind = K::NonFiniteSourceArgument;
  EvalError non_finite_at = non_finite;
  non_finite_at.pc = 40;
  EvalError constraint;
  constraint.kind = K::Constraint;
  constraint.text = "limit reached";
  // flag tells the two slot messages apart: set for a number that is not finite, clear for a wrong
  // type.
  EvalError slot_nan;
  slot_nan.kind = K::SlotValue;
  slot_nan.flag = true;
  EvalError slot_type = slot_nan;
  slot_type.flag = false;
  EvalError capability = eval_error_at(K::MissingCapability, 3);
  capability.text = "geometry";
  const struct {
    EvalError error;
    const char* error_text;
    const char* path_text;
  } cases[] = {
      {reader(ReaderSite::Tag::Derive, 0, eval_error_at(K::StringTooLong, 12)),
       "derive `total` refused because StringTooLong { pc: 12 }",
       "Trap(StringTooLong { pc: 12 }) in derive total: past the 64 MiB a string may hold"},
      {reader(ReaderSite::Tag::Resource, 0,
              question({QuestionSite::Tag::Argument, 2}, eval_error_at(K::CallDepth, 5))),
       "resource `feed` refused because CallDepth { pc: 5 }",
       "Trap(CallDepth { pc: 5 }) in resource feed argument 3: past 64 derive call levels"},
      {reader(ReaderSite::Tag::Resource, 0, eval_error_at(K::NonFiniteKey, 2)),
       "resource `feed` refused because the row key contains a non-finite number at byte 2",
       "ResourceKey { resource: feed }"},
      {reader(ReaderSite::Tag::Region, 5, eval_error_at(K::NonFiniteKey, 7)),
       "region 5 refused because the row key contains a non-finite number at byte 7",
       "Instance(KeyKind { region: RegionsId(5) })"},
      {reader(ReaderSite::Tag::Binding, 9, eval_error_at(K::TypeMismatch, 4, 15)),
       "binding 9 refused because TypeMismatch { pc: 4, op: 15 }",
       "binding 9 refused because TypeMismatch { pc: 4, op: 15 }"},
      {question({QuestionSite::Tag::Key, 0}, eval_error_at(K::RangeCount, 6)),
       "range requires a finite, nonnegative whole count at byte 6",
       "range requires a finite, nonnegative whole count at byte 6"},
      {non_finite, "source argument 1 contains a non-finite number",
       "source argument 1 contains a non-finite number"},
      {non_finite_at, "source argument 1 contains a non-finite number at byte 40",
       "source argument 1 contains a non-finite number at byte 40"},
      {eval_error_at(K::PathParameter, 1), "the path parameter is empty or a dot segment at byte 1",
       "the path parameter is empty or a dot segment at byte 1"},
      {constraint, "limit reached", "limit reached"},
      {slot_nan, "slot `count` initialized with a number that is not finite",
       "slot `count` initialized with a number that is not finite"},
      {slot_type, "slot `count` initialized with a value of the wrong type",
       "slot `count` initialized with a value of the wrong type"},
      {capability, "geometry at byte 3", "geometry at byte 3"},
      {reader(ReaderSite::Tag::Derive, 0, eval_error_at(K::IterationLimit, 1)),
       "derive `total` refused because IterationLimit { pc: 1 }",
       "Trap(IterationLimit { pc: 1 }) in derive total: past the 65,536 list steps one "
       "evaluation may take"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(describe_eval_error(c.error, plan), c.error_text);
    EXPECT_EQ(describe_eval_path(c.error, plan), c.path_text);
  }
  // Endings for limits that the table above does not cover; a kind without one must end after the
  // derive name.
  const std::pair<K, const char*> suffixes[] = {
      {K::ValueTooLarge, ": past the 16,777,216 nodes or 64 MiB a value may hold"},
      {K::ValueTooDeep, ": past 64 levels"},
      {K::CallLimit, ": past the 65,536 derive calls one evaluation may take"},
      {K::Malformed, ""},
  };
  for (const auto& [kind, suffix] : suffixes) {
    EvalError e = reader(ReaderSite::Tag::Derive, 0, eval_error_at(kind, 0));
    EXPECT_EQ(describe_eval_path(e, plan),
              "Trap(" + eval_error_debug(eval_error_at(kind, 0)) + ") in derive total" + suffix);
  }
}

TEST(EvalMessagesDeath, ErrorsOfAnotherPlanStop) {
  Plan plan = named_plan();
  // The pool holds ids 0 to 2, so id 9 must stop the process rather than give a message without a
  // name.
  plan.derives[0].name = 9;
  EvalError e = reader(ReaderSite::Tag::Derive, 0, eval_error_at(K::Malformed, 0));
  EXPECT_DEATH(describe_eval_error(e, plan), "string id 9 of 3");
}

}  // namespace
}  // namespace telso
