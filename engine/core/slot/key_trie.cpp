#include "engine/core/slot/key_trie.h"

#include <new>
#include <utility>

#include "engine/core/directory.h"

namespace telso {
namespace {

KeyTrieLink new_leaf(std::uint64_t key) {
  return KeyTrieLink::make(KeyTrieNode{true, key, 0, 0, {}});
}

// A node held by one reference is changed in place; a shared one is copied
// (its children counted once more) and the link moves to the copy.
KeyTrieNode& make_unique(KeyTrieLink& link) {
  if (!link.unique()) link = KeyTrieLink::make(*link);
  return *link;
}

// Replaces `link` (whose keys share `old_bits` above their level) by a
// branch at the highest digit where `old_bits` and `key` differ, holding the
// old node and a new leaf.
void split_above(KeyTrieLink& link, std::uint64_t old_bits, std::uint64_t key) {
  const unsigned shift = trie_split_shift(old_bits, key);
  const unsigned old_digit = trie_digit(old_bits, shift);
  const unsigned new_digit = trie_digit(key, shift);
  KeyTrieLink leaf = new_leaf(key);
  KeyTrieNode branch{false,
                     trie_prefix(key, shift),
                     static_cast<std::uint8_t>(shift),
                     static_cast<std::uint16_t>((1u << old_digit) | (1u << new_digit)),
                     {}};
  branch.children.reserve(2);
  if (old_digit < new_digit) {
    branch.children.push_back(link);
    branch.children.push_back(std::move(leaf));
  } else {
    branch.children.push_back(std::move(leaf));
    branch.children.push_back(link);
  }
  link = KeyTrieLink::make(std::move(branch));
}

// Every allocation happens before the link it replaces is changed, so a
// failure leaves each node's content as it was (a node copied on the way
// down holds the same keys as the one it replaced).
void insert_at(KeyTrieLink& link, std::uint64_t key) {
  if (!link) {
    link = new_leaf(key);
    return;
  }
  if (link->leaf) {
    if (link->key != key) split_above(link, link->key, key);
    return;
  }
  if (trie_prefix(key, link->shift) != link->key) {
    split_above(link, link->key, key);
    return;
  }
  const unsigned d = trie_digit(key, link->shift);
  const bool occupied = (link->occupancy & (1u << d)) != 0;
  if (occupied) {
    KeyTrieNode& b = make_unique(link);
    insert_at(b.children[trie_position(b.occupancy, d)], key);
    return;
  }
  KeyTrieLink leaf = new_leaf(key);
  KeyTrieNode& b = make_unique(link);
  const unsigned pos = trie_position(b.occupancy, d);
  b.children.insert(b.children.begin() + pos, std::move(leaf));
  b.occupancy = static_cast<std::uint16_t>(b.occupancy | (1u << d));
}

bool contains(const KeyTrieNode* n, std::uint64_t key) {
  while (n != nullptr) {
    if (n->leaf) return n->key == key;
    if (trie_prefix(key, n->shift) != n->key) return false;
    const unsigned d = trie_digit(key, n->shift);
    if ((n->occupancy & (1u << d)) == 0) return false;
    n = n->children[trie_position(n->occupancy, d)].get();
  }
  return false;
}

// `key` is known to be below `link`; answers whether `link` itself is the
// leaf to drop (the caller clears it).
bool remove_at(KeyTrieLink& link, std::uint64_t key) {
  if (link->leaf) return true;
  KeyTrieNode& b = make_unique(link);
  const unsigned d = trie_digit(key, b.shift);
  const unsigned pos = trie_position(b.occupancy, d);
  if (!remove_at(b.children[pos], key)) return false;
  b.children.erase(b.children.begin() + pos);
  b.occupancy = static_cast<std::uint16_t>(b.occupancy & ~(1u << d));
  if (b.children.size() == 1) {
    KeyTrieLink only = std::move(b.children.front());
    link = std::move(only);
  }
  return false;
}

void collect(const KeyTrieNode& n, std::vector<std::uint64_t>& out) {
  if (n.leaf) {
    out.push_back(n.key);
    return;
  }
  for (const KeyTrieLink& child : n.children) collect(*child, out);
}

}  // namespace

bool directory_trie_find(const KeyTrie& trie, std::uint64_t key) {
  return contains(trie.root.get(), key);
}

CoreStatus directory_trie_insert(KeyTrie& trie, std::uint64_t key) {
  try {
    insert_at(trie.root, key);
  } catch (const std::bad_alloc&) {
    return CoreStatus::AllocationRefused;
  }
  return CoreStatus::Success;
}

bool directory_trie_remove(KeyTrie& trie, std::uint64_t key) {
  if (!contains(trie.root.get(), key)) return false;
  if (remove_at(trie.root, key)) trie.root.reset();
  return true;
}

std::vector<std::uint64_t> key_trie_keys(const KeyTrie& trie) {
  std::vector<std::uint64_t> out;
  if (trie.root) collect(*trie.root, out);
  return out;
}

}  // namespace telso
