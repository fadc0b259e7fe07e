/*
 * Tests the session's list forest against a fake builder, so charges, roll-backs and the choice
 * between keeping, creating and refreshing a window show without real lists. The fixture gives the
 * forest three committed lists and exposes its state, which the tests set by hand where a turn
 * would have filled it. The builder records what the forest asks for and returns windows of a
 * chosen charge, whose states count their roll-backs. Expected sums come from the committed
 * charges in directory() and from next_charge. The last test puts the same calls to the nested
 * list host.
 */
#include "engine/core-plan/forest/forest_state.h"
#include "engine/core-plan/lists/list_render.h"
#include "engine/core-plan/rows/nested_rows.h"

#include <gtest/gtest.h>

#include <random>

namespace telso {

// Can be empty because FakeBuilder::in_scope decides by node alone.
struct ListScope {};

namespace {

// The value charge and the window charge together may reach this budget exactly but not pass it.
constexpr std::uint64_t kMiB64 = kForestBudget;

// Counts roll-backs instead of undoing anything, so a test can tell a window that was rolled back
// from one that was merely let go.
struct CountedState final : ListWindowState {
  TypeTag type_tag() const override { return TypeTag::of<CountedState>(); }
  int rolled_back = 0;
  void roll_back() override { ++rolled_back; }
};

struct Payload final : Typed {
  explicit Payload(int n) : n(n) {}
  TypeTag type_tag() const override { return TypeTag::of<Payload>(); }
  int n;
};

std::shared_ptr<OpenedWindow> window_of(std::uint64_t charge,
                                        WindowForm form = WindowForm::Created) {
  auto window = std::make_shared<OpenedWindow>();
  window->form = form;
  window->charge = charge;
  window->state = std::make_shared<CountedState>();
  return window;
}

int rolled_back(const std::shared_ptr<OpenedWindow>& window) {
  return static_cast<const CountedState&>(*window->state).rolled_back;
}

// Answers from plain fields a test sets beforehand and logs each build, creation and refresh with
// the budget it was given. It does not enforce that budget: the window returned carries
// next_charge however large it is, which leaves the check to the forest.
struct FakeBuilder final : ForestListBuilder {
  std::vector<WindowPort> ports;
  std::map<NodeIdentity, std::vector<std::uint32_t>> paths;
  std::set<NodeIdentity> out_of_scope;
  std::uint64_t next_charge = 100;
  std::vector<NodeIdentity> built;
  std::vector<std::string> created, refreshed;
  std::vector<std::uint64_t> budgets;
  std::vector<std::string> refresh_keys;
  ListRefreshFacts facts;
  // Shares the newest window with the test, so its roll-back count can still be read after the
  // forest has dropped it.
  std::shared_ptr<OpenedWindow> last;
  TabWindowsHost tabs;
  bool tab_case = false;

