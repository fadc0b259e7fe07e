/*
 * Works out ahead of time the paint values a binding can take, and later maps a runtime value to
 * the index of its variant. collect_paint_ops gathers literals either from the writes to a slot,
 * when the binding only reads that slot, or from the terminal values of its code. Each literal is
 * resolved into a Collection, then number_variants merges equal results and builds the lookup
 * tables. If one step can't be settled the whole binding gets no variants, since a partial table
 * would miss values. lookup_variant must use the same keys as the collection.
 */
#include "engine/core-plan/paint/collect_paint.h"

#include <bit>
#include <map>
#include <string>

#include "engine/core-plan/paint_operands.h"
#include "engine/core/journal/node_choices.h"
#include "plan/opcode.h"
#include "plan/theme.h"

namespace telso {
namespace {

constexpr std::uint16_t kSafeArea = 242;
constexpr std::uint16_t kRotate = 62;
constexpr std::uint16_t kRotateAxis = 157;
constexpr std::uint16_t kPressHaptic = 166;
// One opcode byte, four bytes of slot id and the Return byte.
constexpr std::size_t kSlotReadBytes = 6;

// Working state of one collect_paint_ops call. Numbers are keyed by bit pattern, which gives each
// double, NaN included, a definite place in the map and keeps 0.0 apart from -0.0.
struct Collection {
  const Plan& plan;
  BindingView binding;
  const PaintValueResolver& resolve;
  std::optional<ComputedValue> none;
  std::map<std::uint64_t, ComputedValue> numbers;
  std::map<std::string, ComputedValue> texts;
};

// Adds one possible value, or returns false when it can't be resolved or is neither a number, a
// text nor an empty optional. Callers treat false as the end of the collection. A literal met
// twice keeps a single entry.
bool add_paint_variant(Collection& c, const Value& value) {
  ComputedValue computed = c.resolve(c.plan, c.binding, value);
  if (computed.kind == ComputedValue::Kind::Unresolved) return false;
  if (value.is_number()) {
    c.numbers.insert_or_assign(std::bit_cast<std::uint64_t>(value.as_number()),
                               std::move(computed));
  } else if (value.is_text()) {
    c.texts.insert_or_assign(std::string(value.as_text()), std::move(computed));
  } else if (value.is_optional() && value.option_value() == nullptr) {
    c.none = std::move(computed);
  } else {
    return false;
  }
  return true;
}

// The slot's initial value: one Number or Str literal and Return.
std::optional<Value> slot_initial_value(const Plan& plan, const SlotRow& slot) {
  const LiteralBody literal = literal_of_body(code_body(plan, slot.init));
  if (literal.kind == LiteralKind::Number)
    return Value::number(std::bit_cast<double>(literal.number_bits));
  if (literal.kind == LiteralKind::Text) {
    auto text = lookup_string(plan, literal.string);
    if (!text) return std::nullopt;
    return Value::text(*text);
  }
  return std::nullopt;  // a Bool, or not one literal
}

// Opcodes that end the straight-line reading in collect_slot_writes, where a store must directly
// follow its literal.
bool is_branch(std::uint8_t opcode) {
  return opcode == static_cast<std::uint8_t>(Opcode::Jump) ||
         opcode == static_cast<std::uint8_t>(Opcode::JumpIfFalse) ||
         opcode == static_cast<std::uint8_t>(Opcode::JumpIfNone) ||
         opcode == static_cast<std::uint8_t>(Opcode::Map);
}

// Collects the initial value and each value that an action stores into the slot. It succeeds only
// if all of them are literals, because a computed store could produce a value with no variant.
bool collect_slot_writes(Collection& c, std::uint32_t slot) {
  const Plan& plan = c.plan;
  // Slot ids come from plan code; one that names no slot gives no paint.
  if (slot >= plan.slots.size()) return false;
  if (plan.router && *plan.router == slot) return false;
  auto initial = slot_initial_value(plan, plan.slots[slot]);
  if (!initial || !add_paint_variant(c, *initial)) return false;
  for (const ActionRow& action : plan.actions) {
    bool writes = false;
    // Skips write rows beyond the table, and only actions that list the slot have their bodies
    // decoded.
    for (std::uint32_t w = action.writes.start; w < action.writes.start + action.writes.count; ++w)
      writes = writes || (w < plan.writes.size() && plan.writes[w].slot == slot);
    if (!writes) continue;
    auto body = decode_body(code_body(plan, action.body));
    if (!body) return false;
    // The literal loaded by the instruction just before, if it was one. Literal, store, literal,
    // store yields two variants; a store straight after another store has nothing pending and
    // fails.
    std::optional<Value> pending;
    for (const BodyInstruction& in : body->instructions) {
      if (in.opcode == static_cast<std::uint8_t>(Opcode::StoreSlot) && in.operand == slot) {
        if (!pending || !add_paint_variant(c, *pending)) return false;
        pending.reset();
      } else if (is_branch(in.opcode)) {
        // A branch anywhere in the body refuses the slot, even when it has nothing to do with the
        // store.
        return false;
      } else {
        pending = literal_value(plan, in.opcode, in.operand);
      }
    }
  }
  return true;
}

bool collect_terminals(Collection& c, std::span<const std::uint8_t> code,
                       const TerminalValueWalk& terminals) {
  auto body = decode_body(code);
  if (!body) return false;
  auto values = terminals.walk_code_terminal(c.plan, body->instructions);
  if (!values) return false;
  const std::size_t n = body->instructions.size();
  const std::size_t q = values->size();
  const std::uint16_t key = c.binding.key;
  // With a single terminal value there is nothing to choose between, so normally two are needed.
  // The style keys below are exceptions: one accepts a single value if the code has more than one
  // instruction, the other three accept it regardless.
  bool collected = q > 1;
  if (c.binding.style && key == kSafeArea) collected = q > 1 || n > 1;
  if (c.binding.style && (key == kRotate || key == kRotateAxis || key == kPressHaptic))
    collected = true;
  if (!collected) return false;
  for (const Value& v : *values) {
    if (!add_paint_variant(c, v)) return false;
  }
  return true;
}

// Numbers in unsigned bit-pattern order, then texts bytewise, then none;
// equal computed values share one index.
std::optional<PaintVariants> number_variants(Collection& c) {
  PaintVariants out;
  // Points into the maps and the none value of the collection, which therefore must not change
  // until the operands are built. The position here is the variant's index.
  std::vector<const ComputedValue*> distinct;
  const auto index_of = [&](const ComputedValue& v) {
    for (std::size_t i = 0; i < distinct.size(); ++i) {
      if (computed_values_equal(*distinct[i], v)) return static_cast<std::uint32_t>(i);
    }
    distinct.push_back(&v);
    return static_cast<std::uint32_t>(distinct.size() - 1);
  };
  for (const auto& [bits, v] : c.numbers) out.by_number[bits] = index_of(v);
  for (const auto& [text, v] : c.texts) {
    const std::uint32_t index = index_of(v);
    // Assignment here and emplace for the themed value mean that a collected text keeps its own
    // index over an alias, whichever is visited first.
    out.by_text[text] = index;
    // A token's name and its value select the same variant.
    if (auto themed = theme_text(c.plan, text)) out.by_text.emplace(std::string(*themed), index);
  }
  if (c.none) out.none_index = index_of(*c.none);
  // Operands follow the order of distinct, so operands[i] belongs to index i; a value without an
  // operand drops the whole result.
  for (const ComputedValue* v : distinct) {
    auto operand = paint_value_of(*v);
    if (!operand) return std::nullopt;
    out.operands.push_back(std::move(*operand));
  }
  return out;
}

}  // namespace

std::optional<PaintVariants> collect_paint_ops(const Plan& plan, const BindingRow& binding,
                                               const PaintValueResolver& resolve,
                                               const TerminalValueWalk& terminals) {
  auto range = resolve_alias_body(plan, binding.expr);
  if (!range) return std::nullopt;
  Collection c{plan, binding_view(binding), resolve, {}, {}, {}};
  const std::span<const std::uint8_t> code = code_body(plan, *range);
  // Size, first and last byte together identify code that does nothing but load a slot and return
  // it.
  const bool slot_read = code.size() == kSlotReadBytes &&
                         code.front() == static_cast<std::uint8_t>(Opcode::LoadSlot) &&
                         code.back() == static_cast<std::uint8_t>(Opcode::Return);
  if (slot_read) {
    std::uint32_t slot = 0;
    // The slot id is little-endian: bytes 2, 1, 0, 0 give 258.
    for (int i = 0; i < 4; ++i) slot |= static_cast<std::uint32_t>(code[1 + i]) << (8 * i);
    // A slot read that fails here is not tried again as terminals.
    if (!collect_slot_writes(c, slot)) return std::nullopt;
  } else if (!collect_terminals(c, code, terminals)) {
    return std::nullopt;
  }
  return number_variants(c);
}

// Numbers match by bit pattern, so -0.0 does not find a variant collected for 0.0. An empty
// optional gives none_index, which is itself absent if no none value was collected.
std::optional<std::uint32_t> lookup_variant(const PaintVariants& variants, const Value& value) {
  if (value.is_number()) {
    auto hit = variants.by_number.find(std::bit_cast<std::uint64_t>(value.as_number()));
    if (hit != variants.by_number.end()) return hit->second;
  } else if (value.is_text()) {
    auto hit = variants.by_text.find(std::string(value.as_text()));
    if (hit != variants.by_text.end()) return hit->second;
  } else if (value.is_optional() && value.option_value() == nullptr) {
    return variants.none_index;
  }
  return std::nullopt;
}

// An unknown value is reported before the phase is looked at, and record runs only when both
// checks pass, so a refused choice records nothing.
CoreStatus choose_paint_variant(const PaintVariants& variants, const Value& value,
                                const CoreCallContext& context,
                                const std::function<CoreStatus(std::uint32_t index)>& record) {
  const std::optional<std::uint32_t> index = lookup_variant(variants, value);
  if (!index) return CoreStatus::InvalidPlan;
  if (context.core.demand.phase_word != 0) return CoreStatus::InvalidPhase;
  return record(*index);
}

CoreStatus choose_node_paint_variant(const PaintVariants& variants, const Value& value,
                                     const CoreCallContext& context, CoreId node,
                                     std::uint16_t property) {
  // Capturing by reference is enough because the callback is called before choose_paint_variant
  // returns.
  return choose_paint_variant(variants, value, context, [&](std::uint32_t index) {
    record_node_choice(context.core, node, property, index);
    return CoreStatus::Success;
  });
}

}  // namespace telso
