// Scope: what a region, component or row instance binds (its item or bound
// value, its position, its own slots and derives), shared by the hosts and
// child scopes that see it, and the walks over a chain of scopes.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/rc.h"
#include "plan/value.h"

namespace telso {

// Derive values that an instance computed for itself: one per derive from
// `first` on.
struct DeriveBlock {
  std::uint32_t first = 0;
  Rc<std::vector<Value>> values;

  bool covers(std::uint32_t derive) const {
    return derive >= first && values && derive - first < values->size();
  }
};

// Scopes belong to one session and are shared without atomics; dropping the
// last holder releases the parent chain, the values, the slots and the
// derive block with it.
struct Scope {
  std::optional<std::uint64_t> index;   // present: the scope stands for a list item
  std::string name;                     // the instance's path
  std::optional<std::uint32_t> own_id;  // the number of the region whose instance made it
  std::optional<Value> value;           // the item with an index, else the bound value
  Rc<Scope> parent;
  std::map<std::uint32_t, Value> slots;  // slots the instance defines for itself
  std::optional<DeriveBlock> derives;
};

// The three scope reads of plan code.
enum class ScopePart : std::uint8_t { Index, Bound, Item };

// What a scope's fields name: an index (a present index), a bound value (a
// value without index) or an item (a value with an index). None when the
// scope does not bind the part asked for.
inline std::optional<Value> read_scope_part(ScopePart part,
                                            const std::optional<std::uint64_t>& index,
                                            const Value* value) {
  switch (part) {
    case ScopePart::Index:
      if (index) return Value::number(static_cast<double>(*index));
      return std::nullopt;
    case ScopePart::Bound:
      if (value != nullptr && !index) return *value;
      return std::nullopt;
    case ScopePart::Item:
      if (value != nullptr && index) return *value;
      return std::nullopt;
  }
  return std::nullopt;
}

// The scope `level` parents out from `innermost` (level 0 is the innermost
// itself); null past the end of the chain.
inline const Scope* scope_at_level(const Scope* innermost, std::uint32_t level) {
  const Scope* scope = innermost;
  for (std::uint32_t i = 0; scope != nullptr && i < level; ++i) scope = scope->parent.get();
  return scope;
}

// The first value of `slot` from the innermost scope outwards.
inline const Value* find_scope_slot(const Scope* innermost, std::uint32_t slot) {
  for (const Scope* scope = innermost; scope != nullptr; scope = scope->parent.get()) {
    auto it = scope->slots.find(slot);
    if (it != scope->slots.end()) return &it->second;
  }
  return nullptr;
}

// The value of `derive` from the first scope, innermost outwards, whose
// derive block covers it.
inline const Value* find_scope_derive(const Scope* innermost, std::uint32_t derive) {
  for (const Scope* scope = innermost; scope != nullptr; scope = scope->parent.get()) {
    if (scope->derives && scope->derives->covers(derive))
      return &(*scope->derives->values)[derive - scope->derives->first];
  }
  return nullptr;
}

}  // namespace telso
