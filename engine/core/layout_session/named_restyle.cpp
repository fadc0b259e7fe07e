/*
 * Walks a bitmap of node slots and recomputes the style of each node whose bit is set and not
 * skipped. Words are taken in the order the set's used list gives them and bits from the lowest
 * up, so increasing slot order rests on that list being in order. Nodes recomputed before a
 * failure stay recomputed.
 */
#include "engine/core/layout_session/named_restyle.h"

#include <algorithm>
#include <bit>
#include <map>

#include "engine/core/store/core_store.h"

namespace telso {
namespace {

// The skipped bits by word.
std::map<std::uint32_t, std::uint64_t> skipped_words(std::span<const std::uint32_t> skip) {
  std::map<std::uint32_t, std::uint64_t> words;
  // Slot 130 becomes bit 2 of word 2. The one is 64 bits wide because the shift reaches 63;
  // duplicates in the list do no harm.
  for (std::uint32_t node : skip) words[node / 64] |= std::uint64_t{1} << (node % 64);
  return words;
}

const NodeRecord* node_at(const CoreStoreParts& store, std::uint32_t index) {
  const std::size_t page = index / kSlotPageSize;
  // A page may lie past the end of the table or never have been allocated; both read as no node.
  if (page >= store.nodes.size() || !store.nodes[page]) return nullptr;
  const auto& record = (*store.nodes[page])[index % kSlotPageSize].record;
  return record ? &*record : nullptr;
}

}  // namespace

CoreStatus restyle_named_nodes(CoreStoreParts& store, const NamedNodeSet& set,
                               std::span<const std::uint32_t> skip, RestyleWalk walk) {
  const std::map<std::uint32_t, std::uint64_t> skipped = skipped_words(skip);
  bool first = true;
  for (std::uint32_t word : set.used) {
    std::uint64_t bits = set.words[word];
    // Masking comes before the lookup, so a skipped node that is gone does not end the walk with
    // StaleSlot.
    if (const auto s = skipped.find(word); s != skipped.end()) bits &= ~s->second;
    while (bits != 0) {
      // Takes the lowest set bit, then clears it: 0b10100 yields bit 2, then bit 4, then ends the
      // loop.
      const auto bit = static_cast<std::uint32_t>(std::countr_zero(bits));
      bits &= bits - 1;
      const std::uint32_t index = word * 64 + bit;
      const NodeRecord* record = node_at(store, index);
      if (record == nullptr) return CoreStatus::StaleSlot;
      const CoreStatus s =
          compute_node_styles(store, {index, record->generation}, first ? walk : RestyleWalk{});
      first = false;
      if (!is_success(s)) return s;
    }
  }
  return CoreStatus::Success;
}

}  // namespace telso
