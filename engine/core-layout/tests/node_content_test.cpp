// A node's text, attributed runs and place in the layout tree, as the
// driver keeps them: each change checked, stored, measured again where
// measurement reads it, and rolled back with its turn.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "engine/core-layout/convert/text_summary.h"
#include "engine/core-layout/lib/core_layout_driver.h"
#include "engine/core/style_ir/style_value_kinds.h"
#include "engine/core/style_ir/style_writer.h"
#include "layout/tree/layout_store.h"

namespace telso {
namespace {

constexpr std::int32_t kPt = 64;

CoreId id(std::uint32_t i) {
  return {i, 1};
}

struct NodeContent : ::testing::Test {
  using RootSize = LayoutDriver::RootSize;

  StepAnswer make(CoreId node, std::optional<CoreId> parent, std::uint32_t kind,
                  std::string_view text = "", std::optional<RootSize> size = std::nullopt) {
    return d.create_mount(node, parent, kind, style, text, size);
  }
  void close() {
    while (!d.close_session()) {
    }
  }
  void rollback() {
    while (!d.rollback_session()) {
    }
  }
  // A root of 800 x 600 pt and the given children under it, in a kept turn.
  struct Child {
    std::uint32_t node;
    std::uint32_t parent;
    std::uint32_t kind;
    std::string_view text = "";
  };
  void tree(std::initializer_list<Child> children) {
    d.open_session();
    ASSERT_FALSE(make(id(1), std::nullopt, 0, "", RootSize{800 * kPt, 600 * kPt}).failed);
    for (const Child& c : children)
      ASSERT_FALSE(make(id(c.node), id(c.parent), c.kind, c.text).failed);
    close();
  }

  ComputedStyle style = default_computed_style();
  CoreLayoutDriver d;
};

AttributedRun run(std::string text, float size = 12.0f) {
  AttributedRun r;
  r.text = std::move(text);
  r.font_size = size;
  return r;
}

TEST(AttributedRuns, ValidityAndEquality) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    float size;
    std::optional<float> line_height;
    float key_58;
    bool valid;
  };
  const Case cases[] = {
      {12, std::nullopt, 0, true},    {0, std::nullopt, 0, false},   {-1, std::nullopt, 0, false},
      {nan, std::nullopt, 0, false},  {inf, std::nullopt, 0, false}, {12, 0.0f, 0, true},
      {12, -0.0f, 0, true},           {12, -1.0f, 0, false},         {12, nan, 0, false},
      {12, std::nullopt, nan, false}, {12, std::nullopt, -3, true},
  };
  for (const Case& c : cases) {
    AttributedRun r = run("a", c.size);
    r.line_height = c.line_height;
    r.key_58 = c.key_58;
    EXPECT_EQ(attributed_run_valid(r), c.valid) << c.size << " " << c.key_58;
  }

  const std::vector<AttributedRun> base = {run("ab"), run("cd", 14)};
  auto changed = [&](auto edit) {
    std::vector<AttributedRun> v = base;
    edit(v[1]);
    return attributed_runs_equal(base, v);
  };
  EXPECT_TRUE(attributed_runs_equal(base, base));
  EXPECT_FALSE(attributed_runs_equal(base, std::vector<AttributedRun>{base[0]}));
  EXPECT_FALSE(changed([](AttributedRun& r) { r.text = "ce"; }));
  EXPECT_FALSE(changed([](AttributedRun& r) { r.line_height = 3.0f; }));  // presence differs
  EXPECT_FALSE(changed([](AttributedRun& r) { r.font_family = 4; }));
  EXPECT_FALSE(changed([](AttributedRun& r) { r.font_weight = 700; }));
  EXPECT_FALSE(changed([](AttributedRun& r) { r.extra = 1; }));
  EXPECT_FALSE(changed([](AttributedRun& r) { r.flags = 1; }));
  EXPECT_FALSE(changed([](AttributedRun& r) { r.style_value = 9; }));
  EXPECT_FALSE(changed([](AttributedRun& r) { r.key_58 = 1.0f; }));
  EXPECT_TRUE(changed([](AttributedRun& r) { r.font_size = 14.0f; }));  // floats as numbers
  std::vector<AttributedRun> both = base;
  both[0].line_height = 2.0f;
  std::vector<AttributedRun> other = both;
  other[0].line_height = 2.5f;
  EXPECT_FALSE(attributed_runs_equal(both, other));
}

