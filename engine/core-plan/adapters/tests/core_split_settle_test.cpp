// Split frames written into the core store through the frame style key
// table, and the table's rows against the core's own style keys.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "engine/core-plan/adapters/core_split_settle_host.h"
#include "engine/core-plan/adapters/frame_style_keys.h"
#include "engine/core-plan/settle/settle_route_splits.h"
#include "engine/core/store/core_store.h"
#include "engine/core/store/node_style.h"
#include "engine/core/style_ir/style_keys.h"
#include "engine/skeleton/fakes/recording_layout_driver.h"

namespace telso {
namespace {

using K = FrameStyleValue::Kind;

// What each frame key means, by the core key's name, and the literal a
// style sheet would write for the value the frames write.
struct Meaning {
  // The key as settlement passes it, looked up in the table's frame_key column.
  std::uint16_t frame_key;
  std::string_view property;
  FrameStyleValue value;
  // Empty where the row is checked by name and round trip alone, without a literal to parse.
  std::optional<std::string_view> literal;
};

// Checks a row in three ways: its core key has the name the frame means, the write equals what the
// core's style parser makes of the literal, and reading the write back gives the same frame value.
TEST(FrameStyleKeys, EachRowNamesThePropertyTheFrameMeans) {
  // Frame lengths count in 1/64, so 640 stands for 10px. Right and bottom use 0 because auto
  // carries no number and reads back as 0; another number would fail the round trip.
  const Meaning meanings[] = {
      {14, "position_type", {K::Keyword, 2}, "absolute"},
      {12, "box_sizing", {K::Keyword, 1}, "border-box"},
      {6, "display", {K::Kind8, 1}, "flex"},
      {6, "display", {K::Kind8, 2}, "none"},
      {19, "top", {K::Length, 640}, "10px"},
      {22, "left", {K::Length, 640}, "10px"},
      {20, "right", {K::Kind4, 0}, "auto"},
      {21, "bottom", {K::Kind4, 0}, "auto"},
      {1, "width", {K::Length, 640}, "10px"},
      {2, "height", {K::Length, 640}, "10px"},
      {74, "safe_area", {K::Keyword, 3}, std::nullopt},
  };
  for (const Meaning& m : meanings) {
    SCOPED_TRACE(m.property);
    const FrameStyleKeyRow* row = frame_style_key_row(m.frame_key);
    // This has to stop the test, since the row is dereferenced next.
    ASSERT_NE(row, nullptr);
    const auto info = style_key_info(row->key);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->name, m.property);
    const auto write = frame_style_write(m.frame_key, m.value);
    ASSERT_TRUE(write);
    if (m.literal) {
      const auto parsed = style_write_of_literal(row->key, false, StyleLiteral::of_text(*m.literal),
                                                 nullptr, nullptr);
      ASSERT_TRUE(parsed.ok());
      EXPECT_EQ(parsed->value, write->value);
    }
    EXPECT_EQ(frame_value_of(m.frame_key, *write), m.value);
  }
  // Every row is meant, and nothing outside the table is written.
  for (const FrameStyleKeyRow& row : kFrameStyleKeyTable) {
    // A row added to the table without an entry in the list above fails here.
    EXPECT_TRUE(std::any_of(std::begin(meanings), std::end(meanings),
                            [&](const Meaning& m) { return m.frame_key == row.frame_key; }));
  }
  // A listed key without a row would make set_node_style trap with MalformedStyle.
  for (const std::uint16_t key : kFrameStyleKeys) EXPECT_NE(frame_style_key_row(key), nullptr);
  // Key 3 has no row, so it is refused although the kind is one the table uses.
  EXPECT_FALSE(frame_style_write(3, {K::Length, 1}));
  EXPECT_FALSE(frame_style_write(1, {K::Keyword, 1}));  // width takes a length
  // Width has a row, but a removal holds no value to hand back.
  EXPECT_FALSE(frame_value_of(1, StyleWrite{kStyleWriteRemove, 0, {}}));
}

// A scene kept in plain fields that the test edits between settlements. It reports no changes and
// no transparency, and it answers the same router state whatever value is given.
struct Scene final : SplitSceneSource {
  std::vector<SplitDeclaration> nodes;
  RouterState state;
  std::vector<SplitDeclaration> declarations() override { return nodes; }
  std::vector<SplitSceneChange> changes() override { return {}; }
  std::optional<std::uint8_t> transparency_change(FrameNode) override { return std::nullopt; }
  std::optional<RouterState> router(const Value*) override { return state; }
};

Visit visit(std::uint64_t id, std::string name) {
  Visit v;
  v.id = id;
  v.name = std::move(name);
  return v;
}

// A core with a store and a recording driver, but no turn machinery: the test makes call contexts
// itself. The driver pointer stays valid only while core.layout owns the object.
struct CoreSplits {
  CoreState core;
  fakes::RecordingLayoutDriver* driver = nullptr;
  CoreSplits() {
    core.store = std::make_shared<CoreStoreParts>();
    auto owned = std::make_unique<fakes::RecordingLayoutDriver>();
    driver = owned.get();
    core.layout.driver = std::move(owned);
  }
  CoreId mount(std::optional<CoreId> parent) {
    CoreCallContext ctx{core, {}};
    auto node = create_mounted_node(ctx, "t", {parent.has_value(), parent.value_or(CoreId{})}, 0,
                                    0, 0, nullptr, {});
    support::expect(node.ok(), "a mounted node");
    return *node;
  }
  // The container as layout last placed it.
  void lay_out(CoreId node, std::int32_t width, std::int32_t height) {
    // Records sit in pages of 64, so index 70 is record 6 of page 1. Growing the vector leaves
    // null pages, and only the page needed is allocated.
    auto& pages = core.seam.layout_records;
    if (pages.size() <= node.index / 64) pages.resize(node.index / 64 + 1);
    if (!pages[node.index / 64]) pages[node.index / 64] = std::make_unique<SeamPage>();
    SeamLayoutRecord& r = pages[node.index / 64]->records[node.index % 64];
    r.state = 0;  // live
    // The host's container() ignores a record whose generation differs or that is not placed, so
    // both have to be set for the size to count.
    r.generation = node.generation;
    // Sizes are in 1/64 pt, so callers multiply points by 64.
    r.last_result.width = width;
    r.last_result.height = height;
    r.last_result.placed = 1;
  }
  std::optional<StyleValue> style(CoreId node, std::uint16_t key) {
    // This is the store's free function, which gives the core's own write; the host's method of
    // the same name would translate it into a frame value.
    const auto write = node_style_value(*core.store, node, key);
    if (!write) return std::nullopt;
    return write->value;
  }
};

TEST(CoreSplitSettle, FramesAreWrittenIntoTheNodesStyleEntries) {
  CoreSplits c;
  // Starts the call list empty, as side records are counted from it later.
  c.driver->calls.clear();
  const CoreId container = c.mount({});
  const CoreId mail = c.mount(container);
  const CoreId thread = c.mount(container);
  const CoreId placeholder = c.mount(container);
  c.lay_out(container, 1000 * 64, 640 * 64);

  Scene scene;
  // Mail and thread are declared with 1 and 2, the ids of the two visits in the tab below; the
  // container and the placeholder have none.
  scene.nodes = {{frame_node_of(container), std::nullopt, true, false, std::nullopt},
                 {frame_node_of(mail), 1, false, false, std::nullopt},
                 {frame_node_of(thread), 2, false, false, std::nullopt},
                 {frame_node_of(placeholder), std::nullopt, false, true, std::nullopt}};
  scene.state.tab = "mail";
  scene.state.tabs = {Tab{"mail", {visit(1, "mail"), visit(2, "thread")}}};
  SplitRouteTable routes;
  routes.routes = {{"mail", std::nullopt, true, RoutePresentation::Push, ""},
                   {"thread", 0, false, RoutePresentation::Push, ""}};
  // The 300 in the first spec comes back below as mail's width and as thread's left inset, each
  // multiplied by 64.
  routes.specs = {{0, 300, 0}, {1, 280, 900}};

  // Shared by all three settlements, so the last one can find and drop the frame kept for thread.
  SplitState state;
  // Each settlement gets a fresh context and host, so no trap carries over. Only the viewport
  // width varies; the container stays laid out at 1000 pt throughout.
  const auto settle = [&](std::uint32_t width) {
    CoreCallContext ctx{c.core, {}};
    CoreSplitSettleHost host(ctx, scene);
    EXPECT_EQ(host.container(frame_node_of(container)).width, 1000u);
    EXPECT_EQ(host.parent(frame_node_of(mail)), frame_node_of(container));
    SplitViewport viewport;
    viewport.width = width;
    return settle_route_splits(&routes, state, nullptr, host, viewport);
  };

  ASSERT_EQ(settle(1000), CoreStatus::Success);
  EXPECT_EQ(c.style(mail, 14), keyword_value(2));  // absolute
  EXPECT_EQ(c.style(mail, 12), keyword_value(1));  // border-box
  // 300 pt is stored as 19200. With left at 0 and right on auto, mail takes the first 300 pt, and
  // thread begins where it ends.
  EXPECT_EQ(c.style(mail, 1), length_value(300 * 64));
  EXPECT_EQ(c.style(mail, 22), length_value(0));
  EXPECT_EQ(c.style(mail, 20), style_value(StyleKind::Auto));
  EXPECT_EQ(c.style(thread, 22), length_value(300 * 64));
  EXPECT_EQ(c.style(placeholder, 6), small_value(StyleKind::DisplayKeyword, 1));  // flex
  const auto sides = std::count(c.driver->calls.begin(), c.driver->calls.end(),
                                LayoutDriver::Op::SetSideRecord);
  // A lower bound: at least three side records must reach the driver, but the exact number is left
  // open.
  EXPECT_GE(sides, 3);
  EXPECT_TRUE(c.core.seam.dirty);

  // One column at 599 pt: the thread fills the container, no detail column.
  ASSERT_EQ(settle(599), CoreStatus::Success);
  // The width comes from the container's laid-out 1000 pt and not from the viewport's 599, which
  // here decides the number of columns.
  EXPECT_EQ(c.style(thread, 1), length_value(1000 * 64));
  EXPECT_EQ(c.style(placeholder, 6), small_value(StyleKind::DisplayKeyword, 2));  // none

  // A removed node's frame is pruned on the next settlement.
  ASSERT_EQ(remove_node_state(*c.core.store, thread, {}), CoreStatus::Success);
  // Thread is the third declaration, hence the offset of 2. It goes from the scene as well as from
  // the store, so neither names it any longer.
  scene.nodes.erase(scene.nodes.begin() + 2);
  ASSERT_EQ(settle(599), CoreStatus::Success);
  EXPECT_FALSE(state.split_frames.contains(frame_node_of(thread)));
}

}  // namespace
}  // namespace telso
