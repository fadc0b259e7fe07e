// Fuzz target: every linked builtin on arguments read from the input (numbers from their bits,
// UTF-8 texts, lists of both, Bools and units), checking the calling convention: a failure
// leaves the arguments, a success leaves one result within the value budget.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "engine/core-eval/value_measure.h"
#include "engine/core-eval/vm.h"
#include "engine/skeleton/fakes/fake_eval_host.h"
#include "engine/stdlib/builtin_table.h"
#include "plan/plan.h"
#include "support/unicode.h"

namespace {

struct Reader {
  const uint8_t* data;
  size_t size;
  size_t pos = 0;

  bool empty() const { return pos >= size; }
  uint8_t byte() { return pos < size ? data[pos++] : 0; }
  double number() {
    uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits = bits << 8 | byte();
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
  }
  std::string_view text() {
    const size_t n = std::min<size_t>(byte(), size - std::min(pos, size));
    std::string_view s(reinterpret_cast<const char*>(data) + pos, n);
    pos += n;
    return support::is_valid_utf8(s) ? s : std::string_view("\xF0\x9F\x98\x80");
  }
  // A small literal number often enough to hit the builtins' ranges.
  double small() { return static_cast<double>(static_cast<int8_t>(byte())); }

  telso::Value value(int depth = 0) {
    switch (byte() % 8) {
      case 0:
        return telso::Value::number(number());
      case 1:
        return telso::Value::number(small());
      case 2:
      case 3:
        return telso::Value::text(text());
      case 4:
        return telso::Value::boolean(byte() & 1);
      case 5:
      case 6: {
        std::vector<telso::Value> items;
        const int n = byte() % 6;
        for (int i = 0; i < n && depth < 3; ++i) items.push_back(value(depth + 1));
        return telso::Value::list(std::move(items));
      }
      default:
        return telso::Value::unit();
    }
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader in{data, size};
  const uint8_t id = in.byte() % telso::kBuiltinCount;
  const telso::BuiltinLink link = telso::stdlib_builtins()[id];
  if (!link.handler) return 0;
  telso::Plan plan;
  telso::fakes::FakeEvalHost host;
  host.clock = 5.0;
  telso::EvalBudget budget;
  budget.list_steps = in.byte() & 1 ? 65'530 : 0;
  telso::Vm vm(nullptr, 0, plan, host, budget);
  // Sometimes one value short, to reach the arity check.
  const size_t count = link.arity - ((in.byte() & 15) == 0 && link.arity > 0 ? 1 : 0);
  for (size_t i = 0; i < count; ++i) vm.stack.push_back(in.value());
  telso::LinkedInstruction ins;
  ins.handler = link.handler;
  ins.pc = 3;
  ins.operand = link.arity;
  const telso::EvalErrorKind kind = link.handler(vm, ins);
  if (kind != telso::EvalErrorKind::None) {
    if (vm.stack.size() != count || vm.error.kind != kind) std::abort();
    return 0;
  }
  if (vm.stack.size() != 1) std::abort();
  if (!telso::measure_value(vm.stack.back(), 0).ok()) std::abort();
  const telso::Value& result = vm.stack.back();
  if (result.is_text() && !support::is_valid_utf8(result.as_text())) std::abort();
  return 0;
}
