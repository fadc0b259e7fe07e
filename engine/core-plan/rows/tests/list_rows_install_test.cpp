/*
 * Drives list_rows_install and its neighbours against a model host whose children are a plain
 * vector, so a wrong edit shows up as a wrong order of nodes. ModelSteps performs the edits it is
 * handed and can be told what to answer for template leaves. Fixture ties one set of kept rows to
 * those steps for single tests, and ModelBench offers the same model to the shared table and
 * random cases. A change runs as install, then install_and_stage, then apply_rows_patch. Until
 * that last call the kept rows describe the old list, and the model relies on this when it looks
 * up old nodes.
 */
#include "engine/core-plan/rows/list_rows_install.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/core-plan/rows/install.h"
#include "engine/core-plan/rows/nested_rows.h"
#include "engine/core-plan/rows/rows_state.h"
#include "engine/core-plan/rows/tests/keyed_rows_cases.h"
#include "engine/skeleton/fakes/fake_list_forest.h"

namespace telso {
namespace {

// A directory in which no node has a record and child lists come back empty. ModelSteps hands it
// out because its real child order lives in its own vector.
class NoChildren final : public RowNodeDirectory {
 public:
  // An engaged optional holding an empty list says "known, with no children", which differs from
  // the nullopt that record gives.
  std::optional<std::vector<CoreId>> ordered_children(CoreId) const override {
    return std::vector<CoreId>{};
  }
  std::optional<Record> record(CoreId) const override { return std::nullopt; }
};

// The core's steps over a model of the host's children.
class ModelSteps final : public KeyedRowsSteps {
 public:
  std::vector<CoreId> children;
  // Slot values by node index alone; a test seeds the entry of a node before the leaves path reads
  // it.
  std::map<std::uint32_t, std::vector<Value>> slots;
  // The answer evaluate_template_leaves gives for any rows. Left empty it means the leaves path is
  // declined.
  std::optional<LeavesAnswer> leaves;
  // Keys of the dropped row scopes, added up over the life of the model, so a count per change
  // needs a new model for each change.
  std::vector<std::string> dropped;
  // Index of the next built node. It starts far above the seated rows' indexes, which run from 1
  // to n, so a rebuilt row can't be mistaken for one that kept its node.
  std::uint32_t fresh = 100'000;
  // Counts rows built by keyed_replace_rows; tests use it to tell a rebuild from a write to slots.
  int builds = 0;

  const RowNodeDirectory& directory() const override { return none_; }

