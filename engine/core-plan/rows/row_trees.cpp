/*
 * Counts references to row blocks and to the trees that hold them, and frees each once its counts
 * run out. Handles move their pointer out and leave null behind, so a reference is given up once
 * whichever path ends it. Sharing adds a strong reference; building a leaf or branch transfers the
 * ones it is given. The counts are plain integers, so handles to the same node need outside
 * synchronization if threads share them.
 */
#include "engine/core-plan/rows/row_trees.h"

#include <limits>
#include <utility>

#include "support/check.h"

namespace telso {
namespace {

void retain(std::uint64_t& strong) {
  support::expect(strong != std::numeric_limits<std::uint64_t>::max(), "live row tree references");
  ++strong;
}

void release_block(SharedRowBlock* block) {
  if (block == nullptr || --block->strong != 0) return;
  for (RowBlockEntry& entry : block->entries) entry.value.reset();
  // Swapping with an empty vector frees the storage itself, which clear() would keep for as long
  // as the block record lives.
  std::vector<RowBlockEntry>().swap(block->entries);
  if (--block->weak == 0) delete block;
}

// One reference to each node on the stack is given up; a branch that loses
// its last pushes its children so that the first is released first.
void release_tree(PlanRowTree* root) {
  std::vector<PlanRowTree*> pending{root};
  while (!pending.empty()) {
    PlanRowTree* node = pending.back();
    pending.pop_back();
    if (node == nullptr || --node->strong != 0) continue;
    release_block(std::exchange(node->leaf, nullptr));
    std::vector<PlanRowTree*> children;
    children.swap(node->children);
    // For children A and B, B is pushed first and A is popped first. A's own children then land
    // above B, so A's whole subtree is handled before B.
    for (auto it = children.rbegin(); it != children.rend(); ++it) pending.push_back(*it);
    if (--node->weak == 0) delete node;
  }
}

}  // namespace

RowBlockRef RowBlockRef::make(std::vector<RowBlockEntry> entries) {
  auto* block = new SharedRowBlock;
  block->entries = std::move(entries);
  return RowBlockRef(block);
}

RowBlockRef::RowBlockRef(RowBlockRef&& other) noexcept : block_(other.release()) {}

RowBlockRef& RowBlockRef::operator=(RowBlockRef&& other) noexcept {
  // Without this test, assigning a handle to itself would give up its reference and leave it
  // empty.
  if (this != &other) {
    release_block(release());
    block_ = other.release();
  }
  return *this;
}

RowBlockRef::~RowBlockRef() {
  release_block(release());
}

RowBlockRef RowBlockRef::share() const {
  support::expect(block_ != nullptr, "a present row block");
  retain(block_->strong);
  return RowBlockRef(block_);
}

RowTreeRef RowTreeRef::leaf(RowBlockRef block) {
  support::expect(static_cast<bool>(block), "a present row block");
  auto* node = new PlanRowTree;
  node->leaf = block.release();
  return RowTreeRef(node);
}

RowTreeRef RowTreeRef::branch(std::vector<RowTreeRef> children) {
  auto* node = new PlanRowTree;
  node->children.reserve(children.size());
  for (RowTreeRef& child : children) {
    support::expect(static_cast<bool>(child), "a present row tree");
    // The reference moves from the handle to the branch, so the child's strong count stays the
    // same and the handle's destructor finds null.
    node->children.push_back(std::exchange(child.node_, nullptr));
  }
  return RowTreeRef(node);
}

RowTreeRef::RowTreeRef(RowTreeRef&& other) noexcept : node_(std::exchange(other.node_, nullptr)) {}

RowTreeRef& RowTreeRef::operator=(RowTreeRef&& other) noexcept {
  if (this != &other) {
    release_tree(std::exchange(node_, nullptr));
    node_ = std::exchange(other.node_, nullptr);
  }
  return *this;
}

RowTreeRef::~RowTreeRef() {
  release_tree(std::exchange(node_, nullptr));
}

RowTreeRef RowTreeRef::share() const {
  support::expect(node_ != nullptr, "a present row tree");
  retain(node_->strong);
  return RowTreeRef(node_);
}

std::span<const RowBlockEntry> RowTreeRef::entries() const {
  if (node_->leaf == nullptr) return {};
  return node_->leaf->entries;
}

void drop_plan_rc_tree(RowTreeRef tree) {
  // Clearing the parameter first keeps its destructor from giving up the same reference again.
  release_tree(std::exchange(tree.node_, nullptr));
}

void drop_rc_rows(RowBlockRef block) {
  release_block(block.release());
}

}  // namespace telso
