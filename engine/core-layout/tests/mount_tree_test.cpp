// Engine trees mounted through the driver, checked against the layout tree
// after every operation, and every operation rolled back to the state the
// turn started from.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "engine/core-layout/lib/core_layout_driver.h"
#include "engine/core-layout/table/table_grid.h"
#include "engine/core/style_ir/style_writer.h"
#include "layout/tree/layout_store.h"

namespace telso {
namespace {

// Sizes passed to the driver count 64 units to the point, while layout styles hold points: a root
// made with 800 * kPt gets a wrapper 800 points wide.
constexpr std::int32_t kPt = 64;

// The second field is the same for every id, so two ids here differ only by their number.
CoreId id(std::uint32_t i) {
  return {i, 1};
}

// Everything a turn may change: mounts, roots, and the layout tree around
// every mount's node.
struct Snapshot {
  std::vector<std::pair<CoreId, MountRecord>> mounts;
  std::vector<CoreId> roots;
  // Only mounts with a layout node have an entry here and in layout_parents; a detached mount
  // shows up in mounts alone.
  std::vector<std::pair<CoreId, std::vector<NodeKey>>> layout_children;
  std::vector<std::pair<CoreId, std::optional<NodeKey>>> layout_parents;
  // Counts nodes that belong to no mount too, so a wrapper left behind by a rollback is noticed
  // even when every mount looks right.
  std::size_t live_nodes = 0;
  // Unset while the driver has no table registry. An unset optional differs from an empty
  // registry, so a registry left over after a rollback counts as a change.
  std::optional<TableRegistry> tables;
  friend bool operator==(const Snapshot&, const Snapshot&) = default;
};

// Each test gets a fresh driver. Changes are mostly made between open_session and either close()
// or a rollback loop, and the tests then compare the driver's mounts with the nodes in its layout
// store.
struct MountTree : ::testing::Test {
  using RootSize = LayoutDriver::RootSize;

  // Makes a single create_mount call with the fixture's style. It does not loop until the answer
  // is done, so a caller with a long text has to repeat the call itself.
  StepAnswer make(CoreId node, std::optional<CoreId> parent, std::uint32_t kind,
                  std::optional<RootSize> size = std::nullopt, std::string_view text = "") {
    return d.create_mount(node, parent, kind, style, text, size);
  }
  // For a missing or detached mount this records a failure without stopping the test, and hands
  // back a default key. Use it only for mounts expected to have a layout node.
  NodeKey layout(CoreId node) const {
    const MountRecord* m = d.find_mount(node);
    EXPECT_TRUE(m && m->layout);
    return m && m->layout ? *m->layout : NodeKey{};
  }
  const LayoutNode& node(NodeKey key) { return d.store().table.live(key); }
  std::optional<NodeKey> layout_parent(CoreId n) { return node(layout(n)).parent; }
  std::vector<NodeKey> children_of(CoreId n) { return node(layout(n)).children; }
  std::size_t live_nodes() {
    std::size_t n = 0;
    // A slot stays in the vector with a null node when it holds nothing, so the size of the vector
    // would not do as a count.
    for (const auto& slot : d.store().table.nodes) n += slot.node != nullptr;
    return n;
  }
  // Reads the mounts, then looks up each one's layout node in the store, so it has to run when
  // both are settled: before a turn opens or after it has closed or rolled back.
  Snapshot snapshot() {
    Snapshot s;
    for (const auto& [key, record] : d.mounts().snapshot()) {
      s.mounts.emplace_back(key, record);
      if (record.layout) {
        s.layout_children.emplace_back(key, children_of(key));
        s.layout_parents.emplace_back(key, layout_parent(key));
      }
    }
    s.roots = d.roots();
    s.live_nodes = live_nodes();
    if (const TableRegistry* r = d.table_registry_if_any()) s.tables = *r;
    return s;
  }
  void close() {
    // Closing can take several calls; the turn is over only once a call returns true. Rollback
    // loops in these tests work the same way.
    while (!d.close_session()) {
    }
  }
  // Runs the operation in a turn that is rolled back, checks the state is
  // the one at the start, then runs it again in a turn that is kept.
  void both_ways(const std::function<void()>& op) {
    // The operation runs twice from the same state, so whatever it captures is touched twice and
    // must allow that. An ASSERT inside it leaves only the lambda; the test goes on unless the
    // caller looks at HasFatalFailure. Keys of nodes the operation makes should be read after this
    // returns, from the kept run.
    const Snapshot before = snapshot();
    d.open_session();
    op();
    while (!d.rollback_session()) {
    }
    EXPECT_EQ(snapshot(), before) << "the rollback left a change";
    d.open_session();
    op();
    close();
  }
  // A root of 800 x 600 pt in a kept turn.
  void root(CoreId n, std::uint32_t kind = 0) {
    d.open_session();
    ASSERT_FALSE(make(n, std::nullopt, kind, RootSize{800 * kPt, 600 * kPt}).failed);
    close();
  }
  // A node made under a mounted parent.
  struct Made {
    std::uint32_t node;
    std::uint32_t parent;
    std::uint32_t kind;
    std::string_view text = "";
  };
  // The nodes made in order in one kept turn; a failure names the node the
  // driver refused.
  ::testing::AssertionResult mounted(std::initializer_list<Made> nodes) {
    // Parents must come before their children in the list. Only refusal is checked, not whether
    // the answer is done, so texts given here should be short enough for one call.
    d.open_session();
    for (const Made& m : nodes) {
      if (make(id(m.node), id(m.parent), m.kind, std::nullopt, m.text).failed) {
        // The turn is closed before the failure is returned, so the nodes made before the refused
        // one stay mounted.
        close();
        return ::testing::AssertionFailure() << "node " << m.node << " refused";
      }
    }
    close();
    return ::testing::AssertionSuccess();
  }
  // Width and height are in points, not driver units. A wrapper is told from an ordinary node by
  // having no parent as well as by its style.
  bool is_wrapper(NodeKey key, float width, float height) {
    const LayoutStyle& s = *node(key).style;
    return !node(key).parent && s.display == 2 && s.position_type == 1 &&
           style_length_eq(s.width, StyleLength::points(width)) &&
           style_length_eq(s.height, StyleLength::points(height));
  }

