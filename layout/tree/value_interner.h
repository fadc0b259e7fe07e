// SharedValueInterner: a reference-counted table of shared immutable values (the
// exclusion lists floats hand to a block's children, and the second kind of
// value a space may name), one id per distinct value.
#pragma once

#include <cstdint>
#include <memory>

#include "layout/tree/id_table.h"
#include "layout/tree/paged_map.h"
#include "support/check.h"

namespace telso {

template <typename T>
class SharedValueInterner {
 public:
  struct Slot {
    std::shared_ptr<const T> value;
    std::uint64_t hash = 0;
    std::uint64_t references = 0;
  };

  // One more reference on an equal value, or a new id with 1.
  std::uint32_t intern(std::shared_ptr<const T> value, std::uint64_t hash) {
    const auto found = table_.find(hash, [&](std::uint32_t id) {
      const Slot* s = slots_.find(id);
      return s && *s->value == *value;
    });
    if (found) {
      ++slot(*found).references;
      return *found;
    }
    support::expect(next_ != 0xFFFF'FFFFu, "interner exhausted");
    const std::uint32_t id = next_++;
    slots_.write(id, Slot{std::move(value), hash, 1});
    table_.insert(hash, id);
    return id;
  }

  // Stops with "unknown interned value" on a vacant or unknown id.
  void retain(std::uint32_t id) { ++slot(id).references; }

  // One reference less; the last one vacates the slot. Answers whether it
  // was the last.
  bool release(std::uint32_t id) {
    Slot& s = slot(id);
    if (--s.references != 0) return false;
    const std::uint64_t hash = s.hash;
    slots_.take(id);
    table_.erase(hash, id);
    return true;
  }

  const T& read(std::uint32_t id, const char* unknown) const {
    const Slot* s = slots_.find(id);
    support::expect(s != nullptr, unknown);
    return *s->value;
  }
  std::uint64_t references(std::uint32_t id) const { return slot(id).references; }
  std::uint64_t live() const { return slots_.live(); }

 private:
  Slot& slot(std::uint32_t id) {
    Slot* s = slots_.find(id);
    support::expect(s != nullptr, "unknown interned value");
    return *s;
  }
  const Slot& slot(std::uint32_t id) const {
    const Slot* s = slots_.find(id);
    support::expect(s != nullptr, "unknown interned value");
    return *s;
  }

  PagedMap<Slot> slots_;
  IdTable table_;
  std::uint32_t next_ = 0;
};

}  // namespace telso
