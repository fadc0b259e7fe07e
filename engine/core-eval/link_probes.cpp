/*
 * Answers questions about a plan, mostly by decoding its bytecode instruction by instruction. Both
 * code scans share one walker, which skips bodies already seen and stops calling its visitor at
 * the first yes. The copy command query does its cheap name checks first and walks the code last,
 * keeping the answer in the caller's byte. The other functions ask a route table or the entries'
 * own callbacks and read no code.
 */
#include "engine/core-eval/link_probes.h"

#include <set>

#include "plan/accessors.h"
#include "plan/opcode.h"
#include "plan/plan.h"
#include "plan/verify_code.h"

namespace telso {
namespace {

constexpr std::string_view kCopyText = "copyText";

// Calls `visit` with each instruction of each distinct body until it answers
// true; answers whether one did.
template <typename Visit>
bool any_instruction(const Plan& plan, Visit visit) {
  std::set<std::uint32_t> visited;
  bool found = false;
  for_each_code_range(plan, [&](std::uint32_t offset, std::uint32_t length) {
    // Bodies are told apart by offset alone. After a hit the remaining ranges are still
    // enumerated, but each returns here at once.
    if (found || length == 0 || !visited.insert(offset).second) return;
    const auto body = std::span<const std::uint8_t>(plan.code).subspan(offset, length);
    for (std::size_t pos = 0; pos < body.size();) {
      const DecodedInstruction d = decode_instruction(body, pos);
      if (!d.ok) support::fatal("validated instruction");
      if (visit(d.instruction)) {
        found = true;
        return;
      }
      pos = d.instruction.next;
    }
  });
  return found;
}

bool issues_copy_text(const Plan& plan) {
  // A plan whose string pool lacks the name cannot issue the command, so the walk is spared.
  if (!find_string(plan.strings, kCopyText)) return false;
  return any_instruction(plan, [&](const Instruction& ins) {
    if (ins.op == Opcode::Call && ins.operands[0] > 62) support::fatal("validated builtin id");
    if (ins.op != Opcode::Command) return false;
    const auto name = lookup_string(plan, static_cast<StringId>(ins.operands[0]));
    return name && is_copy_text_command(plan, *name);
  });
}

}  // namespace

bool copy_text_unissued(const Plan& plan, std::optional<std::string_view> name, bool skip,
                        std::uint8_t& cache) {
  if (!name) return false;
  const bool copy_command = is_copy_text_command(plan, *name);
  if (skip || !copy_command) return copy_command;
  // Any byte other than 0 or 1 means the code has not been walked yet.
  if (cache == 0 || cache == 1) return cache == 0;
  cache = issues_copy_text(plan) ? 1 : 0;
  return cache == 0;
}

bool launch_route_check(RouteTableLink& routes, const Value& slot) {
  return routes.router_from_slot(slot).has_value();
}

bool code_uses_load_index(const Plan& plan) {
  return any_instruction(plan, [](const Instruction& ins) { return ins.op == Opcode::LoadIndex; });
}

void collect_kind7_answers(std::span<const KindEntry> entries, std::vector<Value>& answers) {
  for (const KindEntry& entry : entries) {
    if (entry.kind != 7 || !entry.sixth) continue;
    if (std::optional<Value> answer = entry.sixth()) answers.push_back(std::move(*answer));
  }
}

}  // namespace telso
