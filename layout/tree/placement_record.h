// A placement record: the child placements a solver keeps for a box (two
// inline, six more boxed once needed) and an optional pending child list,
// with the release of every fragment they hold.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include "layout/api/child_list.h"
#include "layout/api/ids.h"
#include "layout/tree/page_store.h"

namespace telso {

struct HeldChildEntry {
  static constexpr std::uint8_t kNoFragment = 255;
  FragmentId fragment = 0;  // one reference held unless the tag is 255
  std::uint8_t tag = kNoFragment;
};

// A child list not yet handed to its fragment, and the fragment it was
// built for (one reference held).
struct PendingChildList {
  ChildList list;
  std::optional<FragmentId> fragment;
};

struct PlacementRecord {
  std::optional<PendingChildList> pending;
  std::array<HeldChildEntry, 2> entries;
  std::unique_ptr<std::array<HeldChildEntry, 6>> more;
};

// Flushes the pending list (releasing its fragment), then releases the
// fragment of every held entry: the two in the record, then the boxed six.
void fragment_release(PageStore& store, PlacementRecord& record);

}  // namespace telso