  // Works in three stages: apply the ordered edits to the old children, build the given rows, then
  // settle placements and new nodes by position. Rows must be built before the placements are
  // read, since a placement may name a node that building has just replaced.
  support::Result<std::vector<KeptRow>, RowsFault> keyed_replace_rows(
      const KeptRows&, const ListRowsBinding&, CoreId, const RowEdits& edits,
      std::span<const std::pair<std::uint64_t, RowValue>> rows, SharedScopeParts&) override {
    // Takes the node out before inserting it, so the position counts the list without that node.
    // In a, b, c, moving a to 2 gives b, c, a. A position past the end is clamped to the end.
    const auto move_to = [&](CoreId node, std::size_t position) {
      const auto at = std::find(children.begin(), children.end(), node);
      EXPECT_NE(at, children.end());
      children.erase(at);
      children.insert(
          children.begin() + static_cast<std::ptrdiff_t>(std::min(position, children.size())),
          node);
    };
    // Each edit sees the children as the edits before it left them, so they must run in the given
    // order.
    for (const RowEdit& edit : edits.edits) {
      if (edit.kind == RowEdit::Kind::Remove) {
        children.erase(std::find(children.begin(), children.end(), edit.node));
      } else {
        move_to(edit.node, edit.position);
      }
    }
    std::vector<KeptRow> built;
    // Both this map and the placements are ordered by position in the new list, while replaced
    // goes from an old node's index to its new node.
    std::map<std::uint64_t, CoreId> inserts;
    std::map<std::uint32_t, CoreId> replaced;
    for (const auto& [position, value] : rows) {
      KeptRow row;
      row.key = value.key;
      row.item = value.item;
      row.content = value.content;
      row.nodes.push_back(CoreId{fresh++, 1});
      // A key that is already in the list means its row is rebuilt: the new node takes the old
      // one's place among the children and nothing is inserted. A key not found waits in inserts
      // for its position.
      if (const KeptRow* old = old_row(value.key)) {
        *std::find(children.begin(), children.end(), old->nodes.front()) = row.nodes.front();
        replaced[old->nodes.front().index] = row.nodes.front();
      } else {
        inserts[position] = row.nodes.front();
      }
      built.push_back(std::move(row));
      ++builds;
    }
    std::map<std::uint64_t, CoreId> placements;
    for (const RowPlacement& p : edits.placements) {
      // The placement carries the node known before the build. If that row was rebuilt, the old
      // node is no longer among the children and move_to would not find it, so the new node is
      // used.
      const auto to = replaced.find(p.edit.node.index);
      placements[p.sort_position] = to == replaced.end() ? p.edit.node : to->second;
    }
    // One past the highest position in either map, or 0 when both are empty, which skips the loop
    // below.
    std::uint64_t last = 0;
    for (const auto& [position, node] : inserts) last = std::max(last, position + 1);
    for (const auto& [position, node] : placements) last = std::max(last, position + 1);
    // Positions are filled from the front so that what stands before p is already final. With
    // child a and new nodes n for 0 and m for 1, this gives n, a and then n, m, a; filling 1 first
    // would end as n, a, m.
    for (std::uint64_t p = 0; p < last; ++p) {
      if (auto it = placements.find(p); it != placements.end()) move_to(it->second, p);
      if (auto it = inserts.find(p); it != inserts.end()) {
        children.insert(children.begin() +
                            static_cast<std::ptrdiff_t>(std::min<std::size_t>(p, children.size())),
                        it->second);
      }
    }
    return built;
  }
  support::Result<std::optional<std::vector<KeptRow>>, RowsFault> remake_rows(
      const ListRowsBinding&, const KeptRows&, std::span<const std::uint64_t>) override {
    // Success without rows: the model declines to remake, so a touched row goes on to
    // keyed_replace_rows and is counted in builds.
    return std::optional<std::vector<KeptRow>>{};
  }
  std::optional<LeavesAnswer> evaluate_template_leaves(const ListRowsBinding&, const KeptRows&,
                                                       std::span<const std::uint64_t>) override {
    return leaves;
  }
  support::Result<std::vector<Value>, CoreStatus> node_slots(CoreId node) override {
    // Reading a node that was never seeded adds an empty entry for it and answers no values, not a
    // fault.
    return slots[node.index];
  }
  CoreStatus write_node_slots(CoreId node, std::vector<Value> values) override {
    slots[node.index] = std::move(values);
    return CoreStatus::Success;
  }
  support::Result<std::optional<RowsPatch>, RowsFault> install_nested(
      const KeptRow&, std::uint64_t, std::span<const std::uint64_t>,
      std::span<const std::string>) override {
    // Success without a patch; nested lists are tested through list_rows_nested instead.
    return std::optional<RowsPatch>{};
  }
  void drop_row_scopes(SharedScopeParts& record, std::span<const std::string> keys,
                       std::span<const CoreId> removed,
                       std::optional<SharedScopeParts> parts) override {
    // Noted before the real work is passed on, so tests can count the keys while the scope record
    // is still edited by the library's own function.
    dropped.insert(dropped.end(), keys.begin(), keys.end());
    std::vector<std::uint64_t> nodes;
    for (const CoreId node : removed) nodes.push_back(node.identity_key());
    // The qualifier is needed: inside this class the plain name finds the member, which hides the
    // free function.
    telso::drop_row_scopes(record, keys, nodes, std::move(parts));
  }

  // The rows being edited, not owned. It must be set before keyed_replace_rows runs and must
  // outlive the steps' use of it.
  const KeptRows* kept = nullptr;

