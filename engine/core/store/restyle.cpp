/*
 * Recomputes the style of a node and of the descendants that inherit something that changed, from
 * declaration tables, own entries, state flags and the parent's result. These inputs are converted
 * to the form compute_style takes; the result is compared with the old style, and only a
 * difference is passed to dependants and driver and journalled into the record. Results are shared
 * through two bounded lists in the store, one looked up by inputs, the other by equal result. A
 * parent must be stored before its children are computed, because they read its record.
 */
#include "engine/core/store/restyle.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "engine/core/store/store_internal.h"
#include "engine/core/style_ir/style_change.h"
#include "engine/core/style_ir/style_writer.h"

namespace telso {
namespace {

// Form 1 is unowned, form 2 refers to a token by the low 16 bits of its form number, and any other
// form is a literal. The value is copied in each case.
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

StyleRule style_rule_of(const StyleDeclaration& d) {
  StyleRule rule;
  rule.declaration = declared_value(d);
  rule.key = d.property_key;
  rule.needs_variant = d.has_variant ? 1 : 0;
  rule.variant = {d.variant, d.variant_companion};
  for (std::size_t i = 0; i < 3; ++i) rule.conditions[i] = d.in_class[i] ? 1 : 0;
  return rule;
}

// The parent's computed style, or none for a root.
const ComputedStyle* parent_style(const CoreStoreParts& store, const NodeRecord& record) {
  // A detached node's parent field is cleared, not absent: only the
  // attachment says whether it has a parent.
  if (record.attachment != NodeAttachment::Attached) return nullptr;
  // An attached node whose parent is no longer live is computed as a root, without inherited
  // values.
  const NodeRecord* parent = live_node(store, record.parent);
  if (!parent) return nullptr;
  return &computed_of(*parent);
}

// Without a record only the table, the kind and the parent count: no own entries are added and the
// state flags keep their initial values. That makes the result shareable between nodes.
support::Result<ComputedStyle, CoreStatus> computed_from(const StyleDeclarationTable* table,
                                                         std::uint32_t kind,
                                                         const ComputedStyle* parent,
                                                         const NodeRecord* record = nullptr,
                                                         const TextScaling* scaling = nullptr) {
  std::vector<StyleRule> rules;
  if (table) rules = style_rules_of(*table);
  std::vector<InlineStyleEntry> own;
  StyleComputeInputs inputs;
  if (record) {
    own.reserve(record->style_entries.size());
    for (const NodeStyleEntry& e : record->style_entries) own.push_back(inline_entry_of(e));
    for (std::size_t i = 0; i < 3; ++i) inputs.state_flags[i] = record->style_flags[i] != 0;
  }
  inputs.rules = rules;
  inputs.inline_entries = own;
  inputs.parent = parent;
  inputs.node_kind = static_cast<std::uint8_t>(kind);
  inputs.text_scaling = scaling;
  ComputedStyle style = default_computed_style();
  if (const CoreStatus s = compute_style(style, inputs); !is_success(s))
    return support::Err<CoreStatus>{s};
  return style;
}

}  // namespace

// Mode 0 gives a literal and mode 1 an unowned value; any other mode is taken as a token, whose
// reference goes into both the token id and the second field.
InlineStyleEntry inline_entry_of(const NodeStyleEntry& entry) {
  InlineStyleEntry out;
  out.key = entry.key;
  out.declaration.value = entry.write.value;
  switch (entry.write.mode) {
    case 0:
      out.declaration.mode = DeclaredValue::kLiteral;
      break;
    case 1:
      out.declaration.mode = DeclaredValue::kUnowned;
      break;
    default:
      out.declaration.mode = DeclaredValue::kToken;
      out.declaration.token_id = entry.write.reference;
      out.second = entry.write.reference;
      break;
  }
  return out;
}

// Returns the style that a table, kind and parent give before any node's own entries or flags,
// computing it only on a miss. A failed computation adds nothing to the cache.
support::Result<std::shared_ptr<const ComputedStyle>, CoreStatus> cached_computed_style(
    CoreStoreParts& store, const std::shared_ptr<const StyleDeclarationTable>& style,
    std::uint32_t kind, const NodeRecord* parent) {
  ComputedStyleCache& cache = store.computed_cache;
  const bool root = parent == nullptr;
  const std::shared_ptr<const ComputedStyle> parent_computed = root ? nullptr : parent->computed;
  const std::size_t n = cache.entries.size();
  // Cyclically from the last hit: runs of siblings hit at once.
  for (std::size_t k = 0; k < n; ++k) {
    // With 4 entries and the last hit at 2, the order is 2, 3, 0, 1. The modulo is not reached
    // when the cache is empty.
    const std::size_t i = (cache.last_hit + k) % n;
    const ComputedStyleCacheEntry& e = cache.entries[i];
    // Table and parent style are compared by pointer; the entry holds both, so their addresses
    // cannot be reused while it exists. The root flag separates a root from a parent without a
    // computed style, as both give a null pointer.
    if (e.root == root && e.style == style && e.kind == kind && e.parent == parent_computed) {
      cache.last_hit = i;
      return e.computed;
    }
  }
  auto computed = computed_from(style.get(), kind, root ? nullptr : &computed_of(*parent));
  if (!computed.ok()) return support::Err<CoreStatus>{computed.error()};
  auto shared = std::make_shared<const ComputedStyle>(std::move(computed).value());
  ComputedStyleCacheEntry entry{root, style, kind, parent_computed, shared};
  if (n < ComputedStyleCache::kCapacity) {
    cache.last_hit = n;
    cache.entries.push_back(std::move(entry));
  } else {
    // Once full, the cache replaces its entries in turn, whatever their use; styles already handed
    // out live on through their shared pointers.
    cache.last_hit = cache.next_slot;
    cache.entries[cache.next_slot] = std::move(entry);
    cache.next_slot = (cache.next_slot + 1) % ComputedStyleCache::kCapacity;
  }
  return shared;
}

std::vector<StyleRule> style_rules_of(const StyleDeclarationTable& table) {
  std::vector<StyleRule> rules;
  rules.reserve(table.declarations.size());
  for (const StyleDeclaration& d : table.declarations) rules.push_back(style_rule_of(d));
  return rules;
}

// Sets the third state flag in the record and answers whether some declaration now applies that
// did not, or the reverse. False can therefore also mean that the flag changed without any effect
// on the style.
bool style_entries_in(const StyleDeclarationTable* table, NodeRecord& record, bool flag) {
  constexpr std::uint16_t kFlagThreeClass = 2;
  const bool current = record.style_flags[2] != 0;
  if (flag == current) return false;
  record.style_flags[2] = flag ? 1 : 0;
  if (!table) return false;
  StyleComputeInputs before, after;
  for (std::size_t i = 0; i < 3; ++i) before.state_flags[i] = record.style_flags[i] != 0;
  after.state_flags = before.state_flags;
  // Both sets were filled from the updated record, so the old flag is put back here: for a change
  // from 0 to 1, before ends in 0 and after in 1.
  before.state_flags[2] = current;
  // The index is sorted by class: the class-2 entries are one run.
  const auto first =
      std::lower_bound(table->index.begin(), table->index.end(), kFlagThreeClass,
                       [](const StyleIndexEntry& e, std::uint16_t c) { return e.index_class < c; });
  for (auto it = first; it != table->index.end() && it->index_class == kFlagThreeClass; ++it) {
    if (it->position >= table->declarations.size()) continue;
    const StyleRule rule = style_rule_of(table->declarations[it->position]);
    // One difference is enough; rules that apply under both sets of flags, or under neither, give
    // no reason to restyle.
    if (style_rule_applies(rule, before) != style_rule_applies(rule, after)) return true;
  }
  return false;
}

// Finds or adds a shared object for the style. The driver's copy, when equal, is returned directly
// and leaves the list and the journal untouched.
std::shared_ptr<const ComputedStyle> intern_computed_style(
    CoreStoreParts& store, ComputedStyle style,
    const std::shared_ptr<const ComputedStyle>& driver_copy) {
  if (driver_copy && computed_style_eq(*driver_copy, style)) return driver_copy;
  InternedStyles& interned = store.interned_styles;
  const std::size_t n = interned.entries.size();
  // From the last hit, wrapping once: runs of equal siblings hit at once.
  for (std::size_t k = 0; k < n; ++k) {
    const std::size_t i = (interned.last_hit + k) % n;
    if (computed_style_eq(*interned.entries[i], style)) {
      interned.last_hit = i;
      return interned.entries[i];
    }
  }
  auto shared = std::make_shared<const ComputedStyle>(std::move(style));
  JournalInternedStyle undo;
  if (n < InternedStyles::kCapacity) {
    undo.slot = static_cast<std::uint32_t>(n);
    interned.entries.push_back(shared);
  } else {
    // A full list overwrites the slot after the last one written, wrapping from the last slot to
    // 0, and keeps the evicted style for the undo record.
    undo.slot = static_cast<std::uint32_t>((interned.last_used + 1) % InternedStyles::kCapacity);
    undo.evicted = std::exchange(interned.entries[undo.slot], shared);
  }
  interned.last_used = undo.slot;
  interned.last_hit = undo.slot;
  store.journal.emplace_back(std::move(undo));
  return shared;
}

// Walks depth first from the node. An error returns at once, with the nodes before it already
// changed, so undoing them is left to the journal.
CoreStatus compute_node_styles(CoreStoreParts& store, CoreId node, RestyleWalk walk) {
  const TextScaling* scaling =
      walk.seam && walk.seam->font_hook ? walk.seam->font_hook->text_scaling() : nullptr;
  // An explicit stack: nesting depth costs no call depth.
  std::vector<CoreId> stack{node};
  std::vector<CoreId> children;
  while (!stack.empty()) {
    const CoreId at = stack.back();
    stack.pop_back();
    const NodeRecord* record = live_node(store, at);
    if (!record) return CoreStatus::StaleSlot;
    // Noted before the comparison below, so the list also names nodes whose style turns out the
    // same.
    if (walk.visited) walk.visited->push_back(at);
    ComputedStyle style;
    if (at == node && walk.ready) {
      style = *walk.ready;
    } else {
      auto computed = computed_from(record->style.get(), record->kind, parent_style(store, *record),
                                    record, scaling);
      if (!computed.ok()) return computed.error();
      style = std::move(computed).value();
    }
    // A node without a computed style reads as the default.
    const ComputedStyle old_style = record->computed ? *record->computed : default_computed_style();
    // An equal style ends the descent here as well, since the children would inherit the same
    // values. A node that never had a style goes on even if the result equals the default.
    if (record->computed && computed_style_eq(old_style, style)) continue;
    const std::uint16_t change = record->computed ? style_change_mask(old_style, style) : 0xFFFF;
    const bool layout_equal = record->computed && styles_layout_equal(old_style, style);

    // Children whose inherited groups meet the change, pushed last first so
    // that they are restyled in order.
    children.clear();
    if (change != 0) {
      for (NodeLink c = record->first_child; c.present;) {
        const NodeRecord* child = live_node(store, c.id);
        if (!child) return CoreStatus::StaleSlot;
        // A change of 0x0004 reaches a child with mask 0x0006 but not one with 0x0003; a child
        // without a computed style counts as inheriting everything.
        const std::uint16_t inherits = child->computed ? child->computed->inherit_mask : 0xFFFF;
        if ((inherits & change) != 0) children.push_back(c.id);
        c = child->next;
      }
    }
    LayoutSeam* seam = walk.seam;
    // Dependants get both styles while the record still holds the old one.
    if (seam && seam->environment && seam->environment->dependants) {
      const CoreStatus s = seam->environment->dependants->style_changed(at, old_style, style);
      if (!is_success(s)) return s;
    }
    if (seam && old_style.text_scale_dependent != style.text_scale_dependent) {
      if (!seam->font_hook) return CoreStatus::InvalidPlan;
      const CoreStatus s =
          seam->font_hook->text_scale_changed(at.index, style.text_scale_dependent);
      if (!is_success(s)) return s;
    }
    std::shared_ptr<const ComputedStyle> driver_copy;
    // A change that leaves layout equal skips the driver; driver_copy then stays null and the
    // style is looked up among the interned ones.
    if (store.driver && !layout_equal) {
      // The driver answers whether it refused the style.
      if (store.driver->mount(at, style, &driver_copy)) return CoreStatus::MalformedStyle;
    }
    auto shared = at == node && walk.ready
                      ? walk.ready
                      : intern_computed_style(store, std::move(style), driver_copy);
    auto edited = journal_node_for_write(store, at);
    if (!edited.ok()) return edited.error();
    edited.value()->computed = std::move(shared);
    if (seam && !layout_equal) seam->dirty = true;
    // Only after this node's new style is stored may its children be computed. For children A, B
    // and C, A is on top, and its whole subtree is finished before B.
    stack.insert(stack.end(), children.rbegin(), children.rend());
  }
  return CoreStatus::Success;
}

// Restyles the node with its subtree and copies out its style; `out` is written only on success.
CoreStatus restyle_node_into(CoreState& state, CoreId node, ComputedStyle& out) {
  if (!state.store || live_node(*state.store, node) == nullptr) return CoreStatus::StaleSlot;
  // A state without a layout session has neither hook nor environment: the
  // walk then tells no seam.
  RestyleWalk walk;
  if (state.seam.font_hook || state.seam.environment) walk.seam = &state.seam;
  if (const CoreStatus status = compute_node_styles(*state.store, node, walk);
      status != CoreStatus::Success)
    return status;
  const NodeRecord* record = live_node(*state.store, node);
  out = record->computed ? *record->computed : default_computed_style();
  return CoreStatus::Success;
}

}  // namespace telso
