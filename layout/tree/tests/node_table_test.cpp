/*
 * Checks that a layout store's node table gives the same answers as a fake tree built with the
 * same shape and contents. The remaining tests follow a node's lifetime: removal makes its key
 * stale and its slot reusable, and teardown gives back one slot or saved measurer per call. The
 * last two work on measurers, first through the paged store that keeps them by slot and
 * generation, then through the setter that also updates subtree summaries and the change count.
 */
#include "layout/tree/node_table.h"

#include <gtest/gtest.h>

#include "engine/skeleton/fakes/fake_measurers.h"
#include "engine/skeleton/fakes/fake_tree_view.h"
#include "layout/api/layout_style_eq.h"
#include "layout/tree/layout_store.h"

namespace telso {
namespace {

// The same small tree in the fake and in the real table, asked every
// operation for every key, plain and anonymous.
TEST(TreeView, AnswersAsTheFakeDoes) {
  fakes::FakeTreeView fake;
  LayoutStore store;
  open_layout_session(store);
  LayoutStyle rtl;
  rtl.direction = 1;
  rtl.writing_mode = 2;
  const NodeKey fr = fake.add(std::nullopt, rtl);
  const NodeKey fa = fake.add(fr);
  const NodeKey fb = fake.add(fr);
  const NodeKey r = insert_node_with_style(store, std::nullopt, rtl);
  const NodeKey a = insert_node_with_style(store, r, {});
  const NodeKey b = insert_node_with_style(store, r, {});
  // Text goes on one child, the tag and measurer on the other, so these lookups are compared both
  // with and without a value.
  fake.set_text(fa, "some text");
  set_node_text(store, a, "some text");
  fake.node(fb).tag = 7;
  set_node_tag(store, b, 7);
  auto m = std::make_shared<fakes::FakeMeasuredLeaf>();
  fake.node(fb).measurer = m;
  set_node_content(store, b, m);

  NodeTable& t = store.table;
  const std::pair<NodeKey, NodeKey> keys[] = {{fr, r}, {fa, a}, {fb, b}};
  // The two trees may number their nodes differently, so a fake key is translated through its
  // owner and the anonymous form is carried over. An owner outside the table yields a key that
  // matches none of the three nodes, which makes the comparison fail.
  const auto map_key = [&](NodeKey f) {
    for (const auto& [fk, rk] : keys) {
      if (fk == f.owner()) return f.is_anonymous() ? rk.anonymous() : rk;
    }
    return NodeKey{99, 99};
  };
  for (const auto& [fk0, rk0] : keys) {
    for (const bool anonymous : {false, true}) {
      const NodeKey fk = anonymous ? fk0.anonymous() : fk0;
      const NodeKey rk = anonymous ? rk0.anonymous() : rk0;
      SCOPED_TRACE(node_key_debug(rk));
      const auto fc = fake.node_children(fk);
      const auto rc = t.node_children(rk);
      // Must stop the test on a mismatch, because the loop below indexes the second list by the
      // first one's size.
      ASSERT_EQ(fc.size(), rc.size());
      for (std::size_t i = 0; i < fc.size(); ++i) EXPECT_EQ(map_key(fc[i]), rc[i]);
      const auto fp = fake.node_parent(fk);
      EXPECT_EQ(fp ? std::optional<NodeKey>(map_key(*fp)) : std::nullopt, t.node_parent(rk));
      EXPECT_TRUE(layout_style_eq(fake.node_style(fk), t.node_style(rk)));
      // Repeated calls must return the same object, for anonymous keys too, so the reference
      // cannot point at a style rebuilt per call.
      EXPECT_EQ(&t.node_style(rk), &t.node_style(rk));
      EXPECT_EQ(fake.node_has_measurer(fk), t.node_has_measurer(rk));
      EXPECT_EQ(fake.ask_measurer(fk), t.ask_measurer(rk));
      EXPECT_EQ(fake.node_text(fk), t.node_text(rk));
      const TextRunView ft = fake.node_text_run(fk);
      const TextRunView rt = t.node_text_run(rk);
      EXPECT_EQ(ft.has_text, rt.has_text);
      EXPECT_EQ(ft.revision, rt.revision);
      EXPECT_EQ(ft.bytes, rt.bytes);
      // Both pointers are dereferenced for nodes without text as well, so a text run has to carry
      // revisions even when it is empty.
      EXPECT_EQ(*ft.revisions, *rt.revisions);
      EXPECT_EQ(fake.node_tag(fk), t.node_tag(rk));
      EXPECT_TRUE(leaf_record_eq(fake.node_leaf(fk), t.node_leaf(rk)));
      const auto fv = fake.node_view(fk);
      const auto rv = t.node_view(rk);
      EXPECT_EQ(fv.children.size(), rv.children.size());
      EXPECT_EQ(fv.has_text, rv.has_text);
      EXPECT_EQ(fv.has_measurer, rv.has_measurer);
      EXPECT_TRUE(layout_style_eq(*fv.style, *rv.style));
      // Anonymous keys share one summary held by the table and add nothing to the counts; plain
      // keys point at their own node's summary.
      if (anonymous) {
        EXPECT_EQ(rv.summary, &t.anonymous_summary);
        EXPECT_EQ(t.node_extra_counts(rk), ExtraCounts{});
        EXPECT_FALSE(t.node_contributes(rk));
      } else {
        EXPECT_EQ(rv.summary, &t.node_subtree_summary(rk));
        EXPECT_EQ(rv.changed_turn, t.node_changed_turn(rk));
        EXPECT_EQ(rv.style_turn, t.node_style_turn(rk));
      }
    }
  }
  EXPECT_EQ(t.change_count(), t.changes);
  EXPECT_FALSE(t.node_is_live(99, 0));
  EXPECT_FALSE(t.node_is_live(a.index, a.generation + 1));
  EXPECT_TRUE(t.node_is_live(a.index, a.generation));
  EXPECT_EQ(&t.calc_table(), &t.calc);
  // The anonymous child's style keeps only direction and writing mode.
  const LayoutStyle& anon = t.node_style(r.anonymous());
  EXPECT_TRUE(layout_style_eq(anon, default_layout_style(1, 2)));
}

// A key goes stale once the removal step has finished. Lookups through it, or through its
// anonymous form, then stop the process, while node_is_live still answers false.
TEST(TreeViewDeathTest, StaleKeysStop) {
  LayoutStore store;
  const NodeKey a = insert_node_with_style(store, std::nullopt, {});
  remove_node(store, a);
  ASSERT_TRUE(finish_removal_step(store));
  EXPECT_DEATH(store.table.node_children(a), "removed node");
  EXPECT_DEATH(store.table.node_style(a.anonymous()), "removed node");
  EXPECT_FALSE(store.table.node_is_live(a.index, a.generation));
  // The slot comes back one generation on.
  const NodeKey b = insert_node_with_style(store, std::nullopt, {});
  EXPECT_EQ(b.index, a.index);
  EXPECT_EQ(b.generation, a.generation + 1);
}

// Slots are released from the end, so b, inserted last and then removed, comes first as an empty
// slot, and a with its live measurer second.
TEST(TreeView, TeardownReleasesOneNodeAtATime) {
  LayoutStore store;
  const NodeKey a = insert_node_with_style(store, std::nullopt, {});
  const NodeKey b = insert_node_with_style(store, std::nullopt, {});
  auto m = std::make_shared<fakes::FakeMeasuredLeaf>();
  set_node_content(store, a, m);
  remove_node(store, b);
  ASSERT_TRUE(finish_removal_step(store));
  ASSERT_TRUE(store.table.measurers);
  // Saving keeps a further reference apart from the live one, which is why a third release call is
  // needed before the count falls back to the test's own pointer.
  store.table.measurers->save(a.index, a.generation);
  EXPECT_TRUE(store.table.release_last_node());  // an empty slot: the store untouched
  EXPECT_EQ(store.table.measurers->live(), 1u);
  EXPECT_TRUE(store.table.release_last_node());
  EXPECT_EQ(store.table.measurers->live(), 0u);
  EXPECT_TRUE(store.table.release_last_node());  // the saved measurer
  EXPECT_FALSE(store.table.release_last_node());
  EXPECT_EQ(m.use_count(), 1);
}

// set hands back the leaf it replaced: null on the first call, m on the second. Saved leaves do
// not keep a page alive, so clearing the single live leaf drops the page count from 1 to 0.
TEST(MeasuredLeafStore, SavesRestoresAndFreesPages) {
  MeasuredLeafStore s;
  auto m = std::make_shared<fakes::FakeMeasuredLeaf>();
  EXPECT_FALSE(s.save(3, 0));
  EXPECT_EQ(s.saved_count(), 0u);
  EXPECT_EQ(s.set(3, 0, m), nullptr);
  EXPECT_EQ(s.page_count(), 1u);
  EXPECT_EQ(s.get(3, 1), nullptr);  // another generation
  EXPECT_TRUE(s.save(3, 0));
  EXPECT_EQ(s.set(3, 0, nullptr), m);
  EXPECT_EQ(s.page_count(), 0u);
  s.restore(3, 0, true);
  EXPECT_EQ(s.get(3, 0), m);
  s.restore(3, 0, false);
  EXPECT_EQ(s.get(3, 0), nullptr);
  // No saved leaf remains by now, so a restore that asks for one stops.
  EXPECT_DEATH(s.restore(3, 0, true), "saved measured leaf");
}

// The result is true when the node had a measurer both before and after the call. Going from none
// to m0 and from m1 to none therefore answer false, and the three replacements between them true.
TEST(SetLeafMeasurer, AnswersWhetherPresenceStayed) {
  LayoutStore store;
  const NodeKey root = insert_node_with_style(store, std::nullopt, {});
  const NodeKey a = insert_node_with_style(store, root, {});
  auto m0 = std::make_shared<fakes::FakeMeasuredLeaf>();
  auto m0b = std::make_shared<fakes::FakeMeasuredLeaf>();
  auto m1 = std::make_shared<fakes::FakeMeasuredLeaf>();
  m1->klass = 1;
  EXPECT_FALSE(set_leaf_measurer(store, a, m0));
  EXPECT_EQ(store.table.live(root).summary[StyleSummary::kMeasured], 1u);
  // Read after the first set, so it isolates the replacements: m0 and m0b share a class and leave
  // the count alone, while m1 has class 1 and raises it by one.
  const std::uint64_t changes = store.table.changes;
  EXPECT_TRUE(set_leaf_measurer(store, a, m0));
  EXPECT_TRUE(set_leaf_measurer(store, a, m0b));
  EXPECT_EQ(store.table.changes, changes);  // the same class
  EXPECT_TRUE(set_leaf_measurer(store, a, m1));
  EXPECT_EQ(store.table.changes, changes + 1);
  EXPECT_FALSE(set_leaf_measurer(store, a, nullptr));
  EXPECT_EQ(store.table.live(root).summary[StyleSummary::kMeasured], 0u);
  EXPECT_DEATH(set_leaf_measurer(store, NodeKey{a.index, a.generation + 1}, m0),
               "measured leaf requires a live node");
}

}  // namespace
}  // namespace telso
