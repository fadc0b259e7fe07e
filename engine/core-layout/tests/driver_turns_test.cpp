// Layout turns: bounded close and rollback, exact rollback of every kind of
// change, retirement of suspended jobs, retired sessions and stores.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/core-layout/lib/core_layout_driver.h"
#include "engine/core/computed_style.h"
#include "engine/core/style_ir/style_writer.h"
#include "layout/tree/layout_pass.h"

namespace telso {
namespace {

constexpr CoreId kNodes[] = {{1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}};

// Everything a turn may change, as the driver answers it.
struct Snapshot {
  std::vector<std::optional<MountRecord>> mounts;
  std::vector<CoreId> roots;
  std::vector<CoreId> flush_set;
  std::vector<std::pair<NodeKey, SolverChoice>> choices;
  Viewport viewport;
  SafeAreaInsets safe_area;
  std::optional<EnvironmentMetrics> environment;
  std::uint32_t root_size = 0;
  float root_points = 0;
  std::vector<CoreId> covered;
  std::vector<std::pair<CoreId, SideRecord>> sides;
  std::uint64_t store_nodes = 0;

  static Snapshot of(CoreLayoutDriver& d) {
    Snapshot s;
    for (CoreId n : kNodes) {
      const MountRecord* m = d.find_mount(n);
      s.mounts.push_back(m ? std::optional<MountRecord>(*m) : std::nullopt);
    }
    s.roots = d.roots();
    s.flush_set.assign(d.flush_set().begin(), d.flush_set().end());
    for (const auto& [k, v] : d.solver_choices()) s.choices.emplace_back(k, v);
    std::sort(s.choices.begin(), s.choices.end(),
              [](const auto& a, const auto& b) { return a.first.index < b.first.index; });
    s.viewport = d.viewport();
    s.safe_area = d.safe_area_insets();
    s.environment = d.environment();
    if (d.root_font()) {
      s.root_size = d.root_font()->size;
      s.root_points = d.root_font()->points;
    }
    s.covered.assign(d.covered().begin(), d.covered().end());
    if (d.observations())
      for (const auto& [k, v] : d.observations()->sides) s.sides.emplace_back(k, v);
    for (const auto& slot : d.store().table.nodes) s.store_nodes += slot.node != nullptr;
    return s;
  }
};

void expect_same(const Snapshot& a, const Snapshot& b) {
  EXPECT_EQ(a.mounts, b.mounts);
  EXPECT_EQ(a.roots, b.roots);
  EXPECT_EQ(a.flush_set, b.flush_set);
  ASSERT_EQ(a.choices.size(), b.choices.size());
  for (std::size_t i = 0; i < a.choices.size(); ++i) {
    EXPECT_EQ(a.choices[i].first, b.choices[i].first);
    EXPECT_EQ(a.choices[i].second.context_kind, b.choices[i].second.context_kind);
  }
  EXPECT_EQ(a.viewport, b.viewport);
  EXPECT_EQ(a.safe_area, b.safe_area);
  EXPECT_EQ(a.environment.has_value(), b.environment.has_value());
  if (a.environment && b.environment) {
    EXPECT_EQ(a.environment->keyboard_height, b.environment->keyboard_height);
  }
  EXPECT_EQ(a.root_size, b.root_size);
  EXPECT_EQ(a.root_points, b.root_points);
  EXPECT_EQ(a.covered, b.covered);
  EXPECT_EQ(a.sides, b.sides);
  EXPECT_EQ(a.store_nodes, b.store_nodes);
}

struct TurnTest : ::testing::Test {
  TurnTest() {
    driver.install_root_font([](std::uint32_t, const EvaluationContext&, bool,
                                StyleFunctionDriver&) { return std::nullopt; });
    // A session the turn starts from: two mounts, a root, a choice.
    driver.open_session();
    mount(kNodes[0], std::nullopt);
    mount(kNodes[1], kNodes[0]);
    driver.set_solver_choice({40, 1}, SolverChoice{true, 1});
    closes();
  }
  void mount(CoreId node, std::optional<CoreId> parent) {
    const StepAnswer a =
        driver.create_mount(node, parent, 3, style, "", LayoutDriver::RootSize{64 * 320, 64 * 480});
    ASSERT_FALSE(a.failed);
  }
  int closes() {
    int calls = 1;
    while (!driver.close_session()) ++calls;
    return calls;
  }
  std::pair<int, std::uint64_t> rollbacks() {
    int calls = 1;
    std::optional<std::uint64_t> count;
    while (!(count = driver.rollback_session())) ++calls;
    return {calls, *count};
  }
  // One change of every kind the driver keeps.
  void change_everything() {
    mount(kNodes[2], std::nullopt);
    mount(kNodes[3], kNodes[2]);
    ASSERT_FALSE(driver.unmount(kNodes[1]).failed);
    ASSERT_EQ(driver.make_root(kNodes[3], 64 * 100, 64 * 50), CoreStatus::Success);
    driver.add_to_flush_set(kNodes[0]);
    driver.set_solver_choice({40, 1}, std::nullopt);
    driver.set_solver_choice({41, 1}, SolverChoice{false, 2});
    const std::int32_t insets[4] = {64 * 20, 0, 64 * 34, 0};
    ASSERT_EQ(driver.set_safe_area_insets(insets), CoreStatus::Success);
    EnvironmentMetrics env = *driver.environment();
    env.keyboard_height = 300;
    ASSERT_EQ(driver.set_environment(env), CoreStatus::Success);
    ASSERT_TRUE(driver.set_root_font(1280, 0).done);
    ASSERT_EQ(driver.set_membership(kNodes[0], true), CoreStatus::Success);
    InsetContainerRecord container;
    driver.set_side_record(kNodes[0], container, SideRecord{1, 1, 2});
    // And the layout store's own change.
    insert_node_with_style(driver.store(), std::nullopt, LayoutStyle{});
  }

