// A keyed list whose rows hold keyed lists of replies, both rendered by a
// region's row template, taken through several turns by the links' rows
// entries over the core store, and compared after each turn with the same
// data installed afresh.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/core-eval/link_body.h"
#include "engine/core-eval/machine_runner.h"
#include "engine/core-links/core_rows_steps.h"
#include "engine/core-plan/adapters/tests/one_list_forest.h"
#include "engine/core-plan/core_host.h"
#include "engine/core-plan/forest/forest_turns.h"
#include "engine/core-plan/lists/list_update.h"
#include "engine/core/journal/store_commit.h"
#include "engine/core-plan/rows/rows_state.h"
#include "engine/core-regions/forwarding_eval_host.h"
#include "engine/core-regions/kept_rows_entries.h"
#include "engine/core/store/node_slots.h"
#include "engine/skeleton/fakes/fake_eval_host.h"
#include "plan/assembler.h"
#include "plan/decode.h"
#include "plan/testing/plan_builder.h"

namespace telso {
namespace {

// List ids and read identities are separate numbers. The lists are 1 and 2, their hooks record 7
// and 8, and the slots record 100 and 101, so a turn's changed set can name one source without
// touching the others.
constexpr std::uint32_t kOuterList = 1;
constexpr std::uint32_t kRepliesList = 2;
constexpr std::uint64_t kOuterRead = 7;
constexpr std::uint64_t kRepliesRead = 8;
constexpr std::uint64_t kSlotRead = 100;  // + the slot read by a row template
// These indexes must follow the order in which RowTemplatePlan adds its slots: width, then label.
constexpr std::uint32_t kWidthSlot = 0;
constexpr std::uint32_t kLabelSlot = 1;

// What the hooks and the slots answer from. Each key in order needs an entry in replies, even an
// empty one, because the replies hook looks it up with at(), which throws on a missing key.
// Entries for keys no longer in order are simply not read.
struct Data {
  std::vector<std::string> order;  // the outer rows' keys
  std::map<std::string, std::vector<std::string>> replies;
  double width = 10;
  std::string label = "x";
};

// The row template of both lists: element 1 of a list region, showing the
// item as its text, the width slot as its value and the label slot as its
// test id.
struct RowTemplatePlan {
  std::unique_ptr<Plan> plan;
  std::shared_ptr<const PreparedRegionIndex> index;
  // Templates keep a pointer to this runner, so the object must outlive the rows bindings made
  // from it.
  MachineCodeRunner runner;

  RowTemplatePlan() {
    using Op = Opcode;
    testing::PlanBuilder b;
    b.node({0, std::nullopt, std::nullopt, 0, {0, 0}, {0, 0}, std::nullopt});
    const CodeRange item = b.body(Assembler().emit(Op::LoadItem, {Operand::u16(0)}).ret());
    const CodeRange list =
        b.body(Assembler().str(b.text("a")).emit(Op::List, {Operand::u32(1)}).ret());
    b.tables.arms.push_back({0});
    b.tables.regions.push_back({2, 0u, std::nullopt, 0, list, item, {0, 1}});
    b.tables.types.push_back({0, std::nullopt, {0, 0}, b.text("Number")});
    b.tables.types.push_back({0, std::nullopt, {0, 0}, b.text("String")});
    for (const std::string_view name : {"width", "label"}) {
      SlotRow slot{};
      slot.name = b.text(name);
      slot.init = name == "width" ? b.constant_body(10) : b.text_body("x");
      b.tables.slots.push_back(slot);
    }
    const CodeRange width =
        b.body(Assembler().emit(Op::LoadSlot, {Operand::idx(kWidthSlot)}).ret());
    const CodeRange label =
        b.body(Assembler().emit(Op::LoadSlot, {Operand::idx(kLabelSlot)}).ret());
    // The order of these bindings is the order of a node's slot values: item, width, label. The
    // tests rely on it, for example in {"b", 24, "y"}, and on the width being slot 1.
    b.node({1,
            std::nullopt,
            0u,
            0,
            b.bindings({{0, 0, item, false}, {0, 17, width, false}, {0, 11, label, false}}),
            {0, 0},
            std::nullopt});
    auto decoded = decode_plan(b.bytes());
    EXPECT_TRUE(decoded.ok()) << (decoded.ok() ? "" : to_string(decoded.error()));
    plan = std::make_unique<Plan>(std::move(decoded).value());
    const BodyLinker linker = [](const Plan& p, std::span<const std::uint8_t> body) {
      return link_body(p, body);
    };
    auto prepared = prepare_region_index(*plan, linker);
    EXPECT_TRUE(prepared.ok()) << prepared.error();
    index = std::static_pointer_cast<const PreparedRegionIndex>(std::move(prepared).value());
  }

