// Vm: the machine record one evaluation (or one nested derive call) runs in,
// its iteration frames, and the entry points that create, run and drop it.
#pragma once

#include <cstdint>
#include <limits>
#include <vector>

#include "engine/core-eval/eval_budget.h"
#include "engine/core-eval/eval_host.h"
#include "plan/value.h"
#include "support/result.h"

namespace telso {

class Plan;
struct Vm;

using RunResult = support::Result<Value, EvalError>;

// An open Map or Filter: the run loop calls `continuation` each time the body
// reaches `end`.
struct LoopFrame {
  using Continuation = EvalErrorKind (*)(Vm& vm, std::uint64_t pc);

  std::vector<Value> collected;
  std::vector<Value> saved_stack;  // the caller's stack while the body runs on its own
  Value list;                      // the List being iterated
  Continuation continuation = nullptr;
  std::uint64_t body_start = 0;
  std::uint64_t end = 0;
  std::uint64_t saved_locals = 0;
  std::uint64_t pc = 0;  // source offset of the Map/Filter, named in every error of the iteration
  std::uint64_t nodes = 1;  // running totals of the result, the list itself counted
  std::uint64_t bytes = 0;
  std::uint64_t depth = 0;
  std::uint64_t position = 0;
};

struct Vm {
  // `frame_end` while no frame is open: no instruction index equals it.
  static constexpr std::uint64_t kNoFrame = std::numeric_limits<std::uint64_t>::max();

  Vm(const LinkedInstruction* code, std::uint64_t code_len, const Plan& plan, EvalHost& host,
     EvalBudget& budget, std::uint64_t derive_depth = 0, std::uint16_t scope_depth = 0)
      : code(code),
        code_len(code_len),
        plan(&plan),
        host(&host),
        budget(&budget),
        derive_depth(derive_depth),
        scope_depth(scope_depth) {
    stack.reserve(16);
  }
  Vm(const Vm&) = delete;
  Vm& operator=(const Vm&) = delete;

  std::vector<LoopFrame> frames;  // innermost last
  std::vector<Value> locals;
  std::vector<Value> stack;
  Value returned;  // the return register, filled by Return
  const LinkedInstruction* code;
  std::uint64_t code_len;
  const Plan* plan;
  EvalHost* host;
  EvalBudget* budget;
  std::uint64_t pc = 0;  // index of the next instruction
  std::uint64_t derive_depth;
  std::uint16_t scope_depth;
  std::uint64_t frame_end = kNoFrame;  // the innermost frame's end, kept beside the frames
  EvalError error;                     // the record of the failure a handler answered

  EvalErrorKind fail(EvalError e) {
    error = std::move(e);
    return error.kind;
  }
  EvalErrorKind fail_at(EvalErrorKind kind, std::uint64_t at, std::uint64_t detail = 0) {
    return fail(eval_error_at(kind, at, detail));
  }
  // The source offset of instruction `index`: one past the last instruction's
  // for an index at or past the end, 0 for empty code.
  std::uint64_t source_offset(std::uint64_t index) const {
    if (index < code_len) return code[index].pc;
    return code_len == 0 ? 0 : code[code_len - 1].pc + 1;
  }
  void open_frame(LoopFrame frame) {
    frames.push_back(std::move(frame));
    frame_end = frames.back().end;
  }
  void close_frame() {
    frames.pop_back();
    frame_end = frames.empty() ? kNoFrame : frames.back().end;
  }
};

// What the Return handler answers: the run loop ends with the return
// register. Never leaves the machine.
inline constexpr EvalErrorKind kReturned = static_cast<EvalErrorKind>(254);

// A top-level evaluation: a fresh machine and budget, run, dropped.
RunResult make_vm(const LinkedInstruction* code, std::uint64_t code_len, const Plan& plan,
                  EvalHost& host);
// A nested derive call sharing the caller's budget.
RunResult run_derive_body(const LinkedInstruction* code, std::uint64_t code_len, const Plan& plan,
                          EvalHost& host, EvalBudget& budget, std::uint64_t derive_depth,
                          std::uint16_t scope_depth);
// The run loop, for callers that build the machine themselves.
RunResult run_linked_code(Vm& vm);

}  // namespace telso
