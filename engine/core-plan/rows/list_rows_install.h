// list_rows_install: a turn's change of one keyed list as a kept-rows patch.
// It decides whether the list is evaluated again or only some of its rows,
// asks the list hooks for the new rows, reconciles them with the old rows by
// key, and has the core apply the structural edits and build the new rows;
// rows rendered by a region template may instead get only their leaf values
// rewritten. The kept rows are only read: the commit applies the patch.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "engine/core-plan/kept_rows.h"
#include "engine/core-plan/rows/keyed_order.h"
#include "engine/core-plan/rows/leaves.h"
#include "engine/core-plan/rows/row_nodes.h"
#include "engine/core-plan/rows/rows_total.h"
#include "engine/core-regions/list_rows_binding.h"

namespace telso {

// What the rows code needs of the core and the region code inside the turn.
class KeyedRowsSteps {
 public:
  virtual ~KeyedRowsSteps() = default;
  virtual const RowNodeDirectory& directory() const = 0;
  // The keyed order-tree step: applies the edits (removals and moves) to
  // the host's children, then the placements and the new rows together in
  // ascending position, building the rows from the row template, each a
  // KeptRow with one node under the host; a row whose key an old row holds
  // takes that row's place, its old nodes leaving the host.
  virtual support::Result<std::vector<KeptRow>, RowsFault> keyed_replace_rows(
      const KeptRows& kept, const ListRowsBinding& binding, CoreId host, const RowEdits& edits,
      std::span<const std::pair<std::uint64_t, RowValue>> rows, SharedScopeParts& scope_parts) = 0;
  // Touched rows remade in place from the region template (`rows` ascending
  // by index); none when the template does not take them, and they are built
  // again instead.
  virtual support::Result<std::optional<std::vector<KeptRow>>, RowsFault> remake_rows(
      const ListRowsBinding& binding, const KeptRows& kept,
      std::span<const std::uint64_t> rows) = 0;
  // The region's new leaf values of the touched rows, one answer row per
  // index; none declines (or the list is not rendered by a region template).
  virtual std::optional<LeavesAnswer> evaluate_template_leaves(
      const ListRowsBinding& binding, const KeptRows& kept,
      std::span<const std::uint64_t> rows) = 0;
  virtual support::Result<std::vector<Value>, CoreStatus> node_slots(CoreId node) = 0;
  virtual CoreStatus write_node_slots(CoreId node, std::vector<Value> slots) = 0;
  // A nested list of a touched or revisited row brought up to date in the
  // row's scopes; none when it needs no patch.
  virtual support::Result<std::optional<RowsPatch>, RowsFault> install_nested(
      const KeptRow& row, std::uint64_t nested_index, std::span<const std::uint64_t> changed,
      std::span<const std::string> changed_scopes) = 0;
  // Removes from the scope record every scope whose key begins with a
  // dropped scope key, and the registrations of the removed nodes from the
  // record and from the scope parts.
  virtual void drop_row_scopes(SharedScopeParts& scope_record,
                               std::span<const std::string> dropped_scope_keys,
                               std::span<const CoreId> removed_nodes,
                               std::optional<SharedScopeParts> scope_parts) = 0;
};

// The engine's dependency collector: the identities the code read.
using DependencyCollector = std::set<std::uint64_t>;

// Runs `body` with an empty collector in place of the caller's: what it read
// is answered in `reads` (ascending) and added to the caller's, which is
// then restored. Without a caller's collector it runs without one.
template <typename Body>
auto collect_reads(DependencyCollector* caller, std::vector<std::uint64_t>& reads, Body&& body) {
  DependencyCollector own;
  if (caller != nullptr) std::swap(*caller, own);
  auto answer = body();
  if (caller != nullptr) {
    std::swap(*caller, own);
    reads.assign(own.begin(), own.end());
    caller->insert(own.begin(), own.end());
  }
  return answer;
}

struct RowsInstallCall {
  const KeptRows& kept;
  const ListRowsBinding& binding;
  ListEvalHost& host;
  KeyedRowsSteps& steps;
  CoreId host_node;                             // the list's host node
  std::span<const std::uint64_t> changed;       // identities changed in the turn
  std::span<const std::string> changed_scopes;  // the list's changed region scopes, by key
  DependencyCollector* collector = nullptr;     // none: the hooks run without one
  std::uint32_t list_row = 0;
};

// A list hook's fault as the rows' fault: its core status, or its
// evaluation error at the hook's site.
RowsFault rows_fault_of(const ListFault& fault);

// None: nothing to install (or the list is left to the caller).
support::Result<std::optional<RowsPatch>, RowsFault> list_rows_install(const RowsInstallCall& call);

// Hands the patch's dropped scopes and removed nodes, then each nested
// patch's (depth first), to the core's row removal step.
void stage_patch_edits(RowsPatch& patch, SharedScopeParts& scope_record, KeyedRowsSteps& steps);

// The install entry's work on a computed patch: an empty patch stays as it
// is; otherwise the install pass and the staging against a copy of the
// call's scope record, which the patch then carries.
void install_and_stage(const KeptRows& kept, RowsPatch& patch, const SharedScopeParts& scope_record,
                       KeyedRowsSteps& steps);

}  // namespace telso
