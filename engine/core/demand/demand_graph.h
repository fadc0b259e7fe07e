// DemandGraph: the core's incremental evaluator of integer and boolean
// items, its two demand phases after a turn's body and the publication of
// their results.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/core_state.h"
#include "engine/core/demand/demand_item.h"

namespace telso {

struct DemandChange {
  std::uint64_t item = 0;
  DemandValue value;
};

struct DemandNotice {
  DemandValue value;
  std::uint64_t item = 0;
  std::uint32_t observer = 0;
  std::uint32_t kind = 0;  // 1, 4 or 2
};

struct DemandEvaluation {
  std::array<DemandRead, 2> reads;
  DemandValue result;
  std::uint32_t item = 0;
  std::uint64_t phase = 0;
  std::array<std::uint32_t, 2> pending = {};
  bool in_progress = false;
  bool evaluated = false;
};

struct DemandRelease {
  std::uint64_t item = 0;
  std::uint8_t slot_code = 0;  // 0 for slot 0, 3 for slot 1
};

struct DemandGraph {
  std::vector<DemandItem> items;
  std::vector<DemandChange> changes;
  std::vector<DemandEvaluation> evaluations;
  std::vector<DemandRelease> consumed;
  std::vector<std::uint32_t> observed;  // observed since the turn began
  std::vector<std::uint32_t> changed;
  std::vector<std::uint32_t> work;
  std::vector<DemandNotice> notices;
  std::vector<DemandNotice> published_notices;
  std::vector<std::uint32_t> released;
  std::uint64_t phase_counter = 0;
  std::uint64_t phase_limit = UINT64_MAX;
  std::uint64_t walk_sequence = 0;
  std::uint64_t turn_token = 1;
};

// The value of an item, evaluated when stale (tag 2 carries the code).
DemandValue demand_value(CoreState& core, std::uint64_t item, std::uint32_t depth = 0);
CoreStatus run_demand_phases(CoreState& core);
void publish_demand_results(CoreState& core);
// Ends the turn's evaluations, queues and walk state (on both paths).
void end_demand_turn(DemandGraph& graph);
// Appends an item; sources start with `value`, derived items read their
// operands when first evaluated.
std::uint32_t add_demand_item(DemandGraph& graph, DemandOp op,
                              std::array<std::uint32_t, 3> operands, DemandValue value = {});
// Gives an item an observer (word 0, 1 or 2 receive notices of kinds 1, 4
// and 2), retains it and lists it as observed.
CoreStatus observe_demand_item(CoreState& core, std::uint32_t item, std::size_t word,
                               std::uint32_t observer);
// Mirrors an item's value as the text of a node (index, generation): every
// turn that notices a change of the value, and the turn the mirror is
// attached in, write "true", "false" or the decimal integer as the node's
// text. The item needs a kind-2 observer (word 2) for its mirror to run.
CoreStatus mirror_demand_item(CoreState& core, std::uint32_t item,
                              std::array<std::uint32_t, 2> node);
// A binding's hold on an item. As an observer: the item is listed as
// observed, its observer count (observer word 4) rises (27 at its largest)
// and it is retained, its first-input chain walked only when its retain
// count was 0 (30 at the largest count). As a consumed input: the item's
// evaluation record of this turn (made when missing) counts one more
// pending read (30 at its largest) and the item joins the release list. 24
// for an item past the graph. Counts raised before a failure stay; the
// turn's undo restores them.
CoreStatus mark_demand_dirty(CoreState& core, std::uint32_t item, bool as_observer);
// Saves the item's record into the undo log before a change to it.
CoreStatus push_journal_checkpoint(CoreState& core, std::uint32_t item);

}  // namespace telso
