/*
 * Covers three operations on scene state: taking a snapshot of a live delta, finding a tree by
 * node identity, and converting float rows to integers. The snapshot test reads reference counts
 * to show that state is shared rather than duplicated. The row test starts from valid input and
 * spoils one value at a time.
 */
#include "engine/core/scene_delta/scene_readers.h"

#include <gtest/gtest.h>

#include <cmath>

namespace telso {
namespace {

struct Held final : Typed {
  TypeTag type_tag() const override { return TypeTag::of<Held>(); }
};

TEST(SceneReaders, ASnapshotCountsEverySharedReferenceOnce) {
  SceneDelta live;
  live.carried_first = std::make_shared<Held>();
  live.numbers = std::make_shared<const std::set<std::uint32_t>>(std::set<std::uint32_t>{70000});
  const auto order = std::make_shared<Held>();
  live.children.insert(CoreId{4, 2}.identity_key(), order);
  {
    const SceneDelta snapshot = snapshot_plan_state(live);
    EXPECT_EQ(live.carried_first.use_count(), 2);
    EXPECT_EQ(live.numbers.use_count(), 2);
    EXPECT_EQ(order.use_count(), 2);  // the trie is shared, not copied
    EXPECT_EQ(snapshot.version, live.version);
  }
  // The snapshot died with the block, so its references must be gone and `live` is the sole holder
  // again.
  EXPECT_EQ(live.carried_first.use_count(), 1);
  EXPECT_EQ(live.numbers.use_count(), 1);
}

TEST(SceneReaders, ATreeIsFoundOnlyUnderItsExactNode) {
  Directory<std::shared_ptr<const Typed>> trie;
  EXPECT_EQ(directory_trie_find_tree(trie, 4, 2), nullptr);
  const std::shared_ptr<const Typed> order = std::make_shared<Held>();
  trie.insert(CoreId{4, 2}.identity_key(), order);
  ASSERT_NE(directory_trie_find_tree(trie, 4, 2), nullptr);
  EXPECT_EQ(*directory_trie_find_tree(trie, 4, 2), order);
  EXPECT_EQ(directory_trie_find_tree(trie, 4, 3), nullptr);
  EXPECT_EQ(directory_trie_find_tree(trie, 5, 2), nullptr);
  // The same two numbers swapped must miss, so the key has to keep index and generation apart.
  EXPECT_EQ(directory_trie_find_tree(trie, 2, 4), nullptr);
}

TEST(SceneReaders, TransformRows) {
  TransformRows halves;
  halves.flag = 1;
  for (auto& row : halves.rows) row = {0.5f, 0.5f, 0.5f, 0.5f};
  const auto converted = convert_transform_rows(halves);
  ASSERT_TRUE(converted.has_value());
  EXPECT_EQ(converted->present, 1u);
  for (const auto& row : converted->rows)
    EXPECT_EQ(row, (std::array<std::int32_t, 4>{32, 32, 32, 32}));

  // 0.5 became 32 above, which fits a scale of 64; at that scale 4.0e7 gives 2.56e9, past the
  // int32 maximum of 2147483647.
  for (float bad : {-1.0f, NAN, INFINITY, 4.0e7f}) {
    for (std::size_t at = 0; at < 5; ++at) {
      TransformRows rows = halves;
      // The column moves with the row (0, 1, 2, 3, then 0), so a check limited to one column would
      // be noticed.
      rows.rows[at][at % 4] = bad;
      EXPECT_FALSE(convert_transform_rows(rows).has_value()) << bad << " in row " << at;
    }
  }
  TransformRows absent = halves;
  absent.flag = 2;
  EXPECT_FALSE(convert_transform_rows(absent).has_value());
}

}  // namespace
}  // namespace telso
