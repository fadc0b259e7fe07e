/*
 * Tests the mapping between node identities (index and generation) and scene numbers, in both
 * directions. Generation 0 has a direct number that needs no storage; other identities are found
 * in an overlay of local changes or in a published table. The tests build both sources, then check
 * that a newer generation makes the older one stale and that an overlay already handed out does
 * not change.
 */
#include "engine/core/scene_names.h"

#include <gtest/gtest.h>

namespace telso {
namespace {

// Builds the published node table's path to `record`.
void publish(PublishedNodeTable& table, PublishedRecord record) {
  // The table has four levels, each using 4 bits of the index from the top down, so an index must
  // fit in 16 bits. Index 300 is 0x12C and goes through slots 0, 1 and 2 to record 12; 301 lands
  // beside it in the same leaf.
  if (!table.pool) table.pool = SharedPool<PublishedTableNode>::create();
  // Rebuilt from the root down: each level copied, changed and put back.
  std::vector<PublishedTableNode> path;
  const PublishedTableNode empty_interior{};
  PublishedTableNode current =
      table.root ? table.pool->read(table.root->index(), [](auto& n) { return n; })
                 : empty_interior;
  for (int shift = 12; shift > 0; shift -= 4) {
    path.push_back(current);
    const auto& child = current.children[(record.index >> shift) & 15];
    if (child) {
      current = table.pool->read(child->index(), [](auto& n) { return n; });
    } else {
      // An absent child starts as an empty node. The step with shift 4 leads to the last level, so
      // only that one is marked as a leaf.
      current = PublishedTableNode{};
      current.leaf = shift == 4;
    }
  }
  current.leaf = true;
  current.records[record.index & 15] = record;
  auto handle = SharedPool<PublishedTableNode>::reserve_and_insert(table.pool, current).value();
  // Parents are rebuilt from the bottom up because each needs the handle of its new child: level 2
  // uses shift 4 and level 0 uses shift 12. Existing nodes are not written, and the root is
  // replaced last.
  for (int level = 2; level >= 0; --level) {
    PublishedTableNode parent = path[level];
    const int shift = 12 - 4 * level;
    parent.children[(record.index >> shift) & 15] = handle;
    handle = SharedPool<PublishedTableNode>::reserve_and_insert(table.pool, parent).value();
  }
  table.root = handle;
}

TEST(SceneNames, DirectNumbers) {
  // Generation 0 uses index + 1 as its number, so valid direct numbers run from 1 to 65536 and 0
  // names nothing.
  EXPECT_EQ(scene_name_resolve(nullptr, 1), (CoreId{0, 0}));
  EXPECT_EQ(scene_name_resolve(nullptr, 65536), (CoreId{65535, 0}));
  EXPECT_EQ(scene_name_resolve(nullptr, 65537), std::nullopt);
  EXPECT_EQ(scene_name_resolve(nullptr, 0), std::nullopt);
  SceneNames holder;
  // The proposed number 123 is ignored for generation 0: index 5 gets 6, and no overlay is
  // created.
  EXPECT_EQ(*scene_names_update(holder, 5, 0, 123), 6u);
  EXPECT_EQ(holder.overlay, nullptr);
}

TEST(SceneNames, RenumberingReplacesTheOldIdentity) {
  SceneNames holder;
  holder.values[{5, 1}] = 2.5;
  ASSERT_EQ(*scene_names_update(holder, 5, 1, 70000), 70000u);
  EXPECT_EQ(scene_name_resolve(holder.overlay.get(), 70000), (CoreId{5, 1}));
  ASSERT_EQ(*scene_names_update(holder, 5, 2, 70001), 70001u);
  EXPECT_EQ(scene_name_resolve(holder.overlay.get(), 70000), std::nullopt);
  EXPECT_EQ(scene_name_resolve(holder.overlay.get(), 70001), (CoreId{5, 2}));
  EXPECT_EQ(scene_name_at(holder.overlay.get(), 5, 2), 70001u);
  EXPECT_TRUE(holder.values.empty());
  // Generation 2 already owns index 5, so a late update for generation 1 must fail instead of
  // taking the index back.
  auto stale = scene_names_update(holder, 5, 1, 70002);
  ASSERT_FALSE(stale.ok());
  EXPECT_EQ(stale.error(), CoreStatus::StaleSlot);
}

TEST(SceneNames, FullPagesSplitInHalves) {
  SceneNames holder;
  for (std::uint32_t i = 0; i < 256; ++i) {
    ASSERT_TRUE(scene_names_update(holder, 2 * i, 1, 100000 + 2 * i).ok());
  }
  ASSERT_EQ(holder.overlay->by_index.pages.size(), 1u);
  // The page holds the even indices 0 to 510. Index 301 belongs between 300 and 302, in the upper
  // half, so the split gives 128 entries below and 128 + 1 above.
  ASSERT_TRUE(scene_names_update(holder, 301, 1, 100301).ok());  // the upper half
  ASSERT_EQ(holder.overlay->by_index.pages.size(), 2u);
  EXPECT_EQ(holder.overlay->by_index.pages[0]->size(), 128u);
  EXPECT_EQ(holder.overlay->by_index.pages[1]->size(), 129u);
  for (std::uint32_t i = 0; i < 256; ++i) {
    EXPECT_EQ(scene_name_at(holder.overlay.get(), 2 * i, 1), 100000 + 2 * i);
    EXPECT_EQ(scene_name_resolve(holder.overlay.get(), 100000 + 2 * i), (CoreId{2 * i, 1}));
  }
  EXPECT_EQ(scene_name_at(holder.overlay.get(), 301, 1), 100301u);
  ASSERT_TRUE(scene_names_update(holder, 1000, 1, 101000).ok());  // past every key: appended
  EXPECT_EQ(holder.overlay->by_index.pages.back()->back().key, 1000u);
}

TEST(SceneNames, ASentOverlayKeepsItsEntries) {
  SceneNames working;
  ASSERT_TRUE(scene_names_update(working, 7, 1, 80000).ok());
  // The holder's next update must build a new overlay, since this pointer still shows the old one
  // to its reader.
  const std::shared_ptr<const SceneNameOverlay> sent = working.overlay;
  ASSERT_TRUE(scene_names_update(working, 7, 2, 80001).ok());
  EXPECT_EQ(scene_name_resolve(sent.get(), 80000), (CoreId{7, 1}));
  EXPECT_EQ(scene_name_resolve(sent.get(), 80001), std::nullopt);
  EXPECT_EQ(scene_name_resolve(working.overlay.get(), 80001), (CoreId{7, 2}));
}

TEST(SceneNames, PublishedTableAndPendingAssignments) {
  PublishedNodeTable table;
  publish(table, {300, 2, 90000});
  publish(table, {301, 0, 302});
  EXPECT_TRUE(node_number_lookup(&table, 300, 2).found);
  EXPECT_EQ(node_number_lookup(&table, 300, 2).number, 90000u);
  EXPECT_FALSE(node_number_lookup(&table, 300, 1).found);
  EXPECT_FALSE(node_number_lookup(&table, 299, 1).found);
  EXPECT_FALSE(node_number_lookup(&table, 70000, 1).found);
  EXPECT_FALSE(node_number_lookup(nullptr, 300, 2).found);

  Directory<CoreId> numbers;
  numbers.insert(90000, CoreId{300, 2});
  EXPECT_EQ(resolve_node_number(numbers, &table, 90000), (CoreId{300, 2}));
  // 302 is not in the directory, so it is read as the direct number of {301, 0} and confirmed by
  // the table. Number 1 would be {0, 0}, which the table lacks.
  EXPECT_EQ(resolve_node_number(numbers, &table, 302), (CoreId{301, 0}));
  EXPECT_EQ(resolve_node_number(numbers, &table, 1), std::nullopt);  // not in the table

  PendingSceneNames pending;
  EXPECT_EQ(*scene_names_insert(nullptr, &table, pending, 300, 2), 90000u);
  // Asking again for the same node returns the same number and adds no second entry to the pending
  // order.
  EXPECT_EQ(*scene_names_insert(nullptr, &table, pending, 300, 2), 90000u);
  EXPECT_EQ(pending.order.size(), 1u);
  EXPECT_EQ(scene_names_insert(nullptr, &table, pending, 12, 3).error(), CoreStatus::StaleSlot);
  SceneNames holder;
  EXPECT_EQ(*scene_name_check(holder, &table, 300, 2), 90000u);
  EXPECT_EQ(*scene_names_insert(holder.overlay.get(), &table, pending, 300, 2), 90000u);
  ASSERT_TRUE(scene_names_update(holder, 300, 5, 95000).ok());
  // `pending` already holds 90000 for this node, so an empty list is needed to see the overlay's
  // generation 5 overrule the table's generation 2.
  PendingSceneNames fresh;
  EXPECT_EQ(scene_names_insert(holder.overlay.get(), &table, fresh, 300, 2).error(),
            CoreStatus::StaleSlot);  // the overlay holds a newer generation
}

}  // namespace
}  // namespace telso
