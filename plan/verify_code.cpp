/*
 * Checks a bytecode body before it is run, and searches action bodies for the copyText command.
 * verify_code_range first decodes the body from start to end, checking operands and collecting
 * jumps and instruction starts, and only then judges the jumps, since a forward target is not yet
 * known when its jump is read. The first problem found is returned, with positions counted from
 * the body's start. action_uses_copy_text decodes again with decode_instruction and treats a
 * failure there as fatal, so its bodies must have passed the check.
 */
#include "plan/verify_code.h"

#include <algorithm>
#include <bit>
#include <vector>

#include "plan/accessors.h"
#include "plan/opcode.h"

namespace telso {
namespace {

// The U32 operand of these opcodes is a position in the body; for Map and Filter it is the end of
// their nested body.
bool is_jump(Opcode op) {
  return op == Opcode::Jump || op == Opcode::JumpIfFalse || op == Opcode::JumpIfNone ||
         op == Opcode::Map || op == Opcode::Filter;
}

bool needs_page(Opcode op) {
  // Depends on the numbering of Opcode: every opcode between these two, both included, counts as
  // needing a page.
  auto b = static_cast<uint8_t>(op);
  return b >= static_cast<uint8_t>(Opcode::MoreResource) &&
         b <= static_cast<uint8_t>(Opcode::FailureMoreResource);
}

bool resource_is_paged(const Plan& plan, uint32_t resource) {
  const auto& pages = plan.resource_pages;
  // The binary search needs resource_pages sorted by resource.
  auto it = std::lower_bound(pages.begin(), pages.end(), resource,
                             [](const ResourcePageRow& p, uint32_t r) { return p.resource < r; });
  return it != pages.end() && it->resource == resource;
}

struct Jump {
  size_t pc;
  uint32_t target;
};

}  // namespace

std::optional<uint8_t> enumeration_max(std::string_view name) {
  struct Range {
    std::string_view name;
    uint8_t max;
  };
  // Each max is the highest accepted value, not a count: TypeKind runs from 0 to 6. A new
  // enumerator is rejected in bytecode until its max is raised here.
  static constexpr Range kRanges[] = {
      {"ActivatePolicy", 3},  {"BindingKind", 1},     {"EventKind", 91},
      {"MutationMode", 2},    {"PaintPolicy", 1},     {"RegionKind", 2},
      {"RenderPolicy", 3},    {"RouteParamKind", 4},  {"RoutePresentation", 3},
      {"StackMemberKind", 8}, {"SurfaceArgsMode", 1}, {"TypeKind", 6},
      {"Stdlib", 62},
  };
  for (const auto& r : kRanges) {
    if (r.name == name) return r.max;
  }
  return std::nullopt;
}

std::optional<CodeError> verify_code_range(const Plan& plan, uint32_t offset, uint32_t length) {
  // Added in 64 bits because a 32-bit sum could wrap: 0xFFFFFFF0 + 0x20 would become 0x10 and pass
  // as a small range.
  if (uint64_t{offset} + length > 0xFFFFFFFFull || uint64_t{offset} + length > plan.code.size()) {
    return CodeError::truncated(0);
  }
  if (length == 0) return CodeError::empty();
  std::span<const uint8_t> body(plan.code.data() + offset, length);

  std::vector<Jump> jumps;
  std::vector<Jump> nested;
  std::vector<size_t> starts;  // every instruction start, then the body's end
  size_t pc = 0;
  Opcode last = Opcode::Return;
  while (pc < body.size()) {
    uint8_t byte = body[pc];
    if (!is_opcode(byte)) return CodeError::unknown_opcode(pc, byte);
    auto op = static_cast<Opcode>(byte);
    starts.push_back(pc);
    size_t pos = pc + 1;
    for (const OperandSpec& spec : operand_layout(op).view()) {
      size_t width = operand_width(spec.kind);
      // pos never exceeds body.size(), so the subtraction cannot wrap.
      if (body.size() - pos < width) return CodeError::truncated(pc);
      uint64_t v = 0;
      // Operands are little-endian: the bytes 34 12 give 0x1234.
      for (size_t k = 0; k < width; ++k) v |= uint64_t{body[pos + k]} << (8 * k);
      pos += width;
      switch (spec.kind) {
        case OperandKind::U8:
        case OperandKind::U16:
          break;
        case OperandKind::U32:
          // In other opcodes a U32 is a plain number, and any value is accepted.
          if (is_jump(op)) {
            jumps.push_back({pc, static_cast<uint32_t>(v)});
            if (op == Opcode::Map || op == Opcode::Filter) {
              nested.push_back({pc, static_cast<uint32_t>(v)});
            }
          }
          break;
        case OperandKind::F64: {
          // An exponent of all ones is infinity or NaN.
          if (((v >> 52) & 0x7ff) == 0x7ff) return CodeError::non_finite(pc);
          break;
        }
        case OperandKind::Str:
          if (v >= plan.strings.count()) {
            return CodeError::bad_index(pc, "strings", static_cast<uint32_t>(v));
          }
          break;
        case OperandKind::Enum: {
          auto max = enumeration_max(spec.names);
          // An enumeration name missing from the table is also an error, so an operand cannot go
          // unchecked.
          if (!max || v > *max) return CodeError::bad_enum(pc, spec.names, static_cast<uint8_t>(v));
          break;
        }
        case OperandKind::Idx: {
          auto index = static_cast<uint32_t>(v);
          if (index >= row_count(plan, spec.table)) {
            return CodeError::bad_index(pc, plan_table_name(spec.table), index);
          }
          // An existing resource is not enough for the paging opcodes; it also needs a row in
          // resource_pages.
          if (needs_page(op) && !resource_is_paged(plan, index)) {
            return CodeError::bad_index(pc, "resource_pages", index);
          }
          break;
        }
      }
    }
    last = op;
    pc = pos;
  }
  // The body is not empty, so last holds its final opcode rather than the initial value.
  if (last != Opcode::Return) return CodeError::no_return();
  starts.push_back(body.size());

  for (const Jump& j : jumps) {
    // A jump to itself or backwards is refused, so these jumps cannot form a loop.
    bool forward = j.target > j.pc;
    // starts was filled in rising order, as the search requires. A target in the middle of an
    // instruction is not found.
    bool lands = std::binary_search(starts.begin(), starts.end(), size_t{j.target});
    if (!forward || !lands) return CodeError::bad_jump(j.pc, j.target);
  }
  if (nested.empty()) return std::nullopt;
  // Jumps are recorded in pc order. For a nested body (s, e) only two groups
  // can break it: jumps from at or before s landing strictly inside, found
  // among the jumps sorted by target, and jumps from inside leaving past e,
  // found by pc. Every jump of the first group precedes every jump of the
  // second, so the first offender is the same as in a scan of all jumps.
  std::vector<size_t> by_target(jumps.size());
  for (size_t i = 0; i < jumps.size(); ++i) by_target[i] = i;
  // Sorts indices rather than jumps, because the pc order of jumps is still needed for the second
  // search and for picking the earliest offender.
  std::stable_sort(by_target.begin(), by_target.end(),
                   [&](size_t a, size_t b) { return jumps[a].target < jumps[b].target; });
  // Example: for a Map at 10 with target 30, a jump from 4 to 20 or from 15 to 40 is refused,
  // while 4 to 10, 4 to 30 and 15 to 30 are accepted.
  for (const Jump& n : nested) {
    const size_t s = n.pc;
    const size_t e = n.target;
    auto first_inside = std::upper_bound(by_target.begin(), by_target.end(), s,
                                         [&](size_t v, size_t i) { return v < jumps[i].target; });
    std::optional<size_t> landing;
    for (auto it = first_inside; it != by_target.end() && jumps[*it].target < e; ++it) {
      // The lowest index is the lowest pc, whatever order the targets come in. The Map's own jump
      // does not count, as its target is e itself.
      if (jumps[*it].pc <= s && (!landing || *it < *landing)) landing = *it;
    }
    if (landing) return CodeError::bad_jump(jumps[*landing].pc, jumps[*landing].target);
    auto from = std::upper_bound(jumps.begin(), jumps.end(), s,
                                 [](size_t v, const Jump& j) { return v < j.pc; });
    for (auto it = from; it != jumps.end() && it->pc < e; ++it) {
      if (it->target > e) return CodeError::bad_jump(it->pc, it->target);
    }
  }
  return std::nullopt;
}

bool is_copy_text_command(const Plan& plan, std::string_view name) {
  // Compared first, so the modules are scanned only for this one name.
  if (!text_equals(name, "copyText")) return false;
  for (const ModuleRow& m : plan.modules) {
    if (text_equals(plan_string(plan, row_at(plan.sources, m.source).name), name)) return false;
  }
  return true;
}

bool action_uses_copy_text(std::set<uint32_t>& visited, const Plan& plan, uint32_t action) {
  // An action seen before gives false whatever its body holds, so that answer does not mean it
  // lacks the command.
  if (!visited.insert(action).second) return false;
  CodeRange body = row_at(plan.actions, action).body;
  // The body scanned is the one the forwarding resolves to, which can differ from the action's
  // own.
  body = resolve_derive_forwarding(plan, body).body;
  auto bytes = row_range(plan.code, body.offset, body.length);
  bool uses = false;
  for (size_t pos = 0; pos < bytes.size();) {
    auto d = decode_instruction(bytes, pos);
    if (!d.ok) support::fatal("validated instruction");
    const Instruction& ins = d.instruction;
    // The same limit as the Stdlib entry of enumeration_max; the two must change together.
    if (ins.op == Opcode::Call && ins.operands[0] > 62) support::fatal("validated builtin id");
    if (ins.op == Opcode::Command) {
      auto name = lookup_string(plan, static_cast<StringId>(ins.operands[0]));
      // The scan goes on after a hit, so the rest of the body is still decoded and checked.
      if (name && is_copy_text_command(plan, *name)) uses = true;
    }
    pos = ins.next;
  }
  return uses;
}

}  // namespace telso
