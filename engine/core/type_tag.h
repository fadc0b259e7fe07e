// TypeTag: the identity of a concrete type behind an interface, for checked
// downcasts of type-erased objects (layout drivers, data books, host
// contexts, kept rows).
#pragma once

#include <compare>
#include <cstdint>

namespace telso {

// Two tags are equal exactly when they name the same type. The identity is
// the address of one static object per type, so it is unique in the process
// and costs nothing to compare; it is never written anywhere.
class TypeTag {
 public:
  template <typename T>
  static TypeTag of() {
    static const char anchor = 0;
    return TypeTag(&anchor);
  }

  friend bool operator==(TypeTag, TypeTag) = default;

 private:
  explicit TypeTag(const void* anchor) : anchor_(anchor) {}
  const void* anchor_;
};

// Implemented by objects that are handed around behind a base and recovered
// by `downcast`.
class Typed {
 public:
  virtual ~Typed() = default;
  virtual TypeTag type_tag() const = 0;
};

// The object as T when its tag names T, else null.
template <typename T>
T* downcast(Typed* object) {
  if (object == nullptr || !(object->type_tag() == TypeTag::of<T>())) return nullptr;
  return static_cast<T*>(object);
}
template <typename T>
const T* downcast(const Typed* object) {
  if (object == nullptr || !(object->type_tag() == TypeTag::of<T>())) return nullptr;
  return static_cast<const T*>(object);
}

}  // namespace telso
