/*
 * Works out, without running a plan, which literal values a body or a slot can produce, and
 * answers layout questions from the result. binding_values tries a plain literal, then a slot
 * read, then an Analysis of the decoded body, and the checks near the end apply a predicate to
 * what it found. Analysis walks if/else shapes and derives and adds literals to a ValueSet as it
 * goes, so the set is complete only when the walk returns true. "Not known" is kept apart from "no
 * binding", because display_may_be_flex answers them differently.
 */
#include "plan/value_analysis.h"

#include <algorithm>
#include <cstring>

#include "plan/accessors.h"
#include "plan/keyword_maps.h"
#include "plan/node_readers.h"
#include "plan/opcode.h"
#include "plan/value_type.h"

namespace telso {
namespace {

// Used to judge conditions. An opcode that is neither computed from the stack nor listed here
// counts as impure, and a condition using it is refused unless one of the other rules in
// condition_ok admits it.
bool is_pure(Opcode op) {
  if (computes_from_stack(op)) return true;
  switch (op) {
    case Opcode::LoadSlot:
    case Opcode::LoadDerive:
    case Opcode::LoadResource:
    case Opcode::LoadParam:
    case Opcode::LoadItem:
    case Opcode::LoadBound:
    case Opcode::PendingResource:
    case Opcode::PendingMutation:
    case Opcode::FailedResource:
    case Opcode::LoadIndex:
    case Opcode::FailedMutation:
    case Opcode::CurrentResource:
    case Opcode::HasMoreResource:
    case Opcode::CappedResource:
    case Opcode::PendingMoreResource:
    case Opcode::FailedMoreResource:
    case Opcode::FailureMoreResource:
      return true;
    default:
      return false;
  }
}

// Opcodes whose operand condition_ok compares with code offsets. Map is not among them, because
// only the terminal surface gives it that treatment.
bool is_jump_like(Opcode op) {
  return op == Opcode::Jump || op == Opcode::JumpIfFalse || op == Opcode::JumpIfNone ||
         op == Opcode::Filter;
}

Opcode op_of(const BodyInstruction& in) {
  return static_cast<Opcode>(in.opcode);
}

// The operand carries the bits of a double, not an integer to convert: 0x3FF0000000000000 gives
// 1.0.
double number_of(uint64_t bits) {
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

constexpr uint8_t kBoolKind = static_cast<uint8_t>(TypeKind::Bool);
constexpr uint8_t kStringKind = static_cast<uint8_t>(TypeKind::Text);

// Walks one body and the derives it loads. A null style_ means conditions may not call the style
// builtins; a set one stays in force inside derives too, since they are walked by the same object.
class Analysis {
 public:
  Analysis(const Plan& plan, const BindingRow* style) : plan_(plan), style_(style) {}

  // Recurses into the taken arm and loops on the else arm, so a long else-if chain stays at one
  // depth while nested taken arms and derives use the limit up. On false, `values` may already
  // hold literals from arms that were followed, so the caller must discard them. An empty list
  // yields false.
  bool run(std::span<const BodyInstruction> list, uint64_t end, ValueSet& values,
           VisitedDerives& visited, uint32_t depth) {
    if (depth >= kAnalysisDepthLimit) return false;
    for (;;) {
      // Trailing DropLocals leave the result alone, but a choice before them jumps to the first of
      // them. Moving `end` back to that offset lets find_choice still recognise the Jump.
      while (!list.empty() && op_of(list.back()) == Opcode::DropLocal) {
        end = list.back().offset;
        list = list.first(list.size() - 1);
      }
      // Flipping the sign bit is the negation: 2.0 becomes -2.0, and 0 becomes -0.0, which
      // ValueSet keeps apart from 0.
      if (list.size() == 2 && op_of(list[0]) == Opcode::Number && op_of(list[1]) == Opcode::Neg) {
        values.add(Value::number(number_of(list[0].operand ^ 0x8000000000000000u)));
        return true;
      }
      if (list.size() == 1) return single(list[0], values, visited, depth);
      const auto shape = find_choice(list, end);
      if (!shape) return false;
      const auto [jif, jump] = *shape;
      // The condition is never evaluated: both arms count as possible, so it only has to be of an
      // accepted form.
      if (!condition_ok(list.first(jif), list[jif].offset, list[jif].operand)) return false;
      if (depth >= kAnalysisDepthLimit - 1) return false;
      const auto taken = list.subspan(jif + 1, jump - jif - 1);
      // The arm ends at the offset of the outer Jump, because that is where a choice nested inside
      // it jumps to.
      if (!run(taken, list[jump].offset, values, visited, depth + 1)) return false;
      list = list.subspan(jump + 1);
    }
  }

 private:
  bool single(const BodyInstruction& in, ValueSet& values, VisitedDerives& visited,
              uint32_t depth) {
    switch (op_of(in)) {
      case Opcode::Number:
        values.add(Value::number(number_of(in.operand)));
        return true;
      case Opcode::Str:
        values.add(Value::text(plan_string(plan_, static_cast<StringId>(in.operand))));
        return true;
      case Opcode::None:
        values.add(Value::none());
        return true;
      case Opcode::LoadDerive: {
        const uint32_t d = static_cast<uint32_t>(in.operand);
        // A repeat at the same depth has nothing to add: the first visit stored its values, or its
        // failure already ended the walk. Depth is part of the key because the same derive can
        // fail deeper down; a derive that loads itself gets a new key each time and stops at the
        // depth limit.
        if (!visited.insert({d, depth}).second) return true;
        if (d >= plan_.derives.size() || is_unsettled_component_prop(plan_, d)) return false;
        const auto body = decode_body(code_body(plan_, plan_.derives[d].body));
        if (!body) return false;
        return run(body->instructions, body->end, values, visited, depth + 1);
      }
      default:
        return false;
    }
  }

  // The indexes of the JumpIfFalse and the Jump of `C; JumpIfFalse E; T; Jump END; E: F`.
  std::optional<std::pair<size_t, size_t>> find_choice(std::span<const BodyInstruction> list,
                                                       uint64_t end) const {
    for (size_t k = 0; k < list.size(); ++k) {
      if (op_of(list[k]) != Opcode::Jump || list[k].operand != end) continue;
      if (k == 0 || k + 1 == list.size()) return std::nullopt;
      const uint64_t after_jump = list[k + 1].offset;
      for (size_t j = 1; j + 1 < k; ++j) {
        if (op_of(list[j]) == Opcode::JumpIfFalse && list[j].operand == after_jump) {
          return std::pair{j, k};
        }
      }
      return std::nullopt;
    }
    return std::nullopt;
  }

  // Accepts the condition when each instruction is a forward jump that stays inside it, is pure,
  // or is a style call allowed for this binding. The terminal surface also admits backward jumps,
  // Map, and jumps straight to the else arm. `jif_offset` is tested separately because the
  // JumpIfFalse is not part of `c`, so on_boundary cannot find it.
  bool condition_ok(std::span<const BodyInstruction> c, uint64_t jif_offset,
                    uint64_t else_target) const {
    const bool terminal = plan_.surface == "terminal";
    for (const BodyInstruction& in : c) {
      const Opcode op = op_of(in);
      if (is_jump_like(op) && in.operand > in.offset &&
          (in.operand == jif_offset || on_boundary(c, in.operand))) {
        continue;
      }
      if (is_pure(op)) continue;
      if (terminal && (is_jump_like(op) || op == Opcode::Map) &&
          (in.operand <= jif_offset || in.operand == else_target)) {
        continue;
      }
      if (style_ && style_call_allowed(style_->key, style_->kind, in.opcode,
                                       static_cast<uint8_t>(in.operand))) {
        continue;
      }
      return false;
    }
    // A slot read on its own must have the Bool type; one slot of another type makes the choice
    // unknown.
    if (c.size() == 1 && op_of(c[0]) == Opcode::LoadSlot) {
      const SlotRow& slot = row_at(plan_.slots, static_cast<uint32_t>(c[0].operand));
      if (row_at(plan_.types, slot.ty).kind != kBoolKind) return false;
    }
    return true;
  }

  // Binary search, so the instructions must be in ascending offset order. A target in the middle
  // of an instruction is refused.
  static bool on_boundary(std::span<const BodyInstruction> c, uint64_t target) {
    auto it = std::lower_bound(c.begin(), c.end(), target,
                               [](const BodyInstruction& in, uint64_t t) { return in.offset < t; });
    return it != c.end() && it->offset == target;
  }

  const Plan& plan_;
  const BindingRow* style_;
};

// Opcodes that end the straight-line scan in slot_literal_values, which relies on the instruction
// before a store being the one that supplied its value.
bool is_store_breaking(Opcode op) {
  return op == Opcode::Jump || op == Opcode::JumpIfFalse || op == Opcode::JumpIfNone ||
         op == Opcode::Map;
}

bool is_router_or_owned(const Plan& plan, uint32_t slot) {
  return plan.router == slot || row_at(plan.slots, slot).owner.has_value();
}

}  // namespace

// Keeps first-seen order and scans linearly. 0 and -0.0 both stay, while two NaNs with the same
// bits merge; values of kinds that cannot be compared count as distinct.
void ValueSet::add(Value value) {
  for (const Value& v : values) {
    if (value.is_number() && v.is_number()) {
      const double a = value.as_number();
      const double b = v.as_number();
      if (std::memcmp(&a, &b, sizeof a) == 0) return;
    } else if (value_equals(v, value, true) == Equality::Equal) {
      return;
    }
  }
  values.push_back(std::move(value));
}

bool collect_body_values(const Plan& plan, std::span<const BodyInstruction> instructions,
                         uint64_t end, ValueSet& values, VisitedDerives& visited, uint32_t depth) {
  return Analysis(plan, nullptr).run(instructions, end, values, visited, depth);
}

bool collect_style_body_values(const Plan& plan, const BindingRow& binding,
                               std::span<const BodyInstruction> instructions, uint64_t end,
                               ValueSet& values, VisitedDerives& visited, uint32_t depth) {
  return Analysis(plan, &binding).run(instructions, end, values, visited, depth);
}

// Rules out slots by their role and type first, then matches the body opcode by opcode. For `s ==
// "a" ? "b" : "a"` it returns ("b", "a"): the pair holds the two stored texts in code order, and
// the compared text is not part of it.
std::optional<std::pair<Value, Value>> slot_text_toggle(const Plan& plan, uint32_t slot,
                                                        std::span<const uint8_t> body) {
  const SlotRow& row = row_at(plan.slots, slot);
  if (plan.surface == "terminal" || row.late || row.persist) return std::nullopt;
  if (plan.locale == slot || plan.format == slot) return std::nullopt;
  for (const MutationRow& m : plan.mutations) {
    if (m.slot == slot) return std::nullopt;
  }
  if (row_at(plan.types, row.ty).kind != kStringKind) return std::nullopt;
  // With regions in the plan, a slot that directly drives the display style of a node with an arm
  // is not treated as a toggle.
  if (!plan.regions.empty()) {
    for (size_t i = 0; i < plan.nodes.size(); ++i) {
      const NodeRow node = plan.nodes.at(i);
      if (!node.arm) continue;
      BindingCursor cursor = binding_range(plan, node.bindings);
      while (auto b = cursor.next_row()) {
        if (is_style_binding(*b) && b->key == style_key::display &&
            slot_read_of(code_body(plan, b->expr)) == slot) {
          return std::nullopt;
        }
      }
    }
  }
  const auto decoded = decode_body(body);
  if (!decoded || decoded->instructions.size() != 8) return std::nullopt;
  const auto& in = decoded->instructions;
  static constexpr Opcode kShape[] = {Opcode::LoadSlot,    Opcode::Str,      Opcode::Eq,
                                      Opcode::JumpIfFalse, Opcode::Str,      Opcode::Jump,
                                      Opcode::Str,         Opcode::StoreSlot};
  for (size_t i = 0; i < 8; ++i) {
    if (op_of(in[i]) != kShape[i]) return std::nullopt;
  }
  if (in[0].operand != slot || in[7].operand != slot) return std::nullopt;
  return std::pair{Value::text(plan_string(plan, static_cast<StringId>(in[4].operand))),
                   Value::text(plan_string(plan, static_cast<StringId>(in[6].operand)))};
}

// Starts from the initial literal and appends what each writing action stores, so an initial 0 and
// an action storing 1 give {0, 1}. Duplicates are kept, unlike in ValueSet. One writing action
// that cannot be followed makes the whole answer unknown.
std::optional<std::vector<Value>> slot_literal_values(const Plan& plan, uint32_t slot,
                                                      bool allow_text_toggle) {
  if (is_router_or_owned(plan, slot)) return std::nullopt;
  const LiteralBody init = literal_of_body(code_body(plan, row_at(plan.slots, slot).init));
  if (init.kind != LiteralKind::Number && init.kind != LiteralKind::Text) return std::nullopt;
  std::vector<Value> values;
  values.push_back(*literal_of_range(plan, row_at(plan.slots, slot).init));
  for (const ActionRow& action : plan.actions) {
    bool writes = false;
    for (const WriteRow& w : rows_of(plan.writes, action.writes)) writes = writes || w.slot == slot;
    if (!writes) continue;
    const std::span<const uint8_t> body = code_body(plan, action.body);
    std::optional<Value> kept;
    std::vector<Value> stored;
    bool toggle = false;
    for (size_t pos = 0; pos < body.size();) {
      const DecodedInstruction d = decode_instruction(body, pos);
      if (!d.ok) return std::nullopt;
      const Instruction& i = d.instruction;
      // This test must come before is_store_breaking, which would refuse the JumpIfFalse. The
      // toggle matcher takes the whole body from its start, so the scan stops here.
      if (allow_text_toggle && i.op == Opcode::JumpIfFalse) {
        auto pair = slot_text_toggle(plan, slot, body);
        if (!pair) return std::nullopt;
        values.push_back(std::move(pair->first));
        values.push_back(std::move(pair->second));
        toggle = true;
        break;
      }
      if (is_store_breaking(i.op)) return std::nullopt;
      // `kept` describes just the previous instruction, as it is overwritten after each step; a
      // store is accepted only directly after a literal.
      if (i.op == Opcode::StoreSlot && i.operands[0] == slot) {
        if (!kept) return std::nullopt;
        stored.push_back(*kept);
      }
      kept = literal_value(plan, static_cast<uint8_t>(i.op), i.operands[0]);
      pos = i.next;
    }
    if (!toggle) {
      for (Value& v : stored) values.push_back(std::move(v));
    }
  }
  return values;
}

// Once has_binding is set, an early return means "bound, but values not known". A key above 0xFF
// cannot be a style key here and reads as unbound.
BindingValues binding_values(const Plan& plan, uint32_t node, uint16_t key) {
  BindingValues answer;
  if (key > 0xFF) return answer;
  const auto binding = find_style_binding(plan, node, static_cast<uint8_t>(key));
  if (!binding) return answer;
  answer.has_binding = true;
  if (auto literal = literal_of_range(plan, binding->expr)) {
    answer.values.emplace();
    answer.values->push_back(std::move(*literal));
    return answer;
  }
  const auto resolved = resolve_alias_body(plan, binding->expr);
  if (!resolved) return answer;
  const std::span<const uint8_t> body = code_body(plan, *resolved);
  if (auto slot = slot_read_of(body)) {
    answer.values = slot_literal_values(plan, *slot, false);
    return answer;
  }
  const auto decoded = decode_body(body);
  if (!decoded) return answer;
  ValueSet set;
  VisitedDerives visited;
  if (!collect_style_body_values(plan, *binding, decoded->instructions, decoded->end, set, visited,
                                 0)) {
    return answer;
  }
  // A walked body with a single distinct value stays unknown unless its key is listed here: `c ?
  // "flex" : "flex"` for display gives no values, while `c ? "flex" : "grid"` gives two.
  const bool always_trusted = key == style_key::rotate || key == style_key::rotate_axis ||
                              key == style_key::press_haptic ||
                              (key == style_key::safe_area && decoded->instructions.size() > 1);
  if (set.values.size() >= 2 || always_trusted) answer.values = std::move(set.values);
  return answer;
}

namespace {

// Unbound and unknown both fail, so a true answer is proof for the values found.
bool universal(const BindingValues& found, const std::function<bool(const Value&)>& predicate) {
  if (!found.has_binding || !found.values) return false;
  return std::all_of(found.values->begin(), found.values->end(), predicate);
}

}  // namespace

bool all_binding_values(const Plan& plan, uint32_t node, uint16_t key,
                        const std::function<bool(const Value&)>& predicate) {
  return universal(binding_values(plan, node, key), predicate);
}

bool height_is_px(const Plan& plan, uint32_t node) {
  return all_binding_values(plan, node, style_key::height, is_px_text);
}

bool flex_direction_is_column(const Plan& plan, uint32_t node) {
  return all_binding_values(plan, node, style_key::flex_direction, is_column_direction_text);
}

// binding_values looks at the first matching binding only, so the key must be bound once for the
// answer to cover the node.
bool style_binding_always_text(const Plan& plan, uint32_t node, uint16_t key,
                               std::string_view text) {
  if (key > 0xFF || !unique_style_binding(plan, node, static_cast<uint8_t>(key))) return false;
  return all_binding_values(plan, node, key,
                            [&](const Value& v) { return text_is_not_theme_name(text, plan, v); });
}

bool display_may_be_flex(const Plan& plan, uint32_t node) {
  const BindingValues found = binding_values(plan, node, style_key::display);
  if (!found.has_binding) return false;
  if (!found.values) return true;
  return std::any_of(found.values->begin(), found.values->end(),
                     [](const Value& v) { return v.is_text() && v.as_text() == "flex"; });
}

// The three parts lean different ways when values are unknown: an unknown display passes, an
// unknown or unbound direction fails, and an unknown or unbound height counts as not px.
bool flex_column_without_px_height(const Plan& plan, uint32_t node) {
  return display_may_be_flex(plan, node) && flex_direction_is_column(plan, node) &&
         !height_is_px(plan, node);
}

// Theme names are refused before the text is read as a length. A length too small to count is not
// refused outright: it goes on to the resolver, as do values that are no length at all.
bool is_positive_grid_value(const GridWidthContext& context, const Value& value) {
  if (value.is_text()) {
    const std::string_view text = value.as_text();
    if (context.plan) {
      for (const ThemeRow& row : context.plan->theme) {
        if (plan_string(*context.plan, row.name) == text) return false;
      }
    }
    if (text == "100%") return context.low != context.high;
    if (text.find('%') != std::string_view::npos || text.find("var(") != std::string_view::npos) {
      return false;
    }
  }
  if (is_grid_length(value)) {
    double n = 0;
    if (value.is_number()) {
      n = value.as_number();
    } else {
      const std::string_view text = value.as_text();
      // Relies on is_grid_length accepting only texts made of a parsable number and a
      // two-character unit.
      n = *parse_general_float(text.substr(0, text.size() - 2));
    }
    // The smallest accepted length is 1/64, or 0.015625: 0.02 gives 1.28 and passes, 0.01 gives
    // 0.64 and does not.
    if (n * 64 >= 1) return true;
  }
  if (!context.resolver) return false;
  const auto constant = context.resolver(value);
  return constant && constant->kind == 0 &&
         (constant->selector == 0 || constant->selector == 21 || constant->selector == 26);
}

}  // namespace telso
