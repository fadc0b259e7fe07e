// The layout receipt: what a layout pass changed, placement by placement,
// so that the driver can update the scene without walking fragments. Built
// in bounded batches; the build suspends when its allowance runs out.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <tuple>
#include <vector>

#include "layout/api/fragment.h"
#include "layout/tree/page_store.h"

namespace telso {

struct ReceiptPlacement {
  enum Kind : std::uint32_t { kRoot = 0, kChild = 1, kNone = 2 };
  std::uint32_t kind = kNone;
  NodeKey parent_node;
  std::uint32_t parent_word = 0;
  std::int32_t x = 0, y = 0;
  std::uint64_t index = 0;
  FragmentId fragment = 0;
  friend bool operator==(const ReceiptPlacement&, const ReceiptPlacement&) = default;
};

// What a parent's scene entry shows of a fragment.
struct ReceiptContent {
  std::optional<std::uint32_t> external_item;
  std::optional<std::int32_t> first_baseline;
  std::optional<std::int32_t> last_baseline;
  std::int32_t width = 0, height = 0;
  LayoutRect overflow;
  std::optional<ScrollArea> scroll_area;
  std::int32_t padding[4] = {0, 0, 0, 0};
  std::int32_t border[4] = {0, 0, 0, 0};
  bool operator==(const ReceiptContent& o) const;
};

struct ReceiptRecord {
  enum Kind : std::uint32_t { kPlace = 0, kUpdate = 1, kMove = 2, kRemove = 3, kReorder = 4 };
  Kind kind = kPlace;
  NodeKey node;
  std::uint32_t word = 0;    // the fragment's third solver value
  ReceiptContent content;    // Place, Update
  ReceiptPlacement placement;  // Place, Move (x, y, kind, parent), Reorder (index)
};

struct LayoutReceipt {
  std::vector<ReceiptRecord> records;
  bool had_previous = false;
  FragmentId previous_root = 0;
  FragmentId root = 0;
  std::vector<NodeKey> observed;
};

// The observer's per-node word: an entry with the low bit set marks the
// node's subtree to be visited even when its fragment was reused.
class ReceiptObserver {
 public:
  virtual ~ReceiptObserver() = default;
  virtual std::optional<std::uint32_t> entry(NodeKey node) const = 0;
};

struct StepAllowance {
  std::uint32_t steps = 0;
  std::uint32_t visits = 0;
};

class ReceiptBuild {
 public:
  // Retains both roots until the build is finished or dropped.
  ReceiptBuild(std::shared_ptr<PageStore> store, std::optional<FragmentId> previous_root,
               FragmentId root, const ReceiptObserver* observer);
  ReceiptBuild(const ReceiptBuild&) = delete;
  ReceiptBuild& operator=(const ReceiptBuild&) = delete;
  ~ReceiptBuild();

  // Pending (empty) while the allowance runs out before the end.
  std::optional<LayoutReceipt> step(StepAllowance& allowance);

  static constexpr std::uint32_t kBatch = 256;

 private:
  struct Frame {
    std::optional<FragmentId> old_fragment, new_fragment;
    std::uint64_t next = 0;
  };
  using MatchKey = std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>;  // node, generation, word
  struct Parked {
    ReceiptPlacement placement;
    bool removed = false;
  };
  using HeapEntry = std::tuple<FragmentId, std::uint32_t, std::uint32_t, std::uint32_t>;

  std::shared_ptr<const Fragment> read(FragmentId id);
  bool is_observed(const Fragment& f);
  void listing_batch();
  void difference_batch();
  void diff_placement(const ReceiptPlacement& old_p, const ReceiptPlacement& new_p);
  void diff_pair(const ReceiptPlacement& old_p, const ReceiptPlacement& new_p);
  void note_unmatched(const ReceiptPlacement& p, bool removed);
  void emit(ReceiptRecord::Kind kind, const Fragment& f, const ReceiptPlacement& p);
  ReceiptPlacement child_placement(const Fragment& parent, const ChildList& list, std::uint64_t i) const;

  std::shared_ptr<PageStore> store_;
  std::optional<FragmentId> previous_root_;
  FragmentId root_;
  const ReceiptObserver* observer_;
  bool listing_;
  bool started_ = false;
  bool done_ = false;
  LayoutReceipt receipt_;
  std::vector<Frame> stack_;
  std::map<MatchKey, Parked> pending_;
  std::vector<HeapEntry> heap_;
};

}  // namespace telso
