// Replaces the global allocation functions of a test program; the matching
// deletes are replaced too so that sanitizers see malloc paired with free.
#include "engine/core/slot/tests/failing_new.h"

#include <cstdlib>
#include <new>

namespace {

long budget = -1;  // allocations left before refusing; -1 never refuses

void* allocate(std::size_t size) {
  if (budget == 0) throw std::bad_alloc();
  if (budget > 0) --budget;
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

}  // namespace

namespace telso::testing {

RefuseAllocations::RefuseAllocations(long allowed) {
  budget = allowed;
}
RefuseAllocations::~RefuseAllocations() {
  budget = -1;
}

}  // namespace telso::testing

void* operator new(std::size_t size) {
  return allocate(size);
}
void* operator new[](std::size_t size) {
  return allocate(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return allocate(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return allocate(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete[](void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}
