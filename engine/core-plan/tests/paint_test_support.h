// Small helpers of the paint tests: style property ids by name, decoded test
// plans and a core call context.
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string_view>

#include "plan/decode.h"
#include "plan/property_registry.h"
#include "plan/testing/plan_builder.h"

namespace telso::paint_test {

inline std::uint16_t style_id(std::string_view name) {
  for (const RegistryEntry& e : style_registry()) {
    if (e.name == name) return static_cast<std::uint16_t>(e.key);
  }
  ADD_FAILURE() << "no style property " << name;
  return 0;
}

inline Plan decoded(const testing::PlanBuilder& b) {
  auto plan = decode_plan(b.bytes());
  if (!plan.ok()) ADD_FAILURE() << to_string(plan.error());
  return std::move(plan).value();
}

inline std::uint32_t bits(float f) {
  return std::bit_cast<std::uint32_t>(f);
}

}  // namespace telso::paint_test
