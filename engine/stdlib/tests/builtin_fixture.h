// Calls one builtin of the table on a machine whose stack holds the given
// arguments, answering the result as one comparable text.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core-eval/value_measure.h"
#include "engine/core-eval/vm.h"
#include "engine/skeleton/fakes/fake_eval_host.h"
#include "engine/stdlib/builtin_table.h"
#include "plan/plan.h"

namespace telso::stdlib_testing {

inline Value num(double d) {
  return Value::number(d);
}
inline Value txt(std::string_view s) {
  return Value::text(s);
}
inline Value list(std::vector<Value> items) {
  return Value::list(std::move(items));
}

struct BuiltinCaller {
  Plan plan;
  fakes::FakeEvalHost host;
  EvalBudget budget;

  // "= <json>" (with "some " before a present Option's JSON and "none" for
  // an empty one), or the error's debug text. A failure must leave the
  // arguments on the stack, a success only the result.
  std::string call(std::uint8_t id, std::vector<Value> args, Value* out = nullptr) {
    const BuiltinLink link = stdlib_builtins()[id];
    if (!link.handler) return "no handler";
    Vm vm(nullptr, 0, plan, host, budget);
    const std::size_t depth = args.size();
    for (Value& v : args) vm.stack.push_back(std::move(v));
    LinkedInstruction ins;
    ins.handler = link.handler;
    ins.pc = 7;
    ins.operand = link.arity;
    const EvalErrorKind kind = link.handler(vm, ins);
    if (kind != EvalErrorKind::None) {
      EXPECT_EQ(vm.stack.size(), depth) << "a failed builtin leaves its arguments";
      return eval_error_debug(vm.error);
    }
    EXPECT_EQ(vm.stack.size() + link.arity, depth + 1);
    const Value& result = vm.stack.back();
    if (out) *out = result;
    std::string text = "= ";
    if (result.is_optional()) {
      const Value* inner = result.option_value();
      if (!inner) return "= none";
      text += "some ";
      value_to_json(*inner, text);
      return text;
    }
    value_to_json(result, text);
    return text;
  }
};

struct Case {
  std::uint8_t id;
  std::vector<Value> args;
  std::string expected;
};

inline void run_cases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    BuiltinCaller caller;
    EXPECT_EQ(caller.call(c.id, c.args), c.expected)
        << "builtin " << int{c.id} << " (" << builtin_name(c.id) << ")";
  }
}

}  // namespace telso::stdlib_testing
