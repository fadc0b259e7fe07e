/*
 * Answers questions about nodes and bindings by reading plan rows and literal binding bodies,
 * without running any binding code. The binding lookups turn a node's row range into a
 * BindingCursor and walk it in row order, testing the binding kind together with the key, because
 * style and property keys reuse the same numbers. Parent and window tests instead climb from a
 * node row through its parent or its arm. Which duplicate binding wins differs between lookups, so
 * they are not interchangeable.
 */
#include "plan/node_readers.h"

#include "plan/accessors.h"
#include "plan/element_kind.h"
#include "plan/literal.h"
#include "plan/row_codec.h"
#include "support/check.h"

namespace telso {
namespace {

// An absent raw row passes through as no row, while a present but short one is fatal. The reader
// is limited to Row::kBytes, so extra trailing bytes are ignored.
template <class Row>
std::optional<Row> decode_raw_row(std::optional<std::span<const uint8_t>> raw,
                                  std::string_view fact) {
  if (!raw) return std::nullopt;
  if (raw->size() < Row::kBytes) support::fatal(fact);
  Row row;
  TableReader reader(Reader(raw->data(), Row::kBytes));
  visit_fields(row, RowDecoder(reader, Row::kTableName));
  return row;
}

bool binding_body_is_literal(const Plan& plan, const BindingRow& b) {
  return literal_of_body(code_body(plan, b.expr)).is_literal();
}

bool literal_is_true(const Plan& plan, const BindingRow& b) {
  const LiteralBody lit = literal_of_body(code_body(plan, b.expr));
  return lit.kind == LiteralKind::Bool && lit.second != 0;
}

}  // namespace

std::optional<NodeRow> decode_node_row(std::optional<std::span<const uint8_t>> raw) {
  return decode_raw_row<NodeRow>(raw, "a node row is 33 bytes");
}
std::optional<BindingRow> decode_binding_row(std::optional<std::span<const uint8_t>> raw) {
  return decode_raw_row<BindingRow>(raw, "a binding row is 12 bytes");
}

// Once next reaches end the cursor stays exhausted, and further calls keep returning none.
std::optional<BindingRow> BindingCursor::next_row() {
  if (next >= end) return std::nullopt;
  return row_at(plan->bindings, next++);
}

// The cursor stores a pointer to the plan, so the plan must outlive it. A range with start 10 and
// count 3 yields rows 10, 11 and 12; a count of 0 yields nothing.
BindingCursor binding_range(const Plan& plan, RowRange bindings) {
  return BindingCursor{&plan, bindings.start, bindings.start + bindings.count};
}

BindingCursor node_bindings(const Plan& plan, uint32_t node) {
  return binding_range(plan, node_row_at(plan, node).bindings);
}

std::optional<uint32_t> node_parent(const Plan& plan, uint32_t node) {
  const NodeRow row = node_row_at(plan, node);
  if (row.parent) return row.parent;
  std::optional<uint32_t> arm = row.arm;
  // A region may itself sit in an arm of another region and then has no parent of its own, so the
  // climb goes from arm to region to enclosing arm until some region names a parent. Running out
  // of arms means the node is at the top.
  while (arm) {
    const RegionRow& region = row_at(plan.regions, row_at(plan.arms, *arm).region);
    if (region.parent) return region.parent;
    arm = region.arm;
  }
  return std::nullopt;
}

// With the filter disabled, only nodes directly in an arm match. With it enabled, a node matches
// when it or one of its ancestors is in an arm, or is a child of filter.node at a position from
// low to high, both inclusive.
bool match_node_rows(const Plan& plan, WindowFilter filter, const NodeRow& row) {
  if (filter.enabled == 0) return row.arm.has_value();
  if (row.arm) return true;
  NodeRow current = row;
  for (;;) {
    if (!current.parent) return false;
    // The position tested is that of the ancestor directly under filter.node, not of the starting
    // row. With node 7, low 2 and high 4, a grandchild of 7 matches when its parent has position
    // 3, whatever its own position is.
    if (*current.parent == filter.node && current.position >= filter.low &&
        current.position <= filter.high) {
      return true;
    }
    current = node_row_at(plan, *current.parent);
    if (current.arm) return true;
  }
}

std::optional<StringId> find_binding(const Plan& plan, RowRange bindings, uint16_t key) {
  std::optional<BindingRow> last;
  BindingCursor cursor = binding_range(plan, bindings);
  while (auto b = cursor.next_row()) {
    // Later rows override earlier ones. If the last one is not a text literal the result is none,
    // even when an earlier row held a literal.
    if (is_property_binding(*b) && b->key == key) last = b;
  }
  if (!last) return std::nullopt;
  return text_literal_id(code_body(plan, last->expr));
}

std::optional<std::string_view> find_binding_text(const Plan& plan, RowRange bindings,
                                                  uint16_t key) {
  if (auto id = find_binding(plan, bindings, key)) return plan_string(plan, *id);
  return std::nullopt;
}

// Leaves the cursor just past the row it returns, so a second call with the same cursor finds the
// next duplicate.
std::optional<BindingRow> next_style_binding(BindingCursor& cursor, uint8_t key) {
  while (auto b = cursor.next_row()) {
    if (is_style_binding(*b) && b->key == uint16_t{key}) return b;
  }
  return std::nullopt;
}

// Takes the first matching row, unlike find_binding, which takes the last.
std::optional<BindingRow> find_style_binding(const Plan& plan, uint32_t node, uint8_t key) {
  BindingCursor cursor = node_bindings(plan, node);
  return next_style_binding(cursor, key);
}

std::optional<BindingRow> unique_style_binding(const Plan& plan, uint32_t node, uint8_t key) {
  BindingCursor cursor = node_bindings(plan, node);
  auto first = next_style_binding(cursor, key);
  // The second search resumes after the first hit, so two bindings with the same key give none,
  // just as a missing one does.
  if (!first || next_style_binding(cursor, key)) return std::nullopt;
  return first;
}

bool node_binding_flag(const Plan& plan, uint32_t node) {
  // The sentinel is no row index, so it has to be answered before the node table is read.
  if (node == kNoNode) return false;
  static constexpr uint16_t kProps[] = {prop_key::imageSource, prop_key::disabled,
                                        prop_key::type,        prop_key::semanticTag,
                                        prop_key::popover,     prop_key::backgroundMaterial,
                                        prop_key::buttonStyle};
  static constexpr uint16_t kStyles[] = {
      style_key::position_type, style_key::display, style_key::z_index, style_key::opacity,
      style_key::translate,     style_key::scale,   style_key::rotate,  style_key::tint_color};
  BindingCursor cursor = node_bindings(plan, node);
  while (auto b = cursor.next_row()) {
    // The key list depends on the binding kind because the numbers collide: key 1 is imageSource
    // on a property binding but height on a style binding, and only the former is listed.
    const std::span<const uint16_t> keys = is_style_binding(*b) ? std::span<const uint16_t>(kStyles)
                                                                : std::span<const uint16_t>(kProps);
    bool listed = false;
    for (uint16_t k : keys) listed = listed || k == b->key;
    if (listed && !binding_body_is_literal(plan, *b)) return true;
  }
  return false;
}

bool list_is_virtualized(const Plan& plan, uint32_t node) {
  if (!is_element(node_row_at(plan, node).kind, ElementKind::List)) return false;
  BindingCursor cursor = node_bindings(plan, node);
  while (auto b = cursor.next_row()) {
    // One literal true is enough, wherever it stands in the range; a later false does not cancel
    // it.
    if (is_property_binding(*b) && b->key == prop_key::virtualized && literal_is_true(plan, *b)) {
      return true;
    }
  }
  return false;
}

bool node_has_list_rows(const Plan& plan, uint32_t node) {
  BindingCursor cursor = node_bindings(plan, node);
  while (auto b = cursor.next_row()) {
    if (is_property_binding(*b) && b->key == prop_key::listRows && literal_is_true(plan, *b)) {
      return true;
    }
  }
  return false;
}

// Scans the whole binding table without looking at node kinds, so it can be true while
// node_user_select reports Text for no node.
bool plan_has_selectable_text(const Plan& plan) {
  for (size_t i = 0; i < plan.bindings.size(); ++i) {
    const BindingRow b = plan.bindings.at(i);
    if (!is_style_binding(b) || b.key != style_key::user_select) continue;
    if (auto id = text_literal_id(code_body(plan, b.expr));
        id && plan_string(plan, *id) == "text") {
      return true;
    }
  }
  return false;
}

UserSelect node_user_select(const Plan& plan, const NodeRow& row) {
  BindingCursor cursor = binding_range(plan, row.bindings);
  while (auto b = cursor.next_row()) {
    if (!is_style_binding(*b) || b->key != style_key::user_select) continue;
    const auto id = text_literal_id(code_body(plan, b->expr));
    if (!id) continue;
    const std::string_view text = plan_string(plan, *id);
    if (text == "none") return UserSelect::None;
    // "text" on anything but a View is passed over and the walk goes on, so a later "none" can
    // still decide.
    if (text == "text" && is_element(row.kind, ElementKind::View)) return UserSelect::Text;
  }
  return UserSelect::NotSet;
}

bool is_popover_view(const Plan& plan, const NodeRow& row) {
  if (!is_element(row.kind, ElementKind::View) ||
      !find_binding(plan, row.bindings, prop_key::popover))
    return false;
  std::optional<BindingRow> position;
  BindingCursor cursor = binding_range(plan, row.bindings);
  while (auto b = cursor.next_row()) {
    // Only rows marked written count, and the last of them wins.
    if (is_style_binding(*b) && b->key == style_key::position_type && b->written) position = b;
  }
  if (!position) return true;
  const auto id = text_literal_id(code_body(plan, position->expr));
  // Only a literal "sticky" rules the popover out; a position computed at run time still leaves it
  // one.
  return !(id && plan_string(plan, *id) == "sticky");
}

bool slot_is_external(const Plan& plan, uint32_t slot) {
  const SlotRow& row = row_at(plan.slots, slot);
  if (plan.surface == "terminal") return true;
  if (row.late || row.persist) return true;
  if (plan.locale == slot || plan.format == slot) return true;
  // The plan and row flags are tested first, so this scan runs only for slots they leave
  // undecided.
  for (const MutationRow& m : plan.mutations) {
    if (m.slot == slot) return true;
  }
  return false;
}

}  // namespace telso