  ComputedStyle style = default_computed_style();
  CoreLayoutDriver d;
};

TEST_F(MountTree, ARootHangsUnderAWrapperOfItsSizeListedOnce) {
  both_ways([&] { ASSERT_FALSE(make(id(1), std::nullopt, 0, RootSize{800 * kPt, 600 * kPt}).failed); });
  const std::optional<NodeKey> wrapper = layout_parent(id(1));
  ASSERT_TRUE(wrapper);
  EXPECT_TRUE(is_wrapper(*wrapper, 800, 600));
  EXPECT_EQ(d.roots(), (std::vector<CoreId>{id(1)}));
  EXPECT_EQ(d.viewport(), (Viewport{800 * kPt, 600 * kPt}));
  // The way back from layout node to mount has to agree with the way there.
  EXPECT_EQ(d.mount_of_layout(layout(id(1))), id(1));
  // The mount keeps the requested size in driver units next to the key of its wrapper.
  EXPECT_EQ(d.find_mount(id(1))->side, (PlacementSize{800 * kPt, 600 * kPt, true, *wrapper}));

  // Modal content takes the size of its chain's root, in a wrapper of its own.
  both_ways([&] { ASSERT_FALSE(make(id(2), id(1), 0).failed); });
  // Node 3 gives no size and its parent, node 2, has none either; the 800 x 600 comes from node 1,
  // two levels up.
  both_ways([&] { ASSERT_FALSE(make(id(3), id(2), 13).failed); });
  EXPECT_TRUE(is_wrapper(*layout_parent(id(3)), 800, 600));
  EXPECT_EQ(d.roots(), (std::vector<CoreId>{id(1), id(3)}));
  EXPECT_EQ(layout_parent(id(2)), layout(id(1)));
  // Node 3 is still node 2's child in the engine's tree, but its layout node sits under the
  // wrapper, so node 2 has no layout children.
  EXPECT_TRUE(children_of(id(2)).empty());
}

TEST_F(MountTree, ChildrenOfSomeParentsAreRegisteredDetached) {
  struct Case {
    std::uint32_t parent_kind;
    std::uint32_t kind;
    bool detached;
  };
  // The outcome depends on the pair, not on one kind: kind 1 gets a layout node under kind 0 but
  // is detached under another kind 1, while kind 0 gets one under kind 1.
  const Case cases[] = {
      {0, 0, false}, {0, 1, false}, {1, 0, false}, {0, 10, true}, {3, 0, true},
      {14, 0, true}, {23, 0, true}, {25, 0, true}, {34, 0, true}, {24, 0, false},
      {1, 1, true},  {1, 4, true},  {4, 1, true},  {13, 0, false},
  };
  std::uint32_t next = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.parent_kind << " / " << c.kind);
    // Earlier trees stay mounted in the same driver, so each case takes three new ids: 1, 2, 3 for
    // the first, 4, 5, 6 for the second.
    const CoreId parent = id(next++), child = id(next++), grandchild = id(next++);
    root(parent, c.parent_kind);
    both_ways([&] { ASSERT_FALSE(make(child, parent, c.kind).failed); });
    const MountRecord* m = d.find_mount(child);
    EXPECT_EQ(m->detached, c.detached);
    EXPECT_EQ(m->layout.has_value(), !c.detached);
    // The engine's child list holds the child whether or not it is detached.
    EXPECT_EQ(d.find_mount(parent)->children, (std::vector<CoreId>{child}));
    // Below a detached mount everything is detached.
    both_ways([&] { ASSERT_FALSE(make(grandchild, child, 0).failed); });
    // Under an attached child the grandchild's state follows from its own pair of kinds, so only
    // the detached case is checked here.
    if (c.detached) {
      EXPECT_TRUE(d.find_mount(grandchild)->detached);
    }
  }
}

