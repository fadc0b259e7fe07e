// Turns over the core store that open, scroll and close a list's window
// through the session's forest: committed turns make the window the list's
// record, failed ones roll it back.
#include "engine/core-plan/forest/forest_turns.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/core-plan/adapters/core_forest_order.h"
#include "engine/core-plan/core_host.h"
#include "engine/core/journal/store_commit.h"
#include "engine/core/store/core_store.h"

namespace telso {
namespace {

// Row i has key and text "r" plus i and the number i, so rows(3) yields r0, r1 and r2 with a new
// length of 3.
RunsPatch rows(int n) {
  RunsPatch patch;
  for (int i = 0; i < n; ++i) {
    const std::string key = "r" + std::to_string(i);
    patch.changed_rows.push_back(
        {static_cast<std::uint64_t>(i), RowValue{key, Value::text(key), Value::number(i), 0, false}});
  }
  patch.new_length = static_cast<std::uint64_t>(n);
  return patch;
}

// `order` is handed to `builder` and `builder` to the forest, so the fixture keeps both for as
// long as turns run. `forest` is a borrowed pointer: the host's `list_forest` owns the object.
struct ForestSession {
  CoreState core;
  std::shared_ptr<CoreHost> host = std::make_shared<CoreHost>();
  CoreTurnRunner plain;
  // Declared after `plain` because members are initialized in declaration order and the runner is
  // built from it.
  ForestTurnRunner runner{plain};
  CoreId root, list;
  std::unique_ptr<CoreForestNodeOrder> order;
  std::unique_ptr<ListStateForestBuilder> builder;
  SessionListForest* forest = nullptr;

  ForestSession() {
    core.store = std::make_shared<CoreStoreParts>();
    core.transaction = make_core_turn_steps(core);
    core.host_context = host;
    // The tree comes first, in a turn of its own before the forest exists.
    EXPECT_TRUE(runner
                    .run(core, TurnScope::unscoped(), make_turn_body([&](CoreCallContext& c) {
                           root = *create_mounted_node(c, "", {}, 0, 0, 0, nullptr, {});
                           list = *create_mounted_node(c, "", {true, root}, 0, 0, 0, nullptr, {});
                           return TurnOutput{};
                         }),
                         {})
                    .ok());
    // Built only now because it needs the root's id, which the mounting turn has just assigned.
    order = std::make_unique<CoreForestNodeOrder>(*core.store, root,
                                                  [](NodeIdentity) { return false; });
    ForestListSpec spec;
    spec.node = forest_identity(list);
    // The answer ignores state and geometry, so the rows are the same in every turn and only the
    // scroll offset can differ.
    spec.answer = [](const ListState&,
                     const ListGeometry&) -> support::Result<RunsPatch, ListStateError> {
      return rows(3);
    };
    builder = std::make_unique<ListStateForestBuilder>(
        *order, std::map<std::string, ForestListSpec, std::less<>>{{"inbox", spec}});
    auto owned = std::make_unique<SessionListForest>(std::make_shared<ForestDirectory>(),
                                                     builder.get());
    // Taken before the move below, which leaves `owned` null.
    forest = owned.get();
    *host->list_forest.borrow_mut() = std::move(owned);
  }

  // Runs `work` as the body of one turn, with the host's forest borrowed mutably until the body
  // returns. The body itself always returns an output, so `work` fails the turn by setting a trap
  // on the context.
  TurnResult turn(const std::function<void(SessionListForest&, CoreCallContext&)>& work) {
    return runner.run(core, TurnScope::unscoped(),
                      make_turn_body([&](CoreCallContext& c) {
                        CoreHost& h = *downcast_core_host(c.core);
                        auto cell = h.list_forest.borrow_mut();
                        auto* session = dynamic_cast<SessionListForest*>(cell->get());
                        work(*session, c);
                        return TurnOutput{};
                      }),
                      {});
  }

