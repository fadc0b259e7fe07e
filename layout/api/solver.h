// Solver: the protocol between the layout pass and the formatting solvers
// (block, flex, compound control, leaf, refusing): questions, answers,
// shortcuts and the eight solver operations.
#pragma once

#include <cstdint>
#include <memory>

#include "layout/api/ids.h"
#include "layout/api/layout_refusal.h"

namespace telso {

struct SolverQuestion {
  NodeKey node;
  SpaceId space = 0;
  std::uint8_t context = 0;  // the formatting context kind
};

struct SolverContext;
struct AnswerSlot;

struct StepBudget {
  std::uint32_t remaining = 0;
};

// 255: a solver was made; 254: not handled; otherwise the refusal.
struct ShortcutAnswer {
  static constexpr std::uint8_t kHandled = 255;
  static constexpr std::uint8_t kNotHandled = 254;
  std::uint8_t code = kNotHandled;
  LayoutRefusal refusal;
  FragmentId fragment = 0;
};

struct SolverAnswer {
  enum class Tag : std::uint8_t {
    AskFirst = 0,
    AskSecond = 1,
    AskThird = 2,
    Pending = 3,
    // Text runs of the box must be shaped before the solver can go on; only
    // the layout pass's text shaper answers it.
    Shape = 4,
    Resumed = 5,
    Done = 6,
    Refused = 7,
  };
  Tag tag = Tag::Pending;
  SolverQuestion question;  // Ask*
  FragmentId fragment = 0;  // Done
  LayoutRefusal refusal;    // Refused
};

// Slots in order, 1-based.
class Solver {
 public:
  enum class Op : std::uint8_t {
    RecordReuse = 1,
    ResumeFrom = 2,
    ResetForPool = 3,
    Reconfigure = 4,
    Shortcut = 5,
    SupportsSimpleInline = 6,
    SimpleInline = 7,
    Step = 8,
  };
  virtual ~Solver() = default;
  virtual void record_reuse(SolverContext&) {}
  virtual bool resume_from(SolverContext&) { return false; }
  virtual bool reset_for_pool() { return false; }
  virtual bool reconfigure(const SolverQuestion&) { return false; }
  virtual ShortcutAnswer shortcut(SolverContext&) { return {}; }
  virtual bool supports_simple_inline() { return false; }
  virtual ShortcutAnswer simple_inline(SolverContext&) { return {}; }
  virtual SolverAnswer step(SolverContext& context, StepBudget& budget) = 0;
};

// Holds one refusal and answers it on every step.
class RefusingSolver final : public Solver {
 public:
  explicit RefusingSolver(LayoutRefusal refusal) : refusal_(refusal) {}
  SolverAnswer step(SolverContext&, StepBudget&) override {
    SolverAnswer a;
    a.tag = SolverAnswer::Tag::Refused;
    a.refusal = refusal_;
    return a;
  }

 private:
  LayoutRefusal refusal_;
};

// Optional: makes a solver for the questions it serves.
class SolverChooser {
 public:
  virtual ~SolverChooser() = default;
  virtual ShortcutAnswer construct(const SolverQuestion& question,
                                   std::unique_ptr<Solver>& made) = 0;
};

}  // namespace telso
