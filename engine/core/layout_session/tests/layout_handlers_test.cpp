/*
 * Drives the layout session handlers and the layout sink against a hand-built core, then checks
 * the returned status, the sticky trap in the call context, the undo log, the dirty flag and what
 * the fakes recorded. A change passes from a handler into the seam records, leaves an undo entry
 * holding the old value, and may reach the dependants, the font hook or the driver. Setting a
 * value that is already stored leaves no undo entry. The fixture has to open a turn and fill in
 * two layout records before a handler runs, and rolling back to checkpoint 0 must bring the
 * starting state back.
 */
#include "engine/core/layout_session/layout_handlers.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>

#include "engine/core/journal/undo_log.h"
#include "engine/core/store/core_store.h"
#include "engine/skeleton/fakes/fake_layout_hooks.h"
#include "engine/skeleton/fakes/recording_layout_driver.h"

namespace telso {
namespace {

using Op = LayoutDriver::Op;
constexpr float kNan = std::numeric_limits<float>::quiet_NaN();

// A core with one root (node 3) and one child (node 4) in its layout
// records, an environment that tracks the viewport, and a recording driver.
struct Session {
  CoreState core;
  // Borrowed pointer: the core owns the driver through `core.layout.driver`, so this is valid just
  // as long as that driver stays attached.
  fakes::RecordingLayoutDriver* driver = nullptr;
  // Held here and by the environment record at once, so a test can script a refusal or read the
  // masks after the handler has used it.
  std::shared_ptr<fakes::FakeEnvironmentDependants> registry =
      std::make_shared<fakes::FakeEnvironmentDependants>();
  // Index first, then generation. The generation must equal the one written into the record in the
  // constructor, or lookups of this id answer StaleSlot.
  const CoreId root{3, 7};
  const CoreId child{4, 1};
  Session() {
    core.store = std::make_shared<CoreStoreParts>();
    // The raw pointer is taken before the move, because `owned` is null afterwards.
    auto owned = std::make_unique<fakes::RecordingLayoutDriver>();
    driver = owned.get();
    core.layout.driver = std::move(owned);
    // The page must exist before the next line indexes it. Records 3 and 4 both lie in page 0.
    core.seam.layout_records.push_back(std::make_unique<SeamPage>());
    SeamLayoutRecord& r = core.seam.layout_records[0]->records[3];
    r.state = 0;
    r.generation = 7;
    SeamLayoutRecord& c = core.seam.layout_records[0]->records[4];
    c.state = 0;
    c.generation = 1;
    // This link makes the node a non-root: `core_set_root_size` answers TypeMismatch for it.
    c.parent = root;
    // The record starts without a `block`, which is why the first `core_set_environment` has no
    // old block to save.
    core.seam.environment.emplace();
    core.seam.environment->dependants = registry;
    core.seam.environment->tracks_viewport = 1;
    core.demand.delta_log.turn_stamp = 1;  // inside a turn
  }
  // Each context begins with no failure recorded. A failed call marks its context for good, so a
  // test that needs a working handler again must take a new one.
  CoreCallContext context() { return CoreCallContext{core, {}}; }
  std::vector<UndoKind> undo_kinds() const {
    std::vector<UndoKind> kinds;
    for (const UndoEntry& e : core.demand.delta_log.undo) kinds.push_back(e.kind);
    return kinds;
  }
  // Looks up by index alone and ignores the generation, so a test can also read a record that has
  // been marked free. An index without a record would dereference null.
  const SeamLayoutRecord& record(CoreId n) { return *core.seam.record(n.index); }
};

// One row of the refusal table: `setup` spoils a fresh session, `call` runs the handler, and
// `status` is both the expected answer and the expected trap.
struct Refusal {
  std::string name;
  std::function<void(Session&)> setup;
  std::function<CoreStatus(Session&, CoreCallContext&)> call;
  CoreStatus status;
};

TEST(LayoutHandlers, RefusalsLeaveTheCoreUnchangedAndStick) {
  const auto viewport = [](float w, float h) {
    return [=](Session&, CoreCallContext& ctx) { return core_set_viewport_size(ctx, w, h); };
  };
  // The root and the child go through the same call, so the parent link is what separates an
  // accepted size from TypeMismatch.
  const auto root_size = [](bool child, std::uint32_t w) {
    return [=](Session& s, CoreCallContext& ctx) {
      return core_set_root_size(ctx, child ? s.child : s.root, w, 64);
    };
  };
  // Starts from default metrics and lets the row alter one field, so the refusal can be put down
  // to that field.
  const auto environment = [](std::function<void(EnvironmentMetrics&)> change) {
    return [=](Session&, CoreCallContext& ctx) {
      EnvironmentMetrics m;
      change(m);
      return core_set_environment(ctx, m);
    };
  };
  const auto none = [](Session&) {};
  // The large inset is refused by its converted size: at 64 units a point, 4.0e7 points are
  // 2,560,000,000 units, past the signed 32-bit maximum of 2,147,483,647. The dependants row
  // changes a valid inset, since unchanged metrics would not ask the dependants at all.
  const std::vector<Refusal> cases = {
      {"viewport NaN", none, viewport(kNan, 10), CoreStatus::OutOfBounds},
      {"viewport negative", none, viewport(10, -1), CoreStatus::OutOfBounds},
      {"viewport in a demand phase", [](Session& s) { s.core.demand.phase_word = 1; },
       viewport(10, 10), CoreStatus::InvalidPhase},
      {"root size 2^31 before any lookup", none,
       [](Session&, CoreCallContext& ctx) {
         // Index 999 has no record, yet the answer is OutOfBounds and not StaleSlot. That pins the
         // order: the range of the size is checked before the node is looked up.
         return core_set_root_size(ctx, CoreId{999, 0}, 1u << 31, 0);
       },
       CoreStatus::OutOfBounds},
      {"root size of a node with a parent", none, root_size(true, 64), CoreStatus::TypeMismatch},
      {"root size of a stale node", none,
       [](Session& s, CoreCallContext& ctx) {
         // The record carries generation 7, so generation 8 with the right index must miss.
         return core_set_root_size(ctx, CoreId{s.root.index, 8}, 64, 64);
       },
       CoreStatus::StaleSlot},
      {"environment with a bad inset", none,
       environment([](EnvironmentMetrics& m) { m.safe_area[0] = -1; }), CoreStatus::OutOfBounds},
      {"environment inset past 32 bits", none,
       environment([](EnvironmentMetrics& m) { m.safe_area[1] = 4.0e7f; }),
       CoreStatus::OutOfBounds},
      {"no environment record", [](Session& s) { s.core.seam.environment.reset(); },
       environment([](EnvironmentMetrics&) {}), CoreStatus::InvalidPlan},
      {"dependants refused",
       [](Session& s) { s.registry->refusal = CoreStatus::ResourceExhausted; },
       environment([](EnvironmentMetrics& m) { m.safe_area[0] = 1; }),
       CoreStatus::ResourceExhausted},
  };
  for (const Refusal& c : cases) {
    // A new session for each row, because the trap and the spoiled state would otherwise leak into
    // the next one.
    Session s;
    c.setup(s);
    // Copied after `setup` and before the call, so the comparison below measures what the handler
    // did. It is empty in the row that removes the environment, and the checks on it are then
    // skipped.
    const std::optional<EnvironmentRecord> environment = s.core.seam.environment;
    CoreCallContext ctx = s.context();
    EXPECT_EQ(c.call(s, ctx), c.status) << c.name;
    // The trap byte stores the numeric value of the status, so the later handler can repeat the
    // same answer.
    EXPECT_EQ(ctx.trap, static_cast<std::uint8_t>(c.status)) << c.name;
    EXPECT_TRUE(s.undo_kinds().empty()) << c.name;
    EXPECT_FALSE(s.core.seam.dirty) << c.name;
    EXPECT_EQ(s.record(s.root).root_width, 0u) << c.name;
    if (environment) {
      // Matters most for the dependants row: their refusal comes after the metrics were accepted,
      // and the stored values must still be the old ones.
      EXPECT_EQ(s.core.seam.environment->viewport, environment->viewport) << c.name;
      EXPECT_EQ(s.core.seam.environment->safe_area, environment->safe_area) << c.name;
      EXPECT_FALSE(s.core.seam.environment->block) << c.name;
    }
    EXPECT_TRUE(s.driver->calls.empty()) << c.name;
    // The status sticks: a later handler answers it without reading its arguments.
    EXPECT_EQ(core_set_root_font(ctx, {}, 1, 2), c.status) << c.name;
    // Arguments 1 and 2 differ from the stored pair, so an ignored trap would show up here as a
    // written font.
    EXPECT_EQ(s.core.seam.root_font, (std::array<std::uint32_t, 2>{0, 0})) << c.name;
  }
}

TEST(LayoutHandlers, ViewportChangesAreLoggedAndAskTheDependants) {
  Session s;
  CoreCallContext ctx = s.context();
  // Negative zero compares equal to zero, so the change test has to be by value. A comparison of
  // bits would log an entry here.
  ASSERT_EQ(core_set_viewport_size(ctx, -0.0f, 0.0f), CoreStatus::Success);
  EXPECT_TRUE(s.undo_kinds().empty());  // -0 equals the stored 0
  ASSERT_EQ(core_set_viewport_size(ctx, 320, 480), CoreStatus::Success);
  // One entry after two calls, since the first call changed nothing.
  EXPECT_EQ(s.undo_kinds(), std::vector<UndoKind>{UndoKind::EnvironmentViewport});
  EXPECT_EQ(s.core.demand.delta_log.undo[0].payload[0], 0u);  // the old pair (0, 0)
  // A single question with mask 16, the bit for the viewport. The call with the unchanged size
  // asked nothing.
  EXPECT_EQ(s.registry->masks, std::vector<std::uint32_t>{16});
  // A viewport change reaches the dependants but makes no driver call of its own.
  EXPECT_TRUE(s.driver->calls.empty());

  Session untracked;
  // With tracking off the handler succeeds before it looks at the numbers, so even NaN passes. The
  // same NaN is OutOfBounds in a session that tracks the viewport.
  untracked.core.seam.environment->tracks_viewport = 0;
  CoreCallContext ctx2 = untracked.context();
  EXPECT_EQ(core_set_viewport_size(ctx2, kNan, kNan), CoreStatus::Success);
}

TEST(LayoutHandlers, RootFontAndRootSize) {
  Session s;
  CoreCallContext ctx = s.context();
  auto hook = std::make_shared<fakes::FakeFontHook>();
  s.core.seam.font_hook = hook;
  // Two marks with real values, so that their reset to kNoMark by a font change can be seen.
  s.core.seam.marks = {1, 2};
  ASSERT_EQ(core_set_root_font(ctx, {}, 0, 0), CoreStatus::Success);
  EXPECT_TRUE(s.undo_kinds().empty());
  ASSERT_EQ(core_set_root_font(ctx, {}, 5, 6), CoreStatus::Success);
  EXPECT_EQ(s.undo_kinds(), std::vector<UndoKind>{UndoKind::RootFont});
  // The vector keeps its length and each entry is cleared, because the marks were made under the
  // old root font.
  EXPECT_EQ(s.core.seam.marks, (std::vector<std::uint32_t>{kNoMark, kNoMark}));
  EXPECT_EQ(s.driver->calls, std::vector<Op>{Op::SetRootFont});
  EXPECT_EQ(s.registry->masks, std::vector<std::uint32_t>{32});
  // One call for two requests: the pair (0, 0) equalled the stored font and never got as far as
  // the hook.
  EXPECT_EQ(hook->calls, std::vector<std::string>{"root 5 6"});

  // Drops the SetRootFont call so that the list below holds just what the size calls caused.
  s.driver->calls.clear();
  ASSERT_EQ(core_set_root_size(ctx, s.root, 6400, 3200), CoreStatus::Success);
  // Repeats the size on purpose. The unchanged size must not make the root again, so the driver
  // sees one MakeRoot for the two calls.
  ASSERT_EQ(core_set_root_size(ctx, s.root, 6400, 3200), CoreStatus::Success);
  EXPECT_EQ(s.driver->calls, std::vector<Op>{Op::MakeRoot});
  EXPECT_EQ(s.record(s.root).root_width, 6400u);
  EXPECT_EQ(s.core.demand.delta_log.undo.back().kind, UndoKind::LayoutRecordSaved);
  const auto& saved = s.core.demand.delta_log.saved_chunks;
  // Stops the test before `back()` is taken on an empty chunk list or chunk, which would be
  // undefined.
  ASSERT_TRUE(saved && !saved->empty() && !saved->back().empty());
  // The saved copy shows width 0 while the live record shows 6400, so the record was saved before
  // it was written.
  EXPECT_EQ(saved->back().back().root_width, 0u);
  EXPECT_TRUE(s.core.seam.dirty);
}

TEST(LayoutHandlers, EnvironmentLogsOnlyWhatChanged) {
  Session s;
  CoreCallContext ctx = s.context();
  EnvironmentMetrics m;
  m.viewport_width = 100;
  ASSERT_EQ(core_set_environment(ctx, m), CoreStatus::Success);
  EXPECT_EQ(s.undo_kinds(),
            (std::vector<UndoKind>{UndoKind::EnvironmentViewport, UndoKind::EnvironmentBlock}));
  // Entry 1 is the block entry. Empty metrics tell the rollback that there was no block, so it has
  // to remove the new one and not write defaults.
  EXPECT_FALSE(s.core.demand.delta_log.undo[1].metrics);  // no block before
  EXPECT_EQ(s.driver->calls, std::vector<Op>{Op::SetEnvironment});

  // The same record: nothing.
  s.core.demand.delta_log.undo.clear();
  // The undo entries are cleared along with the masks so that the repeat call is judged alone.
  s.registry->masks.clear();
  ASSERT_EQ(core_set_environment(ctx, m), CoreStatus::Success);
  EXPECT_TRUE(s.undo_kinds().empty());
  EXPECT_TRUE(s.registry->masks.empty());

  // A new viewport alone: one kind 12, one kind 11, dependants(16).
  m.viewport_width = 200;
  ASSERT_EQ(core_set_environment(ctx, m), CoreStatus::Success);
  EXPECT_EQ(s.undo_kinds(),
            (std::vector<UndoKind>{UndoKind::EnvironmentViewport, UndoKind::EnvironmentBlock}));
  EXPECT_EQ(s.registry->masks, std::vector<std::uint32_t>{16});
  // The entry carries the block as it was before this call, hence the width 100 and not 200.
  EXPECT_EQ(s.core.demand.delta_log.undo[1].metrics->viewport_width, 100.0f);

  // Insets 1 and 3 changed.
  s.core.demand.delta_log.undo.clear();
  s.registry->masks.clear();
  // Two sides change in one call. Side i sets bit i, so the mask is 2 + 8 = 0b1010, sent as one
  // question and not two.
  m.safe_area[1] = 10, m.safe_area[3] = 20;
  ASSERT_EQ(core_set_environment(ctx, m), CoreStatus::Success);
  // No viewport entry, since the width stayed 200. The block entry is still there because the
  // block holds the insets too.
  EXPECT_EQ(s.undo_kinds(),
            (std::vector<UndoKind>{UndoKind::SafeAreaInsets, UndoKind::EnvironmentBlock}));
  EXPECT_EQ(s.registry->masks, std::vector<std::uint32_t>{0b1010});
}

TEST(LayoutHandlers, EveryChangeIsUndoneByRollBack) {
  Session s;
  s.core.seam.font_hook = std::make_shared<fakes::FakeFontHook>();
  CoreCallContext ctx = s.context();
  EnvironmentMetrics m;
  m.viewport_width = 100;
  // A non-zero inset makes this call change the insets as well as the viewport and the block, so
  // their rollback is covered too.
  m.safe_area[2] = 8;
  ASSERT_EQ(core_set_environment(ctx, m), CoreStatus::Success);
  ASSERT_EQ(core_set_viewport_size(ctx, 320, 480), CoreStatus::Success);
  ASSERT_EQ(core_set_root_font(ctx, {}, 5, 6), CoreStatus::Success);
  ASSERT_EQ(core_set_root_size(ctx, s.root, 6400, 3200), CoreStatus::Success);
  // A refusal after them changes nothing more.
  ASSERT_EQ(core_set_root_size(ctx, s.child, 64, 64), CoreStatus::TypeMismatch);
  // Without this the check for an empty log after the rollback would also pass if nothing had ever
  // been logged.
  ASSERT_FALSE(s.undo_kinds().empty());

  // Checkpoint 0 lies before the first entry, so the rollback takes back the four successful
  // changes. The viewport changed twice, from (0, 0) to (100, 0) to (320, 480), and must end at
  // the first old pair.
  const UndoResult undone = undo_to_checkpoint(s.core.demand.delta_log, 0, s.core);
  EXPECT_FALSE(undone.trapped);
  EXPECT_EQ(undone.code, CoreStatus::Success);
  EXPECT_TRUE(s.undo_kinds().empty());
  EXPECT_EQ(s.core.seam.root_font, (std::array<std::uint32_t, 2>{0, 0}));
  EXPECT_EQ(s.record(s.root).root_width, 0u);
  EXPECT_EQ(s.record(s.root).root_height, 0u);
  EXPECT_EQ(s.core.seam.environment->viewport, (std::array<float, 2>{0, 0}));
  EXPECT_EQ(s.core.seam.environment->safe_area, (std::array<float, 4>{0, 0, 0, 0}));
  EXPECT_FALSE(s.core.seam.environment->block);
}

TEST(LayoutSink, KeepsResultsOfLiveNodesAndDropsFreedOnes) {
  Session s;
  // The sink writes into the seam and logs into the same delta log as the handlers, so a reported
  // result can be rolled back like any other change.
  CoreLayoutSink sink(s.core.seam, s.core.demand.delta_log);
  NodeLayoutRecord result;
  result.index = s.root.index;
  result.generation = s.root.generation;
  result.x = 64, result.y = 128, result.width = 6400, result.height = 32;
  result.report_value = 96;
  ASSERT_EQ(sink.report(result), CoreStatus::Success);
  // Results are kept in units, 64 to a point, so 6400 is stored as it came.
  EXPECT_EQ(s.record(s.root).last_result.width, 6400);
  EXPECT_EQ(s.undo_kinds(), std::vector<UndoKind>{UndoKind::LayoutRecordSaved});
  ASSERT_EQ(sink.report(result), CoreStatus::Success);  // unchanged: no entry
  EXPECT_EQ(s.undo_kinds().size(), 1u);

  // Freed earlier in the turn.
  s.core.seam.layout_records[0]->records[4].state = kFreeLayoutRecord;
  NodeLayoutRecord freed = result;
  freed.index = s.child.index;
  freed.generation = s.child.generation;
  // A late result for a freed node is no failure: the sink answers Success, stores nothing and
  // logs nothing.
  ASSERT_EQ(sink.report(freed), CoreStatus::Success);
  EXPECT_EQ(s.record(s.child).last_result.width, 0);
  EXPECT_EQ(s.undo_kinds().size(), 1u);

  // Units to points by dividing by 64: 64 gives 1, 128 gives 2, 6400 gives 100 and 32 gives 0.5.
  EXPECT_EQ(node_placement_rect(result), (std::array<float, 4>{1, 2, 100, 0.5}));
}

}  // namespace
}  // namespace telso
