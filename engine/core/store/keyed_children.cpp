// Keyed children: batches of insert, update, remove, move and place
// operations validated against a parent's keyed record and applied to its
// keyed children, its children list and the node tree; and the replace of
// all rows by key.
#include <algorithm>

#include "engine/core/keyed_diff.h"
#include "engine/core/node_directories.h"
#include "engine/core/node_kinds.h"
#include "engine/core/store/store_internal.h"

namespace telso {
namespace {

using Tag = KeyedOp::Tag;
using CellKind = RowCell::Kind;

constexpr std::uint32_t kKindColumnStyleKey = 12;

// Cells of different kinds are unequal whatever they hold. Bytes and Text share the text field, so
// the kind test is what keeps a Bytes cell from matching a Text cell with the same bytes.
bool cells_equal(const RowCell& a, const RowCell& b) {
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case CellKind::Boolean:
      return a.flag == b.flag;
    case CellKind::Number:
      return a.number == b.number;
    case CellKind::Wide:
      return a.wide == b.wide;
    case CellKind::Bytes:
    case CellKind::Text:
      return a.text == b.text;
  }
  // Reached only by a kind the switch does not list; two such cells are equal by kind alone.
  return true;
}

// Whether a cell fits its column: its tag + 1 is the column's kind code and
// its payload fits the width.
bool cell_fits(const RowCell& cell, const KeyedColumn& column) {
  // A cell whose kind has the value 3, for example, fits only a column whose kind_code is 4.
  if (static_cast<std::uint32_t>(cell.kind) + 1 != column.kind_code) return false;
  switch (cell.kind) {
    case CellKind::Boolean:
      return column.max_width >= 1;
    case CellKind::Number:
      return column.max_width >= 4;
    case CellKind::Wide:
      return column.max_width >= 8;
    case CellKind::Bytes:
    case CellKind::Text:
      // The width is an inclusive limit in bytes: with max_width 8, a text of 8 bytes fits and one
      // of 9 does not. An empty text fits any width.
      return cell.text.size() <= column.max_width;
  }
  // Unlike cells_equal, which accepts an unlisted kind, this refuses it.
  return false;
}

// The cell count must match the columns exactly; a short row is refused, not padded.
bool row_fits(const KeyedRecord& record, const std::vector<RowCell>& cells) {
  if (cells.size() != record.columns.size()) return false;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (!cell_fits(cells[i], record.columns[i])) return false;
  }
  return true;
}

// Null past the end of the row, so callers must test the result. The pointer goes into the
// caller's vector and lasts only as long as that vector is left unchanged.
const RowCell* cell_at(const std::vector<RowCell>& cells, std::uint32_t i) {
  return i < cells.size() ? &cells[i] : nullptr;
}

KeyedRecord& record_mut(CoreStoreParts& store, CoreId parent) {
  return directory_record_mut(store.keyed_records, parent.index, parent.generation);
}

// The displayed text of a row: its text cell through the transform.
support::Result<std::string, CoreStatus> display_text(const KeyedRecord& record,
                                                      const std::vector<RowCell>& cells,
                                                      std::uint32_t context_word,
                                                      std::uint32_t position) {
  // A missing text cell and one of another kind both give TypeMismatch. Without a transform the
  // text is shown as stored, and context_word and position have no effect.
  const RowCell* cell = cell_at(cells, record.text_column);
  if (!cell || cell->kind != CellKind::Text) return support::Err{CoreStatus::TypeMismatch};
  if (!record.transform) return cell->text;
  return record.transform(cell->text, context_word, position);
}

// live_keys counts how many rows carry the same key bytes. Two rows with key "a" give one entry
// with count 2; uncount_key takes it to 1, then to 0, where the entry goes. A row without a key
// cell counts under the empty key.
CoreStatus count_key(KeyedRecord& record, const std::vector<RowCell>& cells) {
  if (record.keys_not_tracked) return CoreStatus::Success;
  const RowCell* key = cell_at(cells, record.key_column);
  const std::string_view bytes = key ? std::string_view(key->text) : std::string_view();
  if (LiveSource* s = live_source_find_mut(record.live_keys, bytes)) {
    s->count = saturating_add<std::uint64_t>(s->count, 1);
    return CoreStatus::Success;
  }
  return live_source_insert(record.live_keys, bytes);  // with count 1
}

