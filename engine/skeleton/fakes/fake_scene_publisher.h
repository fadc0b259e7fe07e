// FakeScenePublisher: publishes every projection as a whole revision with no
// rows and checks acknowledgements the way a real publisher does; targets,
// names, insets and identifiers are answered from tables the test fills.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "scene/scene_publisher.h"

namespace telso::fakes {

class FakeScenePublisher final : public ScenePublisher {
 public:
  FakeScenePublisher(std::uint64_t session, std::uint32_t generation);

  std::vector<std::string> calls;
  std::uint64_t acknowledged = 0;
  std::uint64_t sequence = 0;
  std::optional<std::uint64_t> handed_out;
  std::set<std::uint64_t> shown;

  // A node the host may aim at: the checks it passes in the shown
  // publication and in a fresh republication (bits by TargetCheck).
  struct Target {
    std::uint64_t revision = 0;
    std::uint32_t node = 0;
    std::uint32_t generation = 0;
    CoreNodeName name;
    unsigned passes = 0;
    unsigned passes_republished = 0;
  };
  std::vector<Target> targets;
  static constexpr unsigned pass(TargetCheck c) { return 1u << static_cast<unsigned>(c); }
  static constexpr unsigned kAllChecks = 0x1F;
  // Native kinds AcceptsWake refuses.
  std::set<std::uint32_t> wake_refused_kinds;

  std::map<std::string, std::uint32_t, std::less<>> target_numbers;
  std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint32_t> node_numbers;
  std::map<std::uint32_t, std::vector<ScrollInsets>> insets;
  std::uint64_t version = 0;
  std::vector<ShownIdentifier> identifiers;

  std::uint64_t session() const override;
  std::uint32_t generation() const override;

  support::Result<std::optional<Revision>, std::string> publish_projection(
      const SceneProjection*, const SceneProjection& projection) override;

  support::Status<std::string> acknowledge_revision(const RevisionIdentity& id) override;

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

 private:
  std::uint64_t session_;
  std::uint32_t generation_;
};

}  // namespace telso::fakes
