// The fragment arena: committed fragments are immutable, addressed by ids
// that are never reused, counted by references, and queued for retirement
// at their last release rather than freed on the spot.
#pragma once

#include <cstdint>
#include <memory>

#include "layout/api/fragment.h"
#include "layout/tree/page_store.h"

namespace telso {

// Binds the fragment's child list (its references then belong to the arena
// slot), clamps a scroll container's baselines into its height, and takes
// one reference on the space and on every interned value and external item
// the fragment names. The new slot has 1 reference, the caller's; `epoch`
// is the change epoch it is made in (0 when not known).
FragmentId commit_fragment(PageStore& store, Fragment fragment, std::uint64_t epoch = 0);

// Of a fragment and every fragment below it: whether all are present and
// shaped, and the oldest change epoch any was made in. Found once per
// fragment and kept in its slot, so a tree asked about again costs only
// its new fragments.
struct FragmentTreeFacts {
  bool settled = false;
  std::uint64_t oldest_epoch = 0;
};
FragmentTreeFacts fragment_tree_facts(const PageState& state, FragmentId id);
// The caller holds the mutable borrow.
void retain_fragment(PageState& state, FragmentId id);
// The last reference queues the id for retirement; the fragment stays
// readable until the drain frees it.
void release_fragment(PageStore& store, FragmentId id);
void release_fragment(PageState& state, FragmentId id);

std::shared_ptr<const Fragment> fragment_read(const PageStore& store, FragmentId id);
ChildList fragment_child_list(const PageStore& store, FragmentId id);
std::uint32_t fragment_references(const PageStore& store, FragmentId id);

// Plain fields copied, the child list as an unheld copy, the scroll area
// and runs deeply.
Fragment clone_fragment(const Fragment& fragment);

// The job's pending answers: each entry either holds a shared value, or
// owns one reference on a fragment and one on its space, given back in
// order when the list is dropped.
class AnswerList {
 public:
  struct Entry {
    static constexpr std::uint32_t kShared = 2;
    std::shared_ptr<const void> value;
    std::uint32_t kind = 0;
    FragmentId fragment = 0;
    SpaceId space = 0;
  };

  explicit AnswerList(std::shared_ptr<PageStore> store) : store_(std::move(store)) {}
  AnswerList(const AnswerList&) = delete;
  AnswerList& operator=(const AnswerList&) = delete;
  ~AnswerList();

  // The entry's references are the list's from here on.
  void push(Entry entry) { entries_.push_back(std::move(entry)); }
  const std::vector<Entry>& entries() const { return entries_; }

 private:
  std::vector<Entry> entries_;
  std::shared_ptr<PageStore> store_;
};

}  // namespace telso
