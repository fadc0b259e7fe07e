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
  // A detached node's parent field is cleared, not absent: only the
  // attachment says whether it has a parent.
  if (record.attachment != NodeAttachment::Attached) return nullptr;
  const NodeRecord* parent = live_node(store, record.parent);
  if (!parent) return nullptr;
  return &computed_of(*parent);
}

support::Result<ComputedStyle, CoreStatus> computed_from(const StyleDeclarationTable* table,
                                                         std::uint32_t kind,
                                                         const ComputedStyle* parent) {
  std::vector<StyleRule> rules;
  if (table) rules = style_rules_of(*table);
  StyleComputeInputs inputs;
  inputs.rules = rules;
  inputs.parent = parent;
  inputs.node_kind = static_cast<std::uint8_t>(kind);
  ComputedStyle style = default_computed_style();
  if (const CoreStatus s = compute_style(style, inputs); !is_success(s)) return support::Err(s);
  return style;
}

CoreStatus restyle_one(CoreStoreParts& store, CoreId node) {
  const NodeRecord* record = live_node(store, node);
  if (!record) return CoreStatus::StaleSlot;
  auto computed = computed_from(record->style.get(), record->kind, parent_style(store, *record));
  if (!computed.ok()) return computed.error();
  ComputedStyle style = std::move(computed).value();
  if (record->computed && computed_style_eq(*record->computed, style)) {
    return CoreStatus::Success;
  }
  auto edited = journal_node_for_write(store, node);
  if (!edited.ok()) return edited.error();
  edited.value()->computed = std::make_shared<const ComputedStyle>(std::move(style));
  return CoreStatus::Success;
}

}  // namespace

support::Result<std::shared_ptr<const ComputedStyle>, CoreStatus> cached_computed_style(
    CoreStoreParts& store, const std::shared_ptr<const StyleDeclarationTable>& style,
    std::uint32_t kind, const NodeRecord* parent) {
  ComputedStyleCache& cache = store.computed_cache;
  const bool root = parent == nullptr;
  const std::shared_ptr<const ComputedStyle> parent_computed = root ? nullptr : parent->computed;
  const std::size_t n = cache.entries.size();
  // Cyclically from the last hit: runs of siblings hit at once.
  for (std::size_t k = 0; k < n; ++k) {
    const std::size_t i = (cache.last_hit + k) % n;
    const ComputedStyleCacheEntry& e = cache.entries[i];
    if (e.root == root && e.style == style && e.kind == kind && e.parent == parent_computed) {
      cache.last_hit = i;
      return e.computed;
    }
  }
  auto computed = computed_from(style.get(), kind, root ? nullptr : &computed_of(*parent));
  if (!computed.ok()) return support::Err(computed.error());
  auto shared = std::make_shared<const ComputedStyle>(std::move(computed).value());
  ComputedStyleCacheEntry entry{root, style, kind, parent_computed, shared};
  if (n < ComputedStyleCache::kCapacity) {
    cache.last_hit = n;
    cache.entries.push_back(std::move(entry));
  } else {
    cache.last_hit = cache.next_slot;
    cache.entries[cache.next_slot] = std::move(entry);
    cache.next_slot = (cache.next_slot + 1) % ComputedStyleCache::kCapacity;
  }
  return shared;
}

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
