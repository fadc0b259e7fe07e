// FakeScenePublisher: publishes every projection as a whole revision with no
// rows and checks acknowledgements the way a real publisher does.
#pragma once

#include <optional>
#include <string>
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

 private:
  std::uint64_t session_;
  std::uint32_t generation_;
};

}  // namespace telso::fakes
