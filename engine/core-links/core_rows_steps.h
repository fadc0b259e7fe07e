// The rows code's steps over the core store: the host's keyed children are
// the rows' nodes, and the store's keyed batch applies the reconciled edits.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "engine/core-plan/rows/list_rows_install.h"
#include "engine/core-plan/rows/nested_rows.h"
#include "engine/core-plan/rows/rows_state.h"
#include "engine/core-regions/region_row_template.h"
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
    // The binding of a list by its identity: what a new row's nested lists
    // are first installed with.
    std::function<const ListRowsBinding*(std::uint32_t list_identity)> list_binding;
    // What row templates and list hooks read through; the collector takes
    // what they read.
    EvalHost* reader = nullptr;
    // Collects what the nested lists' hooks read, which becomes each nested
    // list's dependencies.
    DependencyCollector* collector = nullptr;
    // The most rows and nested rows a new row's nested list may hold.
    std::uint64_t limit = 1'000'000;
  };

  // The directory record kind of a row's node made from a row template.
  static constexpr std::uint32_t kTemplateRowRecordKind = 6;

  CoreRowsSteps(CoreCallContext& ctx, RowCells cells)
      : ctx_(ctx), cells_(std::move(cells)), directory_(*ctx.core.store) {}
  CoreRowsSteps(CoreCallContext& ctx, RowCells cells, NestedLists nested)
      : ctx_(ctx),
        cells_(std::move(cells)),
        nested_(std::move(nested)),
        directory_(*ctx.core.store) {}

  const RowNodeDirectory& directory() const override { return directory_; }
  // For a list rendered by a region template, each new row is also made
  // from the template: its scope enters the scope parts, its node takes the
  // template's values as its slots and a list-row directory record, and the
  // lists the template nests in it get a named keyed host below its node
  // and their first rows from their own bindings, made the same way.
  support::Result<std::vector<KeptRow>, RowsFault> keyed_replace_rows(
      const KeptRows& kept, const ListRowsBinding& binding, CoreId host, const RowEdits& edits,
      std::span<const std::pair<std::uint64_t, RowValue>> rows,
      SharedScopeParts& scope_parts) override;
  // The touched rows of a region template's list made again in place: the
  // template runs for each row and its values become the node's slots. None
  // (the rows are built again) for another list, or when a row's node was
  // not made from this template.
  support::Result<std::optional<std::vector<KeptRow>>, RowsFault> remake_rows(
      const ListRowsBinding& binding, const KeptRows& kept,
      std::span<const std::uint64_t> rows) override;
  // The template's number values for the touched rows; declines when a
  // value that is not a number changed, or the rows' number slots differ.
  std::optional<LeavesAnswer> evaluate_template_leaves(
      const ListRowsBinding& binding, const KeptRows& kept,
      std::span<const std::uint64_t> rows) override;
  support::Result<std::vector<Value>, CoreStatus> node_slots(CoreId node) override;
  CoreStatus write_node_slots(CoreId node, std::vector<Value> slots) override;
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
  // The template's values for one row; what they read becomes its
  // dependencies.
  support::Result<std::vector<Value>, RowsFault> template_values(const RegionRowTemplate& row,
                                                                 std::uint32_t list_identity,
                                                                 std::uint64_t index,
                                                                 const Value& item,
                                                                 std::vector<std::uint64_t>& reads);
  support::Status<RowsFault> make_template_row(const RegionRowTemplate& row, const KeptRows& kept,
                                               CoreId host, std::uint64_t position, KeptRow& made,
                                               SharedScopeParts& scope_parts);
  support::Result<KeptRows, RowsFault> make_nested_list(const TemplateNestedList& list,
                                                        const Rc<Scope>& row_scope,
                                                        std::string list_key, CoreId row_node,
                                                        CoreId outer_host,
                                                        SharedScopeParts& scope_parts);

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
