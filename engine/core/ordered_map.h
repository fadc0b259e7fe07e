// OrderedMap<K, V>: the persistent height-balanced (AVL) map of shared nodes,
// with its copy-on-write steps, iteration and the path-prefix scan.
#pragma once

#include <algorithm>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/core/core_id.h"
#include "engine/core/rc.h"
#include "engine/core/shared_text.h"
#include "support/check.h"

namespace telso {

// The value of a set: nothing.
struct NoValue {
  friend bool operator==(NoValue, NoValue) { return true; }
};

// How keys are searched: text keys by their bytes, number keys by value.
template <typename K>
struct KeyOrder;
template <>
struct KeyOrder<SharedText> {
  using Lookup = std::string_view;
  static std::string_view view(const SharedText& key) { return key.view(); }
};
template <>
struct KeyOrder<std::uint64_t> {
  using Lookup = std::uint64_t;
  static std::uint64_t view(std::uint64_t key) { return key; }
};

template <typename K, typename V>
struct AvlNode;
template <typename K, typename V>
using AvlLink = Rc<AvlNode<K, V>>;

template <typename K, typename V>
struct AvlNode {
  K key;
  V value;
  AvlLink<K, V> left;
  AvlLink<K, V> right;
  std::uint8_t height = 1;
};

template <typename K, typename V>
std::uint8_t avl_height(const AvlLink<K, V>& link) {
  return link ? link->height : 0;
}

template <typename K, typename V>
void avl_fix_height(AvlNode<K, V>& node) {
  node.height = static_cast<std::uint8_t>(
      1 + std::max(avl_height<K, V>(node.left), avl_height<K, V>(node.right)));
}

template <typename K>
std::weak_ordering avl_compare(typename KeyOrder<K>::Lookup lookup, const K& key) {
  return lookup <=> KeyOrder<K>::view(key);
}

// Copy-on-write access to the node in a slot: changed in place when this
// link is its only holder, else replaced by a private copy.
template <typename K, typename V>
AvlNode<K, V>& avl_node_make_mut(AvlLink<K, V>& slot) {
  support::expect(static_cast<bool>(slot), "a present node");
  if (!slot.unique()) slot = AvlLink<K, V>::make(*slot);
  return *slot;
}

// One rotation: the child on the `lift` side takes the slot's place and the
// old top becomes its child on the other side. Right rotation lifts the left
// child; left rotation is its mirror.
template <typename K, typename V>
void avl_rotate(AvlLink<K, V>& slot, AvlLink<K, V> AvlNode<K, V>::*lift,
                AvlLink<K, V> AvlNode<K, V>::*other, const char* fact) {
  AvlNode<K, V>& n = avl_node_make_mut(slot);
  support::expect(static_cast<bool>(n.*lift), fact);
  AvlLink<K, V> child = std::move(n.*lift);
  AvlNode<K, V>& cm = avl_node_make_mut(child);
  n.*lift = std::move(cm.*other);
  (cm.*other).reset();
  avl_fix_height(n);
  AvlLink<K, V> old = std::move(slot);
  slot = std::move(child);
  AvlNode<K, V>& top = avl_node_make_mut(slot);
  top.*other = std::move(old);
  avl_fix_height(top);
}

template <typename K, typename V>
void avl_rotate_right(AvlLink<K, V>& slot) {
  avl_rotate(slot, &AvlNode<K, V>::left, &AvlNode<K, V>::right, "a left child");
}

template <typename K, typename V>
void avl_rotate_left(AvlLink<K, V>& slot) {
  avl_rotate(slot, &AvlNode<K, V>::right, &AvlNode<K, V>::left, "a right child");
}

template <typename K, typename V>
void avl_rebalance(AvlLink<K, V>& slot) {
  AvlNode<K, V>& n = avl_node_make_mut(slot);
  avl_fix_height(n);
  const unsigned lh = avl_height<K, V>(n.left);
  const unsigned rh = avl_height<K, V>(n.right);
  if (lh > rh + 1) {
    support::expect(static_cast<bool>(n.left), "a taller left");
    const AvlNode<K, V>& l = *n.left;
    if (l.right && avl_height<K, V>(l.left) < avl_height<K, V>(l.right)) {
      avl_rotate_left(n.left);
    }
    avl_rotate_right(slot);
  } else if (rh > lh + 1) {
    support::expect(static_cast<bool>(n.right), "a taller right");
    const AvlNode<K, V>& r = *n.right;
    if (r.left && avl_height<K, V>(r.right) < avl_height<K, V>(r.left)) {
      avl_rotate_right(n.right);
    }
    avl_rotate_left(slot);
  }
}

// Inserts or replaces; true when a new key was added. On a replacement the
// key passed in is released and the stored key object stays.
template <typename K, typename V>
bool avl_insert(AvlLink<K, V>& slot, K key, V value) {
  if (!slot) {
    slot = AvlLink<K, V>::make(std::move(key), std::move(value), nullptr, nullptr, std::uint8_t{1});
    return true;
  }
  AvlNode<K, V>& n = avl_node_make_mut(slot);
  const auto order = avl_compare<K>(KeyOrder<K>::view(key), n.key);
  if (order == 0) {
    n.value = std::move(value);
    return false;
  }
  AvlLink<K, V>& child = order < 0 ? n.left : n.right;
  if (!avl_insert(child, std::move(key), std::move(value))) return false;
  avl_rebalance(slot);
  return true;
}

// Takes the parts of the node in `slot` out of it, leaving the slot empty:
// moved when this link was the only holder, else with new holders.
template <typename K, typename V>
AvlNode<K, V> avl_take_node(AvlLink<K, V>& slot) {
  AvlLink<K, V> taken = std::move(slot);
  if (taken.unique()) return std::move(*taken);
  return AvlNode<K, V>(*taken);
}

template <typename K, typename V>
std::pair<K, V> avl_remove_min(AvlLink<K, V>& slot) {
  support::expect(static_cast<bool>(slot), "a nonempty subtree");
  if (slot->left) {
    AvlNode<K, V>& n = avl_node_make_mut(slot);
    auto out = avl_remove_min(n.left);
    avl_rebalance(slot);
    return out;
  }
  AvlNode<K, V> parts = avl_take_node(slot);
  slot = std::move(parts.right);
  return {std::move(parts.key), std::move(parts.value)};
}

// Removes a key that callers know is present.
template <typename K, typename V>
void avl_remove(AvlLink<K, V>& slot, typename KeyOrder<K>::Lookup key) {
  support::expect(static_cast<bool>(slot), "a present key");
  const auto order = avl_compare<K>(key, slot->key);
  if (order != 0) {
    AvlNode<K, V>& n = avl_node_make_mut(slot);
    avl_remove(order < 0 ? n.left : n.right, key);
    avl_rebalance(slot);
    return;
  }
  AvlNode<K, V> parts = avl_take_node(slot);
  if (!parts.left) {
    slot = std::move(parts.right);
  } else if (!parts.right) {
    slot = std::move(parts.left);
  } else {
    auto [k, v] = avl_remove_min(parts.right);
    slot = AvlLink<K, V>::make(std::move(k), std::move(v), std::move(parts.left),
                               std::move(parts.right), std::uint8_t{0});
    avl_rebalance(slot);
  }
  // `parts` releases the removed key and value here.
}

template <typename K, typename V>
const AvlNode<K, V>* avl_find(const AvlLink<K, V>& root, typename KeyOrder<K>::Lookup key) {
  const AvlNode<K, V>* n = root.get();
  while (n != nullptr) {
    const auto order = avl_compare<K>(key, n->key);
    if (order == 0) return n;
    n = order < 0 ? n->left.get() : n->right.get();
  }
  return nullptr;
}

// In-order iteration with its own stack (nodes have no parent links, being
// shared between copies). The stack holds its nodes, so a change to the map
// during iteration cannot free them.
template <typename K, typename V>
class AvlIterator {
 public:
  static AvlIterator from_start(const AvlLink<K, V>& root) {
    AvlIterator it;
    it.push_left(root);
    return it;
  }
  // Starts at the first key not smaller than `bound`.
  static AvlIterator lower_bound(const AvlLink<K, V>& root, typename KeyOrder<K>::Lookup bound) {
    AvlIterator it;
    const AvlLink<K, V>* link = &root;
    while (*link) {
      if (avl_compare<K>(bound, (*link)->key) > 0) {
        link = &(*link)->right;
      } else {
        it.stack_.push_back(*link);
        link = &(*link)->left;
      }
    }
    return it;
  }

