// The install pass of a kept-rows patch (inside the turn: dependency-index
// changes, nested patches, the new key map and row order) and its commit
// onto the list's kept rows when the turn succeeds.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "engine/core-plan/kept_rows.h"

namespace telso {

// Completes the patch against the kept rows, which it only reads.
void install_rows_patch(const KeptRows& kept, RowsPatch& patch);

// Applies an installed patch to the kept rows; the call context's scope
// record is replaced when the patch carries one.
void apply_rows_patch(KeptRows& kept, RowsPatch& patch, SharedScopeParts& scope_record);

// Every item with a row whose key the kept key map resolves to an index
// below `bound` (all rows without one) replaces that row.
void update_rows_in_place(KeptRows& kept, std::vector<PatchItem>& items,
                          std::optional<std::uint64_t> bound);

// Every identity a list reads: its own dependencies and both indexes.
std::vector<std::uint64_t> list_dependency_set(const KeptRows& rows);

}  // namespace telso
