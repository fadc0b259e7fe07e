/*
 * Recognises small bytecode bodies and turns them into constants. Some recognisers compare raw
 * bytes against a fixed layout, while literal_of_body and decode_body walk the instructions one by
 * one. The functions that take a plan first get the bytes through code_body, hand them to a
 * recogniser and then build a Value from the answer. Bytes that do not decode stop
 * literal_of_body, whereas decode_body reports them as none.
 */
#include "plan/literal.h"

#include "plan/accessors.h"
#include "plan/opcode.h"
#include "support/check.h"

namespace telso {
namespace {

constexpr uint8_t kReturn = static_cast<uint8_t>(Opcode::Return);

// Assembles the four bytes with the lowest first, so 01 02 00 00 gives 1 + 2 * 256 = 513. The
// caller must make sure that at + 3 is inside the body.
uint32_t u32_at(std::span<const uint8_t> body, size_t at) {
  return uint32_t{body[at]} | uint32_t{body[at + 1]} << 8 | uint32_t{body[at + 2]} << 16 |
         uint32_t{body[at + 3]} << 24;
}

std::optional<uint32_t> six_byte_form(std::span<const uint8_t> body, Opcode op) {
  // The size test comes first so that the reads of bytes 0 and 5, and of the operand in bytes 1 to
  // 4, stay in range.
  if (body.size() != 6 || body[0] != static_cast<uint8_t>(op) || body[5] != kReturn) {
    return std::nullopt;
  }
  return u32_at(body, 1);
}

std::optional<size_t> string_operand_index(Opcode op) {
  const OperandLayout& layout = operand_layout(op);
  for (size_t i = 0; i < layout.count; ++i) {
    if (layout.operands[i].kind == OperandKind::Str) return i;
  }
  return std::nullopt;
}

}  // namespace

LiteralBody literal_of_body(std::span<const uint8_t> body) {
  LiteralBody answer;
  // 255 means no literal yet. The numbers stored here are cast to LiteralKind below, so they must
  // match that enum.
  uint8_t kind = 255;
  uint8_t other = 255;
  size_t count = 0;
  bool last_was_return = false;
  for (size_t pos = 0; pos < body.size();) {
    const DecodedInstruction d = decode_instruction(body, pos);
    if (!d.ok) support::fatal("validated instruction");
    const Instruction& in = d.instruction;
    // Cleared for each instruction, so after the loop it tells whether the final one was a Return.
    last_was_return = false;
    switch (in.op) {
      case Opcode::Number:
        kind = 1;
        answer.number_bits = in.operands[0];
        break;
      case Opcode::Bool:
        kind = 0;
        answer.second = in.operands[0] != 0 ? 1 : 0;
        break;
      case Opcode::Str:
        if (auto i = string_operand_index(in.op)) {
          kind = 2;
          answer.string = static_cast<StringId>(in.operands[*i]);
        } else {
          // A layout without a string operand leaves no id to store, so the body is not reported
          // as a text literal.
          kind = 255;
        }
        break;
      case Opcode::Call:
        if (in.operands[0] > 62) support::fatal("validated builtin id");
        other = static_cast<uint8_t>(Opcode::Call);
        break;
      case Opcode::Return:
        last_was_return = true;
        break;
      default:
        other = static_cast<uint8_t>(in.op);
        break;
    }
    ++count;
    pos = d.instruction.next;
  }
  // With two instructions and a Return last, a set kind can only come from the first one. `Number;
  // Return` passes, while `Number; Number; Return` has count 3 and falls through to None.
  if (count == 2 && last_was_return && kind != 255) {
    answer.kind = static_cast<LiteralKind>(kind);
    if (answer.kind != LiteralKind::Bool) answer.second = other;
    return answer;
  }
  // Built afresh so that a string id or number picked up on the way does not leak into a None
  // answer.
  return LiteralBody{LiteralKind::None, other, 0, 0};
}

std::optional<DecodedBody> decode_body(std::span<const uint8_t> body) {
  if (body.empty()) return std::nullopt;
  DecodedBody answer;
  std::optional<uint64_t> last_return;
  for (size_t pos = 0; pos < body.size();) {
    const DecodedInstruction d = decode_instruction(body, pos);
    if (!d.ok) return std::nullopt;
    const Instruction& in = d.instruction;
    // A Return ends the body only when it reaches the last byte. An earlier one is kept as an
    // ordinary instruction.
    if (in.op == Opcode::Return && d.instruction.next == body.size()) {
      last_return = pos;
    } else {
      answer.instructions.push_back({pos, static_cast<uint8_t>(in.op), in.operands[0]});
    }
    pos = d.instruction.next;
  }
  if (!last_return) return std::nullopt;
  answer.end = *last_return;
  return answer;
}

std::optional<StringId> text_literal_id(std::span<const uint8_t> body) {
  return six_byte_form(body, Opcode::Str);
}
std::optional<uint32_t> slot_read_of(std::span<const uint8_t> body) {
  return six_byte_form(body, Opcode::LoadSlot);
}
std::optional<uint32_t> derive_alias_of(std::span<const uint8_t> body) {
  return six_byte_form(body, Opcode::LoadDerive);
}
bool is_empty_optional_body(std::span<const uint8_t> body) {
  return body.size() == 2 && body[0] == static_cast<uint8_t>(Opcode::None) && body[1] == kReturn;
}

std::span<const uint8_t> code_body(const Plan& plan, CodeRange range) {
  return row_range(plan.code, range.offset, range.length);
}

std::optional<Value> literal_of_range(const Plan& plan, CodeRange range) {
  const LiteralBody lit = literal_of_body(code_body(plan, range));
  switch (lit.kind) {
    case LiteralKind::Bool:
      return Value::boolean(lit.second != 0);
    case LiteralKind::Number: {
      double d;
      // Copies the 64 stored bits unchanged into the double; a cast would convert the integer's
      // value instead.
      std::memcpy(&d, &lit.number_bits, sizeof d);
      return Value::number(d);
    }
    case LiteralKind::Text:
      return Value::text(plan_string(plan, lit.string));
    case LiteralKind::None:
      break;
  }
  return std::nullopt;
}

std::optional<Value> option_literal_of_range(const Plan& plan, CodeRange range) {
  // Tested first because literal_of_range treats a None opcode as no literal and would lose the
  // empty optional.
  if (is_empty_optional_body(code_body(plan, range))) return Value::none();
  return literal_of_range(plan, range);
}

std::optional<Value> literal_value(const Plan& plan, uint8_t opcode, uint64_t operand) {
  switch (static_cast<Opcode>(opcode)) {
    case Opcode::Number: {
      double d;
      std::memcpy(&d, &operand, sizeof d);
      return Value::number(d);
    }
    case Opcode::Str:
      return Value::text(plan_string(plan, static_cast<StringId>(operand & 0xFFFFFFFFu)));
    case Opcode::None:
      return Value::none();
    default:
      return std::nullopt;
  }
}

std::optional<std::string_view> string_value_text(const Plan& plan, uint32_t presence,
                                                  StringId id) {
  if (presence != 1) return std::nullopt;
  return plan_string(plan, id);
}

bool is_unsettled_component_prop(const Plan& plan, uint32_t derive) {
  if (derive >= plan.derives.size() || !plan.derives[derive].unsettled) return false;
  for (const ComponentDefRow& def : plan.component_defs) {
    // Checking the start first keeps the unsigned subtraction from wrapping. Start 10 with count 3
    // accepts 10, 11 and 12.
    if (derive >= def.props.start && derive - def.props.start < def.props.count) return true;
  }
  return false;
}

std::optional<CodeRange> resolve_alias_body(const Plan& plan, CodeRange range) {
  // The bound makes an alias cycle end. After eight hops the range reached is returned even if it
  // is itself an alias, and the code_body call after the loop applies the bounds check to it.
  for (int hops = 0; hops < 8; ++hops) {
    const auto derive = derive_alias_of(code_body(plan, range));
    if (!derive) return range;
    if (*derive >= plan.derives.size()) return std::nullopt;
    if (is_unsettled_component_prop(plan, *derive)) return std::nullopt;
    range = plan.derives[*derive].body;
  }
  (void)code_body(plan, range);
  return range;
}

}  // namespace telso
