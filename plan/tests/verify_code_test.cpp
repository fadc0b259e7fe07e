/*
 * Runs verify_code_range over small bodies and compares the exact error, with its position and
 * values, or the lack of one. Positions and jump targets count from the start of the body, not of
 * the code pool. Fixed cases cover operands, table indexes and jumps around Map bodies, and a last
 * test compares the jump rules with a naive scan on generated bodies. A separate test covers how a
 * module source can hide the copyText command.
 */
#include "plan/verify_code.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "plan/assembler.h"

namespace telso {
namespace {

using Op = Opcode;

struct BodyCase {
  const char* what;
  std::vector<uint8_t> body;
  std::string expected;  // "valid" or the CodeError text
};

Plan small_plan() {
  Plan plan;
  plan.strings = StringPool::from_texts({"a", "b"});
  plan.slots.resize(3);
  plan.resources.resize(3);
  plan.resource_pages.push_back({});
  // Only resource 1 has a pages row, so opcode 54 passes for resource 1 and fails for resource 0,
  // though both resources exist.
  plan.resource_pages.back().resource = 1;
  return plan;
}

std::string check(Plan& plan, const std::vector<uint8_t>& body) {
  plan.code = {0xEE};  // bodies do not start at the pool's start
  plan.code.insert(plan.code.end(), body.begin(), body.end());
  // The body starts at offset 1 of the pool, so a checker that mixed up pool and body offsets
  // would report positions one too high.
  auto e = verify_code_range(plan, 1, static_cast<uint32_t>(body.size()));
  return e ? to_string(*e) : "valid";
}

std::vector<uint8_t> jumping(Op op, uint32_t target, std::initializer_list<uint8_t> tail) {
  std::vector<uint8_t> body = {static_cast<uint8_t>(op), uint8_t(target), uint8_t(target >> 8),
                               uint8_t(target >> 16), uint8_t(target >> 24)};
  for (uint8_t b : tail) body.push_back(b);
  return body;
}

TEST(VerifyCode, Bodies) {
  const uint8_t R = 40, POP = 36, UNIT = 4;
  Assembler map_body;
  auto end = map_body.new_label();
  map_body.emit(Op::LoadSlot, {Operand::idx(0)}).jump(Op::Map, end);
  map_body.emit(Op::LoadItem, {Operand::u16(0)});
  map_body.place(end);
  map_body.ret();

  // Jump at 0 over a Map at 5 whose body is 10..12; the Map's target is 12.
  auto cross = [&](uint32_t jump_target) {
    // LoadItem takes bytes 10 to 12, so done lands on the Return at 13: a jump to 10 enters the
    // Map body, a jump to 13 skips all of it.
    Assembler a;
    auto done = a.new_label();
    // Written raw because the target is a chosen number, not a label; it must stay below 256, as
    // the upper bytes are zero.
    a.raw({static_cast<uint8_t>(Op::Jump), uint8_t(jump_target), 0, 0, 0});
    a.jump(Op::Map, done);
    a.emit(Op::LoadItem, {Operand::u16(0)});
    a.place(done);
    a.ret();
    return a.finish();
  };
  std::vector<uint8_t> nan_number = {0};
  uint64_t nan = 0x7ff8000000000000ull;
  for (int i = 0; i < 8; ++i) nan_number.push_back(uint8_t(nan >> (8 * i)));
  nan_number.push_back(R);

  // A Return earlier in the body is not enough: Return, Unit, Pop still fails, since the last
  // instruction must be the Return. A jump may land one past that Return, at 6 in a 6-byte body,
  // but not at 7.
  const BodyCase cases[] = {
      {"return", {R}, "valid"},
      {"empty", {}, "Empty"},
      {"cut number", {0, 1, 2, 3, 4}, "Truncated { pc: 0 }"},
      {"unknown opcode", {UNIT, 61, R}, "UnknownOpcode { pc: 1, byte: 61 }"},
      {"ends in pop", {R, UNIT, POP}, "NoReturn"},
      {"non-finite", nan_number, "NonFinite { pc: 0 }"},
      {"string id", {2, 2, 0, 0, 0, R}, "BadIndex { pc: 0, table: \"strings\", index: 2 }"},
      {"slot index", {6, 3, 0, 0, 0, R}, "BadIndex { pc: 0, table: \"slots\", index: 3 }"},
      {"builtin 63", {33, 63, R}, "BadEnum { pc: 0, name: \"Stdlib\", value: 63 }"},
      {"builtin 62", {33, 62, R}, "valid"},
      {"unpaged more",
       {54, 0, 0, 0, 0, R},
       "BadIndex { pc: 0, table: \"resource_pages\", index: 0 }"},
      {"paged more", {54, 1, 0, 0, 0, R}, "valid"},
      {"jump to itself", jumping(Op::Jump, 0, {R}), "BadJump { pc: 0, target: 0 }"},
      {"jump into an operand", jumping(Op::Jump, 7, {UNIT, 1, 0, R}),
       "BadJump { pc: 0, target: 7 }"},
      {"jump to the return", jumping(Op::Jump, 5, {R}), "valid"},
      {"jump to the end", jumping(Op::Jump, 6, {R}), "valid"},
      {"jump past the end", jumping(Op::Jump, 7, {R}), "BadJump { pc: 0, target: 7 }"},
      {"map body", map_body.finish(), "valid"},
      {"jump into a map body", cross(10), "BadJump { pc: 0, target: 10 }"},
      {"jump to a map's end", cross(13), "valid"},
  };
  for (const auto& c : cases) {
    Plan plan = small_plan();
    EXPECT_EQ(check(plan, c.body), c.expected) << c.what;
  }
}

TEST(VerifyCode, JumpOutOfMapBody) {
  Assembler a;
  auto done = a.new_label();
  auto out = a.new_label();
  a.jump(Op::Map, done);
  // The Map body is this jump alone, bytes 5 to 9; it aims at 11, beyond the Map's end at 10, and
  // so leaves the body.
  a.jump(Op::Jump, out);
  a.place(done);
  a.emit(Op::Unit);
  a.place(out);
  a.ret();
  Plan plan = small_plan();
  EXPECT_EQ(check(plan, a.finish()), "BadJump { pc: 5, target: 11 }");
}

TEST(VerifyCode, RangeOutsideThePool) {
  Plan plan = small_plan();
  plan.code = {40};
  EXPECT_EQ(to_string(*verify_code_range(plan, 1, 1)), "Truncated { pc: 0 }");
  // Start plus length wraps to 1 in 32 bits, so a careless sum would accept this range.
  EXPECT_EQ(to_string(*verify_code_range(plan, 0xFFFFFFFF, 2)), "Truncated { pc: 0 }");
}

TEST(CopyText, ModuleSourceNamedCopyTextHidesTheCommand) {
  Plan plan;
  plan.strings = StringPool::from_texts({"copyText"});
  EXPECT_TRUE(is_copy_text_command(plan, "copyText"));
  EXPECT_FALSE(is_copy_text_command(plan, "copytext"));
  // The source takes string 0, "copyText", as its name; the command gives way once the plan has
  // this source and a module.
  plan.sources.push_back({0, {}, 0});
  plan.modules.push_back({});
  EXPECT_FALSE(is_copy_text_command(plan, "copyText"));
}

}  // namespace
}  // namespace telso

