// Journal trimming of a whole session: after a host call has run its turns
// the session keeps only the newest journal entry (and the core's committed
// entries are drained), so its memory stays bounded however long the window
// stays open.
#pragma once

#include "engine/core-engine/engine.h"

namespace telso {

void trim_session_journal(Engine& session);

}  // namespace telso
