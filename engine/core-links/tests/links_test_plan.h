// The plan the links tests run through the generator: the rich test plan and
// a few bodies of its own, a chain of derives that only forward to the next,
// a body with forward jumps and Ne, and one with a builtin call.
#pragma once

#include "plan/assembler.h"
#include "plan/testing/rich_plan.h"

namespace telso::links_testing {

// Derives from kFirstAlias on: ten forwarders to the next, then a number.
inline constexpr std::uint32_t kAliasCount = 10;

inline std::uint32_t first_alias(const testing::PlanBuilder& b) {
  return static_cast<std::uint32_t>(b.tables.derives.size()) - kAliasCount - 2;
}

inline testing::PlanBuilder links_test_plan() {
  using Op = Opcode;
  testing::PlanBuilder b = testing::rich_plan();
  auto& derives = b.tables.derives;
  const auto first = static_cast<std::uint32_t>(derives.size());
  for (std::uint32_t i = 0; i < kAliasCount; ++i) {
    const CodeRange body =
        i + 1 < kAliasCount
            ? b.body(Assembler().emit(Op::LoadDerive, {Operand::idx(first + i + 1)}).ret())
            : b.constant_body(5);
    derives.push_back({b.text("alias" + std::to_string(i)), 0, body, std::nullopt, false});
  }
  // counter != 1 ? counter : 7
  Assembler branch;
  const auto otherwise = branch.new_label();
  const auto done = branch.new_label();
  branch.emit(Op::LoadSlot, {Operand::idx(2)})
      .number(1)
      .emit(Op::Ne)
      .jump(Op::JumpIfFalse, otherwise)
      .emit(Op::LoadSlot, {Operand::idx(2)})
      .jump(Op::Jump, done);
  branch.place(otherwise);
  branch.number(7);
  branch.place(done);
  branch.ret();
  derives.push_back({b.text("branch"), 0, b.body(std::move(branch)), std::nullopt, false});
  // floor(counter)
  derives.push_back({b.text("floored"), 0,
                     b.body(Assembler()
                                .emit(Op::LoadSlot, {Operand::idx(2)})
                                .emit(Op::Call, {Operand::enumeration(5)})
                                .ret()),
                     std::nullopt, false});
  return b;
}

}  // namespace telso::links_testing