  std::vector<WindowPort> ordered_ports() override { return ports; }
  std::optional<std::vector<std::uint32_t>> position_path(NodeIdentity node) override {
    const auto at = paths.find(node);
    if (at == paths.end()) return std::nullopt;
    return at->second;
  }
  bool in_scope(NodeIdentity node, const ListScope&) override {
    return !out_of_scope.contains(node);
  }
  support::Result<std::shared_ptr<OpenedWindow>, EvalError> build_window(
      NodeIdentity node, const ForestListRecord&, std::uint64_t budget,
      const WindowBuilderArguments&) override {
    built.push_back(node);
    budgets.push_back(budget);
    return last = window_of(next_charge);
  }
  support::Result<std::shared_ptr<OpenedWindow>, EvalError> create_window(
      std::string_view list, std::uint64_t budget, const WindowBuilderArguments&,
      TabWindowsHost*) override {
    created.emplace_back(list);
    budgets.push_back(budget);
    return last = window_of(next_charge);
  }
  ListRefreshFacts refresh_facts(const ForestListRecord&) override { return facts; }
  support::Result<std::shared_ptr<OpenedWindow>, EvalError> refresh_window(
      const ForestListRecord& record, const std::vector<std::string>& keys, bool,
      std::uint64_t budget, const WindowBuilderArguments&, TabWindowsHost*) override {
    refreshed.push_back(record.name);
    refresh_keys = keys;
    budgets.push_back(budget);
    return last = window_of(next_charge, WindowForm::Refreshed);
  }
  // Without tab_case the forest gets no tab host, so tests that leave it off see no announcements
  // and no caller scope keys.
  Typed* window_host() override { return tab_case ? &tabs : nullptr; }
};

// The upper 32 bits are 1, 2 and 3, the same numbers directory() lists as its indexes. kStranger's
// 9 is not among them, and it has no record either.
constexpr NodeIdentity kInbox = (1ull << 32) | 1;
constexpr NodeIdentity kSent = (2ull << 32) | 1;
constexpr NodeIdentity kTabs = (3ull << 32) | 1;
constexpr NodeIdentity kStranger = (9ull << 32) | 1;

std::shared_ptr<ForestDirectory> directory() {
  auto d = std::make_shared<ForestDirectory>();
  d->indexes = {1, 2, 3};
  const auto add = [&](NodeIdentity node, std::string name, std::uint64_t charge,
                       std::uint32_t region) {
    // The name is copied as the key here, before the record takes it by move below; the other way
    // round the key would come from a moved-from string.
    d->names[name] = node;
    ForestListRecord record;
    record.name = std::move(name);
    record.committed_charge = charge;
    record.region = region;
    record.committed_state = std::make_shared<CountedState>();
    d->records[node] = std::move(record);
  };
  add(kInbox, "inbox", 1000, 11);
  add(kSent, "sent", 2000, 12);
  add(kTabs, "tabs", 300, 13);
  // The middle row has no payload, so a reader that skips such rows finds two payloads here, 1 and
  // 3, while row numbers still count all three.
  d->records[kInbox].committed_rows = {
      {std::make_shared<Payload>(1), {"a"}}, {nullptr, {}}, {std::make_shared<Payload>(3), {"c"}}};
  d->records[kTabs].committed_rows = {{nullptr, {"Home", "Mail"}}};
  return d;
}

struct Forest : ::testing::Test {
  // Declared before the forest, which is given its address: members are destroyed in reverse
  // order, so the builder outlives the forest.
  FakeBuilder builder;
  SessionListForest forest{directory(), &builder};
  // Refers to the forest's own state, so a write here is what the forest's next call sees.
  ForestState& state = forest.state();
  const ListScope scope{};
  const WindowBuilderArguments args{};
};

// The shared budget: the value charge keeps a failed addition.
TEST_F(Forest, ValueChargeFailsPastTheRoomTheWindowsLeave) {
  // The windows fill the budget, so there is no room for even one value byte.
  state.window_charge = kMiB64;
  EXPECT_FALSE(forest.charge_value_bytes(1));
  // Room for 10 value bytes with 9 used: the first byte makes 10 and fits, the second makes 11 and
  // fails, yet 11 stays recorded.
  state.window_charge = kMiB64 - 10;
  state.value_charge = 9;
  EXPECT_TRUE(forest.charge_value_bytes(1));
  const auto second = forest.charge_value_bytes(1);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().kind, EvalErrorKind::ValueTooLarge);
  EXPECT_EQ(state.value_charge, 11u);
  EXPECT_FALSE(forest.charge_value_bytes(UINT64_MAX));
  EXPECT_EQ(state.value_charge, UINT64_MAX);  // saturated
  forest.release_value_bytes(UINT64_MAX);
  EXPECT_EQ(state.value_charge, 0u);
}

// Random charges, releases, window openings and window releases against a
// model of the two charges.
TEST_F(Forest, ChargeSequencesFollowAModelOfTheTwoCharges) {
  // A fixed seed gives the same sequence on each run, so the turn number printed by a failed check
  // can be reached again.
  std::mt19937_64 random(50);
  // The model: the two expected charges, the identities whose committed charge is already out, and
  // the charge of the window open under each name.
  std::uint64_t values = 0, windows = 0;
  std::set<NodeIdentity> released;
  std::map<std::string, std::uint64_t> open;
  // Unsigned addition wraps on overflow, so a sum smaller than its first operand means the true
  // sum did not fit, and the maximum stands in its place.
  const auto sat = [](std::uint64_t a, std::uint64_t b) { return a + b < a ? UINT64_MAX : a + b; };
  for (int turn = 0; turn < 400; ++turn) {
    // About one draw in four may be as large as half the budget, so the limit is reached often;
    // the small ones exercise the sums in between.
    const std::uint64_t bytes = random() % 4 == 0 ? random() % (kMiB64 / 2) : random() % 5000;
    const std::string name = random() % 2 ? "inbox" : "fresh-list";
    switch (random() % 5) {
      case 0: {
        const bool ok = static_cast<bool>(forest.charge_value_bytes(bytes));
        values = sat(values, bytes);
        // When the windows alone reach the budget the room is 0; subtracting regardless would wrap
        // round to a huge number.
        EXPECT_EQ(ok, values <= (windows >= kMiB64 ? 0 : kMiB64 - windows));
        break;
      }
      case 1:
        forest.release_value_bytes(bytes);
        values = bytes > values ? 0 : values - bytes;
        break;
      case 2: {
        builder.next_charge = bytes;
        builder.facts.level = 2;  // always refresh a committed list
        // Opening a name again first takes out the charge of the window already open under it, so
        // the two are not counted together.
        if (open.contains(name)) windows -= open[name], open.erase(name);
        // insert() reports true only for a new entry, so the committed 1000 leaves the model once,
        // however often inbox is opened or released.
        if (name == "inbox" && released.insert(kInbox).second) windows -= 1000;
        const bool ok = static_cast<bool>(forest.open_list_window(name, {}, args));
        windows = sat(windows, bytes);
        EXPECT_EQ(ok, sat(values, windows) <= kMiB64);
        // A failed window keeps its bytes in the window charge but is not open, so a later opening
        // of the same name has nothing of it to subtract.
        if (ok) open[name] = bytes;
        break;
      }
      case 3: {
        const NodeIdentity ids[] = {kInbox};
        forest.release_windows(ids);
        // Only the committed charge goes: a window opened by name is not closed by releasing the
        // identity, so `open` stays as it is.
        if (released.insert(kInbox).second) windows -= 1000;
        break;
      }
      default:
        forest.reset_forest();
        values = windows = 0;
        open.clear();
        released.clear();
        // Committed charges are the turn's to add; a fresh forest never takes them out.
        state.fresh = random() % 2;
        // A forest that is not fresh gets inbox's committed 1000 put in by hand, ready to be taken
        // out once. For a fresh one the model marks inbox as released, so it subtracts nothing
        // either.
        if (!state.fresh)
          state.window_charge = windows = 1000;
        else
          released.insert(kInbox);
        break;
    }
    // Compared after failed steps too, since a refused charge must still leave both sums as the
    // model has them.
    ASSERT_EQ(state.value_charge, values) << turn;
    ASSERT_EQ(state.window_charge, windows) << turn;
  }
}

TEST_F(Forest, ReleasingSubtractsACommittedChargeOncePerIdentity) {
  // The committed 1000 and 2000 plus 40 for the open window. Releasing inbox takes out 40 and
  // 1000, which leaves 2000; its second mention and the stranger take out nothing.
  state.window_charge = 3000 + 40;
  state.windows_by_id[kInbox] = window_of(40);
  // A second owner, so the roll-back count can be read after the forest has erased the window.
  const auto window = state.windows_by_id[kInbox];
  const NodeIdentity twice[] = {kInbox, kInbox, kStranger};
  forest.release_windows(twice);
  EXPECT_EQ(state.window_charge, 2000u);
  EXPECT_EQ(rolled_back(window), 1);
  EXPECT_TRUE(state.windows_by_id.empty());

  // After a reset the window charge is 0 and the forest is fresh, so sent's 2000 must not be
  // subtracted, nor sent be marked as released.
  forest.reset_forest();
  const NodeIdentity sent[] = {kSent};
  forest.release_windows(sent);
  EXPECT_EQ(state.window_charge, 0u);
  EXPECT_TRUE(state.released_ids.empty());
}

TEST_F(Forest, RetiringSkipsAListThatHasAWindowByName) {
  // Only sent's 2000 goes out of 3000. Inbox has a window by name, so it is neither marked as
  // retired nor has its 1000 taken out.
  state.window_charge = 3000;
  state.windows_by_name["inbox"] = window_of(0);
  const NodeIdentity both[] = {kInbox, kSent};
  forest.retire_windows(both);
  EXPECT_EQ(state.retired_ids, std::set<NodeIdentity>{kSent});
  EXPECT_EQ(state.window_charge, 1000u);
}

TEST_F(Forest, ACommittedChargeThatWouldGoBelowZeroStops) {
  // The window charge is still 0, so taking out inbox's 1000 would wrap; the process stops
  // instead.
  const NodeIdentity inbox[] = {kInbox};
  EXPECT_DEATH(forest.release_windows(inbox), "previous window charge");
}

TEST_F(Forest, NamesPayloadsAndFlags) {
  // An identity can be named only after a list that has a window open by that name; a refused call
  // leaves no entry.
  EXPECT_FALSE(forest.name_window_id("nothing", kInbox));
  EXPECT_TRUE(state.names_by_id.empty());
  state.windows_by_name["sent"] = window_of(0);
  EXPECT_TRUE(forest.name_window_id("sent", kStranger));
  EXPECT_EQ(state.names_by_id[kStranger], "sent");

  // Null means the list is unknown, while a known list whose window has no rows gives an empty
  // record.
  EXPECT_EQ(forest.list_row_payloads("nothing"), nullptr);
  ASSERT_NE(forest.list_row_payloads("sent"), nullptr);
  EXPECT_TRUE(forest.list_row_payloads("sent")->rows.empty());
  const auto inbox = forest.list_row_payloads("inbox");
  ASSERT_EQ(inbox->rows.size(), 2u);
  EXPECT_EQ(static_cast<const Payload&>(*inbox->rows[1]).n, 3);

  // A window's own payload, else the committed row it points to.
  auto edited = window_of(0, WindowForm::Refreshed);
  // In turn: an own payload, a pointer to committed row 2, whose payload is 3, and a pointer to
  // committed row 1, which has none and is skipped. Two payloads remain, 7 and 3.
  edited->rows = {{std::make_shared<Payload>(7), std::nullopt}, {nullptr, 2}, {nullptr, 1}};
  state.windows_by_name["inbox"] = edited;
  const auto through = forest.list_row_payloads("inbox");
  ASSERT_EQ(through->rows.size(), 2u);
  EXPECT_EQ(static_cast<const Payload&>(*through->rows[0]).n, 7);
  EXPECT_EQ(static_cast<const Payload&>(*through->rows[1]).n, 3);

  // Identities without a record are dropped; the rest keep the order they were passed in.
  const NodeIdentity live[] = {kStranger, kSent, kInbox};
  forest.note_live_ids(live);
  EXPECT_EQ(state.noted_ids, (std::vector<NodeIdentity>{kSent, kInbox}));
  EXPECT_TRUE(forest.index_in_scope(2));
  EXPECT_FALSE(forest.index_in_scope_at(0, 4));
  EXPECT_TRUE(forest.lacks_edited_windows(0));
  EXPECT_FALSE(forest.has_forest_extra(0));
  EXPECT_FALSE(forest.has_shared_extra(0));

  // The facts a realised window row stored are the record the forest takes.
  bool reads_seen = false;
  ListRenderHost row_host(1000, 0, reads_seen);
  PanelFacts stored;
  stored.panel = 5;
  stored.facts = Value::number(2);
  row_host.store_panel_facts(stored);
  forest.set_panel_facts(row_host.panel_facts());
  EXPECT_EQ(state.panel_facts->panel, 5u);
  EXPECT_EQ(state.panel_facts->facts.as_number(), 2);
  // Payload is a Typed value too, but not a panel facts record, so the type check stops the
  // process.
  EXPECT_DEATH(forest.set_panel_facts(std::make_shared<Payload>(1)), "enclosing panel facts");
}

TEST_F(Forest, OrderedWindowsOpenInDocumentOrderBeforeTheNode) {
  builder.paths = {{kSent, {0, 4}}};
  const auto port = [](NodeIdentity node, std::vector<std::uint32_t> path) {
    return WindowPort{std::make_shared<int>(0), node, std::move(path)};
  };
  // Paths compare number by number, so {0}, {0, 3, 9} and {0, 3, 10} come before sent's {0, 4}. Of
  // these, tabs is retired and the stranger is out of scope, which leaves only inbox to build.
  builder.ports = {port(kTabs, {0}), port(kInbox, {0, 3, 9}), port(kStranger, {0, 3, 10}),
                   port(kSent, {0, 4}), port(kInbox, {1})};
  builder.out_of_scope = {kStranger};

  // A node without a position path: Malformed, and no queue is built.
  EXPECT_EQ(forest.open_ordered_windows(kStranger, scope, args).error().kind,
            EvalErrorKind::Malformed);
  EXPECT_FALSE(state.ordered_ports);

  state.retired_ids.insert(kTabs);
  ASSERT_TRUE(forest.open_ordered_windows(kSent, scope, args));
  EXPECT_EQ(builder.built, std::vector<NodeIdentity>{kInbox});
  EXPECT_EQ(builder.budgets[0], kMiB64);
  EXPECT_EQ(state.window_charge, 100u);
  EXPECT_EQ(state.ordered_ports->size(), 2u);  // the node's own port and what follows

  // Past the budget: a region reader error around ValueTooLarge, the window dropped.
  builder.paths[kInbox] = {2};
  builder.next_charge = kMiB64;
  state.windows_by_id.clear();
  state.window_charge = 0;
  // The window fills the budget by itself, so this single value byte is what makes it fail.
  state.value_charge = 1;
  const auto over = forest.open_ordered_windows(kInbox, scope, args);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().kind, EvalErrorKind::Reader);
  EXPECT_EQ(over.error().reader.index, 12u);  // sent comes first and does not fit
  EXPECT_EQ(over.error().cause->kind, EvalErrorKind::ValueTooLarge);
  EXPECT_EQ(rolled_back(builder.last), 1);
  EXPECT_TRUE(state.windows_by_id.empty());
}

