/*
 * Runs the core store's row steps through the shared keyed rows cases and through one nested list.
 * CoreBench gives those cases a mounted host with keyed children: each seat builds a new store,
 * fills it from the given rows and writes the created nodes back into them. The cases then drive
 * the steps and can read the host's children back. The second test takes a nested list by hand
 * through a turn: install_nested makes a patch, which install_and_stage and then apply_rows_patch
 * carry to the store and the kept rows.
 */
#include "engine/core-links/core_rows_steps.h"

#include <gtest/gtest.h>

#include <memory>

#include "engine/core-plan/rows/tests/keyed_rows_cases.h"

namespace telso {
namespace {

// The store's keyed children of one host under the shared keyed rows cases.
class CoreBench final : public keyed_rows_cases::StepsBench {
 public:
  void seat(KeptRows& rows) override {
    // The old steps work on the old context and state, so they go first.
    steps_.reset();
    core_ = std::make_unique<CoreState>();
    core_->store = std::make_shared<CoreStoreParts>();
    ctx_ = std::make_unique<CoreCallContext>(CoreCallContext{*core_, {}});
    host_ = *create_mounted_node(*ctx_, "", {}, 0, 0, 0, nullptr, {});
    KeyedRecord record;
    record.columns = {{64, 0, 5}};
    // The host gets its keyed record before its rows; the record's one column matches the single
    // text cell from key_cells.
    core_->store->keyed_records.insert(host_.identity_key(), std::move(record));
    std::vector<std::vector<RowCell>> cells;
    for (const KeptRow& row : rows.rows) cells.push_back(key_cells(row.key));
    ASSERT_EQ(keyed_replace_rows(*ctx_, host_, std::move(cells)), CoreStatus::Success);
    const std::vector<CoreId> nodes = children();
    // Children come back in row order, so position i ties each kept row to the node made for it.
    for (std::size_t i = 0; i < rows.rows.size(); ++i) rows.rows[i].nodes = {nodes[i]};
    steps_ = std::make_unique<CoreRowsSteps>(
        *ctx_, [](const RowValue& row) { return key_cells(row.key); });
  }
  KeyedRowsSteps& steps() override { return *steps_; }
  CoreId host() const override { return host_; }
  std::vector<CoreId> children() override {
    auto listed = CoreRowNodeDirectory(*core_->store).ordered_children(host_);
    EXPECT_TRUE(listed);
    return listed.value_or(std::vector<CoreId>{});
  }
  void check_removed(std::size_t) override { EXPECT_FALSE(ctx_->trapped()) << "no sticky status"; }

 private:
  static std::vector<RowCell> key_cells(const std::string& key) {
    RowCell cell;
    cell.text = key;
    return {cell};
  }
  std::unique_ptr<CoreState> core_;
  std::unique_ptr<CoreCallContext> ctx_;
  std::unique_ptr<CoreRowsSteps> steps_;
  CoreId host_;
};

TEST(CoreRowsSteps, TheStoresKeyedChildrenFollowTheRows) {
  CoreBench bench;
  keyed_rows_cases::check_table(bench);
  keyed_rows_cases::check_random(bench, 5917, 200);
}

// A row's nested list over its own keyed host: installed by the same steps,
// in the row's scope.
TEST(CoreRowsSteps, ANestedListIsInstalledUnderItsHostInTheRowsScope) {
  CoreState core;
  core.store = std::make_shared<CoreStoreParts>();
  CoreCallContext ctx{core, {}};
  const CoreId host = *create_mounted_node(ctx, "", {}, 0, 0, 0, nullptr, {});
  KeyedRecord record;
  record.columns = {{64, 0, 5}};
  core.store->keyed_records.insert(host.identity_key(), std::move(record));
  const auto cells = [](const RowValue& row) {
    RowCell cell;
    cell.text = row.key;
    return std::vector<RowCell>{cell};
  };
  KeptRow row;
  row.key = "outer";
  KeptRows& nested = row.nested.emplace_back(keyed_rows_cases::kept_rows(3));
  std::vector<std::vector<RowCell>> initial;
  for (const KeptRow& r : nested.rows) initial.push_back(cells(row_value_of(r)));
  ASSERT_EQ(keyed_replace_rows(ctx, host, std::move(initial)), CoreStatus::Success);
  const auto children = [&] {
    return CoreRowNodeDirectory(*core.store).ordered_children(host).value_or(std::vector<CoreId>{});
  };
  const std::vector<CoreId> old_children = children();
  for (std::size_t i = 0; i < 3; ++i) nested.rows[i].nodes = {old_children[i]};
  // The binding ties the nested rows to their host and gives the name by which the lookup below
  // finds their list binding.
  nested.nested_binding = NestedBinding{"replies", 1, host};

  const Rc<Scope> row_scope = Rc<Scope>::make();
  const Scope* seen = nullptr;
  ListRowsBinding binding;
  binding.list_hook = [&](const Typed*, std::uint32_t, ListEvalHost& eval,
                          const RowsView&) -> support::Result<RunsPatch, ListFault> {
    seen = eval.scope.get();
    RunsPatch answer;
    answer.new_length = 3;
    for (std::uint64_t p = 0; p < 3; ++p) {
      // Returns the same three keys reversed: p = 0 gives k2, p = 1 gives k1 and p = 2 gives k0.
      // The keys persist, so the nodes must move rather than be made again.
      answer.changed_rows.emplace_back(
          p, keyed_rows_cases::value_of("k" + std::to_string(2 - p), static_cast<double>(2 - p)));
    }
    return answer;
  };
  // Captured by reference, so the first call finds no binding and the second, after the switch,
  // does.
  bool bound = false;
  CoreRowsSteps::NestedLists lists;
  lists.binding = [&](const KeptRows& list) -> const ListRowsBinding* {
    return bound && list.nested_binding->name == "replies" ? &binding : nullptr;
  };
  lists.row_scope = [&](const KeptRow& r, const KeptRows&) {
    // An empty scope for other rows would show up in the check on seen.
    return r.key == "outer" ? row_scope : Rc<Scope>();
  };
  CoreRowsSteps steps(ctx, cells, lists);
  const std::vector<std::uint64_t> changed{7};

  auto none = steps.install_nested(row, 0, changed, {});
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none.value()) << "a nested list without a binding is left as it is";

  bound = true;
  auto answer = steps.install_nested(row, 0, changed, {});
  ASSERT_TRUE(answer.ok() && answer.value());
  EXPECT_EQ(seen, row_scope.get());
  // The same patch and scopes go through both calls below, staging first.
  RowsPatch patch = std::move(*answer.value());
  SharedScopeParts scopes;
  install_and_stage(nested, patch, scopes, steps);
  apply_rows_patch(nested, patch, scopes);
  EXPECT_EQ(keyed_rows_cases::keys_of(nested), (std::vector<std::string>{"k2", "k1", "k0"}));
  EXPECT_EQ(children(), (std::vector<CoreId>{old_children[2], old_children[1], old_children[0]}))
      << "the nested host's children follow its rows, each keeping its node";
}

}  // namespace
}  // namespace telso
