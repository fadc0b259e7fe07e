// Conformance of Values to plan types, and admission into typed slots.
#pragma once

#include <cstdint>

#include "plan/plan.h"
#include "plan/value.h"

namespace telso {

// Type kinds of the `types` table.
enum class TypeKind : uint8_t {
  Number = 0,
  Bool = 1,
  Text = 2,
  Unit = 3,
  Option = 4,
  List = 5,
  Record = 6
};

// Whether `value` conforms to type row `type`; with `require_finite`,
// numbers (nested too) must be finite. Never fails loudly.
bool value_has_type(const Value& value, const Plan& plan, uint32_t type, bool require_finite);
inline bool value_has_type_loose(const Value& v, const Plan& plan, uint32_t type) {
  return value_has_type(v, plan, type, false);
}
inline bool value_has_type_finite(const Value& v, const Plan& plan, uint32_t type) {
  return value_has_type(v, plan, type, true);
}

// Number, Bool or Text.
bool type_is_scalar(const Plan& plan, uint32_t type);

enum class Admission : uint8_t { Admitted = 255, WrongType = 0, NonFinite = 1, TextTooLong = 2 };
Admission admit_slot_value(const Plan& plan, uint32_t type, const Value& value, bool loose);

}  // namespace telso