TEST_F(NodeContent, TextRunsAreCheckedStoredMeasuredAndRolledBack) {
  tree({{2, 1, 1, "ab"}, {3, 1, 0}, {4, 2, 1, "x"}});  // 4 is detached, text under text
  const std::vector<AttributedRun> two = {run("a"), run("b")};
  std::vector<AttributedRun> bad = two;
  bad[1].font_size = 0;
  struct Case {
    std::uint32_t node;
    std::optional<std::vector<AttributedRun>> runs;
    CoreStatus status;
    bool remeasured;
    bool stored;
  };
  const Case cases[] = {
      {9, two, CoreStatus::Success, false, false},       // never mounted
      {3, two, CoreStatus::TypeMismatch, false, false},  // not a text
      {2, bad, CoreStatus::MalformedStyle, false, false},
      {2, std::nullopt, CoreStatus::Success, false, false},  // nothing stored
      {2, two, CoreStatus::Success, true, true},
      {2, two, CoreStatus::Success, false, true},  // the same again
      {4, two, CoreStatus::Success, false, true},  // detached: kept, measured with its parent
      {2, std::nullopt, CoreStatus::Success, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.node);
    const CoreLayoutDriver::Runs before = d.runs();
    d.open_session();
    EXPECT_EQ(d.set_text_runs(id(c.node), c.runs), c.status);
    EXPECT_EQ(!d.remeasured().empty(), c.remeasured);
    rollback();
    EXPECT_EQ(d.runs(), before);
    d.open_session();
    EXPECT_EQ(d.set_text_runs(id(c.node), c.runs), c.status);
    close();
    EXPECT_EQ(d.runs().contains(id(c.node)), c.stored);
  }

  // An unmount forgets the node's runs; its rollback brings them back.
  const CoreLayoutDriver::Runs kept = d.runs();
  ASSERT_TRUE(kept.contains(id(4)));
  d.open_session();
  while (!d.unmount(id(4)).done) {
  }
  EXPECT_FALSE(d.runs().contains(id(4)));
  rollback();
  EXPECT_EQ(d.runs(), kept);
}

// Positions relative to the mount parent, from layout positions relative
// to the placement parent. Tree: 1 root; 2 under 1; 3 modal content under
// 2 (a root request); 4 under 2; 5 under 4, placed in 4's table structure
// or further up.
TEST_F(NodeContent, MountPositionsAreRelativeToTheMountParent) {
  tree({{2, 1, 0}, {3, 2, 13}, {4, 2, 0}, {5, 4, 0}});
  auto at = [&](std::uint32_t n, std::int32_t x, std::int32_t y,
                std::optional<std::optional<NodeKey>> placement = std::nullopt) {
    MountRecord m = *d.find_mount(id(n));
    m.x = x;
    m.y = y;
    if (placement) m.placement_parent = *placement;
    d.change_mount(id(n), m);
  };
  using P = CoreLayoutDriver::MountPosition;
  const std::int32_t min = std::numeric_limits<std::int32_t>::min();
  at(1, 5, 6);
  at(2, 30, 40);
  at(4, 1, 2);
  const NodeKey anonymous{900, 1};
  const std::optional<NodeKey> layout_of_2 = d.find_mount(id(2))->layout;
  const std::optional<NodeKey> layout_of_4 = d.find_mount(id(4))->layout;

  EXPECT_EQ(d.mount_position(id(9)), (P{0, 0}));    // never mounted
  EXPECT_EQ(d.mount_position(id(1)), (P{5, 6}));    // no mount parent
  EXPECT_EQ(d.mount_position(id(2)), (P{30, 40}));  // placed in its parent's node
  at(3, 100, 100);
  EXPECT_EQ(d.mount_position(id(3)), (P{65, 54}));  // 100 - (30 + 5), 100 - (40 + 6)
  at(3, min + 10, min + 40);
  EXPECT_EQ(d.mount_position(id(3)), (P{min, min}));  // saturating

  // In a table's anonymous box: its own position plus the box's offset.
  at(5, 3, 4, std::optional<NodeKey>(anonymous));
  d.table_registry().anonymous_tables[anonymous] = id(4);
  EXPECT_EQ(d.mount_position(id(5)), (P{3, 4}));  // no offset recorded
  d.table_registry().anonymous_positions[anonymous] = {7, 9};
  EXPECT_EQ(d.mount_position(id(5)), (P{10, 13}));
  // A box of another table is walked like any placement further up.
  d.table_registry().anonymous_tables[anonymous] = id(2);
  EXPECT_EQ(d.mount_position(id(5)), (P{3 - 1 - 30 - 5, 4 - 2 - 40 - 6}));

  // Placed under 2's node: 4 lies between, and 4 sits in that same node.
  at(5, 3, 4, layout_of_2);
  EXPECT_EQ(d.mount_position(id(5)), (P{2, 2}));
  at(5, 3, 4, layout_of_4);
  EXPECT_EQ(d.mount_position(id(5)), (P{3, 4}));
  // No placement parent under a parent without a layout node: its own.
  MountRecord four = *d.find_mount(id(4));
  four.layout.reset();
  d.change_mount(id(4), four);
  at(5, 3, 4, std::optional<NodeKey>());
  EXPECT_EQ(d.mount_position(id(5)), (P{3, 4}));
}

