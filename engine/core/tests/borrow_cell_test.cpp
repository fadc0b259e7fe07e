/*
 * Checks the rule that a cell has either several readers or one writer at a time. A guard's borrow
 * ends with its scope, and a conflicting borrow kills the process.
 */
#include "engine/core/borrow_cell.h"

#include <gtest/gtest.h>

namespace telso {
namespace {

TEST(BorrowCell, ReadersShareAndWriterIsAlone) {
  BorrowCell<int> cell(1);
  {
    auto a = cell.borrow();
    auto b = cell.borrow();
    EXPECT_EQ(*a + *b, 2);
    EXPECT_TRUE(cell.is_borrowed());
  }
  {
    // Both readers must be gone by now, or this call would stop the test.
    auto w = cell.borrow_mut();
    *w = 5;
  }
  EXPECT_FALSE(cell.is_borrowed());
  EXPECT_EQ(*cell.borrow(), 5);
}

TEST(BorrowCellDeathTest, ConflictingBorrowsStop) {
  BorrowCell<int> cell(0);
  EXPECT_DEATH(
      {
        auto w = cell.borrow_mut();
        auto again = cell.borrow_mut();
      },
      "already borrowed");
  EXPECT_DEATH(
      {
        auto r = cell.borrow();
        auto w = cell.borrow_mut();
      },
      "already borrowed");
  EXPECT_DEATH(
      {
        auto w = cell.borrow_mut();
        auto r = cell.borrow();
      },
      "already mutably borrowed");
}

}  // namespace
}  // namespace telso
