/*
 * Checks the cell hooks against callbacks that count their calls and return rows from a global.
 * The tests set `g_rendered` and `g_calls` before they depend on them, since both outlive a single
 * test. Reference counts of one shared text show how many merged copies are alive.
 */
#include "engine/core-plan/cells/keyed_cell.h"

#include <gtest/gtest.h>

#include <string>

namespace telso {
namespace {

// A Typed value with a tag of its own, so the hooks' downcast must reject it.
struct NotACell final : Typed {
  TypeTag type_tag() const override { return TypeTag::of<NotACell>(); }
};

int g_calls = 0;
std::vector<CellRowNode> g_rendered;

// Mixes both words so that a swapped or dropped one changes the result.
std::uint64_t value_of(std::uint64_t user, std::uint64_t context) {
  ++g_calls;
  return user * 10 + context;
}
// A first argument of 99 selects the error path; the rest return a copy of the global rows.
CellRenderResult render(std::uint64_t, std::uint64_t, const CellArguments6& arguments) {
  ++g_calls;
  if (arguments[0] == 99) return support::Err{CellError{7, 8}};
  return g_rendered;
}
CellRenderResult render_with(std::uint64_t, std::uint64_t, const CellArguments13& arguments) {
  ++g_calls;
  return g_rendered;
}

CellRowNode node(std::uint32_t key, std::vector<CellRowNode> children = {}) {
  CellRowNode n;
  n.key = key;
  n.children = std::move(children);
  return n;
}

// Has all three callbacks but no patch map; tests switch off `installed` or add patches as they
// need.
KeyedCell installed_cell() {
  KeyedCell cell;
  cell.user_data = 4;
  cell.context = 2;
  cell.installed = true;
  cell.value = value_of;
  cell.render = render;
  cell.render_with = render_with;
  return cell;
}

TEST(KeyedCell, HooksRefuseAnotherValueWithoutCallingBack) {
  g_calls = 0;
  const NotACell other;
  EXPECT_EQ(cell_value(&other), 0u);
  EXPECT_EQ(cell_render(&other, {}).error(), (CellError{3, 0}));
  EXPECT_EQ(cell_render_patched(&other, {}).error(), (CellError{3, 0}));
  EXPECT_EQ(cell_render_with(&other, {}).error(), (CellError{3, 0}));
  // The refusals above must come before any callback runs.
  EXPECT_EQ(g_calls, 0);

  KeyedCell cell = installed_cell();
  // 4 * 10 + 2, from the user data and context of the fixture cell.
  EXPECT_EQ(cell_value(&cell), 42u);
  EXPECT_EQ(cell_render(&cell, {99}).error(), (CellError{7, 8}));  // passed through unchanged
  cell.installed = false;
  EXPECT_EQ(cell_value(&cell), 0u);
}

TEST(KeyedCellDeathTest, AnUninstalledCellStopsTheRenderHooks) {
  KeyedCell cell = installed_cell();
  cell.installed = false;
  // Unlike the value hook, which answers 0, the render hooks treat a missing installation as
  // fatal.
  EXPECT_DEATH((void)cell_render(&cell, {}), "keyed cell");
  EXPECT_DEATH((void)cell_render_with(&cell, {}), "keyed cell");
}

TEST(KeyedCell, PatchesMergeDepthFirstAndHoldOneReferenceEach) {
  auto text = std::make_shared<const std::string>("a shared text");
  KeyedCell cell = installed_cell();
  CellProperty shared;
  shared.key = 11;
  shared.payload = CellProperty::Payload::SharedText;
  shared.holder = text;
  CellProperty plain;
  plain.key = 12;
  plain.payload_word = 5;
  cell.patches.emplace();
  (*cell.patches)[1] = {shared, plain};
  (*cell.patches)[77] = {plain};  // no node carries key 77
  // Drops the local entry's reference so that the counts below cover just `text`, the patch map
  // and merged copies.
  shared = {};
  ASSERT_EQ(text.use_count(), 2);  // ours and the patch map's

  CellProperty own;
  own.key = 3;
  CellRowNode first = node(1);
  first.properties.push_back(own);
  // Key 1 is carried by a root and by a grandchild; key 2 has no patch.
  g_rendered = {first, node(2, {node(5, {node(1)})})};
  {
    auto rendered = cell_render_patched(&cell, {});
    ASSERT_TRUE(rendered.ok());
    const std::vector<CellRowNode>& nodes = *rendered;
    ASSERT_EQ(nodes[0].properties.size(), 3u);
    EXPECT_EQ(nodes[0].properties[0].key, 3);  // the node's own property stays first
    EXPECT_EQ(nodes[0].properties[0].tag, 0);
    EXPECT_EQ(nodes[0].properties[1].key, 11);
    EXPECT_EQ(nodes[0].properties[1].tag, 5);
    EXPECT_EQ(nodes[0].properties[2].payload_word, 5u);
    EXPECT_TRUE(nodes[1].properties.empty());
    // The grandchild had no properties, so it holds just the two patch entries.
    EXPECT_EQ(nodes[1].children[0].children[0].properties.size(), 2u);
    // Key 1 occurs on two nodes and each takes a copy of the shared entry: 2 + 2.
    EXPECT_EQ(text.use_count(), 4);  // one more per merged copy
    auto with = cell_render_with(&cell, {});
    EXPECT_EQ(with->at(0).properties.size(), 3u);
    // `rendered` is still alive, so the second patched render adds two more references.
    EXPECT_EQ(text.use_count(), 6);
    // The plain render merges nothing.
    EXPECT_EQ(cell_render(&cell, {})->at(0).properties.size(), 1u);
  }
  EXPECT_EQ(text.use_count(), 2);  // every merged copy released

  // Without a patch map the children are still visited and nothing changes.
  cell.patches.reset();
  std::vector<CellRowNode> nodes = {node(1, {node(1)})};
  merge_cell_patches(cell, nodes);
  EXPECT_TRUE(nodes[0].properties.empty());
  EXPECT_TRUE(nodes[0].children[0].properties.empty());
  // Leaves no rows behind in the global for a later test.
  g_rendered.clear();
}

}  // namespace
}  // namespace telso
