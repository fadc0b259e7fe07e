/*
 * Checks how a list decides what to redo in a turn and how its rows are then rendered. The level
 * tests grade a change from 0 to 3. The refresh tests start from measured or fresh rows and look
 * at whether rows lose their measurements, the epoch moves or the list is asked for its rows
 * again. The render tests count the calls of a row hook, so reuse shows as a low count, and charge
 * rows to a budget. The last test follows reads, failures and answers of the list hooks into the
 * list's state.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "engine/core-plan/lists/list_render.h"
#include "engine/core-plan/lists/list_rows.h"

namespace telso {
namespace {

RowValue row(const std::string& key, double content = 0) {
  return RowValue{key, Value::text(key), Value::number(content), 0, false};
}

// Gives all n rows as changes along with the new length n, which fills a list that starts out
// empty.
RunsPatch rows_patch(int n) {
  RunsPatch patch;
  for (int i = 0; i < n; ++i)
    patch.changed_rows.push_back({static_cast<std::uint64_t>(i), row("r" + std::to_string(i))});
  patch.new_length = static_cast<std::uint64_t>(n);
  return patch;
}

ListState list_of(int n) {
  // The budget test below expects this 5 as the node row of its fault.
  auto created = create_list_state(ListConfig{}, 5, rows_patch(n));
  EXPECT_TRUE(created.ok());
  return std::move(created).value().state;
}

// With no member taken as constant, a member that has no recorded value counts as possibly
// changed.
const MemberIsConstant kNeverConstant = [](std::uint32_t) { return false; };

// One record whose first value belongs to id `first`: with 10 and a single value, member 10 finds
// it and member 11 does not.
ReadChain chain_with(std::uint32_t first, std::vector<std::optional<Value>> values,
                     std::set<std::uint32_t> ids = {}) {
  ReadChain chain;
  chain.records.push_back(
      ReadRecord{std::nullopt, std::move(ids), ReadSet{1, first, std::move(values)}});
  return chain;
}

TEST(ListRefresh, Levels) {
  struct Case {
    const char* name;
    bool arguments_read = false;
    bool member_reads_seen = false;
    std::vector<CapturedArgument> now_arguments;
    ReadChain now_chain;
    std::set<std::uint32_t> members;
    bool turn_changed = true;
    std::uint8_t level;
  };
  const std::vector<CapturedArgument> same = {{true, 1, Value::number(1)}};
  const std::vector<CapturedArgument> other = {{true, 1, Value::number(2)}};
  const ReadChain seen = chain_with(10, {Value::text("a")});
  // Changed arguments alone give 1, or 2 once member reads were seen; arguments that were read
  // give 3. A changed read gives 2, or 3 if its id is a member. The last case differs from the
  // second by member 11 alone, which has no value in the chain, and goes from 1 to 3.
  const Case cases[] = {
      {"nothing changed", false, false, same, seen, {}, true, 0},
      {"arguments changed, not read", false, false, other, seen, {}, true, 1},
      {"arguments changed and read", true, false, other, seen, {}, true, 3},
      {"arguments changed with member reads seen", false, true, other, seen, {}, true, 2},
      {"a read value changed", false, false, same, chain_with(10, {Value::text("b")}), {}, true, 2},
      {"a text read again in the other form",
       false,
       false,
       same,
       chain_with(10, {Value::shared_text("a")}),
       {},
       true,
       0},
      {"a read value changed in a turn that changed nothing",
       false,
       false,
       same,
       chain_with(10, {Value::text("b")}),
       {},
       false,
       0},
      {"a member read changed",
       false,
       false,
       same,
       chain_with(10, {Value::text("b")}),
       {10},
       true,
       3},
      {"a member without a value, not constant, after a change",
       false,
       false,
       other,
       seen,
       {11},
       true,
       3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ListState state = list_of(2);
    state.arguments = same;
    state.reads = seen;
    state.arguments_read = c.arguments_read;
    state.member_reads_seen = c.member_reads_seen;
    state.members = c.members;
    const ListReads now{c.now_arguments, c.now_chain};
    EXPECT_EQ(list_needs_refresh(state, c.turn_changed, now, kNeverConstant), c.level);
  }
}

// Ten realised rows, each reading id 100 + its position.
ListState realised_list() {
  ListState state = list_of(10);
  auto g = state.geometry->borrow_mut();
  for (std::uint64_t i = 0; i < 10; ++i) {
    const std::string key = "r" + std::to_string(i);
    EXPECT_TRUE(record_row_extent(*g, key, 20).ok());
    RealisedEntry entry;
    entry.index = i;
    // The scope key holds the key's length before the key, so r3 becomes L:2:r3; the edits in the
    // tests below use this form to hit a row.
    entry.scopes.insert("L:" + std::to_string(key.size()) + ":" + key);
    state.realised.push_back(entry);
    state.row_dependencies.add(i, static_cast<std::uint32_t>(100 + i));
  }
  return state;
}

TEST(ListRefresh, TheRefreshChoosesUpdateEpochResetOrNothing) {
  int asked = 0;
  // Answers with the same length and no changed rows, so what changes in the state comes from the
  // refresh itself.
  const ListAnswerSource same_rows =
      [&](const ListState& s, const ListGeometry&) -> support::Result<RunsPatch, ListStateError> {
    ++asked;
    RunsPatch patch;
    patch.new_length = s.rows.count();
    return patch;
  };
  {
    SCOPED_TRACE("a change no list reads");
    ListState state = realised_list();
    TurnChanges changes;
    changes.ids = {7};
    auto refreshed = refresh_list_state(state, std::nullopt, changes, same_rows, kNeverConstant);
    ASSERT_TRUE(refreshed.ok());
    EXPECT_FALSE(refreshed.value());
    EXPECT_EQ(asked, 0);
  }
  {
    SCOPED_TRACE("two of ten realised rows edited");
    ListState state = realised_list();
    // Ids 102 and 105 belong to rows 2 and 5. Those two lose their measurements, and row 2 gets a
    // newer generation than the untouched row 3, while the epoch stays 1.
    TurnChanges changes;
    changes.ids = {102, 105};
    changes.edited_scope_keys = {"L:2:r2", "L:2:r5"};
    auto refreshed = refresh_list_state(state, std::nullopt, changes, same_rows, kNeverConstant);
    ASSERT_TRUE(refreshed.ok() && refreshed.value());
    const auto g = refreshed.value()->state.geometry->borrow();
    for (std::uint64_t i = 0; i < 10; ++i) {
      EXPECT_EQ(g->row(i).measured.has_value(), i != 2 && i != 5) << i;
    }
    EXPECT_EQ(g->epoch, 1u);
    EXPECT_GT(g->row(2).generation, g->row(3).generation);
  }
  {
    SCOPED_TRACE("one realised row");
    ListState state = list_of(1);
    RealisedEntry entry;
    entry.scopes.insert("L:2:r0");
    state.realised.push_back(entry);
    state.row_dependencies.add(0, 100);
    // The edit covers the whole realised window here, and the epoch moves to 2, where two edited
    // rows of ten left it at 1.
    TurnChanges changes;
    changes.ids = {100};
    changes.edited_scope_keys = {"L:2:r0"};
    auto refreshed = refresh_list_state(state, std::nullopt, changes, same_rows, kNeverConstant);
    ASSERT_TRUE(refreshed.ok() && refreshed.value());
    EXPECT_EQ(refreshed.value()->state.geometry->borrow()->epoch, 2u);
  }
  {
    SCOPED_TRACE("arguments the list reads changed");
    ListState state = realised_list();
    state.arguments_read = true;
    state.arguments = {{true, 1, Value::number(1)}};
    const ListReads now{{{true, 1, Value::number(2)}}, {}};
    auto refreshed = refresh_list_state(state, now, TurnChanges{}, same_rows, kNeverConstant);
    ASSERT_TRUE(refreshed.ok() && refreshed.value());
    // The count runs through all four blocks, so 1 also shows that the row edits above did not ask
    // the list for its rows.
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(refreshed.value()->force);
    EXPECT_EQ(refreshed.value()->state.geometry->borrow()->epoch, 2u);
    rollback_geometry(*state.geometry, *state.tracked);
    EXPECT_EQ(state.geometry->borrow()->epoch, 1u) << "a failed turn puts the epoch back";
  }
}

TEST(ListRender, TheHostChargesRefundsAndKeepsTheLastFacts) {
  bool seen = false;
  ListRenderHost host(100, 9, seen);
  EXPECT_TRUE(host.offer_size(60, std::nullopt).ok());
  // 60 of 100 are taken, so 41 is one more than is left. The refused offer takes nothing: the
  // refund of 60 brings the budget back to 100.
  const auto refused = host.offer_size(41, std::nullopt);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().kind, EvalErrorKind::ValueTooLarge);
  ASSERT_TRUE(host.budget_fault());
  EXPECT_EQ(host.budget_fault()->node_row, 9u);
  EXPECT_EQ(host.budget_fault()->code, 3);
  host.refund_size(60);
  EXPECT_EQ(host.budget(), 100u);
  // The refund stops at the largest value instead of wrapping past it.
  host.refund_size(std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(host.budget(), std::numeric_limits<std::uint64_t>::max());

  PanelFacts first, second;
  first.facts = Value::number(1);
  second.facts = Value::number(2);
  host.store_panel_facts(first);
  host.store_panel_facts(second);
  EXPECT_EQ(host.panel_facts()->facts.as_number(), 2);
  EXPECT_EQ(host.reads_host(9), &host);
  EXPECT_EQ(host.reads_host(8), nullptr);
  host.note(RenderingObserver::Note::DeriveRead, 3);
  EXPECT_TRUE(seen);
  EXPECT_DEATH(host.store_panel_facts(KeptRows{}), "window row panel facts");
}

// The render is counted before the charge, so a row refused by the budget counts too. The hook
// keeps a reference to `renders`, which must outlive the binding.
ListRowsBinding counting_binding(int& renders, std::uint64_t charge = 0) {
  ListRowsBinding binding;
  binding.row_template_hook =
      [&renders, charge](const Typed*, std::uint32_t, std::string_view, const ReadChain*,
                         RenderingObserver& host, ListEvalHost*, std::uint64_t,
                         const RowValue&) -> support::Result<RegionInstanceRef, ListFault> {
    ++renders;
    if (auto charged = host.offer_size(charge, std::nullopt); !charged) {
      return support::Err{ListFault{charged.error(), 3, 0}};
    }
    return RegionInstanceRef(std::make_shared<PanelFacts>());
  };
  return binding;
}

TEST(ListRender, ReconciliationReusesRowsUnlessTheirPathWasEdited) {
  int renders = 0;
  const ListRowsBinding binding = counting_binding(renders);
  ListState previous = list_of(20);  // no viewport: rows 0..15 and a gap
  // An empty previous state offers nothing to reuse, so the 16 rows of the window are all
  // rendered.
  auto first = reconcile_list_window(previous, ListState{}, binding, "L", {}, false, 1 << 20,
                                     kNeverConstant);
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(renders, 16);
  previous.realised = first.value();

  struct Case {
    const char* name;
    std::vector<std::string> edited_paths;
    bool force;
    int renders;
  };
  // A row is rendered again when an edited path is its scope key or continues it after a slash;
  // L:2:r3x only begins with the same characters and leaves r3 alone.
  const Case cases[] = {
      {"nothing edited", {}, false, 0},
      {"forced", {}, true, 16},
      {"a path below a row", {"L:2:r3/title"}, false, 1},
      {"the row's own path", {"L:2:r3"}, false, 1},
      {"a path sharing only a prefix", {"L:2:r3x"}, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    renders = 0;
    ListState next = copy_list_state(previous);
    TurnChanges changes;
    changes.edited_paths = c.edited_paths;
    auto window = reconcile_list_window(next, previous, binding, "L", changes, c.force, 1 << 20,
                                        kNeverConstant);
    ASSERT_TRUE(window.ok());
    EXPECT_EQ(renders, c.renders);
    EXPECT_EQ(window.value().size(), 17u);
  }
}

TEST(ListRender, ARowPastTheBudgetFailsWithValueTooLarge) {
  int renders = 0;
  const ListRowsBinding binding = counting_binding(renders, 100);
  ListState state = list_of(3);
  // Two rows take 200 of the 250, and the third is refused with 50 left, after its render was
  // counted.
  auto window =
      reconcile_list_window(state, ListState{}, binding, "L", {}, false, 250, kNeverConstant);
  ASSERT_FALSE(window.ok());
  const auto& error = std::get<ListStateError>(window.error());
  const auto& fault = std::get<ListStateFault>(error);
  EXPECT_EQ(fault.error.kind, EvalErrorKind::ValueTooLarge);
  EXPECT_EQ(fault.node_row, 5u);
  EXPECT_EQ(renders, 3);
}

}  // namespace
}  // namespace telso

namespace telso {
namespace {

TEST(ListRender, TheHooksAnswerWithTheRunsHookFirstAndTheirReadsAreRecorded) {
  ListState state = list_of(2);
  ListRowsBinding binding;
  int plain = 0;
  bool decline = true;
  // Returning no patch passes the question on to the list hook; the reference to `decline` lets
  // the test switch the answer later.
  binding.runs_hook =
      [&](const Typed*, std::uint32_t, ListEvalHost& host,
          const RowsView& rows) -> support::Result<std::optional<RunsPatch>, ListFault> {
    host.events->event(ListEventSink::kArgumentsRead, 0);
    if (decline) return std::optional<RunsPatch>{};
    RunsPatch patch;
    // The run spans the two rows the list has, and row 2 comes as a changed row, which makes the
    // new length 3.
    patch.runs = std::vector<RowRun>{{0, 0, 2}};
    patch.new_length = 3;
    patch.changed_rows = {{2, row("r2")}};
    EXPECT_EQ(rows.key_at(1), "r1");
    return std::optional<RunsPatch>{patch};
  };
  binding.list_hook = [&](const Typed*, std::uint32_t, ListEvalHost& host,
                          const RowsView&) -> support::Result<RunsPatch, ListFault> {
    ++plain;
    // This event records 44 as a member, and it stays in the state although the hook then fails.
    host.events->event(2, 44);
    EvalError error;
    error.kind = EvalErrorKind::TypeMismatch;
    return support::Err{ListFault{error, 3, 5}};
  };
  ListEvalHost host;
  {
    const auto g = state.geometry->borrow();
    auto failed = ask_list_hooks(state, *g, binding, host);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(std::get<ListStateFault>(failed.error()).error.kind, EvalErrorKind::TypeMismatch);
  }
  EXPECT_EQ(plain, 1);
  EXPECT_TRUE(state.arguments_read);
  EXPECT_TRUE(state.members.contains(44));
  EXPECT_EQ(host.events, nullptr) << "the caller's sink is put back";
  decline = false;
  // The lambda ends the borrow of the geometry before update_list_state changes the list.
  support::Result<RunsPatch, ListStateError> answer = [&] {
    const auto g = state.geometry->borrow();
    return ask_list_hooks(state, *g, binding, host);
  }();
  ASSERT_TRUE(answer.ok());
  ASSERT_TRUE(update_list_state(state, std::move(answer).value(), 0).ok());
  EXPECT_EQ(state.rows.count(), 3u);
  // Still 1: once the runs hook answers, the list hook is not asked.
  EXPECT_EQ(plain, 1);
}

}  // namespace
}  // namespace telso
