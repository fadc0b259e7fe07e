// Loop-heavy plan code in the bytecode machine beside the same work in Lua 5.4
// (Debian's lua5.4, a child process timed from outside): arithmetic and
// comparisons over a counted loop, building a list of 10^5 items, and a Map
// and a Filter over it.
//
// Plan code has no backward jumps: its loops are Map and Filter over a list,
// and one evaluation may take 65,536 list steps. Every workload here is
// 10^5 items; the machine's loops run as two evaluations of 50,000 items.
// Lua's time per repetition is (time of a run with R repetitions - time of
// a run with none) / R, so process start and the setup of the input table
// are not counted.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "engine/core-eval/link_body.h"
#include "engine/core-eval/vm.h"
#include "plan/assembler.h"
#include "plan/plan.h"
#include "support/check.h"

// POSIX leaves this declaration to the program. It is handed to posix_spawnp so that the Lua
// process runs with this process's environment.
extern char** environ;

namespace telso {
namespace {

// The Lua script has its own n = 100000; the two must change together, or the two sides no longer
// do the same work.
constexpr std::size_t kItems = 100'000;
constexpr std::size_t kHalf = kItems / 2;
constexpr int kLuaRepetitions = 20;

// Slot 0 holds the first half of the items, slot 1 the second; everything
// else is refused.
class ListHost final : public EvalHost {
 public:
  // Set once by Machine and handed out by read_slot; a run does not change them.
  Value halves[2];

  support::Result<std::optional<Value>, EvalError> cached_derive(const Plan&, std::uint32_t,
                                                                 std::uint64_t pc,
                                                                 std::uint32_t) override {
    return refuse(pc);
  }
  // This call carries no program counter, so its error is placed at 0.
  EvalResult read_router() override { return refuse(0); }
  void reset_notice() override {}
  std::optional<double> now() override { return std::nullopt; }
  EvalResult geometry(std::uint32_t, bool, const Value&, std::uint64_t pc) override {
    return refuse(pc);
  }
  EvalResult read_slot(std::uint32_t slot, std::uint64_t pc) override {
    if (slot > 1) return refuse(pc);
    return halves[slot];
  }
  EvalResult derive_value(std::uint32_t, std::uint64_t pc) override { return refuse(pc); }
  EvalResult query_resource(std::uint32_t, std::uint8_t, std::uint64_t pc) override {
    return refuse(pc);
  }
  std::shared_ptr<const LinkedCode> derive_body(std::uint32_t) override { return nullptr; }
  ScopeDepth scope_depth(bool, std::uint32_t) override { return {}; }
  EvalResult read_param(std::uint16_t, std::uint64_t pc) override { return refuse(pc); }
  EvalResult read_index(std::uint16_t, std::uint64_t pc) override { return refuse(pc); }
  EvalResult read_bound(std::uint16_t, std::uint64_t pc) override { return refuse(pc); }
  EvalResult read_item(std::uint16_t, std::uint64_t pc) override { return refuse(pc); }
  EvalStatus write_slot(std::uint32_t, Value, std::uint64_t pc) override {
    return support::Err{eval_error_at(EvalErrorKind::Malformed, pc)};
  }
  EvalStatus resource_command(std::uint32_t, std::uint8_t, std::uint64_t pc) override {
    return support::Err{eval_error_at(EvalErrorKind::Malformed, pc)};
  }
  EvalResult query_mutation(std::uint32_t, std::uint8_t, std::uint64_t pc) override {
    return refuse(pc);
  }
  EvalResult resource_failure(std::uint32_t, std::uint64_t pc) override { return refuse(pc); }
  EvalResult mutation_failure(std::uint32_t, std::uint64_t pc) override { return refuse(pc); }
  EvalStatus send(std::uint32_t, std::uint32_t, std::vector<Value>, std::uint64_t pc) override {
    return support::Err{eval_error_at(EvalErrorKind::Malformed, pc)};
  }
  EvalStatus command(std::uint32_t, std::vector<Value>, std::uint64_t pc) override {
    return support::Err{eval_error_at(EvalErrorKind::Malformed, pc)};
  }
  // The route is dropped and success reported, unlike the slot write above, which answers with an
  // error.
  EvalStatus write_router(Value) override { return support::Unit{}; }
  std::set<std::uint32_t>* slot_reads() override { return nullptr; }
  RouteTableLink* route_table() override { return nullptr; }
  void router_error(std::string_view, std::string_view) override {}

