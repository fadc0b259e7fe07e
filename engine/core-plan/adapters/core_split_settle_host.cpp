/*
 * Lets split settlement read and change the core through the turn's call context, while
 * declarations, changes, transparency and the router are passed straight on to the scene source.
 * Style values are translated both ways by the frame key table, so a key outside it can be neither
 * read nor written. Reads that find no store or no live record answer an empty value, whereas a
 * frame value that cannot be translated traps the context.
 */
#include "engine/core-plan/adapters/core_split_settle_host.h"

#include "engine/core-plan/adapters/frame_style_keys.h"
#include "engine/core/layout_session/layout_reports.h"
#include "engine/core/store/core_store.h"
#include "engine/core/store/node_style.h"

namespace telso {
namespace {

constexpr std::uint16_t kEdgeKeywordKey = 74;

}  // namespace

std::optional<FrameStyleValue> CoreSplitSettleHost::node_style_value(FrameNode node,
                                                                     std::uint16_t key) {
  if (context_.core.store == nullptr) return std::nullopt;
  const auto write = telso::node_style_value(*context_.core.store, core_node_of(node), key);
  if (!write) return std::nullopt;
  return frame_value_of(key, *write);
}

CoreStatus CoreSplitSettleHost::set_node_style(FrameNode node, std::uint16_t key,
                                               FrameStyleValue value) {
  const auto write = frame_style_write(key, value);
  if (!write) {
    // The trap keeps the refusal on the context, so turn_failed() reports it even if the caller
    // drops the returned status.
    context_.set_trap(CoreStatus::MalformedStyle);
    return CoreStatus::MalformedStyle;
  }
  return set_node_style_entry(context_, core_node_of(node), key, *write);
}

bool CoreSplitSettleHost::has_layout_driver() { return context_.core.layout.driver != nullptr; }

CoreStatus CoreSplitSettleHost::set_side_record(FrameNode node,
                                                std::array<std::uint32_t, 3> record) {
  // A frame's node holds no inset container record of its own.
  return set_node_side_record(context_, core_node_of(node), {record[0], record[1], record[2]},
                              InsetContainerRecord{});
}

void CoreSplitSettleHost::mark_layout_dirty() { context_.core.seam.dirty = true; }

bool CoreSplitSettleHost::node_live(FrameNode node) {
  return context_.core.store != nullptr &&
         live_node(*context_.core.store, core_node_of(node)) != nullptr;
}

std::optional<std::uint8_t> CoreSplitSettleHost::transparency_change(FrameNode node) {
  return scene_.transparency_change(node);
}

std::uint8_t CoreSplitSettleHost::edge_keyword(FrameNode node) {
  const auto value = node_style_value(node, kEdgeKeywordKey);
  // The range is checked before narrowing: a stored 259 gives 0 here, where the bare cast would
  // give 3.
  if (!value || value->value < 0 || value->value > 0xFF) return 0;
  return static_cast<std::uint8_t>(value->value);
}

bool CoreSplitSettleHost::demand_phase_running() {
  // A nonzero phase word counts as running unless the store holds a mutation permit; with no
  // store, the word alone decides.
  return context_.core.demand.phase_word != 0 &&
         !(context_.core.store != nullptr && context_.core.store->mutation_permit);
}

bool CoreSplitSettleHost::turn_failed() { return context_.trapped(); }

void CoreSplitSettleHost::set_sticky_status(CoreStatus status) {
  if (!is_success(status)) context_.set_trap(status);
}

std::optional<RouterState> CoreSplitSettleHost::router(const Value* given) {
  return scene_.router(given);
}

std::vector<SplitDeclaration> CoreSplitSettleHost::declarations() {
  return scene_.declarations();
}

std::vector<SplitSceneChange> CoreSplitSettleHost::changes() { return scene_.changes(); }

std::optional<FrameNode> CoreSplitSettleHost::parent(FrameNode node) {
  if (context_.core.store == nullptr) return std::nullopt;
  const NodeRecord* record = live_node(*context_.core.store, core_node_of(node));
  // A node that is not attached may still have a live record, so its parent field is not read.
  if (record == nullptr || record->attachment != NodeAttachment::Attached) return std::nullopt;
  return frame_node_of(record->parent);
}

SplitContainerFacts CoreSplitSettleHost::container(FrameNode node) {
  SplitContainerFacts facts;
  if (context_.core.store == nullptr) return facts;
  const NodeRecord* record = live_node(*context_.core.store, core_node_of(node));
  if (record == nullptr) return facts;
  // Direction is filled in before the layout checks, so a node layout has not placed still reports
  // it beside zero sizes.
  facts.right_to_left = record->computed != nullptr && record->computed->direction == 1;
  const SeamLayoutRecord* laid = context_.core.seam.record(node.slot);
  // The record is found by slot alone. Without the generation check, a record left by another node
  // in the same slot would supply the size.
  if (laid == nullptr || !laid->live() || laid->generation != node.generation ||
      !laid->last_result.placed)
    return facts;
  const std::int32_t width = laid->last_result.width;
  // 64000 becomes 1000 points and so does 64063, as the division drops the fraction; a negative
  // width becomes 0 before the unsigned cast.
  facts.width = width > 0 ? static_cast<std::uint32_t>(width / 64) : 0;
  facts.block_size = laid->last_result.height;
  return facts;
}

}  // namespace telso