  // The window of "inbox" a turn opens.
  static std::shared_ptr<OpenedWindow> open(SessionListForest& f) {
    auto opened = f.open_list_window("inbox", {}, {});
    EXPECT_TRUE(opened.ok());
    return std::get<std::shared_ptr<OpenedWindow>>(opened.value());
  }
  // Null until a turn that opened the list has committed.
  const ForestListRecord* record() const {
    return forest->state().directory->record(forest_identity(list));
  }
  // Needs a committed record, since the pointer is followed unchecked.
  double committed_offset() const {
    return dynamic_cast<const ListStateWindow&>(*record()->committed_state).state().scroll_offset;
  }
};

TEST(ForestTurns, WindowsOpenScrollAndCloseAcrossTurns) {
  ForestSession s;
  // A window that does not fit beside the turn's values fails the turn, and
  // nothing is committed.
  ASSERT_FALSE(s.turn([](SessionListForest& f, CoreCallContext& c) {
                  // This leaves 10 bytes of the budget, less than three rows take, so opening the
                  // window is refused.
                  ASSERT_TRUE(f.charge_value_bytes(kForestBudget - 10).ok());
                  const auto opened = f.open_list_window("inbox", {}, {});
                  ASSERT_FALSE(opened.ok());
                  EXPECT_EQ(opened.error().kind, EvalErrorKind::ValueTooLarge);
                  // The refusal reaches the body as a returned error; the body then sets the trap
                  // to end the turn as failed.
                  c.set_trap(CoreStatus::ResourceExhausted);
                }).ok());
  ASSERT_EQ(s.record(), nullptr);

  // Opened: a new list state becomes the list's record.
  ASSERT_TRUE(s.turn([](SessionListForest& f, CoreCallContext&) {
                 EXPECT_EQ(ForestSession::open(f)->form, WindowForm::Created);
               }).ok());
  ASSERT_NE(s.record(), nullptr);
  EXPECT_EQ(s.record()->name, "inbox");
  ASSERT_EQ(s.record()->committed_rows.size(), 3u);
  EXPECT_EQ(s.record()->committed_rows[2].texts, std::vector<std::string>{"r2"});
  const std::uint64_t charge = s.record()->committed_charge;
  // Each of the three rows is charged its struct size plus 2; "r0", "r1" and "r2" are two
  // characters long.
  EXPECT_EQ(charge, 3 * (sizeof(RowValue) + 2));
  EXPECT_EQ(s.forest->state().directory->node_named("inbox"), forest_identity(s.list));

  // Nothing changed: the committed state is kept, its charge counted once.
  const auto created = s.record()->committed_state;
  ASSERT_TRUE(s.turn([&](SessionListForest& f, CoreCallContext&) {
                 // The committed window's charge is already counted when the turn starts, and
                 // opening the window again must not add to it.
                 EXPECT_EQ(f.state().window_charge, charge);
                 EXPECT_EQ(ForestSession::open(f)->form, WindowForm::Kept);
                 EXPECT_EQ(f.state().window_charge, charge);
               }).ok());
  // Compares pointers: the record must still hold the very same state object, not an equal copy.
  EXPECT_EQ(s.record()->committed_state, created);

  // Scrolled in an edited scope, committed; then scrolled again in a turn
  // that fails, rolled back; and once more.
  struct Step {
    double offset;
    bool fails;
    double committed;
  };
  // 240 commits; 999 is trapped, so 240 stays; 30 then commits, which shows that the rollback left
  // the list usable.
  const Step steps[] = {{240, false, 240}, {999, true, 240}, {30, false, 30}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.offset);
    const auto before = s.record()->committed_state;
    const TurnResult r = s.turn([&](SessionListForest& f, CoreCallContext& c) {
      // With no entry in `extra` the same open answered Kept above. Naming "inbox/row" makes it
      // Refreshed, which gives the turn a state of its own to scroll.
      f.state().extra.emplace();
      f.state().extra->insert("inbox/row");
      const auto window = ForestSession::open(f);
      EXPECT_EQ(window->form, WindowForm::Refreshed);
      // Writes to the window's state, not the record's, so a failed turn has nothing to undo in
      // the committed one.
      dynamic_cast<ListStateWindow&>(*window->state).state().scroll_offset = step.offset;
      if (step.fails) c.set_trap(CoreStatus::InvalidPlan);
    });
    ASSERT_EQ(r.ok(), !step.fails);
    EXPECT_EQ(s.committed_offset(), step.committed);
    // A failed turn leaves the same state object in the record, and a committed one replaces it.
    EXPECT_EQ(s.record()->committed_state == before, step.fails);
    EXPECT_EQ(s.record()->committed_rows.size(), 3u);
    // The turn's open windows are dropped whether it committed or failed.
    EXPECT_TRUE(s.forest->state().windows_by_name.empty());
  }

}

}  // namespace
}  // namespace telso