TEST_F(MountTree, ADetachedBoxWithThreeChildrenIsRealizedInOneCall) {
  root(id(1));
  // Kind 10 under kind 0 is detached, and so are the three boxes below it; none of the four has a
  // layout node yet.
  ASSERT_TRUE(mounted({{2, 1, 10}, {3, 2, 0}, {4, 2, 0}, {5, 2, 0}}));
  const std::size_t nodes = live_nodes();
  both_ways([&] { ASSERT_EQ(d.realize_mount(id(2), layout(id(1))), CoreStatus::Success); });
  // One new node for the box and one for each of its three children. It goes under an existing
  // parent, so no wrapper is added.
  EXPECT_EQ(live_nodes(), nodes + 4);
  EXPECT_EQ(layout_parent(id(2)), layout(id(1)));
  EXPECT_EQ(children_of(id(2)), (std::vector<NodeKey>{layout(id(3)), layout(id(4)), layout(id(5))}));
  for (std::uint32_t i = 2; i <= 5; ++i) {
    EXPECT_FALSE(d.find_mount(id(i))->detached);
    EXPECT_EQ(d.mount_of_layout(layout(id(i))), id(i));
  }
  // A realized mount is left alone.
  EXPECT_EQ(d.realize_mount(id(2), layout(id(1))), CoreStatus::Success);
  // An unchanged count shows that the second call built no duplicate nodes.
  EXPECT_EQ(live_nodes(), nodes + 4);
}

TEST_F(MountTree, LongTextsAreStagedOverSeveralCalls) {
  root(id(1), 1);
  const std::string text(10000, 'a');
  d.open_session();
  std::vector<bool> done;
  // Repeating the same create call with the same arguments is what carries the work on; the third
  // call finishes the 10000 characters. All three belong to one turn.
  for (int i = 0; i < 3; ++i) done.push_back(make(id(2), id(1), 1, std::nullopt, text).done);
  EXPECT_EQ(done, (std::vector<bool>{false, false, true}));
  ASSERT_NE(d.find_mount(id(2))->text, nullptr);
  EXPECT_EQ(d.find_mount(id(2))->text->text, text);
  close();
}

TEST_F(MountTree, CreationRefusesParentsWithoutLayoutNodes) {
  root(id(1));
  d.open_session();
  EXPECT_TRUE(make(id(2), id(9), 0).failed);  // never mounted
  ASSERT_FALSE(make(id(3), id(1), 10).failed);
  EXPECT_FALSE(make(id(4), id(3), 0).failed);  // detached under a detached one
  // A refused creation leaves no record behind.
  EXPECT_EQ(d.find_mount(id(2)), nullptr);
  close();
}

TEST_F(MountTree, TablePartClasses) {
  // Kinds 17, 18 and 19, used below as header, body and footer, share class 2. Kinds that are no
  // table part give 255, the same answer as for a node that was never mounted.
  const std::pair<std::uint32_t, std::uint8_t> cases[] = {
      {15, 0}, {16, 1}, {17, 2}, {18, 2}, {19, 2}, {20, 3}, {21, 4}, {3, 255}, {22, 255}};
  root(id(100));
  std::uint32_t n = 1;
  d.open_session();
  for (auto [kind, expected] : cases) {
    ASSERT_FALSE(make(id(n), id(100), kind).failed);
    EXPECT_EQ(d.table_part_class(id(n)), expected) << kind;
    ++n;
  }
  close();
  EXPECT_EQ(d.table_part_class(id(999)), 255);
}

