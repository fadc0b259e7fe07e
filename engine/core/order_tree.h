// OrderTree: the persistent counted tree of a node's ordered children, and
// the shared storage of its records.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "engine/core/core_id.h"
#include "engine/core/core_status.h"
#include "engine/core/rc.h"
#include "support/result.h"

namespace telso {

// Child-link keys carry this bit; node keys stay below it.
inline constexpr std::uint64_t kChildLinkBit = 0x8000000000000000ull;
inline constexpr std::size_t kOrderNodeMax = 32;
inline constexpr std::size_t kOrderNodeMin = 16;
inline constexpr std::size_t kOrderDepthMax = 9;

struct OrderEntry {
  enum Tag : std::uint32_t { kSubtree = 0, kChild = 1 };
  std::uint32_t tag = kChild;
  CoreId child;                // for a child
  std::uint64_t node_key = 0;  // for a subtree
  std::uint32_t count = 0;
  std::uint32_t weight = 0;

  static OrderEntry of_child(CoreId child, std::uint32_t weight) {
    return {kChild, child, 0, 1, weight};
  }
  static OrderEntry of_subtree(std::uint64_t key, std::uint32_t count, std::uint32_t weight) {
    return {kSubtree, {}, key, count, weight};
  }
  bool is_child() const { return tag == kChild; }
};

// A top node (tag 0) or an inner node (tag 1, with its parent's key).
struct OrderNode {
  bool top = true;
  std::uint64_t parent = 0;
  std::vector<OrderEntry> entries;
  std::uint64_t key = 0;

  bool holds_children() const { return !entries.empty() && entries.front().is_child(); }
};
struct OrderVacant {};
struct OrderBranch {
  std::uint64_t left = 0;
  std::uint64_t right = 0;
  std::uint64_t mask = 0;  // one bit: right when key & mask is non-zero
};
struct OrderChildLink {
  std::uint64_t node_key = 0;
  std::uint32_t child_index = 0;
};

struct OrderRecord {
  std::variant<OrderNode, OrderVacant, OrderBranch, OrderChildLink> body;
  std::uint64_t holders = 0;

  // 0 top node, 1 inner node, 2 vacant, 3 branch, 5 child link.
  std::uint8_t tag() const;
  const OrderNode* node() const { return std::get_if<OrderNode>(&body); }
  const OrderBranch* branch() const { return std::get_if<OrderBranch>(&body); }
  const OrderChildLink* link() const { return std::get_if<OrderChildLink>(&body); }
};

// The records of one tree and of every copy of its handle. Record id 0 is
// the inline record, so a new tree needs no page.
class OrderTreeStorage {
 public:
  OrderTreeStorage();
  const OrderRecord& record(std::uint64_t id) const;
  std::size_t live_records() const;
  std::int32_t borrow_state() const { return borrow_; }

 private:
  friend struct OrderTreeOps;
  friend class OrderTree;
  friend class OrderBorrow;
  std::vector<OrderRecord> records_;
  std::vector<std::uint64_t> free_ids_;
  std::int32_t borrow_ = 0;  // -1 writer, n > 0 readers
};

class OrderTree {
 public:
  OrderTree();
  OrderTree(const OrderTree& other);
  OrderTree(OrderTree&& other) noexcept;
  OrderTree& operator=(const OrderTree& other);
  OrderTree& operator=(OrderTree&& other) noexcept;
  ~OrderTree();

  const OrderTreeStorage& storage() const { return *storage_; }
  std::uint64_t root() const { return root_; }
  std::uint64_t top_key() const { return top_key_; }
  std::int64_t next_key() const { return next_key_; }
  std::uint32_t count() const { return count_; }
  std::uint32_t weight() const { return weight_; }

 private:
  friend struct OrderTreeOps;
  Rc<OrderTreeStorage> storage_;
  std::uint64_t root_ = 0;
  std::uint64_t top_key_ = 0;
  std::int64_t next_key_ = 1;
  std::uint32_t count_ = 0;
  std::uint32_t weight_ = 0;
};

enum class OrderCount : std::uint8_t { First, Weight };

struct OrderSelection {
  CoreId child;
  std::uint32_t offset = 0;
};
struct OrderRank {
  std::uint64_t node_key = 0;
  std::uint32_t entry_index = 0;
  std::uint32_t count_before = 0;
  std::uint32_t weight_before = 0;
};
struct OrderRemoval {
  std::uint32_t weight_before = 0;
  std::uint32_t weight = 0;
};
struct OrderFound {
  bool found = false;
  std::uint64_t node_key = 0;
};

// Inserts `child` at `position` (0 to count); answers the weight before it.
support::Result<std::uint32_t, CoreStatus> order_tree_insert(OrderTree& tree,
                                                             std::uint32_t position, CoreId child,
                                                             std::uint32_t weight);
support::Result<OrderRemoval, CoreStatus> order_tree_remove(OrderTree& tree, CoreId child);
support::Result<OrderSelection, CoreStatus> order_tree_select(const OrderTree& tree,
                                                              std::uint32_t position,
                                                              OrderCount which);
support::Result<OrderRank, CoreStatus> order_tree_rank(const OrderTree& tree, CoreId child);
support::Result<std::uint32_t, CoreStatus> order_tree_weight_before(const OrderTree& tree,
                                                                    CoreId child);

// The node holding a child index (generation ignored), searching from `start`.
OrderFound order_tree_find_child(const OrderTreeStorage& storage, std::uint64_t start,
                                 std::uint32_t child_index);
// The id of the index leaf that `key` leads to from `root`.
std::uint64_t order_tree_locate(const OrderTreeStorage& storage, std::uint64_t root,
                                std::uint64_t key);
const OrderNode& order_tree_node(const OrderTreeStorage& storage, std::uint64_t id);

// In-order iteration over the children; the iterator holds its own copy of
// the handle, so changes to the tree do not disturb it.
class OrderTreeIterator {
 public:
  explicit OrderTreeIterator(const OrderTree& tree);
  std::optional<CoreId> next();
  std::uint32_t remaining() const { return remaining_; }

 private:
  OrderTree tree_;
  std::array<std::uint64_t, kOrderDepthMax> path_{};
  std::array<std::uint8_t, kOrderDepthMax> position_{};
  std::uint8_t depth_ = 0;
  std::uint32_t remaining_ = 0;
};

inline std::optional<CoreId> order_tree_next(OrderTreeIterator& it) {
  return it.next();
}

}  // namespace telso
