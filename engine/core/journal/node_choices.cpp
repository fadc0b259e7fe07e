/*
 * Queues a paint choice as a change record and reads committed choices from the extras in the
 * node's handle pair. The two meet only through the commit, so node_choice does not see a recorded
 * choice until a commit has written it.
 */
#include "engine/core/journal/node_choices.h"

#include <memory>

#include "engine/core/journal/commit_turn.h"
#include "engine/core/journal/scene_records.h"
#include "engine/core/scene_delta/choices.h"

namespace telso {

namespace {
constexpr std::uint8_t kSetChoiceRecord = 3;
}  // namespace

void record_node_choice(CoreState& core, CoreId node, std::uint16_t key, std::uint32_t value) {
  StyleChange change;
  change.kind = StyleChange::kSetChoice;
  change.key = key;
  change.first = value;
  core.demand.records.push_back(
      {kSetChoiceRecord, node, nullptr, std::make_shared<StyleChangeRecord>(change)});
}

std::optional<std::uint32_t> node_choice(const CoreState& core, CoreId node, std::uint16_t key) {
  const HandlePair* pair = handle_pair_of(core, node.index);
  // The index alone is not enough: asking for {4, 2} finds nothing in a pair of generation 1.
  if (pair == nullptr || pair->vacant() || pair->generation != node.generation) return std::nullopt;
  const auto* extras = downcast<NodeExtras>(pair->extras.get());
  if (extras == nullptr) return std::nullopt;
  return choice_value(extras->handle, key);
}

}  // namespace telso
