// One handler per operation; the run loop calls them through the linked
// instructions with `pc` already past the instruction.
#include "engine/core-eval/handlers.h"

#include <bit>
#include <cmath>
#include <utility>

#include "engine/core-eval/text_order.h"
#include "engine/core-eval/value_measure.h"
#include "plan/plan.h"

namespace telso {
namespace handlers {
namespace {

using K = EvalErrorKind;
// The error kind `None` doubles as success: a handler that did its work returns this, a failed one
// returns what `fail` or `fail_at` gives, and `ret` returns `kReturned`.
constexpr K kContinue = K::None;

// The top value, moved off the stack; the caller checked the stack is not empty.
Value take_top(Vm& vm) {
  Value v = std::move(vm.stack.back());
  vm.stack.pop_back();
  return v;
}

// Depth 0 is code outside any derive; `load_derive` runs a body at `derive_depth + 1`. Handlers
// that write, send, command or read params refuse to run when this is true.
bool inside_derive(const Vm& vm) {
  return vm.derive_depth != 0;
}

// Cuts the operand to 32 bits without a check, so callers compare the full operand with the
// table's size first.
std::uint32_t operand32(const LinkedInstruction& ins) {
  return static_cast<std::uint32_t>(ins.operand);
}

// Pushes a host answer, or ends the handler with the host's error.
K push_answer(Vm& vm, EvalResult answer) {
  if (!answer.ok()) return vm.fail(std::move(answer).error());
  vm.stack.push_back(std::move(answer).value());
  return kContinue;
}

// The counterpart of `push_answer` for host calls that leave nothing on the stack.
K pass_status(Vm& vm, EvalStatus status) {
  if (!status.ok()) return vm.fail(std::move(status).error());
  return kContinue;
}

// A freshly built composite value is checked against the value budgets
// before it is pushed; an error drops it.
K push_measured(Vm& vm, const LinkedInstruction& ins, Value v) {
  // A flat value skips the measuring walk, so wrapping or collecting costs extra only when the
  // result has an inner structure to count.
  if (!is_flat_value(v)) {
    auto m = measure_value(v, ins.pc);
    if (!m.ok()) return vm.fail(std::move(m).error());
  }
  vm.stack.push_back(std::move(v));
  return kContinue;
}

// The top `count` values, deepest first, moved into a vector.
std::vector<Value> take_values(Vm& vm, std::size_t count) {
  // The caller must have checked that the stack holds `count` values, or `first` would lie before
  // its beginning. The erase then removes the moved-from slots.
  auto first = vm.stack.end() - static_cast<std::ptrdiff_t>(count);
  std::vector<Value> out(std::make_move_iterator(first), std::make_move_iterator(vm.stack.end()));
  vm.stack.erase(first, vm.stack.end());
  return out;
}

// Shared by `record` and `list`. Items keep their push order, so pushing 1, 2, 3 with count 3
// builds (1, 2, 3), and count 0 builds an empty composite. The 64-bit count is compared with the
// stack size before anything is allocated, so a huge operand ends as an underflow.
K collect_values(Vm& vm, const LinkedInstruction& ins, std::uint64_t count, bool record) {
  if (vm.stack.size() < count) return underflow(vm, ins);
  std::vector<Value> items = take_values(vm, count);
  return push_measured(vm, ins,
                       record ? Value::record(std::move(items)) : Value::list(std::move(items)));
}

// ---- constants and values ----

K number(Vm& vm, const LinkedInstruction& ins) {
  // The operand carries the raw 64 bits of the double, not an integer to convert:
  // 0x3FF0000000000000 pushes 1.0, and negative zero keeps its sign.
  vm.stack.push_back(Value::number(std::bit_cast<double>(ins.operand)));
  return kContinue;
}

K boolean(Vm& vm, const LinkedInstruction& ins) {
  vm.stack.push_back(Value::boolean(ins.operand != 0));
  return kContinue;
}

K str(Vm& vm, const LinkedInstruction& ins) {
  // Checked before the cast, because 2^32 cut to 32 bits would become id 0 and fetch a different
  // string.
  if (ins.operand > UINT32_MAX) return vm.fail_at(K::Malformed, ins.pc);
  auto text = lookup_string(*vm.plan, static_cast<StringId>(ins.operand));
  if (!text) return vm.fail_at(K::Malformed, ins.pc);
  vm.stack.push_back(Value::text(*text));
  return kContinue;
}

K none(Vm& vm, const LinkedInstruction&) {
  vm.stack.push_back(Value::none());
  return kContinue;
}

K unit(Vm& vm, const LinkedInstruction&) {
  vm.stack.push_back(Value::unit());
  return kContinue;
}

K some(Vm& vm, const LinkedInstruction& ins) {
  if (vm.stack.empty()) return underflow(vm, ins);
  // The wrapped value is measured again, since wrapping can turn a value within the budgets into
  // one that is too deep.
  return push_measured(vm, ins, Value::some(take_top(vm)));
}

K field(Vm& vm, const LinkedInstruction& ins) {
  if (vm.stack.empty()) return underflow(vm, ins);
  Value& top = vm.stack.back();
  if (!top.is_record()) return type_mismatch(vm, ins, Opcode::Field);
  auto fields = top.items();
  if (ins.operand >= fields.size()) return vm.fail_at(K::BadField, ins.pc, ins.operand);
  // `fields` is a view into the record that `top` holds, so the field is first copied into a
  // temporary; only then may the assignment replace the record.
  top = Value(fields[ins.operand]);
  return kContinue;
}

K record(Vm& vm, const LinkedInstruction& ins) {
  // The operand is a type index, and the number of values to take comes from that type's row in
  // the plan, not from the instruction.
  if (ins.operand >= vm.plan->types.size()) return vm.fail_at(K::Malformed, ins.pc);
  return collect_values(vm, ins, vm.plan->types[ins.operand].fields.count, true);
}

K list(Vm& vm, const LinkedInstruction& ins) {
  return collect_values(vm, ins, ins.operand, false);
}

// ---- arithmetic and comparison ----

template <Opcode kOp, class F>
K arithmetic(Vm& vm, const LinkedInstruction& ins, F f) {
  auto& s = vm.stack;
  if (s.size() < 2) return underflow(vm, ins);
  // The left operand was pushed first and lies below the right one: pushing 7 and then 2 makes Sub
  // give 5.
  Value& a = s[s.size() - 2];
  const Value& b = s.back();
  if (!a.is_number() || !b.is_number()) return type_mismatch(vm, ins, kOp);
  const double r = f(a.as_number(), b.as_number());
  // `r` is computed before this pop because `b` refers to the slot being removed. `a` lies below
  // it and stays valid, so the result can overwrite it in place.
  s.pop_back();
  a = Value::number(r);
  return kContinue;
}

K add(Vm& vm, const LinkedInstruction& ins) {
  return arithmetic<Opcode::Add>(vm, ins, [](double a, double b) { return a + b; });
}
K sub(Vm& vm, const LinkedInstruction& ins) {
  return arithmetic<Opcode::Sub>(vm, ins, [](double a, double b) { return a - b; });
}
K mul(Vm& vm, const LinkedInstruction& ins) {
  return arithmetic<Opcode::Mul>(vm, ins, [](double a, double b) { return a * b; });
}
// A zero divisor does not end the run: with IEEE 754 doubles, 1 / 0 gives infinity and 0 / 0 gives
// NaN.
K div(Vm& vm, const LinkedInstruction& ins) {
  return arithmetic<Opcode::Div>(vm, ins, [](double a, double b) { return a / b; });
}
// C fmod: the sign of the dividend, so -4 rem 2 is -0. Whole operands below
// 2^53 take an integer remainder, which gives the same answer faster.
double remainder_of(double a, double b) {
  constexpr double kExact = 9007199254740992.0;  // 2^53
  // The zero test keeps the integer `%` from dividing by zero; such operands go to `fmod`, which
  // gives NaN. The bounds keep the casts in range, and NaN or infinity fails them and also goes to
  // `fmod`.
  if (b != 0 && std::fabs(a) < kExact && std::fabs(b) < kExact) {
    const auto x = static_cast<std::int64_t>(a), y = static_cast<std::int64_t>(b);
    // Casting back shows whether an operand was whole: 5.5 becomes 5, differs from 5.5, and leaves
    // the fast path.
    if (static_cast<double>(x) == a && static_cast<double>(y) == b) {
      const auto r = static_cast<double>(x % y);
      // Integers have no negative zero, so a zero result takes the sign of `a` here. A nonzero one
      // already has it: -7 rem 3 is -1.
      return r == 0 ? std::copysign(0.0, a) : r;
    }
  }
  return std::fmod(a, b);
}

K rem(Vm& vm, const LinkedInstruction& ins) {
  return arithmetic<Opcode::Rem>(vm, ins, remainder_of);
}

K neg(Vm& vm, const LinkedInstruction& ins) {
  if (vm.stack.empty()) return underflow(vm, ins);
  Value& top = vm.stack.back();
  if (!top.is_number()) return type_mismatch(vm, ins, Opcode::Neg);
  // Flips only the sign bit, so 0 becomes -0 and a NaN stays a NaN.
  top = Value::number(
      std::bit_cast<double>(std::bit_cast<std::uint64_t>(top.as_number()) ^ (1ull << 63)));
  return kContinue;
}

// Eq with operand 0, Ne with operand 1.
K eq(Vm& vm, const LinkedInstruction& ins) {
  auto& s = vm.stack;
  if (s.size() < 2) return underflow(vm, ins);
  const Value& a = s[s.size() - 2];
  const Value& b = s.back();
  // Two numbers, the common case, compare without the general walk.
  const Equality e = a.is_number() && b.is_number()
                         ? (a.as_number() == b.as_number() ? Equality::Equal : Equality::NotEqual)
                         : value_equals(a, b, false);
  // Values that cannot be compared are an error for both operations; Ne does not answer true for
  // them.
  if (e == Equality::NotComparable) {
    // The error's detail is the opcode that failed. Adding 1 to Eq to name Ne relies on Ne
    // directly following Eq in the opcode numbering.
    return vm.fail_at(K::TypeMismatch, ins.pc,
                      static_cast<std::uint8_t>(Opcode::Eq) + (ins.operand != 0 ? 1 : 0));
  }
  // A NaN operand compares as not equal, even to another NaN, so Eq then pushes false and Ne
  // pushes true.
  const bool equal = e == Equality::Equal;
  s.pop_back();
  s.back() = Value::boolean(ins.operand != 0 ? !equal : equal);
  return kContinue;
}

// Orders two numbers or two texts; a mix of the two, or any other kind, is a type mismatch
// reported under `kOp`. One `test` serves both cases.
template <Opcode kOp, class Test>
K compare(Vm& vm, const LinkedInstruction& ins, Test test) {
  auto& s = vm.stack;
  if (s.size() < 2) return underflow(vm, ins);
  Value& a = s[s.size() - 2];
  const Value& b = s.back();
  bool answer;
  if (a.is_number() && b.is_number()) {
    // With a NaN on either side all four tests are false, so Le is not the opposite of Gt here.
    answer = test(a.as_number(), b.as_number());
  } else if (a.is_text() && b.is_text()) {
    // The text comparison yields an ordering that is tested against 0: a negative one makes Lt and
    // Le true, and zero makes Le and Ge true.
    answer = test(compare_utf16(a.as_text(), b.as_text()), 0);
  } else {
    return type_mismatch(vm, ins, kOp);
  }
  s.pop_back();
  a = Value::boolean(answer);
  return kContinue;
}

K lt(Vm& vm, const LinkedInstruction& ins) {
  // The parameters are `auto` because the same lambda receives doubles for numbers and the
  // ordering result for texts.
  return compare<Opcode::Lt>(vm, ins, [](auto a, auto b) { return a < b; });
}
K le(Vm& vm, const LinkedInstruction& ins) {
  return compare<Opcode::Le>(vm, ins, [](auto a, auto b) { return a <= b; });
}
K gt(Vm& vm, const LinkedInstruction& ins) {
  return compare<Opcode::Gt>(vm, ins, [](auto a, auto b) { return a > b; });
}
K ge(Vm& vm, const LinkedInstruction& ins) {
  return compare<Opcode::Ge>(vm, ins, [](auto a, auto b) { return a >= b; });
}

K logical_not(Vm& vm, const LinkedInstruction& ins) {
  if (vm.stack.empty()) return underflow(vm, ins);
  Value& top = vm.stack.back();
  if (!top.is_bool()) return type_mismatch(vm, ins, Opcode::Not);
  top = Value::boolean(!top.as_bool());
  return kContinue;
}

K concat(Vm& vm, const LinkedInstruction& ins) {
  auto& s = vm.stack;
  if (s.size() < 2) return underflow(vm, ins);
  Value& a = s[s.size() - 2];
  const Value& b = s.back();
  if (!a.is_text() || !b.is_text()) return type_mismatch(vm, ins, Opcode::Concat);
  // Both views point into values still on the stack, so the joined text is finished before the pop
  // and the assignment below end those values.
  const std::string_view x = a.as_text(), y = b.as_text();
  // Tested before any memory is reserved; a joined text of exactly the limit is still accepted.
  if (x.size() + y.size() > EvalLimits::kTextBytes) return vm.fail_at(K::StringTooLong, ins.pc);
  std::string joined;
  joined.reserve(x.size() + y.size());
  joined.append(x).append(y);
  s.pop_back();
  a = Value::text(joined);
  return kContinue;
}

// ---- control ----

K jump(Vm& vm, const LinkedInstruction& ins) {
  // The linked operand is an instruction index, and `pc` is already past this instruction. A jump
  // to the very next instruction is therefore allowed and changes nothing, while anything earlier
  // is refused, so jumps cannot form loops.
  if (!jump_allowed(vm, ins.operand)) return bad_jump(vm, ins, ins.operand);
  vm.pc = ins.operand;
  return kContinue;
}

K jump_if_false(Vm& vm, const LinkedInstruction& ins) {
  if (vm.stack.empty()) return underflow(vm, ins);
  const Value& top = vm.stack.back();
  if (!top.is_bool()) return type_mismatch(vm, ins, Opcode::JumpIfFalse);
  const bool taken = !top.as_bool();
  // The condition is consumed on both paths, and a target is checked only when the jump is taken.
  vm.stack.pop_back();
  if (!taken) return kContinue;
  return jump(vm, ins);
}

K jump_if_none(Vm& vm, const LinkedInstruction& ins) {
  if (vm.stack.empty()) return underflow(vm, ins);
  const Value& top = vm.stack.back();
  if (!top.is_optional()) return type_mismatch(vm, ins, Opcode::JumpIfNone);
  // The optional stays on the stack whether or not the jump is taken, so the fall-through path can
  // unwrap it and the target still has the none value to deal with.
  if (top.option_value()) return kContinue;
  return jump(vm, ins);
}

K unwrap(Vm& vm, const LinkedInstruction& ins) {
  if (vm.stack.empty()) return underflow(vm, ins);
  Value& top = vm.stack.back();
  if (!top.is_optional()) return type_mismatch(vm, ins, Opcode::Unwrap);
  const Value* inner = top.option_value();
  if (!inner) return vm.fail_at(K::UnwrapNone, ins.pc);
  // The inner value lives inside `top`, so it is copied out before the assignment replaces its
  // owner.
  top = Value(*inner);
  return kContinue;
}

K pop(Vm& vm, const LinkedInstruction& ins) {
  if (vm.stack.empty()) return underflow(vm, ins);
  vm.stack.pop_back();
  return kContinue;
}

K bind_local(Vm& vm, const LinkedInstruction& ins) {
  if (vm.stack.empty()) return underflow(vm, ins);
  vm.locals.push_back(take_top(vm));
  return kContinue;
}

K load_local(Vm& vm, const LinkedInstruction& ins) {
  // Locals are addressed from the bottom of the whole list, not from the current frame: with one
  // outer local bound, an iteration's item is local 1 and its index local 2.
  if (ins.operand >= vm.locals.size()) return vm.fail_at(K::BadScope, ins.pc, ins.operand);
  vm.stack.push_back(vm.locals[ins.operand]);
  return kContinue;
}

K drop_local(Vm& vm, const LinkedInstruction& ins) {
  // With `saved_locals` 3, the item and index are locals 3 and 4, so a drop needs at least six
  // locals. Dropping one of those two would break the count that the continuation checks.
  if (!vm.frames.empty()) {
    // The iteration's own item and index stay until its continuation.
    if (vm.locals.size() <= vm.frames.back().saved_locals + 2) {
      return vm.fail_at(K::Malformed, ins.pc);
    }
  } else if (vm.locals.empty()) {
    return underflow(vm, ins);
  }
  vm.locals.pop_back();
  return kContinue;
}

K ret(Vm& vm, const LinkedInstruction& ins) {
  // A return inside an iteration is refused, because the open frame still holds the outer stack
  // and the results collected so far.
  if (!vm.frames.empty()) return vm.fail_at(K::Malformed, ins.pc);
  // An empty stack returns unit; otherwise only the top value is returned.
  vm.returned = vm.stack.empty() ? Value::unit() : take_top(vm);
  return kReturned;
}

// ---- slots, derives, scopes ----

K load_slot(Vm& vm, const LinkedInstruction& ins) {
  if (ins.operand >= vm.plan->slots.size()) return vm.fail_at(K::Malformed, ins.pc);
  const SlotRow& row = vm.plan->slots[ins.operand];
  // The check applies only to owned slots read from a derive. With `vm.scope_depth` 2, an owner at
  // depth 1 fails with `BadScope`, while a live owner at depth 2 or 3 passes.
  if (inside_derive(vm) && row.owner) {
    const ScopeDepth scope = vm.host->scope_depth(true, *row.owner);
    if (!scope.live || scope.depth < vm.scope_depth) return vm.fail_at(K::BadScope, ins.pc, 0);
  }
  return push_answer(vm, vm.host->read_slot(operand32(ins), ins.pc));
}

K load_derive(Vm& vm, const LinkedInstruction& ins) {
  const Plan& plan = *vm.plan;
  if (ins.operand >= plan.derives.size()) return vm.fail_at(K::Malformed, ins.pc);
  const auto index = operand32(ins);
  const DeriveRow& row = plan.derives[index];
  // A derive without bytecode gets its value straight from the host, so none of the cache, scope
  // and budget steps below apply.
  if (row.body.length == 0) return push_answer(vm, vm.host->derive_value(index, ins.pc));

  // The host's answer has three outcomes: an error, a cached value, or success with no value,
  // which means the body must run. The depth is clamped to 32 bits so that it cannot wrap to a
  // small number.
  auto cached = vm.host->cached_derive(
      plan, index, ins.pc,
      static_cast<std::uint32_t>(std::min<std::uint64_t>(vm.derive_depth, UINT32_MAX)));
  if (!cached.ok()) return vm.fail(std::move(cached).error());
  // A hit returns before the scope and limit tests, so it uses up none of the derive-call budget.
  if (cached->has_value()) {
    vm.stack.push_back(std::move(**cached));
    return kContinue;
  }
  const ScopeDepth scope = vm.host->scope_depth(row.owner.has_value(), row.owner.value_or(0));
  if (!scope.live || scope.depth < vm.scope_depth) return vm.fail_at(K::BadScope, ins.pc, 0);
  if (vm.derive_depth >= EvalLimits::kDeriveDepth) return vm.fail_at(K::CallDepth, ins.pc);
  // The budget is handed on to the nested run, so calls at every depth share one count. Exactly
  // `kDeriveCalls` runs pass and the next one fails.
  if (++vm.budget->derive_calls > EvalLimits::kDeriveCalls) {
    return vm.fail_at(K::CallLimit, ins.pc);
  }
  // The nested run receives only a raw pointer to the instructions, so this shared pointer must
  // keep them alive until it ends.
  std::shared_ptr<const LinkedCode> body = vm.host->derive_body(index);
  if (!body) return vm.fail_at(K::Malformed, ins.pc);
  // The body runs one derive level deeper and at its owner's scope depth, which is the base for
  // the scope checks of what it reads.
  RunResult result = run_derive_body(body->instructions.data(), body->instructions.size(), plan,
                                     *vm.host, *vm.budget, vm.derive_depth + 1, scope.depth);
  body.reset();
  if (!result.ok()) return vm.fail(std::move(result).error());
  vm.stack.push_back(std::move(result).value());
  return kContinue;
}

K load_param(Vm& vm, const LinkedInstruction& ins) {
  const auto index = static_cast<std::uint16_t>(ins.operand);
  if (inside_derive(vm)) return vm.fail_at(K::BadParam, ins.pc, index);
  return push_answer(vm, vm.host->read_param(index, ins.pc));
}

// LoadItem, LoadBound and LoadIndex address level `scope_depth + offset`.
template <EvalResult (EvalHost::*kRead)(std::uint16_t, std::uint64_t)>
K load_scoped(Vm& vm, const LinkedInstruction& ins) {
  // The low 16 bits are the offset. The sum is made in 64 bits so that depth 65535 plus offset 1
  // gives 65536 and fails, instead of wrapping to level 0.
  const std::uint64_t level = std::uint64_t{vm.scope_depth} + (ins.operand & 0xFFFF);
  if (level > UINT16_MAX) return vm.fail_at(K::BadScope, ins.pc, UINT16_MAX);
  return push_answer(vm, (vm.host->*kRead)(static_cast<std::uint16_t>(level), ins.pc));
}

K store_slot(Vm& vm, const LinkedInstruction& ins) {
  if (ins.operand >= vm.plan->slots.size()) return vm.fail_at(K::Malformed, ins.pc);
  // Refused before the stack is touched: code run for a derive may read slots but not write them.
  if (inside_derive(vm)) return vm.fail_at(K::WriteNotDeclared, ins.pc, ins.operand);
  if (vm.stack.empty()) return underflow(vm, ins);
  return pass_status(vm, vm.host->write_slot(operand32(ins), take_top(vm), ins.pc));
}

// ---- commands and sends ----

// Command ids and send targets name texts of the plan's string pool.
bool known_target(const Vm& vm, std::uint64_t id) {
  return id < vm.plan->strings.count();
}

K command(Vm& vm, const LinkedInstruction& ins) {
  // The id sits above bit 16 and the argument count in the low 16 bits, as `link_body` packs them:
  // 327682 is id 5 with 2 arguments.
  const std::uint64_t id = ins.operand >> 16;
  const std::size_t count = ins.operand & 0xFFFF;
  if (inside_derive(vm) || !known_target(vm, id)) return vm.fail_at(K::Malformed, ins.pc);
  // `take_values` relies on this test. The arguments reach the host deepest first, in the order
  // they were pushed.
  if (vm.stack.size() < count) return underflow(vm, ins);
  return pass_status(
      vm, vm.host->command(static_cast<std::uint32_t>(id), take_values(vm, count), ins.pc));
}

K send(Vm& vm, const LinkedInstruction& ins) {
  // The mutation takes the top 24 bits, the target the next 24 and the count the low 16:
  // 0x10000020003 is mutation 1, target 2, 3 arguments. The linker's limit on each part keeps them
  // from overlapping.
  const std::uint64_t mutation = ins.operand >> 40;
  const std::uint64_t target = (ins.operand >> 16) & 0xFFFFFF;
  const std::size_t count = ins.operand & 0xFFFF;
  if (inside_derive(vm) || mutation >= vm.plan->mutations.size() || !known_target(vm, target)) {
    return vm.fail_at(K::Malformed, ins.pc);
  }
  if (vm.stack.size() < count) return underflow(vm, ins);
  return pass_status(
      vm, vm.host->send(static_cast<std::uint32_t>(mutation), static_cast<std::uint32_t>(target),
                        take_values(vm, count), ins.pc));
}

// ---- resources and mutations ----

template <std::uint8_t kKind>
K query_resource(Vm& vm, const LinkedInstruction& ins) {
  // `kKind` selects which question the host answers about the resource; the handler table fixes it
  // per opcode. Unlike `resource_command`, these reads are allowed inside a derive.
  if (ins.operand >= vm.plan->resources.size()) return vm.fail_at(K::Malformed, ins.pc);
  return push_answer(vm, vm.host->query_resource(operand32(ins), kKind, ins.pc));
}

K failure_resource(Vm& vm, const LinkedInstruction& ins) {
  if (ins.operand >= vm.plan->resources.size()) return vm.fail_at(K::Malformed, ins.pc);
  return push_answer(vm, vm.host->resource_failure(operand32(ins), ins.pc));
}

// `kCommand` is fixed by the handler table: 1 for MoreResource, 2 for RetryResource and 4 for
// Refresh. Since these act on a resource, a derive may not run them.
template <std::uint8_t kCommand>
K resource_command(Vm& vm, const LinkedInstruction& ins) {
  if (ins.operand >= vm.plan->resources.size() || inside_derive(vm)) {
    return vm.fail_at(K::Malformed, ins.pc);
  }
  return pass_status(vm, vm.host->resource_command(operand32(ins), kCommand, ins.pc));
}

template <std::uint8_t kKind>
K query_mutation(Vm& vm, const LinkedInstruction& ins) {
  // The operand indexes the plan's mutations, not its resources; kind 0 serves PendingMutation and
  // kind 1 FailedMutation.
  if (ins.operand >= vm.plan->mutations.size()) return vm.fail_at(K::Malformed, ins.pc);
  return push_answer(vm, vm.host->query_mutation(operand32(ins), kKind, ins.pc));
}

K failure_mutation(Vm& vm, const LinkedInstruction& ins) {
  if (ins.operand >= vm.plan->mutations.size()) return vm.fail_at(K::Malformed, ins.pc);
  return push_answer(vm, vm.host->mutation_failure(operand32(ins), ins.pc));
}

// The handler of every operation, in opcode order.
constexpr InstructionHandler kHandlers[kOpcodeCount] = {
    number,                              // Number
    boolean,                             // Bool
    str,                                 // Str
    none,                                // None
    unit,                                // Unit
    some,                                // Some
    load_slot,                           // LoadSlot
    load_derive,                         // LoadDerive
    query_resource<0>,                   // LoadResource
    load_param,                          // LoadParam
    load_scoped<&EvalHost::read_item>,   // LoadItem
    load_scoped<&EvalHost::read_bound>,  // LoadBound
    field,                               // Field
    record,                              // Record
    list,                                // List
    add,                                 // Add
    sub,                                 // Sub
    mul,                                 // Mul
    div,                                 // Div
    rem,                                 // Rem
    neg,                                 // Neg
    eq,                                  // Eq
    eq,                                  // Ne (operand 1)
    lt,                                  // Lt
    le,                                  // Le
    gt,                                  // Gt
    ge,                                  // Ge
    logical_not,                         // Not
    concat,                              // Concat
    jump,                                // Jump
    jump_if_false,                       // JumpIfFalse
    jump_if_none,                        // JumpIfNone
    unwrap,                              // Unwrap
    nullptr,                             // Call: the builtin's own handler
    store_slot,                          // StoreSlot
    command,                             // Command
    pop,                                 // Pop
    bind_local,                          // BindLocal
    load_local,                          // LoadLocal
    drop_local,                          // DropLocal
    ret,                                 // Return
    send,                                // Send
    resource_command<4>,                 // Refresh
    query_resource<1>,                   // PendingResource
    query_mutation<0>,                   // PendingMutation
    query_resource<2>,                   // FailedResource
    native_props,                        // NativeProps
    load_scoped<&EvalHost::read_index>,  // LoadIndex
    map,                                 // Map
    filter,                              // Filter
    failure_resource,                    // FailureResource
    query_mutation<1>,                   // FailedMutation
    failure_mutation,                    // FailureMutation
    query_resource<3>,                   // CurrentResource
    resource_command<1>,                 // MoreResource
    resource_command<2>,                 // RetryResource
    query_resource<4>,                   // HasMoreResource
    query_resource<5>,                   // CappedResource
    query_resource<6>,                   // PendingMoreResource
    query_resource<7>,                   // FailedMoreResource
    query_resource<8>,                   // FailureMoreResource
};

}  // namespace
}  // namespace handlers

// The opcode's number is the table index and is not range-checked, so `op` must be a real opcode.
// The rows must stay in enum order, or operations would run each other's handlers.
InstructionHandler opcode_handler(Opcode op) {
  return handlers::kHandlers[static_cast<std::uint8_t>(op)];
}

}  // namespace telso
