// Identities of the layout tree: nodes, spaces, fragments and epochs.
#pragma once

#include <cstdint>
#include <string>

namespace telso {

// A layout node: index and generation; the generation's top bit names the
// anonymous child the tree derives for a node.
struct NodeKey {
  std::uint32_t index = 0;
  std::uint32_t generation = 0;

  static constexpr std::uint32_t kAnonymousBit = 0x8000'0000u;
  constexpr bool is_anonymous() const { return (generation & kAnonymousBit) != 0; }
  constexpr NodeKey owner() const { return {index, generation & ~kAnonymousBit}; }
  constexpr NodeKey anonymous() const { return {index, generation | kAnonymousBit}; }
  friend constexpr bool operator==(NodeKey, NodeKey) = default;
};
static_assert(sizeof(NodeKey) == 8);

// Never reused.
using SpaceId = std::uint32_t;
using FragmentId = std::uint32_t;
using Epoch = std::uint64_t;

// "NodeKey { index: 3, generation: 1 }"
inline std::string node_key_debug(NodeKey key) {
  return "NodeKey { index: " + std::to_string(key.index) +
         ", generation: " + std::to_string(key.generation) + " }";
}

// The question a fragment answers: "(SpaceId(4), Epoch(7))".
inline std::string question_debug(SpaceId space, Epoch epoch) {
  return "(SpaceId(" + std::to_string(space) + "), Epoch(" + std::to_string(epoch) + "))";
}

}  // namespace telso
