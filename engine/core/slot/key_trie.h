// KeyTrie: the persistent 16-way trie set of 64-bit keys, changed by copying
// only the path to the change so that a kept root keeps its keys.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/core_status.h"
#include "engine/core/rc.h"

namespace telso {

struct KeyTrieNode;
using KeyTrieLink = Rc<KeyTrieNode>;

// A leaf holds one key; a branch holds the key bits above its digit
// (`prefix`), the digit's bit position (`shift`, a multiple of 4), the
// occupied digits and one child per occupied digit, in digit order.
struct KeyTrieNode {
  bool leaf = true;
  std::uint64_t key = 0;  // the leaf's key, or the branch's prefix
  std::uint8_t shift = 0;
  std::uint16_t occupancy = 0;
  std::vector<KeyTrieLink> children;
};

struct KeyTrie {
  KeyTrieLink root;
  bool empty() const { return !root; }
};

bool directory_trie_find(const KeyTrie& trie, std::uint64_t key);

// Success when the key is in the trie afterwards (an existing key changes
// nothing); AllocationRefused when a node cannot be made, the trie then
// holding exactly the keys it held before.
[[nodiscard]] CoreStatus directory_trie_insert(KeyTrie& trie, std::uint64_t key);

// Whether the key was there; branches left with one child collapse into it.
bool directory_trie_remove(KeyTrie& trie, std::uint64_t key);

// Every key in ascending order (for checks and tests).
std::vector<std::uint64_t> key_trie_keys(const KeyTrie& trie);

}  // namespace telso