  ComputedStyle style = default_computed_style();
  CoreLayoutDriver driver;
};

TEST_F(TurnTest, ATurnWithoutChangesClosesAndRollsBackInOneCall) {
  driver.open_session();
  EXPECT_TRUE(driver.in_turn());
  EXPECT_EQ(closes(), 1);
  EXPECT_FALSE(driver.in_turn());
  driver.open_session();
  EXPECT_EQ(rollbacks(), (std::pair<int, std::uint64_t>{1, 0}));
}

TEST_F(TurnTest, RollbackPutsBackEveryChangeAndCountsTheUndoneSteps) {
  const Snapshot before = Snapshot::of(driver);
  driver.open_session();
  change_everything();
  const std::uint64_t store_steps = driver.store().undo_log.size();
  const std::uint64_t journal = driver.journal_size();
  EXPECT_GT(store_steps, 0u);
  EXPECT_EQ(rollbacks().second, store_steps + journal);
  expect_same(Snapshot::of(driver), before);
  EXPECT_EQ(driver.find_mount(kNodes[2]), nullptr);  // created in the turn, gone
}

TEST_F(TurnTest, CloseKeepsEveryChange) {
  driver.open_session();
  change_everything();
  const Snapshot changed = Snapshot::of(driver);
  closes();
  expect_same(Snapshot::of(driver), changed);
  EXPECT_EQ(driver.viewport(), (Viewport{64 * 100, 64 * 50}));
  EXPECT_EQ(driver.root_font()->size, 1280u);
  // Nothing of the closed turn is restored by the next rollback.
  driver.open_session();
  rollbacks();
  expect_same(Snapshot::of(driver), changed);
}

TEST_F(TurnTest, CloseAndRollbackHandleAtMost32JournalEntriesPerCall) {
  const struct {
    int entries;
    int calls;
  } cases[] = {{1, 2}, {32, 2}, {33, 3}, {100, 5}};
  for (const auto& c : cases) {
    for (const bool close : {true, false}) {
      SCOPED_TRACE(testing::Message() << c.entries << (close ? " closed" : " rolled back"));
      driver.open_session();
      for (int i = 0; i < c.entries; ++i) driver.add_root({100u + i, 1});
      ASSERT_EQ(driver.journal_size(), static_cast<std::size_t>(c.entries));
      if (close) {
        // The first call finishes the store's clean-up, each later one
        // frees 32 entries.
        EXPECT_EQ(closes(), c.calls);
        for (int i = 0; i < c.entries; ++i) driver.remove_root({100u + i, 1});
      } else {
        EXPECT_EQ(rollbacks(), (std::pair<int, std::uint64_t>{c.calls, c.entries}));
      }
    }
  }
}

TEST_F(TurnTest, OpeningRetiresASuspendedJobAndTheCountSaturates) {
  LayoutStore& store = driver.store();
  store.retired_pass_count = 0xFFFF'FFFEu;
  for (int i = 0; i < 3; ++i) {
    store.current_pass = std::make_unique<LayoutPass>();
    driver.open_session();
    EXPECT_EQ(store.current_pass, nullptr);
    closes();
  }
  EXPECT_EQ(store.retired_pass_count, 0xFFFF'FFFFu);
}

TEST_F(TurnTest, SideRecordsCopyTheStoreAwayFromTheTurnStart) {
  driver.open_session();
  driver.set_side_record(kNodes[0], InsetContainerRecord{}, SideRecord{3, 0, 4});
  const ObservationStore* first = driver.observations();
  closes();
  driver.open_session();
  driver.set_side_record(kNodes[0], InsetContainerRecord{}, SideRecord{});  // tag 2 removes
  EXPECT_NE(driver.observations(), first);
  EXPECT_TRUE(driver.observations()->sides.empty());
  rollbacks();
  EXPECT_EQ(driver.observations(), first);
  EXPECT_EQ(driver.observations()->sides.at(kNodes[0]), (SideRecord{3, 0, 4}));
}

TEST(RetiredSession, StepsUntilItsStoresAreGone) {
  auto driver = std::make_unique<CoreLayoutDriver>();
  driver->retire_store(std::make_unique<LayoutStore>());
  auto retired = std::move(*driver).into_retired();
  driver.reset();
  // Each of the two stores takes a preparing unit and a releasing one.
  int steps = 1;
  while (!retired->step()) ++steps;
  EXPECT_EQ(steps, 4);
  EXPECT_TRUE(retired->step());
}

// A retired driver releases its mount records one per step, the first
// step included, then the pages of a layout key table of more than eight
// pages one per step (a smaller one is dropped at once), before its stores;
// `finish` takes the rest at once. The mounts span several pages and
// generations.
TEST(RetiredSession, ReleasesItsMountsOnePerStep) {
  struct Case {
    std::uint32_t mounts;
    bool finish;
  };
  for (const Case c : {Case{1, false}, Case{300, false}, Case{1000, false}, Case{1000, true},
                       Case{2047, false}, Case{2048, false}, Case{2400, true}}) {
    SCOPED_TRACE(c.mounts);
    auto driver = std::make_unique<CoreLayoutDriver>();
    driver->open_session();
    const CoreId root{0, 1};
    ASSERT_FALSE(driver
                     ->create_mount(root, std::nullopt, 0, default_computed_style(), "",
                                    LayoutDriver::RootSize{100, 100})
                     .failed);
    for (std::uint32_t i = 1; i < c.mounts; ++i)
      ASSERT_FALSE(
          driver->create_mount({i, 1 + i % 3}, root, 0, default_computed_style(), "", std::nullopt)
              .failed);
    while (!driver->close_session()) {
    }
    std::unique_ptr<RetiredLayoutSession> retired = std::move(*driver).into_retired();
    driver.reset();
    const auto* left = dynamic_cast<const RetiredCoreSession*>(retired.get());
    ASSERT_NE(left, nullptr);
    EXPECT_EQ(left->mounts_left(), c.mounts);
    // One layout node a mount and the root's wrapper, 256 keys a page: a
    // table of eight pages (2,047 mounts) is dropped at once.
    const std::uint64_t nodes = c.mounts + 1;
    const std::uint64_t pages = nodes > 8 * 256 ? (nodes + 255) / 256 : 0;
    EXPECT_EQ(left->key_pages_left(), pages);
    if (c.finish) {
      EXPECT_FALSE(retired->finish());
      EXPECT_EQ(left->mounts_left(), 0u);
      EXPECT_EQ(left->key_pages_left(), 0u);
      EXPECT_TRUE(retired->step());
      continue;
    }
    for (std::size_t n = c.mounts; n > 0; --n) {
      EXPECT_FALSE(retired->step());
      EXPECT_EQ(left->mounts_left(), n - 1);
      EXPECT_EQ(left->key_pages_left(), pages);
    }
    for (std::uint64_t n = pages; n > 0; --n) {
      EXPECT_FALSE(retired->step());
      EXPECT_EQ(left->key_pages_left(), n - 1);
    }
    int steps = 1;
    while (!retired->step()) ++steps;
    EXPECT_LE(steps, 64);  // the store's teardown, in bounded steps of its own
    EXPECT_TRUE(retired->step());
  }
}

TEST(StoreRetirement, DrainsOldestFirstWithinTheBudget) {
  StoreRetirementQueue queue;
  LayoutBudget none{0, 0};
  EXPECT_TRUE(queue.drain(none));  // nothing queued: no budget needed

  auto first = std::make_unique<LayoutStore>();
  auto second = std::make_unique<LayoutStore>();
  // The older store holds a suspended pass: preparing it and tearing the
  // pass down take a unit each.
  first->current_pass = std::make_unique<LayoutPass>();
  queue.push(std::move(first));
  queue.push(std::move(second));
  LayoutBudget one{1, 0};
  EXPECT_FALSE(queue.drain(one));
  EXPECT_EQ(one.used, 1u);
  EXPECT_EQ(queue.size(), 2u);
  LayoutBudget two{2, 0};
  EXPECT_FALSE(queue.drain(two));
  // The older store is gone (its pass took the second unit) and the newer
  // one prepared.
  EXPECT_EQ(queue.size(), 1u);
  LayoutBudget rest{10, 0};
  EXPECT_TRUE(queue.drain(rest));
  EXPECT_EQ(rest.used, 1u);
  EXPECT_TRUE(queue.empty());
}

}  // namespace
}  // namespace telso