struct CountingHook final : ListWindowHook {
  TypeTag type_tag() const override { return TypeTag::of<CountingHook>(); }
  // Mutable because call() is const and still has to log.
  mutable std::vector<bool> calls;  // whether each call was handed something back
  std::shared_ptr<void> call(std::uint64_t, std::shared_ptr<void> back) const override {
    calls.push_back(back != nullptr);
    return std::make_shared<int>(1);
  }
};

TEST_F(Forest, ListWindowsAreEditedNewKeptOrRefreshed) {
  CountingHook hook;
  const ListWindowCaller caller{&hook, 4};

  // Edited: the turn's own state, taken out of the edited map.
  state.edited.emplace();
  auto edited = window_of(7);
  (*state.edited)["sent"] = edited;
  // The committed 2000 goes out and the edited window's 7 comes in. The hook runs twice, first
  // with nothing and then with something handed back.
  state.window_charge = 2000;  // sent's committed charge
  auto opened = forest.open_list_window("sent", caller, args);
  ASSERT_TRUE(opened);
  EXPECT_EQ(std::get<std::shared_ptr<OpenedWindow>>(*opened), edited);
  EXPECT_EQ(state.window_charge, 7u);
  EXPECT_EQ(hook.calls, (std::vector<bool>{false, true}));

  // New: no list of that name.
  ASSERT_TRUE(forest.open_list_window("drafts", {}, args));
  EXPECT_EQ(builder.created, std::vector<std::string>{"drafts"});
  // The 7 from before plus the builder's default charge of 100; a new list has no committed charge
  // to take out.
  EXPECT_EQ(state.window_charge, 107u);

  // Kept: nothing calls for a refresh; the committed state with its charge.
  state.window_charge += 1000;  // inbox's committed charge
  auto kept = forest.open_list_window("inbox", {}, args);
  // Refers into `kept`, which keeps the window alive for the roll-back check after the forest has
  // replaced it.
  const auto& window = std::get<std::shared_ptr<OpenedWindow>>(*kept);
  EXPECT_EQ(window->form, WindowForm::Kept);
  EXPECT_EQ(window->charge, 1000u);
  // The committed 1000 is taken out and the kept window's 1000 added, so the sum stays at 1107.
  EXPECT_EQ(state.window_charge, 1107u);

  // Opened again with an edited scope key under it: refreshed, the kept one
  // released and not rolled back.
  state.extra.emplace();
  state.extra->insert("inbox/3:abc");
  state.extra->insert("inboxes/x");
  ASSERT_TRUE(forest.open_list_window("inbox", {}, args));
  EXPECT_EQ(builder.refreshed, std::vector<std::string>{"inbox"});
  // The builder receives both edited keys, not just the one under inbox/.
  EXPECT_EQ(builder.refresh_keys.size(), 2u);
  // 1107 less the kept window's 1000, plus 100 for the refreshed one.
  EXPECT_EQ(state.window_charge, 207u);
  EXPECT_EQ(static_cast<const CountedState&>(*window->state).rolled_back, 0);

  // A level of 2 refreshes without any key.
  builder.facts.level = 2;
  // Puts in the committed charge of tabs, which opening its window takes out; without it the sum
  // could fall below zero.
  state.window_charge += 300;
  ASSERT_TRUE(forest.open_list_window("tabs", {}, args));
  EXPECT_EQ(builder.refreshed.back(), "tabs");
}

