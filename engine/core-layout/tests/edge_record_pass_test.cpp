// The edge-record pass: side values come down from the nearest ancestors,
// a changed record restyles the node's layout node, and a pass the budget
// stops starts over.
#include "engine/core-layout/observations/edge_record_pass.h"

#include <gtest/gtest.h>

#include "engine/core-layout/convert/mount_style.h"
#include "engine/core-layout/lib/core_layout_driver.h"
#include "engine/core/style_ir/style_value_kinds.h"
#include "engine/core/style_ir/style_writer.h"

namespace telso {
namespace {

constexpr CoreId kRoot{1, 1}, kBox{2, 1}, kLeaf{3, 1};

struct EdgePassTest : ::testing::Test {
  EdgePassTest() {
    driver.open_session();
    const ComputedStyle plain = default_computed_style();
    ComputedStyle edged = plain;
    edged.keys_49_52[1] = word_value(StyleKind::EdgeLength, 128);  // margin right, own 2 pt
    EXPECT_TRUE(driver.create_mount(kRoot, std::nullopt, 0, plain, "", std::nullopt).done);
    EXPECT_TRUE(driver.create_mount(kBox, kRoot, 0, plain, "", std::nullopt).done);
    EXPECT_TRUE(driver.create_mount(kLeaf, kBox, 0, edged, "", std::nullopt).done);
    auto built = build_mount_style(driver, kLeaf, 0, edged, 0, 0);
    EXPECT_TRUE(built.ok());
    MountRecord leaf = *driver.find_mount(kLeaf);
    leaf.layout = insert_node(driver.store(), std::nullopt, built.value().layout);
    driver.change_mount(kLeaf, leaf);
  }
  EdgePassAnswer run(std::uint32_t units = 1000) {
    LayoutBudget budget{units, 0};
    return edge_record_pass(driver, budget);
  }
  StyleLength margin_right() {
    return driver.store().table.node_style(*driver.find_mount(kLeaf)->layout).margin[1];
  }
  void side(CoreId node, SideRecord record, std::optional<InsetContainerRecord> container) {
    InsetContainerRecord c;
    if (container) c = *container;
    driver.set_side_record(node, c, record);
  }
  CoreLayoutDriver driver;
};

TEST_F(EdgePassTest, SideValuesComeDownAndRestyleTheNode) {
  EXPECT_TRUE(style_length_eq(margin_right(), StyleLength::points(2)));
  InsetContainerRecord container;
  container.container_word = 1;
  container.left_edge = 320;
  container.right_edge = 640;
  side(kRoot, SideRecord{5, 1, 7}, container);
  side(kBox, SideRecord{9, 0, 0}, std::nullopt);

  const EdgePassAnswer first = run();
  EXPECT_TRUE(first.done);
  EXPECT_FALSE(first.restyled);  // a new record, but the same layout style
  const EdgeRecord& e = driver.observations()->edges.at(kLeaf);
  EXPECT_EQ(e.a, 9);                  // the nearest side record's A
  EXPECT_EQ(e.b, 7);                  // B from the tag-1 ancestor
  EXPECT_FALSE(e.edges.has_value());  // the box has no inset container record
  EXPECT_TRUE(style_length_eq(margin_right(), StyleLength::points(2)));

  side(kBox, SideRecord{0, SideRecord::kRemove, 0}, std::nullopt);
  const EdgePassAnswer second = run();
  EXPECT_TRUE(second.restyled);
  EXPECT_EQ(driver.observations()->edges.at(kLeaf).edges, (EdgeRecord::Edges{320, 640}));
  EXPECT_TRUE(style_length_eq(margin_right(), StyleLength::points(10)));  // the right edge

  EXPECT_FALSE(run().restyled);  // nothing changed

  side(kRoot, SideRecord{0, SideRecord::kRemove, 0}, InsetContainerRecord{});
  EXPECT_TRUE(run().restyled);
  EXPECT_EQ(driver.observations()->edges.at(kLeaf), EdgeRecord{});
  EXPECT_TRUE(style_length_eq(margin_right(), StyleLength::points(2)));  // its own again
}

TEST_F(EdgePassTest, APassTheBudgetStopsStartsOverAndFinishes) {
  InsetContainerRecord container;
  container.container_word = 1;
  container.right_edge = 64 * 30;
  side(kRoot, SideRecord{1, 1, 1}, container);
  int calls = 0;
  EdgePassAnswer a;
  do {
    ++calls;
    LayoutBudget budget{3, 0};
    a = edge_record_pass(driver, budget);
  } while (!a.done && calls < 10);
  EXPECT_FALSE(a.done);  // one node takes more than three checkpoints: never finishes
  EXPECT_TRUE(run(8).done);
  EXPECT_TRUE(style_length_eq(margin_right(), StyleLength::points(30)));
}

}  // namespace
}  // namespace telso
