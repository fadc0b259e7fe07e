/*
 * Tests the publisher object that a session holds: which revisions count as shown, and whether a
 * target named by revision, number and generation may be acted on. A check needs both the scene
 * the publisher holds and the PublishedNames it was opened with, which turn a number into an
 * engine node. The fixture publishes and acknowledges revision 1, so each test starts with a held
 * scene and nothing in flight. A check can also ask a fresh publication instead, which leaves the
 * publisher itself unchanged.
 */
#include "scene/session_publisher.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <utility>

#include "scene/scene_reading.h"
#include "scene/tests/scene_builder.h"

namespace telso {
namespace {

// Publication's tables as a test sets them: numbers named at a generation,
// and the projection a republication answers.
struct TableNames final : PublishedNames {
  // Keyed by number and generation together, so a number asked at another generation finds
  // nothing.
  std::map<std::pair<std::uint32_t, std::uint32_t>, CoreNodeName> named;
  // Empty by default, which makes republish report failure until a test sets a scene.
  std::optional<SceneProjection> fresh;

  std::optional<CoreNodeName> core_node(std::uint32_t number,
                                        std::uint32_t generation) const override {
    auto at = named.find({number, generation});
    if (at == named.end()) return std::nullopt;
    return at->second;
  }
  std::optional<SceneProjection> republish() override { return fresh; }
  std::optional<std::uint32_t> resolve_target(std::string_view target) const override {
    if (target == "save") return 3;
    return std::nullopt;
  }
  std::optional<std::uint32_t> published_number(CoreNodeName) const override { return 3; }
  std::vector<ScrollInsets> scroll_insets(std::uint32_t) const override { return {}; }
  std::uint64_t output_version() const override { return 42; }
  std::vector<ShownIdentifier> shown_identifiers() const override { return {}; }
};

// Sets only the fields that the target checks depend on and leaves the others at their defaults.
// The generation is always 1, which is what check asks for.
HeldNode node(std::uint32_t id, std::uint32_t node_kind, std::uint32_t flags,
              std::vector<std::uint32_t> children = {}) {
  HeldNode n;
  n.children = std::move(children);
  n.record.node = id;
  n.record.generation = 1;
  n.record.kind = node_kind;
  n.record.flags = flags;
  return n;
}

// Root 1 holds a button 2, an inert field 4 and a node 5 that takes no input.
SceneProjection scene() {
  SceneProjection p;
  p.roots = {1};
  // 0x11 on node 5 sets bit 4 beside bit 0, and bit 4 is what turns wakes away. Node 4 has bit 0
  // as well but carries the inert flag.
  p.nodes = {node(1, 0, 0, {2, 4, 5}), node(2, kind::kButton, 0x1),
             node(4, kind::kField, 0x1 | kInertNodeFlag), node(5, 0, 0x11)};
  return p;
}

class SessionPublisherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    names = std::make_shared<TableNames>();
    // Names are the number plus 100, so an answer that returned the number itself would be
    // noticed.
    for (std::uint32_t n : {1u, 2u, 4u, 5u}) names->named[{n, 1}] = {n + 100, 7};
    auto opened = open_session_publisher(9, 3, names);
    ASSERT_TRUE(opened.ok());
    publisher = std::move(opened).value();
    auto first = publisher->publish_projection(nullptr, scene());
    ASSERT_TRUE(first.ok() && first->has_value());
    // Acknowledged here so that later publications can go out at once as changes instead of
    // waiting.
    ASSERT_TRUE(publisher->acknowledge_revision({9, 1, 3, 0}).ok());
  }

  std::optional<CoreNodeName> check(std::uint64_t revision, std::uint32_t n, TargetCheck c,
                                    std::uint32_t native_kind = 0, bool republished = false) {
    return publisher->check_target(revision, n, 1, c, native_kind, republished);
  }

  // Shared with the publisher, so what a test changes here is seen by the next check.
  std::shared_ptr<TableNames> names;
  std::unique_ptr<ScenePublisher> publisher;
};

