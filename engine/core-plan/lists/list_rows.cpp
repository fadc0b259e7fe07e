/*
 * Adds rows to a list's geometry, records their measured extents and starts new measurement
 * epochs. Failures come back as index errors, and generation and epoch counters stop at their
 * maximum instead of wrapping.
 */
#include "engine/core-plan/lists/list_rows.h"

#include <cmath>
#include <limits>

namespace telso {

ListIndexResult push_keyed_row(ListGeometry& geometry, std::string key, TreeEnd end) {
  if (geometry.positions.contains(key)) {
    return support::Err{ListIndexError{ListIndexError::Kind::DuplicateKey, std::move(key)}};
  }
  if (geometry.generation == std::numeric_limits<std::uint64_t>::max()) {
    return support::Err{ListIndexError{ListIndexError::Kind::GenerationExhausted, {}}};
  }
  const GeometryRow row{std::nullopt, geometry.estimate, geometry.generation + 1};
  if (auto pushed = geometry_push_row(geometry, end, std::move(key), row); !pushed) return pushed;
  // Advanced only after the push succeeds, so a failed push uses up no generation.
  geometry.generation = row.generation;
  return support::Unit{};
}

ListIndexResult record_row_extent(ListGeometry& geometry, std::string_view key, double extent) {
  const auto index = geometry.index_of(key);
  // This comes before the extent check, so an unknown key succeeds even with an invalid extent.
  if (!index) return support::Unit{};
  if (!std::isfinite(extent) || extent < 0) {
    return support::Err{ListIndexError{ListIndexError::Kind::InvalidHeight, {}}};
  }
  if (extent == 0) extent = 0;  // -0 counts as 0
  const GeometryRow& row = geometry.row(*index);
  // An equal extent from an older epoch is still written, to stamp the row with the current one.
  if (row.extent == extent && row.measured == geometry.epoch) return support::Unit{};
  return geometry_measure_row(geometry, *index, extent, geometry.epoch);
}

ListIndexResult start_measure_epoch(ListGeometry& geometry, TrackedKeySet& tracked) {
  while (!tracked.keys.empty()) {
    // Copied because the reference into the set would not survive the key's removal.
    const std::string key = *tracked.keys.begin();
    remove_tracked_key(tracked, key);
    if (auto recorded = record_row_extent(geometry, key, geometry.estimate); !recorded) {
      return recorded;
    }
  }
  if (geometry.epoch == std::numeric_limits<std::uint64_t>::max()) {
    return support::Err{ListIndexError{ListIndexError::Kind::GenerationExhausted, {}}};
  }
  // Advanced after the resets, which therefore carry the old epoch; a new measurement equal to the
  // estimate is then still recorded.
  geometry.epoch += 1;
  return support::Unit{};
}

}  // namespace telso