TEST_F(MountTree, PlaceNodeMovesAmongSiblingsAndChecksTheTree) {
  root(id(1));
  root(id(9));
  // Node 5 is detached, so the layout children of node 1 are just 2, 3 and 4.
  ASSERT_TRUE(mounted({{2, 1, 0}, {3, 1, 0}, {4, 1, 0}, {5, 1, 10}}));
  // Turns layout keys back into node numbers: the index in keys plus 2, so the key of node 3, at
  // index 1, gives 3.
  auto order = [&] {
    std::vector<NodeKey> keys;
    for (std::uint32_t i : {2u, 3u, 4u}) keys.push_back(layout(id(i)));
    std::vector<std::uint32_t> at;
    for (NodeKey k : children_of(id(1)))
      at.push_back(static_cast<std::uint32_t>(std::find(keys.begin(), keys.end(), k) - keys.begin()) + 2);
    return at;
  };
  // Placing a node where it already stands must write nothing, so the undo log has to be as long
  // after both calls as it was before the turn.
  const std::size_t undo = d.store().undo_log.size();
  d.open_session();
  EXPECT_EQ(d.place_node(id(3), id(1), id(4)), CoreStatus::Success);  // already there
  EXPECT_EQ(d.place_node(id(4), id(1), std::nullopt), CoreStatus::Success);
  EXPECT_EQ(d.store().undo_log.size(), undo);
  close();

  struct Case {
    std::uint32_t node, parent;
    std::optional<std::uint32_t> next;
    CoreStatus status;
    std::vector<std::uint32_t> order;
  };
  // Every case starts from 2, 3, 4 because the one before was rolled back. Putting 4 before 2
  // gives 4, 2, 3; putting 2 before 4 gives 3, 2, 4. A refused move has to leave the order alone.
  const Case cases[] = {
      {4, 1, 2, CoreStatus::Success, {4, 2, 3}},
      {2, 1, std::nullopt, CoreStatus::Success, {3, 4, 2}},
      {3, 1, 2, CoreStatus::Success, {3, 2, 4}},
      {2, 1, 4, CoreStatus::Success, {3, 2, 4}},
      {2, 9, std::nullopt, CoreStatus::StaleBase, {2, 3, 4}},   // not its child
      {2, 1, 9, CoreStatus::StaleBase, {2, 3, 4}},              // sibling elsewhere
      {2, 5, std::nullopt, CoreStatus::StaleSlot, {2, 3, 4}},   // parent without a node
      {2, 1, 5, CoreStatus::StaleBase, {2, 3, 4}},              // detached sibling
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.node);
    const Snapshot before = snapshot();
    d.open_session();
    std::optional<CoreId> next;
    if (c.next) next = id(*c.next);
    EXPECT_EQ(d.place_node(id(c.node), id(c.parent), next), c.status);
    EXPECT_EQ(order(), c.order);
    while (!d.rollback_session()) {
    }
    EXPECT_EQ(snapshot(), before);
  }
}

TEST_F(MountTree, SetKindMovesModalContentIntoAndOutOfAWrapper) {
  root(id(1));
  ASSERT_TRUE(mounted({{2, 1, 0}, {3, 1, 0}}));
  both_ways([&] { EXPECT_EQ(d.set_kind(id(2), 13), CoreStatus::Success); });
  // Read after the kept run, since the run that was rolled back had a wrapper of its own.
  const NodeKey wrapper = *layout_parent(id(2));
  EXPECT_TRUE(is_wrapper(wrapper, 800, 600));
  EXPECT_EQ(children_of(id(1)), (std::vector<NodeKey>{layout(id(3))}));
  EXPECT_EQ(d.roots(), (std::vector<CoreId>{id(1), id(2)}));

  both_ways([&] { EXPECT_EQ(d.set_kind(id(2), 0), CoreStatus::Success); });
  // Node 2 was first before it became modal, but it comes back as the last child, after node 3;
  // its old place is not remembered.
  EXPECT_EQ(children_of(id(1)), (std::vector<NodeKey>{layout(id(3)), layout(id(2))}));
  EXPECT_FALSE(d.store().table.is_live(wrapper));
  EXPECT_FALSE(d.find_mount(id(2))->side);
  EXPECT_EQ(d.roots(), (std::vector<CoreId>{id(1)}));
  // Setting the kind a node already has, or the kind of a node never mounted, succeeds.
  EXPECT_EQ(d.set_kind(id(2), 0), CoreStatus::Success);
  EXPECT_EQ(d.set_kind(id(77), 13), CoreStatus::Success);
}

TEST_F(MountTree, MakeRootResizesTheWrapperAndSavesNothingForTheSameSize) {
  root(id(1));
  d.open_session();
  // Taken inside the turn, so that only what make_root adds can change it.
  const std::size_t journal = d.journal_size();
  EXPECT_EQ(d.make_root(id(1), 800 * kPt, 600 * kPt), CoreStatus::Success);
  EXPECT_EQ(d.journal_size(), journal);
  close();
  both_ways([&] { EXPECT_EQ(d.make_root(id(1), 400 * kPt, 300 * kPt), CoreStatus::Success); });
  EXPECT_TRUE(is_wrapper(*layout_parent(id(1)), 400, 300));
  EXPECT_EQ(d.viewport(), (Viewport{400 * kPt, 300 * kPt}));
  // A node that was never mounted is accepted and ignored, not reported as an error.
  EXPECT_EQ(d.make_root(id(5), 1, 1), CoreStatus::Success);
}

