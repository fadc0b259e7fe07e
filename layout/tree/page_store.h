// PageStore: the shared page storage of one layout store: the fragment
// arena, the space and value interners and the retirement queue, behind one
// borrow flag. The layout store holds it strongly; child lists name it
// weakly.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "engine/core/borrow_cell.h"
#include "layout/api/child_list.h"
#include "layout/api/float_area.h"
#include "layout/api/fragment.h"
#include "layout/api/solver.h"
#include "layout/api/space.h"
#include "layout/api/style_summary.h"
#include "layout/tree/paged_map.h"
#include "layout/tree/retirement_queue.h"
#include "layout/tree/space_interner.h"
#include "layout/tree/value_interner.h"

namespace telso {

// The float areas a block formatting context hands to its children, each
// with its side.
using ExclusionList = std::vector<FloatArea>;
// The values of the second interner are opaque to the tree.
using SecondValue = std::vector<std::uint64_t>;

// Owns the items a fragment may name by `external_item`; the arena holds
// one reference on each while the fragment is stored.
class ExternalItemHook {
 public:
  virtual ~ExternalItemHook() = default;
  virtual void retain_item(std::uint32_t item) = 0;
  virtual void release_item(std::uint32_t item) = 0;
};

struct FragmentSlot {
  Fragment fragment;
  std::uint32_t references = 1;
  // The change epoch the fragment was committed in (0: unknown).
  std::uint64_t epoch = 0;
  // Facts of the fragment's whole tree, found on first request (fragments
  // never change): 0 not yet known, 1 every fragment below is present and
  // shaped, 2 not; and the oldest epoch of any fragment in it.
  mutable std::uint8_t tree_state = 0;
  mutable std::uint64_t tree_epoch = 0;
};

// The layout job's per-node words in the arena.
struct ArenaNodeRecord {
  std::uint64_t present = 0;
  std::uint64_t words[2] = {0, 0};
};

struct PageState {
  PagedMap<FragmentSlot> fragments;
  std::uint32_t next_fragment = 0;
  RetirementQueue retired;
  SpaceInterner spaces;
  SharedValueInterner<ExclusionList> exclusions;
  SharedValueInterner<SecondValue> second_values;
  PagedMap<ArenaNodeRecord> node_records;  // keyed by node_map_key
  std::unique_ptr<ExternalItemHook> item_hook;
};

class PageStore final : public ChildStore, public std::enable_shared_from_this<PageStore> {
 public:
  static std::shared_ptr<PageStore> create() { return std::make_shared<PageStore>(); }

  BorrowCell<PageState>::Ref borrow() const { return cell_.borrow(); }
  BorrowCell<PageState>::RefMut borrow_mut() { return cell_.borrow_mut(); }

  void release_child(FragmentId fragment) override;
  void retire_chunk(std::shared_ptr<ChildChunk> chunk, std::uint32_t length) override;
  void retire_chunks(std::shared_ptr<ChunkArray> chunks, std::uint32_t length) override;

 private:
  BorrowCell<PageState> cell_;
};

// Pushes under the store's mutable borrow.
void retire_push(PageStore& store, RetiredRecord record);

// Spaces. A reference to a space carries one on each interned value it
// names.
SpaceId intern_space_retaining(PageStore& store, const Space& space, std::uint64_t hash);
SpaceId intern_masked_space(PageStore& store, const Space& space, const StyleSummary& summary,
                            std::uint8_t simple_inline);
std::optional<SpaceId> find_space(const PageStore& store, const Space& space, std::uint64_t hash);
// The caller holds the mutable borrow.
void retain_space(PageState& state, SpaceId id);
// The caller holds the mutable borrow. The space's interned values are
// released through the retirement queue at every release.
void release_space(PageState& state, SpaceId id);
Space space_read(const PageStore& store, SpaceId id);

// Interned values.
void retain_interned_value(SharedValueInterner<ExclusionList>& interner, std::uint32_t id);
void retain_interned_value(SharedValueInterner<SecondValue>& interner, std::uint32_t id);
ExclusionList exclusions_read(const PageStore& store, std::uint32_t id);

}  // namespace telso
