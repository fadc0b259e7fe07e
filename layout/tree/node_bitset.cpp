/*
 * Keeps a set of node keys in a binary tree over 64-bit words of membership. A leaf holds a word
 * number and its mask; a branch tests one bit of the word number. The root stays at id 0, and
 * tested bits decrease on the way down.
 */
#include "layout/tree/node_bitset.h"

#include <bit>

#include "layout/tree/paged_map.h"
#include "layout/tree/paged_vector.h"

namespace telso {
namespace {

std::uint64_t word_of(NodeKey key) {
  return node_map_key(key) >> 6;
}
std::uint64_t bit_of(NodeKey key) {
  return std::uint64_t{1} << (key.index & 63);
}

}  // namespace

std::uint64_t NodeBitSet::push(const Node& n) {
  append_paged(pages_, n);
  return node_count_++;
}

std::uint64_t NodeBitSet::leaf_for(std::uint64_t word) const {
  std::uint64_t id = 0;
  // Skipped bits are not compared, so callers must check the leaf's word. The set must not be
  // empty.
  while (node(id).internal) {
    const Node& n = node(id);
    id = (word & n.word_or_bit) != 0 ? n.child1 : n.mask_or_child0;
  }
  return id;
}

bool NodeBitSet::insert(NodeKey key) {
  const std::uint64_t word = word_of(key);
  const std::uint64_t bit = bit_of(key);
  if (node_count_ == 0) {
    push({false, word, bit, 0});
    ++count_;
    return true;
  }
  Node& leaf = node(leaf_for(word));
  if (leaf.word_or_bit == word) {
    if ((leaf.mask_or_child0 & bit) != 0) return false;
    leaf.mask_or_child0 |= bit;
    ++count_;
    return true;
  }
  // The highest differing bit separates the words: 5 and 7 differ by 2, so the new branch tests 2.
  const std::uint64_t crit = std::bit_floor(word ^ leaf.word_or_bit);
  std::uint64_t id = 0;
  // Stops above the first branch testing a lower bit, which preserves the descending order.
  while (node(id).internal && node(id).word_or_bit >= crit) {
    const Node& n = node(id);
    id = (word & n.word_or_bit) != 0 ? n.child1 : n.mask_or_child0;
  }
  // The node found moves to a new id; its place becomes the branch.
  const Node found = node(id);
  const std::uint64_t moved = push(found);
  const std::uint64_t fresh = push({false, word, bit, 0});
  const bool set = (word & crit) != 0;
  node(id) = {true, crit, set ? moved : fresh, set ? fresh : moved};
  ++count_;
  return true;
}

bool NodeBitSet::contains(NodeKey key) const {
  if (node_count_ == 0) return false;
  const Node& leaf = node(leaf_for(word_of(key)));
  return leaf.word_or_bit == word_of(key) && (leaf.mask_or_child0 & bit_of(key)) != 0;
}

}  // namespace telso