 private:
  // Returns the bare Err instead of a full result, so one helper serves overrides whose success
  // types differ, such as EvalResult and the optional value of cached_derive.
  static support::Err<EvalError> refuse(std::uint64_t pc) {
    return support::Err{eval_error_at(EvalErrorKind::Malformed, pc)};
  }
};

// Counts from from + 1, so numbers(50000, 50000) holds 50001 to 100000. The two halves together
// are the same 1 to 100000 that the Lua script puts in its table.
Value numbers(std::size_t from, std::size_t count) {
  std::vector<Value> items;
  items.reserve(count);
  for (std::size_t i = 0; i < count; ++i) items.push_back(Value::number(double(from + i + 1)));
  return Value::list(std::move(items));
}

// Owns the plan and the host that a run needs. The plan gets two slots to match the two lists the
// host can answer for, since the loop bodies load slot 0 or slot 1.
struct Machine {
  Plan plan;
  ListHost host;
  Machine() {
    plan.slots.resize(2);
    host.halves[0] = numbers(0, kHalf);
    host.halves[1] = numbers(kHalf, kHalf);
  }
};

// Takes the assembler's finished code, so the caller emits the whole body, its return included,
// before coming here.
LinkedCode link(const Plan& plan, Assembler& a) {
  auto linked = link_body(plan, a.finish());
  support::expect(linked.ok(), "a benchmark body links");
  return std::move(linked).value();
}

// `op` over slot `slot`'s list with `body` inside, then Return.
template <class Body>
LinkedCode loop_over(const Plan& plan, std::uint32_t slot, Opcode op, Body body) {
  Assembler a;
  // Puts the list in place first, as the loop instruction that follows works on it.
  a.emit(Opcode::LoadSlot, {Operand::idx(slot)});
  auto end = a.new_label();
  // The loop opcode carries the end label the way a jump does: the label marks where the body
  // stops and where the code after the loop goes on. It is placed only after the body is emitted,
  // when that position is known.
  a.jump(op, end);
  body(a);
  a.place(end);
  a.ret();
  return link(plan, a);
}

// In the loop bodies below, local 0 is the item and local 1 its index.
Operand local(std::uint16_t i) {
  return Operand::u16(i);
}

// x * 3 + 1 < i, and x - i >= 0 too: keeps nothing, so only the loop is measured.
void arithmetic_body(Assembler& a) {
  a.emit(Opcode::LoadLocal, {local(0)}).number(3).emit(Opcode::Mul).number(1).emit(Opcode::Add);
  a.emit(Opcode::LoadLocal, {local(1)}).emit(Opcode::Lt);
  a.emit(Opcode::LoadLocal, {local(0)}).emit(Opcode::LoadLocal, {local(1)}).emit(Opcode::Sub);
  // Traced with x = 5 and i = 4: 16 < 4 is false, 1 >= 0 is true, so Eq gives false, and two Nots
  // leave it false. Compared with the constant false that gives true, and the last Not makes it
  // false, so Filter drops the item.
  a.number(0).emit(Opcode::Ge).emit(Opcode::Eq).emit(Opcode::Not).emit(Opcode::Not);
  a.emit(Opcode::Bool, {Operand::u8(0)}).emit(Opcode::Eq).emit(Opcode::Not);
}
// Leaves one value, which becomes the item of the new list: 7 gives 14.
void double_body(Assembler& a) {
  a.emit(Opcode::LoadLocal, {local(0)}).number(2).emit(Opcode::Mul);
}
// 8 leaves remainder 0 and is kept, 7 leaves 1 and is dropped; each half therefore keeps 25,000 of
// its 50,000 items.
void even_body(Assembler& a) {
  a.emit(Opcode::LoadLocal, {local(0)}).number(2).emit(Opcode::Rem).number(0).emit(Opcode::Eq);
}

void run_halves(benchmark::State& state, Opcode op, void (*body)(Assembler&)) {
  Machine m;
  // Assembled and linked before the loop, so the timed part holds evaluation and nothing of code
  // generation. One iteration runs both halves, and so covers all 100,000 items.
  const LinkedCode codes[2] = {loop_over(m.plan, 0, op, body), loop_over(m.plan, 1, op, body)};
  for (auto _ : state) {
    for (const LinkedCode& code : codes) {
      // What comes back is the result of the evaluation itself, so this call is the work being
      // timed.
      RunResult r = make_vm(code.instructions.data(), code.instructions.size(), m.plan, m.host);
      support::expect(r.ok(), "a benchmark run answers");
      benchmark::DoNotOptimize(r);
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kItems));
}

void BM_MachineArithmetic(benchmark::State& state) {
  run_halves(state, Opcode::Filter, arithmetic_body);
}
// Uses no Map or Filter and reads no slot, so it needs no split into halves: one straight body
// pushes the numbers and gathers them into a list.
void BM_MachineBuildList(benchmark::State& state) {
  Machine m;
  Assembler a;
  // Emits one constant per item, 1 to 100000, at assembly time; the body has no loop.
  for (std::size_t i = 0; i < kItems; ++i) a.number(double(i + 1));
  // The count needs a 32-bit operand, as 100,000 does not fit in 16 bits.
  a.emit(Opcode::List, {Operand::u32(kItems)}).ret();
  const LinkedCode code = link(m.plan, a);
  for (auto _ : state) {
    RunResult r = make_vm(code.instructions.data(), code.instructions.size(), m.plan, m.host);
    support::expect(r.ok(), "a benchmark run answers");
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kItems));
}
void BM_MachineMap(benchmark::State& state) {
  run_halves(state, Opcode::Map, double_body);
}
void BM_MachineFilter(benchmark::State& state) {
  run_halves(state, Opcode::Filter, even_body);
}

// The same four workloads; the input table is built before the timed part.
constexpr const char* kLuaScript = R"lua(
local work, reps, n = arg[1], tonumber(arg[2]), 100000
local t = {}
for i = 1, n do t[i] = i end
local sink = 0
for rep = 1, reps do
  if work == "arithmetic" then
    local kept = 0
    for i = 1, n do
      local x = t[i]
      local a = x * 3 + 1 < i
      local b = x - i >= 0
      if not (not not (a == b) == false) then kept = kept + 1 end
    end
    sink = sink + kept
  elseif work == "build" then
    local r = {}
    for i = 1, n do r[i] = i end
    sink = sink + #r
  elseif work == "map" then
    local r = {}
    for i = 1, #t do r[i] = t[i] * 2 end
    sink = sink + #r
  elseif work == "filter" then
    local r, k = {}, 0
    for i = 1, #t do if t[i] % 2 == 0 then k = k + 1; r[k] = t[i] end end
    sink = sink + k
  end
end
io.write(sink, "\n")
)lua";

