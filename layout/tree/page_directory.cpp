/*
 * Maps a page number, given as two 64-bit halves, to the 32-bit location of the page. Pages that
 * arrive in sequence are appended to a sliding window of 256-slot blocks and found by plain
 * indexing; the rest go to a crit-bit tree. When the window is full, its oldest block is moved
 * into the tree, and freed blocks at its front are dropped. Tree nodes are stored without gaps and
 * refer to each other by id, so freeing one renumbers the last node and mends the links to it.
 */
#include "layout/tree/page_directory.h"

#include <algorithm>
#include <bit>

#include "layout/tree/paged_vector.h"
#include "support/check.h"

namespace telso {
namespace {

constexpr bool branch_bit(std::uint8_t crit, std::uint64_t lo, std::uint64_t hi) {
  return crit >= 64 ? ((hi >> (crit - 64)) & 1) != 0 : ((lo >> crit) & 1) != 0;
}

std::uint32_t checked_location(std::uint64_t location) {
  support::expect(location <= 0xFFFF'FFFFull, "page index fits in u32");
  return static_cast<std::uint32_t>(location);
}

}  // namespace

// Tests only the bits named by the inner nodes, so an absent key also ends at some leaf and
// callers that need an exact match must compare the full key. The tree must not be empty.
std::uint32_t SparseIndex::leaf_for(std::uint64_t lo, std::uint64_t hi) const {
  std::uint32_t id = root_;
  while (node(id).internal) id = node(id).child[branch_bit(node(id).crit, lo, hi)];
  return id;
}

std::optional<std::uint32_t> SparseIndex::find(std::uint64_t lo, std::uint64_t hi) const {
  if (root_ == kNone) return std::nullopt;
  const Node& leaf = node(leaf_for(lo, hi));
  if (leaf.lo != lo || leaf.hi != hi) return std::nullopt;
  return leaf.value;
}

std::uint32_t SparseIndex::alloc(const Node& n) {
  append_paged(pages_, n);
  return count_++;
}

void SparseIndex::free(std::uint32_t id) {
  --count_;
  // The last node fills the hole. The node being freed must already be unlinked, since only the
  // links of the moved node are repaired here.
  const Node moved = pages_.back().back();
  pages_.back().pop_back();
  if (pages_.back().empty()) {
    pages_.pop_back();
    // Give back the page array once it is mostly empty, but never below
    // the pages still in use.
    if (pages_.capacity() > 8 && pages_.capacity() >= 4 * pages_.size()) {
      std::vector<std::vector<Node>> smaller;
      smaller.reserve(std::max(pages_.capacity() / 2, pages_.size()));
      for (auto& p : pages_) smaller.push_back(std::move(p));
      pages_ = std::move(smaller);
    }
  }
  const std::uint32_t last = count_;
  if (id == last) return;
  node(id) = moved;
  if (moved.parent == kNone) {
    root_ = id;
  } else {
    Node& parent = node(moved.parent);
    parent.child[parent.child[0] == last ? 0 : 1] = id;
  }
  if (moved.internal) {
    node(moved.child[0]).parent = id;
    node(moved.child[1]).parent = id;
  }
}

void SparseIndex::insert(std::uint64_t lo, std::uint64_t hi, std::uint32_t value) {
  Node leaf;
  leaf.value = value;
  leaf.lo = lo;
  leaf.hi = hi;
  if (root_ == kNone) {
    root_ = alloc(leaf);
    return;
  }
  const std::uint32_t near_id = leaf_for(lo, hi);
  Node& near = node(near_id);
  if (near.lo == lo && near.hi == hi) {
    near.value = value;
    return;
  }
  // The highest differing bit. Low halves 8 and 12 differ by the bit of value 4, which has 61
  // leading zeros, so `crit` is 63 - 61 = 2; high halves 0 and 1 give 64. Equal keys have returned
  // above, so the xor is not zero.
  const std::uint8_t crit =
      near.hi != hi ? static_cast<std::uint8_t>(64 + 63 - std::countl_zero(near.hi ^ hi))
                    : static_cast<std::uint8_t>(63 - std::countl_zero(near.lo ^ lo));
  std::uint32_t parent = kNone;
  int branch = 0;
  std::uint32_t current = root_;
  // Bit numbers fall on the way down, so the new inner node belongs just above the first node
  // whose bit is lower, or above a leaf.
  while (node(current).internal && node(current).crit > crit) {
    parent = current;
    branch = branch_bit(node(current).crit, lo, hi);
    current = node(current).child[branch];
  }
  // The leaf gets id `count_` and the inner node the one after it, so the two allocations must
  // stay in this order with none between them.
  leaf.parent = count_ + 1;
  const std::uint32_t leaf_id = alloc(leaf);
  Node inner;
  inner.internal = true;
  inner.crit = crit;
  inner.parent = parent;
  if (branch_bit(crit, lo, hi)) {
    inner.child[0] = current;
    inner.child[1] = leaf_id;
  } else {
    inner.child[0] = leaf_id;
    inner.child[1] = current;
  }
  const std::uint32_t inner_id = alloc(inner);
  node(current).parent = inner_id;
  if (parent == kNone) {
    root_ = inner_id;
  } else {
    node(parent).child[branch] = inner_id;
  }
}

bool SparseIndex::erase(std::uint64_t lo, std::uint64_t hi) {
  if (root_ == kNone) return false;
  if (!node(root_).internal) {
    if (node(root_).lo != lo || node(root_).hi != hi) return false;
    const std::uint32_t id = root_;
    root_ = kNone;
    free(id);
    return true;
  }
  std::uint32_t grand = kNone;
  std::uint32_t parent = kNone;
  std::uint32_t leaf = root_;
  while (node(leaf).internal) {
    grand = parent;
    parent = leaf;
    leaf = node(leaf).child[branch_bit(node(leaf).crit, lo, hi)];
  }
  if (node(leaf).lo != lo || node(leaf).hi != hi) return false;
  const Node& p = node(parent);
  const std::uint32_t sibling = p.child[0] == leaf ? p.child[1] : p.child[0];
  // The sibling takes the parent's place, as an inner node needs two children. This unlinks both
  // nodes before either is freed, which `free` relies on.
  node(sibling).parent = grand;
  if (grand == kNone) {
    root_ = sibling;
  } else {
    Node& g = node(grand);
    g.child[g.child[0] == parent ? 0 : 1] = sibling;
  }
  // The larger id first: moving the last node into it cannot move the other.
  free(std::max(parent, leaf));
  // With ten nodes, parent 3 and leaf 9, freeing 3 first would move the leaf to 3 and leave 9 past
  // the end.
  free(std::min(parent, leaf));
  return true;
}

void SparseIndex::set(std::uint64_t lo, std::uint64_t hi, std::uint32_t value) {
  support::expect(root_ != kNone, "page in sparse index");
  Node& leaf = node(leaf_for(lo, hi));
  leaf.value = value;
  leaf.lo = lo;
  leaf.hi = hi;
}

bool SparseIndex::consistent() const {
  if (root_ == kNone) return count_ == 0;
  if (node(root_).parent != kNone) return false;
  std::uint32_t leaves = 0;
  for (std::uint32_t id = 0; id < count_; ++id) {
    const Node& n = node(id);
    if (n.parent != kNone) {
      const Node& p = node(n.parent);
      if (!p.internal || (p.child[0] != id && p.child[1] != id)) return false;
    } else if (id != root_) {
      return false;
    }
    if (n.internal) {
      if (node(n.child[0]).parent != id || node(n.child[1]).parent != id) return false;
    } else {
      ++leaves;
      if (leaf_for(n.lo, n.hi) != id) return false;
    }
  }
  // Each inner node has two children, so 3 leaves need 2 inner nodes, 5 nodes in all.
  return count_ == 2 * leaves - 1;
}

std::optional<std::uint32_t> PageDirectory::find(std::uint64_t page, std::uint64_t high) const {
  if (high == 0 && page < end_) {
    if (base_block_ == 0 && page < 256) {
      const auto& slots = blocks_[0].slots;
      if (page >= slots.size() || slots[page] == kNoPage) return std::nullopt;
      return slots[page];
    }
    if (page >= window_start()) {
      const DenseBlock& block = blocks_[(page - window_start()) >> 8];
      const std::uint64_t slot = page & 0xFF;
      if (slot >= block.slots.size() || block.slots[slot] == kNoPage) return std::nullopt;
      return block.slots[slot];
    }
  }
  if (!sparse_) return std::nullopt;
  return sparse_->find(page, high);
}

SparseIndex& PageDirectory::sparse_index() {
  if (!sparse_) sparse_ = std::make_unique<SparseIndex>();
  return *sparse_;
}

// Freed blocks between used ones stay as empty placeholders, because a block's position gives its
// page numbers; just the front can be trimmed, with `base_block_` raised to match.
void PageDirectory::drop_leading_freed() {
  std::size_t n = 0;
  while (n < blocks_.size() && blocks_[n].slots.empty()) ++n;
  blocks_.erase(blocks_.begin(), blocks_.begin() + static_cast<std::ptrdiff_t>(n));
  base_block_ += n;
}

// The oldest block moves into the sparse index, its pages keeping their
// locations.
void PageDirectory::slide() {
  DenseBlock removed = std::move(blocks_.front());
  blocks_.erase(blocks_.begin());
  // Read before `base_block_` goes up, as these pages are numbered from the old start.
  const std::uint64_t start = window_start();
  ++base_block_;
  SparseIndex& index = sparse_index();
  for (std::size_t i = 0; i < removed.slots.size(); ++i) {
    if (removed.slots[i] != kNoPage) index.insert(start + i, 0, removed.slots[i]);
  }
  drop_leading_freed();
}

void PageDirectory::insert(std::uint64_t page, std::uint64_t high, std::uint64_t location) {
  const std::uint32_t value = checked_location(location);
  if (in_window(page, high)) {
    DenseBlock& block = blocks_[(page - window_start()) >> 8];
    if (block.slots.empty()) block.slots.assign(256, kNoPage);
    std::uint32_t& slot = block.slots[page & 0xFF];
    if (slot == kNoPage) ++block.occupied;
    slot = value;
    return;
  }
  if (high == 0 && page == end_) {
    // True when the last block is full or no block is left: 2 blocks are full once `end_` is 512
    // past the window start.
    if (blocks_.size() * 256 == end_ - window_start()) {
      if (blocks_.size() == kMaxBlocks) slide();
      blocks_.emplace_back().slots.reserve(end_ == 0 ? 4 : 256);
    }
    blocks_.back().slots.push_back(value);
    ++blocks_.back().occupied;
    ++end_;
    return;
  }
  sparse_index().insert(page, high, value);
}

void PageDirectory::remove(std::uint64_t page, std::uint64_t high) {
  if (in_window(page, high)) {
    DenseBlock& block = blocks_[(page - window_start()) >> 8];
    const std::uint64_t s = page & 0xFF;
    if (s >= block.slots.size() || block.slots[s] == kNoPage) return;
    block.slots[s] = kNoPage;
    --block.occupied;
    // The partly filled last block keeps its storage: appends go there.
    if (block.occupied == 0 && block.slots.size() == 256) {
      // Swapping gives the memory back, and the empty vector is the sign of a freed block that
      // `drop_leading_freed` and `insert` look for.
      std::vector<std::uint32_t>().swap(block.slots);
    }
    drop_leading_freed();
    return;
  }
  if (sparse_) {
    sparse_->erase(page, high);
    if (sparse_->empty()) sparse_.reset();
  }
}

void PageDirectory::set(std::uint64_t page, std::uint64_t high, std::uint64_t location) {
  const std::uint32_t value = checked_location(location);
  if (in_window(page, high)) {
    // Replaces the location of a page that is already present: `occupied` is not raised, and `at`
    // throws for a slot the block does not have.
    blocks_[(page - window_start()) >> 8].slots.at(page & 0xFF) = value;
    return;
  }
  support::expect(sparse_ != nullptr, "page in sparse index");
  sparse_->set(page, high, value);
}

}  // namespace telso
