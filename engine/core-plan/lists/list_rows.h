// The row operations a list state makes on its geometry: a row added under
// its key, a measured extent, and a new measurement epoch that sends every
// tracked row back to the estimate.
#pragma once

#include <string>

#include "engine/core-plan/lists/geometry.h"

namespace telso {

// A new estimated row at either end; DuplicateKey with the key text, or
// GenerationExhausted when no generation is left.
ListIndexResult push_keyed_row(ListGeometry& geometry, std::string key, TreeEnd end);

// Unknown keys are ignored; the extent must be finite and not negative.
ListIndexResult record_row_extent(ListGeometry& geometry, std::string_view key, double extent);

// Every tracked row gets the estimate back and the epoch advances; the list
// state clears its row dependency index with it.
ListIndexResult start_measure_epoch(ListGeometry& geometry, TrackedKeySet& tracked);

}  // namespace telso
