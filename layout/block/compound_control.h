// CompoundControl: the solver of a button or a like control whose own box
// holds a label and other parts laid out together. It refuses the control
// configurations the engine does not lay out, sizes a measuring control to
// its content (laid out first at max-content, then at min-content when that
// does not fit) and gives a fragment without a baseline one at its content
// box's bottom; everything else its inner solver does.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "layout/api/solver.h"
#include "layout/api/solver_links.h"

namespace telso::block {

class CompoundControl final : public Solver {
 public:
  // No measuring pending; measuring at max-content; at min-content.
  static constexpr std::int32_t kFinal = -1;
  static constexpr std::int32_t kMaxContent = 2;
  static constexpr std::int32_t kMinContent = 1;

  // `factory` builds the inner solver for a question (the constructor of
  // the control's context kind, bound to its node). A measuring control
  // asked a layout question with a definite inline availability, no fixed
  // inline size and no fragmentation word first measures itself.
  CompoundControl(const SolverQuestion& question, bool measuring, SolverConstructor factory);
  // A control that does not measure itself, around `inner`, already built
  // by `factory` for `question`.
  CompoundControl(const SolverQuestion& question, std::unique_ptr<Solver> inner,
                  SolverConstructor factory);

  SolverAnswer step(SolverContext& context, StepBudget& budget) override;

  std::int32_t phase() const { return phase_; }
  const std::vector<std::int32_t>& measured() const { return measured_; }

 private:
  // The refusal of a configuration the engine does not lay out, if any.
  std::optional<LayoutRefusal> check_environment(TreeView& tree) const;
  void build(const SolverQuestion& question);
  SolverAnswer with_baseline(SolverContext& context, const SolverAnswer& done);
  SolverAnswer measured_pass(SolverContext& context, FragmentId fragment);

  SolverQuestion question_;
  std::vector<std::int32_t> measured_;
  std::int32_t phase_ = kFinal;
  std::unique_ptr<Solver> inner_;
  SolverConstructor factory_;
  // The question the inner solver answers, for the fragment it replaces.
  SolverQuestion inner_question_;
  bool checks_passed_ = false;
};

}  // namespace telso::block
