/*
 * Drives single style entries on a small node tree and checks when a write restyles, when it is
 * left for later and when it is refused. A write is applied at once and reaches the subtree,
 * unless the context names that node as current with a pending change open; then the entry is
 * stored and settle_pending_restyle does the rest. Refusals are kept in the context's trap and
 * answered to later calls. The last tests cover a node taking over a peer's computed style, which
 * needs their inputs and their parents' computed styles to match.
 */
#include "engine/core/store/node_style.h"

#include <gtest/gtest.h>

#include <functional>

#include "engine/core/store/tests/store_fixture.h"
#include "engine/core/style_ir/style_value_kinds.h"
#include "engine/core/style_ir/style_writer.h"

namespace telso {
namespace {

StyleValue rgba(std::uint32_t v) {
  return word_value(StyleKind::Rgba, v);
}

StyleWrite set(StyleValue value, std::uint16_t mode = 0) {
  return {mode, 0, value};
}
// Removal is told by the mode field; the value is left empty.
const StyleWrite kRemove{kStyleWriteRemove, 0, {}};

constexpr std::uint16_t kColour = 3;
constexpr std::uint16_t kInsetTop = 19;

// The root has the children a and b, and leaf sits under a. A change to a should thus show in leaf
// and not in b.
struct Nodes : StoreFixture {
  CoreId root, a, b, leaf;
  Nodes() {
    auto ctx = context();
    root = *create_mounted_node(ctx, "", {}, 0, 0, 0, nullptr, {});
    a = *create_mounted_node(ctx, "", {true, root}, 0, 0, 0, nullptr, {});
    b = *create_mounted_node(ctx, "", {true, root}, 0, 0, 0, nullptr, {});
    leaf = *create_mounted_node(ctx, "", {true, a}, 0, 0, 0, nullptr, {});
  }
  // Dereferences the lookup unchecked, so the id must name a live node.
  const NodeRecord& record(CoreId n) { return *live_node(store(), n); }
  std::uint32_t colour(CoreId n) { return record(n).computed->colour; }
};

TEST(NodeStyleEntry, WritesRestyleTheSubtreeAndUnchangedWritesScheduleNothing) {
  Nodes t;
  auto ctx = t.context();
  ASSERT_EQ(set_node_style_entry(ctx, t.a, kColour, set(rgba(0x123456FF))), CoreStatus::Success);
  EXPECT_EQ(t.colour(t.a), 0x123456FFu);
  EXPECT_EQ(t.colour(t.leaf), 0x123456FFu);  // inherited by the subtree
  EXPECT_EQ(t.colour(t.b), default_computed_style().colour);
  EXPECT_EQ(node_style_value(t.store(), t.a, kColour)->value, rgba(0x123456FF));

  const std::size_t journal = t.store().journal.size();
  // The pointer is compared, not the content, so that even a restyle with an equal result would
  // show.
  const auto* before = t.record(t.a).computed.get();
  EXPECT_EQ(set_node_style_entry(ctx, t.a, kColour, set(rgba(0x123456FF))), CoreStatus::Success);
  // Key 5 has no entry on this node, so removing it has to count as unchanged too.
  EXPECT_EQ(set_node_style_entry(ctx, t.a, 5, kRemove), CoreStatus::Success);
  EXPECT_EQ(t.store().journal.size(), journal);
  EXPECT_EQ(t.record(t.a).computed.get(), before);

  const StoreMark mark = store_mark(t.store());
  ASSERT_EQ(set_node_style_entry(ctx, t.a, kColour, kRemove), CoreStatus::Success);
  EXPECT_EQ(t.colour(t.leaf), default_computed_style().colour);
  EXPECT_FALSE(node_style_value(t.store(), t.a, kColour));
  // Undoing the removal must bring back the entry as well as the computed styles of the subtree.
  store_roll_back(t.store(), mark);
  EXPECT_EQ(t.colour(t.leaf), 0x123456FFu);
  EXPECT_EQ(t.record(t.a).style_entries.size(), 1u);
}

TEST(NodeStyleEntry, RefusalsAreSticky) {
  struct Case {
    const char* name;
    std::function<void(Nodes&, CoreCallContext&)> prepare;
    // A member pointer, because it is read after prepare has run: the stale case raises
    // t.a.generation, and the call must see the raised id.
    CoreId Nodes::*node;
    std::uint16_t key;
    CoreStatus expected;
  };
  const Case cases[] = {
      {"key 88 without the entry bit", {}, &Nodes::a, 88, CoreStatus::MalformedStyle},
      {"key 0", {}, &Nodes::a, 0, CoreStatus::MalformedStyle},
      {"a stale node", [](Nodes& t, CoreCallContext&) { ++t.a.generation; }, &Nodes::a, kColour,
       CoreStatus::StaleSlot},
      {"a demand phase", [](Nodes& t, CoreCallContext&) { t.core.demand.phase_word = 1; },
       &Nodes::a, kColour, CoreStatus::InvalidPhase},
      {"an earlier failure", [](Nodes&, CoreCallContext& c) { c.set_trap(CoreStatus::StaleBase); },
       &Nodes::a, kColour, CoreStatus::StaleBase},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Nodes t;
    auto ctx = t.context();
    // An empty std::function tests false; calling it would throw.
    if (c.prepare) c.prepare(t, ctx);
    EXPECT_EQ(set_node_style_entry(ctx, t.*c.node, c.key, set(rgba(1))), c.expected);
    EXPECT_EQ(ctx.trap, static_cast<std::uint8_t>(c.expected));
    // Every later handler of the turn answers the same.
    EXPECT_EQ(set_node_style_entry(ctx, t.b, kColour, set(rgba(2))), c.expected);
    EXPECT_TRUE(t.record(t.b).style_entries.empty());
  }
}

TEST(NodeStyleEntry, TheCurrentNodesPendingChangeOnlyCombines) {
  Nodes t;
  // Set up through a context with no pending change, so that key 19 has an entry and a computed
  // value before the pending part starts.
  auto plain = t.context();
  ASSERT_EQ(set_node_style_entry(plain, t.a, kInsetTop, set(length_value(640))),
            CoreStatus::Success);
  const auto* computed = t.record(t.a).computed.get();

  auto ctx = t.context();
  ctx.current_node = t.a;
  // kPendingNothing opens a pending change with nothing in it yet. kNoPendingChange, used at the
  // end of this test, means that none is open and writes restyle at once.
  ctx.pending_change = kPendingNothing;
  // Key 19 already has an entry, so a new value for it is a light change and leaves the mark in
  // pending_light.
  ASSERT_EQ(set_node_style_entry(ctx, t.a, kInsetTop, set(length_value(768))), CoreStatus::Success);
  EXPECT_EQ(ctx.pending_change, kPendingLight);
  EXPECT_EQ(ctx.pending_light, 1);
  ASSERT_EQ(set_node_style_entry(ctx, t.a, 22, set(length_value(64))), CoreStatus::Success);
  EXPECT_EQ(ctx.pending_change, kPendingFull);  // a new entry is a full restyle
  EXPECT_EQ(ctx.pending_light, 1);
  EXPECT_EQ(node_style_value(t.store(), t.a, kInsetTop)->value, length_value(768));
  EXPECT_EQ(t.record(t.a).computed.get(), computed);  // left to the pending restyle

  // Settling the pending restyle applies both entries once.
  const std::size_t journal = t.store().journal.size();
  ASSERT_EQ(settle_pending_restyle(ctx), CoreStatus::Success);
  // The array starts at key 19, so key 22 is found at 22 - 19 = 3.
  EXPECT_EQ(t.record(t.a).computed->keys_19_22[0], length_value(768));
  EXPECT_EQ(t.record(t.a).computed->keys_19_22[3], length_value(64));
  EXPECT_EQ(ctx.pending_change, kPendingNothing);
  EXPECT_EQ(ctx.pending_light, 0);
  // Settling again with nothing pending must be a no-op: the journal keeps the size it had after
  // the first settle.
  const std::size_t settled = t.store().journal.size();
  EXPECT_GT(settled, journal);
  EXPECT_EQ(settle_pending_restyle(ctx), CoreStatus::Success);
  EXPECT_EQ(t.store().journal.size(), settled);

  // Another node, or no pending change: restyled at once.
  ASSERT_EQ(set_node_style_entry(ctx, t.b, kColour, set(rgba(0x777777FF))), CoreStatus::Success);
  EXPECT_EQ(t.colour(t.b), 0x777777FFu);
  // Node a is still the current node here, so closing the pending change is what makes its write
  // take effect at once.
  ctx.pending_change = kNoPendingChange;
  ASSERT_EQ(set_node_style_entry(ctx, t.a, kColour, set(rgba(0x888888FF))), CoreStatus::Success);
  EXPECT_EQ(t.colour(t.a), 0x888888FFu);
}

TEST(NodeStyleEntry, UnparentedVisibility) {
  Nodes t;
  auto ctx = t.context();
  EXPECT_EQ(node_is_unparented_visible(t.store(), t.root), 1);  // no style parent
  EXPECT_EQ(node_is_unparented_visible(t.store(), t.a), 1);     // its parent is a root
  EXPECT_EQ(node_is_unparented_visible(t.store(), t.leaf), 0);  // its parent has a parent
  // A stale id is answered with 0, not with an error.
  EXPECT_EQ(node_is_unparented_visible(t.store(), {t.a.index, t.a.generation + 1}), 0);
  ASSERT_EQ(set_node_style_entry(ctx, t.a, 6, set(small_value(StyleKind::DisplayKeyword, 2))),
            CoreStatus::Success);
  EXPECT_EQ(node_is_unparented_visible(t.store(), t.a), 0);  // hidden
  EXPECT_EQ(node_is_unparented_visible(t.store(), t.root), 1);
}

TEST(NamedStyle, APeerIsSharedOnlyWhenEveryInputMatches) {
  // Case 0 changes nothing and is the control: sharing must happen there, or the refusals to share
  // in the other cases would prove nothing. Those upset one input of b at a time.
  const std::function<void(NodeRecord&)> mismatches[] = {
      [](NodeRecord&) {},
      [](NodeRecord& r) { r.classes = {7}; },
      [](NodeRecord& r) { r.style_flags[1] = 1; },
      [](NodeRecord& r) { r.kind = 1; },
      [](NodeRecord& r) { r.style = std::make_shared<StyleDeclarationTable>(); },
      [](NodeRecord& r) {
        r.style_entries = {{kColour, set(rgba(0))}};
      },
  };
  for (std::size_t i = 0; i < std::size(mismatches); ++i) {
    SCOPED_TRACE(i);
    Nodes t;
    // The peer holds a style of its own no computation would give.
    ComputedStyle marked = *t.record(t.a).computed;
    marked.colour = 0xABCDEFFF;
    auto shared = std::make_shared<const ComputedStyle>(marked);
    (*journal_node_for_write(t.store(), t.a))->computed = shared;
    // The change goes straight into the record without a restyle, so b keeps its old computed
    // style until apply_named_style runs.
    mismatches[i](**journal_node_for_write(t.store(), t.b));
    auto ctx = t.context();
    ASSERT_EQ(apply_named_style(ctx, t.b, t.a), CoreStatus::Success);
    if (i == 0) {
      EXPECT_EQ(t.record(t.b).computed, shared);
      EXPECT_EQ(shared.use_count(), 3);  // this test, the peer and the node
    } else {
      // The marked colour can come from the peer alone, so finding it here would mean that the
      // styles were shared in spite of the mismatch.
      EXPECT_NE(t.colour(t.b), 0xABCDEFFFu);
    }
  }
}

TEST(NamedStyle, NoSharingWithItselfAStaleOrDifferentlyParentedPeer) {
  Nodes t;
  auto ctx = t.context();
  EXPECT_FALSE(may_share_computed_style(t.store(), t.a, t.a));
  EXPECT_FALSE(may_share_computed_style(t.store(), t.a, {t.b.index, t.b.generation + 1}));
  EXPECT_TRUE(may_share_computed_style(t.store(), t.a, t.b));
  // Parents with equal computed styles match; unequal ones do not.
  const CoreId c = *create_mounted_node(ctx, "", {true, t.b}, 0, 0, 0, nullptr, {});
  EXPECT_EQ(t.record(t.a).computed, t.record(t.b).computed);
  EXPECT_TRUE(may_share_computed_style(t.store(), t.leaf, c));
  ASSERT_EQ(set_node_style_entry(ctx, t.b, kColour, set(rgba(0x010203FF))), CoreStatus::Success);
  EXPECT_FALSE(may_share_computed_style(t.store(), t.leaf, c));
  EXPECT_FALSE(may_share_computed_style(t.store(), t.root, t.a));  // a root and a child

  // ctx holds no failure up to here, so the refusal below comes from the demand phase itself.
  t.core.demand.phase_word = 1;
  EXPECT_EQ(apply_named_style(ctx, t.b, t.a), CoreStatus::InvalidPhase);
  EXPECT_EQ(ctx.trap, static_cast<std::uint8_t>(CoreStatus::InvalidPhase));
}

}  // namespace
}  // namespace telso
