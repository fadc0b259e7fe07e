/*
 * Translates between node numbers and node identities, an identity being an index with a
 * generation. Generation 0 is plain arithmetic; other generations go through the overlay's two
 * sorted tables or the published radix tree. A check reads the number from the tree and records it
 * in the overlay, while an insert only queues the assignment in `pending`. The two overlay tables
 * describe the same assignments from opposite sides, so they must change together. Their pages may
 * be shared between overlay copies and are cloned before a write when they are.
 */
#include "engine/core/scene_names.h"

#include <algorithm>

namespace telso {
namespace {

// The page that holds `key` or would: the first whose last key is not
// below it; the page count when every key is below.
template <typename E>
std::size_t page_for(const SceneNamePages<E>& t, std::uint32_t key) {
  // `back()` needs non-empty pages: `put` fills a page as soon as it adds one, and `erase` removes
  // a page along with its last entry.
  const auto it = std::partition_point(t.pages.begin(), t.pages.end(),
                                       [&](const auto& p) { return p->back().key < key; });
  return static_cast<std::size_t>(it - t.pages.begin());
}

template <typename E>
const E* find_key(const SceneNamePages<E>& t, std::uint32_t key) {
  const std::size_t at = page_for(t, key);
  if (at == t.pages.size()) return nullptr;
  const std::vector<E>& page = *t.pages[at];
  const std::uint32_t first = page.front().key;
  // The key lies in the gap before this page. Leaving here also keeps the unsigned `key - first`
  // below from wrapping.
  if (key < first) return nullptr;
  // Densely numbered pages find the key at its offset.
  if (key - first < page.size() && page[key - first].key == key) return &page[key - first];
  // Gaps defeat the offset guess: in a page with keys 10, 12, 13, key 12 has offset 2, where 13
  // sits, so the binary search finds it at position 1.
  const auto it = std::lower_bound(page.begin(), page.end(), key,
                                   [](const E& e, std::uint32_t k) { return e.key < k; });
  return it != page.end() && it->key == key ? &*it : nullptr;
}

// The page at `at` made unique for change.
template <typename E>
std::vector<E>& unique_page(SceneNamePages<E>& t, std::size_t at) {
  if (t.pages[at].use_count() != 1) t.pages[at] = std::make_shared<std::vector<E>>(*t.pages[at]);
  return *t.pages[at];
}

template <typename E>
void put(SceneNamePages<E>& t, const E& entry) {
  const std::size_t at = page_for(t, entry.key);
  if (at == t.pages.size()) {
    // The key is above all stored keys, so it goes at the very end. Ascending inserts therefore
    // fill pages to the limit instead of splitting them in half.
    if (t.pages.empty() || t.pages.back()->size() >= kSceneNamePageLimit) {
      t.pages.push_back(std::make_shared<std::vector<E>>());
    }
    unique_page(t, t.pages.size() - 1).push_back(entry);
    return;
  }
  // Made unique before the search, because the iterator must point into the page that is changed
  // and not into a shared one.
  std::vector<E>& page = unique_page(t, at);
  auto it = std::lower_bound(page.begin(), page.end(), entry.key,
                             [](const E& e, std::uint32_t k) { return e.key < k; });
  if (it != page.end() && it->key == entry.key) {
    *it = entry;
    return;
  }
  std::size_t position = static_cast<std::size_t>(it - page.begin());
  if (page.size() < kSceneNamePageLimit) {
    page.insert(page.begin() + static_cast<std::ptrdiff_t>(position), entry);
    return;
  }
  const std::size_t half = kSceneNamePageLimit / 2;
  // The upper half is copied out before `resize` discards it.
  auto upper = std::make_shared<std::vector<E>>(page.begin() + half, page.end());
  page.resize(half);
  // With a limit of 256, position 128 is appended to the lower page, and position 200 goes to
  // place 72 of the upper one. Either way the keys stay in order across both pages.
  if (position <= half) {
    page.insert(page.begin() + static_cast<std::ptrdiff_t>(position), entry);
  } else {
    upper->insert(upper->begin() + static_cast<std::ptrdiff_t>(position - half), entry);
  }
  t.pages.insert(t.pages.begin() + static_cast<std::ptrdiff_t>(at + 1), std::move(upper));
}

template <typename E>
void erase(SceneNamePages<E>& t, std::uint32_t key) {
  // A missing key returns before anything is cloned, and a found one guarantees that `at` below
  // names a real page.
  if (!find_key(t, key)) return;
  const std::size_t at = page_for(t, key);
  // Dropping the whole page keeps empty pages out of the table and needs no clone; other overlay
  // copies still hold theirs.
  if (t.pages[at]->size() == 1) {
    t.pages.erase(t.pages.begin() + static_cast<std::ptrdiff_t>(at));
    return;
  }
  std::vector<E>& page = unique_page(t, at);
  page.erase(std::lower_bound(page.begin(), page.end(), key,
                              [](const E& e, std::uint32_t k) { return e.key < k; }));
  // Gives memory back once a page is under a quarter full: with capacity 256, 64 entries stay as
  // they are, while 63 move to storage reserved for 126.
  if (page.size() * 4 < page.capacity() && page.size() * 2 < page.capacity()) {
    std::vector<E> smaller;
    smaller.reserve(page.size() * 2);
    smaller.assign(page.begin(), page.end());
    page.swap(smaller);
  }
}

// The reference outlives the pool's read borrow. It holds while the handle keeps the entry
// counted, since growing the pool does not move its pages. The lambda spells out its reference
// return type because a deduced one would copy the node.
const PublishedTableNode& table_node(const PoolHandle<PublishedTableNode>& handle) {
  return handle.pool()->read(
      handle.index(), [](const PublishedTableNode& n) -> const PublishedTableNode& { return n; });
}

std::optional<PublishedRecord> table_record(const PublishedNodeTable* table, std::uint32_t index) {
  if (!table || !table->root || index >= kIndexLimit) return std::nullopt;
  const PublishedTableNode* node = &table_node(*table->root);
  for (int shift = 12;; shift -= 4) {
    const bool bottom = shift == 0;
    if (node->leaf != bottom) return std::nullopt;
    // Takes four bits per level from the top: index 0x1234 follows slots 1, 2 and 3, then reads
    // record 4 in the leaf.
    const unsigned digit = (index >> shift) & 15;
    if (bottom) return node->records[digit];
    const auto& child = node->children[digit];
    if (!child) return std::nullopt;
    node = &table_node(*child);
  }
}

}  // namespace

std::optional<CoreId> scene_name_resolve(const SceneNameOverlay* overlay, std::uint32_t number) {
  if (number == 0) return std::nullopt;
  // Number 65536 gives index 65535, the last direct one. Nothing here tells whether that node is
  // live.
  if (number <= kDirectNumbers) return CoreId{number - 1, 0};
  if (!overlay) return std::nullopt;
  const SceneNameByNumber* e = find_key(overlay->by_number, number);
  if (!e) return std::nullopt;
  return CoreId{e->index, e->generation};
}

std::optional<std::uint32_t> scene_name_at(const SceneNameOverlay* overlay, std::uint32_t index,
                                           std::uint32_t generation) {
  if (generation == 0) return index + 1;
  if (!overlay) return std::nullopt;
  const SceneNameByIndex* e = find_key(overlay->by_index, index);
  // The overlay keeps one entry per index, so an identity from another generation of the same slot
  // has no number here.
  if (!e || e->generation != generation) return std::nullopt;
  return e->number;
}

NumberLookup node_number_lookup(const PublishedNodeTable* table, std::uint32_t index,
                                std::uint32_t generation) {
  if (generation == 0) return {true, index + 1};
  const auto record = table_record(table, index);
  if (!record) return {};
  // The number is filled in even when the identity does not match, so callers must test `found`
  // first.
  return {record->index == index && record->generation == generation, record->number};
}

std::optional<CoreId> resolve_node_number(const Directory<CoreId>& numbers,
                                          const PublishedNodeTable* table, std::uint32_t number) {
  std::optional<CoreId> id;
  if (number == 0) return std::nullopt;
  if (number <= kDirectNumbers) {
    id = CoreId{number - 1, 0};
  } else if (const CoreId* found = numbers.find(number)) {
    id = *found;
  }
  if (!id) return std::nullopt;
  // Direct numbers are checked too: number 7 means index 6 with generation 0, and is refused once
  // the table holds generation 1 there.
  const auto record = table_record(table, id->index);
  if (!record || record->index != id->index || record->generation != id->generation) {
    return std::nullopt;
  }
  return id;
}

support::Result<std::uint32_t, CoreStatus> scene_names_update(SceneNames& holder,
                                                              std::uint32_t index,
                                                              std::uint32_t generation,
                                                              std::uint32_t number) {
  if (generation == 0) return index + 1;
  const SceneNameByIndex* current =
      holder.overlay ? find_key(holder.overlay->by_index, index) : nullptr;
  // An identity already recorded keeps its number, and the `number` passed in is ignored.
  if (current && current->generation == generation) return current->number;
  if (current && current->generation > generation) return support::Err{CoreStatus::StaleSlot};
  const bool renumbered = current != nullptr;
  // Copied out because the `put` below may overwrite the entry that `current` points to.
  const SceneNameByIndex old = renumbered ? *current : SceneNameByIndex{};
  // Copy on write: a shared overlay is copied, its pages shared until changed.
  auto overlay = holder.overlay && holder.overlay.use_count() == 1
                     ? std::const_pointer_cast<SceneNameOverlay>(holder.overlay)
                     : std::make_shared<SceneNameOverlay>(holder.overlay ? *holder.overlay
                                                                         : SceneNameOverlay{});
  put(overlay->by_index, SceneNameByIndex{index, index, generation, number});
  if (renumbered) {
    // The old number goes before the new one is added; in the other order, a slot keeping the same
    // number would lose its fresh entry.
    erase(overlay->by_number, old.number);
    holder.values.erase({index, old.generation});
  }
  put(overlay->by_number, SceneNameByNumber{number, index, generation});
  // A copied overlay becomes visible to the holder only here, with both tables updated; one
  // changed in place is simply put back.
  holder.overlay = std::move(overlay);
  return number;
}

support::Result<std::uint32_t, CoreStatus> scene_name_check(SceneNames& holder,
                                                            const PublishedNodeTable* table,
                                                            std::uint32_t index,
                                                            std::uint32_t generation) {
  const NumberLookup found = node_number_lookup(table, index, generation);
  if (!found.found) return support::Err{CoreStatus::StaleSlot};
  return scene_names_update(holder, index, generation, found.number);
}

support::Result<std::uint32_t, CoreStatus> scene_names_insert(const SceneNameOverlay* overlay,
                                                              const PublishedNodeTable* table,
                                                              PendingSceneNames& pending,
                                                              std::uint32_t index,
                                                              std::uint32_t generation) {
  if (generation == 0) return index + 1;
  // Looking in `pending` first gives a repeated identity the same number and keeps it from being
  // queued twice.
  if (const auto it = pending.by_identity.find({index, generation});
      it != pending.by_identity.end()) {
    return it->second;
  }
  if (const SceneNameByIndex* e = overlay ? find_key(overlay->by_index, index) : nullptr) {
    if (e->generation == generation) return e->number;
    // An older generation in the overlay is no obstacle: the slot was recycled, and the node table
    // supplies the new number.
    if (e->generation > generation) return support::Err{CoreStatus::StaleSlot};
  }
  const NumberLookup found = node_number_lookup(table, index, generation);
  if (!found.found) return support::Err{CoreStatus::StaleSlot};
  pending.by_identity[{index, generation}] = found.number;
  pending.order.push_back({index, generation, found.number});
  return found.number;
}

}  // namespace telso