// The file is written on the first call and its path reused after that. The process id in the name
// keeps benchmark processes running side by side from overwriting each other's script.
std::string lua_script_path() {
  static const std::string path = [] {
    auto p = std::filesystem::temp_directory_path() /
             ("eval_machine_bench_" + std::to_string(getpid()) + ".lua");
    // The stream is a temporary, closed at the end of this statement, so the text is on file
    // before lua5.4 is told to read it.
    std::ofstream(p) << kLuaScript;
    return p.string();
  }();
  return path;
}

// Wall seconds of one lua5.4 run, its output discarded.
double time_lua(const char* work, int reps) {
  // Fetched before the clock starts, so writing the script is not timed. Both strings need names
  // because argv points into their buffers until the spawn is done.
  const std::string script = lua_script_path();
  const std::string count = std::to_string(reps);
  char* argv[] = {const_cast<char*>("lua5.4"), const_cast<char*>(script.c_str()),
                  const_cast<char*>(work), const_cast<char*>(count.c_str()), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Descriptor 1 of the child goes to /dev/null, which keeps the script's printed sum out of the
  // benchmark report.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  // posix_spawnp searches PATH and returns the error number itself, 0 for success, instead of
  // setting errno.
  support::expect(posix_spawnp(&pid, "lua5.4", &actions, nullptr, argv, environ) == 0,
                  "lua5.4 starts (apt-get install lua5.4)");
  int status = 0;
  // Blocks until the child ends, so the span covers the whole Lua process, from its start to its
  // exit.
  waitpid(pid, &status, 0);
  const auto end = std::chrono::steady_clock::now();
  posix_spawn_file_actions_destroy(&actions);
  // A script that failed early would look fast, so a run counts only if it exited normally with
  // status 0.
  support::expect(WIFEXITED(status) && WEXITSTATUS(status) == 0, "lua5.4 runs the script");
  return std::chrono::duration<double>(end - start).count();
}

void run_lua(benchmark::State& state, const char* work) {
  std::vector<double> empty;
  for (int i = 0; i < 5; ++i) empty.push_back(time_lua(work, 0));
  std::sort(empty.begin(), empty.end());
  // The median of five sorted runs, so one slow start does not shift the base. These runs have
  // zero repetitions and cover process start and building the input table.
  const double base = empty[2];
  for (auto _ : state) {
    const double t = time_lua(work, kLuaRepetitions);
    // With a base of 0.010 s and a run of 0.050 s, the reported time is 0.040 / 20 = 2 ms. Noise
    // can put a run below the base; the clamp keeps the time from going negative.
    state.SetIterationTime(std::max(0.0, t - base) / kLuaRepetitions);
  }
  // The reported time is that of one repetition, so an iteration counts 100,000 items, not the 20
  // times as many that Lua went through.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kItems));
}

// The name must match a branch of the script exactly; one that matches none would time an empty
// loop without an error.
void BM_LuaArithmetic(benchmark::State& state) {
  run_lua(state, "arithmetic");
}
void BM_LuaBuildList(benchmark::State& state) {
  run_lua(state, "build");
}
void BM_LuaMap(benchmark::State& state) {
  run_lua(state, "map");
}
void BM_LuaFilter(benchmark::State& state) {
  run_lua(state, "filter");
}

BENCHMARK(BM_MachineArithmetic)->Unit(benchmark::kMicrosecond);
// Manual time makes the library use what run_lua reports instead of its own clock, which would
// include process start. The iteration count is fixed because an iteration starts a whole process.
BENCHMARK(BM_LuaArithmetic)->UseManualTime()->Iterations(10)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MachineBuildList)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LuaBuildList)->UseManualTime()->Iterations(10)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MachineMap)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LuaMap)->UseManualTime()->Iterations(10)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MachineFilter)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LuaFilter)->UseManualTime()->Iterations(10)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace telso

BENCHMARK_MAIN();
