// A slot reported by name: its name and the JSON text of its value.
#pragma once

#include <cstdint>
#include <string>

#include "plan/plan.h"
#include "plan/value.h"

namespace telso {

struct SlotText {
  std::string name;
  std::string json;
  std::uint32_t reserved = 0;  // always 0; callers' records keep the word
};

// Stops on a slot past the slot table or a name outside the string pool.
SlotText string_text_owned(const Plan& plan, std::uint32_t slot, const Value& value);

}  // namespace telso
