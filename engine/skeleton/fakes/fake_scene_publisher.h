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
  FakeScenePublisher(std::uint64_t session, std::uint32_t generation)
      : session_(session), generation_(generation) {}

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

  std::uint64_t session() const override { return session_; }
  std::uint32_t generation() const override { return generation_; }

  support::Result<std::optional<Revision>, std::string> publish_projection(
      const SceneProjection*, const SceneProjection& projection) override {
    calls.push_back("publish_projection");
    if (handed_out) return std::optional<Revision>();
    Revision r;
    r.header.session = session_;
    r.header.revision = ++sequence;
    r.header.base = acknowledged;
    r.header.generation = generation_;
    r.header.whole = 1;
    r.header.roots = static_cast<std::uint32_t>(projection.roots.size());
    handed_out = r.header.revision;
    shown.insert(r.header.revision);
    return std::optional<Revision>(std::move(r));
  }

  support::Status<std::string> acknowledge_revision(const RevisionIdentity& id) override {
    calls.push_back("acknowledge_revision");
    if (id.session != session_ || id.generation != generation_) {
      return support::Err{
          std::string("an acknowledgement from another session; restart that consumer")};
    }
    if (acknowledged != 0 && id.revision == acknowledged) return support::Unit{};
    if (!handed_out || *handed_out != id.revision) {
      return support::Err{"revision " + std::to_string(id.revision) +
                          " was not published since the acknowledged one; acknowledge the revision "
                          "presented"};
    }
    acknowledged = id.revision;
    handed_out.reset();
    return support::Unit{};
  }

  void refuse_revision() override {
    calls.push_back("refuse_revision");
    acknowledged = 0;
    handed_out.reset();
  }

  bool revision_shown(std::uint64_t revision) const override { return shown.count(revision) != 0; }

  std::optional<CoreNodeName> check_target(std::uint64_t revision, std::uint32_t node,
                                           std::uint32_t generation, TargetCheck check,
                                           std::uint32_t native_kind, bool republished) override {
    calls.push_back(std::string(republished ? "check_target republished " : "check_target ") +
                    std::to_string(static_cast<int>(check)));
    if (check == TargetCheck::AcceptsWake && wake_refused_kinds.count(native_kind) != 0) {
      return std::nullopt;
    }
    for (const Target& t : targets) {
      if (t.revision != revision || t.node != node || t.generation != generation) continue;
      const unsigned mask = republished ? t.passes_republished : t.passes;
      if ((mask & pass(check)) == 0) return std::nullopt;
      return t.name;
    }
    return std::nullopt;
  }

  std::optional<std::uint32_t> resolve_target(std::string_view target) const override {
    auto it = target_numbers.find(target);
    if (it == target_numbers.end()) return std::nullopt;
    return it->second;
  }
  std::optional<std::uint32_t> published_number(CoreNodeName node) const override {
    auto it = node_numbers.find({node.index, node.generation});
    if (it == node_numbers.end()) return std::nullopt;
    return it->second;
  }
  std::vector<ScrollInsets> scroll_insets(std::uint32_t node) const override {
    auto it = insets.find(node);
    return it == insets.end() ? std::vector<ScrollInsets>() : it->second;
  }
  std::uint64_t output_version() const override { return version; }
  std::vector<ShownIdentifier> shown_identifiers() const override { return identifiers; }

 private:
  std::uint64_t session_;
  std::uint32_t generation_;
};

}  // namespace telso::fakes
