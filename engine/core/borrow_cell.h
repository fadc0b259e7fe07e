// BorrowCell<T>: a value shared inside one thread whose readers and writer
// must never overlap; a conflicting borrow is a broken invariant.
#pragma once

#include <cstdint>
#include <utility>

#include "support/check.h"

namespace telso {

// Any number of readers or one writer at a time. Re-entering a cell for
// writing while it is borrowed (the typography cell during a flush, the list
// forest during a property write) means the caller's bookkeeping is wrong,
// so it stops with "already borrowed" rather than handing out aliasing
// references.
template <typename T>
class BorrowCell {
 public:
  class [[nodiscard]] Ref {
   public:
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    Ref(Ref&& other) noexcept : cell_(std::exchange(other.cell_, nullptr)) {}
    ~Ref() {
      if (cell_) --cell_->readers_;
    }
    const T& operator*() const { return cell_->value_; }
    const T* operator->() const { return &cell_->value_; }

   private:
    friend class BorrowCell;
    explicit Ref(const BorrowCell* cell) : cell_(cell) {}
    const BorrowCell* cell_;
  };

  class [[nodiscard]] RefMut {
   public:
    RefMut(const RefMut&) = delete;
    RefMut& operator=(const RefMut&) = delete;
    RefMut(RefMut&& other) noexcept : cell_(std::exchange(other.cell_, nullptr)) {}
    ~RefMut() {
      if (cell_) cell_->writing_ = false;
    }
    T& operator*() const { return cell_->value_; }
    T* operator->() const { return &cell_->value_; }

   private:
    friend class BorrowCell;
    explicit RefMut(BorrowCell* cell) : cell_(cell) {}
    BorrowCell* cell_;
  };

  template <typename... Args>
  explicit BorrowCell(Args&&... args) : value_(std::forward<Args>(args)...) {}
  BorrowCell(const BorrowCell&) = delete;
  BorrowCell& operator=(const BorrowCell&) = delete;

  Ref borrow() const {
    support::expect(!writing_, "already mutably borrowed");
    ++readers_;
    return Ref(this);
  }
  RefMut borrow_mut() {
    support::expect(!writing_ && readers_ == 0, "already borrowed");
    writing_ = true;
    return RefMut(this);
  }
  bool is_borrowed() const { return writing_ || readers_ != 0; }

 private:
  T value_;
  mutable std::uint32_t readers_ = 0;
  bool writing_ = false;
};

}  // namespace telso
