/*
 * Checks that SolverLinks::with() links the block and flex slots and that the other six slots
 * listed here refuse with their own name.
 */
#include "layout/api/solver_links.h"

#include <gtest/gtest.h>

namespace telso {
namespace {

TEST(SolverLinks, OnlyBlockAndFlexAreLinked) {
  int made = 0;
  // It counts its calls and answers with a null solver, since ok() is what the test reads.
  auto none =
      [&made](const SolverQuestion&) -> support::Result<std::unique_ptr<Solver>, LayoutRefusal> {
    ++made;
    return std::unique_ptr<Solver>();
  };
  const SolverLinks links = SolverLinks::with(none, none);
  EXPECT_TRUE(links.make(SolverLinks::Slot::Block, {}).ok());
  EXPECT_TRUE(links.make(SolverLinks::Slot::Flex, {}).ok());
  EXPECT_EQ(made, 2);
  struct Case {
    SolverLinks::Slot slot;
    std::string_view name;
  };
  for (const Case& c :
       {Case{SolverLinks::Slot::Grid, "grid"}, Case{SolverLinks::Slot::Table, "table"},
        Case{SolverLinks::Slot::Sticky, "sticky"}, Case{SolverLinks::Slot::Columns, "columns"},
        Case{SolverLinks::Slot::Shapes, "shapes"}, Case{SolverLinks::Slot::Balance, "balance"}}) {
    auto made_solver = links.make(c.slot, {});
    ASSERT_FALSE(made_solver.ok()) << c.name;
    EXPECT_EQ(made_solver.error().tag, LayoutRefusal::Tag::UnlinkedSolver);
    EXPECT_EQ(made_solver.error().text, c.name);
  }
  // The count is still 2, so no refused slot fell through to a linked constructor.
  EXPECT_EQ(made, 2);
}

}  // namespace
}  // namespace telso
