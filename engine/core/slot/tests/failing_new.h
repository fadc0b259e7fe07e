// A test switch that makes the global operator new refuse after a number of
// allocations, to reach the code paths of refused memory.
#pragma once

namespace telso::testing {

// While alive, the first `allowed` allocations succeed and every later one
// throws std::bad_alloc.
class RefuseAllocations {
 public:
  explicit RefuseAllocations(long allowed = 0);
  ~RefuseAllocations();
  RefuseAllocations(const RefuseAllocations&) = delete;
  RefuseAllocations& operator=(const RefuseAllocations&) = delete;
};

}  // namespace telso::testing
