/*
 * Computes the patch for one keyed list, trying narrower routes before wider ones. A list whose
 * recorded dependencies changed goes through the incremental hook or a full evaluation; otherwise
 * just its touched rows are handled, by leaf values, by remaking or by building anew. Rows carried
 * over then gather their nested patches, and a single structural step applies the edits and builds
 * the queued rows. The routes share one plan, whose patch is the result. Staging is a separate
 * step, run after the patch is installed.
 */
#include "engine/core-plan/rows/list_rows_install.h"

#include <algorithm>
#include <map>
#include <utility>

#include "engine/core-plan/rows/install.h"
#include "engine/core-plan/rows/rows_answer.h"
#include "engine/core-plan/rows/rows_view.h"
#include "support/check.h"

namespace telso {
namespace {

using Answer = support::Result<std::optional<RowsPatch>, RowsFault>;

// Binary search needs `list_dependencies` ascending, the order in which `collect_reads` delivers
// them; `changed` may come in any order.
bool depends_on_changes(const KeptRows& kept, std::span<const std::uint64_t> changed) {
  return std::any_of(changed.begin(), changed.end(), [&](std::uint64_t id) {
    return std::binary_search(kept.list_dependencies.begin(), kept.list_dependencies.end(), id);
  });
}

// The hooks run with a collector of their own; what they read becomes the
// list's dependencies and is handed on to the caller's collector.
support::Result<RunsPatch, RowsFault> evaluate_list(const RowsInstallCall& call,
                                                    std::vector<std::uint64_t>& dependencies) {
  const KeptRowsView view(call.kept);
  const Typed* context = call.binding.context.get();
  auto answer = collect_reads(call.collector, dependencies, [&] {
    // The runs hook has first say. Its error ends the evaluation, while an empty answer falls
    // through to the list hook, and reads made by either hook land in the same collector.
    if (call.binding.runs_hook) {
      auto runs = call.binding.runs_hook(context, call.list_row, call.host, view);
      if (!runs) return support::Result<RunsPatch, ListFault>(support::Err{runs.error()});
      if (runs.value()) return support::Result<RunsPatch, ListFault>(std::move(*runs.value()));
    }
    return call.binding.list_hook(context, call.list_row, call.host, view);
  });
  if (!answer) return support::Err{rows_fault_of(answer.error())};
  return std::move(answer).value();
}

std::vector<std::uint64_t> touched_indexes(const KeptRows& kept, const TouchedRows& touched) {
  std::vector<std::uint64_t> indexes;
  if (touched.whole_list) {
    for (std::uint64_t i = 0; i < kept.rows.size(); ++i) indexes.push_back(i);
    return indexes;
  }
  for (const std::string& key : touched.keys) {
    const std::uint64_t* index = kept.key_map.find(key);
    support::expect(index != nullptr && *index < kept.rows.size(), "indexed occurrence");
    indexes.push_back(*index);
  }
  // Key order need not be row order, and `remake_rows` expects ascending indexes.
  std::sort(indexes.begin(), indexes.end());
  return indexes;
}

// The leaves answer written into the rows' first nodes; rows it marks as
// changed become items so that the kept rows follow.
support::Status<RowsFault> write_leaf_slots(const KeptRows& kept, const LeavesAnswer& answer,
                                            std::span<const std::uint64_t> rows,
                                            KeyedRowsSteps& steps, RowsPatch& patch) {
  // Values lie flat, row after row: with 2 slots per row, slot 1 of the second answered row is
  // value 1 * 2 + 1 = 3. `i` counts answered rows, and `rows[i]` is the index of the kept row.
  const std::uint64_t per_row = answer.slots_per_row;
  for (std::uint64_t i = 0; i < answer.row_slots.size() && i < rows.size(); ++i) {
    const KeptRow& row = kept.rows[rows[i]];
    support::expect(!row.nodes.empty(), "a leaf row with a node");
    // The node's slots are read, patched and written back as a whole, so slots the answer does not
    // name keep their values.
    auto slots = steps.node_slots(row.nodes.front());
    if (!slots) return support::Err{RowsFault{slots.error()}};
    std::vector<Value> values = std::move(slots).value();
    const auto& named = answer.row_slots[i];
    for (std::uint64_t j = 0; j < named.size(); ++j) {
      support::expect(named[j] < values.size(), "a leaf slot within the node's slots");
      support::expect(i * per_row + j < answer.values.size(), "a leaf value for every slot");
      values[named[j]] = Value::number(answer.values[i * per_row + j]);
    }
    if (const CoreStatus s = steps.write_node_slots(row.nodes.front(), std::move(values));
        !is_success(s)) {
      return support::Err{RowsFault{s}};
    }
  }
  for (const std::uint64_t index : answer.changed_rows) {
    support::expect(index < kept.rows.size(), "a changed leaf row within the rows");
    patch.items.push_back(PatchItem{kept.rows[index].key, kept.rows[index]});
  }
  return support::Unit{};
}

void append_subtree(const RowNodeDirectory& directory, std::span<const CoreId> nodes,
                    std::vector<NodeIdentity>& out) {
  std::vector<CoreId> all;
  for (const CoreId node : nodes) collect_subtree_nodes(directory, node, all);
  for (const CoreId node : all) out.push_back(node.identity_key());
}

}  // namespace

RowsFault rows_fault_of(const ListFault& fault) {
  if (const CoreStatus* status = std::get_if<CoreStatus>(&fault.cause)) return *status;
  ListEvalFault eval;
  eval.error = std::get<EvalError>(fault.cause);
  eval.site_kind = static_cast<std::uint8_t>(fault.code);
  eval.list_identity = fault.list_row;
  return eval;
}

Answer list_rows_install(const RowsInstallCall& call) {
  const KeptRows& kept = call.kept;
  if (!kept.nodes_per_row) return std::optional<RowsPatch>{};
  auto collected = collect_touched_keys(kept, call.changed, call.changed_scopes);
  if (!collected) return std::optional<RowsPatch>{};
  TouchedRows touched = std::move(*collected);

  RowsAnswerPlan plan;
  plan.patch.new_length = kept.rows.size();
  bool reevaluated = false;
  bool incremental = false;
  if (depends_on_changes(kept, call.changed)) {
    if (call.binding.incremental_hook) {
      auto named = call.binding.incremental_hook(call.binding.incremental_argument.get(),
                                                 kept.list_identity);
      if (!named) return support::Err{rows_fault_of(named.error())};
      for (const IncrementalRow& row : named.value()) {
        // An index past the kept rows names no old row to start from, so the install fails.
        if (row.index >= kept.rows.size()) return support::Err{RowsFault{CoreStatus::StaleBase}};
        const KeptRow& old = kept.rows[row.index];
        touched.keys.insert(old.key);
        // A row named with content is queued to be built from its old value with that content put
        // in; one named without is just marked touched and handled below.
        if (row.content) {
          RowValue value = row_value_of(old);
          value.content = *row.content;
          plan.instantiate.push_back(RowToBuild{row.index, std::move(value)});
        }
      }
      // An empty answer counts as no answer and leads to the full evaluation. Nothing has been
      // queued in that case, so replacing the plan below loses no rows.
      incremental = !named.value().empty();
    }
    if (!incremental) {
      std::vector<std::uint64_t> dependencies;
      auto answer = evaluate_list(call, dependencies);
      if (!answer) return support::Err{answer.error()};
      TouchedKeys every;
      if (touched.whole_list) {
        for (const KeptRow& row : kept.rows) every.insert(row.key);
      }
      auto planned = plan_rows_answer(
          kept, answer.value(), touched.whole_list ? every : touched.keys, call.steps.directory());
      if (!planned) return std::optional<RowsPatch>{};
      plan = std::move(*planned);
      plan.patch.list_dependencies = std::move(dependencies);
      reevaluated = true;
    } else {
      std::sort(plan.instantiate.begin(), plan.instantiate.end(),
                [](const RowToBuild& a, const RowToBuild& b) { return a.position < b.position; });
    }
  }
  for (const auto& [key, scopes] : touched.nested) {
    const std::uint64_t* index = kept.key_map.find(key);
    support::expect(index != nullptr && *index < kept.rows.size(), "indexed occurrence");
    // An entry the evaluation already made for this key carries the row's new value and must not
    // give way to the old one.
    if (!plan.revisit.contains(key)) {
      plan.revisit.emplace(key, RevisitRow{row_value_of(kept.rows[*index]), *index});
    }
  }
  // A row the new list drops, or builds again with lists of its own, has no
  // nested lists to bring up to date.
  for (const PatchItem& item : plan.patch.items) {
    if (!item.row) plan.revisit.erase(item.key);
  }
  for (const RowToBuild& row : plan.instantiate) plan.revisit.erase(row.value.key);

  const bool some_touched = touched.whole_list || !touched.keys.empty();
  bool leaves_done = false;
  std::map<std::uint64_t, KeptRow> remade;  // by old index
  // A full evaluation has already been given the touched keys for its plan, so this stage serves
  // just the lists that were not evaluated again.
  if (!reevaluated && some_touched && !kept.rows.empty()) {
    const std::vector<std::uint64_t> rows = touched_indexes(kept, touched);
    // Leaf values are enough only when no row has nested lists to revisit, the incremental hook
    // named no rows, and each row is one node, since `write_leaf_slots` writes just a row's first
    // node. A list with a window host does not take this route.
    if (plan.revisit.empty() && !incremental && kept.nodes_per_row == std::uint64_t{1} &&
        !call.binding.window_host) {
      if (auto leaves = call.steps.evaluate_template_leaves(call.binding, kept, rows)) {
        std::optional<std::vector<RowPosition>> packed;
        // Packed offsets travel in the patch and no node is written here; when packing declines,
        // the same answer goes into the nodes' slots instead.
        if (kept.positions) packed = pack_leaf_deltas(kept.positions->entries, *leaves);
        if (packed) {
          plan.patch.positions = std::move(packed);
        } else if (auto written = write_leaf_slots(kept, *leaves, rows, call.steps, plan.patch);
                   !written) {
          return support::Err{written.error()};
        }
        leaves_done = true;
      }
    }
    if (!leaves_done) {
      std::vector<std::uint64_t> to_remake;
      for (const std::uint64_t index : rows) {
        // Rows the incremental hook queued are left out so that they are not made twice: with rows
        // 1 and 3 touched and row 3 queued, just row 1 is remade.
        const bool queued = std::any_of(plan.instantiate.begin(), plan.instantiate.end(),
                                        [&](const RowToBuild& r) { return r.position == index; });
        if (!queued) to_remake.push_back(index);
      }
      if (!to_remake.empty()) {
        auto done = call.steps.remake_rows(call.binding, kept, to_remake);
        if (!done) return support::Err{done.error()};
        if (done.value()) {
          support::expect(done.value()->size() == to_remake.size(), "one remade row per row");
          for (std::size_t i = 0; i < to_remake.size(); ++i) {
            remade.emplace(to_remake[i], std::move((*done.value())[i]));
          }
        } else {
          // The template declined, so these rows join the build queue with their old values. The
          // queue may already hold rows from the hook, hence the new sort.
          for (const std::uint64_t index : to_remake) {
            plan.instantiate.push_back(RowToBuild{index, row_value_of(kept.rows[index])});
          }
          std::sort(
              plan.instantiate.begin(), plan.instantiate.end(),
              [](const RowToBuild& a, const RowToBuild& b) { return a.position < b.position; });
        }
      }
    }
  }

  // Rows kept by key take their new values in place; they and the remade
  // rows bring their nested lists up to date.
  std::map<std::uint64_t, const RevisitRow*> kept_by_key;  // by old index
  // Revisits go in before remade rows because `emplace` keeps an existing entry: a row that is
  // both keeps its revisit pointer, and null marks a row that was remade only.
  for (const auto& [key, revisit] : plan.revisit) kept_by_key.emplace(revisit.old_index, &revisit);
  for (const auto& [index, row] : remade) kept_by_key.emplace(index, nullptr);
  for (const auto& [index, revisit] : kept_by_key) {
    const auto made = remade.find(index);
    KeptRow row = made != remade.end() ? std::move(made->second) : kept.rows[index];
    const std::string key = row.key;
    if (revisit != nullptr) {
      row.item = revisit->value.item;
      row.content = revisit->value.content;
      row.memo = revisit->value.memo;
      row.has_memo = revisit->value.has_memo;
    }
    std::vector<std::uint64_t> nested_totals;
    // Starts from the current totals so that a nested list without a patch still counts; a patched
    // one replaces its entry below.
    for (const KeptRows& nested : row.nested) nested_totals.push_back(nested.total);
    for (std::uint64_t n = 0; n < row.nested.size(); ++n) {
      // Skips a nested list without a binding or with `bound` still 0, the value `NestedListHost`
      // gives a list it creates.
      if (!row.nested[n].nested_binding || row.nested[n].nested_binding->bound == 0) continue;
      const auto scopes = touched.nested.find(key);
      const std::span<const std::string> nested_scopes =
          scopes == touched.nested.end() ? std::span<const std::string>{} : scopes->second;
      auto nested = call.steps.install_nested(kept.rows[index], n, call.changed, nested_scopes);
      if (!nested) return support::Err{nested.error()};
      if (nested.value()) {
        nested_totals[n] = nested.value()->total;
        plan.patch.nested.push_back(
            NestedRowsPatch{key, n, std::make_shared<RowsPatch>(std::move(*nested.value()))});
      }
    }
    // A row counts as 1 plus its nested totals: nested lists of 3 and 4 give 8. Overflow fails the
    // install instead of wrapping.
    row.aggregate = 1;
    for (const std::uint64_t total : nested_totals) {
      if (__builtin_add_overflow(row.aggregate, total, &row.aggregate)) {
        return support::Err{RowsFault{CoreStatus::IntegerOverflow}};
      }
    }
    plan.patch.items.push_back(PatchItem{key, std::move(row)});
  }

  RowsPatch& patch = plan.patch;
  const bool reorders = patch.runs || patch.new_keys;
  std::vector<std::uint64_t> appended;
  if (reorders || !plan.edits.edits.empty() || !plan.edits.placements.empty() ||
      !plan.instantiate.empty()) {
    const std::shared_ptr<ListForest>& windows = call.binding.window_host;
    // A reorder is declined here, before the structural step edits the host's children.
    if (windows && reorders && windows->has_forest_extra(kept.list_identity)) {
      return std::optional<RowsPatch>{};
    }
    std::vector<std::pair<std::uint64_t, RowValue>> rows;
    rows.reserve(plan.instantiate.size());
    for (RowToBuild& r : plan.instantiate) rows.emplace_back(r.position, std::move(r.value));
    SharedScopeParts parts = patch.scope_parts.value_or(SharedScopeParts{});
    auto built =
        call.steps.keyed_replace_rows(kept, call.binding, call.host_node, plan.edits, rows, parts);
    if (!built) return support::Err{built.error()};
    if (!parts.empty()) patch.scope_parts = std::move(parts);
    if (windows) {
      std::vector<NodeIdentity> rebuilt;
      std::uint64_t released = 0;
      for (const auto& [position, value] : rows) {
        // A key without an old row has nothing to release. For a key held before, the old subtree
        // and its aggregate are given up, because the built row takes its place.
        if (const std::uint64_t* old = kept.key_map.find(value.key)) {
          append_subtree(call.steps.directory(), kept.rows[*old].nodes, rebuilt);
          released += kept.rows[*old].aggregate;
        }
      }
      // Dropped rows add their aggregates too: a rebuilt row of 3 and a dropped row of 1 release 4
      // in total.
      for (const PatchItem& item : patch.items) {
        if (item.row) continue;
        if (const std::uint64_t* old = kept.key_map.find(item.key)) {
          released += kept.rows[*old].aggregate;
        }
      }
      std::vector<NodeIdentity> removed;
      for (const CoreId node : patch.removed_nodes) removed.push_back(node.identity_key());
      windows->release_windows(rebuilt);
      windows->retire_windows(removed);
      windows->release_value_bytes(released);
    }
    for (KeptRow& row : built.value()) {
      bind_nested_lists(call.steps.directory(), row.nodes, row.nested);
      row.aggregate = row_aggregate(row);
      std::string key = row.key;
      patch.items.push_back(PatchItem{std::move(key), std::move(row)});
    }
  }
  // Comes after the last item is added, so the total is worked out over the complete patch; a
  // failure here yields no patch.
  auto total = patch_rows_total(kept, patch, appended);
  if (!total) return support::Err{total.error()};
  return std::optional<RowsPatch>{std::move(patch)};
}

void stage_patch_edits(RowsPatch& patch, SharedScopeParts& scope_record, KeyedRowsSteps& steps) {
  // The scope parts are moved out, leaving the patch without any. All levels of the recursion edit
  // the one record passed in, so their removals add up.
  steps.drop_row_scopes(scope_record, patch.dropped_scope_keys, patch.removed_nodes,
                        std::exchange(patch.scope_parts, std::nullopt));
  for (NestedRowsPatch& nested : patch.nested) {
    stage_patch_edits(*nested.patch, scope_record, steps);
  }
}

void install_and_stage(const KeptRows& kept, RowsPatch& patch, const SharedScopeParts& scope_record,
                       KeyedRowsSteps& steps) {
  if (patch.empty()) return;
  // Installing precedes staging, since staging empties the patch's scope parts. Staging edits the
  // copy, so the caller's record stays unchanged.
  install_rows_patch(kept, patch);
  SharedScopeParts staged = scope_record;  // each shared part held once more
  stage_patch_edits(patch, staged, steps);
  patch.scope_record = std::move(staged);
}

}  // namespace telso
