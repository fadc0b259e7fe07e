// The rows code's steps over the core store: the host's keyed children are
// the rows' nodes, and the store's keyed batch applies the reconciled edits.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "engine/core-plan/rows/list_rows_install.h"
#include "engine/core-plan/rows/nested_rows.h"
#include "engine/core-plan/rows/rows_state.h"
#include "engine/core/store/core_store.h"

namespace telso {

// The node directory as the rows read it: a node's children list, and a
// record of kind 4 (a list host) for a node with a keyed record, named by
// the node's name in the store's named directory.
class CoreRowNodeDirectory final : public RowNodeDirectory {
 public:
  explicit CoreRowNodeDirectory(const CoreStoreParts& store) : store_(store) {}
  std::optional<std::vector<CoreId>> ordered_children(CoreId node) const override;
  std::optional<Record> record(CoreId node) const override;

 private:
  const CoreStoreParts& store_;
};

class CoreRowsSteps final : public KeyedRowsSteps {
 public:
  // The cells of a new row's keyed child, in the host's keyed columns.
  using RowCells = std::function<std::vector<RowCell>(const RowValue& row)>;

  // Where the lists nested in rows get what they are installed with: the
  // nested list's binding (none: the list is left as it is) and the holding
  // row's scope, from the region templates and the session's scope record.
  struct NestedLists {
    std::function<const ListRowsBinding*(const KeptRows& nested)> binding;
    std::function<Rc<Scope>(const KeptRow& row, const KeptRows& nested)> row_scope;
    EvalHost* reader = nullptr;
    // Collects what the nested lists' hooks read, which becomes each nested
    // list's dependencies.
    DependencyCollector* collector = nullptr;
  };

  CoreRowsSteps(CoreCallContext& ctx, RowCells cells)
      : ctx_(ctx), cells_(std::move(cells)), directory_(*ctx.core.store) {}
  CoreRowsSteps(CoreCallContext& ctx, RowCells cells, NestedLists nested)
      : ctx_(ctx),
        cells_(std::move(cells)),
        nested_(std::move(nested)),
        directory_(*ctx.core.store) {}

  const RowNodeDirectory& directory() const override { return directory_; }
  support::Result<std::vector<KeptRow>, RowsFault> keyed_replace_rows(
      const ListRowsBinding& binding, CoreId host, const RowEdits& edits,
      std::span<const std::pair<std::uint64_t, RowValue>> rows,
      SharedScopeParts& scope_parts) override;
  // Rows not rendered by a region template are built again.
  support::Result<std::optional<std::vector<KeptRow>>, RowsFault> remake_rows(
      const ListRowsBinding&, const KeptRows&, std::span<const std::uint64_t>) override {
    return std::optional<std::vector<KeptRow>>{};
  }
  std::optional<LeavesAnswer> evaluate_template_leaves(const ListRowsBinding&, const KeptRows&,
                                                       std::span<const std::uint64_t>) override {
    return std::nullopt;
  }
  // The store keeps no slot table of its own: the leaves path declines
  // before it asks.
  support::Result<std::vector<Value>, CoreStatus> node_slots(CoreId) override {
    return support::Err{CoreStatus::InvalidPlan};
  }
  CoreStatus write_node_slots(CoreId, std::vector<Value>) override {
    return CoreStatus::InvalidPlan;
  }
  // The nested list installed by the same steps under its own host, in the
  // row's scope; no patch without a binding for it.
  support::Result<std::optional<RowsPatch>, RowsFault> install_nested(
      const KeptRow& row, std::uint64_t nested_index, std::span<const std::uint64_t> changed,
      std::span<const std::string> changed_scopes) override;
  // The removed nodes were torn down with their keyed children; their
  // scopes and registrations leave the scope record here.
  void drop_row_scopes(SharedScopeParts& scope_record,
                       std::span<const std::string> dropped_scope_keys,
                       std::span<const CoreId> removed_nodes,
                       std::optional<SharedScopeParts> scope_parts) override;

 private:
  CoreCallContext& ctx_;
  RowCells cells_;
  NestedLists nested_;
  CoreRowNodeDirectory directory_;
};

// The nested lists as the turn's rows state gives them: a nested list's
// binding is the state's binding of its list identity, the holding row's
// scope the scope record's scope under the row's scope key (the nested
// list's key without its "/name" part), the reader the state's host's and
// the collector the state's.
CoreRowsSteps::NestedLists nested_lists_of(const RowsState& state);

}  // namespace telso