TEST_F(Forest, AKeptTabWindowIsAnnouncedToTheTabHost) {
  builder.tab_case = true;
  // The host's window list is optional and has to exist before a kept window can be added to it.
  builder.tabs.windows.emplace();
  state.window_charge = 300;
  ASSERT_TRUE(forest.open_list_window("tabs", {}, args));
  ASSERT_EQ(builder.tabs.windows->size(), 1u);
  EXPECT_EQ((*builder.tabs.windows)[0].list, "tabs");
  // The texts are the keys of the committed row in directory().
  EXPECT_EQ((*builder.tabs.windows)[0].texts, (std::vector<std::string>{"Home", "Mail"}));

  // A scope key of the caller under the list refreshes it.
  builder.tabs.scope_keys.insert("tabs/1:a");
  ASSERT_TRUE(forest.open_list_window("tabs", {}, args));
  EXPECT_EQ(builder.refreshed, std::vector<std::string>{"tabs"});
}

TEST_F(Forest, AListWindowPastTheBudgetFailsAndKeepsTheCharge) {
  // With 5 value bytes already charged, a window the size of the whole budget goes over by 5. It
  // is rolled back and not stored, but its charge stays.
  builder.next_charge = kMiB64;
  ASSERT_TRUE(forest.charge_value_bytes(5));
  const auto over = forest.open_list_window("drafts", {}, args);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().kind, EvalErrorKind::Reader);
  EXPECT_EQ(over.error().cause->kind, EvalErrorKind::ValueTooLarge);
  EXPECT_EQ(state.window_charge, kMiB64);
  EXPECT_TRUE(state.windows_by_name.empty());
  EXPECT_EQ(rolled_back(builder.last), 1);
}

}  // namespace
}  // namespace telso

