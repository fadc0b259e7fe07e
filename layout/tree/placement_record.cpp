#include "layout/tree/placement_record.h"

#include "layout/tree/fragment_arena.h"

namespace telso {

void fragment_release(PageStore& store, PlacementRecord& record) {
  if (record.pending) {
    std::optional<FragmentId> fragment = record.pending->fragment;
    // A holding list gives its children back as it is dropped.
    record.pending.reset();
    if (fragment) release_fragment(store, *fragment);
  }
  auto release = [&](HeldChildEntry& e) {
    if (e.tag == HeldChildEntry::kNoFragment) return;
    release_fragment(store, e.fragment);
    e = HeldChildEntry{};
  };
  for (HeldChildEntry& e : record.entries) release(e);
  if (record.more)
    for (HeldChildEntry& e : *record.more) release(e);
}

}  // namespace telso
