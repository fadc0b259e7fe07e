// Text mounts as text nodes, while an inline typography record is attached:
// the text, text style record and decoration tag on the node, one child text
// node per attributed run, and every edit of a turn undone by its rollback.
// Laying the nodes out needs an inline solver; these tests check the tree.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/core-layout/inline/inline_typography.h"
#include "engine/core-layout/leaf/text_style_build.h"
#include "engine/core-layout/lib/core_layout_driver.h"
#include "engine/core/style_ir/style_value_kinds.h"
#include "engine/core/style_ir/style_writer.h"

namespace telso {
namespace {

constexpr std::int32_t kPt = 64;
constexpr CoreId kRoot{1, 1};
constexpr CoreId kText{2, 1};

ComputedStyle with_entry(ComputedStyle s, std::uint16_t key, std::uint16_t keyword) {
  StyleValue v = style_value(StyleKind::Keyword);
  v.payload = keyword;
  s.entries.push_back({key, v});
  std::sort(s.entries.begin(), s.entries.end(),
            [](const StyleEntry& a, const StyleEntry& b) { return a.key < b.key; });
  return s;
}

AttributedRun run(std::string text, float size, std::uint16_t weight = 0) {
  AttributedRun r;
  r.text = std::move(text);
  r.font_size = size;
  r.font_weight = weight;
  return r;
}

// What the tree holds for the text mount: its node's text, tag and record,
// and each run child's text and record, with the record's list of them.
struct TextShape {
  std::string text;
  std::uint32_t tag = 0;
  float font_size = 0;
  std::uint16_t font_weight = 0;
  std::int32_t line_height = 0;
  struct Child {
    std::string text;
    float font_size = 0;
    std::uint16_t font_weight = 0;
    std::int32_t line_height = 0;
    friend bool operator==(const Child&, const Child&) = default;
  };
  std::vector<Child> children;
  std::vector<NodeKey> listed;
  std::size_t live_nodes = 0;
  friend bool operator==(const TextShape&, const TextShape&) = default;
};

struct TextNodes : ::testing::Test {
  TextNodes() {
    d.attach_inline_typography(record);
    d.open_session();
    EXPECT_FALSE(d.create_mount(kRoot, std::nullopt, 0, style, "",
                                LayoutDriver::RootSize{400 * kPt, 300 * kPt})
                     .failed);
    close();
  }
  void close() {
    while (!d.close_session()) {
    }
  }
  void rollback() {
    while (!d.rollback_session()) {
    }
  }
  static std::string text_of(const LayoutNode& n) { return n.text ? n.text->bytes : ""; }
  std::size_t live_nodes() {
    std::size_t live = 0;
    for (const auto& slot : d.store().table.nodes) live += slot.node != nullptr;
    return live;
  }
  TextShape shape() {
    TextShape s;
    s.live_nodes = live_nodes();
    const MountRecord* m = d.find_mount(kText);
    if (!m || !m->layout) return s;
    const LayoutNode& n = d.store().table.live(*m->layout);
    s.text = text_of(n);
    s.tag = n.tag;
    s.font_size = n.leaf->font_size;
    s.font_weight = n.leaf->font_weight;
    s.line_height = n.leaf->line_height;
    for (NodeKey c : n.children) {
      const LayoutNode& child = d.store().table.live(c);
      EXPECT_EQ(child.parent, *m->layout);
      s.children.push_back({text_of(child), child.leaf->font_size, child.leaf->font_weight,
                            child.leaf->line_height});
    }
    if (auto it = record->run_children.find(kText); it != record->run_children.end())
      s.listed = it->second;
    EXPECT_EQ(s.listed, n.children);  // the record lists exactly the children
    return s;
  }

