/*
 * Brings keyed lists in line with newly evaluated rows: first the stored cells, then the property
 * values on each row's node, then the rows nested below it. sync_keyed_rows compares whole lists
 * taken from a stack of jobs, while apply_row_commands carries out given edits and hands the
 * nested rows over as such jobs. Both set values through apply_row_values, which keeps each node's
 * last applied values in `applied` and skips what has not changed. A row's node doubles as the
 * list of its nested rows.
 */
#include "engine/core/store/row_sync.h"

#include "engine/core-plan/keyed_entry.h"
#include "engine/core/store/restyle.h"
#include "engine/core/store/store_internal.h"

namespace telso {
namespace {

constexpr std::uint32_t kAnyWidth = 0xFFFFFFFF;

// What identifies a target depends on the kind: 0 compares the id, 1, 5 and 7 the sub and the id,
// 6 the sub alone, so two of kind 6 that differ only in id are the same target. For the other
// kinds an equal kind is enough.
bool same_target(std::uint32_t a, std::uint32_t b) {
  if (property_kind(a) != property_kind(b)) return false;
  switch (property_kind(a)) {
    case 0:
      return property_id(a) == property_id(b);
    case 1:
    case 5:
    case 7:
      return property_sub(a) == property_sub(b) && property_id(a) == property_id(b);
    case 6:
      return property_sub(a) == property_sub(b);
    default:
      return true;
  }
}

bool unchanged(const RowPropertyValue& now, const RowPropertyValue& before) {
  if (!same_target(now.property, before.property)) return false;
  if (now.value.has_value() != before.value.has_value()) return false;
  return !now.value || value_eq(*now.value, *before.value);
}

bool runs_together(const RowPropertyValue& v) {
  const std::uint8_t kind = property_kind(v.property);
  return kind == 1 || kind == 5;
}

// The ids are copied out in tree order, so the caller's loop no longer depends on the record while
// values are being applied.
std::vector<CoreId> keyed_children_of(const KeyedRecord& record) {
  std::vector<CoreId> out;
  out.reserve(record.children.count());
  OrderTreeIterator it(record.children);
  while (const auto child = order_tree_next(it)) out.push_back(*child);
  return out;
}

// Applies the values of each row to its node and queues the rows' children.
CoreStatus pair_rows(CoreCallContext& ctx, CoreId list, std::vector<SyncRow>& rows,
                     LevelSlots& levels, AppliedValues& applied, PropertySink& sink,
                     std::vector<RowJob>& stack) {
  const KeyedRecord* record = keyed_record(store_of(ctx), list);
  if (!record) return settle(ctx, CoreStatus::InvalidPlan);
  const std::vector<CoreId> children = keyed_children_of(*record);
  for (std::size_t i = 0; i < rows.size() && i < children.size(); ++i) {
    SyncRow& row = rows[i];
    // The low four bits pick the slot, so 18 and 2 share slot 2. While the values are applied the
    // slot still holds the latest node paired there; it takes this row's node only afterwards.
    NodeLink& level = levels[row.second_number & 15];
    const CoreStatus s = apply_row_values(ctx, children[i], level, row.values, applied, sink);
    if (!is_success(s)) return s;
    level = {true, children[i]};
    stack.push_back({children[i], std::move(row.children)});
  }
  return CoreStatus::Success;
}

// What a run of grouped values asked for: a restyle below the node when no
// enclosing run is in progress, else its named style.
CoreStatus run_outcome_step(CoreCallContext& ctx, CoreId node, const NodeLink& level_slot,
                            std::uint8_t outcome, bool outermost) {
  CoreStoreParts& store = store_of(ctx);
  // A restyle asked for inside an enclosing run is not done here: it falls through to the named
  // style below, without a previous node.
  if (outcome == kOutcomeRestyle && outermost) {
    if (demand_phase_running(ctx)) return CoreStatus::InvalidPhase;
    return compute_node_styles(store, node, RestyleWalk{&ctx.core.seam});
  }
  if (outcome != kOutcomeRestyle && outcome != kOutcomeNamedStyle) return CoreStatus::Success;
  if (!store.named_style) return CoreStatus::Success;
  std::optional<CoreId> previous;
  if (level_slot.present && outermost && outcome == kOutcomeNamedStyle) previous = level_slot.id;
  return store.named_style(node, previous);
}

}  // namespace

CoreStatus attach_slot_row_record(CoreCallContext& ctx, CoreId list) {
  if (const CoreStatus s = enter(ctx); !is_success(s)) return s;
  CoreStoreParts& store = store_of(ctx);
  if (!live_node(store, list)) return settle(ctx, CoreStatus::StaleSlot);
  // The snapshot comes before the insert; if it fails, no record is added.
  if (const CoreStatus s = push_keyed_snapshot(store); !is_success(s)) return settle(ctx, s);
  KeyedRecord record;
  record.columns = {{kAnyWidth, 0, 5}, {kAnyWidth, 0, 5}, {1, 0, 1}, {kAnyWidth, 0, 5},
                    {1, 0, 1},         {4, 0, 2},         {4, 0, 2}};
  record.slot_rows = true;
  store.keyed_records.insert(list.identity_key(), std::move(record));
  return CoreStatus::Success;
}

CoreStatus apply_row_values(CoreCallContext& ctx, CoreId node, const NodeLink& level_slot,
                            const std::vector<RowPropertyValue>& values, AppliedValues& applied,
                            PropertySink& sink) {
  if (ctx.trapped()) return static_cast<CoreStatus>(ctx.trap);
  CoreStoreParts& store = store_of(ctx);
  const auto* found = applied.find(node.identity_key());
  // Borrowed from the entry in `applied`, which is why that entry is replaced only after the last
  // run.
  const std::vector<RowPropertyValue>* previous = found ? found->get() : nullptr;
  for (std::size_t start = 0; start < values.size();) {
    std::size_t end = start + 1;
    // Neighbours of kind 1 or 5 form one run: kinds 0, 1, 5, 2 split into [0], [1, 5] and [2]. A
    // run of a single value is not grouped and leaves the saved node and outcome as they are.
    if (runs_together(values[start])) {
      while (end < values.size() && runs_together(values[end])) ++end;
    }
    const bool grouped = end - start > 1;
    const CoreId saved_node = store.current_node;
    const std::uint8_t saved_outcome = store.run_outcome;
    if (grouped) {
      store.current_node = node;
      store.run_outcome = 0;
    }
    CoreStatus status = CoreStatus::Success;
    for (std::size_t p = start; p < end && is_success(status); ++p) {
      // Values are compared by position: with targets A, B applied before and C, A, B now, all
      // three are set again.
      if (previous && p < previous->size() && unchanged(values[p], (*previous)[p])) continue;
      const Value* value = values[p].value ? &*values[p].value : nullptr;
      status = sink.set_property(values[p].property, 0, node, value);
    }
    const std::uint8_t outcome = store.run_outcome;
    // The outer node and outcome come back before any status is checked, so a failing run does not
    // leave its own state behind. The run's outcome is read just before, as this overwrites it.
    if (grouped) {
      store.current_node = saved_node;
      store.run_outcome = saved_outcome;
    }
    if (ctx.trapped()) return static_cast<CoreStatus>(ctx.trap);
    if (!is_success(status)) return settle(ctx, status);
    if (grouped) {
      status = run_outcome_step(ctx, node, level_slot, outcome, saved_outcome == kNoRunOutcome);
      if (!is_success(status)) return settle(ctx, status);
    }
    start = end;
  }
  if (!values.empty()) {
    // Reached only when every run succeeded, so after a failure the next call still compares with
    // the older values.
    applied.insert(node.identity_key(),
                   std::make_shared<const std::vector<RowPropertyValue>>(values));
  }
  return CoreStatus::Success;
}

CoreStatus sync_keyed_rows(CoreCallContext& ctx, std::vector<RowJob> stack, AppliedValues& applied,
                           PropertySink& sink) {
  // One set of slots serves all jobs of the call, so a slot's latest node carries over from one
  // list to the next.
  LevelSlots levels{};
  CoreStoreParts& store = store_of(ctx);
  while (!stack.empty()) {
    RowJob job = std::move(stack.back());
    stack.pop_back();
    const CoreId list = job.list;
    if (!keyed_record(store, list)) {
      // No rows and no record means nothing to store or clear, so leaf nodes get no record.
      if (job.rows.empty()) continue;
      const CoreStatus s = attach_slot_row_record(ctx, list);
      if (!is_success(s)) return s;
    }
    const KeyedRecord* record = keyed_record(store, list);
    if (!record) return settle(ctx, CoreStatus::InvalidPlan);

    bool diff = record->children.count() != job.rows.size();
    std::vector<std::pair<std::size_t, CoreId>> mismatches;
    if (!diff) {
      const std::vector<CoreId> children = keyed_children_of(*record);
      for (std::size_t i = 0; i < children.size(); ++i) {
        const KeyedRowRecord* row = record->rows.find(children[i].identity_key());
        if (!row) return settle(ctx, CoreStatus::StaleBase);
        const std::uint8_t match = row_key_matches(*row->cells, job.rows[i]);
        // Answer 2 for one row replaces the whole list; 0 asks only for new cells on that row's
        // node. With answers 1, 0, 1 the batch below holds one update, for the second child.
        if (match == 2) {
          diff = true;
          break;
        }
        if (match == 0) mismatches.emplace_back(i, children[i]);
      }
    }
    if (!diff && !mismatches.empty()) {
      KeyedBatch batch{{}, record->binding, list};
      for (const auto& [i, child] : mismatches) {
        // The entry is built from a copy, as pair_rows still needs the row's values and children.
        SyncRow copy = job.rows[i];
        batch.ops.push_back(KeyedOp::update(child, new_keyed_entry(copy)));
      }
      const CoreStatus valid = keyed_validate_batch(ctx, list, batch);
      if (!is_success(valid)) return valid;
      const CoreStatus applied_ops = keyed_apply_ops(ctx, list, std::move(batch.ops));
      if (!is_success(applied_ops)) return applied_ops;
    } else if (diff) {
      std::vector<std::vector<RowCell>> cells;
      cells.reserve(job.rows.size());
      for (const SyncRow& row : job.rows) {
        SyncRow copy = row;
        cells.push_back(new_keyed_entry(copy));
      }
      const CoreStatus s = keyed_replace_rows(ctx, list, std::move(cells));
      if (!is_success(s)) return s;
    }
    // pair_rows reads the children anew, so it pairs the rows with the nodes present after the
    // update or replacement.
    const CoreStatus s = pair_rows(ctx, list, job.rows, levels, applied, sink, stack);
    if (!is_success(s)) return s;
  }
  return CoreStatus::Success;
}

support::Result<std::vector<CoreId>, CoreStatus> apply_row_commands(
    CoreCallContext& ctx, RowSource* source, CoreId list, std::vector<RowCommand> commands,
    AppliedValues& applied, PropertySink& sink) {
  CoreStoreParts& store = store_of(ctx);
  if (!keyed_record(store, list)) {
    if (const CoreStatus s = attach_slot_row_record(ctx, list); !is_success(s)) {
      return support::Err{s};
    }
  }
  const KeyedRecord* record = keyed_record(store, list);
  KeyedBatch batch{{}, record->binding, list};
  // An inserted row has no node id until the batch is applied, so its position is noted here and
  // the pending row keeps the index into this list.
  std::vector<std::uint32_t> inserted_at;
  // Rows whose values are applied: (row, the child id or an insert's number).
  struct Pending {
    SyncRow row;
    bool inserted = false;
    std::size_t insert = 0;
    CoreId child;
  };
  std::vector<Pending> rows;
  for (RowCommand& c : commands) {
    switch (c.kind) {
      case RowCommand::Kind::Remove:
        batch.ops.push_back(KeyedOp::remove(c.child));
        break;
      case RowCommand::Kind::Move:
        batch.ops.push_back(KeyedOp::move(c.position, c.child));
        break;
      case RowCommand::Kind::Insert: {
        SyncRow copy = c.row;
        batch.ops.push_back(KeyedOp::insert(c.position, new_keyed_entry(copy)));
        inserted_at.push_back(c.position);
        rows.push_back({std::move(c.row), true, inserted_at.size() - 1, {}});
        break;
      }
      case RowCommand::Kind::Keep: {
        SyncRow copy = c.row;
        std::vector<RowCell> cells = new_keyed_entry(copy);
        const KeyedRowRecord* stored = record->rows.find(c.child.identity_key());
        // Equal cells need no update, but the row is still queued below, since its values or
        // nested rows may differ.
        if (!stored || !keyed_rows_equal(*stored->cells, cells)) {
          batch.ops.push_back(KeyedOp::update(c.child, std::move(cells)));
        }
        rows.push_back({std::move(c.row), false, 0, c.child});
        break;
      }
    }
  }
  if (!batch.ops.empty()) {
    const CoreStatus valid = keyed_validate_batch(ctx, list, batch);
    if (!is_success(valid)) return support::Err{valid};
    const CoreStatus done = keyed_apply_ops(ctx, list, std::move(batch.ops));
    if (!is_success(done)) return support::Err{done};
  }
  record = keyed_record(store, list);
  if (!record) return support::Err{settle(ctx, CoreStatus::InvalidPlan)};
  std::vector<CoreId> inserted;
  for (const std::uint32_t position : inserted_at) {
    // The lookup runs on the list as it stands after the whole batch, so a command's position has
    // to be the row's final place.
    auto at = order_tree_select(record->children, position, OrderCount::First);
    if (!at.ok()) return support::Err{settle(ctx, at.error())};
    inserted.push_back(at->child);
  }
  std::vector<RowJob> jobs;
  for (Pending& p : rows) {
    const CoreId node = p.inserted ? inserted[p.insert] : p.child;
    const CoreStatus s = apply_row_values(ctx, node, {}, p.row.values, applied, sink);
    if (!is_success(s)) return support::Err{s};
    if (source) {
      const KeyedRecord* now = keyed_record(store, list);
      if (!now) return support::Err{settle(ctx, CoreStatus::InvalidPlan)};
      const KeyedRowRecord* stored = now->rows.find(node.identity_key());
      if (!stored) return support::Err{settle(ctx, CoreStatus::StaleSlot)};
      const RowCell& key = (*stored->cells)[now->key_column];
      if (key.kind != RowCell::Kind::Text)
        return support::Err{settle(ctx, CoreStatus::TypeMismatch)};
      // A source that takes over the row's children leaves no job for them. It is asked by the
      // row's text key, so a key of another kind is an error.
      if (source->take_over_children(key.text, node)) continue;
    }
    // An empty job is kept when the node has a record, so that children left from before are
    // replaced by none.
    if (p.row.children.empty() && !keyed_record(store, node)) continue;
    jobs.push_back({node, std::move(p.row.children)});
  }
  // The first job is synced first.
  std::reverse(jobs.begin(), jobs.end());
  const CoreStatus s = sync_keyed_rows(ctx, std::move(jobs), applied, sink);
  if (!is_success(s)) return support::Err{s};
  return inserted;
}

}  // namespace telso