  // Both lists share the index and template 1; only the nested lists differ. The outer template
  // names the replies list and the replies template has none, which ends the nesting at two
  // levels.
  std::shared_ptr<const RegionRowTemplate> row_template(std::vector<TemplateNestedList> nested) {
    auto made = std::make_shared<RegionRowTemplate>();
    made->index = index;
    made->template_id = 1;
    made->runner = &runner;
    made->nested = std::move(nested);
    return made;
  }
};

// The session's reader: the slots come from the data, and what a row
// template reads goes to the turn's collector.
class SlotReader final : public ForwardingEvalHost {
 public:
  SlotReader(EvalHost& outer, DependencyCollector& collector)
      : ForwardingEvalHost(outer), collector_(collector) {}
  EvalResult read_slot(std::uint32_t slot, std::uint64_t pc) override {
    // The read is recorded before the outer host answers, so it counts as a dependency even if the
    // read fails. Slot 0 records 100 and slot 1 records 101.
    collector_.insert(kSlotRead + slot);
    return outer().read_slot(slot, pc);
  }

 private:
  DependencyCollector& collector_;
};

// A row's key and its node kind (0: an element, which can hold the row's
// nested list host).
std::vector<RowCell> key_cells(const std::string& key) {
  // Two cells, matching the two columns that keyed_host declares, with the kind in column 1. The
  // number cell keeps its default.
  RowCell text;
  text.text = key;
  RowCell kind;
  kind.kind = RowCell::Kind::Number;
  return {text, kind};
}

RowValue value_of(const std::string& key) {
  // The number is the key's length, so "a1" gives 2. It depends on the key alone, which lets a
  // turned session and a fresh one be compared.
  return RowValue{key, Value::text(key), Value::number(static_cast<double>(key.size())), 0, false};
}

// One session's store, its rows state and the rows entries of the links.
class Session {
 public:
  // Builds the session in dependency order: store and context, the two list bindings, the rows
  // state, then the steps over that state and the linked entries. Opening the list gives no rows;
  // the first turn with kOuterRead changed fills it, so construction takes the same path as later
  // turns.
  explicit Session(const Data& data) : data_(data) {
    core_.store = std::make_shared<CoreStoreParts>();
    ctx_ = std::make_unique<CoreCallContext>(CoreCallContext{core_, {}});
    outer_ = region_rows_binding(templates_.row_template({{"replies", kRepliesList}}),
                                 [this](const Typed*, std::uint32_t, ListEvalHost&,
                                        const RowsView&) -> support::Result<RunsPatch, ListFault> {
                                   collector_.insert(kOuterRead);
                                   return runs_of(data_.order);
                                 });
    replies_ = region_rows_binding(
        templates_.row_template({}),
        [this](const Typed*, std::uint32_t, ListEvalHost& host,
               const RowsView&) -> support::Result<RunsPatch, ListFault> {
          collector_.insert(kRepliesRead);
          // The scope's name is the holding row's key, so the hook run for row "a" gives the
          // replies of "a". Without a scope it could not tell which row's list it serves.
          support::expect(static_cast<bool>(host.scope), "the holding row's scope");
          return runs_of(data_.replies.at(host.scope->name));
        });
    eval_host_.reader = &reader_;
    // The argument is ignored since only the outer list is opened through this entry; reply lists
    // are made as part of their rows.
    state_.open_list = [this](std::uint32_t) { return open_outer(); };
    state_.binding = [this](std::uint32_t list) -> const ListRowsBinding* {
      return list == kOuterList ? &outer_ : list == kRepliesList ? &replies_ : nullptr;
    };
    state_.host_node = [this](std::uint32_t) { return host_; };
    state_.host = &eval_host_;
    state_.collector = &collector_;
    // The nested list lookups come from state_, so its binding and host functions are set before
    // this; state_ then gets the steps in turn.
    steps_ = std::make_unique<CoreRowsSteps>(
        *ctx_, [](const RowValue& row) { return key_cells(row.key); }, nested_lists_of(state_));
    state_.steps = steps_.get();
    link_kept_rows_entries(links_, KeptRowsCode{open_kept_rows, apply_kept_row,
                                                make_kept_rows_patch, apply_kept_rows_patch});
    auto opened = links_.rows_open_kept(state_, kOuterList);
    EXPECT_TRUE(opened.ok());
    kept_ = std::move(opened).value();
    turn(data, {kOuterRead});  // every row is new
  }