namespace telso {
namespace {

// What every list forest answers through the interface alike, the session's
// forest and the nested list host a row template receives.
void check_shared_operations(ListForest& forest, const char* name) {
  SCOPED_TRACE(name);
  EXPECT_EQ(forest.as_forest(5), &forest);
  EXPECT_TRUE(forest.charge_value_bytes(10).ok());
  forest.release_value_bytes(10);
  forest.release_value_bytes(1);  // below zero: saturates, without a stop
  forest.set_panel_facts(std::make_shared<PanelFacts>());
  EXPECT_EQ(forest.list_row_payloads("no such list"), nullptr);
  EXPECT_FALSE(forest.has_forest_extra(0));
  EXPECT_FALSE(forest.name_window_id("no such list", 77));
  // No record means no committed charge to subtract, so these calls can run while the session's
  // window charge is 0.
  const NodeIdentity none[] = {kStranger};
  forest.note_live_ids(none);
  forest.release_windows(none);
  forest.retire_windows(none);
  WindowBuilderArguments args;
  args.frame_rows = {RowValue{"a", Value::number(1), Value::number(1), 0, false}};
  args.limit = 10;
  EXPECT_TRUE(forest.open_list_window("fresh", {}, args).ok());
  forest.reset_forest();
}

TEST(ForestInterface, TheSessionsForestAndTheNestedListHostAnswerAlike) {
  FakeBuilder builder;
  SessionListForest session(directory(), &builder);
  check_shared_operations(session, "the session's forest");
  EXPECT_EQ(builder.created, (std::vector<std::string>{"fresh"}));

  FrameRowsListBuilder rows;
  NestedListHost nested(nullptr, rows, 0, 0);
  check_shared_operations(nested, "the nested list host");
  // The nested host still lists the window it created although the shared checks end with a reset;
  // its total of 1 is the single frame row, below the limit of 10.
  ASSERT_EQ(nested.created().size(), 1u);
  EXPECT_EQ(nested.created()[0].total, 1u);
}

}  // namespace
}  // namespace telso
