// Settling the revision in flight: the host refused it or acknowledged it.
#pragma once

#include "engine/core-engine/engine.h"
#include "scene/revision.h"

namespace telso {

// Accepted, or WrongSession, StaleGeneration or OutOfOrder. A refusal owes
// the host a whole snapshot; an acknowledgement makes the revision the base
// the next change is built on.
SessionStatus settle_revision(Engine& engine, const RevisionIdentity& identity, bool refuse);

}  // namespace telso
