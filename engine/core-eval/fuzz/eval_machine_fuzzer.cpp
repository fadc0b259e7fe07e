// Assembles two bodies from the input (a top-level body and the body of a
// derive it may call), keeps them only when the plan check accepts them,
// links and runs them against a fake host. Whatever the bodies do, the run
// ends without a crash, and a value it returns is within the value budgets.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/core-eval/link_body.h"
#include "engine/core-eval/value_measure.h"
#include "engine/core-eval/vm.h"
#include "engine/skeleton/fakes/fake_eval_host.h"
#include "engine/stdlib/builtin_table.h"
#include "plan/opcode.h"
#include "plan/plan.h"
#include "plan/verify_code.h"
#include "support/check.h"

namespace telso {
namespace {

constexpr std::size_t kMaxInput = 512;

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool empty() const { return at_ >= size_; }
  std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

struct Step {
  Opcode op;
  std::uint64_t operands[3];
};

std::uint64_t operand_for(const OperandSpec& spec, Input& in) {
  switch (spec.kind) {
    case OperandKind::U8:
      return in.byte() % 3;
    case OperandKind::U16:
      return in.byte() % 6;
    case OperandKind::U32:
      return in.byte() % 5;  // counts; jump distances are fixed up below
    case OperandKind::F64: {
      static constexpr double kNumbers[] = {0, 1, -1, 2, 0.5, 1e300, -0.0, 65536};
      double d = kNumbers[in.byte() % 8];
      std::uint64_t bits;
      std::memcpy(&bits, &d, sizeof bits);
      return bits;
    }
    case OperandKind::Str:
      return in.byte() % 9;  // one past the pool
    case OperandKind::Enum:
      return in.byte() % 63;
    case OperandKind::Idx:
      return in.byte() % 4;  // one past the tables
  }
  return 0;
}

bool is_target(Opcode op) {
  return op == Opcode::Jump || op == Opcode::JumpIfFalse || op == Opcode::JumpIfNone ||
         op == Opcode::Map || op == Opcode::Filter;
}

// Appends one body of up to `limit` steps to the plan's code pool, ended by
// Return; jump targets land on a later instruction or the end.
CodeRange assemble(Input& in, std::size_t limit, std::vector<std::uint8_t>& code) {
  std::vector<Step> steps;
  std::vector<std::uint8_t> distances;
  while (!in.empty() && steps.size() < limit) {
    const std::uint8_t b = in.byte();
    if (b == 0xff) break;  // the end of this body
    Step s{static_cast<Opcode>(b % kOpcodeCount), {0, 0, 0}};
    const OperandLayout& layout = operand_layout(s.op);
    for (std::size_t i = 0; i < layout.count; ++i)
      s.operands[i] = operand_for(layout.operands[i], in);
    distances.push_back(is_target(s.op) ? 1 + in.byte() % 8 : 0);
    steps.push_back(s);
  }
  steps.push_back({Opcode::Return, {0, 0, 0}});
  distances.push_back(0);
  std::vector<std::size_t> starts;
  std::size_t pos = 0;
  for (const Step& s : steps) {
    starts.push_back(pos);
    pos += 1;
    for (const OperandSpec& spec : operand_layout(s.op).view()) pos += operand_width(spec.kind);
  }
  starts.push_back(pos);
  const std::size_t offset = code.size();
  for (std::size_t i = 0; i < steps.size(); ++i) {
    Step s = steps[i];
    if (distances[i]) s.operands[0] = starts[std::min(i + distances[i], steps.size())];
    code.push_back(static_cast<std::uint8_t>(s.op));
    const OperandLayout& layout = operand_layout(s.op);
    for (std::size_t k = 0; k < layout.count; ++k) {
      const std::size_t width = operand_width(layout.operands[k].kind);
      for (std::size_t j = 0; j < width; ++j)
        code.push_back(static_cast<std::uint8_t>(s.operands[k] >> (8 * j)));
    }
  }
  return CodeRange{static_cast<std::uint32_t>(offset),
                   static_cast<std::uint32_t>(code.size() - offset)};
}

Value numbers(std::size_t n) {
  std::vector<Value> items;
  for (std::size_t i = 0; i < n; ++i) items.push_back(Value::number(static_cast<double>(i)));
  return Value::list(std::move(items));
}

Plan fuzz_plan() {
  Plan plan;
  plan.strings =
      StringPool::from_texts({"a", "twenty bytes of text", "{\"l\":0}", "{\"o\":0}",
                              "{\"r\":[[\"x\",0],[\"y\",{\"l\":0}]]}", "k", "\U00010000", "[1,"});
  plan.slots.resize(3);
  plan.slots[2].owner = 1;
  plan.derives.resize(3);
  plan.derives[1].owner = 0;
  plan.resources.resize(3);
  plan.mutations.resize(3);
  TypeRow pair;
  pair.fields = RowRange{0, 2};
  plan.types = {pair, TypeRow{}, pair};
  plan.types[1].fields = RowRange{0, 1};
  return plan;
}

}  // namespace
}  // namespace telso

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace telso;
  Input in(data, std::min(size, kMaxInput));
  Plan plan = fuzz_plan();
  const CodeRange top = assemble(in, 96, plan.code);
  const CodeRange derive = assemble(in, 48, plan.code);
  plan.derives[0].body = derive;
  plan.derives[1].body = derive;
  if (verify_code_range(plan, top.offset, top.length)) return 0;
  const bool derive_valid = !verify_code_range(plan, derive.offset, derive.length);

  auto link = [&](CodeRange r) {
    return link_body(plan, std::span<const std::uint8_t>(plan.code.data() + r.offset, r.length),
                     stdlib_builtins());
  };
  auto linked = link(top);
  if (!linked.ok()) return 0;  // a Call of a builtin without a handler

  fakes::FakeEvalHost host;
  host.depth_answer = {true, 1};
  host.slots[0] = numbers(6);
  host.slots[1] = Value::list({Value::text("a"), Value::text("twenty bytes of text")});
  host.slots[2] = Value::record({Value::number(1), Value::some(numbers(2))});
  host.params[0] = Value::some(Value::text("p"));
  for (std::uint16_t level = 0; level < 3; ++level) {
    host.items[level] = numbers(level + 1);
    host.bounds[level] = Value::none();
    host.indexes[level] = Value::number(level);
  }
  host.resources[{0, 0}] = numbers(3);
  host.resources[{1, 1}] = Value::boolean(true);
  if (derive_valid) {
    if (auto body = link(derive); body.ok()) {
      auto shared = std::make_shared<const LinkedCode>(std::move(body).value());
      host.bodies[0] = shared;
      host.bodies[1] = shared;
    }
  }
  EvalBudget budget;
  RunResult result = [&] {
    Vm vm(linked->instructions.data(), linked->instructions.size(), plan, host, budget);
    return run_linked_code(vm);
  }();
  // A count may pass its limit by the one step that is refused, never more.
  support::expect(budget.list_steps <= EvalLimits::kListSteps + 1, "list steps within the budget");
  support::expect(budget.derive_calls <= EvalLimits::kDeriveCalls + 1,
                  "derive calls within the budget");
  if (result.ok()) {
    support::expect(measure_value(result.value(), 0).ok(), "a returned value within the budgets");
    std::string json;
    value_to_json(result.value(), json);
  } else {
    support::expect(result.error().kind != EvalErrorKind::None, "a failed run names its failure");
  }
  return 0;
}
