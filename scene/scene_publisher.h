// ScenePublisher: the per-session object that turns scene projections into
// revisions for the host and tracks which one the host acknowledged.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scene/held_scene.h"
#include "scene/revision.h"
#include "scene/side_tables.h"
#include "support/result.h"

namespace telso {

// The whole scene as publication sees it after a settled turn: the roots in
// order, every node (children in order, its record with the children fields
// 0) and the 63 side tables. A projection with no roots and no nodes is the
// empty scene. Compare projections with `projections_equal`, which compares
// float fields by value.
struct SceneProjection {
  std::vector<std::uint32_t> roots;
  std::vector<HeldNode> nodes;
  SideTables side_tables;
};

// An engine node as the core names it.
struct CoreNodeName {
  std::uint32_t index = 0;
  std::uint32_t generation = 0;
  friend bool operator==(const CoreNodeName&, const CoreNodeName&) = default;
};

// How much of what the host saw must still hold for an aimed input.
enum class TargetCheck : std::uint8_t {
  Named,        // the published node still names a live engine node
  Shown,        // the shown scene still holds the node as the host saw it
  Checked,      // the shown publication accepts it as a submit target
  Live,         // the shown publication holds it live (drag ends and leaves)
  AcceptsWake,  // it accepts a native event of the given kind
};

// The insets a scroll into view keeps clear, for one node of the chain:
// four counts of 1/64 point in the style's order.
struct ScrollInsets {
  std::uint32_t node = 0;  // published number
  std::int32_t insets[4] = {0, 0, 0, 0};
};

// A shown node's test identifier.
struct ShownIdentifier {
  std::uint32_t key = 0;
  std::uint32_t node = 0;  // published number
  std::string text;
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

  // Whether this publisher handed out that revision.
  virtual bool revision_shown(std::uint64_t revision) const = 0;

  // The engine node behind a target the host aimed at, when the check
  // passes. `republished` runs the check against a fresh publication of the
  // current scene instead (none when that publication fails); `native_kind`
  // is read by AcceptsWake only.
  virtual std::optional<CoreNodeName> check_target(std::uint64_t revision, std::uint32_t node,
                                                   std::uint32_t generation, TargetCheck check,
                                                   std::uint32_t native_kind, bool republished) = 0;

  // What host commands name, as published node numbers: a target text
  // through the identifier map, an engine node through the current layout.
  virtual std::optional<std::uint32_t> resolve_target(std::string_view target) const = 0;
  virtual std::optional<std::uint32_t> published_number(CoreNodeName node) const = 0;
  // The node and the scroll containers above it whose insets are not all
  // zero, innermost first.
  virtual std::vector<ScrollInsets> scroll_insets(std::uint32_t node) const = 0;

  // The version of what is shown, and the test identifiers of its nodes.
  virtual std::uint64_t output_version() const = 0;
  virtual std::vector<ShownIdentifier> shown_identifiers() const = 0;
};

// Opens a session's publisher; both identities must be non-zero.
using OpenScenePublisher = support::Result<std::unique_ptr<ScenePublisher>, std::string> (*)(
    std::uint64_t session, std::uint32_t generation);

}  // namespace telso
