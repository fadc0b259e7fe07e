// The driver's refresh and support operations: solver choices kept in step
// with kinds and styles, the viewport, the styles that read the
// surroundings, the re-measure of measured mounts, node fragments and the
// polled flush.
#include <gtest/gtest.h>

#include "engine/core-layout/lib/core_layout_driver.h"
#include "engine/core/style_ir/style_value_kinds.h"
#include "engine/core/style_ir/style_writer.h"
#include "layout/tree/answer_log.h"
#include "layout/tree/fragment_arena.h"
#include "layout/tree/layout_store.h"
#include "layout/tree/page_store.h"
#include "layout/tree/space_interner.h"

namespace telso {
namespace {

constexpr std::int32_t kPt = 64;

CoreId id(std::uint32_t i) {
  return {i, 1};
}

struct DriverRefresh : ::testing::Test {
  using RootSize = LayoutDriver::RootSize;

  void close() {
    while (!d.close_session()) {
    }
  }
  void rollback() {
    while (!d.rollback_session()) {
    }
  }
  void make(std::uint32_t node, std::optional<std::uint32_t> parent, std::uint32_t kind,
            const ComputedStyle& s, std::optional<RootSize> size = std::nullopt) {
    ASSERT_FALSE(d.create_mount(id(node), parent ? std::optional(id(*parent)) : std::nullopt, kind,
                                s, "", size)
                     .failed);
  }
  NodeKey layout(std::uint32_t node) const { return *d.find_mount(id(node))->layout; }
  std::optional<SolverChoice> choice(std::uint32_t node) const {
    const SolverChoiceMap& m = d.solver_choices();
    auto it = m.find(layout(node));
    if (it == m.end()) return std::nullopt;
    return it->second;
  }

