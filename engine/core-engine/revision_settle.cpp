/*
 * Checks that a host's verdict names this session, its generation and an expected revision, then
 * applies it. A refusal requests a new frame and resets the acknowledged mark, while an
 * acknowledgement raises that mark.
 */
#include "engine/core-engine/revision_settle.h"

#include <algorithm>

namespace telso {

SessionStatus settle_revision(Engine& engine, const RevisionIdentity& identity, bool refuse) {
  if (identity.session != engine.session_id) return SessionStatus::WrongSession;
  if (identity.generation != engine.generation) return SessionStatus::StaleGeneration;
  if (!engine.booted() || !engine.publication.publisher) return SessionStatus::OutOfOrder;
  PublicationState& p = engine.publication;

  // Only an acknowledgement may be repeated, never a refusal. Revision 0 is left out because 0 is
  // what a refusal resets the mark to.
  const bool repeated =
      !refuse && identity.revision != 0 && identity.revision == p.acknowledged_revision;
  if (!repeated && (!p.revision_in_flight || p.in_flight_revision != identity.revision)) {
    return SessionStatus::OutOfOrder;
  }
  if (refuse) {
    p.revision_in_flight = false;
    p.acknowledged_revision = 0;
    p.refusal_mark = true;
    p.frame_requested = true;
    p.publisher->refuse_revision();
    if (engine.options.field_submit) p.refused_revisions.push_back(identity.revision);
    // What waited for the refused revision must not reach the host.
    if (p.held_commands_identity == identity) p.held_host_commands.clear();
    return SessionStatus::Accepted;
  }
  // Asked before the fields below change, so a failure leaves them as they were.
  if (!p.publisher->acknowledge_revision(identity).ok()) return SessionStatus::OutOfOrder;
  p.revision_in_flight = false;
  p.acknowledged_revision = std::max(p.acknowledged_revision, identity.revision);
  return SessionStatus::Accepted;
}

}  // namespace telso