  // One turn: the data changed, and what read the `changed` identities
  // reads again.
  // The data the hooks and templates read next.
  void read(const Data& next) {
    data_ = next;
    fake_.slots[kWidthSlot] = Value::number(data_.width);
    fake_.slots[kLabelSlot] = Value::text(data_.label);
  }

  // Makes the patch from the reads named in changed and then applies it. The collector is emptied
  // first, so it holds only this turn's reads. A trapped context afterwards would mean that a
  // store step had failed.
  void turn(const Data& next, std::vector<std::uint64_t> changed) {
    read(next);
    state_.changed = std::move(changed);
    collector_.clear();
    auto patch = links_.rows_make_patch(*kept_, kOuterList, state_);
    ASSERT_TRUE(patch.ok()) << static_cast<int>(patch.error().kind) << " " << patch.error().detail;
    ASSERT_TRUE(patch.value());
    links_.rows_apply_patch(std::move(patch).value(), *kept_, state_);
    ASSERT_FALSE(ctx_->trapped());
  }

  // A turn that fails after the list's patch was made: the patch is
  // dropped and the store rolled back.
  void failed_turn(const Data& next, std::vector<std::uint64_t> changed) {
    const Data before = data_;
    // The mark precedes the patch because making the patch can already write to the store; the
    // rollback undoes those writes. The kept rows need no undo, as the patch is never applied to
    // them.
    const StoreMark mark = store_mark(*core_.store);
    read(next);
    state_.changed = std::move(changed);
    collector_.clear();
    auto patch = links_.rows_make_patch(*kept_, kOuterList, state_);
    ASSERT_TRUE(patch.ok());
    ASSERT_TRUE(patch.value());
    store_roll_back(*core_.store, mark);
    read(before);
  }

  const KeptRows& rows() const { return kept_rows_downcast(kept_.get()); }
  std::vector<CoreId> children(CoreId host) const {
    return CoreRowNodeDirectory(*core_.store)
        .ordered_children(host)
        .value_or(std::vector<CoreId>{});
  }
  CoreId host() const { return host_; }
  CoreRowsSteps& steps() { return *steps_; }
  const ListRowsBinding& binding() const { return outer_; }
  const SharedScopeParts& scopes() const { return state_.scope_record; }
  // A failed lookup gives an empty list, which the check for three slots then catches.
  std::vector<Value> slots(CoreId node) const {
    auto slots = node_slot_values(*core_.store, node);
    return slots.ok() ? std::move(slots).value() : std::vector<Value>{};
  }

 private:
  // Answers with the whole list: its length and a value for each position, changed or not. For
  // {"c", "a", "b"} that is length 3 with c at 0, a at 1 and b at 2. It says nothing of moves, so
  // those must be found by key.
  static RunsPatch runs_of(const std::vector<std::string>& keys) {
    RunsPatch answer;
    answer.new_length = keys.size();
    for (std::size_t p = 0; p < keys.size(); ++p)
      answer.changed_rows.emplace_back(p, value_of(keys[p]));
    return answer;
  }

  // Mounts a node and registers a keyed record under its identity key. kind_column is an index
  // into columns, so 1 picks the second, which key_cells fills with the kind.
  CoreId keyed_host(NodeSpec parent, std::string_view name) {
    const CoreId node = *create_mounted_node(*ctx_, "", parent, 0, 0, 0, nullptr, {});
    KeyedRecord record;
    record.columns = {{64, 0, 5}, {8, 0, 2}};
    record.has_kind_column = true;
    record.kind_column = 1;
    core_.store->keyed_records.insert(node.identity_key(), std::move(record));
    if (!name.empty()) {
      EXPECT_EQ(directory_insert(core_.store->named, node.index, node.generation, 0),
                CoreStatus::Success);
      EXPECT_EQ(directory_set_name(core_.store->named, node.index, node.generation, name),
                CoreStatus::Success);
    }
    return node;
  }