  ComputedStyle style = default_computed_style();
  CoreLayoutDriver d;
  std::shared_ptr<InlineTypography> record = std::make_shared<InlineTypography>();
};

using Child = TextShape::Child;

// Turns of edits on one text mount: each is done in a turn that is rolled
// back (the tree and the record come back as they were), then done again
// and kept, and the tree checked.
TEST_F(TextNodes, RunChildrenFollowTheEditsAndTheirRollbacks) {
  ComputedStyle bold = style;
  bold.font_weight = 700;
  ComputedStyle upper = with_entry(style, 0x8000 | 71, 1);  // text-transform uppercase
  ComputedStyle underlined = with_entry(upper, 0x8000 | 62, 1);
  const float f = text_style_build(style, 1).font_size;
  const std::int32_t lh = text_style_build(style, 1).line_height;

  struct Edit {
    const char* name;
    std::function<void(CoreLayoutDriver&)> apply;
    std::string text;
    std::uint32_t tag;
    std::uint16_t weight;
    std::vector<Child> children;
  };
  const std::vector<Edit> edits = {
      {"created plain",
       [&](CoreLayoutDriver& d) {
         EXPECT_FALSE(d.create_mount(kText, kRoot, 1, style, "hello", std::nullopt).failed);
       },
       "hello", 0, 400, {}},
      {"three runs",
       [&](CoreLayoutDriver& d) {
         EXPECT_EQ(d.set_text_runs(kText, std::vector{run("ab", 10), run("cd", 20, 600),
                                                      run("ef", 30)}),
                   CoreStatus::Success);
       },
       "", 0, 400, {{"ab", 10, 400, lh}, {"cd", 20, 600, lh}, {"ef", 30, 400, lh}}},
      {"two runs replace the three",
       [&](CoreLayoutDriver& d) {
         EXPECT_EQ(d.set_text_runs(kText, std::vector{run("gh", 12), run("ij", 14)}),
                   CoreStatus::Success);
       },
       "", 0, 400, {{"gh", 12, 400, lh}, {"ij", 14, 400, lh}}},
      {"a restyle recomputes the children's records",
       [&](CoreLayoutDriver& d) { EXPECT_FALSE(d.mount(kText, bold, nullptr)); },
       "", 0, 700, {{"gh", 12, 700, lh}, {"ij", 14, 700, lh}}},
      {"uppercase runs",
       [&](CoreLayoutDriver& d) {
         EXPECT_FALSE(d.mount(kText, upper, nullptr));
         EXPECT_EQ(d.set_text_runs(kText, std::vector{run("kl", 12)}), CoreStatus::Success);
       },
       "", 0, 400, {{"KL", 12, 400, lh}}},
      {"a new text drops the runs and their children",
       [&](CoreLayoutDriver& d) { EXPECT_TRUE(d.set_text(kText, "new text").done); },
       "NEW TEXT", 0, 400, {}},
      {"decoration is the tag",
       [&](CoreLayoutDriver& d) { EXPECT_FALSE(d.mount(kText, underlined, nullptr)); },
       "NEW TEXT", 1, 400, {}},
      {"runs again, then cleared",
       [&](CoreLayoutDriver& d) {
         EXPECT_EQ(d.set_text_runs(kText, std::vector{run("mn", 9), run("op", 9)}),
                   CoreStatus::Success);
         EXPECT_EQ(d.set_text_runs(kText, std::nullopt), CoreStatus::Success);
       },
       "NEW TEXT", 1, 400, {}},
  };
  std::size_t live_before = live_nodes();
  for (const Edit& e : edits) {
    SCOPED_TRACE(e.name);
    const TextShape before = shape();
    d.open_session();
    e.apply(d);
    rollback();
    EXPECT_EQ(shape(), before);
    d.open_session();
    e.apply(d);
    close();
    const TextShape after = shape();
    EXPECT_EQ(after.text, e.text);
    EXPECT_EQ(after.tag, e.tag);
    EXPECT_EQ(after.font_size, f);
    EXPECT_EQ(after.font_weight, e.weight);
    EXPECT_EQ(after.children, e.children);
    // The text node itself, once made, and its run children: nothing else.
    if (&e == &edits.front()) live_before += 1;
    EXPECT_EQ(after.live_nodes, live_before + e.children.size());
  }

  // Unmounting removes the children with the node and forgets them.
  d.open_session();
  ASSERT_EQ(d.set_text_runs(kText, std::vector{run("qr", 9)}), CoreStatus::Success);
  while (!d.unmount(kText).done) {
  }
  close();
  EXPECT_FALSE(record->run_children.contains(kText));
  EXPECT_EQ(live_nodes(), live_before - 1);
}

TEST_F(TextNodes, ARunChildsRecordOverridesItsParentsWhereTheRunSaysSo) {
  LeafRecord parent = text_style_build(style, 1);
  parent.line_height_absolute = 0;
  parent.line_height = 4;
  parent.font_family = 77;
  parent.number_length = 5;
  struct Case {
    const char* name;
    AttributedRun run;
    std::uint32_t absolute;
    std::int32_t line_height;
    std::int32_t family;
    float size;
    std::uint16_t weight;
    std::int32_t number_length;
  };
  const auto with = [](auto change) {
    AttributedRun r = run("x", 12);
    change(r);
    return r;
  };
  const Case cases[] = {
      {"size only", run("x", 12), 0, 4, 77, 12, 400, 5},
      {"line height", with([](AttributedRun& r) { r.line_height = 18.5f; }), 1, 1184, 77, 12, 400,
       5},
      {"zero line height keeps the parent's", with([](AttributedRun& r) { r.line_height = 0.0f; }),
       0, 4, 77, 12, 400, 5},
      {"monospace family", with([](AttributedRun& r) { r.font_family = 6; }), 0, 4,
       font_family_code(6, 0), 12, 400, 5},
      {"index 0 with its flag", with([](AttributedRun& r) { r.family_flags = 1; }), 0, 4,
       font_family_code(0, 1), 12, 400, 5},
      {"weight", with([](AttributedRun& r) { r.font_weight = 300; }), 0, 4, 77, 12, 300, 5},
      {"key 58 length", with([](AttributedRun& r) { r.key_58 = 1.5f; }), 0, 4, 77, 12, 400, 96},
      {"huge key 58 saturates", with([](AttributedRun& r) { r.key_58 = 1e30f; }), 0, 4, 77, 12,
       400, 2147483647},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LeafRecord r = run_metrics(c.run, parent);
    EXPECT_EQ(r.line_height_absolute, c.absolute);
    EXPECT_EQ(r.line_height, c.line_height);
    EXPECT_EQ(r.font_family, c.family);
    EXPECT_EQ(r.font_size, c.size);
    EXPECT_EQ(r.em_size, c.size);
    EXPECT_EQ(r.font_weight, c.weight);
    EXPECT_EQ(r.number_length, c.number_length);
    EXPECT_EQ(r.text_mode, parent.text_mode);
  }
}

// With the record a text is no measured leaf: no measurer, no statistics,
// no re-measure on a state change or a refresh; a text input holds no text
// itself but takes run children.
TEST_F(TextNodes, TextNodesAreNotMeasuredAndTextInputsHoldNoText) {
  d.open_session();
  ASSERT_FALSE(d.create_mount(kText, kRoot, 1, style, "two\nlines", std::nullopt).failed);
  ASSERT_FALSE(d.create_mount({3, 1}, kRoot, 4, style, "typed", std::nullopt).failed);
  ASSERT_FALSE(d.create_mount({4, 1}, kRoot, 2, style, "", std::nullopt).failed);
  close();
  const MountRecord* text = d.find_mount(kText);
  EXPECT_FALSE(d.store().table.live(*text->layout).has_measurer);
  EXPECT_TRUE(text->text->lines.empty());
  EXPECT_EQ(text_of(d.store().table.live(*text->layout)), "two\nlines");
  const NodeKey input = *d.find_mount({3, 1})->layout;
  EXPECT_EQ(text_of(d.store().table.live(input)), "");

  d.open_session();
  EXPECT_FALSE(d.set_mount_state(kText, 1));
  d.refresh_mounts();
  EXPECT_EQ(d.remeasured(), (std::vector<CoreId>{{4, 1}}));  // only the field
  ASSERT_EQ(d.set_text_runs({3, 1}, std::vector{run("a", 10), run("b", 11)}),
            CoreStatus::Success);
  close();
  const LayoutNode& field = d.store().table.live(input);
  ASSERT_EQ(field.children.size(), 2u);
  EXPECT_EQ(text_of(d.store().table.live(field.children[1])), "b");
  EXPECT_EQ(field.tag, 0u);
}

}  // namespace
}  // namespace telso

