// NodeBitSet: a set of node keys (the layout store's dirty set) as a
// crit-bit tree over 64-key words, each leaf holding a 64-bit membership
// mask. It only grows.
#pragma once

#include <cstdint>
#include <vector>

#include "layout/api/ids.h"

namespace telso {

class NodeBitSet {
 public:
  // True when the key was not yet a member.
  bool insert(NodeKey key);
  bool contains(NodeKey key) const;

  std::uint64_t count() const { return count_; }
  std::uint64_t node_count() const { return node_count_; }
  std::size_t page_capacity(std::size_t p) const { return pages_[p].capacity(); }

 private:
  struct Node {
    bool internal = false;
    std::uint64_t word_or_bit = 0;  // leaf: the word; internal: the critical bit
    std::uint64_t mask_or_child0 = 0;
    std::uint64_t child1 = 0;
  };
  Node& node(std::uint64_t id) { return pages_[id >> 8][id & 0xFF]; }
  const Node& node(std::uint64_t id) const { return pages_[id >> 8][id & 0xFF]; }
  std::uint64_t push(const Node& n);
  std::uint64_t leaf_for(std::uint64_t word) const;

  std::vector<std::vector<Node>> pages_;
  std::uint64_t node_count_ = 0;
  std::uint64_t count_ = 0;
};

}  // namespace telso
