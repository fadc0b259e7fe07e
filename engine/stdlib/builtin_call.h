// The calling convention every builtin handler follows: the arity check, the
// arguments read in place on the value stack, the shared errors and budgets,
// and the result pushed in place of the arguments.
#pragma once

#include <cstdint>
#include <limits>
#include <string_view>

#include "engine/core-eval/eval_budget.h"
#include "engine/core-eval/value_measure.h"
#include "engine/core-eval/vm.h"
#include "plan/opcode.h"

namespace telso::stdlib {

// One running call: its arguments (the first deepest on the stack) and the
// source offset every error it reports names.
struct BuiltinCall {
  Vm& vm;
  std::uint64_t pc;
  const Value* args;

  const Value& arg(std::size_t i) const { return args[i]; }
  // The bytes of argument `i` when it is text (either text kind).
  bool text_arg(std::size_t i, std::string_view& out) const {
    if (!args[i].is_text()) return false;
    out = args[i].as_text();
    return true;
  }
  // Argument `i` when it is the empty text: the only value an optional
  // argument accepts.
  bool empty_text_arg(std::size_t i) const {
    return args[i].is_text() && args[i].as_text().empty();
  }

  EvalErrorKind fail(EvalErrorKind kind, std::uint64_t detail = 0) {
    return vm.fail_at(kind, pc, detail);
  }
  EvalErrorKind type_mismatch() {
    return fail(EvalErrorKind::TypeMismatch, static_cast<std::uint8_t>(Opcode::Call));
  }
  EvalErrorKind fail_error(EvalError e) { return vm.fail(std::move(e)); }

  // Adds `steps` to the evaluation's list-step counter (saturating); the
  // call fails once the total passes the budget.
  EvalErrorKind charge_steps(std::uint64_t steps) {
    std::uint64_t& counter = vm.budget->list_steps;
    counter = steps > std::numeric_limits<std::uint64_t>::max() - counter
                  ? std::numeric_limits<std::uint64_t>::max()
                  : counter + steps;
    if (counter > EvalLimits::kListSteps) return fail(EvalErrorKind::IterationLimit);
    return EvalErrorKind::None;
  }

  // A text result, refused past the text budget.
  EvalErrorKind text_result(std::string_view text, Value& out) {
    if (text.size() > EvalLimits::kTextBytes) return fail(EvalErrorKind::StringTooLong);
    out = Value::text(text);
    return EvalErrorKind::None;
  }

  // A new list (or router) result, checked against the value budget.
  EvalErrorKind checked_result(Value value, Value& out) {
    auto measured = measure_value(value, pc);
    if (!measured.ok()) return fail_error(std::move(measured).error());
    out = std::move(value);
    return EvalErrorKind::None;
  }
};

using BuiltinBody = EvalErrorKind (*)(BuiltinCall& call, Value& result);

// The handler of a builtin taking `Count` values: refuses a short stack with
// Arity, runs `Body` over the arguments in place, and on success replaces
// them with the result. A failed body leaves the stack as it was.
template <std::uint64_t Count, BuiltinBody Body>
EvalErrorKind builtin_handler(Vm& vm, const LinkedInstruction& ins) {
  if (vm.stack.size() < Count) return vm.fail_at(EvalErrorKind::Arity, ins.pc, Count);
  BuiltinCall call{vm, ins.pc, vm.stack.data() + (vm.stack.size() - Count)};
  Value result;
  const EvalErrorKind kind = Body(call, result);
  if (kind != EvalErrorKind::None) return kind;
  for (std::uint64_t i = 0; i < Count; ++i) vm.stack.pop_back();
  vm.stack.push_back(std::move(result));
  return EvalErrorKind::None;
}

}  // namespace telso::stdlib
