// A core over the real turn steps and the writes a turn body makes to
// publish, move, remove and restyle nodes, for the commit's tests.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "engine/core-plan/run_turn.h"
#include "engine/core/journal/commit_turn.h"
#include "engine/core/journal/core_turn_steps.h"
#include "engine/core/journal/undo_log.h"
#include "engine/core/scene_delta/choices.h"
#include "engine/core/scene_delta/scene_column.h"

namespace telso::commit_testing {

// A node's primary record; only its identity matters.
struct Primary final : Typed {
  // The tag is taken from the type itself, so a Primary has no data of its own and two of them
  // differ only by address.
  TypeTag type_tag() const override { return TypeTag::of<Primary>(); }
};

// Owns a core whose transaction is the real CoreTurnSteps. The value 77 has no meaning of its own:
// splice copies it into each batch, and a batch that carries another store's value is refused as
// StaleBase.
struct Harness {
  CoreState core;
  Harness() {
    core.store_identity = 77;
    core.transaction = std::make_unique<CoreTurnSteps>(core);
  }
  // Runs the body through run_turn and returns an empty TurnOutput, so a test judges the turn by
  // its result and by the state left in the core. The body is held by reference and has to outlive
  // the call.
  TurnResult turn(const std::function<void(CoreState&)>& body, const TurnScope& scope = {}) {
    return run_turn(core, scope, make_turn_body([&](CoreCallContext& c) {
                      body(c.core);
                      return TurnOutput{};
                    }));
  }
};

// The slot goes live with this generation and the node's primary record is
// set.
inline void create_node(CoreState& core, CoreId node) {
  // Both halves are needed. A live slot without the primary record leaves the node unusable, and
  // the commit refuses later records for it as StaleSlot.
  NodeSlot slot;
  slot.state = NodeSlot::State::Live;
  slot.generation = node.generation;
  (void)write_node_slot(core, node.index, slot);
  core.demand.records.push_back({8, node, std::make_shared<Primary>(), {}});
}

// Only queues the removal. The node stays in its parent's child list unless the caller also
// splices it out.
inline void remove_node(CoreState& core, CoreId node) {
  core.demand.records.push_back({11, node, {}, {}});
}

inline void set_value_a(CoreState& core, CoreId node, std::uint32_t value) {
  StyleChange change;
  change.kind = StyleChange::kValueA;
  change.word = {true, value};
  core.demand.records.push_back({0, node, {}, std::make_shared<StyleChangeRecord>(change)});
}

// A style choice of the node set (or removed, with none).
inline void set_choice(CoreState& core, CoreId node, std::uint16_t key,
                       std::optional<std::uint32_t> value) {
  StyleChange change;
  // Without a value the record asks for removal, and the zero put in first is only a filler.
  change.kind = value ? StyleChange::kSetChoice : StyleChange::kRemoveChoice;
  change.key = key;
  change.first = value.value_or(0);
  core.demand.records.push_back({1, node, {}, std::make_shared<StyleChangeRecord>(change)});
}
// Stamps the batch with the store and scene version seen while the body runs. Several splices in
// one turn share that base version, and each counts its positions in the list as the earlier ones
// left it.
inline void splice(CoreState& core, CoreId parent, SpliceOp op) {
  SpliceBatch batch;
  batch.store = core.store_identity;
  batch.base_version = core.scene.version;
  batch.identity = {parent.index, parent.generation};
  batch.operations.push_back(std::move(op));
  core.demand.splice_batches.push_back(std::move(batch));
}

inline std::vector<CoreId> ids_of(const Rope& rope) {
  std::vector<CoreId> out;
  for (std::uint32_t i = 0; i < rope_total(rope); ++i) out.push_back(*order_tree_nth(rope, i));
  return out;
}

// A parent without list state gives an empty vector, so a node that has no children and an index
// that has no node look the same here.
inline std::vector<CoreId> children_of(const ChildLists& lists, std::uint32_t parent) {
  const std::optional<ChildListState> state = lookup_list_state(lists, parent);
  return state ? ids_of(state->ids) : std::vector<CoreId>{};
}

inline std::optional<SceneNodeRecord> published_record(const SceneDelta& scene,
                                                       std::uint32_t index) {
  auto handle = lookup_shared_entry(scene.nodes, index);
  if (!handle) return std::nullopt;
  // Copies the record out of the pool, so the result does not depend on the handle found above.
  return handle->pool()->read(handle->index(), [](const SceneNodeRecord& r) { return r; });
}

// The node's published value A, or none.
inline std::optional<std::uint32_t> published_value_a(const SceneNodeRecord& record) {
  const auto* extras = downcast<NodeExtras>(record.extras.get());
  if (extras == nullptr) return std::nullopt;
  return extras->handle.pool()->read(extras->handle.index(),
                                     [](const StyleExtras& e) -> std::optional<std::uint32_t> {
                                       // None has two sources here: a node without extras, handled
                                       // above, and extras that hold no value A.
                                       const ExtrasValues* v = e.values();
                                       if (v == nullptr || !v->value_a.present) return std::nullopt;
                                       return v->value_a.value;
                                     });
}

// The node's published style choices, in key order.
inline std::vector<ChoiceEntry> published_choices(const SceneNodeRecord& record) {
  const auto* extras = downcast<NodeExtras>(record.extras.get());
  if (extras == nullptr) return {};
  return extras->handle.pool()->read(extras->handle.index(), [](const StyleExtras& e) {
    const auto* list = find_choice_list<ChoiceList<ChoiceEntry>>(e);
    return list ? list->entries() : std::vector<ChoiceEntry>{};
  });
}

}  // namespace telso::commit_testing
