// Directory<V>: the persistent 16-way trie from 64-bit keys to records,
// whose nodes are shared and copied on write.
#pragma once

#include <bit>
#include <cstdint>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "engine/core/rc.h"
#include "support/check.h"

namespace telso {

template <typename V>
struct TrieNode;
template <typename V>
using TrieLink = Rc<TrieNode<V>>;

template <typename V>
struct TrieLeaf {
  std::uint64_t key;
  V record;
};

template <typename V>
struct TrieBranch {
  std::uint8_t shift;                 // multiple of 4, 0 to 60
  std::uint16_t occupancy;            // bit d set while digit d has a child
  std::uint64_t prefix;               // the key bits above this branch's digit
  std::vector<TrieLink<V>> children;  // one per occupied digit, ascending
};

template <typename V>
struct TrieNode {
  std::variant<TrieLeaf<V>, TrieBranch<V>> node;
};

// The key bits above the digit at `shift` (none when the digit is the top one).
constexpr std::uint64_t trie_prefix(std::uint64_t key, unsigned shift) {
  return shift >= 60 ? 0 : key & ~((std::uint64_t{1} << (shift + 4)) - 1);
}
constexpr unsigned trie_digit(std::uint64_t key, unsigned shift) {
  return static_cast<unsigned>((key >> shift) & 15);
}
constexpr unsigned trie_position(std::uint16_t occupancy, unsigned digit) {
  return static_cast<unsigned>(
      std::popcount(static_cast<unsigned>(occupancy) & ((1u << digit) - 1)));
}
// The shift of the highest 4-bit digit in which two different keys differ.
constexpr unsigned trie_split_shift(std::uint64_t a, std::uint64_t b) {
  return 4 * ((63 - static_cast<unsigned>(std::countl_zero(a ^ b))) / 4);
}

template <typename V>
class Directory {
 public:
  const TrieLink<V>& root() const { return root_; }
  bool empty() const { return !root_; }

  const V* find(std::uint64_t key) const {
    const TrieNode<V>* n = root_.get();
    while (n != nullptr) {
      if (const auto* leaf = std::get_if<TrieLeaf<V>>(&n->node)) {
        return leaf->key == key ? &leaf->record : nullptr;
      }
      const auto& b = std::get<TrieBranch<V>>(n->node);
      if (trie_prefix(key, b.shift) != b.prefix) return nullptr;
      const unsigned d = trie_digit(key, b.shift);
      if ((b.occupancy & (1u << d)) == 0) return nullptr;
      n = b.children[trie_position(b.occupancy, d)].get();
    }
    return nullptr;
  }

  // The record of `key` made unique for change, copying the shared nodes on
  // its path; nothing (and no copy) when absent.
  V* find_mut(std::uint64_t key) {
    if (find(key) == nullptr) return nullptr;
    TrieLink<V>* link = &root_;
    while (true) {
      TrieNode<V>& n = make_unique(*link);
      if (auto* leaf = std::get_if<TrieLeaf<V>>(&n.node)) return &leaf->record;
      auto& b = std::get<TrieBranch<V>>(n.node);
      link = &b.children[trie_position(b.occupancy, trie_digit(key, b.shift))];
    }
  }

  // Inserts or replaces.
  void insert(std::uint64_t key, V record) { insert_at(root_, key, std::move(record)); }

  // Removes `key` when present; an absent key copies nothing.
  void remove(std::uint64_t key) {
    if (find(key) == nullptr) return;
    remove_at(root_, key);
  }

  // Visits every leaf in ascending key order.
  template <typename F>
  void for_each(F&& visit) const {
    if (root_) walk(*root_, visit);
  }

  void clear() { root_.reset(); }

 private:
  static TrieNode<V>& make_unique(TrieLink<V>& link) {
    if (!link.unique()) link = TrieLink<V>::make(*link);
    return *link;
  }

  static TrieLink<V> new_leaf(std::uint64_t key, V record) {
    return TrieLink<V>::make(TrieLeaf<V>{key, std::move(record)});
  }

