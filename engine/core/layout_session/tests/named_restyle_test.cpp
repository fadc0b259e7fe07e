/*
 * Restyles the nodes of a named set and checks which computed styles follow their new
 * declarations. The fixture mounts three nodes at 10 points, marks them, and then swaps in
 * declarations of 20 points without restyling, so a node's computed size tells whether the walk
 * reached it.
 */
#include "engine/core/layout_session/named_restyle.h"

#include <gtest/gtest.h>

#include "engine/core/store/tests/store_fixture.h"
#include "engine/core/style_ir/style_value_kinds.h"

namespace telso {
namespace {

std::shared_ptr<const StyleDeclarationTable> font_size(std::int32_t points) {
  auto t = std::make_shared<StyleDeclarationTable>();
  StyleDeclaration d;
  d.property_key = kStyleKeyFontSize;
  // Lengths are in units of 1/64 point: 20 points are stored as 1280.
  d.value = length_value(points * 64);
  t->declarations = {d};
  return t;
}

struct Named : StoreFixture {
  std::vector<CoreId> nodes;
  NamedNodeSet set = new_named_node_set(0);
  Named() {
    auto ctx = context();
    std::vector<ChangeRecord> changes;
    for (int i = 0; i < 3; ++i) {
      nodes.push_back(*create_mounted_node(ctx, "", {}, 0, 0, 0, font_size(10), {}));
      EXPECT_EQ(mark_named_node(set, nodes.back(), true, changes), CoreStatus::Success);
    }
    // Their declarations change; only a restyle shows it.
    for (CoreId n : nodes) (*journal_node_for_write(store(), n))->style = font_size(20);
  }
  // Reads the computed style and not the declarations, which already say 20 points.
  std::int32_t size_of(CoreId node) { return live_node(store(), node)->computed->font_size; }
};

TEST(NamedRestyle, EveryMarkedNodeButTheSkippedOnes) {
  Named t;
  // Skipping goes by node index, without a generation.
  const std::uint32_t skip[] = {t.nodes[1].index};
  ASSERT_EQ(restyle_named_nodes(t.store(), t.set, skip, {}), CoreStatus::Success);
  EXPECT_EQ(t.size_of(t.nodes[0]), 20 * 64);
  EXPECT_EQ(t.size_of(t.nodes[1]), 10 * 64);
  EXPECT_EQ(t.size_of(t.nodes[2]), 20 * 64);
}

TEST(NamedRestyle, ANodeNoLongerLiveStopsTheWalk) {
  Named t;
  NamedNodeSet set = t.set;
  std::vector<ChangeRecord> changes;
  // Marking does not check that the node is live, so the bad id gets into the copied set and is
  // found by the walk.
  ASSERT_EQ(mark_named_node(set, {200, 1}, true, changes), CoreStatus::Success);
  EXPECT_EQ(restyle_named_nodes(t.store(), set, {}, {}), CoreStatus::StaleSlot);
}

}  // namespace
}  // namespace telso