// Opens its own publishers and passes no names; the identities alone decide the refusal.
TEST_F(SessionPublisherTest, OpeningNeedsBothIdentities) {
  for (auto [session, generation] : {std::pair<std::uint64_t, std::uint32_t>{0, 1}, {1, 0}}) {
    auto opened = open_session_publisher(session, generation);
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.error(), "session or generation is zero; supply nonzero identities");
  }
}

TEST_F(SessionPublisherTest, RevisionsHandedOutAreShownAndReplacedOnesAreNot) {
  EXPECT_TRUE(publisher->revision_shown(1));
  SceneProjection moved = scene();
  // Index 1 is the button, node 2. Moving it is enough to make the projection differ from the held
  // one.
  moved.nodes[1].record.x = 5;
  auto second = publisher->publish_projection(nullptr, moved);
  ASSERT_TRUE(second.ok() && second->has_value());
  EXPECT_EQ((*second)->header.revision, 2u);
  EXPECT_EQ((*second)->header.whole, 0u);
  EXPECT_TRUE(publisher->revision_shown(2));
  // Two scenes while 2 is in flight: the acknowledgement parks 3 for the
  // later one, and a newer walk replaces it with 4 before it is taken.
  SceneProjection later = moved;
  later.nodes[1].record.x = 6;
  // Revision 2 is still in flight, so this call succeeds but only leaves the scene waiting.
  ASSERT_TRUE(publisher->publish_projection(nullptr, later).ok());
  ASSERT_TRUE(publisher->acknowledge_revision({9, 2, 3, 0}).ok());
  SceneProjection latest = later;
  latest.nodes[1].record.x = 7;
  // The scene differs from the parked one, so it is walked again and goes out as 4. Number 3 was
  // never handed out and so never counts as shown.
  auto fourth = publisher->publish_projection(nullptr, latest);
  ASSERT_TRUE(fourth.ok() && fourth->has_value());
  EXPECT_EQ((*fourth)->header.revision, 4u);
  EXPECT_FALSE(publisher->revision_shown(3));
  EXPECT_TRUE(publisher->revision_shown(4));
  // Zero is no revision, and 5 has not been built yet.
  EXPECT_FALSE(publisher->revision_shown(0));
  EXPECT_FALSE(publisher->revision_shown(5));
  EXPECT_EQ(publisher->acknowledge_revision({9, 3, 3, 0}).error(),
            "revision 3 was replaced before it was taken; acknowledge the revision presented");

  // Revision 4 was never acknowledged. Refusing it makes the next publication whole, with number
  // 5, even though the scene is the same.
  publisher->refuse_revision();
  auto whole = publisher->publish_projection(nullptr, latest);
  ASSERT_TRUE(whole.ok() && whole->has_value());
  EXPECT_EQ((*whole)->header.whole, 1u);
  EXPECT_EQ((*whole)->header.revision, 5u);
}

TEST_F(SessionPublisherTest, TargetsAreCheckedAgainstTheHeldScene) {
  const CoreNodeName button{102, 7};
  struct Case {
    const char* what;
    std::uint64_t revision;
    std::uint32_t node;
    TargetCheck check;
    std::uint32_t native_kind;
    bool accepted;
  } cases[] = {
      {"named", 1, 2, TargetCheck::Named, 0, true},
      {"named whatever the revision", 9, 2, TargetCheck::Named, 0, true},
      {"shown", 1, 2, TargetCheck::Shown, 0, true},
      {"a revision not yet held", 2, 2, TargetCheck::Shown, 0, false},
      {"revision 0", 0, 2, TargetCheck::Live, 0, false},
      {"checked", 1, 2, TargetCheck::Checked, 0, true},
      {"checked needs flag bit 0", 1, 1, TargetCheck::Checked, 0, false},
      {"an inert node is not checked", 1, 4, TargetCheck::Checked, 0, false},
      {"live", 1, 4, TargetCheck::Live, 0, true},
      {"a live node takes a wake", 1, 2, TargetCheck::AcceptsWake, 7, true},
      {"no input for flag bit 4", 1, 5, TargetCheck::AcceptsWake, 7, false},
      {"an inert field that refuses targets refuses a text wake", 1, 4, TargetCheck::AcceptsWake, 2,
       false},
      {"an inert field refuses other kinds", 1, 4, TargetCheck::AcceptsWake, 7, false},
  };
  // Named looks only at the name and accepts any revision; the stricter checks need a nonzero
  // revision that is already held. Node 4 passes Live but fails Checked because it is inert. Node
  // 1 fails Checked because its flags lack bit 0.
  for (const Case& c : cases) {
    const auto name = check(c.revision, c.node, c.check, c.native_kind);
    EXPECT_EQ(name.has_value(), c.accepted) << c.what;
    if (name && c.node == 2) {
      EXPECT_EQ(*name, button) << c.what;
    }
  }
  // The scene still holds node 2, but without a name the check has nothing to return and refuses.
  names->named.erase({2, 1});
  EXPECT_FALSE(check(1, 2, TargetCheck::Shown)) << "no engine node behind the number";
  EXPECT_EQ(publisher->resolve_target("save"), 3u);
  EXPECT_EQ(publisher->output_version(), 42u);
}

