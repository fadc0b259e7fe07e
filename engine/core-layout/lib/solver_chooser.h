// The solver chooser the driver gives the layout store: nodes the driver
// entered into the solver choice map are laid out by a compound-control
// solver around the solver of their context; every other node is left to
// the store (254).
#pragma once

#include <cstdint>
#include <memory>

#include "engine/core/borrow_cell.h"
#include "layout/api/solver.h"
#include "layout/api/solver_links.h"

namespace telso {

using SharedChoiceMap = std::shared_ptr<BorrowCell<SolverChoiceMap>>;

// The space a compound control's content is laid out in: a space of the
// compound form (no or a zero inline basis, a definite block availability,
// no fixed block size, an inline range ending at 0) loses its inline basis
// and gets a max-content block availability; `reset` tells whether it did.
struct CompoundSpace {
  Space space;
  bool reset = false;
};
CompoundSpace compound_content_space(const Space& space);

// Wraps the inner solver of a compound control: the space it was asked
// with, its children, the mode (255 the space kept, 2 the space reset) and
// how to build the inner solver again for a new space.
class CompoundControlSolver final : public Solver {
 public:
  static constexpr std::uint8_t kKept = 255;
  static constexpr std::uint8_t kReset = 2;

  CompoundControlSolver(Space asked, std::uint8_t mode, std::unique_ptr<Solver> inner,
                        SolverConstructor rebuild, NodeKey node);

  bool reconfigure(const SolverQuestion& question) override;
  SolverAnswer step(SolverContext& context, StepBudget& budget) override;

  const Space& asked() const { return asked_; }
  std::uint8_t mode() const { return mode_; }
  const std::vector<NodeKey>& children() const { return children_; }
  Solver& inner() { return *inner_; }

 private:
  Space asked_;
  std::vector<NodeKey> children_;
  std::uint8_t mode_;
  std::unique_ptr<Solver> inner_;
  SolverConstructor rebuild_;
  NodeKey node_;
};

// The store's chooser over the shared choice map, with the flex, grid and
// block constructors it picks from by the entry's context kind.
class ChoiceMapChooser final : public SolverChooser {
 public:
  ChoiceMapChooser(SharedChoiceMap map, SolverConstructor flex, SolverConstructor grid,
                   SolverConstructor block);
  ShortcutAnswer construct(const SolverQuestion& question, std::unique_ptr<Solver>& made) override;
  // Whether the chooser needs to be asked at all.
  bool any_entries() const;

 private:
  SharedChoiceMap map_;
  SolverConstructor flex_;
  SolverConstructor grid_;
  SolverConstructor block_;
};

// The store's links with the chooser asked first about every node while
// the choice map holds an entry; a node it does not handle goes to the
// constructor of its context as before.
SolverLinks links_with_chooser(const SolverLinks& links, std::shared_ptr<ChoiceMapChooser> chooser);

}  // namespace telso
