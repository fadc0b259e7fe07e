/*
 * Decides what a scene publisher sends next, from the last acknowledged revision, the one
 * published since and a projection that waits. A walk writes a whole snapshot when nothing is
 * acknowledged, or else a change against the acknowledged projection, and parks the result.
 * Publishing applies the parked revision to the held scene and hands it out, which leaves its slot
 * in flight until the matching acknowledgement arrives. Projections that come in meanwhile replace
 * each other in the pending place, and the acknowledgement walks the last of them.
 */
#include "scene/revision_protocol.h"

#include <limits>
#include <set>
#include <utility>

#include "scene/apply_revision.h"
#include "scene/diff_side_tables.h"
#include "scene/row_equality.h"
#include "scene/write_revision.h"

namespace telso {
namespace {

using support::Err;
using support::Unit;

constexpr std::uint64_t kLastRevision = std::numeric_limits<std::uint64_t>::max();
constexpr const char* kExhausted = "revision sequence exhausted; restart the session";

RevisionHeader header_for(const PublisherState& p, std::uint64_t revision, std::uint64_t base,
                          bool whole) {
  RevisionHeader h;
  h.session = p.session;
  h.revision = revision;
  h.base = base;
  h.tables = 0;
  h.schema = kSceneSchema;
  h.generation = p.generation;
  h.whole = whole ? 1 : 0;
  h.roots = 0;
  return h;
}

std::vector<std::reference_wrapper<const HeldNode>> refs_of(const std::vector<HeldNode>& nodes) {
  return {nodes.begin(), nodes.end()};
}

// Each node of a projection with its parent as the children lists say.
struct IndexedNode {
  const HeldNode* node = nullptr;
  std::optional<std::uint32_t> parent;
};

SceneNodeMap<IndexedNode> index_nodes(const SceneProjection& projection) {
  SceneNodeMap<IndexedNode> index;
  index.reserve(projection.nodes.size());
  for (const HeldNode& n : projection.nodes) index[n.record.node].node = &n;
  // A child listed twice keeps the later parent. A listed id that has no node in the projection
  // still gets an entry, with a null node, so lookups have to test the pointer as well.
  for (const HeldNode& n : projection.nodes)
    for (std::uint32_t child : n.children) index[child].parent = n.record.node;
  return index;
}

std::string ack_refusal(std::uint64_t revision, const char* what) {
  return "revision " + std::to_string(revision) + " " + what +
         "; acknowledge the revision presented";
}

}  // namespace

support::Result<Revision, std::string> write_change(const RevisionHeader& header,
                                                    const SceneProjection& base,
                                                    const SceneProjection& next) {
  const SceneNodeMap<IndexedNode> before = index_nodes(base);
  const SceneNodeMap<IndexedNode> after = index_nodes(next);

  std::vector<scene_row::Removal> removals;
  std::set<std::uint32_t> removed;
  for (const HeldNode& n : base.nodes) {
    const auto found = after.find(n.record.node);
    // A node that returns under the same id with another generation counts as a different node, so
    // the old one is still removed.
    if (found != after.end() && found->second.node &&
        found->second.node->record.generation == n.record.generation)
      continue;
    removed.insert(n.record.node);
    // The key has the id in its low 32 bits and the generation above them: node 7 of generation 2
    // gives 2 * 4294967296 + 7 = 8589934599. Table 0 stands for the node records.
    removals.push_back(
        scene_row::Removal{n.record.node | (std::uint64_t{n.record.generation} << 32), 0, 0});
  }

  std::vector<std::reference_wrapper<const HeldNode>> changed;
  for (const HeldNode& n : next.nodes) {
    // A node that moved under another parent is sent again even when it is otherwise equal.
    const auto found = before.find(n.record.node);
    const bool same = found != before.end() && found->second.node &&
                      held_nodes_equal(*found->second.node, n) &&
                      found->second.parent == after.at(n.record.node).parent;
    if (!same) changed.emplace_back(n);
  }

  SideTables carried = side_tables_new();
  diff_side_tables(base.side_tables, next.side_tables, removed, removals, carried);
  return write_revision(header, next.roots, changed, carried, std::move(removals));
}

support::Result<PublisherState, std::string> open_scene_session(std::uint64_t session,
                                                                std::uint32_t generation) {
  if (session == 0 || generation == 0)
    return Err{std::string("session or generation is zero; supply nonzero identities")};
  PublisherState p;
  p.held = held_scene_new();
  p.session = session;
  p.generation = generation;
  return p;
}

support::Status<std::string> walk_projection(PublisherState& p, const SceneProjection* base,
                                             const SceneProjection& projection) {
  if (p.published) {
    if (!p.published->parked) {
      // A slot can be in flight without its projection. It is rebuilt from the held scene here
      // because the acknowledgement walks the pending projection with no base passed in, and needs
      // this one to compare against.
      if (!p.published->projection) p.published->projection = project_held_scene(p);
      p.pending = projection;
      return Unit{};
    }
    // Written but not yet taken. An equal projection keeps the parked revision; a different one
    // goes on to be compared with the acknowledged base and, if it differs there too, replaces the
    // parked revision under the next number.
    if (p.published->projection && projections_equal(*p.published->projection, projection)) {
      p.pending.reset();
      return Unit{};
    }
  }

  const bool whole = !p.acknowledged;
  const SceneProjection* from = nullptr;
  std::uint64_t base_revision = 0;
  if (!whole) {
    from = p.acknowledged->projection ? &*p.acknowledged->projection : base;
    if (!from) return Err{std::string("supply the last projection for this walk")};
    base_revision = p.acknowledged_revision;
    if (projections_equal(*from, projection)) {
      // The scene is back to what was acknowledged, so a parked revision is dropped as well: with
      // 5 acknowledged and 6 parked, nothing is left to publish.
      p.published.reset();
      p.pending.reset();
      return Unit{};
    }
  }
  if (p.revision_sequence == kLastRevision) return Err{std::string(kExhausted)};
  const std::uint64_t number = p.revision_sequence + 1;
  const RevisionHeader header = header_for(p, number, base_revision, whole);

  auto written = whole ? write_revision(header, projection.roots, refs_of(projection.nodes),
                                        projection.side_tables, {})
                       : write_change(header, *from, projection);
  if (!written) return Err{std::move(written).error()};
  // On this path the state changes only from here on, so a failed write uses up no number and
  // leaves a parked revision in place.
  p.revision_sequence = number;
  p.published = PublishedSlot{projection, number, std::move(written).value()};
  // A projection still waiting from an earlier, failed walk is older than
  // this one. Emptied last, so `projection` may be that waiting one.
  p.pending.reset();
  return Unit{};
}

// An empty result, unlike an error, means there is nothing to send now: the scene equals the
// acknowledged one, or a revision is in flight and the projection waits.
support::Result<std::optional<Revision>, std::string> publish_projection(
    PublisherState& p, const SceneProjection* base, const SceneProjection& projection) {
  if (auto walked = walk_projection(p, base, projection); !walked)
    return Err{std::move(walked).error()};
  if (!p.published || !p.published->parked) return std::optional<Revision>{};
  // On failure the revision stays parked, and the same projection given again retries the apply
  // without a new write.
  if (auto applied = apply_revision(p.held, *p.published->parked); !applied)
    return Err{std::move(applied).error()};
  std::optional<Revision> out = std::move(p.published->parked);
  p.published->parked.reset();
  return out;
}

support::Result<std::optional<Revision>, std::string> publish_scene_revision(
    PublisherState& p, const SceneProjection& projection) {
  return publish_projection(p, nullptr, projection);
}

// Takes the state as const and records nothing. record_published_revision is the step that
// advances the number and marks the revision in flight; without it a second call would use the
// same number.
support::Result<std::optional<Revision>, std::string> publish_delta(
    const PublisherState& p, std::span<const std::uint32_t> roots, NodeRefs nodes,
    const SideTables& rows, std::span<const scene_row::Removal> removals) {
  if (!p.acknowledged || p.published)
    return Err{std::string("publish_delta needs an acknowledged base with nothing in flight")};
  bool empty = nodes.empty() && removals.empty();
  for (std::uint32_t t = kFirstSideTable; empty && t <= kLastSideTable; ++t)
    empty = rows.table(t).empty();
  if (empty) return std::optional<Revision>{};
  if (p.revision_sequence == kLastRevision) return Err{std::string(kExhausted)};
  const RevisionHeader header =
      header_for(p, p.revision_sequence + 1, p.acknowledged_revision, false);
  auto written = write_revision(header, roots, nodes, rows, {removals.begin(), removals.end()});
  if (!written) return Err{std::move(written).error()};
  return std::optional<Revision>{std::move(written).value()};
}

Revision record_published_revision(PublisherState& p, Revision revision,
                                   std::optional<SceneProjection> projection) {
  p.revision_sequence = revision.header.revision;
  // Nothing is parked, as the revision goes straight back to the caller. If no projection is
  // given, a later walk rebuilds it from the held scene, which this method does not update.
  p.published = PublishedSlot{std::move(projection), revision.header.revision, std::nullopt};
  return revision;
}

// Publishes a change that restates the held roots and carries no nodes, rows or removals. The
// scene stays the same, so instead of an apply the held header alone moves on, and the
// acknowledged projection passes to the new slot.
support::Result<Revision, std::string> publish_effect_revision(PublisherState& p) {
  if (!p.acknowledged) return Err{std::string("publish a whole scene before its effect")};
  if (p.published)
    return Err{std::string("acknowledge the revision in flight before publishing its successor")};
  if (p.acknowledged_revision == kLastRevision) return Err{std::string(kExhausted)};
  RevisionHeader header = p.held.header;
  header.revision = p.acknowledged_revision + 1;
  header.base = p.acknowledged_revision;
  header.tables = 0;
  header.whole = 0;
  header.roots = 0;
  auto written = write_revision(header, p.held.roots, {}, side_tables_new(), {});
  if (!written) return Err{std::move(written).error()};
  p.held.header = written->header;
  p.revision_sequence = header.revision;
  p.published = PublishedSlot{std::move(p.acknowledged->projection), header.revision, std::nullopt};
  p.acknowledged->projection.reset();
  return std::move(written).value();
}

SceneProjection project_held_scene(const PublisherState& p) {
  SceneProjection out;
  out.roots = p.held.roots;
  out.nodes.reserve(p.held.nodes.size());
  // Depth-first pre-order with an explicit stack: the tree's depth is the
  // host's, not bounded by ours.
  std::vector<std::uint32_t> stack(p.held.roots.rbegin(), p.held.roots.rend());
  while (!stack.empty()) {
    const std::uint32_t id = stack.back();
    stack.pop_back();
    const auto found = p.held.nodes.find(id);
    if (found == p.held.nodes.end()) continue;
    out.nodes.push_back(found->second);
    const auto& children = found->second.children;
    // Pushed in reverse so that the first child is popped first: roots 1 and 2, with 3 and 4 under
    // 1, come out as 1, 3, 4, 2.
    stack.insert(stack.end(), children.rbegin(), children.rend());
  }
  out.side_tables = p.held.side_tables;
  return out;
}

bool projections_equal(const SceneProjection& a, const SceneProjection& b) {
  if (a.roots != b.roots || a.nodes.size() != b.nodes.size()) return false;
  for (std::size_t i = 0; i < a.nodes.size(); ++i)
    if (!held_nodes_equal(a.nodes[i], b.nodes[i])) return false;
  for (std::uint32_t t = kFirstSideTable; t <= kLastSideTable; ++t) {
    const auto& x = a.side_tables.table(t);
    const auto& y = b.side_tables.table(t);
    if (x.size() != y.size()) return false;
    for (auto i = x.begin(), j = y.begin(); i != x.end(); ++i, ++j)
      if (i->first != j->first || !side_rows_equal(t, i->second, j->second)) return false;
  }
  return true;
}

support::Status<std::string> acknowledge_revision(PublisherState& p,
                                                  const RevisionIdentity& identity) {
  if (identity.session != p.session || identity.generation != p.generation)
    return Err{std::string("an acknowledgement from another session; restart that consumer")};
  const std::uint64_t d = identity.revision;
  const std::uint64_t a = p.acknowledged ? p.acknowledged_revision : 0;
  // A repeated acknowledgement succeeds and changes nothing, even with a successor in flight. Zero
  // stands for no acknowledged revision, as after refuse_revision.
  if (a != 0 && d == a) return Unit{};
  if (!p.published || p.published->revision != d) {
    // With 5 acknowledged and 7 published last, 6 gets the first message, while 4 or 8 gets the
    // second.
    if (a < d && d <= p.revision_sequence)
      return Err{ack_refusal(d, "was replaced before it was taken")};
    return Err{ack_refusal(d, "was not published since the acknowledged one")};
  }
  if (p.published->parked) return Err{ack_refusal(d, "was published but not taken")};

  p.acknowledged_revision = d;
  p.acknowledged = AcknowledgedSlot{std::move(p.published->projection)};
  p.published.reset();
  if (!p.pending) return Unit{};
  // Moved out of the state because the walk empties the pending place; the local copy is what a
  // failure puts back. A revision written by this walk is parked until publish_projection takes
  // it.
  SceneProjection next = std::move(*p.pending);
  p.pending.reset();
  auto walked = walk_projection(p, nullptr, next);
  // The acknowledgement stands; the scene that waited stays queued for the
  // next publication rather than being lost with the failed walk.
  if (!walked) p.pending = std::move(next);
  return walked;
}

// Forgets the base, so the next walk writes a whole snapshot. The revision sequence and the held
// scene stay, so numbering goes on from where it was.
void refuse_revision(PublisherState& p) {
  p.acknowledged.reset();
  p.published.reset();
  p.pending.reset();
}

}  // namespace telso