TEST_F(SessionPublisherTest, AnInertFieldTakesTextWakesWhileItAcceptsTargets) {
  // Field 7 is an item of tab bar 6, whose node is covered: inert, yet it
  // accepts targets as a bar item, so text and key wakes reach it; a focus
  // wake needs it in the key-view order, which leaves covered nodes out.
  SceneProjection bar = scene();
  bar.nodes[0].children.push_back(6);
  bar.nodes.push_back(node(6, 0, 0, {7}));
  // The flags of node 7 do not include the inert bit. It is inert only through the covered row of
  // its parent 6.
  bar.nodes.push_back(node(7, kind::kField, 0x1));
  bar.side_tables.table(side::kCovered)[6] = testing::side_row(scene_row::Covered{6, 1});
  bar.side_tables.table(side::kTabBar)[6] = testing::side_row(scene_row::TabBar{6, 0, 0, 0, 0, 0});
  bar.side_tables.table(side::kTabBarItem)[7] =
      testing::side_row(scene_row::TabBarItem{7, 6, 0, 0, {}});
  // Added before the checks, because a number without a name would be refused whatever the scene
  // says.
  names->named[{7, 1}] = {107, 7};
  ASSERT_TRUE(publisher->publish_projection(nullptr, bar).ok());
  // The checks use revision 2 although it has not been acknowledged: being handed out is enough
  // for it to be held.
  for (std::uint32_t kind : {2u, 4u, 5u, 6u})
    EXPECT_TRUE(check(2, 7, TargetCheck::AcceptsWake, kind)) << kind;
  EXPECT_FALSE(check(2, 7, TargetCheck::AcceptsWake, 3));
  EXPECT_FALSE(check(2, 7, TargetCheck::AcceptsWake, 7));
  EXPECT_TRUE(check(2, 7, TargetCheck::Checked));
}

TEST_F(SessionPublisherTest, ARepublishedCheckAsksAFreshScratchPublication) {
  // With no fresh scene the check fails, even though the publisher's own scene would accept the
  // target.
  EXPECT_FALSE(check(1, 2, TargetCheck::Shown, 0, true)) << "a publication that fails";
  names->fresh = scene();
  EXPECT_TRUE(check(1, 2, TargetCheck::Shown, 0, true));
  // The scratch publication holds revision 1 of its own: a target stamped
  // later is still asked at that revision.
  EXPECT_TRUE(check(8, 2, TargetCheck::Shown, 0, true));
  // Drops node 5, the last one in the list. Node 1 must then stop listing it, or the fresh scene
  // would name a child it does not contain.
  names->fresh->nodes.pop_back();
  names->fresh->nodes[0].children = {2, 4};
  EXPECT_FALSE(check(1, 5, TargetCheck::Live, 0, true)) << "gone from the fresh scene";
  // The same target passes without republishing, because the shown scene still contains node 5.
  EXPECT_TRUE(check(1, 5, TargetCheck::Live, 0, false)) << "still in the shown scene";
  EXPECT_TRUE(publisher->revision_shown(1));
  EXPECT_FALSE(publisher->revision_shown(2)) << "nothing of the scratch reaches this publisher";
}

}  // namespace
}  // namespace telso
