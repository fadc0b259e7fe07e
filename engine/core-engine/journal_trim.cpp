/*
 * Passes on the core's journal beside the session's own, or null without a core.
 */
#include "engine/core-engine/journal_trim.h"

namespace telso {

void trim_session_journal(Engine& session) {
  CoreJournal* core =
      session.running && session.running->core ? &session.running->core->journal : nullptr;
  trim_session_journal(session.journal, core);
}

}  // namespace telso