TEST_F(MountTree, UnmountKeepsTheLayoutChildrenAliveAsRootsEightPerCall) {
  root(id(1));
  struct Case {
    std::uint32_t children;
    std::vector<bool> done;
  };
  // Eight children are handled per call: 20 take 8, 8 and 4, so the third call is done, while
  // exactly 8 are done in the first with no empty call after it.
  const Case cases[] = {{20, {false, false, true}}, {8, {true}}};
  std::uint32_t base = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.children);
    const CoreId gone = id(base);
    d.open_session();
    ASSERT_FALSE(make(gone, id(1), 0).failed);
    // Each child gets its own size although it has a parent. The size matters once the child
    // becomes a root: child 3 must then have a wrapper of 3 x 2 points.
    for (std::uint32_t i = 1; i <= c.children; ++i)
      ASSERT_FALSE(make(id(base + i), gone, 0, RootSize{static_cast<std::int32_t>(i) * kPt, 2 * kPt}).failed);
    close();
    const NodeKey gone_layout = layout(gone);
    auto remove = [&] {
      std::vector<bool> done;
      // The limit of four calls stops the test from hanging if unmount never reports done.
      while (done.size() < 4) {
        const StepAnswer a = d.unmount(gone);
        EXPECT_FALSE(a.failed);
        done.push_back(a.done);
        if (a.done) break;
      }
      EXPECT_EQ(done, c.done);
    };
    both_ways(remove);
    EXPECT_EQ(d.find_mount(gone), nullptr);
    EXPECT_FALSE(d.store().table.is_live(gone_layout));
    EXPECT_EQ(children_of(id(1)), std::vector<NodeKey>{});
    for (std::uint32_t i = 1; i <= c.children; ++i) {
      const CoreId child = id(base + i);
      EXPECT_TRUE(is_wrapper(*layout_parent(child), static_cast<float>(i), 2));
      EXPECT_FALSE(d.find_mount(child)->parent);
      EXPECT_EQ(std::count(d.roots().begin(), d.roots().end(), child), 1);
    }
    // The first case's children stay mounted as roots, so the second case needs ids of its own,
    // 200 to 208.
    base += 100;
  }
  // Both unmount and set_text on a node that was never mounted finish at once without failing.
  EXPECT_TRUE(d.unmount(id(999)).done);
  const StepAnswer text = d.set_text(id(999), "x");
  EXPECT_TRUE(!text.failed && text.done);
}

// A model of the engine's tree: parents and child order, and which nodes are
// modal content.
struct ModelNode {
  // Unset for node 1 and for nodes whose parent was unmounted; both are roots.
  std::optional<std::uint32_t> parent;
  // Modal children stay in this list; check() leaves them out when it works out the layout
  // children.
  std::vector<std::uint32_t> children;
  bool modal = false;
};

TEST_F(MountTree, RandomSequencesKeepTheLayoutTreeInStepWithTheEngineTree) {
  // The seed is fixed and the map is walked in key order, so a failing step comes back at the same
  // number on every run.
  std::mt19937 rng(55);
  std::map<std::uint32_t, ModelNode> model;
  root(id(1));
  model[1] = {};
  std::uint32_t next_id = 2;
  // Picks one of the nodes that satisfy the condition, or nothing if there are none, in which case
  // no random number is used up.
  auto pick = [&](auto&& want) -> std::optional<std::uint32_t> {
    std::vector<std::uint32_t> keys;
    for (const auto& [k, n] : model)
      if (want(k, n)) keys.push_back(k);
    if (keys.empty()) return std::nullopt;
    return keys[rng() % keys.size()];
  };
  // Compares the driver with the model node by node. A node without a parent, or a modal one, must
  // be listed once in roots and hang under its wrapper; any other must hang under its parent's
  // layout node, in the model's order. An ASSERT here leaves only the lambda, so the loop has to
  // test for failure itself.
  auto check = [&] {
    for (const auto& [k, n] : model) {
      SCOPED_TRACE(k);
      const MountRecord* m = d.find_mount(id(k));
      ASSERT_NE(m, nullptr);
      const bool rooted = !n.parent || n.modal;
      ASSERT_EQ(std::count(d.roots().begin(), d.roots().end(), id(k)), rooted ? 1 : 0);
      if (!rooted) {
        ASSERT_EQ(layout_parent(id(k)), layout(id(*n.parent)));
      } else {
        ASSERT_TRUE(m->side && m->side->root_request);
        ASSERT_EQ(layout_parent(id(k)), m->side->wrapper);
      }
      std::vector<NodeKey> expected;
      for (std::uint32_t c : n.children)
        if (!model[c].modal) expected.push_back(layout(id(c)));
      ASSERT_EQ(children_of(id(k)), expected);
    }
    // The loop above finds mounts that are missing; equal sizes rule out extra ones.
    ASSERT_EQ(d.mounts().size(), model.size());
  };
  for (int step = 0; step < 300; ++step) {
    const Snapshot before = snapshot();
    const bool keep = rng() % 4 != 0;
    d.open_session();
    const unsigned op = rng() % 4;
    // With fewer than three nodes a creation is forced, so the other operations do not run out of
    // nodes. Node 1 is never removed, so there is always a parent to pick.
    if (op == 0 || model.size() < 3) {
      const std::uint32_t parent = *pick([](auto, auto&) { return true; });
      const std::uint32_t kind = rng() % 5 == 0 ? 13 : 0;
      ASSERT_FALSE(make(id(next_id), id(parent), kind).failed);
      if (keep) {
        model[next_id] = {parent, {}, kind == 13};
        model[parent].children.push_back(next_id);
      }
      // Moves on even when the turn is rolled back, so an id is not used twice.
      ++next_id;
    } else if (op == 1) {
      // Only a node with a parent that is not modal has a place among layout siblings.
      auto node = pick([](auto, const ModelNode& n) { return n.parent && !n.modal; });
      if (node) {
        ModelNode& parent = model[*model[*node].parent];
        std::optional<std::uint32_t> sibling;
        if (rng() % 3 != 0) sibling = parent.children[rng() % parent.children.size()];
        // A modal sibling has no node under this parent and cannot be placed before, so the move
        // becomes one to the end.
        if (sibling && model[*sibling].modal) sibling.reset();
        ASSERT_EQ(d.place_node(id(*node), id(*model[*node].parent),
                               sibling ? std::optional<CoreId>(id(*sibling)) : std::nullopt),
                  CoreStatus::Success);
        // The sibling may be the node itself, and then the driver changes nothing. Without this
        // test the model would erase the node, not find it again and put it last.
        if (keep && sibling != node) {
          // Erase first and search afterwards, because erasing shifts the later positions and
          // invalidates iterators to them.
          std::erase(parent.children, *node);
          auto at = sibling ? std::find(parent.children.begin(), parent.children.end(), *sibling)
                            : parent.children.end();
          parent.children.insert(at, *node);
        }
      }
    } else if (op == 2) {
      auto node = pick([](auto, const ModelNode& n) { return n.parent.has_value(); });
      if (node) {
        const bool modal = !model[*node].modal;
        ASSERT_EQ(d.set_kind(id(*node), modal ? 13 : 0), CoreStatus::Success);
        if (keep) {
          model[*node].modal = modal;
          if (!modal) {
            // Back as its parent's last layout child.
            auto& siblings = model[*model[*node].parent].children;
            std::erase(siblings, *node);
            siblings.push_back(*node);
          }
        }
      }
    } else {
      auto node = pick([](std::uint32_t k, auto&) { return k != 1; });
      if (node) {
        while (!d.unmount(id(*node)).done) {
        }
        if (keep) {
          // A copy, because the entry is erased below while its children and parent are still
          // being updated. The children lose their parent but keep their modal flag.
          const ModelNode gone = model[*node];
          for (std::uint32_t c : gone.children) model[c].parent.reset();
          if (gone.parent) std::erase(model[*gone.parent].children, *node);
          model.erase(*node);
        }
      }
    }
    if (keep) {
      close();
    } else {
      while (!d.rollback_session()) {
      }
      ASSERT_EQ(snapshot(), before) << "step " << step;
    }
    // Runs after a rolled-back step too, where the model was not touched and must still match.
    check();
    if (HasFatalFailure()) return;
  }
}

