/*
 * Builds the first kept rows of a list nested in a row, and later patches that list within its
 * holding row's scopes. On creation, the builder copies the frame's rows, sets the caller's
 * dependency collector aside, and turns the copies into a keyed row set with an index and a
 * running total. On update, the bound host node and the row's scope chain are gathered into one
 * call for the list installer. A list must therefore have been bound to a node before it can be
 * patched.
 */
#include "engine/core-plan/rows/nested_rows.h"

#include <algorithm>
#include <utility>

namespace telso {

std::vector<RowValue> clone_rows_with_room(std::span<const RowValue> frame_rows,
                                           std::uint64_t count, std::uint64_t room) {
  support::expect(count <= frame_rows.size(), "frame rows within the count");
  std::vector<RowValue> rows;
  // The reservation comes before the assign so that the extra room survives: with a count of 3 and
  // room for 2, two more rows can be appended without moving the first three.
  rows.reserve(count + room);
  rows.assign(frame_rows.begin(), frame_rows.begin() + static_cast<std::ptrdiff_t>(count));
  return rows;
}

support::Result<KeptRows, RowsFault> merge_keyed_runs(const WindowBuilderArguments& settings,
                                                      std::vector<RowValue> rows) {
  KeptRows kept;
  kept.nodes_per_row = settings.nodes_per_row;
  kept.list_key = settings.list_key;
  kept.limit = settings.limit;
  kept.list_identity = settings.list_identity;
  kept.rebuild_moved_rows = settings.rebuild_moved_rows;
  kept.instantiation_flag = settings.instantiation_flag;
  kept.rows.reserve(rows.size());
  for (RowValue& value : rows) {
    // The key goes in before its row is appended, so the current size is the index that row will
    // get: the third row is indexed as 2.
    if (!kept.key_map.insert(SharedText(value.key), kept.rows.size())) {
      return support::Err{RowsFault{CoreStatus::InvalidPlan}};
    }
    KeptRow& row = kept.rows.emplace_back();
    row.key = std::move(value.key);
    row.item = std::move(value.item);
    row.content = std::move(value.content);
    row.memo = value.memo;
    row.has_memo = value.has_memo;
    row.aggregate = row_aggregate(row);
    kept.total += row.aggregate;
  }
  if (kept.total > kept.limit) {
    ListEvalFault fault;
    fault.error.kind = EvalErrorKind::ValueTooLarge;
    fault.site_kind = kListSiteKind;
    fault.list_identity = kept.list_identity;
    return support::Err{RowsFault{fault}};
  }
  return kept;
}

support::Result<KeptRows, EvalError> FrameRowsListBuilder::build(
    std::string_view, std::uint64_t first_word, std::uint64_t, const WindowBuilderArguments& args) {
  std::vector<RowValue> rows = clone_rows_with_room(args.frame_rows, args.frame_rows.size(), 0);
  DependencyCollector held;
  // The build runs against an empty collector. The second swap comes before the result is
  // examined, so the caller's entries return on failure too, and anything recorded meanwhile is
  // dropped with the local.
  if (args.collector != nullptr) held.swap(*args.collector);
  auto built = merge_keyed_runs(args, std::move(rows));
  if (args.collector != nullptr) args.collector->swap(held);
  if (!built) {
    if (const auto* fault = std::get_if<ListEvalFault>(&built.error())) {
      return support::Err{fault->error};
    }
    const auto status = static_cast<std::uint64_t>(std::get<CoreStatus>(built.error()));
    return support::Err{eval_error_at(EvalErrorKind::Malformed, 0, status)};
  }
  KeptRows kept = std::move(built).value();
  kept.instantiation_word = first_word;
  return kept;
}

support::Result<std::optional<RowsPatch>, RowsFault> list_rows_nested(const NestedRowsCall& call) {
  const std::optional<NestedBinding>& bound = call.nested.nested_binding;
  if (!bound || bound->bound == 0) return std::optional<RowsPatch>{};
  if (call.frame_template != nullptr && call.frames != nullptr) {
    std::vector<Rc<Scope>> levels;
    // Walking the parents yields the innermost scope first, hence the reversed pass below. For a
    // row scope R with parent P, P gets frame 0 and R frame 1.
    for (Rc<Scope> level = call.row_scope; level; level = level->parent) levels.push_back(level);
    call.frames->clear();
    call.frames->reserve(levels.size());
    for (auto it = levels.rbegin(); it != levels.rend(); ++it) {
      const auto id = static_cast<std::uint32_t>(call.frames->size());
      call.frames->push_back(new_slot_frame(*call.frame_template, id, call.scope_record, *it));
    }
  }
  ListEvalHost host;
  host.reader = call.reader;
  host.scope = call.row_scope;
  host.events = call.events;
  const RowsInstallCall install{call.nested,         call.binding,   host,
                                call.steps,          bound->host,    call.changed,
                                call.changed_scopes, call.collector, call.list_row};
  return list_rows_install(install);
}

}  // namespace telso