// Must get cells with the same key that count_key was given, or the expectation below fails. That
// holds across updates because keyed_validate_batch refuses an Update that changes the key cell.
void uncount_key(KeyedRecord& record, const std::vector<RowCell>& cells) {
  if (record.keys_not_tracked) return;
  const RowCell* key = cell_at(cells, record.key_column);
  const std::string_view bytes = key ? std::string_view(key->text) : std::string_view();
  LiveSource* s = live_source_find_mut(record.live_keys, bytes);
  support::expect(s != nullptr && s->count > 0, "live source key");
  if (--s->count == 0) live_source_remove(record.live_keys, bytes);
}

// Recomputes the texts of the keyed children at positions [first, last].
CoreStatus refresh_positions(CoreCallContext& ctx, CoreId parent, std::uint32_t first,
                             std::uint32_t last) {
  CoreStoreParts& store = store_of(ctx);
  const KeyedRecord* record = keyed_record(store, parent);
  // Without position-dependent text the stored positions are left alone too, so a row's position
  // field then stays what it was at insertion. Take the current position from order_tree_rank, not
  // from that field.
  if (!record->position_dependent_text) return CoreStatus::Success;
  // Callers pass UINT32_MAX for "to the end". With 3 children that becomes 2, so a range starting
  // at 3, as after an append, is empty. With no children last becomes 0, and it is the count test
  // in the loop that stops position 0 from being read.
  last = std::min(last, record->children.count() == 0 ? 0 : record->children.count() - 1);
  for (std::uint32_t m = first; m <= last && m < record->children.count(); ++m) {
    // Fetched again on each turn, since the previous turn wrote to the record through record_mut
    // and to the node through write_node_text.
    record = keyed_record(store, parent);
    auto at = order_tree_select(record->children, m, OrderCount::First);
    if (!at.ok()) return at.error();
    const CoreId child = at->child;
    const KeyedRowRecord* row = record->rows.find(child.identity_key());
    if (!row) return CoreStatus::StaleBase;
    auto text = display_text(*record, *row->cells, row->context_word, m);
    if (!text.ok()) return text.error();
    record_mut(store, parent).rows.find_mut(child.identity_key())->position = m;
    const CoreStatus s = write_node_text(ctx, child, *text);
    if (!is_success(s)) return s;
  }
  return CoreStatus::Success;
}

// The one style a kind column gives its rows' nodes, built once per batch.
std::shared_ptr<const StyleDeclarationTable> kind_column_style() {
  StyleDeclaration d;
  d.form = 1;
  d.property_key = kKindColumnStyleKey;
  d.value.kind = 13;
  auto table = build_style_declarations(std::span(&d, 1));
  // The declaration is built from constants alone, so a failure is a broken invariant and not a
  // status for the caller.
  support::expect(table.ok(), "an admitted kind-column declaration");
  return std::make_shared<const StyleDeclarationTable>(std::move(table).value());
}

struct RemovalEntry {
  CoreId child;
  std::size_t op = 0;
};

}  // namespace

// The size test comes first because std::equal with three iterators reads as many cells of b as a
// has.
bool keyed_rows_equal(const std::vector<RowCell>& a, const std::vector<RowCell>& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), cells_equal);
}

// Null when the parent has no keyed record. Fetch it again after an edit to the store instead of
// keeping the pointer.
const KeyedRecord* keyed_record(const CoreStoreParts& store, CoreId parent) {
  return store.keyed_records.find(parent.identity_key());
}

