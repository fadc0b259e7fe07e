// Node record copies for the journal: a deep copy that answers a refused
// allocation instead of stopping, its release, and the journal push that
// saves a record before its first change in a turn.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "engine/core/core_status.h"
#include "engine/core/store/core_store.h"
#include "support/result.h"

namespace telso {

// Every vector copied and every pooled or shared reference counted once
// more; 25 when memory is refused, with everything the copy took given back.
support::Result<NodeRecord, CoreStatus> copy_style_record(const NodeRecord& record);

// Gives back the record's pooled text and shared styles and frees its
// vectors; the record is then an empty one of the same generation.
void drop_style_record(NodeRecord& record);

// Appends the saved record of node `index` (null when the node was not
// live, which saves none) to the journal; 25 when the copy or the journal cannot grow, the
// journal then as it was.
[[nodiscard]] CoreStatus journal_style_record(std::vector<StoreJournalEntry>& journal,
                                              std::uint32_t index, std::uint64_t previous_stamp,
                                              const NodeRecord* record);

}  // namespace telso
