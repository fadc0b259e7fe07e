#include "engine/core/store/restyle.h"

#include <memory>

#include "engine/core/store/store_internal.h"
#include "engine/core/style_ir/style_writer.h"

namespace telso {
namespace {

DeclaredValue declared_value(const StyleDeclaration& d) {
  DeclaredValue out;
  out.value = d.value;
  switch (d.form) {
    case 1:
      out.mode = DeclaredValue::kUnowned;
      break;
    case 2:
      out.mode = DeclaredValue::kToken;
      out.token_id = static_cast<std::uint16_t>(d.form_number);
      break;
    default:
      out.mode = DeclaredValue::kLiteral;
      break;
  }
  return out;
}

// The parent's computed style, or none for a root.
const ComputedStyle* parent_style(const CoreStoreParts& store, const NodeRecord& record) {
  const NodeRecord* parent = live_node(store, record.parent);
  if (!parent) return nullptr;
  return &computed_of(*parent);
}

CoreStatus restyle_one(CoreStoreParts& store, CoreId node) {
  const NodeRecord* record = live_node(store, node);
  if (!record) return CoreStatus::StaleSlot;
  std::vector<StyleRule> rules;
  if (record->style) rules = style_rules_of(*record->style);
  StyleComputeInputs inputs;
  inputs.rules = rules;
  inputs.parent = parent_style(store, *record);
  inputs.node_kind = static_cast<std::uint8_t>(record->kind);
  ComputedStyle style = default_computed_style();
  if (const CoreStatus s = compute_style(style, inputs); !is_success(s)) return s;
  if (record->computed && computed_style_eq(*record->computed, style)) {
    return CoreStatus::Success;
  }
  auto edited = journal_node_for_write(store, node);
  if (!edited.ok()) return edited.error();
  edited.value()->computed = std::make_shared<const ComputedStyle>(std::move(style));
  return CoreStatus::Success;
}

}  // namespace

std::vector<StyleRule> style_rules_of(const StyleDeclarationTable& table) {
  std::vector<StyleRule> rules;
  rules.reserve(table.declarations.size());
  for (const StyleDeclaration& d : table.declarations) {
    StyleRule rule;
    rule.declaration = declared_value(d);
    rule.key = d.property_key;
    rule.needs_variant = d.has_variant ? 1 : 0;
    rule.variant = {d.variant, d.variant_companion};
    for (std::size_t i = 0; i < 3; ++i) rule.conditions[i] = d.in_class[i] ? 1 : 0;
    rules.push_back(rule);
  }
  return rules;
}

CoreStatus restyle_subtree(CoreStoreParts& store, CoreId node) {
  // An explicit stack: nesting depth costs no call depth.
  std::vector<CoreId> stack{node};
  while (!stack.empty()) {
    const CoreId at = stack.back();
    stack.pop_back();
    if (const CoreStatus s = restyle_one(store, at); !is_success(s)) return s;
    const NodeRecord* record = live_node(store, at);
    // Children are pushed last first so that they are restyled in order.
    std::vector<CoreId> children;
    for (NodeLink c = record->first_child; c.present;) {
      children.push_back(c.id);
      const NodeRecord* child = live_node(store, c.id);
      if (!child) break;
      c = child->next;
    }
    stack.insert(stack.end(), children.rbegin(), children.rend());
  }
  return CoreStatus::Success;
}

}  // namespace telso