 private:
  // The key map gives an index into rows, so the two must belong to the same state of the list.
  // The pointer is good only until the rows change.
  const KeptRow* old_row(std::string_view key) const {
    const std::uint64_t* index = kept->key_map.find(key);
    return index ? &kept->rows[*index] : nullptr;
  }
  NoChildren none_;
};

using keyed_rows_cases::keys_of;
using keyed_rows_cases::value_of;

// Rows k0.. with node i + 1 and content i; every row reads identity 7.
KeptRows kept_rows(std::size_t n) {
  KeptRows rows = keyed_rows_cases::kept_rows(n);
  // Index 0 is left to the host, which the fixture and the bench both name CoreId{0, 1}. Row k2
  // therefore gets node index 3.
  for (std::size_t i = 0; i < n; ++i)
    rows.rows[i].nodes = {CoreId{static_cast<std::uint32_t>(i + 1), 1}};
  return rows;
}

// One list of n rows with everything an install call refers to. The steps point at this object's
// own kept rows, so a copy would still look up rows in the original.
struct Fixture {
  KeptRows kept;
  ModelSteps steps;
  ListRowsBinding binding;
  ListEvalHost host;
  DependencyCollector collector;
  // Matches the 7 that the list depends on, so by default an install finds the list touched. Tests
  // set another identity to leave it untouched.
  std::vector<std::uint64_t> changed{7};

  explicit Fixture(std::size_t n) : kept(kept_rows(n)) {
    steps.kept = &kept;
    for (const KeptRow& row : kept.rows) steps.children.push_back(row.nodes.front());
  }
  // Only makes the patch. Success without a value means there is nothing this path can install,
  // which tests keep apart from an empty patch.
  support::Result<std::optional<RowsPatch>, RowsFault> install() {
    RowsInstallCall call{kept, binding, host, steps, CoreId{0, 1}, changed, {}, &collector, 3};
    return list_rows_install(call);
  }
  // Installs, stages and commits; answers whether there was a patch.
  bool commit() {
    auto answer = install();
    EXPECT_TRUE(answer.ok());
    // A failure or a missing patch leaves the kept rows uncommitted.
    if (!answer.ok() || !answer.value()) return false;
    RowsPatch patch = std::move(*answer.value());
    // Starts empty, since these tests give their rows no scopes.
    SharedScopeParts scopes;
    install_and_stage(kept, patch, scopes, steps);
    apply_rows_patch(kept, patch, scopes);
    return true;
  }
};

// The model of the host's children under the shared keyed rows cases.
class ModelBench final : public keyed_rows_cases::StepsBench {
 public:
  // Makes a new model for each change, so dropped keys and node numbers start over. The rows are
  // assigned in place, which keeps the pointer taken just before valid.
  void seat(KeptRows& rows) override {
    model_ = std::make_unique<ModelSteps>();
    model_->kept = &rows;
    rows = kept_rows(rows.rows.size());
    for (const KeptRow& row : rows.rows) model_->children.push_back(row.nodes.front());
  }
  KeyedRowsSteps& steps() override { return *model_; }
  CoreId host() const override { return CoreId{0, 1}; }
  std::vector<CoreId> children() override { return model_->children; }
  void check_removed(std::size_t removed) override {
    EXPECT_EQ(model_->dropped.size(), removed) << "one dropped scope per removed row";
  }