TEST_F(MountTree, NaturalSizesAreCheckedStoredAndRolledBack) {
  root(id(1));
  ASSERT_TRUE(mounted({{2, 1, 12}, {3, 1, 0}}));
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    std::uint32_t node;
    std::optional<std::pair<float, float>> size;
    CoreStatus status;
    bool remeasured;
  };
  // The cases build on one another, since each ends with a kept turn. Clearing reports nothing
  // while no size is stored, but does once 10 x 20 is in place; storing 10 x 20 a second time
  // reports nothing. A zero or NaN side is refused, and so is a size on node 3, whose kind is 0.
  const Case cases[] = {
      {3, std::pair{1.0f, 1.0f}, CoreStatus::TypeMismatch, false},
      {2, std::pair{0.0f, 10.0f}, CoreStatus::MalformedStyle, false},
      {2, std::pair{nan, 1.0f}, CoreStatus::MalformedStyle, false},
      {2, std::nullopt, CoreStatus::Success, false},  // nothing stored
      {2, std::pair{10.0f, 20.0f}, CoreStatus::Success, true},
      {2, std::pair{10.0f, 20.0f}, CoreStatus::Success, false},  // the same again
      {2, std::nullopt, CoreStatus::Success, true},
      {9, std::pair{1.0f, 1.0f}, CoreStatus::Success, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.node << " " << static_cast<int>(c.status));
    const auto sizes = d.natural_sizes();
    d.open_session();
    EXPECT_EQ(d.set_pair(id(c.node), c.size), c.status);
    // Must be read before the rollback, as it tells what this turn has queued for measuring.
    EXPECT_EQ(!d.remeasured().empty(), c.remeasured);
    while (!d.rollback_session()) {
    }
    EXPECT_EQ(d.natural_sizes(), sizes);
    d.open_session();
    EXPECT_EQ(d.set_pair(id(c.node), c.size), c.status);
    close();
  }
}

