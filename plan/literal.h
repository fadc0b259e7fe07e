// Literal and alias recognition over bytecode bodies of a validated plan.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "plan/plan.h"
#include "plan/value.h"

namespace telso {

enum class LiteralKind : uint8_t { Bool = 0, Number = 1, Text = 2, None = 255 };

// The answer of literal_of_body.
struct LiteralBody {
  LiteralKind kind = LiteralKind::None;
  // The bool's value for a bool literal; otherwise the last opcode seen that
  // is neither a literal opcode nor Return (0x21 after a Call; 255 for none).
  uint8_t second = 255;
  StringId string = 0;
  uint64_t number_bits = 0;

  bool is_literal() const { return kind != LiteralKind::None; }
};

// Whether a body is one literal instruction followed by Return. Stops with
// "validated instruction" when the body does not decode.
LiteralBody literal_of_body(std::span<const uint8_t> body);

struct BodyInstruction {
  uint64_t offset = 0;
  uint8_t opcode = 0;
  uint64_t operand = 0;
};

// The instructions of a body before its final Return, and that Return's offset.
struct DecodedBody {
  std::vector<BodyInstruction> instructions;
  uint64_t end = 0;
};

// None for an empty body, one that does not decode or one that does not end in Return.
std::optional<DecodedBody> decode_body(std::span<const uint8_t> body);

// The byte forms that readers recognise by their first and last byte and length.
std::optional<StringId> text_literal_id(std::span<const uint8_t> body);
std::optional<uint32_t> slot_read_of(std::span<const uint8_t> body);
std::optional<uint32_t> derive_alias_of(std::span<const uint8_t> body);
bool is_empty_optional_body(std::span<const uint8_t> body);

// The body bytes of a code range; out of range stops.
std::span<const uint8_t> code_body(const Plan& plan, CodeRange range);

// A bool, number or text literal body as a value.
std::optional<Value> literal_of_range(const Plan& plan, CodeRange range);
// The same, with the body `None; Return` as the empty optional.
std::optional<Value> option_literal_of_range(const Plan& plan, CodeRange range);
// A decoded Number, Str or None instruction as a value; other opcodes give none.
std::optional<Value> literal_value(const Plan& plan, uint8_t opcode, uint64_t operand);
// An optional string id stored as (presence, id): presence 1 gives the text.
std::optional<std::string_view> string_value_text(const Plan& plan, uint32_t presence, StringId id);

// Follows derive aliases (`LoadDerive d; Return`) at most 8 hops; none when
// an alias names a missing derive or an unsettled component prop.
std::optional<CodeRange> resolve_alias_body(const Plan& plan, CodeRange range);

// Whether derive `d` is unsettled and one of a component definition's props.
bool is_unsettled_component_prop(const Plan& plan, uint32_t derive);

}  // namespace telso