// Checks the whole batch against the record before changing anything, keeping a running child
// count in place of applying the ops. On success it pushes a snapshot and raises the binding
// version, so it is more than a query: call it once for each batch, just before keyed_apply_ops.
CoreStatus keyed_validate_batch(CoreCallContext& ctx, CoreId parent, const KeyedBatch& batch) {
  if (const CoreStatus s = enter(ctx); !is_success(s)) return s;
  CoreStoreParts& store = store_of(ctx);
  const StoreSlotRecord* slot = slot_record(store, parent.index);
  if (!slot || slot->state != StoreSlotRecord::kLive || slot->generation != parent.generation) {
    return settle(ctx, CoreStatus::StaleBase);
  }
  const KeyedRecord* record = keyed_record(store, parent);
  if (!record) return settle(ctx, CoreStatus::StaleBase);
  if (!(batch.binding == record->binding)) return settle(ctx, CoreStatus::StaleBase);

  // Each removal is stamped with the index of its op. Sorted by child and then by stamp, the list
  // lets the liveness check judge a child as of a given op, so that one removed earlier in the
  // batch can be told from one removed later.
  std::vector<StampedId> removals;
  for (std::size_t i = 0; i < batch.ops.size(); ++i) {
    if (batch.ops[i].tag == Tag::Remove) removals.push_back({batch.ops[i].child, i});
  }
  std::stable_sort(removals.begin(), removals.end(), [](const StampedId& a, const StampedId& b) {
    if (a.id.index != b.id.index) return a.id.index < b.id.index;
    if (a.id.generation != b.id.generation) return a.id.generation < b.id.generation;
    return a.stamp < b.stamp;
  });
  // Looks in the rows as they stood before the batch, so an op cannot name a child that an Insert
  // of the same batch will create.
  const auto child_check = [&](CoreId child, std::size_t op) {
    auto live = directory_check_live(record->rows, removals, op, child.index, child.generation);
    return live.ok() ? CoreStatus::Success : live.error();
  };
  // Held in 64 bits so that the step past UINT32_MAX below can be seen instead of wrapping to 0.
  std::uint64_t count = record->children.count();
  for (std::size_t i = 0; i < batch.ops.size(); ++i) {
    const KeyedOp& op = batch.ops[i];
    CoreStatus s = CoreStatus::Success;
    switch (op.tag) {
      case Tag::Insert:
        if (!row_fits(*record, op.cells)) {
          s = CoreStatus::TypeMismatch;
        } else if (op.position > count) {
          s = CoreStatus::StaleBase;
        } else if (++count > UINT32_MAX) {
          s = CoreStatus::IntegerOverflow;
        }
        break;
      case Tag::Update: {
        s = child_check(op.child, i);
        if (!is_success(s)) break;
        if (!row_fits(*record, op.cells)) {
          s = CoreStatus::TypeMismatch;
          break;
        }
        // Not tested for null: child_check has just found this child in the same rows.
        const KeyedRowRecord* row = record->rows.find(op.child.identity_key());
        const RowCell* stored = cell_at(*row->cells, record->key_column);
        const RowCell* fresh = cell_at(op.cells, record->key_column);
        // An update must keep the key. live_keys is not touched when an Update is applied, so a
        // changed key would leave its counts wrong.
        if (!stored || !fresh || !cells_equal(*stored, *fresh)) s = CoreStatus::StaleBase;
        break;
      }
      case Tag::Remove:
        s = child_check(op.child, i);
        if (is_success(s)) --count;
        break;
      case Tag::Move:
        s = child_check(op.child, i);
        if (is_success(s) && op.position >= count) s = CoreStatus::StaleBase;
        break;
      case Tag::Place:
        s = child_check(op.child, i);
        // An anchor must be live at this op as well. A child placed before itself needs no second
        // check, and a Place without an anchor means the last position.
        if (is_success(s) && op.has_anchor && op.anchor != op.child) s = child_check(op.anchor, i);
        break;
    }
    if (!is_success(s)) return settle(ctx, s);
  }
  // Pushed only after every op has passed and ahead of the version change, so that it precedes the
  // first edit of the batch.
  if (const CoreStatus s = push_keyed_snapshot(store); !is_success(s)) return settle(ctx, s);
  KeyedRecord& edited = record_mut(store, parent);
  // At the highest version the batch is refused, as wrapping to 0 would bring back versions
  // already used.
  if (edited.binding.version == UINT64_MAX) return settle(ctx, CoreStatus::IntegerOverflow);
  ++edited.binding.version;
  return CoreStatus::Success;
}