TEST_F(NodeContent, ATextChangeIsPlacedAgainOrMeasuredAgain) {
  ComputedStyle fixed = style;  // a fixed-size text that does not flex
  fixed.keys_1_2_11_48[0] = float_value(StyleKind::Points, 100.0f);
  fixed.keys_1_2_11_48[1] = float_value(StyleKind::Points, 20.0f);
  fixed.key_13 = 0.0f;
  d.open_session();
  ASSERT_FALSE(make(id(1), std::nullopt, 0, "", RootSize{800 * kPt, 600 * kPt}).failed);
  ASSERT_FALSE(d.create_mount(id(2), id(1), 1, fixed, "ab", std::nullopt).failed);
  ASSERT_FALSE(make(id(3), id(1), 1, "ab").failed);  // sized by its text
  ASSERT_FALSE(make(id(4), id(2), 1, "ab").failed);  // detached
  ASSERT_FALSE(d.create_mount(id(5), id(1), 1, fixed, "ab", std::nullopt).failed);
  close();
  d.open_session();
  ASSERT_EQ(d.set_text_runs(id(5), std::vector<AttributedRun>{run("ab")}), CoreStatus::Success);
  close();

  struct Case {
    std::uint32_t node;
    std::string_view text;
    bool remeasured;
    bool replaced;  // the re-place flag afterwards
  };
  const Case cases[] = {
      {2, "cd", false, true},    // a plain one-line change
      {2, "ab", false, true},    // again: still only placed
      {2, "c\nd", true, false},  // a new line feed
      {2, "", true, false},      // now empty
      {3, "cd", true, false},    // its width follows the text
      {4, "cd", false, false},   // measured with its parent
      {5, "cd", true, false},    // it had runs, which go
      {9, "cd", false, false},   // never mounted
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.node);
    const auto before = d.mounts().snapshot();
    d.open_session();
    ASSERT_EQ(d.set_text(id(c.node), c.text).done, true);
    EXPECT_EQ(!d.remeasured().empty(), c.remeasured);
    rollback();
    EXPECT_EQ(d.mounts().snapshot(), before);
    d.open_session();
    ASSERT_FALSE(d.set_text(id(c.node), c.text).failed);
    close();
    if (const MountRecord* m = d.find_mount(id(c.node))) {
      EXPECT_EQ(m->text_replace, c.replaced);
      EXPECT_EQ(m->text ? m->text->text : "", c.text);
    }
  }
  EXPECT_FALSE(d.runs().contains(id(5)));

  // The same text again is unchanged; a long one takes a call per 4,096 bytes.
  d.open_session();
  EXPECT_TRUE(d.set_text(id(3), "cd").done);
  EXPECT_TRUE(d.remeasured().empty());
  const std::string long_text(10000, 'x');
  EXPECT_FALSE(d.set_text(id(4), long_text).done);  // detached: no statistics to count
  EXPECT_FALSE(d.set_text(id(4), long_text).done);
  EXPECT_TRUE(d.set_text(id(4), long_text).done);
  EXPECT_EQ(d.find_mount(id(4))->text->text.size(), 10000u);
  close();
}

