// The measure of a value against the value budgets, the JSON text of values,
// and the one bit pattern every NaN inside a value is given.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/core-eval/eval_error.h"
#include "plan/value.h"
#include "plan/value_json.h"
#include "support/result.h"

namespace telso {

struct ValueMeasure {
  std::uint64_t nodes = 0;
  std::uint64_t text_bytes = 0;
  std::uint64_t depth = 0;
  friend bool operator==(const ValueMeasure&, const ValueMeasure&) = default;
};

// Checks `value` against 16,777,216 nodes, 64 MiB of text bytes and 64 levels;
// the first budget exceeded fails with ValueTooLarge or ValueTooDeep at `pc`.
support::Result<ValueMeasure, EvalError> measure_value(const Value& value, std::uint64_t pc);

// Scalars measure without a walk; the machine asks this first on its hot paths.
inline bool is_flat_value(const Value& value) {
  return !value.is_list() && !value.is_record() && !value.is_optional();
}

inline constexpr std::uint64_t kCanonicalNanBits = 0x7FF8000000000000ull;

// Whether a NaN inside `value` has bits other than the canonical pattern.
bool value_has_noncanonical_nan(const Value& value);
// A copy of `value` whose NaNs all have the canonical pattern; parts without
// an odd NaN are shared, not copied.
Value canonicalize_value(const Value& value);

}  // namespace telso