CoreStatus keyed_apply_batch(CoreCallContext& ctx, KeyedBatch batch) {
  const CoreStatus valid = keyed_validate_batch(ctx, batch.parent, batch);
  // Validation settles the errors it finds, so its status is passed on as it is.
  if (!is_success(valid)) return valid;
  return keyed_apply_ops(ctx, batch.parent, std::move(batch.ops));
}

// Runs the ops in order, each position being read against the list as the ops before it left it.
// Neither the binding nor the fit of the rows is checked here; that is the work of
// keyed_validate_batch. An op that fails ends the run, and this function does not itself undo the
// ops before it.
CoreStatus keyed_apply_ops(CoreCallContext& ctx, CoreId parent, std::vector<KeyedOp> ops) {
  if (const CoreStatus s = enter(ctx); !is_success(s)) return s;
  CoreStoreParts& store = store_of(ctx);
  if (!keyed_record(store, parent)) return settle(ctx, CoreStatus::StaleBase);

  // Leading removals leave the children list in one pass, logged as runs.
  std::size_t detached = 0;
  // A single leading removal gains nothing from the pass and takes the normal path below.
  if (ops.size() >= 2 && ops[0].tag == Tag::Remove && ops[1].tag == Tag::Remove) {
    if (const CoreStatus s = push_keyed_snapshot(store); !is_success(s)) return settle(ctx, s);
    std::optional<std::uint32_t> run_start;
    std::uint32_t run = 0;
    for (; detached < ops.size() && ops[detached].tag == Tag::Remove; ++detached) {
      const NodeRecord* r = live_node(store, ops[detached].child);
      // Stops at the first child not attached to this parent. The ops from there on count as not
      // detached, and the main loop removes them in the normal way.
      if (!r || r->attachment != NodeAttachment::Attached || r->parent != parent) break;
      OrderTree& list = directory_order_tree(store.child_lists, parent.index, parent.generation);
      auto removal = order_tree_remove(list, ops[detached].child);
      if (!removal.ok()) return settle(ctx, removal.error());
      // The weight is taken after earlier removals have closed the gap, so neighbours removed in
      // order share one start. From A B C D, removing B and then C gives 1 and 1: one run of 2
      // from 1, with C logged at 1 + 1 = 2, its place before the run. Removing B and then D gives
      // 1 and 2, so the first run is closed and a new one starts.
      const std::uint32_t e = removal->weight_before;
      if (run_start && *run_start != e && run > 0) {
        push_child_splice(store, parent, SpliceRange{{}, *run_start, run});
        run = 0;
      }
      if (run == 0) run_start = e;
      push_child_splice(store, parent, SpliceDetached{ops[detached].child, e + run});
      ++run;
    }
    // The last run has no successor to close it, so it is logged here.
    if (run > 0) push_child_splice(store, parent, SpliceRange{{}, *run_start, run});
  }

  std::shared_ptr<const StyleDeclarationTable> kind_style;
  for (std::size_t i = 0; i < ops.size(); ++i) {
    KeyedOp& op = ops[i];
    // Fetched for each op, because the op before may have edited the record.
    const KeyedRecord* record = keyed_record(store, parent);
    std::optional<std::pair<std::uint32_t, std::uint32_t>> moved_range;
    CoreStatus s = CoreStatus::Success;
    switch (op.tag) {
      case Tag::Insert: {
        const std::uint32_t m = op.position;
        // Worked out before the node is created, so a failing transform leaves no node behind. The
        // context word 0 is the one stored with the new row further down.
        auto text = display_text(*record, op.cells, 0, m);
        if (!text.ok()) return settle(ctx, text.error());
        // The parent as its own anchor stands for the end of the list; otherwise the new node goes
        // before the keyed child now at position m.
        NodeSpec anchor{true, parent};
        if (m < record->children.count()) {
          auto at = order_tree_select(record->children, m, OrderCount::First);
          if (!at.ok()) return settle(ctx, at.error());
          anchor = {true, at->child};
        }
        std::uint32_t kind = kTextNodeKind;
        if (record->has_kind_column) {
          const RowCell* cell = cell_at(op.cells, record->kind_column);
          if (!cell || cell->kind != CellKind::Number) return settle(ctx, CoreStatus::TypeMismatch);
          // The cell comes from row data, so its range is checked before it is used as a node
          // kind.
          if (cell->number >= 35) return settle(ctx, CoreStatus::InvalidPlan);
          kind = cell->number;
          if (!kind_style) kind_style = kind_column_style();
        }
        auto child = create_mounted_node(ctx, *text, {true, parent}, kind, 0, 0,
                                         record->has_kind_column ? kind_style : nullptr, anchor);
        if (!child.ok()) return child.error();
        if (keyed_record(store, parent)->slot_rows) {
          s = apply_row_slots(ctx, *child, op.cells);
          if (!is_success(s)) return s;
        }
        KeyedRecord& edited = record_mut(store, parent);
        if (s = count_key(edited, op.cells); !is_success(s)) return settle(ctx, s);
        auto placed = order_tree_insert(edited.children, m, *child, 1);
        if (!placed.ok()) return settle(ctx, placed.error());
        // Read before std::move(op.cells) hands the cells over, after which the size can no longer
        // be relied on.
        const auto count = static_cast<std::uint32_t>(op.cells.size());
        edited.rows.insert(
            child->identity_key(),
            {std::make_shared<const std::vector<RowCell>>(std::move(op.cells)), count, m, 0});
        // The new row already has its text for m; only the rows behind it have shifted, each by
        // one.
        moved_range = {m + 1, UINT32_MAX};
        break;
      }
      case Tag::Update: {
        const KeyedRowRecord* row = record->rows.find(op.child.identity_key());
        if (!row) return settle(ctx, CoreStatus::StaleBase);
        // An update with the same cells writes nothing to the node or the record.
        if (keyed_rows_equal(*row->cells, op.cells)) break;
        // Copied out because the writes below may change the record that row points into, and the
        // old cells are still needed for the comparisons.
        const std::vector<RowCell> old = *row->cells;
        const std::uint32_t position = row->position;
        const std::uint32_t context_word = row->context_word;
        // apply_row_slots reads cells from index 2 on, so a change limited to cells 0 and 1 skips
        // it. The size test makes the comparison of the tails valid, and the min keeps the
        // iterators inside rows of fewer than two cells.
        if (record->slot_rows && record->columns.size() >= 2 &&
            (old.size() != op.cells.size() ||
             !std::equal(old.begin() + std::min<std::size_t>(2, old.size()), old.end(),
                         op.cells.begin() + std::min<std::size_t>(2, op.cells.size()),
                         cells_equal))) {
          if (s = apply_row_slots(ctx, op.child, op.cells); !is_success(s)) return s;
        }
        const RowCell* old_text = cell_at(old, record->text_column);
        const RowCell* new_text = cell_at(op.cells, record->text_column);
        if (!old_text || !new_text || !cells_equal(*old_text, *new_text)) {
          // Uses the stored context word and position, as an Update does not move the row.
          auto text = display_text(*record, op.cells, context_word, position);
          if (!text.ok()) return settle(ctx, text.error());
          if (s = write_node_text(ctx, op.child, *text); !is_success(s)) return s;
        }
        KeyedRowRecord& stored = *record_mut(store, parent).rows.find_mut(op.child.identity_key());
        stored.count = static_cast<std::uint32_t>(op.cells.size());
        stored.cells = std::make_shared<const std::vector<RowCell>>(std::move(op.cells));
        break;
      }
      case Tag::Remove: {
        const KeyedRowRecord* row = record->rows.find(op.child.identity_key());
        if (!row) return settle(ctx, CoreStatus::StaleBase);
        // Shares ownership of the cells, so that uncount_key can still read the key once the
        // record is being edited.
        const std::shared_ptr<const std::vector<RowCell>> cells = row->cells;
        KeyedRecord& edited = record_mut(store, parent);
        // The rank must be read before the child leaves the tree; it is where the rows to refresh
        // begin.
        auto removal = order_tree_rank(edited.children, op.child);
        if (!removal.ok()) return settle(ctx, removal.error());
        const std::uint32_t p = removal->count_before;
        if (auto gone = order_tree_remove(edited.children, op.child); !gone.ok()) {
          return settle(ctx, gone.error());
        }
        uncount_key(edited, *cells);
        edited.rows.remove(op.child.identity_key());
        // Children taken out by the leading pass are no longer in the children list, so the
        // teardown is told which parent they were detached from. For the others an empty NodeSpec
        // says that no such step was done.
        const NodeSpec from = i < detached ? NodeSpec{true, parent} : NodeSpec{};
        if (s = destroy_node_subtree(ctx, op.child, from); !is_success(s)) return s;
        moved_range = {p, UINT32_MAX};
        break;
      }
      case Tag::Move:
      case Tag::Place: {
        auto rank = order_tree_rank(record->children, op.child);
        if (!rank.ok()) return settle(ctx, rank.error());
        const std::uint32_t p = rank->count_before;
        const std::uint32_t count = record->children.count();
        std::uint32_t m = op.position;
        // A Move carries its final position; a Place derives it from the anchor's rank, less one
        // if the child stands before the anchor, since taking the child out shifts the anchor. In
        // A B C D, placing A before D gives p = 0, anchor rank 3 and m = 2, hence B C A D. Placing
        // D before B gives m = 1, hence A D B C.
        if (op.tag == Tag::Place) {
          if (!op.has_anchor) {
            m = count - 1;
          } else if (op.anchor == op.child) {
            m = p;  // before itself: where it stands
          } else {
            auto anchor_rank = order_tree_rank(record->children, op.anchor);
            if (!anchor_rank.ok()) return settle(ctx, anchor_rank.error());
            m = anchor_rank->count_before - (p < anchor_rank->count_before ? 1 : 0);
          }
        }
        if (p == m) break;
        // A position derived for a Place is below count, so this stops only a Move, such as one in
        // ops that did not go through keyed_validate_batch.
        if (m >= count) return settle(ctx, CoreStatus::OutOfBounds);
        KeyedRecord& edited = record_mut(store, parent);
        auto out = order_tree_remove(edited.children, op.child);
        if (!out.ok()) return settle(ctx, out.error());
        if (auto in = order_tree_insert(edited.children, m, op.child, out->weight); !in.ok()) {
          return settle(ctx, in.error());
        }
        // The keyed order is already final here, so the child at m + 1 is the one to stand before
        // in the children list; with none there, the parent stands for the end.
        NodeSpec anchor{true, parent};
        if (m + 1 < edited.children.count()) {
          auto next = order_tree_select(edited.children, m + 1, OrderCount::First);
          if (!next.ok()) return settle(ctx, next.error());
          anchor = {true, next->child};
        }
        OrderTree& list = directory_order_tree(store.child_lists, parent.index, parent.generation);
        auto child_before = order_tree_weight_before(list, op.child);
        if (!child_before.ok()) return settle(ctx, child_before.error());
        const std::uint32_t anchor_before = anchor.id == parent ? list.weight() : 0;
        std::uint32_t anchor_at = anchor_before;
        if (anchor.id != parent) {
          auto before = order_tree_weight_before(list, anchor.id);
          if (!before.ok()) return settle(ctx, before.error());
          anchor_at = *before;
        }
        // The keyed order has changed, but the node may already stand right before its anchor in
        // the children list. With a list weight of 4, a child at 3 bound for the end gives 3 + 1
        // == 4, and no move is made or logged.
        if (*child_before + 1 != anchor_at) {
          // The move takes the children list and the sibling links along
          // and logs its splices.
          const NodeSpec sibling = anchor.id == parent ? NodeSpec{} : anchor;
          if (s = move_node_before(store, op.child, parent, sibling); !is_success(s)) {
            return settle(ctx, s);
          }
        }
        // Only rows between the old and the new place shift. A move from 0 to 2 refreshes 0, 1 and
        // 2 and leaves the rest.
        moved_range = {std::min(p, m), std::max(p, m)};
        break;
      }
    }
    // Done after each op and not once at the end, so the next op finds stored positions up to date
    // where the text depends on them.
    if (moved_range) {
      s = refresh_positions(ctx, parent, moved_range->first, moved_range->second);
      if (!is_success(s)) return settle(ctx, s);
    }
  }
  return CoreStatus::Success;
}

