// The publisher's end of the revision protocol for one session: building
// whole snapshots and changes from projections, keeping the one revision in
// flight, the newest projection waiting behind it, and what the host
// acknowledged; and the held copy every handed-out revision is applied to.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "scene/held_scene.h"
#include "scene/records.h"
#include "scene/revision.h"
#include "scene/scene_publisher.h"
#include "scene/side_tables.h"
#include "support/result.h"

namespace telso {

// The last revision handed out or parked and not yet acknowledged.
struct PublishedSlot {
  std::optional<SceneProjection> projection;  // absent when built from a change set
  std::uint64_t revision = 0;
  std::optional<Revision> parked;  // present while built but not handed out
};

// The projection the host acknowledged last; absent after a change set or an
// effect.
struct AcknowledgedSlot {
  std::optional<SceneProjection> projection;
};

struct PublisherState {
  HeldScene held;
  std::optional<SceneProjection> pending;
  std::optional<PublishedSlot> published;
  std::uint64_t acknowledged_revision = 0;  // meaningful while `acknowledged` is present
  std::optional<AcknowledgedSlot> acknowledged;
  std::uint64_t session = 0;
  std::uint64_t revision_sequence = 0;
  std::uint32_t generation = 0;
};

using NodeRefs = std::span<const std::reference_wrapper<const HeldNode>>;

support::Result<PublisherState, std::string> open_scene_session(std::uint64_t session,
                                                                std::uint32_t generation);

// Decides and builds (a whole snapshot, a change, or nothing); never hands
// out. `base` stands in for an acknowledged projection that is not kept.
support::Status<std::string> walk_projection(PublisherState& p, const SceneProjection* base,
                                             const SceneProjection& projection);

// Walks, then hands out a parked revision after applying it to `held`.
support::Result<std::optional<Revision>, std::string> publish_projection(
    PublisherState& p, const SceneProjection* base, const SceneProjection& projection);
support::Result<std::optional<Revision>, std::string> publish_scene_revision(
    PublisherState& p, const SceneProjection& projection);

// A change from a change set the caller computed; the publisher is not
// changed. None when the set is empty.
support::Result<std::optional<Revision>, std::string> publish_delta(
    const PublisherState& p, std::span<const std::uint32_t> roots, NodeRefs nodes,
    const SideTables& rows, std::span<const scene_row::Removal> removals);

// Records a revision from `publish_delta`, already applied to `held`, as
// handed out.
Revision record_published_revision(PublisherState& p, Revision revision,
                                   std::optional<SceneProjection> projection);

// A change that restates the held roots and nothing else, to carry effects.
support::Result<Revision, std::string> publish_effect_revision(PublisherState& p);

SceneProjection project_held_scene(const PublisherState& p);
bool projections_equal(const SceneProjection& a, const SceneProjection& b);

support::Status<std::string> acknowledge_revision(PublisherState& p,
                                                  const RevisionIdentity& identity);
void refuse_revision(PublisherState& p);

// The change from `base` to `next` under `header` (whole 0): removed nodes,
// changed nodes, changed side rows and removals.
support::Result<Revision, std::string> write_change(const RevisionHeader& header,
                                                    const SceneProjection& base,
                                                    const SceneProjection& next);

}  // namespace telso