  ComputedStyle style = default_computed_style();
  CoreLayoutDriver d;
};

TEST_F(DriverRefresh, CompoundContentKeepsASolverChoiceJournaledWithItsPreviousValue) {
  d.open_session();
  make(1, std::nullopt, 0, style, RootSize{800 * kPt, 600 * kPt});
  make(2, 1, 7, style);
  close();
  ASSERT_TRUE(choice(2));
  EXPECT_TRUE(choice(2)->compound);  // block content of a block parent, width auto
  EXPECT_EQ(choice(2)->context_kind, 0);
  EXPECT_TRUE(choice(2)->measuring);  // sized to its content

  // Re-kinded to a text: the entry goes, journaled with its previous values.
  d.open_session();
  const std::size_t journal = d.journal_size();
  ASSERT_EQ(d.set_kind(id(2), 1), CoreStatus::Success);
  EXPECT_FALSE(choice(2));
  EXPECT_GT(d.journal_size(), journal);
  rollback();
  ASSERT_TRUE(choice(2));
  EXPECT_TRUE(choice(2)->compound);

  // The same choice again journals nothing.
  d.open_session();
  const std::size_t before = d.journal_size();
  const std::optional<SolverChoice> previous =
      d.set_solver_choice(layout(2), SolverChoice{true, 0, true});
  ASSERT_TRUE(previous);
  EXPECT_TRUE(previous->compound);
  EXPECT_EQ(d.journal_size(), before);
  close();

  // Only the measuring flag changed: journaled, and a rollback restores it.
  d.open_session();
  const std::size_t unmeasured = d.journal_size();
  d.set_solver_choice(layout(2), SolverChoice{true, 0, false});
  EXPECT_GT(d.journal_size(), unmeasured);
  rollback();
  ASSERT_TRUE(choice(2));
  EXPECT_TRUE(choice(2)->measuring);

  // The map hashes with the process's seed, the same for every driver.
  EXPECT_NE(d.solver_choices().hash_function().seed, 0u);
  EXPECT_EQ(CoreLayoutDriver().solver_choices().hash_function().seed,
            d.solver_choices().hash_function().seed);

  // Flex content is a flex context.
  ComputedStyle flex = style;
  flex.display = 1;  // flex
  d.open_session();
  make(3, 1, 7, flex);
  close();
  ASSERT_TRUE(choice(3));
  EXPECT_EQ(choice(3)->context_kind, 1);
}

TEST_F(DriverRefresh, TheViewportIsSavedOncePerTurnAndTheEnvironmentFollowsIt) {
  EnvironmentMetrics metrics;
  metrics.fold_columns = 1;
  metrics.fold_rows = 1;
  ASSERT_EQ(d.set_environment(metrics), CoreStatus::Success);
  d.open_session();
  d.set_viewport_size({320 * kPt, 480 * kPt});
  d.set_viewport_size({320 * kPt, 480 * kPt});  // the same: nothing more
  EXPECT_EQ(d.environment()->viewport_width, 320.0f);
  EXPECT_EQ(d.environment()->viewport_height, 480.0f);
  d.set_viewport_size({100 * kPt, 100 * kPt});
  rollback();
  EXPECT_EQ(d.viewport(), (Viewport{0, 0}));
  EXPECT_EQ(d.environment()->viewport_width, 0.0f);
}

// Width as 1% of the viewport width, through the style function of unit 1.
std::optional<StyleLength> viewport_percent(std::uint32_t unit, const EvaluationContext& c, bool,
                                            StyleFunctionDriver&) {
  if (unit != 1) return std::nullopt;
  return StyleLength::points(c.environment->viewport_width / 100);
}

TEST_F(DriverRefresh, FunctionStylesAreConvertedAgainWhenTheSurroundingsChange) {
  ComputedStyle sized = style;
  sized.keys_1_2_11_48[0] = word_value(StyleKind::FunctionRef, 1);
  d.open_session();
  make(1, std::nullopt, 0, style, RootSize{800 * kPt, 600 * kPt});
  close();
  // Without a root font record nothing is converted again.
  EXPECT_EQ(d.reconvert_function_styles(), CoreStatus::Success);

  d.install_root_font(viewport_percent);
  d.open_session();
  make(2, 1, 0, sized);
  close();
  auto width = [&] { return d.store().table.live(layout(2)).style->width; };
  EXPECT_TRUE(style_length_eq(width(), StyleLength::points(8)));
  EXPECT_EQ(d.next_function_style_mount(std::nullopt), id(2));
  EXPECT_EQ(d.next_function_style_mount(id(2)), std::nullopt);

  d.open_session();
  ASSERT_EQ(d.make_root(id(1), 1000 * kPt, 600 * kPt), CoreStatus::Success);
  EXPECT_TRUE(style_length_eq(width(), StyleLength::points(10)));
  rollback();
  EXPECT_TRUE(style_length_eq(width(), StyleLength::points(8)));
}

TEST_F(DriverRefresh, RefreshMeasuresTheMountsThatFollowTextMeasurement) {
  d.open_session();
  make(1, std::nullopt, 0, style, RootSize{800 * kPt, 600 * kPt});
  const std::uint32_t kinds[] = {1, 2, 3, 4, 5, 8, 12, 14, 27, 34};
  std::uint32_t next = 10;
  for (std::uint32_t kind : kinds) make(next++, 1, kind, style);
  make(30, 10, 1, style);  // detached text under text
  close();

  std::vector<std::uint32_t> yielded;
  for (auto at = d.next_measured_mount(std::nullopt); at; at = d.next_measured_mount(at->node)) {
    EXPECT_EQ(at->layout, layout(at->node.index));
    yielded.push_back(at->kind);
  }
  EXPECT_EQ(yielded, (std::vector<std::uint32_t>{1, 2, 3, 4, 5, 27, 34}));

  d.open_session();
  d.refresh_mounts();
  EXPECT_EQ(d.remeasured().size(), 7u);
  rollback();
  // With the button mode on a button is queued instead.
  d.set_button_mode(true);
  d.open_session();
  d.refresh_mounts();
  EXPECT_EQ(d.remeasured().size(), 6u);
  EXPECT_TRUE(d.buttons().contains(id(12)));
  close();
}

// The walks follow the mount table's storage: pages of 256 packed keys
// (generation high) in the order they were made, an emptied page replaced
// by the last one; not the keys' order.
TEST_F(DriverRefresh, WalksFollowTheMountTablesPagesAcrossGenerations) {
  ComputedStyle sized = style;
  sized.keys_1_2_11_48[0] = word_value(StyleKind::FunctionRef, 1);
  d.install_root_font(viewport_percent);
  const CoreId root{1, 0};
  const CoreId a{5, 2};    // page 2 << 24
  const CoreId b{300, 0};  // page 1
  const CoreId c{7, 0};    // page 0, beside the root
  const CoreId e{6, 1};    // page 1 << 24
  d.open_session();
  ASSERT_FALSE(d.create_mount(root, std::nullopt, 0, style, "", RootSize{800 * kPt, 600 * kPt})
                   .failed);
  for (CoreId n : {a, b, c, e}) ASSERT_FALSE(d.create_mount(n, root, 2, sized, "", {}).failed);
  close();
  EXPECT_EQ(d.mounts().page_count(), 4u);

  const auto walks = [&] {
    std::vector<CoreId> measured;
    for (auto at = d.next_measured_mount(std::nullopt); at; at = d.next_measured_mount(at->node))
      measured.push_back(at->node);
    std::vector<CoreId> functions;
    for (auto at = d.next_function_style_mount(std::nullopt); at;
         at = d.next_function_style_mount(at))
      functions.push_back(*at);
    EXPECT_EQ(functions, measured);
    d.open_session();
    d.refresh_mounts();
    EXPECT_EQ(d.remeasured(), measured);
    EXPECT_EQ(d.reconvert_function_styles(), CoreStatus::Success);
    rollback();
    return measured;
  };
  EXPECT_EQ(walks(), (std::vector<CoreId>{c, a, b, e}));

  // Emptying a's page moves the last page (e's) into its storage.
  d.open_session();
  while (!d.unmount(a).done) {
  }
  close();
  EXPECT_EQ(d.mounts().page_count(), 3u);
  EXPECT_EQ(walks(), (std::vector<CoreId>{c, e, b}));

  // A rolled-back removal puts the record back on a page made anew, last.
  d.open_session();
  while (!d.unmount(c).done) {
  }
  while (!d.unmount(root).done) {
  }
  EXPECT_EQ(d.mounts().page_count(), 2u);
  rollback();
  EXPECT_EQ(d.mounts().page_count(), 3u);
  EXPECT_EQ(walks(), (std::vector<CoreId>{b, e, c}));
}

TEST_F(DriverRefresh, FragmentsOfNodesWithoutALayoutResultAreEmpty) {
  d.open_session();
  make(1, std::nullopt, 0, style, RootSize{800 * kPt, 600 * kPt});
  make(2, 1, 10, style);  // detached
  close();
  for (std::uint32_t n : {1u, 2u, 9u}) {
    const FragmentRecord f = d.fragment_of(id(n));
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(f.lengths[i], 0);
      EXPECT_FALSE(f.insets[i]);
    }
  }
}

TEST_F(DriverRefresh, AFragmentAnswersItsSizesAtLeastZeroWithTheScrollInsets) {
  d.open_session();
  make(1, std::nullopt, 0, style, RootSize{800 * kPt, 600 * kPt});
  close();
  LayoutStore& s = d.store();
  Fragment f;
  f.space = d.default_space();
  f.node = layout(1);
  f.width = 100 * kPt;
  f.height = -5;
  f.overflow.width = 120 * kPt;
  f.overflow.height = 30 * kPt;
  s.logs.log(layout(1)).own_fragment = commit_fragment(*s.pages, std::move(f));
  ScrollInsetSides insets;
  insets.sides[2] = {1, 8 * kPt};
  d.writable_observations().scroll_insets[id(1)] = insets;
  const FragmentRecord r = d.fragment_of(id(1));
  EXPECT_EQ(r.lengths[0], 100 * kPt);
  EXPECT_EQ(r.lengths[1], 0);  // below 0 answers 0
  EXPECT_EQ(r.lengths[2], 120 * kPt);
  EXPECT_EQ(r.lengths[3], 30 * kPt);
  EXPECT_FALSE(r.insets[0]);
  EXPECT_EQ(r.insets[2], 8 * kPt);
}

TEST_F(DriverRefresh, TheSpaceHeadIsTheFragmentsPercentageBases) {
  LayoutStore& s = d.store();
  Space space = default_space();
  space.inline_basis = 320 * kPt;
  const SpaceId sid = intern_space_retaining(*s.pages, space, hash_space(space));
  Fragment f;
  f.space = sid;
  f.width = -5;
  const FragmentId fid = commit_fragment(*s.pages, std::move(f));
  const CoreLayoutDriver::SpaceHead head = d.fragment_space_head(fid);
  EXPECT_EQ(head.inline_basis, 320 * kPt);
  EXPECT_EQ(head.block_basis, std::nullopt);
}

struct NullSink final : LayoutSink {
  CoreStatus report(const NodeLayoutRecord&) override { return CoreStatus::Success; }
};

TEST(AsyncFlushDeath, AFinishedFlushPolledAgainStops) {
  CoreLayoutDriver d;
  NullSink sink;
  TypographyCell cell;
  std::unique_ptr<FlushTask> task = d.flush_async(cell, sink);
  auto* flush = static_cast<AsyncFlush*>(task.get());
  struct CountingWaker final : FlushWaker {
    void wake() override { ++wakes; }
    int wakes = 0;
  } waker;
  EXPECT_EQ(flush->state(), AsyncFlush::State::NotStarted);
  ASSERT_TRUE(task->poll(waker));
  EXPECT_EQ(flush->state(), AsyncFlush::State::Finished);
  EXPECT_EQ(waker.wakes, 0);  // done at the first poll: nothing to wake
  EXPECT_DEATH(task->poll(waker), "a finished flush is not polled again");
}

TEST(DriverRefreshDeath, TheSpaceHeadNeedsTheSession) {
  auto driver = std::make_unique<CoreLayoutDriver>();
  CoreLayoutDriver* d = driver.get();
  auto retired = std::move(*driver).into_retired();
  EXPECT_DEATH(d->fragment_space_head(1), "open layout session");
}

}  // namespace
}  // namespace telso
