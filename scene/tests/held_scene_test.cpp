#include "scene/held_scene.h"

#include <gtest/gtest.h>

namespace telso {
namespace {

std::vector<std::uint64_t> keys(const std::map<std::uint64_t, SideRow>& table) {
  std::vector<std::uint64_t> out;
  for (const auto& [key, row] : table) out.push_back(key);
  return out;
}

// Both ways of removing (by key when the table is large, by walking when it
// is small) and both removal shapes (consecutive or scattered ids).
TEST(HeldScene, RemoveNodeRowsDropsTheRemovedNodesRowsFromNodeTablesOnly) {
  const struct {
    std::set<std::uint32_t> removed;
    std::vector<std::uint64_t> table_rows;
    std::vector<std::uint64_t> kept;
  } cases[] = {
      {{3, 4, 5}, {1, 2, 3, 4, 5, 6, 7}, {1, 2, 6, 7}},
      {{3, 4, 5}, {4, 9}, {9}},
      {{2, 9}, {1, 2, 5, 9}, {1, 5}},
      {{2, 5, 9}, {5, 6}, {6}},
      // The key's low 32 bits name the node.
      {{1, 2, 3, 4}, {7, (1ull << 32) | 2}, {7}},
      {{}, {1, 2}, {1, 2}},
  };
  for (const auto& c : cases) {
    SideTables tables;
    for (auto key : c.table_rows) {
      tables.table(1)[key] = SideRow{};
      tables.table(kEntryTable)[key] = SideRow{};
      tables.table(kLastSideTable)[key] = SideRow{};
    }
    remove_node_rows(tables, c.removed);
    EXPECT_EQ(keys(tables.table(1)), c.kept);
    EXPECT_EQ(keys(tables.table(kLastSideTable)), c.kept);
    EXPECT_EQ(keys(tables.table(kEntryTable)), c.table_rows);
  }
}

TEST(HeldScene, ANewSceneHoldsNothing) {
  const HeldScene scene = held_scene_new();
  EXPECT_EQ(scene.header.revision, 0u);
  EXPECT_EQ(scene.header.schema, 0u);
  EXPECT_TRUE(scene.nodes.empty());
  EXPECT_TRUE(scene.roots.empty() && scene.parents.empty() && scene.inactive_entries.empty() &&
              scene.modal_entries.empty());
  EXPECT_FALSE(scene.entry_index.has_value());
  EXPECT_EQ(scene.flag17_count, 0u);
}

}  // namespace
}  // namespace telso
