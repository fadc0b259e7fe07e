/*
 * Turns an evaluation error into the text shown for it, taking derive, resource and slot names
 * from the plan. `attach_error_context` wraps a failure with the plan body it came from, and the
 * two describers unwrap that chain again. `describe_eval_path` builds its own forms for derives,
 * resource questions and non-finite keys, and hands the remaining cases to `describe_eval_error`.
 * The site numbers in an error index plan rows, so both describers need the plan the failing code
 * belongs to.
 */
#include "engine/core-eval/eval_messages.h"

#include <memory>

#include "plan/plan.h"
#include "support/check.h"

namespace telso {
namespace {

using K = EvalErrorKind;

template <class Rows>
std::string_view row_name(const Plan& plan, const Rows& rows, std::uint64_t index,
                          std::string_view table) {
  // An index past the table ends in a fatal error rather than a placeholder name.
  if (index >= rows.size())
    support::fatal(std::string("a row of the plan's ") + std::string(table));
  return plan_string(plan, rows[index].name);
}

std::string question_words(const QuestionSite& site) {
  switch (site.tag) {
    case QuestionSite::Tag::Gate:
      return "gate";
    case QuestionSite::Tag::Argument:
      // Arguments count from 0 in the record and from 1 in the sentence: argument 0 reads
      // "argument 1".
      return "argument " + std::to_string(site.argument + 1);
    case QuestionSite::Tag::List:
      return "each subject";
    case QuestionSite::Tag::Key:
      return "each key";
    case QuestionSite::Tag::PageKey:
      return "query identity";
    case QuestionSite::Tag::Continuation:
      return "next cursor";
  }
  return "gate";
}

std::string site_words(const ReaderSite& site, const Plan& plan) {
  switch (site.tag) {
    case ReaderSite::Tag::Derive:
      return "derive `" + std::string(row_name(plan, plan.derives, site.index, "derives")) + "`";
    case ReaderSite::Tag::Binding:
      return "binding " + std::to_string(site.index);
    case ReaderSite::Tag::Resource:
      return "resource `" + std::string(row_name(plan, plan.resources, site.index, "resources")) +
             "`";
    case ReaderSite::Tag::Region:
      return "region " + std::to_string(site.index);
  }
  return {};
}

// The figures are fixed text that mirrors `EvalLimits`, so a changed limit needs its sentence
// changed here too. Other kinds give an empty suffix, which lets callers append the result
// unconditionally.
std::string_view budget_suffix(K kind) {
  switch (kind) {
    case K::StringTooLong:
      return ": past the 64 MiB a string may hold";
    case K::ValueTooLarge:
      return ": past the 16,777,216 nodes or 64 MiB a value may hold";
    case K::ValueTooDeep:
      return ": past 64 levels";
    case K::IterationLimit:
      return ": past the 65,536 list steps one evaluation may take";
    case K::CallDepth:
      return ": past 64 derive call levels";
    case K::CallLimit:
      return ": past the 65,536 derive calls one evaluation may take";
    default:
      return {};
  }
}

std::string at_byte(std::string text, std::uint64_t pc) {
  return text + " at byte " + std::to_string(pc);
}

// The reference points into the record `error` shares ownership of, so it must not outlive that
// record.
const EvalError& cause_of(const EvalError& error) {
  support::expect(error.cause != nullptr, "a wrapping error's cause");
  return *error.cause;
}

}  // namespace

EvalError attach_error_context(EvalError error, ReaderSite site) {
  if (error.kind == K::Reader || error.kind == K::SlotValue) return error;
  EvalError wrapped;
  wrapped.kind = K::Reader;
  wrapped.reader = site;
  // The byte offset stays on the cause; the wrapper's own `pc` remains empty.
  wrapped.cause = std::make_shared<const EvalError>(std::move(error));
  return wrapped;
}

std::string describe_eval_error(const EvalError& error, const Plan& plan) {
  // Question layers are skipped, so this sentence doesn't say which part of the question failed.
  const EvalError* e = &error;
  while (e->kind == K::Question) e = &cause_of(*e);
  const std::uint64_t pc = e->pc.value_or(0);
  switch (e->kind) {
    case K::Reader:
      return site_words(e->reader, plan) + " refused because " +
             describe_eval_error(cause_of(*e), plan);
    case K::NonFiniteSourceArgument: {
      std::string text =
          "source argument " + std::to_string(e->detail + 1) + " contains a non-finite number";
      return e->pc ? at_byte(std::move(text), *e->pc) : text;
    }
    case K::RangeCount:
      return at_byte("range requires a finite, nonnegative whole count", pc);
    case K::PathParameter:
      return at_byte("the path parameter is empty or a dot segment", pc);
    case K::NonFiniteKey:
      return at_byte("the row key contains a non-finite number", pc);
    case K::Constraint:
      return std::string(e->text);
    case K::SlotValue:
      // For this kind `detail` is the slot's row, and `flag` set means the type was right but the
      // number not finite.
      return "slot `" + std::string(row_name(plan, plan.slots, e->detail, "slots")) +
             "` initialized with " +
             (e->flag ? "a number that is not finite" : "a value of the wrong type");
    case K::MissingCapability:
      return at_byte(std::string(e->text), pc);
    default:
      return eval_error_debug(*e);
  }
}

std::string describe_eval_path(const EvalError& error, const Plan& plan) {
  if (error.kind != K::Reader) return describe_eval_error(error, plan);
  const EvalError& cause = cause_of(error);
  const ReaderSite& site = error.reader;
  switch (site.tag) {
    case ReaderSite::Tag::Derive:
      // A ValueTooDeep at byte 8 in `total` gives "Trap(ValueTooDeep { pc: 8 }) in derive total:
      // past 64 levels".
      return "Trap(" + eval_error_debug(cause) + ") in derive " +
             std::string(row_name(plan, plan.derives, site.index, "derives")) +
             std::string(budget_suffix(cause.kind));
    case ReaderSite::Tag::Binding:
      return describe_eval_error(error, plan);
    case ReaderSite::Tag::Resource: {
      const std::string name(row_name(plan, plan.resources, site.index, "resources"));
      // The suffix follows the inner error, since Question itself has none: a CallDepth at byte 3
      // under Key gives "Trap(CallDepth { pc: 3 }) in resource feed each key: past 64 derive call
      // levels".
      if (cause.kind == K::Question) {
        const EvalError& inner = cause_of(cause);
        return "Trap(" + eval_error_debug(inner) + ") in resource " + name + " " +
               question_words(cause.question) + std::string(budget_suffix(inner.kind));
      }
      // Only a key error directly under the resource gets here; one inside a Question has already
      // returned as a Trap.
      if (cause.kind == K::NonFiniteKey) return "ResourceKey { resource: " + name + " }";
      return describe_eval_error(error, plan);
    }
    case ReaderSite::Tag::Region:
      if (cause.kind == K::NonFiniteKey) {
        return "Instance(KeyKind { region: RegionsId(" + std::to_string(site.index) + ") })";
      }
      return describe_eval_error(error, plan);
  }
  return describe_eval_error(error, plan);
}

}  // namespace telso
