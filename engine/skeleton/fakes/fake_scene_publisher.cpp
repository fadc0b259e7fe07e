/*
 * Runs a one-at-a-time handshake: publish_projection hands out a revision and gives no other until
 * acknowledge_revision accepts it or refuse_revision drops it. `acknowledged`, `handed_out` and
 * `sequence` carry that state. The remaining queries read tables and do not affect the handshake.
 */
#include "engine/skeleton/fakes/fake_scene_publisher.h"

namespace telso::fakes {

FakeScenePublisher::FakeScenePublisher(std::uint64_t session, std::uint32_t generation)
    : session_(session), generation_(generation) {}

std::uint64_t FakeScenePublisher::session() const {
  return session_;
}

std::uint32_t FakeScenePublisher::generation() const {
  return generation_;
}

support::Result<std::optional<Revision>, std::string> FakeScenePublisher::publish_projection(
    const SceneProjection*, const SceneProjection& projection) {
  calls.push_back("publish_projection");
  // A revision still awaiting its answer makes this a success with nothing to present, and uses up
  // no number.
  if (handed_out) return std::optional<Revision>();
  Revision r;
  r.header.session = session_;
  // Pre-incrementing from the default 0 makes the first revision 1, which leaves 0 free to mean
  // that none is acknowledged.
  r.header.revision = ++sequence;
  r.header.base = acknowledged;
  r.header.generation = generation_;
  r.header.whole = 1;
  r.header.roots = static_cast<std::uint32_t>(projection.roots.size());
  handed_out = r.header.revision;
  // Entries stay after a refusal or a newer revision, so revision_shown remains true for them.
  shown.insert(r.header.revision);
  return std::optional<Revision>(std::move(r));
}

support::Status<std::string> FakeScenePublisher::acknowledge_revision(const RevisionIdentity& id) {
  calls.push_back("acknowledge_revision");
  if (id.session != session_ || id.generation != generation_) {
    return support::Err{
        std::string("an acknowledgement from another session; restart that consumer")};
  }
  // Repeating the last acknowledgement succeeds and leaves a newer handed-out revision waiting.
  // After 1 is acknowledged and 2 published, 1 is accepted again, 2 moves the state on, and 3 is
  // an error.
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

void FakeScenePublisher::refuse_revision() {
  calls.push_back("refuse_revision");
  // The next revision is built on base 0, but `sequence` runs on, so the refused number is not
  // reused.
  acknowledged = 0;
  handed_out.reset();
}

bool FakeScenePublisher::revision_shown(std::uint64_t revision) const {
  return shown.count(revision) != 0;
}

std::optional<CoreNodeName> FakeScenePublisher::check_target(
    std::uint64_t revision, std::uint32_t node, std::uint32_t generation, TargetCheck check,
    std::uint32_t native_kind, bool republished) {
  calls.push_back(std::string(republished ? "check_target republished " : "check_target ") +
                  std::to_string(static_cast<int>(check)));
  // This runs before the table, so a refused kind fails even if a target would pass.
  if (check == TargetCheck::AcceptsWake && wake_refused_kinds.count(native_kind) != 0) {
    return std::nullopt;
  }
  for (const Target& t : targets) {
    if (t.revision != revision || t.node != node || t.generation != generation) continue;
    const unsigned mask = republished ? t.passes_republished : t.passes;
    // Each check owns the bit at its enum value: a mask of 5 passes checks 0 and 2 and fails 1.
    // The first target matching all three numbers decides; later duplicates are not tried.
    if ((mask & pass(check)) == 0) return std::nullopt;
    return t.name;
  }
  return std::nullopt;
}

std::optional<std::uint32_t> FakeScenePublisher::resolve_target(std::string_view target) const {
  auto it = target_numbers.find(target);
  if (it == target_numbers.end()) return std::nullopt;
  return it->second;
}

std::optional<std::uint32_t> FakeScenePublisher::published_number(CoreNodeName node) const {
  auto it = node_numbers.find({node.index, node.generation});
  if (it == node_numbers.end()) return std::nullopt;
  return it->second;
}

std::vector<ScrollInsets> FakeScenePublisher::scroll_insets(std::uint32_t node) const {
  auto it = insets.find(node);
  return it == insets.end() ? std::vector<ScrollInsets>() : it->second;
}

std::uint64_t FakeScenePublisher::output_version() const {
  return version;
}

std::vector<ShownIdentifier> FakeScenePublisher::shown_identifiers() const {
  return identifiers;
}

}  // namespace telso::fakes
