/*
 * Takes a node out of the store's six maps, and hands out a store that can be changed without
 * altering one that another reference holds.
 */
#include "engine/core-layout/observations/observation_store.h"

namespace telso {

void ObservationStore::remove(CoreId node) {
  sides.erase(node);
  edges.erase(node);
  containers.erase(node);
  safe_areas.erase(node);
  local_insets.erase(node);
  scroll_insets.erase(node);
}

ObservationStore& SharedObservations::writable() {
  if (!current_) {
    current_ = std::make_shared<ObservationStore>();
  } else if (current_.use_count() > 1) {
    // The maps are copied, while the inset rows stay shared through their pointers.
    current_ = std::make_shared<ObservationStore>(*current_);
  }
  return *current_;
}

}  // namespace telso
