/*
 * Walks a publisher through its publish and acknowledge cycle and checks the exact wording of each
 * refusal. One PublisherState carries everything between calls: the scene held, the acknowledged
 * one, the revision in flight or parked, a scene that waits, and the last number used. At most one
 * revision is in flight, so a scene published meanwhile waits in pending. Acknowledging the
 * revision in flight walks the waiting scene and parks the result until the next publish hands it
 * out. The tests therefore depend on the order of their calls, and the expected revision numbers
 * follow from it.
 */
#include "scene/revision_protocol.h"

#include <gtest/gtest.h>

#include <limits>

#include "scene/apply_revision.h"
#include "scene/tests/scene_builder.h"

namespace telso {
namespace {

using testing::SceneModel;

// The session and generation must both be nonzero, because opening refuses a zero in either. The
// id helper reuses them, so its acknowledgements match the session that open creates.
constexpr std::uint64_t kSession = 9;
constexpr std::uint32_t kGeneration = 2;

// Builds a flat scene whose roots are 1 to nodes, without children. A larger count only adds
// nodes, so going from scene(1) to scene(2) adds node 2 and leaves node 1 equal.
SceneProjection scene(std::uint32_t nodes, float x = 0) {
  SceneModel m;
  for (std::uint32_t id = 1; id <= nodes; ++id) {
    m.roots.push_back(id);
    m.nodes[id] = {.generation = 1, .children = {}, .x = x, .text = "n", .font = {}};
  }
  return m.project();
}

PublisherState open() {
  auto opened = open_scene_session(kSession, kGeneration);
  support::expect(opened.ok(), "a publisher opens");
  return std::move(opened).value();
}

RevisionIdentity id(std::uint64_t revision) {
  return {kSession, revision, kGeneration};
}

// Returns nullopt both for a refusal and for a publication with nothing to hand out. Only a
// refusal also records a test failure, so EXPECT_FALSE(publish(...)) means that the call succeeded
// without giving a revision.
std::optional<Revision> publish(PublisherState& p, const SceneProjection& s) {
  auto r = publish_scene_revision(p, s);
  EXPECT_TRUE(r.ok()) << r.error();
  return r.ok() ? std::move(r).value() : std::nullopt;
}

// Folds success into the word accepted, so one string comparison covers both outcomes and a
// mismatch prints the real refusal.
std::string ack_error(PublisherState& p, std::uint64_t revision) {
  auto r = acknowledge_revision(p, id(revision));
  return r.ok() ? "accepted" : r.error();
}

TEST(RevisionProtocol, OpeningAndTheFirstWholeSnapshot) {
  EXPECT_EQ(open_scene_session(0, 1).error(),
            "session or generation is zero; supply nonzero identities");
  EXPECT_EQ(open_scene_session(1, 0).error(),
            "session or generation is zero; supply nonzero identities");
  PublisherState p = open();
  auto first = publish(p, scene(2));
  ASSERT_TRUE(first);
  // With no acknowledged scene to build on, the first revision is whole and names base 0.
  EXPECT_TRUE(first->is_whole());
  EXPECT_EQ(first->header.revision, 1u);
  EXPECT_EQ(first->header.base, 0u);
  EXPECT_EQ(first->header.session, kSession);
  EXPECT_EQ(first->header.generation, kGeneration);
}

TEST(RevisionProtocol, SameProjectionTwice) {
  PublisherState p = open();
  ASSERT_TRUE(publish(p, scene(2)));
  // In flight: the second waits and nothing is handed out.
  EXPECT_FALSE(publish(p, scene(2)));
  ASSERT_TRUE(p.pending);
  EXPECT_EQ(ack_error(p, 1), "accepted");
  // The waiting walk found it equal to the acknowledged scene.
  EXPECT_FALSE(p.published);
  EXPECT_FALSE(publish(p, scene(2)));
}

TEST(RevisionProtocol, ThreeProjectionsInFlightKeepTheLast) {
  PublisherState p = open();
  ASSERT_TRUE(publish(p, scene(1)));
  EXPECT_FALSE(publish(p, scene(2)));
  EXPECT_FALSE(publish(p, scene(3)));
  EXPECT_FALSE(publish(p, scene(4)));
  EXPECT_EQ(ack_error(p, 1), "accepted");
  ASSERT_TRUE(p.published && p.published->parked);
  // The number is 2 and not 4: scene(2) and scene(3) were overwritten while they waited and never
  // walked, so they used up no numbers.
  EXPECT_EQ(p.published->revision, 2u);
  // A parked revision was never handed out, so its acknowledgement is refused although the number
  // exists.
  EXPECT_EQ(ack_error(p, 2),
            "revision 2 was published but not taken; acknowledge the revision presented");
  // Publishing the scene that is already parked hands out the parked revision under its own number
  // instead of building revision 3.
  auto handed = publish(p, scene(4));
  ASSERT_TRUE(handed);
  EXPECT_EQ(handed->header.revision, 2u);
  EXPECT_EQ(handed->header.base, 1u);
  EXPECT_FALSE(handed->is_whole());
  // The held scene already matches before revision 2 is acknowledged: it moves when a revision is
  // handed out.
  EXPECT_TRUE(projections_equal(project_held_scene(p), scene(4)));
}

TEST(RevisionProtocol, AcknowledgementRefusals) {
  PublisherState p = open();
  ASSERT_TRUE(publish(p, scene(1)));
  // Session and generation are compared separately, so being off by one in either is enough for
  // the refusal.
  EXPECT_EQ(acknowledge_revision(p, {kSession + 1, 1, kGeneration}).error(),
            "an acknowledgement from another session; restart that consumer");
  EXPECT_EQ(acknowledge_revision(p, {kSession, 1, kGeneration + 1}).error(),
            "an acknowledgement from another session; restart that consumer");
  EXPECT_EQ(ack_error(p, 1), "accepted");
  // Repeating the acknowledgement of the current revision is harmless. Once revision 2 is
  // acknowledged, revision 1 gets the same refusal as 7, a number that was never built.
  EXPECT_EQ(ack_error(p, 1), "accepted");
  ASSERT_TRUE(publish(p, scene(2)));
  EXPECT_EQ(ack_error(p, 2), "accepted");
  EXPECT_EQ(ack_error(p, 1),
            "revision 1 was not published since the acknowledged one; acknowledge the "
            "revision presented");
  EXPECT_EQ(ack_error(p, 7),
            "revision 7 was not published since the acknowledged one; acknowledge the "
            "revision presented");

  // A parked revision replaced by a newer walk.
  ASSERT_TRUE(publish(p, scene(3)));
  EXPECT_FALSE(publish(p, scene(4)));
  EXPECT_EQ(ack_error(p, 3), "accepted");  // parks 4 as revision 4
  // Walks directly while revision 4 is parked. The new result takes number 5 and replaces 4, which
  // can then no longer be acknowledged.
  ASSERT_TRUE(walk_projection(p, nullptr, scene(5)).ok());
  EXPECT_EQ(p.published->revision, 5u);
  EXPECT_EQ(ack_error(p, 4),
            "revision 4 was replaced before it was taken; acknowledge the revision presented");
}

TEST(RevisionProtocol, RefusalAndResend) {
  PublisherState p = open();
  ASSERT_TRUE(publish(p, scene(1)));
  ASSERT_EQ(ack_error(p, 1), "accepted");
  ASSERT_TRUE(publish(p, scene(2)));
  // Refusing drops the base, so the next publication cannot be a change and must carry the whole
  // scene even though scene(2) is the same as before.
  refuse_revision(p);
  // Nothing changed, yet the next is whole and numbered after every one built.
  auto again = publish(p, scene(2));
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->is_whole());
  // Revision 2 was spent on the refused publication. Numbers are not reused, so the resend is 3.
  EXPECT_EQ(again->header.revision, 3u);
  EXPECT_EQ(again->header.base, 0u);
  EXPECT_EQ(ack_error(p, 3), "accepted");
  EXPECT_TRUE(projections_equal(project_held_scene(p), scene(2)));
}

TEST(RevisionProtocol, FailedWalkAfterAcknowledgementKeepsTheScene) {
  PublisherState p = open();
  ASSERT_TRUE(publish(p, scene(1)));
  EXPECT_FALSE(publish(p, scene(2)));  // waits behind revision 1
  // The walk after the acknowledgement fails: the acknowledgement stands and
  // the scene that waited is still queued.
  p.revision_sequence = std::numeric_limits<std::uint64_t>::max();
  EXPECT_EQ(acknowledge_revision(p, id(1)).error(),
            "revision sequence exhausted; restart the session");
  EXPECT_EQ(p.acknowledged_revision, 1u);
  EXPECT_FALSE(p.published);
  ASSERT_TRUE(p.pending);
  EXPECT_TRUE(projections_equal(*p.pending, scene(2)));
  // Once numbers are available again the next publication sends it.
  p.revision_sequence = 1;
  auto next = publish_scene_revision(p, *p.pending);
  ASSERT_TRUE(next.ok()) << next.error();
  ASSERT_TRUE(next->has_value());
  EXPECT_EQ((*next)->header.revision, 2u);
  EXPECT_FALSE(p.pending);
  EXPECT_TRUE(projections_equal(project_held_scene(p), scene(2)));
}

TEST(RevisionProtocol, AChangeWithoutAKeptBaseNeedsOne) {
  PublisherState p = open();
  ASSERT_TRUE(publish(p, scene(1)));
  ASSERT_EQ(ack_error(p, 1), "accepted");
  // Drops the kept projection but leaves revision 1 acknowledged. A change then needs the caller
  // to supply the base to compare with.
  p.acknowledged->projection.reset();
  EXPECT_EQ(publish_scene_revision(p, scene(2)).error(),
            "supply the last projection for this walk");
  // This must equal the acknowledged scene, since the change is computed against it.
  const SceneProjection base = scene(1);
  auto change = publish_projection(p, &base, scene(2));
  ASSERT_TRUE(change.ok()) << change.error();
  ASSERT_TRUE(change->has_value());
  EXPECT_FALSE((*change)->is_whole());
}

TEST(RevisionProtocol, EffectRevision) {
  PublisherState p = open();
  // An effect revision needs an acknowledged scene to refer to, and nothing may be in flight.
  EXPECT_EQ(publish_effect_revision(p).error(), "publish a whole scene before its effect");
  ASSERT_TRUE(publish(p, scene(1)));
  ASSERT_EQ(ack_error(p, 1), "accepted");
  ASSERT_TRUE(publish(p, scene(2)));
  EXPECT_EQ(publish_effect_revision(p).error(),
            "acknowledge the revision in flight before publishing its successor");
  ASSERT_EQ(ack_error(p, 2), "accepted");
  auto effect = publish_effect_revision(p);
  ASSERT_TRUE(effect.ok());
  EXPECT_EQ(effect->header.revision, 3u);
  EXPECT_EQ(effect->header.base, 2u);
  // The revision restates the two roots of scene(2) but carries no rows in table 0, the node
  // table.
  EXPECT_EQ(effect->header.roots, 2u);
  EXPECT_EQ(effect->tables[0].count, 0u);
  EXPECT_EQ(effect->tables[64].count, 2u);
  EXPECT_EQ(effect->header.tables, 0u);
  EXPECT_EQ(p.held.header.revision, 3u);
  // The host applies it like any change; the acknowledged scene moved with it.
  EXPECT_EQ(ack_error(p, 3), "accepted");
  // The effect moved the acknowledged revision on without altering the scene, so scene(2) still
  // compares equal and nothing is handed out.
  EXPECT_FALSE(publish(p, scene(2)));
}

TEST(RevisionProtocol, Delta) {
  PublisherState p = open();
  const SideTables none = side_tables_new();
  EXPECT_EQ(publish_delta(p, {}, {}, none, {}).error(),
            "publish_delta needs an acknowledged base with nothing in flight");
  ASSERT_TRUE(publish(p, scene(1)));
  ASSERT_EQ(ack_error(p, 1), "accepted");
  // An empty delta succeeds without a value and takes no number.
  auto empty = publish_delta(p, {}, {}, none, {});
  ASSERT_TRUE(empty.ok());
  EXPECT_FALSE(empty->has_value());

  const SceneProjection two = scene(2);
  // The wrapper refers into two, which must outlive the call. Index 1 is node 2, because project
  // lists the roots in order.
  const std::vector<std::reference_wrapper<const HeldNode>> added = {two.nodes[1]};
  auto delta = publish_delta(p, two.roots, added, none, {});
  ASSERT_TRUE(delta.ok());
  ASSERT_TRUE(delta->has_value());
  EXPECT_EQ((*delta)->header.revision, 2u);
  // A delta is only built by publish_delta. The caller applies it to the held scene and then
  // records it, and recording comes last because it moves the delta away.
  ASSERT_TRUE(apply_revision(p.held, **delta).ok());
  record_published_revision(p, std::move(**delta), std::nullopt);
  EXPECT_EQ(publish_delta(p, {}, {}, none, {}).error(),
            "publish_delta needs an acknowledged base with nothing in flight");
  EXPECT_EQ(ack_error(p, 2), "accepted");
  // Only the delta that carried something advanced the sequence; the refused and empty calls left
  // it alone.
  EXPECT_EQ(p.revision_sequence, 2u);
}

TEST(RevisionProtocol, ExhaustedSequence) {
  PublisherState p = open();
  // The limit also applies to a first publication, before anything is held.
  p.revision_sequence = std::numeric_limits<std::uint64_t>::max();
  EXPECT_EQ(publish_scene_revision(p, scene(1)).error(),
            "revision sequence exhausted; restart the session");
}

}  // namespace
}  // namespace telso
