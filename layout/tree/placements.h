// Refreshing a parent's child placements after some of its children were
// laid out again: the previous fragment's list is patched in place of a
// rebuild, in budgeted steps that resume where they stopped.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>

#include "layout/api/child_list.h"
#include "layout/api/ids.h"
#include "layout/api/tree_view.h"
#include "layout/tree/page_store.h"

namespace telso {

// What a refresh reads of the layout store beside the tree: the answer
// kept with a node's layout cache entry, and the job's pending answers.
class PlacementSources {
 public:
  struct KeptAnswer {
    FragmentId fragment = 0;
    std::array<std::uint32_t, 2> question = {};  // the words of the question it answers
    Epoch epoch = 0;
  };
  virtual ~PlacementSources() = default;
  // The node's kept record, when it is valid and holds a fragment.
  virtual std::optional<KeptAnswer> kept_answer(NodeKey node) = 0;
  // The fragment of the node's entry in the job's pending map.
  virtual std::optional<FragmentId> pending_fragment(NodeKey node) = 0;
};

// A list being patched between calls, with the range left to patch.
struct Placements {
  ChildList list;
  std::uint32_t first = 0;
  std::uint32_t end = 0;
  std::uint32_t cursor = 0;
};

struct PlacementRefresh {
  static constexpr std::uint32_t kBudget = 256;

  NodeKey node;
  FragmentId previous = 0;
  Epoch epoch = 0;
  SpaceId space = 0;
  std::array<std::uint32_t, 2> question = {};
  std::optional<std::uint32_t> start;  // the first child position to patch
  std::uint32_t end = 0;
  std::set<std::uint32_t> changed;  // positions of the children laid out again
  bool rebuild = false;
  // Set by a call that ran out of budget; the next call resumes from it.
  std::unique_ptr<Placements> placements;
};

struct RefreshedPlacements {
  enum class Kind : std::uint8_t { None, Pending, Done };
  Kind kind = Kind::None;
  ChildList list;  // Done
};

// None when the previous list cannot be patched (the caller lays the
// children out again); Pending when the budget ran out.
RefreshedPlacements refresh_child_placements(const std::shared_ptr<PageStore>& store,
                                             TreeView& tree, PlacementSources& sources,
                                             PlacementRefresh& request);

}  // namespace telso
