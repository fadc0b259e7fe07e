// Result<T, E>: a value or an error, the way every fallible operation answers.
#pragma once

#include <type_traits>
#include <utility>
#include <variant>

#include "support/check.h"

namespace support {

template <typename E>
struct Err {
  E error;
};
// Lets Err{x} take its type from x.
template <typename E>
Err(E) -> Err<E>;

template <typename T, typename E>
class [[nodiscard]] Result {
 public:
  // Not explicit, so a function can return the bare value.
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  // Accepts an Err whose payload converts to E, so the returning code need not name the exact
  // error type. The fixed variant index keeps value and error apart even when T and E are the same
  // type.
  template <typename F, typename = std::enable_if_t<std::is_convertible_v<F, E>>>
  Result(Err<F> err) : v_(std::in_place_index<1>, E(std::move(err.error))) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & {
    expect(ok(), "result holds a value");
    return std::get<0>(v_);
  }
  const T& value() const& {
    expect(ok(), "result holds a value");
    return std::get<0>(v_);
  }
  // Moves the value out of an expiring Result. The variant's index stays 0, so ok() remains true
  // over the moved-from value.
  T&& value() && {
    expect(ok(), "result holds a value");
    return std::get<0>(std::move(v_));
  }
  const E& error() const& {
    expect(!ok(), "result holds an error");
    return std::get<1>(v_);
  }
  E&& error() && {
    expect(!ok(), "result holds an error");
    return std::get<1>(std::move(v_));
  }

  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

 private:
  std::variant<T, E> v_;
};

// Result of an operation that gives nothing on success.
struct Unit {
  friend bool operator==(Unit, Unit) { return true; }
};

// Success is returned as Unit{}.
template <typename E>
using Status = Result<Unit, E>;

}  // namespace support