TEST_F(MountTree, ARestyleMeasuresAgainOnlyWhenAMeasurementInputChanged) {
  root(id(1));
  ASSERT_TRUE(mounted({{2, 1, 1, "text"}, {3, 1, 10}}));
  ComputedStyle bigger = style;
  bigger.font_size = style.font_size + 4 * kPt;
  ComputedStyle coloured = style;
  coloured.colour = style.colour + 1;
  struct Case {
    std::uint32_t node;
    const ComputedStyle* restyle;
    bool remeasured;
    bool copy;
  };
  // A larger font changes the measured text, a new colour does not, yet both hand back a copy of
  // the style. The detached node and the unknown one hand back none.
  const Case cases[] = {
      {2, &bigger, true, true},
      {2, &coloured, false, true},
      {3, &bigger, false, false},  // detached: the style is only kept
      {9, &bigger, false, false},  // never mounted
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.node);
    const Snapshot before = snapshot();
    d.open_session();
    std::shared_ptr<const ComputedStyle> copy;
    EXPECT_FALSE(d.mount(id(c.node), *c.restyle, &copy));
    EXPECT_EQ(!d.remeasured().empty(), c.remeasured);
    EXPECT_EQ(copy != nullptr, c.copy);
    // The detached node keeps the new style as well; only the node never mounted has no record to
    // look at.
    if (const MountRecord* m = d.find_mount(id(c.node))) {
      EXPECT_TRUE(computed_style_eq(*m->style, *c.restyle));
    }
    while (!d.rollback_session()) {
    }
    EXPECT_EQ(snapshot(), before);
  }
  d.open_session();
  EXPECT_TRUE(d.set_mount_state(id(2), 1));
  // Setting the same state again returns false and does not list the node a second time.
  EXPECT_FALSE(d.set_mount_state(id(2), 1));
  EXPECT_EQ(d.remeasured(), (std::vector<CoreId>{id(2)}));
  close();
}

// Adds what the table tests share: mounting parts, setting spans and building the grid. Parts must
// be listed with parents before children.
struct TableTree : MountTree {
  // Mounts each part in order, each in a kept turn, checking the rollback
  // first.
  void parts(std::initializer_list<Made> made) {
    for (const Made& m : made) {
      both_ways([&] { ASSERT_FALSE(make(id(m.node), id(m.parent), m.kind).failed) << m.node; });
      if (HasFatalFailure()) return;
    }
  }
  // Selector 0 sets the column span and 1 the row span. With rows unset, the cell's row span is
  // not touched.
  void span(std::uint32_t cell, std::uint32_t columns, std::optional<std::uint32_t> rows) {
    d.open_session();
    ASSERT_EQ(d.set_cell_span(id(cell), 0, true, columns), CoreStatus::Success);
    if (rows) {
      ASSERT_EQ(d.set_cell_span(id(cell), 1, true, *rows), CoreStatus::Success);
    }
    close();
  }
  // Returns the items and leaves the column count in the columns member, which therefore belongs
  // to the latest call.
  std::vector<TableItem> grid(std::uint32_t table) {
    const TableGrid g = build_table_grid(d, id(table), d.table_registry().structural_children[id(table)],
                                         table_context(d, id(table)));
    columns = g.columns;
    return g.items;
  }
  std::uint32_t columns = 0;
};

TEST_F(TableTree, GroupsAreOrderedHeaderBodiesFooterWithAnonymousBodiesForLooseRows) {
  root(id(1), 15);
  // caption 2, rows 3 and 4, body 5 (row 6), header 7 (row 8), header 9
  // (row 10), footer 11 (row 12), row 13.
  parts({{2, 1, 16}, {3, 1, 20}, {4, 1, 20}, {5, 1, 18}, {6, 5, 20}, {7, 1, 17}, {8, 7, 20},
         {9, 1, 17}, {10, 9, 20}, {11, 1, 19}, {12, 11, 20}, {13, 1, 20}});
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(d.table_registry().pending_tables.contains(id(1)));
  auto item = [](std::uint32_t row, std::uint32_t rows, std::uint32_t node) {
    return TableItem{row, rows, 0, 0, id(node), 1, 1, 0};
  };
  // The caption takes row 0 and the first header row 1. Loose rows 3 and 4 follow at 2 and 3, then
  // body 5. The second header, 9, is not moved up but keeps its place among the bodies at row 5.
  // Loose row 13 comes next, and the footer goes last at row 7 although row 13 was added after it.
  // The anonymous bodies have no items.
  EXPECT_EQ(grid(1), (std::vector<TableItem>{item(0, 1, 2), item(1, 1, 7), item(1, 1, 8),
                                             item(2, 1, 3), item(3, 1, 4), item(4, 1, 5),
                                             item(4, 1, 6), item(5, 1, 9), item(5, 1, 10),
                                             item(6, 1, 13), item(7, 1, 11), item(7, 1, 12)}));
  // No cells were mounted, so there are no columns.
  EXPECT_EQ(columns, 0u);
  // A moved part keeps the table's member order.
  d.open_session();
  EXPECT_EQ(d.place_node(id(13), id(1), id(3)), CoreStatus::Success);
  close();
  EXPECT_EQ(d.table_registry().structural_children[id(1)].at(1), id(13));
  // Removing a part takes it out of the lists and queues the table.
  d.open_session();
  // Emptied first, so that finding the table queued afterwards can only be the work of the
  // unmount.
  d.table_registry().pending_tables.clear();
  ASSERT_TRUE(d.unmount(id(2)).done);
  close();
  EXPECT_TRUE(d.table_registry().pending_tables.contains(id(1)));
  EXPECT_EQ(d.table_registry().structural_children[id(1)].front(), id(13));
}

