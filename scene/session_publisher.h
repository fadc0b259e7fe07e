// SessionScenePublisher: the session's `ScenePublisher` over the revision
// protocol's state, answering target questions from its own held scene, and
// `PublishedNames`, what publication tells it about the engine nodes behind
// the published numbers.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "scene/revision_protocol.h"
#include "scene/scene_publisher.h"
#include "support/result.h"

namespace telso {

// The publication's side of a session's published scene: which engine node
// a published number names, what host commands name, and a fresh projection
// of the current scene. Publication keeps these tables; the publisher only
// asks.
class PublishedNames {
 public:
  virtual ~PublishedNames() = default;

  // The engine node behind a published number, when it still carries that
  // published generation.
  virtual std::optional<CoreNodeName> core_node(std::uint32_t number,
                                                std::uint32_t generation) const = 0;
  // The current scene projected afresh; none when that publication fails.
  virtual std::optional<SceneProjection> republish() = 0;

  virtual std::optional<std::uint32_t> resolve_target(std::string_view target) const = 0;
  virtual std::optional<std::uint32_t> published_number(CoreNodeName node) const = 0;
  virtual std::vector<ScrollInsets> scroll_insets(std::uint32_t node) const = 0;
  virtual std::uint64_t output_version() const = 0;
  virtual std::vector<ShownIdentifier> shown_identifiers() const = 0;
};

// Whether `held` accepts a target under `check`; `native_kind` is read by
// AcceptsWake only. A revision of 0 or newer than the held one is never
// accepted.
bool held_scene_accepts(const HeldScene& held, std::uint64_t revision, std::uint32_t node,
                        std::uint32_t generation, TargetCheck check, std::uint32_t native_kind);

class SessionScenePublisher final : public ScenePublisher {
 public:
  // Without `names` no published number names an engine node, and what
  // host commands name resolves to nothing.
  SessionScenePublisher(PublisherState state, std::shared_ptr<PublishedNames> names);

  std::uint64_t session() const override { return state_.session; }
  std::uint32_t generation() const override { return state_.generation; }

  support::Result<std::optional<Revision>, std::string> publish_projection(
      const SceneProjection* base, const SceneProjection& projection) override;
  support::Status<std::string> acknowledge_revision(const RevisionIdentity& identity) override;
  void refuse_revision() override;
  bool revision_shown(std::uint64_t revision) const override;

  std::optional<CoreNodeName> check_target(std::uint64_t revision, std::uint32_t node,
                                           std::uint32_t generation, TargetCheck check,
                                           std::uint32_t native_kind, bool republished) override;

  std::optional<std::uint32_t> resolve_target(std::string_view target) const override;
  std::optional<std::uint32_t> published_number(CoreNodeName node) const override;
  std::vector<ScrollInsets> scroll_insets(std::uint32_t node) const override;
  std::uint64_t output_version() const override;
  std::vector<ShownIdentifier> shown_identifiers() const override;

  const PublisherState& state() const { return state_; }

 private:
  PublisherState state_;
  std::shared_ptr<PublishedNames> names_;
  // The numbers handed out, as closed runs in ascending order: numbers
  // only grow, and only a parked revision replaced before it was taken
  // leaves a gap.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> shown_;
};

// Opens a session's publisher (the `OpenScenePublisher` shape, without
// names); both identities must be non-zero.
support::Result<std::unique_ptr<ScenePublisher>, std::string> open_session_publisher(
    std::uint64_t session, std::uint32_t generation);
support::Result<std::unique_ptr<ScenePublisher>, std::string> open_session_publisher(
    std::uint64_t session, std::uint32_t generation, std::shared_ptr<PublishedNames> names);

}  // namespace telso
