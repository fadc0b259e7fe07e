// A node's text, attributed runs and place in the layout tree, as the
// driver keeps them: each change checked, stored, measured again where
// measurement reads it, and rolled back with its turn.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "engine/core-layout/lib/core_layout_driver.h"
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

}  // namespace
}  // namespace telso
