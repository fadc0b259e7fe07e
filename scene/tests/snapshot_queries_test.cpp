/*
 * Checks read-only questions about a held scene: roles, names, inertness, targets, entry order,
 * window title and scroll extent, plus the wording of a refusal. HeldBuilder fills a HeldScene
 * directly through chained calls and itself keeps nodes, child lists, parents and roots in
 * agreement. Tests add the modal and inactive sets, or change node geometry, straight on its held
 * member. A parent has to be added before its children.
 */
#include "scene/snapshot_queries.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "scene/records.h"
#include "scene/scene_reading.h"
#include "scene/tests/scene_builder.h"

namespace telso {
namespace {

using testing::side_row;

// A held scene put together field by field: nodes under parents, rows by
// table, and the sets the apply step keeps.
struct HeldBuilder {
  HeldScene held = held_scene_new();

  // The target tests measure against this 5: a request from revision 3 or 5 can be accepted, one
  // from 6 is refused.
  HeldBuilder() { held.header.revision = 5; }

  // The parent's child list is looked up with at, so the parent must exist already. Children keep
  // the order of the calls, which the name and pre-order tests depend on. Adding an id twice would
  // replace the node but list it twice as a child or root. The default flags of 0x1 let the node
  // accept targets.
  HeldBuilder& node(std::uint32_t id, std::optional<std::uint32_t> parent,
                    std::uint32_t node_kind = 0, std::uint32_t flags = 0x1) {
    HeldNode n;
    n.record.node = id;
    n.record.generation = 1;
    n.record.kind = node_kind;
    n.record.flags = flags;
    n.record.width = 10;
    n.record.height = 10;
    held.nodes[id] = n;
    if (parent) {
      held.nodes.at(*parent).children.push_back(id);
      held.parents[id] = *parent;
    } else {
      held.roots.push_back(id);
    }
    // Counted when the node is added; setting the flag later through held.nodes would leave this
    // count behind.
    if ((flags & kInertNodeFlag) != 0) ++held.flag17_count;
    return *this;
  }

  // The key is a node id, or the visit for an Entry. A second row under the same table and key
  // replaces the first.
  template <typename Record>
  HeldBuilder& row(std::uint32_t table, std::uint64_t key, const Record& record,
                   std::string text = {}) {
    held.side_tables.table(table)[key] = side_row(record, std::move(text));
    return *this;
  }