ComputedStyle with_entry(ComputedStyle s, std::uint16_t key, StyleValue v) {
  s.entries.push_back({key, v});
  std::sort(s.entries.begin(), s.entries.end(),
            [](const StyleEntry& a, const StyleEntry& b) { return a.key < b.key; });
  return s;
}

StyleValue keyword(std::uint16_t payload) {
  StyleValue v = style_value(StyleKind::Keyword);
  v.payload = payload;
  return v;
}

TEST(TextSummaries, EntriesCountOnlyWithTheirKinds) {
  const ComputedStyle plain = default_computed_style();
  EXPECT_EQ(text_summary(plain), std::nullopt);
  EXPECT_EQ(text_summary(with_entry(plain, 0x8000 | 60, length_value(3))), std::nullopt);

  struct Case {
    std::uint16_t key;
    StyleValue value;
    TextSummary expected;
  };
  auto summary = [](auto edit) {
    TextSummary t;
    edit(t);
    return t;
  };
  const Case cases[] = {
      {58, float_value(StyleKind::Number, 1.5f), summary([](TextSummary& t) { t.key_58 = 1.5f; })},
      {59, word_value(StyleKind::Integer, 3), summary([](TextSummary& t) { t.line_clamp = 3; })},
      {60, keyword(2), summary([](TextSummary& t) { t.white_space = 2; })},
      {69, keyword(1), summary([](TextSummary& t) { t.hyphens = 2; })},
      {85, keyword(1), summary([](TextSummary& t) { t.flags = 1; })},
      {86, keyword(1), summary([](TextSummary& t) { t.flags = 4; })},
      {71, keyword(1), summary([](TextSummary& t) { t.text_transform = 1; })},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(text_summary(with_entry(plain, 0x8000 | c.key, c.value)), c.expected) << c.key;
  }
  // Key 85 wins over key 86.
  EXPECT_EQ(
      text_summary(with_entry(with_entry(plain, 0x8000 | 85, keyword(1)), 0x8000 | 86, keyword(3)))
          ->flags,
      1);
}

TEST_F(NodeContent, ARestyleComparesTextSummariesOnlyWithAMeasurerFactory) {
  tree({{2, 1, 1, "ab"}});
  const ComputedStyle nowrap = with_entry(style, 0x8000 | 60, keyword(2));
  StyleValue underline = word_value(StyleKind::Integer, 1);
  const ComputedStyle decorated = with_entry(style, kEntryDecorationLines, underline);
  struct Case {
    bool factory;
    const ComputedStyle* restyle;
    bool remeasured;
  };
  const Case cases[] = {
      {false, &nowrap, false},
      {false, &decorated, true},
      {true, &nowrap, true},
      {true, &decorated, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.factory << " " << c.remeasured);
    if (c.factory) d.install_measurer_factory();
    d.open_session();
    EXPECT_FALSE(d.mount(id(2), *c.restyle, nullptr));
    EXPECT_EQ(!d.remeasured().empty(), c.remeasured);
    rollback();
  }
}

TEST_F(NodeContent, AligningAtTheBaselineMeasuresTheChildrenWhoseTextWasOnlyPlaced) {
  ComputedStyle fixed = style;
  fixed.keys_1_2_11_48[0] = float_value(StyleKind::Points, 100.0f);
  fixed.keys_1_2_11_48[1] = float_value(StyleKind::Points, 20.0f);
  fixed.key_13 = 0.0f;
  tree({{2, 1, 0}});
  d.open_session();
  ASSERT_FALSE(d.create_mount(id(3), id(2), 1, fixed, "ab", std::nullopt).failed);
  ASSERT_FALSE(d.create_mount(id(4), id(2), 1, fixed, "ab", std::nullopt).failed);
  ASSERT_FALSE(d.set_text(id(3), "cd").failed);
  close();
  ASSERT_TRUE(d.find_mount(id(3))->text_replace);
  ComputedStyle baseline = style;
  baseline.key_8 = 1;  // align-items: baseline
  d.open_session();
  EXPECT_FALSE(d.mount(id(2), baseline, nullptr));
  EXPECT_EQ(d.remeasured(), (std::vector<CoreId>{id(3)}));
  EXPECT_FALSE(d.find_mount(id(3))->text_replace);
  close();
}

}  // namespace
}  // namespace telso
