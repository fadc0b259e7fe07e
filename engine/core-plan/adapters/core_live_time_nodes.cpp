/*
 * Answers live time's questions and carries out its writes against the turn's call context. Ids
 * are converted and live records looked up afresh on each call, and a changed node is only noted
 * in the caller's set.
 */
#include "engine/core-plan/adapters/core_live_time_nodes.h"

#include <cstdint>
#include <span>

#include "engine/core-layout/layout_driver.h"
#include "engine/core/node_kinds.h"
#include "engine/core/store/core_store.h"

namespace telso {
namespace {

CoreId core_id(LiveNode node) { return {node.first, node.second}; }

// Text nodes, inline spans and the two field kinds carry a text of their own.
bool text_or_field_kind(std::uint32_t kind) {
  return is_text_kind(kind) || kind == 2 || kind == 5;
}

}  // namespace

bool CoreLiveTimeNodes::measures_content(LiveNode node) {
  // With no store, or once the node's record is no longer live, the answer is false rather than a
  // failure.
  if (context_.core.store == nullptr) return false;
  const NodeRecord* record = live_node(*context_.core.store, core_id(node));
  return record != nullptr && text_or_field_kind(record->kind);
}

CoreStatus CoreLiveTimeNodes::set_content(LiveNode node, std::string_view reservation) {
  LayoutDriver* driver = context_.core.layout.driver.get();
  if (driver == nullptr) return CoreStatus::Success;
  // The text is viewed in place, not copied, so the span is good only while the caller's string
  // lives.
  const std::span<const std::uint8_t> bytes(
      reinterpret_cast<const std::uint8_t*>(reservation.data()), reservation.size());
  return driver->set_content(core_id(node), bytes);
}

void CoreLiveTimeNodes::mark_layout_dirty() { context_.core.seam.dirty = true; }

CoreStatus CoreLiveTimeNodes::write_node_text(LiveNode node, std::string_view text) {
  // The qualifier reaches the store's free function; the bare name would find this method instead.
  return telso::write_node_text(context_, core_id(node), text);
}

void CoreLiveTimeNodes::note_changed_node(LiveNode node) { changed_.insert(node); }

}  // namespace telso