  HeldBuilder& text(std::uint32_t id, std::string t) {
    return row(side::kText, id, scene_row::Text{id, {}, 0}, std::move(t));
  }
  HeldBuilder& label(std::uint32_t id, std::string t) {
    return row(side::kLabel, id, scene_row::Label{id, {}}, std::move(t));
  }
  // The names test passes 0x10 as word8 to keep a part out of its ancestor's name.
  HeldBuilder& authored(std::uint32_t id, std::uint32_t role, std::uint32_t word8 = 0) {
    return row(side::kAuthored, id, scene_row::Authored{id, role, word8, 0});
  }
  HeldBuilder& covered(std::uint32_t id) {
    return row(side::kCovered, id, scene_row::Covered{id, 1});
  }
};

TEST(SnapshotQueries, RolesFollowTheAuthoredRowElseTheKind) {
  // An expected nullopt means no role at all, as for kind 24, and is not the same as the role 0
  // that kind 20 gives.
  struct Case {
    std::uint32_t node_kind;
    std::optional<std::uint32_t> authored;
    std::optional<std::uint32_t> role;
  } cases[] = {
      {kind::kButton, std::nullopt, role::kButton},
      {kind::kPressable, std::nullopt, role::kButton},
      {20 /* Canvas */, std::nullopt, 0u},
      {kind::kField, 90, role::kTextbox},  // a role outside the table gives way to the kind
      {kind::kField, 8, 8u},
      {kind::kRange, std::nullopt, role::kSlider},
      {24, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    HeldBuilder b;
    b.node(1, std::nullopt, c.node_kind);
    if (c.authored) b.authored(1, *c.authored);
    EXPECT_EQ(node_role(b.held, 1), c.role) << c.node_kind;
  }
  HeldBuilder b;
  b.authored(7, 3);
  EXPECT_EQ(node_role(b.held, 7), std::nullopt) << "an unknown node, whatever its rows";
}

TEST(SnapshotQueries, NamesGatherTextsLabelsAndLeaveOutHiddenParts) {
  struct Case {
    const char* what;
    // Held by value, so a block can go on editing its builder after adding a case: the label
    // "Store" does not reach the earlier "Save changes" case.
    HeldBuilder scene;
    std::uint32_t node;
    // nullopt stands for a node the scene does not hold, an empty string for a node without a
    // name.
    std::optional<std::string> name;
  };
  std::vector<Case> cases;
  {
    HeldBuilder b;
    b.node(1, std::nullopt, kind::kButton).node(2, 1, kind::kText).node(3, 1, kind::kText);
    b.text(2, "Save").text(3, "changes");
    cases.push_back({"two texts, one space", b, 1, "Save changes"});
    b.label(1, "Store");
    cases.push_back({"a label names its whole subtree", b, 1, "Store"});
  }
  {
    HeldBuilder b;
    // Nodes 3 and 4 are runs inside text 2, so "Sa" and "ve" join without a space, unlike the
    // sibling texts of the first block.
    b.node(1, std::nullopt, kind::kButton).node(2, 1, kind::kText).node(3, 2, kind::kText);
    b.node(4, 2, kind::kText).text(3, "Sa").text(4, "ve");
    cases.push_back({"runs nested in a text join", b, 1, "Save"});
  }
  {
    HeldBuilder b;
    b.node(1, std::nullopt, kind::kButton).node(2, 1, kind::kText).node(3, 1, kind::kText);
    b.text(2, "Save").text(3, "hidden").authored(3, 1, 0x10);
    cases.push_back({"bit 4 keeps a part out of its ancestor", b, 1, "Save"});
    cases.push_back({"but the part still names itself", b, 3, "hidden"});
    // Text 3 is already kept out by its bit, so covering 2 leaves nothing to gather and the name
    // is empty.
    b.covered(2);
    cases.push_back({"a covered part adds nothing", b, 1, ""});
  }
  {
    HeldBuilder b;
    b.node(1, std::nullopt, 0).node(2, 1, kind::kText).text(2, "body");
    cases.push_back({"a box does not take its name from content", b, 1, ""});
    cases.push_back({"an unknown node has none", b, 9, std::nullopt});
  }
  for (const Case& c : cases) EXPECT_EQ(accessible_name(c.scene.held, c.node), c.name) << c.what;
}

TEST(SnapshotQueries, InertnessFollowsFlagsModalEntriesAndCovering) {
  // 1 is flagged inert; 2 under it is a node of an active modal entry, 3
  // under 2; 4 is a sibling of 2. 5 is a root wholly covered, 6 under it in
  // the modal set too.
  HeldBuilder b;
  b.node(1, std::nullopt, 0, 0x1 | kInertNodeFlag).node(2, 1).node(3, 2).node(4, 1);
  b.node(5, std::nullopt).node(6, 5).covered(5);
  // Going up from 3, node 2 of this set comes before the flag on 1 and stops it; from 4 nothing
  // does. Covering is not stopped this way: 6 is in the set itself and is still inert because of
  // 5.
  b.held.modal_entries = {2, 6};
  const HeldScene& h = b.held;
  EXPECT_TRUE(snapshot_inert(h, 4));
  EXPECT_FALSE(snapshot_inert(h, 3)) << "set B between the node and the flag";
  EXPECT_TRUE(snapshot_inert(h, 1));
  EXPECT_TRUE(snapshot_inert(h, 6)) << "covering reaches through set B";
  EXPECT_FALSE(inert_by_flag(h, 6));
  EXPECT_TRUE(covered_by_ancestors(h, 6));
  EXPECT_FALSE(covered_by_ancestors(h, 4));

  // The last argument leaves out inert nodes. With true, 1 and 4 drop out but 2 and 3 below 1
  // stay, so the walk must not stop at an inert node.
  EXPECT_EQ(list_subtree(h, 1, false), (std::vector<std::uint32_t>{1, 2, 3, 4}));
  EXPECT_EQ(list_subtree(h, 1, true), (std::vector<std::uint32_t>{2, 3}));
  EXPECT_EQ(list_subtree(h, 6, true), std::vector<std::uint32_t>{}) << "under a covered parent";
  // Covers both roots and keeps what is not inert: 1 and 4 go by the flag, 5 and 6 by the
  // covering.
  EXPECT_EQ(key_view_order(h), (std::vector<std::uint32_t>{2, 3}));
  EXPECT_EQ(all_nodes(h), (std::vector<std::uint32_t>{1, 2, 3, 4, 5, 6}));

  // A node of an inactive entry is covered even when the scene does not
  // hold it.
  b.held.inactive_entries = {40};
  EXPECT_TRUE(node_covered(b.held, 40, false, 0));
  EXPECT_TRUE(snapshot_inert(b.held, 40));
  // Not being held does not by itself make a node inert.
  EXPECT_FALSE(snapshot_inert(b.held, 41));
}

TEST(SnapshotQueries, TargetsNeedALiveTargetNodeThatNothingMakesInert) {
  struct Case {
    const char* what;
    std::uint64_t revision;
    std::uint32_t generation;
    // Either 0x1 or 0x2 is enough, but 0x10 overrides them: 0x11 is refused although it contains
    // 0x1.
    std::uint32_t flags;
    bool accepted;
  } cases[] = {
      {"flag 0x1", 5, 1, 0x1, true},
      {"flag 0x2, an older revision", 3, 1, 0x2, true},
      {"no target bit", 5, 1, 0x0, false},
      {"0x11 refuses targets", 5, 1, 0x11, false},
      {"a newer generation", 5, 2, 0x1, false},
      {"a newer revision", 6, 1, 0x1, false},
  };
  for (const Case& c : cases) {
    HeldBuilder b;
    b.node(1, std::nullopt, 0, c.flags);
    EXPECT_EQ(snapshot_accepts_target(b.held, c.revision, 1, c.generation), c.accepted) << c.what;
  }
  HeldBuilder b;
  // Node and arguments match the first accepted case, so the Effect row alone causes the refusal.
  b.node(1, std::nullopt).row(side::kEffect, 1, scene_row::Effect{1, 1.0f, 0, 0});
  EXPECT_FALSE(snapshot_accepts_target(b.held, 5, 1, 1)) << "an Effect row that is not interactive";
}

TEST(SnapshotQueries, BarItemsTakeTargetsAboveTheirBarsCover) {
  // 1 root; 2 the tab bar node, covered; 3 the item under it.
  auto scene = [](bool covered_above, bool hidden, std::uint32_t item_word) {
    HeldBuilder b;
    b.node(1, std::nullopt).node(2, 1).node(3, 2).covered(2);
    if (covered_above) b.covered(1);
    b.row(side::kTabBar, 2, scene_row::TabBar{2, 0, 0, hidden ? 1u : 0u, 0, 0});
    b.row(side::kTabBarItem, 3, scene_row::TabBarItem{3, 2, 0, item_word, {}});
    return b;
  };
  // The cover on bar node 2 does not stop its item 3. Each call after this one changes a single
  // thing that does: a cover on root 1, a hidden bar, or 0x2 in the item's word.
  EXPECT_TRUE(snapshot_accepts_target(scene(false, false, 0).held, 5, 3, 1));
  EXPECT_FALSE(snapshot_accepts_target(scene(true, false, 0).held, 5, 3, 1));
  EXPECT_FALSE(snapshot_accepts_target(scene(false, true, 0).held, 5, 3, 1));
  EXPECT_FALSE(snapshot_accepts_target(scene(false, false, 0x2).held, 5, 3, 1));
  HeldBuilder modal = scene(false, false, 0);
  // The accepted scene again with one modal entry added; the item is refused even though the entry
  // names its own ancestor.
  modal.held.modal_entries = {1};
  EXPECT_FALSE(snapshot_accepts_target(modal.held, 5, 3, 1));

  // A chrome item: 4 holds the Chrome row whose +20 names 5, the covered
  // node the item sits in.
  auto chrome = [](std::uint32_t bar, std::uint32_t item_names) {
    HeldBuilder b;
    b.node(4, std::nullopt).node(5, 4).node(6, 5).covered(5);
    b.row(side::kChrome, 4, scene_row::Chrome{4, bar, 0, 0, 0, 5, 0, 0, 0, 0, {}});
    b.row(side::kChromeItem, 6, scene_row::ChromeItem{6, 4, item_names, 0, 0, 0, {}});
    return b;
  };
  // Accepted with bar 0 and an item naming 5, the node the Chrome row names. Either a bar of 2 or
  // an item naming 4, the row's own node, is enough to refuse it.
  EXPECT_TRUE(snapshot_accepts_target(chrome(0, 5).held, 5, 6, 1));
  EXPECT_FALSE(snapshot_accepts_target(chrome(2, 5).held, 5, 6, 1));
  EXPECT_FALSE(snapshot_accepts_target(chrome(0, 4).held, 5, 6, 1));
}

TEST(SnapshotQueries, EntriesSortByOrderWithoutItsTopBitThenVisit) {
  HeldBuilder b;
  auto entry = [&](std::uint64_t visit, std::uint32_t order) {
    TelsoSceneEntry e{};
    e.visit = visit;
    e.order = order;
    b.row(side::kEntry, visit, e);
  };
  entry(1, 5);
  // Without its top bit this order is 3, a tie with visit 3 that the lower visit wins. Visit 1
  // comes last through its order of 5.
  entry(2, 0x80000003);
  entry(3, 3);
  std::vector<std::uint64_t> visits;
  for (const TelsoSceneEntry& e : snapshot_entries(b.held)) visits.push_back(e.visit);
  EXPECT_EQ(visits, (std::vector<std::uint64_t>{2, 3, 1}));
}

TEST(SnapshotQueries, TheTitleIsTheDeepestLastInDocumentOrder) {
  HeldBuilder b;
  b.node(1, std::nullopt).node(2, 1).node(3, 1);
  auto title = [&](std::uint32_t n) {
    b.row(side::kDocumentTitle, n, scene_row::DocumentTitle{n, {}}, "t" + std::to_string(n));
  };
  title(3);
  title(2);
  EXPECT_EQ(window_title_node(b.held, all_nodes(b.held)), 3u) << "same depth: later in pre-order";
  // Pre-order is now 1, 2, 4, 3, so 4 wins by depth although 3 comes later.
  b.node(4, 2);
  title(4);
  EXPECT_EQ(window_title_node(b.held, all_nodes(b.held)), 4u);
  // With 4 out, 2 and 3 tie on depth again and the later one wins.
  b.covered(4);
  EXPECT_EQ(window_title_node(b.held, all_nodes(b.held)), 3u) << "covered outside a chrome bar";
}

TEST(SnapshotQueries, ScrollExtentsWalkDeepTreesWithoutRecursion) {
  // A chain far deeper than any call stack would take, each child 1 point
  // further right: the content spans the whole chain.
  constexpr std::uint32_t kDepth = 200000;
  HeldBuilder b;
  b.node(1, std::nullopt);
  for (std::uint32_t n = 2; n <= kDepth; ++n) {
    b.node(n, n - 1);
    b.held.nodes.at(n).record.x = 1;
  }
  const ScrollExtent deep = scroll_extent(b.held, 1);
  // Positions add up along the chain: the last node starts at 199999 and is 10 wide, giving
  // 200009.
  EXPECT_FLOAT_EQ(deep.width, static_cast<float>(kDepth - 1) + 10);
  EXPECT_FLOAT_EQ(deep.height, 10);
  EXPECT_EQ(list_subtree(b.held, 1, false).size(), kDepth);

  HeldBuilder s;
  s.node(1, std::nullopt).node(2, 1).node(3, 2).node(4, 1);
  s.held.nodes.at(2).record.flags |= node_flag::kNoExtent;
  s.held.nodes.at(3).record.x = 500;  // below a node that keeps its children out
  // The height runs from the topmost edge to the lowest: from -5 to 35 is 40.
  s.held.nodes.at(4).record.y = -5;
  s.held.nodes.at(4).record.height = 40;
  const ScrollExtent content = scroll_extent(s.held, 1);
  EXPECT_FLOAT_EQ(content.width, 10);
  EXPECT_FLOAT_EQ(content.height, 40);
  EXPECT_FLOAT_EQ(content.answer, 40);
  // The row's height of 0 is not positive, so the measured 40 stays while the width becomes 300.
  s.row(side::kScrollExtent, 1, scene_row::ScrollExtent{1, 300, 0, 0});
  const ScrollExtent rowed = scroll_extent(s.held, 1);
  EXPECT_FLOAT_EQ(rowed.width, 300) << "a positive row width wins alone";
  EXPECT_FLOAT_EQ(rowed.height, 40);
  // An unknown node gives a zero width instead of failing.
  EXPECT_FLOAT_EQ(scroll_extent(s.held, 99).width, 0);
}

TEST(SnapshotQueries, PresentationRefusalsNameTheHostTheValueAndTheNode) {
  // The first argument selects the host name: 2 gives appkit and 0 gives uikit. Without a value
  // name the text falls back to a general phrase but still gives the node.
  EXPECT_EQ(presentation_refusal_text(2, 9, "Radio"),
            "appkit does not present Radio (node 9); see scene/tables/scene.json");
  EXPECT_EQ(presentation_refusal_text(0, 3, std::nullopt),
            "uikit does not present a value outside the scene's table (node 3); see "
            "scene/tables/scene.json");
}

}  // namespace
}  // namespace telso
