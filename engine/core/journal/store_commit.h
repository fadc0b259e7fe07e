// The join of the core store to the commit of a turn: the store's node
// writes of the turn become the change records and splice batches the commit
// reads, and the store's link keeps its journal in step with the turn.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/computed_style.h"
#include "engine/core/core_state.h"
#include "engine/core/journal/core_turn_steps.h"
#include "engine/core/store/core_store.h"
#include "engine/core/type_tag.h"

namespace telso {

// A store node's primary record as the commit publishes it: what the store
// held for the node when its turn committed. The commit reads the text-run
// attributes from `computed` and the keyed entry from `keyed_count`.
struct StoreNodeState final : Typed {
  std::uint32_t kind = 0;
  CoreId parent;  // none (index and generation 0 with `has_parent` clear) for a root
  bool has_parent = false;
  std::string text;
  std::uint32_t value = 0;
  std::vector<NodeStyleEntry> style_entries;
  std::shared_ptr<const ComputedStyle> computed;
  // The rows the node stands for in its parent's keyed list, when it is a
  // keyed child.
  std::optional<std::uint32_t> keyed_count;
  TypeTag type_tag() const override { return TypeTag::of<StoreNodeState>(); }
  // Equal states publish the same record.
  bool same_as(const StoreNodeState& o) const;
};

// Appends, for every node the store touched or wrote since the turn's mark,
// the change records that bring its published record in
// step (8 made, 9 changed, 11 removed; the commit's node slot goes live with a
// made node) and, for every parent whose children differ from its published
// order, one splice batch replacing the part between the common front and
// back. Nothing for a core without a store.
CoreStatus stage_store_writes(CoreState& core, const StoreMark& since);

// The link the turn steps keep to the core's store: a mark per turn, its
// roll-back on failure, the staging of its writes before the commit, and the
// end of a committed turn's lists.
class CoreStoreJournal final : public StoreJournalLink {
 public:
  explicit CoreStoreJournal(CoreState& core) : core_(core) {}
  void mark() override;
  void roll_back() override;
  void end_turn() override;
  CoreStatus stage_writes(CoreState& core) override;

 private:
  CoreState& core_;
  std::optional<StoreMark> mark_;
  bool rolled_back_ = false;
};

// The real turn steps over a core and its store, as a session's state is
// built with them.
std::unique_ptr<CoreTransaction> make_core_turn_steps(CoreState& core);

}  // namespace telso