TEST_F(TableTree, CellsMovePastEarlierRowSpansWhichEndWithTheirGroup) {
  root(id(1), 15);
  parts({{2, 1, 18},  // body: rows 3, 4, 5
         {3, 2, 20}, {4, 2, 20}, {5, 2, 20},
         {30, 3, 21}, {31, 3, 21}, {32, 3, 21}, {40, 4, 21}, {41, 4, 21}, {50, 5, 21},
         {6, 1, 18},  // a second body: row 7
         {7, 6, 20}, {70, 7, 21}});
  ASSERT_FALSE(HasFatalFailure());
  span(30, 1, 0);     // to the end of its group
  span(31, 2, 2);     // two columns, two rows
  span(32, 5000, 9);  // more rows than are left; the width is capped
  span(40, 1, std::nullopt);
  const std::vector<TableItem> items = grid(1);
  auto cell = [&](std::uint32_t node) {
    for (const TableItem& i : items) {
      if (i.element == id(node)) return std::tuple{i.row, i.row_span, i.column, i.column_span};
    }
    // A cell with no item gives a row that no expected value has, so the comparison fails visibly.
    return std::tuple{~0u, 0u, 0u, 0u};
  };
  EXPECT_EQ(cell(30), (std::tuple{0u, 3u, 0u, 1u}));
  EXPECT_EQ(cell(31), (std::tuple{0u, 2u, 1u, 2u}));
  // Cell 30 takes column 0 and cell 31 columns 1 and 2, so this one starts at 3 and reaches 5002.
  // Its 9 rows are cut to the 3 of the group, but the item keeps the full 5000 columns; the limit
  // shows only in the table's column count.
  EXPECT_EQ(cell(32), (std::tuple{0u, 3u, 3u, 5000u}));
  EXPECT_EQ(cell(40), (std::tuple{1u, 1u, 5003u, 1u}));  // past all three spans
  EXPECT_EQ(cell(41), (std::tuple{1u, 1u, 5004u, 1u}));
  // In the third row cell 30 still holds column 0, while cell 31 covered just two rows, so column
  // 1 is free again.
  EXPECT_EQ(cell(50), (std::tuple{2u, 1u, 1u, 1u}));  // past the first; the second has ended
  EXPECT_EQ(cell(70), (std::tuple{3u, 1u, 0u, 1u}));     // a new group starts clear
  EXPECT_EQ(columns, TableGrid::kMaxColumns);
}

TEST_F(TableTree, ContextsAndOwnersFollowTheDeclaredDisplays) {
  ComputedStyle block = style, flex = style;
  // The display value is set together with bit 5 of set_keys; the plain fixture style leaves both
  // at their defaults.
  block.set_keys |= std::uint64_t{1} << 5;
  block.display = 0;
  flex.set_keys |= std::uint64_t{1} << 5;
  flex.display = 1;
  struct Case {
    const ComputedStyle* table;
    const ComputedStyle* row;
    TableContext table_context;
    TableContext row_context;
    char cell_owner;  // 't' the table, 'r' the row, '-' none
  };
  // A table with display 0 still owns its cells, but one with display 1 does not. A default row
  // inside such a table then owns its cells itself, and a row with display 1 leaves them without
  // an owner, whatever the table is.
  const Case cases[] = {
      {&style, &style, TableContext::Table, TableContext::NotTable, 't'},
      {&block, &style, TableContext::Wrapping, TableContext::NotTable, 't'},
      {&block, &flex, TableContext::Wrapping, TableContext::Plain, '-'},
      {&flex, &style, TableContext::Plain, TableContext::Wrapping, 'r'},
      {&flex, &flex, TableContext::Plain, TableContext::Plain, '-'},
  };
  std::uint32_t n = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(n);
    const CoreId table = id(n), body = id(n + 1), row = id(n + 2), cell = id(n + 3);
    d.open_session();
    ASSERT_FALSE(d.create_mount(table, std::nullopt, 15, *c.table, "", RootSize{kPt, kPt}).failed);
    ASSERT_FALSE(d.create_mount(row, table, 20, *c.row, "", std::nullopt).failed);
    ASSERT_FALSE(d.create_mount(cell, row, 21, style, "", std::nullopt).failed);
    // Despite its name this node has kind 21, a cell, and sits directly in the table with no row
    // between.
    ASSERT_FALSE(d.create_mount(body, table, 21, style, "", std::nullopt).failed);
    close();
    EXPECT_EQ(table_context(d, table), c.table_context);
    EXPECT_EQ(table_context(d, row), c.row_context);
    EXPECT_EQ(table_context(d, cell), TableContext::NotTable);
    const std::optional<CoreId> owner = table_owner(d, cell);
    // An owner that is neither the table nor the row gives '?', which matches no case.
    EXPECT_EQ(!owner ? '-' : *owner == table ? 't' : *owner == row ? 'r' : '?', c.cell_owner);
    EXPECT_EQ(table_owner(d, body), std::nullopt);  // a cell straight in a table
    n += 10;
  }
}

}  // namespace
}  // namespace telso
