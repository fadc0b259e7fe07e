/*
 * Reads a node's frame and style record from its last layout result, turning units of 1/64 point
 * into points for the frame. The node must be live in the layout records and its generation must
 * match; otherwise the frame is invalid and the style record is absent. Size appears once the
 * result is marked as placed, while the origin is given before that.
 */
#include "engine/core/layout_session/node_frame.h"

#include <gtest/gtest.h>

#include "engine/core/store/core_store.h"

namespace telso {
namespace {

// Node 5 of generation 2 in the store and in the layout seam.
struct Placed {
  CoreState core;
  const CoreId node{5, 2};
  NodeLayoutRecord& result;
  // `core` is declared before `result`, so it is already built when `add_records` fills it and
  // returns a reference into it.
  Placed() : result(add_records()) {}
  NodeLayoutRecord& add_records() {
    core.store = std::make_shared<CoreStoreParts>();
    auto& page = core.store->nodes.emplace_back(std::make_unique<std::array<StampedNode, 64>>());
    NodeRecord record;
    record.generation = 2;
    (*page)[5].record = record;
    // The page is allocated on its own, so the reference to its record stays good even if the page
    // list grows.
    auto& seam_page = core.seam.layout_records.emplace_back(std::make_unique<SeamPage>());
    SeamLayoutRecord& r = seam_page->records[5];
    r.state = 1;
    r.generation = 2;
    return r.last_result;
  }
};

TEST(NodeFrame, PlacedBoxesUnplacedOriginsAndStaleNodes) {
  Placed t;
  t.result.x = 64 * 3;
  // A negative origin is kept: -32 / 64 is -0.5. Negative sizes are cut to 0 further down.
  t.result.y = -32;
  t.result.width = 64 * 10;
  t.result.height = 16;
  // Not placed yet: the origin only.
  NodeFrameRecord f = node_frame_record(t.core, t.node);
  ASSERT_TRUE(f.valid);
  EXPECT_EQ(f.x, 3.0f);
  EXPECT_EQ(f.y, -0.5f);
  EXPECT_EQ(f.width, 0.0);
  EXPECT_EQ(f.height, 0.0);

  t.result.placed = 1;
  f = node_frame_record(t.core, t.node);
  EXPECT_EQ(f.width, 10.0);
  EXPECT_EQ(f.height, 0.25);
  EXPECT_EQ(f.metrics, (std::array<float, 6>{0, 0, 0, 0, 0, 0}));
  t.result.side_tag = 0;
  // Word i holds i + 1 points. The metrics take the first six of the eleven words.
  for (std::uint32_t i = 0; i < 11; ++i) t.result.side_words[i] = 64 * (i + 1);
  // The words are unsigned but carry signed lengths: -128 must come back as -2 and not as a huge
  // positive number.
  t.result.side_words[1] = static_cast<std::uint32_t>(-128);
  f = node_frame_record(t.core, t.node);
  EXPECT_EQ(f.metrics, (std::array<float, 6>{1, -2, 3, 4, 5, 6}));
  t.result.height = -64;  // never negative in points
  EXPECT_EQ(node_frame_record(t.core, t.node).height, 0.0);

  ASSERT_TRUE(core_node_style_record(t.core, t.node));
  // The style record keeps units, so the x of 3 points is 192 here.
  EXPECT_EQ(core_node_style_record(t.core, t.node)->placement[0], 64 * 3);
  // Three ways to miss: a wrong generation, an unused slot in the page, and an index far beyond
  // the one page of records.
  for (const CoreId stale : {CoreId{5, 3}, CoreId{6, 2}, CoreId{700, 0}}) {
    EXPECT_FALSE(node_frame_record(t.core, stale).valid);
    EXPECT_FALSE(core_node_style_record(t.core, stale));
  }
  // Index and generation still match, so the free state alone makes the node invalid.
  t.core.seam.layout_records[0]->records[5].state = kFreeLayoutRecord;
  EXPECT_FALSE(node_frame_record(t.core, t.node).valid);
}

}  // namespace
}  // namespace telso