// Turns the wanted rows into a batch under the record's current binding and applies it. Old and
// new rows alike need a Text key, or the result is TypeMismatch. An empty list removes all
// children, which is how destroy_node_subtree uses it.
CoreStatus keyed_replace_rows(CoreCallContext& ctx, CoreId parent,
                              std::vector<std::vector<RowCell>> rows) {
  if (const CoreStatus s = enter(ctx); !is_success(s)) return s;
  CoreStoreParts& store = store_of(ctx);
  const KeyedRecord* record = keyed_record(store, parent);
  if (!record) return settle(ctx, CoreStatus::InvalidPlan);
  const auto text_key = [&](const std::vector<RowCell>& cells) -> const RowCell* {
    const RowCell* key = cell_at(cells, record->key_column);
    return key && key->kind == CellKind::Text ? key : nullptr;
  };
  KeyedBatch batch{{}, record->binding, parent};
  // With no old children there is nothing to compare, so each row is appended in order. A row
  // without a Text key fails this test and goes on to the diff path, which reports it.
  if (record->children.count() == 0 && std::all_of(rows.begin(), rows.end(), [&](const auto& r) {
        return text_key(r) != nullptr;
      })) {
    if (rows.size() > UINT32_MAX) return settle(ctx, CoreStatus::IntegerOverflow);
    for (std::size_t i = 0; i < rows.size(); ++i) {
      batch.ops.push_back(KeyedOp::insert(static_cast<std::uint32_t>(i), std::move(rows[i])));
    }
    // Nothing before and nothing wanted: returning here leaves the binding version as it was.
    if (batch.ops.empty()) return CoreStatus::Success;
    return keyed_apply_batch(ctx, std::move(batch));
  }
  std::vector<KeyedOldChild> old;
  // Runs parallel to old, so the diff's old index finds the cells of the same child.
  std::vector<std::shared_ptr<const std::vector<RowCell>>> old_cells;
  OrderTreeIterator it(record->children);
  while (const auto child = order_tree_next(it)) {
    const KeyedRowRecord* row = record->rows.find(child->identity_key());
    if (!row) return settle(ctx, CoreStatus::StaleBase);
    const RowCell* key = text_key(*row->cells);
    if (!key) return settle(ctx, CoreStatus::TypeMismatch);
    old.push_back({*child, key->text});
    old_cells.push_back(row->cells);
  }
  // These are views into the texts of rows, so rows must not be changed or moved from until the
  // diff has returned.
  std::vector<std::string_view> keys;
  for (const auto& r : rows) {
    const RowCell* key = text_key(r);
    if (!key) return settle(ctx, CoreStatus::TypeMismatch);
    keys.push_back(key->text);
  }
  // Compares whole rows, which lets the diff tell a kept key with changed cells from one that
  // needs no update.
  const auto ops = diff_keyed_rows(old, keys, [&](std::size_t o, std::size_t n) {
    return keyed_rows_equal(*old_cells[o], rows[n]);
  });
  if (ops.empty()) return CoreStatus::Success;
  for (const KeyedDiffOp& op : ops) {
    switch (op.kind) {
      case KeyedDiffOp::Kind::Insert:
        batch.ops.push_back(KeyedOp::insert(op.position, rows[op.new_row]));
        break;
      case KeyedDiffOp::Kind::Update:
        batch.ops.push_back(KeyedOp::update(op.child, rows[op.new_row]));
        break;
      case KeyedDiffOp::Kind::Remove:
        batch.ops.push_back(KeyedOp::remove(op.child));
        break;
      case KeyedDiffOp::Kind::Move:
        batch.ops.push_back(KeyedOp::move(op.position, op.child));
        break;
    }
  }
  return keyed_apply_batch(ctx, std::move(batch));
}

