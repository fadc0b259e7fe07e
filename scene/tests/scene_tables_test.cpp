/*
 * Checks the scene table metadata: which ids exist, how large their records are, where a text sits
 * in them, and what tables, node kinds and roles are called. The lookups take plain numbers, so
 * the tests also probe numbers beyond the valid ones. Such numbers must give an empty optional or
 * an empty name.
 */
#include "scene/scene_tables.h"

#include <gtest/gtest.h>

#include <string>

namespace telso {
namespace {

TEST(SceneTables, EveryTableIdHasAShapeAndEveryOtherNumberNone) {
  std::uint32_t tables = 0;
  // Runs past the highest table id so that unassigned numbers are covered too. Slot and shape must
  // agree on each of them.
  for (std::uint32_t id = 0; id < 80; ++id) {
    const bool named = scene_table_slot(id).has_value();
    EXPECT_EQ(scene_table_shape(id).has_value(), named) << id;
    if (named) ++tables;
  }
  EXPECT_EQ(tables, kSceneTableCount);
}

TEST(SceneTables, TwentyFiveSideTablesCarryAText) {
  std::uint32_t with_text = 0;
  for (std::uint32_t id = 1; id <= 63; ++id) {
    // Dereferenced without a check, so every id from 1 to 63 must have a shape.
    const auto shape = *scene_table_shape(id);
    if (!shape.text_at) continue;
    ++with_text;
    // The pair sits inside the record, on a word boundary.
    EXPECT_LE(*shape.text_at + 8, shape.record_bytes) << id;
    // The pair takes 8 bytes from text_at, so a record of 20 bytes could hold it at 12 at the
    // latest.
    EXPECT_EQ(*shape.text_at % 4, 0u) << id;
  }
  EXPECT_EQ(with_text, 25u);
}

TEST(SceneTables, SizesOfTheLargeRecords) {
  struct Case {
    SceneTable table;
    std::uint32_t bytes;
  };
  for (const Case& c : {Case{SceneTable::Transform, 336}, Case{SceneTable::LinearGradient, 284},
                        Case{SceneTable::TextStyle, 76}, Case{SceneTable::ImageStyle, 72},
                        Case{SceneTable::FieldHints, 68}, Case{SceneTable::DragOffer, 60},
                        Case{SceneTable::TextBytes, 1}, Case{SceneTable::Pairs, 8}}) {
    // The id must name a table here as well, because the shape is dereferenced directly.
    EXPECT_EQ(scene_table_shape(static_cast<std::uint32_t>(c.table))->record_bytes, c.bytes)
        << scene_table_name(static_cast<std::uint32_t>(c.table));
  }
}

TEST(SceneTables, NamesComeFromTheWordLists) {
  struct Case {
    // A function pointer in each case lets one loop cover three lookups that share a signature.
    std::string_view (*name)(std::uint32_t);
    std::uint32_t index;
    std::string_view expected;
  };
  for (const Case& c :
       {Case{scene_table_name, 0, "Node"}, Case{scene_table_name, 57, "KeyframeAnim"},
        Case{scene_table_name, 64, ""}, Case{scene_table_name, 71, ""},
        Case{scene_node_kind_name, 0, "Box"}, Case{scene_node_kind_name, 17, "DateTimeLocal"},
        Case{scene_node_kind_name, 24, ""}, Case{scene_role_name, 0, "none"},
        Case{scene_role_name, 32, "graphics-document"}, Case{scene_role_name, 89, "treeitem"},
        Case{scene_role_name, 4000, ""}}) {
    EXPECT_EQ(c.name(c.index), c.expected) << c.index;
  }
  EXPECT_EQ(scene_table_name(static_cast<std::uint32_t>(SceneTable::SystemBars)), "SystemBars");
}

TEST(SceneTables, NthWordSplitsAtSingleSpaces) {
  // Words count from 0. An index past the last word gives an empty view, as does an empty text.
  EXPECT_EQ(nth_word("a bc d", 1), "bc");
  EXPECT_EQ(nth_word("a bc d", 2), "d");
  EXPECT_EQ(nth_word("a bc d", 3), "");
  EXPECT_EQ(nth_word("", 0), "");
}

}  // namespace
}  // namespace telso