  // The list before its first turn: no rows yet.
  support::Result<KeptRows, EvalError> open_outer() {
    // Sets host_ as a side effect; state_.host_node hands it out, so the list has to be opened
    // before a turn asks for its host.
    host_ = keyed_host({}, "");
    KeptRows outer;
    outer.nodes_per_row = 1;
    outer.list_key = "L";
    outer.limit = 1'000'000;
    outer.list_identity = kOuterList;
    outer.list_dependencies = {kOuterRead};
    return outer;
  }

  // Members are declared before those that refer to them: reader_ takes references to fake_ and
  // collector_, and ctx_ and steps_ work on core_. Destruction runs in reverse, so reordering them
  // could leave a dangling reference.
  Data data_;
  RowTemplatePlan templates_;
  fakes::FakeEvalHost fake_;
  DependencyCollector collector_;
  SlotReader reader_{fake_, collector_};
  CoreState core_;
  std::unique_ptr<CoreCallContext> ctx_;
  CoreId host_;
  ListRowsBinding outer_;
  ListRowsBinding replies_;
  ListEvalHost eval_host_;
  RowsState state_;
  std::unique_ptr<CoreRowsSteps> steps_;
  RowsLinks links_;
  std::shared_ptr<Typed> kept_;
};

std::vector<std::string> keys_of(const KeptRows& rows) {
  std::vector<std::string> keys;
  for (const KeptRow& row : rows.rows) keys.push_back(row.key);
  return keys;
}

bool same_values(const std::vector<Value>& a, const std::vector<Value>& b) {
  // With both ends given, std::equal also returns false when the lengths differ.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), value_equals_or_false);
}

// One level's rows as data: keys, contents, aggregates, dependencies, the
// key map and each row's node slots, and the host's children following the
// rows' nodes.
void expect_same_rows(const Session& turned, const Session& fresh, const KeptRows& a,
                      const KeptRows& b, CoreId host) {
  // Equal keys also mean equal lengths, so indexing b.rows by i below stays in range.
  ASSERT_EQ(keys_of(a), keys_of(b));
  EXPECT_EQ(a.total, b.total);
  EXPECT_EQ(a.list_dependencies, b.list_dependencies);
  // Node ids belong to one store, so they are compared only with the turned session's own
  // children; across sessions the slot values are compared.
  std::vector<CoreId> nodes;
  for (std::size_t i = 0; i < a.rows.size(); ++i) {
    const KeptRow& row = a.rows[i];
    SCOPED_TRACE(row.key);
    EXPECT_TRUE(value_equals_or_false(row.content, b.rows[i].content));
    EXPECT_EQ(row.aggregate, b.rows[i].aggregate);
    EXPECT_EQ(row.dependencies, b.rows[i].dependencies);
    // 99 stands for a key absent from the map; the lists are far shorter, so it cannot equal a
    // position.
    EXPECT_EQ(a.key_map.find(row.key) != nullptr ? *a.key_map.find(row.key) : 99u, i);
    ASSERT_EQ(row.nodes.size(), 1u);
    nodes.push_back(row.nodes.front());
    const std::vector<Value> slots = turned.slots(row.nodes.front());
    EXPECT_EQ(slots.size(), 3u);
    EXPECT_TRUE(same_values(slots, fresh.slots(b.rows[i].nodes.front())));
    ASSERT_EQ(row.nested.size(), b.rows[i].nested.size());
    for (std::size_t n = 0; n < row.nested.size(); ++n) {
      const KeptRows& nested = row.nested[n];
      ASSERT_TRUE(nested.nested_binding && nested.nested_binding->bound == 1);
      EXPECT_EQ(nested.list_dependencies, std::vector<std::uint64_t>{kRepliesRead});
      // The recursion ends at the replies, whose rows have no nested lists.
      expect_same_rows(turned, fresh, nested, b.rows[i].nested[n], nested.nested_binding->host);
    }
  }
  EXPECT_EQ(turned.children(host), nodes);
}

void expect_same(const Session& turned, const Session& fresh) {
  expect_same_rows(turned, fresh, turned.rows(), fresh.rows(), turned.host());
}

TEST(NestedRowsTurns, EditedOverSeveralTurnsTheRowsEqualAFreshInstall) {
  Data data;
  data.order = {"a", "b", "c"};
  data.replies = {{"a", {"a1", "a2"}}, {"b", {"b1"}}, {"c", {"c1", "c2", "c3"}}};
  Session session(data);
  expect_same(session, Session(data));
  ASSERT_EQ(session.rows().rows.size(), 3u);
  ASSERT_EQ(session.rows().rows[0].nested.size(), 1u);
  EXPECT_EQ(session.rows().rows[0].nested[0].rows.size(), 2u) << "a new row's nested list";
  EXPECT_EQ(session.rows().rows[0].dependencies,
            (std::vector<std::uint64_t>{kSlotRead + kWidthSlot, kSlotRead + kLabelSlot}));
  // Remembered from the first install. Neither b nor c leaves the list in the steps, so the same
  // nodes must be there at the end.
  const CoreId c_node = session.rows().rows[2].nodes.front();
  const CoreId b_node = session.rows().rows[1].nodes.front();

  const std::vector<std::uint64_t> lists = {kOuterRead, kRepliesRead};
  const std::vector<std::uint64_t> width = {kSlotRead + kWidthSlot};
  const std::vector<std::uint64_t> label = {kSlotRead + kLabelSlot};
  struct Step {
    const char* name;
    void (*change)(Data&);
    const std::vector<std::uint64_t>* changed;
  };
  const Step steps[] = {
      {"a nested change: b's replies reordered and one added",
       [](Data& d) {
         d.replies["b"] = {"b2", "b1"};
       },
       &lists},
      {"a move: c to the front",
       [](Data& d) {
         d.order = {"c", "a", "b"};
       },
       &lists},
      {"a number every row template reads: its leaves rewritten", [](Data& d) { d.width = 24; },
       &width},
      {"a nested removal and insert in c, and a removal of a",
       [](Data& d) {
         // From c1, c2, c3 to c3, c0, c1: c2 goes, c0 comes in and the two kept rows swap order.
         // Row a leaves the outer list but its replies stay in the data.
         d.order = {"c", "b"};
         d.replies["c"] = {"c3", "c0", "c1"};
       },
       &lists},
      {"a text every row template reads: the rows made again in place",
       [](Data& d) { d.label = "y"; }, &label},
      {"a new outer row with its nested list between the others",
       [](Data& d) {
         d.order = {"c", "d", "b"};
         d.replies["d"] = {"d1", "d2"};
       },
       &lists},
      {"a nested reversal",
       [](Data& d) {
         d.replies["c"] = {"c1", "c0", "c3"};
       },
       &lists},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    // Changes add up in data, so the fresh session is built from the result of all steps so far,
    // not of this one alone.
    step.change(data);
    session.turn(data, *step.changed);
    // A fatal assertion inside turn returns only from turn, so the test has to stop itself here.
    if (::testing::Test::HasFatalFailure()) return;
    expect_same(session, Session(data));
  }
  EXPECT_EQ(session.rows().rows[0].nodes.front(), c_node) << "a moved row keeps its node";
  EXPECT_EQ(session.rows().rows[2].nodes.front(), b_node) << "a remade row keeps its node";
  EXPECT_TRUE(
      same_values(session.slots(b_node), {Value::text("b"), Value::number(24), Value::text("y")}));
  EXPECT_EQ(session.scopes().names.find(compose_row_key("L", "a")), nullptr)
      << "the removed row's scope leaves the scope record";
  EXPECT_NE(session.scopes().names.find(compose_row_key("L", "d")), nullptr)
      << "the new row's scope enters it";
}

// A failed turn leaves the rows, their nodes' slots and the hosts' children
// as they were, whether the patch rewrote leaves, remade rows or built new
// rows with nested lists.
TEST(NestedRowsTurns, AFailedTurnLeavesTheRowsAsBefore) {
  Data data;
  data.order = {"a", "b"};
  data.replies = {{"a", {"a1"}}, {"b", {"b1", "b2"}}};
  struct Case {
    const char* what;
    void (*change)(Data&);
    std::vector<std::uint64_t> changed;
  };
  const Case cases[] = {
      {"a number: leaves and remade rows", [](Data& d) { d.width = 3; }, {kSlotRead + kWidthSlot}},
      {"a text: remade rows", [](Data& d) { d.label = "z"; }, {kSlotRead + kLabelSlot}},
      {"a new row with its nested list",
       [](Data& d) {
         d.order = {"c", "a", "b"};
         d.replies["c"] = {"c1"};
       },
       {kOuterRead, kRepliesRead}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Session session(data);
    Data next = data;
    c.change(next);
    session.failed_turn(next, c.changed);
    if (::testing::Test::HasFatalFailure()) return;
    // Compared with the data from before the change: the failed turn must leave no trace.
    expect_same(session, Session(data));
  }
}

// The leaves of the outer rows against what their nodes hold: only number
// slots are answered, and a changed text declines.
TEST(NestedRowsTurns, TheLeavesAnswerHoldsTheNumberSlotsAndTheRowsWhoseNumbersChanged) {
  Data data;
  data.order = {"a", "b"};
  data.replies = {{"a", {}}, {"b", {"b1"}}};
  struct Case {
    const char* what;
    double width;
    const char* label;
    bool answered;
    std::vector<std::uint64_t> changed_rows;
  };
  // The sessions start at width 10 and label "x". With width 24 both rows differ, giving {0, 1}; a
  // changed label is a text, which leaves cannot carry, so there is no answer at all. An answer
  // with no changed rows is a different outcome.
  const Case cases[] = {
      {"nothing changed", 10, "x", true, {}},
      {"the width", 24, "x", true, {0, 1}},
      {"the label", 10, "y", false, {}},
  };
  const std::uint64_t rows[] = {0, 1};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Session session(data);
    Data next = data;
    next.width = c.width;
    next.label = c.label;
    // Only the reader's data changes and no turn runs, so the nodes still hold the old numbers
    // that the new ones are compared with.
    session.read(next);
    const auto leaves =
        session.steps().evaluate_template_leaves(session.binding(), session.rows(), rows);
    ASSERT_EQ(leaves.has_value(), c.answered);
    if (!leaves) continue;
    EXPECT_EQ(leaves->slots_per_row, 1u);
    ASSERT_EQ(leaves->slots.size(), 1u);
    EXPECT_EQ(leaves->slots[0].kind, kLeafSlotKind);
    // Of the three slots only number 1, the width, holds a number, so each row lists just {1}. The
    // values are flat, row by row: 24, 24 in the second case.
    EXPECT_EQ(leaves->row_slots, (std::vector<std::vector<std::uint32_t>>{{1}, {1}}));
    EXPECT_EQ(leaves->values, (std::vector<double>{c.width, c.width}));
    EXPECT_EQ(leaves->changed_rows, c.changed_rows);
  }

  // A list not rendered by a region template has no leaves and no rows
  // made again in place.
  Session session(data);
  const ListRowsBinding plain;
  EXPECT_FALSE(session.steps().evaluate_template_leaves(plain, session.rows(), rows));
  auto remade = session.steps().remake_rows(plain, session.rows(), rows);
  ASSERT_TRUE(remade.ok());
  EXPECT_FALSE(remade.value().has_value());
}

// Twenty rows of a list rendered by the region's row template, shown through
// the session's forest with a viewport of two estimated rows: each turn that
// opens the list's window realises its range's rows through the template.
// After opening and after each scroll, the committed entries are a fresh
// realisation of the window's range, and the charge is the bytes they took.
TEST(WindowRowsTurns, ScrolledWindowsHoldTheTemplateRowsOfTheirRange) {
  RowTemplatePlan templates;
  fakes::FakeEvalHost reader;
  reader.slots[kWidthSlot] = Value::number(10);
  reader.slots[kLabelSlot] = Value::text("x");
  std::vector<std::string> keys;
  for (int i = 0; i < 20; ++i) keys.push_back("k" + std::to_string(i));
  const auto row = templates.row_template({});

  CoreState core;
  core.store = std::make_shared<CoreStoreParts>();
  core.transaction = make_core_turn_steps(core);
  auto host = std::make_shared<CoreHost>();
  core.host_context = host;
  CoreTurnRunner plain;
  ForestTurnRunner runner{plain};
  const std::optional<RootAndList> nodes = mount_root_and_list(core, runner);
  ASSERT_TRUE(nodes);
  const CoreId list = nodes->list;
  OneListForest feed(core, *nodes);
  ForestListSpec& spec = feed.spec;
  // The answer gives all twenty rows; the window picks the range it realises, so the hook need not
  // know the scroll offset.
  spec.answer = [&](const ListState&,
                    const ListGeometry&) -> support::Result<RunsPatch, ListStateError> {
    RunsPatch answer;
    answer.new_length = keys.size();
    for (std::size_t p = 0; p < keys.size(); ++p) answer.changed_rows.emplace_back(p, value_of(keys[p]));
    return answer;
  };
  // The list's length and keys come from spec.answer, so this hook returns an empty patch. The
  // reader is passed in for the template's slot reads.
  spec.rows = region_rows_binding(
      row, [](const Typed*, std::uint32_t, ListEvalHost&, const RowsView&)
               -> support::Result<RunsPatch, ListFault> { return RunsPatch{}; },
      &reader);
  spec.scope_name = "feed";
  spec.view = ForestListView{0, 2 * spec.config.estimate};
  SessionListForest& forest = feed.install(*host, "feed");

  std::uint64_t first_row_before = 0;
  // The offsets rise, which the check on the first shown row at the end of the loop depends on.
  for (const double offset : {0.0, 320.0, 480.0}) {
    SCOPED_TRACE(offset);
    feed.builder().list_spec("feed")->view->offset = offset;
    ASSERT_TRUE(runner
                    .run(core, TurnScope::unscoped(), make_turn_body([&](CoreCallContext&) {
                           auto cell = host->list_forest.borrow_mut();
                           auto& f = dynamic_cast<SessionListForest&>(**cell);
                           // emplace replaces the set on each pass, so it holds just this one row
                           // name.
                           f.state().extra.emplace();
                           f.state().extra->insert("feed/k0");
                           EXPECT_TRUE(f.open_list_window("feed", {}, {}).ok());
                           return TurnOutput{};
                         }),
                         {})
                    .ok());
    const ForestListRecord* record = forest.state().directory->record(forest_identity(list));
    ASSERT_NE(record, nullptr);
    const ListState& state = dynamic_cast<const ListStateWindow&>(*record->committed_state).state();
    EXPECT_EQ(state.scroll_offset, offset);
    // Recomputed from the committed state, so entries are checked against the range that state
    // asks for rather than a fixed list.
    const auto window = compute_state_window(state);
    ASSERT_TRUE(window.ok());
    ASSERT_EQ(state.realised.size(), window.value().size());
    std::uint64_t charge = 0;
    std::vector<std::uint64_t> shown;
    for (std::size_t i = 0; i < state.realised.size(); ++i) {
      const RealisedEntry& entry = state.realised[i];
      const WindowItem& item = window.value()[i];
      ASSERT_EQ(entry.gap, item.kind == WindowItem::Gap);
      EXPECT_EQ(entry.index, item.index);
      // Gaps count towards the charge too, so their bytes are added before they are skipped.
      charge += entry.bytes;
      if (entry.gap) continue;
      shown.push_back(entry.index);
      const auto* realised = downcast<RegionWindowRow>(entry.instance.get());
      ASSERT_NE(realised, nullptr);
      EXPECT_EQ(realised->key, keys[entry.index]);
      // Evaluated directly from the template with the same reader, without the forest, to give
      // independent expected values.
      auto fresh = row_template_values(*row, entry.index, Value::text(keys[entry.index]), reader);
      ASSERT_TRUE(fresh.ok());
      ASSERT_EQ(realised->values.size(), fresh.value().size());
      for (std::size_t v = 0; v < fresh.value().size(); ++v)
        EXPECT_EQ(value_equals(realised->values[v], fresh.value()[v], true), Equality::Equal);
      EXPECT_EQ(entry.bytes, region_window_row_bytes(*realised));
    }
    ASSERT_FALSE(shown.empty());
    EXPECT_LT(shown.size(), keys.size());
    EXPECT_EQ(record->committed_charge, charge);
    if (offset > 0) {
      // Strictly later: 320 and 480 must each move the first shown row on. Offset 0 has no earlier
      // pass to compare with.
      EXPECT_GT(shown.front(), first_row_before);
    }
    first_row_before = shown.front();
  }
}

}  // namespace
}  // namespace telso