// Tears a node down with a stack kept in the store instead of deep recursion. Removing the keyed
// children of the top frame leads back here through the Remove op; such nested calls only push a
// frame and return. The outermost call then works through those frames first, so children lose
// their state before their parent does.
CoreStatus destroy_node_subtree(CoreCallContext& ctx, CoreId node, NodeSpec detached_from) {
  CoreStoreParts& store = store_of(ctx);
  // The removal write is recorded for the commit; the state goes once the
  // node's keyed children are torn down.
  store.pending.push_back({kWriteRemoval, 0, {}, node, 0});
  store.teardown.push_back({node, detached_from.id, detached_from.present, false});
  if (store.tearing_down) return CoreStatus::Success;  // the outermost call goes on with it
  store.tearing_down = true;
  // An error must drop the remaining frames and reset the flag; with it left set, later calls
  // would only push frames that no loop works off.
  const auto finish = [&](CoreStatus s) {
    store.teardown.clear();
    store.tearing_down = false;
    return settle(ctx, s);
  };
  while (!store.teardown.empty()) {
    // This reference must not be used after a nested call, which may push frames and move the
    // stack's storage. So the node is copied out, and children_done is set before the children are
    // handled.
    TeardownFrame& top = store.teardown.back();
    const CoreId at = top.node;
    if (!top.children_done) {
      top.children_done = true;
      const KeyedRecord* record = keyed_record(store, at);
      // The frame stays on the stack, now marked done, and the next turn removes its state.
      if (!record) continue;
      CoreStatus s = CoreStatus::Success;
      // Untracked keys rule out the replace by key, so the children are destroyed directly, each
      // told that it was detached from this node.
      if (record->keys_not_tracked) {
        std::vector<CoreId> children;
        OrderTreeIterator it(record->children);
        while (const auto child = order_tree_next(it)) children.push_back(*child);
        for (const CoreId child : children) {
          if (s = destroy_node_subtree(ctx, child, {true, at}); !is_success(s)) break;
        }
      } else if (record->children.count() > 0) {
        s = keyed_replace_rows(ctx, at, {});
      }
      if (!is_success(s)) return finish(s);
      continue;
    }
    const NodeSpec from{top.detached, top.detached_from};
    store.teardown.pop_back();
    if (const CoreStatus s = remove_node_state(store, at, from); !is_success(s)) return finish(s);
  }
  store.tearing_down = false;
  return CoreStatus::Success;
}

