/*
 * Pairs a slot's name, looked up through the plan's tables, with its value written as JSON.
 */
#include "plan/links/slot_text.h"

#include "engine/core-eval/value_measure.h"
#include "plan/accessors.h"

namespace telso {

SlotText string_text_owned(const Plan& plan, std::uint32_t slot, const Value& value) {
  SlotText out;
  value_to_json(value, out.json);
  out.name = plan_string(plan, row_at(plan.slots, slot).name);
  return out;
}

}  // namespace telso