 private:
  std::unique_ptr<ModelSteps> model_;
};

TEST(ListRowsInstall, HookAnswersReachTheNewListThroughTheCoresEdits) {
  ModelBench bench;
  keyed_rows_cases::check_table(bench);
  keyed_rows_cases::check_random(bench, 5917, 200);
}

TEST(ListRowsInstall, TheHooksReadsBecomeTheListsDependencies) {
  Fixture f(3);
  // Leaves out k1 and swaps the other two, so one answer covers a removal and a move. The hook
  // reports its reads by inserting into the caller's collector while it runs.
  f.binding.list_hook = [&](const Typed*, std::uint32_t, ListEvalHost&,
                            const RowsView&) -> support::Result<RunsPatch, ListFault> {
    f.collector.insert({7, 11});
    RunsPatch answer;
    answer.new_length = 2;
    answer.changed_rows = {{0, value_of("k2", 2)}, {1, value_of("k0", 0)}};
    return answer;
  };
  ASSERT_TRUE(f.commit());
  EXPECT_EQ(keys_of(f.kept), (std::vector<std::string>{"k2", "k0"}));
  EXPECT_EQ(f.kept.list_dependencies, (std::vector<std::uint64_t>{7, 11}));
  EXPECT_EQ(f.collector, (DependencyCollector{7, 11})) << "the caller's collector hears the reads";
}

TEST(ListRowsInstall, NoPatchCases) {
  // Each case spoils one condition for an answer that would otherwise give a patch; the first test
  // of dependencies commits the same rows.
  struct Case {
    const char* name;
    void (*prepare)(Fixture&);
  };
  const Case cases[] = {
      {"not a keyed list this installs", [](Fixture& f) { f.kept.nodes_per_row.reset(); }},
      {"a keyed reconciliation of rows with two nodes",
       [](Fixture& f) { f.kept.nodes_per_row = 2; }},
      {"a window host with its own rows refuses a new order",
       [](Fixture& f) {
         auto sharing = std::make_shared<fakes::FakeListForest>();
         sharing->forest_extra = true;
         f.binding.window_host = std::move(sharing);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f(3);
    f.binding.list_hook = [](const Typed*, std::uint32_t, ListEvalHost&,
                             const RowsView&) -> support::Result<RunsPatch, ListFault> {
      RunsPatch answer;
      answer.new_length = 2;
      answer.changed_rows = {{0, value_of("k2", 2)}, {1, value_of("k0", 0)}};
      return answer;
    };
    // Runs after the hook is set and on a new fixture, so a case may change any part of it without
    // touching the next.
    c.prepare(f);
    auto answer = f.install();
    ASSERT_TRUE(answer.ok());
    EXPECT_FALSE(answer.value());
  }
}

TEST(ListRowsInstall, AnUntouchedListGivesAnEmptyPatch) {
  Fixture f(3);
  // The list depends on 7 only, so 99 touches nothing and no hook is needed. The result is an
  // empty patch, not a missing one, and committing it still answers true.
  f.changed = {99};
  auto answer = f.install();
  ASSERT_TRUE(answer.ok() && answer.value());
  EXPECT_TRUE(answer.value()->empty());
  EXPECT_FALSE(answer.value()->list_dependencies);
  ASSERT_TRUE(f.commit());
  EXPECT_EQ(keys_of(f.kept), (std::vector<std::string>{"k0", "k1", "k2"}));
}

TEST(ListRowsInstall, TheRowsStateEntriesMakeAndApplyPatches) {
  Fixture f(3);
  f.kept.positions = RowPositions{2, {{0, 1, 1}}};
  RowsState state;
  // The state holds plain pointers into the fixture, which must stay alive while the state is in
  // use.
  state.binding = [&](std::uint32_t) { return &f.binding; };
  state.host = &f.host;
  state.steps = &f.steps;
  state.changed = {99};
  auto unchanged = make_kept_rows_patch(f.kept, 3, state);
  ASSERT_TRUE(unchanged.ok() && unchanged.value());
  EXPECT_TRUE(unchanged.value()->empty());
  apply_kept_rows_patch(*unchanged.value(), f.kept, state);
  EXPECT_EQ(keys_of(f.kept), (std::vector<std::string>{"k0", "k1", "k2"}));
  EXPECT_FALSE(f.kept.positions) << "an empty patch carries no positions";

  // A turn whose patch is dropped unapplied leaves the kept rows as they were.
  state.changed = {7};
  f.binding.list_hook = [](const Typed*, std::uint32_t, ListEvalHost&,
                           const RowsView&) -> support::Result<RunsPatch, ListFault> {
    RunsPatch answer;
    answer.new_length = 1;
    answer.changed_rows = {{0, value_of("k2", 2)}};
    return answer;
  };
  // The rows are compared right after the patch is made and again after it is applied, which shows
  // that the change takes effect in the second step alone.
  auto dropped = make_kept_rows_patch(f.kept, 3, state);
  ASSERT_TRUE(dropped.ok() && dropped.value());
  EXPECT_EQ(keys_of(f.kept), (std::vector<std::string>{"k0", "k1", "k2"}));
  EXPECT_EQ(f.kept.rows[0].nodes.front(), (CoreId{1, 1}));
  EXPECT_TRUE(dropped.value()->scope_record) << "staged against a copy of the scope record";
  apply_kept_rows_patch(*dropped.value(), f.kept, state);
  EXPECT_EQ(keys_of(f.kept), (std::vector<std::string>{"k2"}));

  // Finds the row by key; k2 is now at index 0, as the only row left.
  apply_kept_row(f.kept, "k2", Value::number(5));
  EXPECT_EQ(f.kept.rows[0].item.as_number(), 5);
  // A list without a binding is answered with success and no patch, not with a fault.
  state.binding = [](std::uint32_t) -> const ListRowsBinding* { return nullptr; };
  auto unbound = make_kept_rows_patch(f.kept, 3, state);
  ASSERT_TRUE(unbound.ok());
  EXPECT_FALSE(unbound.value());
}

TEST(ListRowsInstall, IncrementalAnswersAndHookFaults) {
  Fixture f(3);
  bool evaluated = false;
  f.binding.list_hook = [&](const Typed*, std::uint32_t, ListEvalHost&,
                            const RowsView&) -> support::Result<RunsPatch, ListFault> {
    evaluated = true;
    return support::Err{ListFault{CoreStatus::TypeMismatch, 0, 0}};
  };
  // Captured by reference below, so assigning to it changes what the next install hears from the
  // incremental hook.
  std::vector<IncrementalRow> named = {{1, Value::number(9)}};
  f.binding.incremental_hook =
      [&](const Typed*, std::uint32_t) -> support::Result<std::vector<IncrementalRow>, ListFault> {
    return named;
  };
  // A named row is enough: the list hook, which would fail, is not called. Only k1 gets a new
  // node, and k0 keeps its own.
  ASSERT_TRUE(f.commit());
  EXPECT_FALSE(evaluated);
  EXPECT_EQ(f.kept.rows[1].content.as_number(), 9);
  EXPECT_NE(f.kept.rows[1].nodes.front(), (CoreId{2, 1})) << "rebuilt";
  EXPECT_EQ(f.kept.rows[0].nodes.front(), (CoreId{1, 1}));

  // Three rows have indexes 0 to 2, so 3 names a row the list doesn't have and the answer can't be
  // applied to it.
  named = {{3, std::nullopt}};
  auto stale = f.install();
  ASSERT_FALSE(stale.ok());
  EXPECT_EQ(std::get<CoreStatus>(stale.error()), CoreStatus::StaleBase);

  named.clear();  // an empty answer: the list is evaluated again
  auto failed = f.install();
  EXPECT_TRUE(evaluated);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(std::get<CoreStatus>(failed.error()), CoreStatus::TypeMismatch);
}

TEST(ListRowsInstall, TouchedRowsTakeTheLeavesPath) {
  Fixture f(2);
  // With the list's own dependencies gone, 7 reaches only k1 through the row dependencies, so the
  // list hook isn't needed.
  f.kept.list_dependencies.clear();
  text_set_update(f.kept.row_dependencies, 7, "k1", true);
  f.kept.positions = RowPositions{4, {{0, 10, 20}, {1, 30, 40}}};
  LeavesAnswer answer;
  answer.slots = {{kLeafSlotKind, 0, kLeafFirstCode}, {kLeafSlotKind, 0, kLeafSecondCode}};
  // Two values for the one touched row: 15 goes with the first leaf slot and 25 with the second.
  answer.slots_per_row = 2;
  answer.values = {15, 25};
  answer.row_slots = {{0, 1}};
  f.steps.leaves = answer;
  auto packed = f.install();
  ASSERT_TRUE(packed.ok() && packed.value());
  ASSERT_TRUE(packed.value()->positions);
  EXPECT_EQ((*packed.value()->positions)[0].first, 5);

  // The largest signed 16-bit value is 32767, so 32768 is the first that doesn't fit.
  answer.values = {32768, 25};  // not a 16-bit position: the slots are written
  answer.changed_rows = {1};
  f.steps.leaves = answer;
  // k1 sits on node index 2, as rows start at node 1. It needs two values here because the
  // answer's row_slots name slots 0 and 1.
  f.steps.slots[2] = {Value::number(0), Value::number(0)};
  auto written = f.install();
  ASSERT_TRUE(written.ok() && written.value());
  EXPECT_FALSE(written.value()->positions);
  EXPECT_EQ(f.steps.slots[2][0].as_number(), 32768);
  ASSERT_EQ(written.value()->items.size(), 1u);
  EXPECT_EQ(written.value()->items[0].key, "k1");
  EXPECT_EQ(f.steps.builds, 0);

  // The model's remake_rows also declines, which leaves keyed_replace_rows and brings builds from
  // 0 to 1.
  f.steps.leaves.reset();  // declined: the touched row is built again
  auto remade = f.install();
  ASSERT_TRUE(remade.ok() && remade.value());
  EXPECT_EQ(f.steps.builds, 1);
}

}  // namespace
}  // namespace telso

namespace telso {
namespace {

TEST(ListRowsNested, ABoundNestedListInstallsUnderItsHostInTheRowsScope) {
  Fixture f(3);
  // Two levels of scope, the row's inside an outer one, so that the frames can be checked for both
  // number and order.
  const Rc<Scope> outer = Rc<Scope>::make();
  Rc<Scope> row_scope = Rc<Scope>::make();
  row_scope->parent = outer;
  // Stays null until the list hook runs, so it tells both whether the hook was called and which
  // scope it was given.
  const Scope* seen = nullptr;
  f.binding.list_hook = [&](const Typed*, std::uint32_t, ListEvalHost& host,
                            const RowsView&) -> support::Result<RunsPatch, ListFault> {
    seen = host.scope.get();
    RunsPatch answer;
    answer.new_length = 3;
    answer.changed_rows = {{0, value_of("k2", 2)}, {1, value_of("k1", 1)}, {2, value_of("k0", 0)}};
    return answer;
  };
  const auto nested = [&] {
    return list_rows_nested(NestedRowsCall{
        f.kept, f.binding, row_scope, nullptr, nullptr, f.steps, f.changed, {}, &f.collector, 3});
  };

  auto unbound = nested();
  ASSERT_TRUE(unbound.ok());
  EXPECT_FALSE(unbound.value()) << "an unbound nested list has no host to install under";
  EXPECT_EQ(seen, nullptr);

  // Names the host that the nested rows go under; with it the same rows now give a patch.
  f.kept.nested_binding = NestedBinding{"replies", 1, CoreId{0, 1}};
  const FrameTemplate frame_template{2, nullptr, 9};
  std::vector<SlotFrame> frames;
  NestedRowsCall call{f.kept,  f.binding, row_scope, nullptr,      nullptr,
                      f.steps, f.changed, {},        &f.collector, 3};
  call.frame_template = &frame_template;
  call.frames = &frames;
  auto answer = list_rows_nested(call);
  ASSERT_TRUE(answer.ok() && answer.value());
  EXPECT_EQ(seen, row_scope.get());
  // One frame per scope level, the row's own last.
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].enclosing.get(), outer.get());
  EXPECT_EQ(frames[1].enclosing.get(), row_scope.get());
  EXPECT_EQ(frames[1].id, 1u);
  EXPECT_EQ(frames[1].slots.size(), 2u);
  // The nested patch goes through the same staging and commit as that of an outer list. Contents
  // are unchanged, so the reversal only moves rows.
  RowsPatch patch = std::move(*answer.value());
  SharedScopeParts scopes;
  install_and_stage(f.kept, patch, scopes, f.steps);
  apply_rows_patch(f.kept, patch, scopes);
  EXPECT_EQ(keys_of(f.kept), (std::vector<std::string>{"k2", "k1", "k0"}));
  EXPECT_EQ(f.kept.total, 3u);
}

}  // namespace
}  // namespace telso
