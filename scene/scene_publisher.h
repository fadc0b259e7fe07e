// ScenePublisher: the per-session object that turns scene projections into
// revisions for the host and tracks which one the host acknowledged.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "scene/revision.h"
#include "support/result.h"

namespace telso {

// The whole scene as publication sees it after a settled turn. Its node and
// row content is the scene tables' own; a projection with no roots and no
// nodes is the empty scene.
struct SceneProjection {
  std::vector<std::uint32_t> roots;
  friend bool operator==(const SceneProjection&, const SceneProjection&) = default;
};

// Failures answer the publisher's refusal text.
class ScenePublisher {
 public:
  virtual ~ScenePublisher() = default;

  virtual std::uint64_t session() const = 0;
  virtual std::uint32_t generation() const = 0;

  // Builds a whole snapshot or a change against the acknowledged scene and
  // hands it out; none when nothing needs publishing or a revision is
  // already out. `base` is the caller's copy of the last projection it
  // published.
  virtual support::Result<std::optional<Revision>, std::string> publish_projection(
      const SceneProjection* base, const SceneProjection& projection) = 0;

  virtual support::Status<std::string> acknowledge_revision(const RevisionIdentity& identity) = 0;

  // Forgets what the host holds; the next revision is a whole snapshot.
  virtual void refuse_revision() = 0;
};

// Opens a session's publisher; both identities must be non-zero.
using OpenScenePublisher = support::Result<std::unique_ptr<ScenePublisher>, std::string> (*)(
    std::uint64_t session, std::uint32_t generation);

}  // namespace telso