  // A new branch above `old` (whose keys share `old_bits` above its level)
  // holding it and a new leaf for `key` (`new_trie_pair`).
  static void new_trie_pair(TrieLink<V>& link, std::uint64_t old_bits, std::uint64_t key,
                            V record) {
    const unsigned shift = trie_split_shift(old_bits, key);
    const unsigned old_digit = trie_digit(old_bits, shift);
    const unsigned new_digit = trie_digit(key, shift);
    TrieBranch<V> b{static_cast<std::uint8_t>(shift),
                    static_cast<std::uint16_t>((1u << old_digit) | (1u << new_digit)),
                    trie_prefix(key, shift),
                    {}};
    TrieLink<V> leaf = new_leaf(key, std::move(record));
    if (old_digit < new_digit) {
      b.children.push_back(std::move(link));
      b.children.push_back(std::move(leaf));
    } else {
      b.children.push_back(std::move(leaf));
      b.children.push_back(std::move(link));
    }
    link = TrieLink<V>::make(std::move(b));
  }

  static void insert_at(TrieLink<V>& link, std::uint64_t key, V record) {
    if (!link) {
      link = new_leaf(key, std::move(record));
      return;
    }
    if (const auto* leaf = std::get_if<TrieLeaf<V>>(&link->node)) {
      if (leaf->key == key) {
        std::get<TrieLeaf<V>>(make_unique(link).node).record = std::move(record);
      } else {
        new_trie_pair(link, leaf->key, key, std::move(record));
      }
      return;
    }
    const auto& shared = std::get<TrieBranch<V>>(link->node);
    if (trie_prefix(key, shared.shift) != shared.prefix) {
      // The highest differing digit lies above the old branch's digit, so
      // the key's lower bits cannot move it.
      new_trie_pair(link, shared.prefix, key, std::move(record));
      return;
    }
    auto& b = std::get<TrieBranch<V>>(make_unique(link).node);
    const unsigned d = trie_digit(key, b.shift);
    const unsigned pos = trie_position(b.occupancy, d);
    if ((b.occupancy & (1u << d)) != 0) {
      insert_at(b.children[pos], key, std::move(record));
      return;
    }
    b.occupancy = static_cast<std::uint16_t>(b.occupancy | (1u << d));
    b.children.insert(b.children.begin() + pos, new_leaf(key, std::move(record)));
  }

  // `key` is known to be present below `link`.
  static void remove_at(TrieLink<V>& link, std::uint64_t key) {
    if (std::holds_alternative<TrieLeaf<V>>(link->node)) {
      link.reset();
      return;
    }
    auto& b = std::get<TrieBranch<V>>(make_unique(link).node);
    const unsigned d = trie_digit(key, b.shift);
    const unsigned pos = trie_position(b.occupancy, d);
    TrieLink<V>& child = b.children[pos];
    if (std::holds_alternative<TrieLeaf<V>>(child->node)) {
      b.occupancy = static_cast<std::uint16_t>(b.occupancy & ~(1u << d));
      b.children.erase(b.children.begin() + pos);
      if (b.children.size() == 1) {
        TrieLink<V> only = std::move(b.children.front());
        link = std::move(only);
      }
      return;
    }
    remove_at(child, key);
  }

  template <typename F>
  static void walk(const TrieNode<V>& n, F& visit) {
    if (const auto* leaf = std::get_if<TrieLeaf<V>>(&n.node)) {
      visit(leaf->key, leaf->record);
      return;
    }
    for (const auto& child : std::get<TrieBranch<V>>(n.node).children) walk(*child, visit);
  }

  TrieLink<V> root_;
};

template <typename V>
const V* directory_trie_find(const Directory<V>& map, std::uint64_t key) {
  return map.find(key);
}
template <typename V>
V* directory_trie_find_mut(Directory<V>& map, std::uint64_t key) {
  return map.find_mut(key);
}
template <typename V>
void directory_trie_insert(Directory<V>& map, std::uint64_t key, V record) {
  map.insert(key, std::move(record));
}
template <typename V>
void directory_trie_remove(Directory<V>& map, std::uint64_t key) {
  map.remove(key);
}

// 64-bit FNV-1a of a name's bytes: the key of the named directory by name.
constexpr std::uint64_t fnv1a64(std::string_view bytes) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (char c : bytes) {
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001b3ull;
  }
  return h;
}

}  // namespace telso
