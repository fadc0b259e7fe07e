// Session drains: the bounded teardown of what layout work leaves behind
// (retired passes, the arena's retirement queue, the undo log of a closed
// session) and the fixed orders in which a session is closed or rolled
// back.
#pragma once

#include <cstdint>
#include <memory>

#include "layout/tree/layout_pass.h"
#include "layout/tree/layout_store.h"

namespace telso {

// One unit per run item, frame or retired record: first the retired
// passes, front first, then the retirement queue. Answers the units used;
// 0 when both were empty.
std::uint32_t drain_retired_jobs(LayoutStore& store, std::uint32_t budget);

// Takes the suspended pass out of the store.
std::unique_ptr<LayoutPass> take_suspended_job(LayoutStore& store);

// Ends the session's bookkeeping; buffers that grew beyond 64 entries are
// freed, smaller ones kept for the next session.
void reset_session_scratch(LayoutStore& store);

// Opening a session retires a suspended pass first.
void open_session(LayoutStore& store);
// One call of the close: batches of 32 units, then the drains; true once
// the session is closed and nothing is left to drain.
bool close_session_step(LayoutStore& store);
// One call of the rollback, in the same shape.
bool rollback_session_drain_step(LayoutStore& store);

}  // namespace telso
