// Plans with font stacks for the theme value tests and the literal fuzzer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "plan/plan.h"

namespace telso::testing {

// A stack member: a generic family code 1..8, or a named family (code 0).
struct StackMember {
  uint8_t generic = 0;
  std::optional<uint32_t> family;
};
inline StackMember generic_member(uint8_t code) {
  return {code, std::nullopt};
}
inline StackMember named_member(uint32_t family) {
  return {0, family};
}

// A plan holding only these families and stacks.
inline Plan font_stack_plan(const std::vector<std::string>& families,
                            const std::vector<std::vector<StackMember>>& stacks) {
  Plan plan;
  plan.strings = StringPool::from_texts(families);
  for (uint32_t i = 0; i < families.size(); ++i) plan.families.push_back({i, {0, 0}});
  for (const auto& stack : stacks) {
    plan.stacks.push_back({RowRange{static_cast<uint32_t>(plan.stack_members.size()),
                                    static_cast<uint32_t>(stack.size())}});
    for (const StackMember& m : stack) plan.stack_members.push_back({m.generic, m.family});
  }
  return plan;
}

// The eight generic stacks, then: 8 Inter + sans-serif, 9 Body, 10 serif +
// Body, 11 "Odd, Name" + serif, 12 the family named "sans-serif".
inline Plan font_stack_plan() {
  std::vector<std::vector<StackMember>> stacks;
  for (uint8_t code = 1; code <= 8; ++code) stacks.push_back({generic_member(code)});
  stacks.push_back({named_member(0), generic_member(3)});
  stacks.push_back({named_member(1)});
  stacks.push_back({generic_member(5), named_member(1)});
  stacks.push_back({named_member(2), generic_member(5)});
  stacks.push_back({named_member(3)});
  return font_stack_plan({"Inter", "Body", "Odd, Name", "sans-serif", "Lonely"}, stacks);
}

}  // namespace telso::testing
