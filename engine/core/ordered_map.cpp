/*
 * Edits a copy of an id's text set, writing to the map only when membership changed.
 */
#include "engine/core/ordered_map.h"

namespace telso {

void text_set_update(IdTextSetMap& map, std::uint64_t id, std::string_view text, bool add) {
  const TextSet* found = map.find(id);
  TextSet set;
  if (found != nullptr) {
    // Shares nodes with the stored set, so the edits below copy the nodes they change.
    set = *found;
  } else if (!add) {
    return;
  }
  if (add) {
    if (!set.insert(SharedText(text), NoValue{})) return;
  } else {
    if (!set.remove(text)) return;
  }
  if (set.count != 0) {
    map.insert(id, std::move(set));
  } else {
    map.remove(id);
  }
}

}  // namespace telso