namespace telso {
namespace {

// The jump rules written as plainly as possible, for bodies of Unit, Jump,
// Map and a final Return, to compare the checker against.
std::optional<CodeError> naive_jump_check(const std::vector<uint8_t>& body) {
  struct J {
    size_t pc;
    uint32_t target;
    bool map;
  };
  std::vector<J> jumps;
  std::vector<size_t> starts;
  // Reads four bytes after a Jump or Map without a bounds check, so the body must hold whole
  // instructions.
  for (size_t pc = 0; pc < body.size();) {
    starts.push_back(pc);
    auto op = static_cast<Opcode>(body[pc]);
    if (op == Opcode::Jump || op == Opcode::Map) {
      uint32_t t = body[pc + 1] | body[pc + 2] << 8 | body[pc + 3] << 16 | body[pc + 4] << 24;
      jumps.push_back({pc, t, op == Opcode::Map});
      pc += 5;
    } else {
      pc += 1;
    }
  }
  starts.push_back(body.size());
  // This pass finishes before the Map rules are applied, so a bad landing is reported ahead of a
  // crossing even when it comes later in the body.
  for (const J& j : jumps) {
    bool lands = std::find(starts.begin(), starts.end(), j.target) != starts.end();
    if (j.target <= j.pc || !lands) return CodeError::bad_jump(j.pc, j.target);
  }
  for (const J& n : jumps) {
    if (!n.map) continue;
    for (const J& j : jumps) {
      // Jumps at or before the Map may not land strictly inside its body, and jumps inside may not
      // land past its end; landing on the end is allowed both ways. With a Map at 5 ending at 13,
      // a jump from 0 to 10 is refused. A Map passes its own test, as its target is not below
      // itself.
      if (j.pc <= n.pc ? (n.pc < j.target && j.target < n.target)
                       : (j.pc < n.target && j.target > n.target)) {
        return CodeError::bad_jump(j.pc, j.target);
      }
    }
  }
  return std::nullopt;
}

TEST(VerifyCode, JumpRulesMatchAPlainScan) {
  uint64_t seed = 12345;
  auto next = [&](uint64_t n) {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    // Uses the high bits, since the low bits of such a generator repeat after short periods; the
    // fixed seed makes each run the same.
    return (seed >> 33) % n;
  };
  int mismatches = 0;
  for (int round = 0; round < 3000; ++round) {
    // Lay out instructions first, then aim each jump at a random start.
    size_t count = 2 + next(12);
    std::vector<int> kinds;
    std::vector<size_t> pcs;
    size_t pc = 0;
    for (size_t i = 0; i < count; ++i) {
      int kind = static_cast<int>(next(3));  // 0 Unit, 1 Jump, 2 Map
      kinds.push_back(kind);
      pcs.push_back(pc);
      pc += kind == 0 ? 1 : 5;
    }
    // This entry makes index count valid, the largest that i + 1 + next(count - i) can reach. pc
    // stays at the Return's offset from here on, so the loose targets, next(pc + 3), run from 0 to
    // one past the end of the body.
    pcs.push_back(pc);  // the final Return
    std::vector<uint8_t> body;
    for (size_t i = 0; i < count; ++i) {
      if (kinds[i] == 0) {
        body.push_back(static_cast<uint8_t>(Opcode::Unit));
        continue;
      }
      body.push_back(static_cast<uint8_t>(kinds[i] == 1 ? Opcode::Jump : Opcode::Map));
      // Mostly forward to an instruction start; sometimes anywhere.
      uint32_t target = next(8) == 0 ? static_cast<uint32_t>(next(pc + 3))
                                     : static_cast<uint32_t>(pcs[i + 1 + next(count - i)]);
      for (int k = 0; k < 4; ++k) body.push_back(static_cast<uint8_t>(target >> (8 * k)));
    }
    body.push_back(static_cast<uint8_t>(Opcode::Return));
    Plan plan;
    plan.code = body;
    auto got = verify_code_range(plan, 0, static_cast<uint32_t>(body.size()));
    auto want = naive_jump_check(body);
    if (got != want) ++mismatches;
    EXPECT_EQ(got, want) << "round " << round;
    if (mismatches > 3) break;
  }
}

}  // namespace
}  // namespace telso