// Reads the cells by fixed index, not through the record's columns: 2 and 3 set the element type,
// 4 the node kind and 5 the value. At least five cells are needed, and cell 4 is checked before
// anything is written.
CoreStatus apply_row_slots(CoreCallContext& ctx, CoreId child, const std::vector<RowCell>& cells) {
  if (cells.size() < 5 || cells[4].kind != CellKind::Boolean) {
    return settle(ctx, CoreStatus::TypeMismatch);
  }
  CoreStoreParts& store = store_of(ctx);
  // The sixth cell is optional: when it is absent or not a Number, or no mapper is set, the node's
  // value stays as it is.
  if (cells.size() > 5 && cells[5].kind == CellKind::Number && store.value_mapper) {
    const std::uint32_t mapped = store.value_mapper(cells[5].number, true);
    if (const CoreStatus s = set_node_value(ctx, child, mapped); !is_success(s)) return s;
  }
  CoreStatus s = switch_node_kind(ctx, child, kInlineSpanKind, kTextNodeKind, cells[4].flag);
  if (!is_success(s)) return s;
  if (cells[2].kind != CellKind::Boolean) return settle(ctx, CoreStatus::TypeMismatch);
  // Cell 3 is looked at only when cell 2 is true; otherwise it may be of any kind and the plain
  // element type is set.
  if (cells[2].flag) {
    if (cells[3].kind != CellKind::Text) return settle(ctx, CoreStatus::TypeMismatch);
    return set_element_type(ctx, child, 0, cells[3].text);
  }
  return set_element_type_plain(ctx, child, 0);
}

}  // namespace telso
