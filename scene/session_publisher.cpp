/*
 * Publishes one session's scene revisions and decides whether a target named by a published number
 * may still be used. Publishing, acknowledging and refusing go to the protocol's functions, which
 * work on state_, and the numbers handed out are noted in shown_. A target question goes first to
 * names_ for the engine node and then, unless only the name is asked for, to held_scene_accepts.
 * That function reads either the session's own held scene or a scratch one filled from a fresh
 * projection.
 */
#include "scene/session_publisher.h"

#include <algorithm>

#include "scene/scene_reading.h"
#include "scene/snapshot_queries.h"

namespace telso {
namespace {

// Flags bit 4: the node takes no input, whatever else holds.
constexpr std::uint32_t kTakesNoInput = node_flag::kRefusesTargets;
// Flags bit 0: the node is checked as a submit target.
constexpr std::uint32_t kCheckedTarget = 0x1;

const HeldNode* live_node(const HeldScene& held, std::uint32_t node, std::uint32_t generation) {
  auto at = held.nodes.find(node);
  // A number held under another generation counts as absent, so a late target does not reach the
  // node that now has the number. The pointer leads into held and lasts only as long as that
  // entry.
  if (at == held.nodes.end() || at->second.record.generation != generation) return nullptr;
  return &at->second;
}

// Whether an inert node still takes a native event of this kind: text and
// key events reach a field, a focus event a node in the key-view order, as
// long as the node accepts a target at all.
bool inert_node_takes_wake(const HeldScene& held, std::uint64_t revision, const HeldNode& n,
                           std::uint32_t native_kind) {
  const std::uint32_t id = n.record.node;
  switch (native_kind) {
    case 2:
    case 4:
    case 5:
    case 6:
      return n.record.kind == kind::kField &&
             snapshot_accepts_target(held, revision, id, n.record.generation);
    case 3: {
      // An order is worked out for the whole held scene here, so it is asked for only when the
      // event is of this kind.
      const auto order = key_view_order(held);
      return std::find(order.begin(), order.end(), id) != order.end() &&
             snapshot_accepts_target(held, revision, id, n.record.generation);
    }
    default:
      return false;
  }
}

}  // namespace

bool held_scene_accepts(const HeldScene& held, std::uint64_t revision, std::uint32_t node,
                        std::uint32_t generation, TargetCheck check, std::uint32_t native_kind) {
  // With revision 7 held, 0 and 8 are refused but 5 goes on: an older revision is judged by the
  // node and generation as held now.
  if (revision == 0 || revision > held.header.revision) return false;
  const HeldNode* n = live_node(held, node, generation);
  switch (check) {
    case TargetCheck::Named:
    case TargetCheck::Shown:
    case TargetCheck::Live:
      return n != nullptr;
    case TargetCheck::Checked:
      return n != nullptr && (n->record.flags & kCheckedTarget) != 0 &&
             snapshot_accepts_target(held, revision, node, generation);
    case TargetCheck::AcceptsWake:
      // The flag is tested before inertness, so it also refuses the kinds that an inert node could
      // otherwise take.
      if (n == nullptr || (n->record.flags & kTakesNoInput) != 0) return false;
      // A node that is not inert takes any native kind; native_kind matters only past this line.
      if (!snapshot_inert(held, node)) return true;
      return inert_node_takes_wake(held, revision, *n, native_kind);
  }
  return false;
}

SessionScenePublisher::SessionScenePublisher(PublisherState state,
                                             std::shared_ptr<PublishedNames> names)
    : state_(std::move(state)), names_(std::move(names)) {}

support::Result<std::optional<Revision>, std::string> SessionScenePublisher::publish_projection(
    const SceneProjection* base, const SceneProjection& projection) {
  // The telso:: prefix is needed, since the plain name would find this member function and not the
  // protocol's.
  auto published = telso::publish_projection(state_, base, projection);
  // A failed call and one that hands out no revision both leave shown_ as it was.
  if (published.ok() && published->has_value()) {
    const std::uint64_t number = (*published)->header.revision;
    // A number that follows the last run extends it, and any other opens a new run. After 1 to 3,
    // number 4 gives 1 to 4, and number 6 then adds 6 to 6.
    if (!shown_.empty() && shown_.back().second + 1 == number)
      shown_.back().second = number;
    else
      shown_.emplace_back(number, number);
  }
  return published;
}

support::Status<std::string> SessionScenePublisher::acknowledge_revision(
    const RevisionIdentity& identity) {
  return telso::acknowledge_revision(state_, identity);
}

void SessionScenePublisher::refuse_revision() {
  telso::refuse_revision(state_);
}

bool SessionScenePublisher::revision_shown(std::uint64_t revision) const {
  // The search finds the first run that starts after the revision, so only the run before it can
  // hold the number. With runs 1 to 4 and 6 to 6, revision 5 steps back to 1 to 4 and fails on its
  // end.
  auto run =
      std::upper_bound(shown_.begin(), shown_.end(), revision,
                       [](std::uint64_t r, const std::pair<std::uint64_t, std::uint64_t>& s) {
                         return r < s.first;
                       });
  if (run == shown_.begin()) return false;
  --run;
  return revision <= run->second;
}

std::optional<CoreNodeName> SessionScenePublisher::check_target(
    std::uint64_t revision, std::uint32_t node, std::uint32_t generation, TargetCheck check,
    std::uint32_t native_kind, bool republished) {
  if (names_ == nullptr) return std::nullopt;
  // The name is looked up first in both modes, so a number whose generation has passed is refused
  // before any scene is read.
  const auto name = names_->core_node(node, generation);
  if (!name) return std::nullopt;
  // Naming asks the engine's tables alone, not what the host holds.
  if (check == TargetCheck::Named) return name;
  if (!republished) {
    if (!held_scene_accepts(state_.held, revision, node, generation, check, native_kind))
      return std::nullopt;
    return name;
  }
  // A scratch publisher holds the fresh publication as a host would; the
  // target is asked of it at its own revision, and nothing of it reaches
  // the host or this publisher.
  const auto fresh = names_->republish();
  // A failure at any step of the fresh publication counts as a refused target and is not reported
  // as an error.
  if (!fresh) return std::nullopt;
  auto scratch = open_scene_session(state_.session, state_.generation);
  if (!scratch.ok()) return std::nullopt;
  auto whole = publish_scene_revision(scratch.value(), *fresh);
  if (!whole.ok() || !whole->has_value()) return std::nullopt;
  const HeldScene& held = scratch.value().held;
  // The scratch session numbers its own revisions, so its held number is passed here and the
  // caller's revision plays no part.
  if (!held_scene_accepts(held, held.header.revision, node, generation, check, native_kind))
    return std::nullopt;
  return name;
}

std::optional<std::uint32_t> SessionScenePublisher::resolve_target(std::string_view target) const {
  return names_ ? names_->resolve_target(target) : std::nullopt;
}

std::optional<std::uint32_t> SessionScenePublisher::published_number(CoreNodeName node) const {
  return names_ ? names_->published_number(node) : std::nullopt;
}

std::vector<ScrollInsets> SessionScenePublisher::scroll_insets(std::uint32_t node) const {
  return names_ ? names_->scroll_insets(node) : std::vector<ScrollInsets>{};
}

std::uint64_t SessionScenePublisher::output_version() const {
  // Without names the held revision number serves as the version.
  return names_ ? names_->output_version() : state_.held.header.revision;
}

std::vector<ShownIdentifier> SessionScenePublisher::shown_identifiers() const {
  return names_ ? names_->shown_identifiers() : std::vector<ShownIdentifier>{};
}

support::Result<std::unique_ptr<ScenePublisher>, std::string> open_session_publisher(
    std::uint64_t session, std::uint32_t generation, std::shared_ptr<PublishedNames> names) {
  auto state = open_scene_session(session, generation);
  // The error of the protocol's open is passed on as it is, and no publisher is made.
  if (!state.ok()) return support::Err{std::move(state).error()};
  return std::unique_ptr<ScenePublisher>(
      std::make_unique<SessionScenePublisher>(std::move(state).value(), std::move(names)));
}

support::Result<std::unique_ptr<ScenePublisher>, std::string> open_session_publisher(
    std::uint64_t session, std::uint32_t generation) {
  // Null names are a valid state: the members that ask names_ test for it and give an empty or
  // fallback answer.
  return open_session_publisher(session, generation, nullptr);
}

}  // namespace telso
