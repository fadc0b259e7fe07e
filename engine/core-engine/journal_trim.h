// Journal trimming: after a host call has run its turns the session keeps
// only the newest journal entry, so its memory stays bounded however long
// the window stays open.
#pragma once

#include "engine/core-engine/engine.h"

namespace telso {

// Keeps the newest entry and advances the base past the dropped ones; the
// end position (base plus kept entries) never changes. Storage shrinks once
// it is more than four times what is kept (at least four entries).
void trim_session_journal(Engine& session);

}  // namespace telso