namespace telso {
namespace {

// Lays out as the store's block solver does, and gives the named node's
// fragment the text-lines id the test sets.
class LinesIdSolver final : public Solver {
 public:
  LinesIdSolver(std::unique_ptr<Solver> inner,
                std::function<std::optional<std::uint32_t>(NodeKey)> id)
      : inner_(std::move(inner)), id_(std::move(id)) {}
  void record_reuse(const ReuseSink& s) override { inner_->record_reuse(s); }
  bool resume_from(const ResumeRequest&) override { return false; }
  bool reset_for_pool() override { return false; }
  bool reconfigure(const SolverQuestion&) override { return false; }
  ShortcutAnswer shortcut(const SolverQuestion&, SolverContext&, StepBudget&) override {
    return {};
  }
  SolverAnswer step(SolverContext& context, StepBudget& budget) override {
    context.inline_item = id_(context.node);
    return inner_->step(context, budget);
  }

 private:
  std::unique_ptr<Solver> inner_;
  std::function<std::optional<std::uint32_t>(NodeKey)> id_;
};

// The fragments' ids name no real lines here.
struct IgnoredItems final : ExternalItemHook {
  void retain_item(std::uint32_t) override {}
  void release_item(std::uint32_t) override {}
};

struct NullSink final : LayoutSink {
  CoreStatus report(const NodeLayoutRecord&) override { return CoreStatus::Success; }
};

// The flush writes the text node's lines id into the record: a rolled-back
// turn leaves the record's map as it was before the turn, a kept one holds
// the new id (or none when the layout gave none).
TEST_F(TextNodes, TheFlushsLinesIdsAreRolledBackWithTheTurn) {
  constexpr CoreId kOther{9, 1};
  std::optional<std::uint32_t> next_id;
  d.open_session();
  ASSERT_FALSE(d.create_mount(kText, kRoot, 1, style, "", std::nullopt).failed);
  close();
  const NodeKey text_key = *d.find_mount(kText)->layout;
  SolverConstructor& block = d.store().links.constructors[0];
  block = [own = block, text_key, &next_id](
              const SolverQuestion& q) -> support::Result<std::unique_ptr<Solver>, LayoutRefusal> {
    auto made = own(q);
    if (!made) return made;
    return std::unique_ptr<Solver>(std::make_unique<LinesIdSolver>(
        std::move(made).value(),
        [text_key, &next_id](NodeKey n) { return n == text_key ? next_id : std::nullopt; }));
  };
  d.store().pages->borrow_mut()->item_hook = std::make_unique<IgnoredItems>();
  record->lines_ids[kOther] = 5;

  struct Turn {
    std::optional<std::uint32_t> id;  // what the layout gives the text node
    float width;                      // the text node's new width (a relayout)
    bool keep;
  };
  const Turn turns[] = {
      {7, 100, false},           {7, 110, true},  {9, 120, false}, {std::nullopt, 130, false},
      {std::nullopt, 140, true}, {4, 150, false}, {4, 160, true},
  };
  NullSink sink;
  TypographyCell cell;
  for (const Turn& t : turns) {
    SCOPED_TRACE(t.width);
    const InlineTypography::LinesIds before = record->lines_ids;
    next_id = t.id;
    d.open_session();
    ComputedStyle sized = style;
    const StyleValue w{static_cast<std::uint8_t>(StyleKind::Length), 0, 0,
                       static_cast<std::uint32_t>(static_cast<std::int32_t>(t.width * kPt)), 0};
    ASSERT_EQ(set_computed_property(sized, 1, w, 16.0f), CoreStatus::Success);
    EXPECT_FALSE(d.mount(kText, sized, nullptr));
    const FlushResult r = d.flush(cell, sink);
    ASSERT_EQ(r.failed, 0) << int(r.status);
    InlineTypography::LinesIds expected = before;
    if (t.id)
      expected[kText] = *t.id;
    else
      expected.erase(kText);
    EXPECT_EQ(record->lines_ids, expected);  // written by the flush
    if (t.keep) {
      close();
    } else {
      rollback();
      expected = before;
    }
    EXPECT_EQ(record->lines_ids, expected);
  }
}

}  // namespace
}  // namespace telso
