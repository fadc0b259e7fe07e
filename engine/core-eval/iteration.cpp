// Map and Filter: the body after the instruction runs once per list item in
// the same machine and run loop, without recursion; the frame's continuation
// collects each item's result when the body reaches the frame's end.
#include "engine/core-eval/handlers.h"
#include "engine/core-eval/value_measure.h"
#include "support/check.h"

namespace telso {
namespace {

using K = EvalErrorKind;

// The span points into the list the frame owns, so it is valid only until `frame.list` is moved
// away or the frame closes.
std::span<const Value> frame_items(const LoopFrame& frame) {
  support::expect(frame.list.is_list(), "internal error: entered unreachable code");
  return frame.list.items();
}

// Each item costs one step of the shared budget, nested iterations included: 10 outer items that
// each map 10 inner ones use 110 steps. The item and then its index become the two locals above
// `saved_locals`.
K begin_iteration(Vm& vm) {
  LoopFrame& frame = vm.frames.back();
  if (++vm.budget->list_steps > EvalLimits::kListSteps) {
    return vm.fail_at(K::IterationLimit, frame.pc);
  }
  vm.locals.push_back(frame_items(frame)[frame.position]);
  vm.locals.push_back(Value::number(static_cast<double>(frame.position)));
  vm.pc = frame.body_start;
  return K::None;
}

// Adds one collected value to the frame's running totals and keeps it.
K collect(Vm& vm, LoopFrame& frame, Value value) {
  std::uint64_t nodes = 1, bytes = 0, depth = 0;
  if (is_flat_value(value)) {
    if (value.is_text()) bytes = value.as_text().size();
  } else {
    auto m = measure_value(value, frame.pc);
    if (!m.ok()) return vm.fail(std::move(m).error());
    nodes = m->nodes;
    bytes = m->text_bytes;
    depth = m->depth;
  }
  frame.nodes += nodes;
  // An unsigned sum that wrapped is smaller than before; it is pinned to the maximum so that the
  // limit test below still fails.
  frame.bytes = frame.bytes + bytes < frame.bytes ? UINT64_MAX : frame.bytes + bytes;
  // The list being built adds a level of its own: flat items have depth 0 and need a list of depth
  // 1.
  frame.depth = std::max(frame.depth, depth + 1);
  // Testing after each item stops an oversized result early, and the finished list needs no second
  // measuring.
  if (frame.depth > EvalLimits::kNesting) return vm.fail_at(K::ValueTooDeep, frame.pc);
  if (frame.bytes > EvalLimits::kValueTextBytes || frame.nodes > EvalLimits::kValueNodes) {
    return vm.fail_at(K::ValueTooLarge, frame.pc);
  }
  frame.collected.push_back(std::move(value));
  return K::None;
}

// The body must leave exactly one value and the frame's two locals.
bool body_left_one_value(const Vm& vm, const LoopFrame& frame) {
  // Counting from zero works because `start` gave the body an empty stack.
  return vm.stack.size() == 1 && vm.locals.size() == frame.saved_locals + 2;
}

// Drops the item's locals and starts the next item; false once none is left.
bool next_item(Vm& vm, LoopFrame& frame) {
  vm.locals.resize(frame.saved_locals);
  ++frame.position;
  return frame.position < frame_items(frame).size();
}

void finish(Vm& vm, Value result) {
  LoopFrame& frame = vm.frames.back();
  // Taken out before `close_frame`, since `frame` refers to the entry that call closes. The result
  // then lands on the outer stack, where the input list was.
  vm.stack = std::move(frame.saved_stack);
  vm.close_frame();
  vm.stack.push_back(std::move(result));
}

K map_continuation(Vm& vm, std::uint64_t pc) {
  LoopFrame& frame = vm.frames.back();
  if (!body_left_one_value(vm, frame)) return vm.fail_at(K::Malformed, pc);
  Value value = std::move(vm.stack.back());
  vm.stack.pop_back();
  // On failure the frame stays open and the error ends the run. Otherwise the next item sets `pc`
  // back to the body, or `finish` leaves the result.
  if (K k = collect(vm, frame, std::move(value)); k != K::None) return k;
  if (next_item(vm, frame)) return begin_iteration(vm);
  finish(vm, Value::list(std::move(frame.collected)));
  return K::None;
}

K filter_continuation(Vm& vm, std::uint64_t pc) {
  LoopFrame& frame = vm.frames.back();
  if (!body_left_one_value(vm, frame)) return vm.fail_at(K::Malformed, pc);
  const Value& verdict = vm.stack.back();
  if (!verdict.is_bool()) {
    return vm.fail_at(K::TypeMismatch, frame.pc, static_cast<std::uint8_t>(Opcode::Filter));
  }
  const bool keep = verdict.as_bool();
  vm.stack.pop_back();
  if (keep) {
    // The item is copied, because the source list is still needed for later items and may itself
    // become the result.
    if (K k = collect(vm, frame, frame_items(frame)[frame.position]); k != K::None) return k;
  }
  if (next_item(vm, frame)) return begin_iteration(vm);
  // Every item kept: the same shared list, not a copy.
  Value result = frame.collected.size() == frame_items(frame).size()
                     ? std::move(frame.list)
                     : Value::list(std::move(frame.collected));
  finish(vm, std::move(result));
  return K::None;
}

// The operand is the instruction index where the body ends; the body begins at the current `pc`.
K start(Vm& vm, const LinkedInstruction& ins, Opcode op) {
  const std::uint64_t end = ins.operand;
  if (!handlers::jump_allowed(vm, end)) return handlers::bad_jump(vm, ins, end);
  if (vm.stack.empty()) return handlers::underflow(vm, ins);
  if (!vm.stack.back().is_list()) return handlers::type_mismatch(vm, ins, op);
  Value list = std::move(vm.stack.back());
  vm.stack.pop_back();
  const std::size_t length = list.items().size();
  // An empty list skips the body, costs no step and is itself the result of both operations.
  if (length == 0) {
    vm.pc = end;
    vm.stack.push_back(std::move(list));
    return K::None;
  }
  LoopFrame frame;
  const bool is_map = op == Opcode::Map;
  // Map yields one value per item, so the final size is known; the cap avoids reserving more than
  // the step budget could fill.
  if (is_map) frame.collected.reserve(std::min<std::size_t>(length, EvalLimits::kListSteps));
  // The outer values are set aside, so the body can neither read nor pop them.
  frame.saved_stack = std::move(vm.stack);
  vm.stack = std::vector<Value>();
  vm.stack.reserve(16);
  frame.list = std::move(list);
  frame.continuation = is_map ? map_continuation : filter_continuation;
  frame.body_start = vm.pc;
  frame.end = end;
  // Recorded before `begin_iteration` pushes the item and index, so that `next_item` removes both.
  frame.saved_locals = vm.locals.size();
  frame.pc = ins.pc;
  vm.open_frame(std::move(frame));
  return begin_iteration(vm);
}

}  // namespace

namespace handlers {

EvalErrorKind map(Vm& vm, const LinkedInstruction& ins) {
  return start(vm, ins, Opcode::Map);
}

EvalErrorKind filter(Vm& vm, const LinkedInstruction& ins) {
  return start(vm, ins, Opcode::Filter);
}

}  // namespace handlers
}  // namespace telso
