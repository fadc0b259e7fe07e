// The child rope: a persistent, AVL-balanced sequence tree of runs whose
// nodes carry the summaries of their subtrees. A node is never changed once
// made; every edit builds new nodes along its path.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "engine/core/core_id.h"
#include "engine/core/rc.h"

namespace telso {

struct IdArray {
  std::vector<CoreId> ids;
};
using IdArrayRef = Rc<IdArray>;

enum class RunKind : std::uint8_t {
  Kept = 0,  // positions start .. start + count - 1 of the base list
  New = 1,   // entries new or moved in this turn
  Ids = 2,   // child ids from an array, beginning at offset start
};

struct RopeSummary {
  std::uint32_t total = 0;
  std::uint32_t kept_runs = 0;
  std::uint32_t new_count = 0;
  bool has_first_kept = false;
  std::uint32_t first_kept_start = 0;
  bool has_last_kept = false;
  std::uint32_t last_kept_end = 0;  // base start plus count of the last kept run
  bool ordered = true;              // kept runs in ascending, non-overlapping base order
  std::uint8_t height = 0;          // 1 for a leaf, 0 for the empty rope
  friend bool operator==(const RopeSummary&, const RopeSummary&) = default;
};

struct RopeNode;
// A null rope is the empty rope.
using Rope = Rc<RopeNode>;

struct RopeNode {
  RopeSummary summary;
  // A leaf (no children): one run.
  RunKind kind = RunKind::New;
  std::uint32_t start = 0;
  std::uint32_t count = 0;
  IdArrayRef array;  // an id run's
  // An interior node: both present.
  Rope left;
  Rope right;

  bool leaf() const { return !left; }
};

inline const RopeSummary& rope_summary(const Rope& r) {
  static const RopeSummary kEmpty{};
  return r ? r->summary : kEmpty;
}
inline std::uint32_t rope_total(const Rope& r) {
  return rope_summary(r).total;
}
inline std::uint8_t rope_height(const Rope& r) {
  return rope_summary(r).height;
}

IdArrayRef id_array(std::vector<CoreId> ids);
// A run; a count of 0 is the empty rope.
Rope rope_leaf(RunKind kind, IdArrayRef array, std::uint32_t start, std::uint32_t count);
// Balanced join; the totals must fit in 32 bits.
Rope rope_join(Rope left, Rope right);
// As rope_join, first merging the boundary leaves into one when they
// continue each other (kept runs in base order, new runs, id runs over one
// array).
Rope rope_join_merging(Rope left, Rope right);
std::pair<Rope, Rope> rope_split(const Rope& rope, std::uint32_t position);
// Replaces `count` positions at `position` by `replacement`; answers the
// removed middle.
Rope rope_replace(Rope& rope, std::uint32_t position, std::uint32_t count, Rope replacement);

// The id at `position` of an id rope; none at or past the total.
std::optional<CoreId> order_tree_nth(const Rope& rope, std::uint32_t position);

// Whether every node's summary equals a recount from its leaves and every
// interior node is balanced (heights differ by at most one).
bool rope_consistent(const Rope& rope);

// The leaves in order (for checks, tests and publication's walks).
template <typename F>
void rope_for_each_leaf(const Rope& rope, F&& visit) {
  if (!rope) return;
  std::vector<const RopeNode*> stack{rope.get()};
  while (!stack.empty()) {
    const RopeNode* n = stack.back();
    stack.pop_back();
    if (n->leaf()) {
      visit(*n);
      continue;
    }
    stack.push_back(n->right.get());
    stack.push_back(n->left.get());
  }
}

}  // namespace telso