  // The next node, held by the answer, or nullopt at the end.
  std::optional<AvlLink<K, V>> next() {
    if (stack_.empty()) return std::nullopt;
    AvlLink<K, V> top = std::move(stack_.back());
    stack_.pop_back();
    push_left(top->right);
    return top;
  }

 private:
  void push_left(const AvlLink<K, V>& from) {
    for (const AvlLink<K, V>* link = &from; *link; link = &(*link)->left) stack_.push_back(*link);
  }
  std::vector<AvlLink<K, V>> stack_;
};

template <typename K, typename V>
struct OrderedMap {
  AvlLink<K, V> root;
  std::uint64_t count = 0;

  using Lookup = typename KeyOrder<K>::Lookup;

  bool empty() const { return !root; }
  const V* find(Lookup key) const {
    const AvlNode<K, V>* n = avl_find(root, key);
    return n == nullptr ? nullptr : &n->value;
  }
  bool contains(Lookup key) const { return avl_find(root, key) != nullptr; }

  // Inserts or replaces; the count rises when a key was added.
  bool insert(K key, V value) {
    const bool added = avl_insert(root, std::move(key), std::move(value));
    if (added) count = saturating_add<std::uint64_t>(count, 1);
    return added;
  }
  // Removes the key when present; the count falls when one was removed.
  bool remove(Lookup key) {
    if (!contains(key)) return false;
    avl_remove(root, key);
    count = saturating_sub<std::uint64_t>(count, 1);
    return true;
  }

