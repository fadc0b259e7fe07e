// The counted tree: a persistent four-level, 4-bit trie over 16-bit keys
// whose nodes live in a shared pool and whose branch slots carry the number
// of records below them. Scene columns and the counted trees of plan state
// share it; a change copies only the (at most four) nodes on its path.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <optional>
#include <type_traits>
#include <utility>

#include "engine/core/core_id.h"
#include "engine/core/core_status.h"
#include "engine/core/shared_pool.h"
#include "support/check.h"

namespace telso {

template <typename R>
struct CountedNode;
template <typename R>
using CountedHandle = PoolHandle<CountedNode<R>>;
template <typename R>
using CountedPool = SharedPool<CountedNode<R>>;

// The root level's digit is bits 12-15 of the key; the last level's 0-3.
inline constexpr unsigned kCountedTopShift = 12;

template <typename R>
struct CountedSlot {
  std::optional<CountedHandle<R>> child;
  std::uint32_t count = 0;
};

// A branch (kind 0, above the last level) or a leaf group (kind 1).
template <typename R>
struct CountedNode {
  enum Kind : std::uint16_t { kBranch = 0, kLeafGroup = 1 };
  std::uint16_t kind = kBranch;
  std::array<CountedSlot<R>, 16> children;  // a branch's
  std::uint16_t occupancy = 0;              // a leaf group's
  std::array<std::optional<PoolHandle<R>>, 16> records;

  // Records below this node, without a walk.
  std::uint32_t count() const {
    if (kind == kLeafGroup) return static_cast<std::uint32_t>(std::popcount(occupancy));
    std::uint32_t total = 0;
    for (const CountedSlot<R>& s : children) {
      if (s.child.has_value()) total += s.count;
    }
    return total;
  }

