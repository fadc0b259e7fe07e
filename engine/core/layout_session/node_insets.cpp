/*
 * Refreshes up to four inset values in one node's computed style from the node's own style
 * entries. The work happens on a local copy, which is compared with the current style, offered to
 * the driver, interned and only then stored. A failure before the last step therefore leaves the
 * node's record as it was.
 */
#include "engine/core/layout_session/node_insets.h"

#include <algorithm>
#include <new>
#include <utility>

#include "engine/core/store/restyle.h"
#include "engine/core/store/store_internal.h"
#include "engine/core/style_declarations.h"
#include "engine/core/style_ir/style_value_kinds.h"

namespace telso {
namespace {

// Side i, bit i of the mask, key 19 + i and element i of keys_19_22 belong together; the loop
// below depends on this order.
constexpr StyleKey kFirstInsetKey = 19;
// The length word of an inset that was never given one.
constexpr std::uint32_t kUnsetLength = 0x80000000u;

// The binary search needs the entries sorted by increasing key.
const NodeStyleEntry* own_entry(const std::vector<NodeStyleEntry>& entries, StyleKey key) {
  const auto at = std::lower_bound(entries.begin(), entries.end(), key,
                                   [](const NodeStyleEntry& e, StyleKey k) { return e.key < k; });
  if (at == entries.end() || at->key != key) return nullptr;
  return &*at;
}

}  // namespace

CoreStatus restyle_node_insets(CoreState& core, CoreId node, std::uint8_t sides,
                               LayoutDriver* driver) {
  support::expect(core.store != nullptr, "a core state with its store");
  CoreStoreParts& store = *core.store;
  const NodeRecord* record = live_node(store, node);
  if (!record) return CoreStatus::StaleSlot;
  const ComputedStyle& current = computed_of(*record);
  // The current style must stay unchanged, because it is compared with the copy below and may be
  // shared with other nodes through interning.
  ComputedStyle copy;
  try {
    copy = current;
  } catch (const std::bad_alloc&) {
    return CoreStatus::AllocationRefused;
  }
  for (std::size_t side = 0; side < 4; ++side) {
    // A mask of 5 (1 + 4) re-reads sides 0 and 2, keys 19 and 21; the other two keep their current
    // values.
    if ((sides & (1u << side)) == 0) continue;
    const NodeStyleEntry* entry =
        own_entry(record->style_entries, static_cast<StyleKey>(kFirstInsetKey + side));
    // Sides handled earlier have changed only the copy, so returning here undoes them.
    if (!entry || entry->write.mode != 0) return CoreStatus::MalformedStyle;
    const StyleValue& value = entry->write.value;
    if (value.kind == static_cast<std::uint8_t>(StyleKind::Length) && value.first == kUnsetLength)
      return CoreStatus::MalformedStyle;
    copy.keys_19_22[side] = value;
  }
  // Equal insets end the call before the driver, the journal and the dirty flag, so no needless
  // layout follows.
  if (std::equal(std::begin(copy.keys_19_22), std::end(copy.keys_19_22),
                 std::begin(current.keys_19_22), style_value_equals))
    return CoreStatus::Success;

  // The driver is asked before the store is written, so a refusal leaves both the record and the
  // dirty flag alone. What the mount leaves in this pointer goes on to the interning.
  std::shared_ptr<const ComputedStyle> driver_copy;
  // The driver answers whether it refused the style.
  if (driver && driver->mount(node, copy, &driver_copy)) return CoreStatus::MalformedStyle;
  auto shared = intern_computed_style(store, std::move(copy), driver_copy);
  auto edited = journal_node_for_write(store, node);
  if (!edited.ok()) return edited.error();
  (*edited)->computed = std::move(shared);
  core.seam.dirty = true;
  return CoreStatus::Success;
}

}  // namespace telso
