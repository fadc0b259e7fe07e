// The last result of a mutation with the sequence number of the attempt that
// gave it, and the guard that keeps an older attempt's result from replacing
// a newer one.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>

#include "plan/value.h"

namespace telso {

struct NewestValue {
  std::optional<Value> value;
  std::uint64_t sequence = 0;
};

// With the guard on, a result of an older attempt than the one stored is
// dropped (false); otherwise it replaces the stored one (true).
inline bool store_if_newer(NewestValue& slot, bool guard, std::uint64_t sequence, Value value) {
  if (guard && sequence < slot.sequence) return false;
  slot.sequence = sequence;
  slot.value = std::move(value);
  return true;
}

}  // namespace telso
