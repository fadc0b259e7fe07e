// The keyed children of a plan list's host brought to an order the rows code
// has already reconciled: the rows code decides which rows stay, which move
// and which are built; the store removes, moves and creates the children in
// one keyed batch.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "engine/core/core_id.h"
#include "engine/core/core_state.h"
#include "engine/core/core_status.h"
#include "engine/core/store/keyed_record.h"
#include "support/result.h"

namespace telso {

// The host's new keyed children, in order: a kept child, or none for the
// next new row of `new_rows`. Children of the host missing from the order
// are removed (and torn down); kept children that stand out of order are
// moved, as few as the order allows; each new row is inserted at its place.
// Answers the new rows' children, in order. A child named twice, a child
// that is not the host's, or a count of new rows other than the order's
// gaps is 32 (`StaleBase`).
support::Result<std::vector<CoreId>, CoreStatus> keyed_order_children(
    CoreCallContext& ctx, CoreId parent, const std::vector<std::optional<CoreId>>& order,
    std::vector<std::vector<RowCell>> new_rows);

}  // namespace telso
