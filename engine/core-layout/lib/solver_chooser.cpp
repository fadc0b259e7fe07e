/*
 * Puts a per-node override in front of the constructors held by a store's links. A wrapped link
 * offers each question to the chooser first, which looks the node up in the shared map and, on a
 * hit, returns two layers around a flex, grid or block solver: a block::CompoundControl inside and
 * a CompoundControlSolver outside. The outer layer keeps the constructor it was made with, so a
 * later reconfigure can build everything inside it again for a new space.
 */
#include "engine/core-layout/lib/solver_chooser.h"

#include <utility>

#include "layout/block/compound_control.h"

namespace telso {

// All four conditions must hold together. Inline basis 0 with a definite block of 6400, no fixed
// block and no inline range comes back without a basis and with reset true; the same space with
// basis 6400 comes back as given with reset false.
CompoundSpace compound_content_space(const Space& space) {
  const bool basis_zero = !space.inline_basis || *space.inline_basis == 0;
  const bool block_definite = space.block_available.kind == SpaceAvailable::Kind::Definite;
  const bool range_ends_at_zero = !space.inline_range || space.inline_range->second == 0;
  CompoundSpace out{space, false};
  if (basis_zero && block_definite && !space.fixed_block.present() && range_ends_at_zero) {
    out.space.inline_basis.reset();
    out.space.block_available = {SpaceAvailable::Kind::MaxContent, 0};
    out.reset = true;
  }
  return out;
}

namespace {

// A refused build becomes a solver that carries the error, so the result can be stored and stepped
// like a built one and callers need no error path.
std::unique_ptr<Solver> built_or_refusing(
    support::Result<std::unique_ptr<Solver>, LayoutRefusal> made) {
  if (made.ok()) return std::move(made.value());
  return std::make_unique<RefusingSolver>(made.error());
}

}  // namespace

CompoundControlSolver::CompoundControlSolver(Space asked, std::uint8_t mode,
                                             std::unique_ptr<Solver> inner,
                                             SolverConstructor rebuild, NodeKey node)
    : asked_(std::move(asked)),
      mode_(mode),
      inner_(std::move(inner)),
      rebuild_(std::move(rebuild)),
      node_(node) {}

// Returns true even when the rebuild is refused, because the refusal is then held as the inner
// solver. asked_ records the space as it came in, while the inner solver gets the reshaped one.
bool CompoundControlSolver::reconfigure(const SolverQuestion& question) {
  SolverQuestion inner_question = question;
  const CompoundSpace content = compound_content_space(question.space);
  inner_question.space = content.space;
  inner_question.node = node_;
  inner_ = built_or_refusing(rebuild_(inner_question));
  asked_ = question.space;
  mode_ = content.reset ? kReset : kKept;
  children_.clear();
  return true;
}

SolverAnswer CompoundControlSolver::step(SolverContext& context, StepBudget& budget) {
  return inner_->step(context, budget);
}

ChoiceMapChooser::ChoiceMapChooser(SharedChoiceMap map, SolverConstructor flex,
                                   SolverConstructor grid, SolverConstructor block)
    : map_(std::move(map)),
      flex_(std::move(flex)),
      grid_(std::move(grid)),
      block_(std::move(block)) {}

bool ChoiceMapChooser::any_entries() const {
  return !map_->borrow()->empty();
}

ShortcutAnswer ChoiceMapChooser::construct(const SolverQuestion& question,
                                           std::unique_ptr<Solver>& made) {
  std::optional<SolverChoice> entry;
  {
    // The entry is copied out inside this block so that the borrow of the map has ended before any
    // solver constructor runs.
    auto map = map_->borrow();
    auto it = map->find(question.node);
    if (it != map->end()) entry = it->second;
  }
  if (!entry) return {};
  // Context kinds other than 1 and 2 fall to block. The lambda below copies the constructor this
  // reference names, so it stays usable after the chooser is gone.
  const SolverConstructor& kind = entry->context_kind == 1   ? flex_
                                  : entry->context_kind == 2 ? grid_
                                                             : block_;
  // The control's own checks and baseline around the solver of its kind.
  // A measuring control builds its inner solver itself, for the measuring
  // question where it measures.
  SolverConstructor chosen = [kind, measuring = entry->measuring](const SolverQuestion& q)
      -> support::Result<std::unique_ptr<Solver>, LayoutRefusal> {
    if (measuring)
      return std::unique_ptr<Solver>(std::make_unique<block::CompoundControl>(q, true, kind));
    auto built = kind(q);
    if (!built.ok()) return built;
    return std::unique_ptr<Solver>(
        std::make_unique<block::CompoundControl>(q, std::move(built.value()), kind));
  };
  SolverQuestion inner = question;
  bool reset = false;
  if (entry->compound) {
    const CompoundSpace content = compound_content_space(question.space);
    inner.space = content.space;
    reset = content.reset;
  }
  // The outer solver gets the original space and chosen, not the bare kind, so a rebuild restores
  // the CompoundControl layer too. A refused build still counts as handled, so the node does not
  // fall back to its own constructor.
  made = std::make_unique<CompoundControlSolver>(
      question.space, reset ? CompoundControlSolver::kReset : CompoundControlSolver::kKept,
      built_or_refusing(chosen(inner)), chosen, question.node);
  return {ShortcutAnswer::kHandled, {}, 0};
}

SolverLinks links_with_chooser(const SolverLinks& links,
                               std::shared_ptr<ChoiceMapChooser> chooser) {
  SolverLinks out;
  for (std::size_t i = 0; i < links.constructors.size(); ++i) {
    // Each lambda owns a copy of the original constructor and a share of the chooser, so the new
    // links do not depend on the lifetime of the old ones. The map is checked at every question,
    // which lets entries added later take effect.
    out.constructors[i] = [own = links.constructors[i], chooser](const SolverQuestion& question)
        -> support::Result<std::unique_ptr<Solver>, LayoutRefusal> {
      if (chooser->any_entries()) {
        std::unique_ptr<Solver> made;
        if (chooser->construct(question, made).code == ShortcutAnswer::kHandled) return made;
      }
      return own(question);
    };
  }
  return out;
}

}  // namespace telso
