// Rc<T>: a single-threaded shared record with a plain holder count.
#pragma once

#include <cstdint>
#include <limits>
#include <utility>

#include "support/check.h"

namespace telso {

// Session state is used on one thread only, so holder counts are plain
// numbers; std::shared_ptr would pay for atomics and hide the count that
// copy-on-write decisions rest on.
template <typename T>
class Rc {
 public:
  Rc() = default;
  Rc(std::nullptr_t) {}

  template <typename... Args>
  static Rc make(Args&&... args) {
    Rc r;
    r.box_ = new Box{1, T{std::forward<Args>(args)...}};
    return r;
  }

  Rc(const Rc& other) : box_(other.box_) { retain(); }
  Rc(Rc&& other) noexcept : box_(std::exchange(other.box_, nullptr)) {}
  Rc& operator=(const Rc& other) {
    if (box_ != other.box_) {
      Rc copy(other);
      swap(copy);
    }
    return *this;
  }
  Rc& operator=(Rc&& other) noexcept {
    if (this != &other) {
      Rc old(std::move(*this));
      box_ = std::exchange(other.box_, nullptr);
    }
    return *this;
  }
  ~Rc() { reset(); }

  void reset() {
    Box* b = std::exchange(box_, nullptr);
    if (b != nullptr && --b->holders == 0) delete b;
  }
  void swap(Rc& other) noexcept { std::swap(box_, other.box_); }

  explicit operator bool() const { return box_ != nullptr; }
  std::uint64_t holders() const { return box_ == nullptr ? 0 : box_->holders; }
  bool unique() const { return holders() == 1; }

  T* get() const { return box_ == nullptr ? nullptr : &box_->value; }
  T& operator*() const {
    support::expect(box_ != nullptr, "a present shared record");
    return box_->value;
  }
  T* operator->() const { return &**this; }

  friend bool operator==(const Rc& a, const Rc& b) { return a.box_ == b.box_; }

 private:
  struct Box {
    std::uint64_t holders;
    T value;
  };

  void retain() {
    if (box_ == nullptr) return;
    support::expect(box_->holders != std::numeric_limits<std::uint64_t>::max(),
                    "live directory references");
    ++box_->holders;
  }

  Box* box_ = nullptr;
};

}  // namespace telso
