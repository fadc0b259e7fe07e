// Shared row trees: reference-counted trees over plan rows whose leaves
// share blocks of row values. A handle is one strong reference; giving the
// last one up releases the tree child by child, in order.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "plan/value.h"

namespace telso {

struct RowBlockEntry {
  std::uint64_t word = 0;
  std::optional<Value> value;  // none: the entry holds no value
};

// The strong references together hold one weak reference, so the record
// outlives its contents while a weak holder remains.
struct SharedRowBlock {
  std::uint64_t strong = 1;
  std::uint64_t weak = 1;
  std::vector<RowBlockEntry> entries;
};

// A leaf holds one block; a branch holds its children.
struct PlanRowTree {
  std::uint64_t strong = 1;
  std::uint64_t weak = 1;
  SharedRowBlock* leaf = nullptr;
  std::vector<PlanRowTree*> children;
};

class RowBlockRef {
 public:
  static RowBlockRef make(std::vector<RowBlockEntry> entries);
  RowBlockRef(RowBlockRef&& other) noexcept;
  RowBlockRef& operator=(RowBlockRef&& other) noexcept;
  RowBlockRef(const RowBlockRef&) = delete;
  RowBlockRef& operator=(const RowBlockRef&) = delete;
  ~RowBlockRef();

  RowBlockRef share() const;
  const std::vector<RowBlockEntry>& entries() const { return block_->entries; }
  std::uint64_t strong() const { return block_->strong; }
  explicit operator bool() const { return block_ != nullptr; }

 private:
  friend class RowTreeRef;
  friend void drop_rc_rows(RowBlockRef block);
  explicit RowBlockRef(SharedRowBlock* block) : block_(block) {}
  SharedRowBlock* release() { return std::exchange(block_, nullptr); }

  SharedRowBlock* block_ = nullptr;
};

class RowTreeRef {
 public:
  static RowTreeRef leaf(RowBlockRef block);
  static RowTreeRef branch(std::vector<RowTreeRef> children);
  RowTreeRef(RowTreeRef&& other) noexcept;
  RowTreeRef& operator=(RowTreeRef&& other) noexcept;
  RowTreeRef(const RowTreeRef&) = delete;
  RowTreeRef& operator=(const RowTreeRef&) = delete;
  ~RowTreeRef();

  RowTreeRef share() const;
  bool is_leaf() const { return node_->leaf != nullptr; }
  // A leaf's entries; empty for a branch.
  std::span<const RowBlockEntry> entries() const;
  std::span<PlanRowTree* const> children() const { return node_->children; }
  std::uint64_t strong() const { return node_->strong; }
  explicit operator bool() const { return node_ != nullptr; }

 private:
  friend void drop_plan_rc_tree(RowTreeRef tree);
  explicit RowTreeRef(PlanRowTree* node) : node_(node) {}

  PlanRowTree* node_ = nullptr;
};

// Gives up one reference to a tree node. The last one releases it: a leaf
// gives up its block (drop_rc_rows), a branch each child in order, depth
// first, without recursing on the call stack; then the node's weak count
// falls and the node is freed when none remains.
void drop_plan_rc_tree(RowTreeRef tree);

// Gives up one reference to a block. The last one drops every present value
// and the entries; then the block's weak count falls and the block is freed
// when none remains.
void drop_rc_rows(RowBlockRef block);

}  // namespace telso