  // Released in slot order, children before records.
  void release_handles() {
    for (CountedSlot<R>& s : children) s.child.reset();
    for (auto& r : records) r.reset();
  }
};

template <typename R>
std::uint32_t counted_node_count(const CountedHandle<R>& node) {
  return node.pool()->read(node.index(), [](const CountedNode<R>& n) { return n.count(); });
}

// The record at `key`, as a new reference; none for a key of 65,536 or more
// (without a walk), a missing child or record, or a node of the wrong kind
// for its level.
template <typename R>
std::optional<PoolHandle<R>> counted_tree_lookup(const std::optional<CountedHandle<R>>& root,
                                                 std::uint32_t key) {
  std::optional<PoolHandle<R>> out;
  if (key >= kIndexLimit || !root.has_value()) return out;
  std::optional<CountedHandle<R>> at = root;
  for (int shift = kCountedTopShift; at.has_value(); shift -= 4) {
    const unsigned digit = (key >> shift) & 15;
    std::optional<CountedHandle<R>> next;
    const bool done = at->pool()->read(at->index(), [&](const CountedNode<R>& n) {
      const bool last = shift == 0;
      if (last != (n.kind == CountedNode<R>::kLeafGroup)) return true;
      if (last) {
        if (n.records[digit].has_value()) out.emplace(*n.records[digit]);
        return true;
      }
      if (n.children[digit].child.has_value()) next.emplace(*n.children[digit].child);
      return false;
    });
    if (done) break;
    at = std::move(next);
  }
  return out;
}

// The n-th record in key order, as a new reference; none when n is at least
// the number of records.
template <typename R>
std::optional<PoolHandle<R>> counted_tree_nth(const std::optional<CountedHandle<R>>& root,
                                              std::uint32_t n) {
  std::optional<PoolHandle<R>> out;
  std::optional<CountedHandle<R>> at = root;
  while (at.has_value()) {
    std::optional<CountedHandle<R>> next;
    at->pool()->read(at->index(), [&](const CountedNode<R>& node) {
      if (node.kind == CountedNode<R>::kLeafGroup) {
        for (unsigned d = 0; d < 16; ++d) {
          if ((node.occupancy & (1u << d)) == 0) continue;
          if (n == 0) {
            if (node.records[d].has_value()) out.emplace(*node.records[d]);
            return;
          }
          --n;
        }
        return;
      }
      for (const CountedSlot<R>& s : node.children) {
        if (!s.child.has_value()) continue;
        if (n < s.count) {
          next.emplace(*s.child);
          return;
        }
        n -= s.count;
      }
    });
    at = std::move(next);
  }
  return out;
}

namespace counted_detail {

// Makes the node at `link` private to this version: changed in place when
// its count is 1, else copied into a new entry (the copy's handles take new
// references) and `link` moved to the copy.
template <typename R>
CoreStatus make_private(const PoolRef<CountedNode<R>>& pool, CountedHandle<R>& link) {
  if (link.pool() == pool && pool->entry_count(link.index()) == 1) return CoreStatus::Success;
  CountedNode<R> copy = link.pool()->read(link.index(), [](const CountedNode<R>& n) { return n; });
  auto fresh = reserve_and_insert(pool, std::move(copy));
  if (!fresh.ok()) return fresh.error();
  link = std::move(fresh).value();
  return CoreStatus::Success;
}

template <typename R>
CoreStatus set_at(const PoolRef<CountedNode<R>>& pool, std::optional<CountedHandle<R>>& link,
                  int shift, std::uint32_t key, std::optional<PoolHandle<R>>& record) {
  if (!link.has_value()) {
    if (!record.has_value()) return CoreStatus::Success;
    CountedNode<R> fresh;
    fresh.kind = shift == 0 ? CountedNode<R>::kLeafGroup : CountedNode<R>::kBranch;
    auto made = reserve_and_insert(pool, std::move(fresh));
    if (!made.ok()) return made.error();
    link.emplace(std::move(made).value());
  }
  const CoreStatus privatised = make_private(pool, *link);
  if (privatised != CoreStatus::Success) return privatised;
  const unsigned digit = (key >> shift) & 15;
  // The node is taken out of its entry while it is changed, so that the
  // change may reserve entries of the same pool; it goes back on every path.
  CountedNode<R> node = pool->modify(link->index(), [](CountedNode<R>& n) { return std::move(n); });
  CoreStatus status = CoreStatus::Success;
  std::optional<PoolHandle<R>> dropped;
  if (node.kind == CountedNode<R>::kLeafGroup) {
    if (shift != 0) {
      status = CoreStatus::OutOfBounds;
    } else {
      dropped = std::exchange(node.records[digit], std::move(record));
      const std::uint16_t bit = static_cast<std::uint16_t>(1u << digit);
      node.occupancy = static_cast<std::uint16_t>(
          node.records[digit].has_value() ? node.occupancy | bit : node.occupancy & ~bit);
    }
  } else if (shift == 0) {
    status = CoreStatus::OutOfBounds;  // a branch where the last level is due
  } else {
    CountedSlot<R>& slot = node.children[digit];
    status = set_at(pool, slot.child, shift - 4, key, record);
    slot.count = slot.child.has_value() ? counted_node_count(*slot.child) : 0;
    if (slot.count == 0) slot.child.reset();
  }
  const bool emptied = node.count() == 0;
  pool->modify(link->index(), [&](CountedNode<R>& n) { n = std::move(node); });
  // Released after the node is back: the record may hold handles into the
  // node's pool.
  dropped.reset();
  if (emptied) link.reset();
  return status;
}

}  // namespace counted_detail

// Stores `record` at `key` (none removes it), copying the shared nodes on
// the path into `pool`. 24 for a key of 65,536 or more or a branch met
// below the last level; 25 when a pool entry cannot be had. On a failure the
// records reachable from `root` are those it held before.
template <typename R>
CoreStatus counted_tree_set(const PoolRef<CountedNode<R>>& pool,
                            std::optional<CountedHandle<R>>& root, std::uint32_t key,
                            std::type_identity_t<std::optional<PoolHandle<R>>> record) {
  if (key >= kIndexLimit) return CoreStatus::OutOfBounds;
  return counted_detail::set_at(pool, root, static_cast<int>(kCountedTopShift), key, record);
}

}  // namespace telso