  AvlIterator<K, V> iterate() const { return AvlIterator<K, V>::from_start(root); }
  AvlIterator<K, V> lower_bound(Lookup key) const {
    return AvlIterator<K, V>::lower_bound(root, key);
  }
};

// The map instances of the engine.
using TextNumberMap = OrderedMap<SharedText, std::uint64_t>;
using TextSet = OrderedMap<SharedText, NoValue>;
using IdTextSetMap = OrderedMap<std::uint64_t, TextSet>;
template <typename Scope>
using TextScopeMap = OrderedMap<SharedText, Rc<Scope>>;
template <typename Scope>
struct NumberedScope {
  std::uint32_t number = 0;
  Rc<Scope> scope;  // may be absent
};
template <typename Scope>
using TextNumberedScopeMap = OrderedMap<SharedText, NumberedScope<Scope>>;

// Yields, in ascending order, every key of a name map that equals `prefix`
// or lies below it (prefix, "/", more), skipping keys that `other` holds.
template <typename V, typename OtherV>
class PrefixScan {
 public:
  PrefixScan(const OrderedMap<SharedText, V>& map, std::string_view prefix,
             const OrderedMap<SharedText, OtherV>& other)
      : it_(map.lower_bound(prefix)), prefix_(prefix), other_(other) {}

  std::optional<SharedText> next() {
    while (!finished_) {
      auto node = it_.next();
      if (!node) break;
      const std::string_view key = (*node)->key.view();
      if (!key.starts_with(prefix_)) break;
      const bool below = key.size() == prefix_.size() || key[prefix_.size()] == '/';
      if (!below) continue;
      if (other_.contains(key)) continue;
      return (*node)->key;
    }
    finished_ = true;
    return std::nullopt;
  }

 private:
  AvlIterator<SharedText, V> it_;
  std::string prefix_;
  const OrderedMap<SharedText, OtherV>& other_;
  bool finished_ = false;
};

template <typename V, typename OtherV>
std::optional<SharedText> prefix_scan_next(PrefixScan<V, OtherV>& scan) {
  return scan.next();
}

// Adds or removes one text in the set stored under `id`; an emptied set
// removes the id.
void text_set_update(IdTextSetMap& map, std::uint64_t id, std::string_view text, bool add);

}  // namespace telso
