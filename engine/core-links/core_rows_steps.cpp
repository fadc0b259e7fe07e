/*
 * Turns evaluated list rows into stored nodes and keeps their order, template slots and nested
 * lists in step. New rows go through keyed_replace_rows(), which settles the child order, has the
 * nodes built and then fills rows that have a template. A template may nest lists, and each of
 * those gets a host and rows by the same path, so the methods recurse with the nesting. Existing
 * template rows are either remade in place or, when only numbers differ, reported as leaves.
 * nested_lists_of() supplies the bindings, scopes and reader that the nested work needs.
 */
#include "engine/core-links/core_rows_steps.h"

#include <algorithm>
#include <map>
#include <unordered_map>

#include "engine/core-plan/rows/rows_view.h"
#include "engine/core/store/keyed_rows.h"
#include "engine/core/store/node_directory.h"
#include "engine/core/store/node_slots.h"

namespace telso {

// A dead node gives nullopt, while a live node without a child list gives an empty vector, so a
// caller can tell the two apart.
std::optional<std::vector<CoreId>> CoreRowNodeDirectory::ordered_children(CoreId node) const {
  if (!live_node(store_, node)) return std::nullopt;
  std::vector<CoreId> children;
  if (const OrderTree* list = child_list(store_, node)) {
    OrderTreeIterator it(*list);
    while (const auto child = order_tree_next(it)) children.push_back(*child);
  }
  return children;
}

// The returned name is a view into the store's entry, not a copy, so it must not be kept past a
// change of that entry.
std::optional<RowNodeDirectory::Record> CoreRowNodeDirectory::record(CoreId node) const {
  const NodeRecord* live = live_node(store_, node);
  if (!live) return std::nullopt;
  // A row's node made from a row template hosts the lists the template
  // nests in it: it reads as an unnamed list host, so they are found below.
  const bool template_row = live->directory && live->directory->list_row == 1;
  const std::uint8_t kind = keyed_record(store_, node) || template_row ? kListHostKind : 0;
  std::string_view name;
  const NamedEntry* entry = store_.named.by_index.find(node.index);
  // The table is looked up by index alone. The generation check keeps a node from taking the name
  // of another one that had the same index.
  if (entry != nullptr && entry->generation == node.generation && entry->name) {
    name = entry->name->view();
  }
  return Record{kind, name};
}

namespace {

// A place among the host's children while the edits are played: an old
// child, or the new row of that index.
struct Entry {
  // For an old child the row stays 0, so Entry{id, 0} finds it by comparison. A new row has no
  // child and is told apart by its row index.
  std::optional<CoreId> child;
  std::size_t row = 0;
  friend bool operator==(const Entry&, const Entry&) = default;
};

// The position counts after the entry is taken out: moving A to 2 in A, B, C first leaves B, C and
// then gives B, C, A. A position past the end appends. The entry must not be a reference into the
// vector itself, since the erase would change it.
void move_entry(std::vector<Entry>& children, const Entry& entry, std::size_t position) {
  const auto at = std::find(children.begin(), children.end(), entry);
  support::expect(at != children.end(), "a moved row among the host's children");
  children.erase(at);
  children.insert(
      children.begin() + static_cast<std::ptrdiff_t>(std::min(position, children.size())), entry);
}

}  // namespace

// Plays the edits on a list of entries without touching the store, then has keyed_order_children()
// apply the final order in one go. The result has one kept row for each input row, in input order
// and not in child order.
support::Result<std::vector<KeptRow>, RowsFault> CoreRowsSteps::keyed_replace_rows(
    const KeptRows& kept, const ListRowsBinding& binding, CoreId host, const RowEdits& edits,
    std::span<const std::pair<std::uint64_t, RowValue>> rows, SharedScopeParts& scope_parts) {
  const CoreStoreParts& store = *ctx_.core.store;
  const KeyedRecord* record = keyed_record(store, host);
  if (!record) return support::Err{RowsFault{CoreStatus::InvalidPlan}};

  std::vector<Entry> children;
  std::map<std::string, CoreId, std::less<>> by_key;
  OrderTreeIterator it(record->children);
  while (const auto child = order_tree_next(it)) {
    children.push_back(Entry{*child, 0});
    const KeyedRowRecord* row = record->rows.find(child->identity_key());
    if (row && record->key_column < row->cells->size()) {
      const RowCell& key = (*row->cells)[record->key_column];
      // Only text keys can be matched. An old row with another kind of key is never replaced by
      // key, and of two old rows with the same key the first one is kept.
      if (key.kind == RowCell::Kind::Text) by_key.emplace(key.text, *child);
    }
  }
  for (const RowEdit& edit : edits.edits) {
    if (edit.kind == RowEdit::Kind::Remove) {
      const auto at = std::find(children.begin(), children.end(), Entry{edit.node, 0});
      // A removal that names a node no longer among the children means the edits were made against
      // an older state of the list.
      if (at == children.end()) return support::Err{RowsFault{CoreStatus::StaleBase}};
      children.erase(at);
    } else {
      move_entry(children, Entry{edit.node, 0}, edit.position);
    }
  }
  // A new row whose key an old child holds takes that child's place.
  std::map<std::uint64_t, Entry> inserts;
  // Remembers which new row took over from which old node, because the placements further down
  // still name the old node.
  std::unordered_map<std::uint64_t, Entry> replaced;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Entry built{std::nullopt, i};
    // The key may belong to a child that the edits removed or an earlier new row has already
    // replaced. It is then no longer in the list, and the row becomes an insert.
    const auto old = by_key.find(rows[i].second.key);
    const auto at = old == by_key.end()
                        ? children.end()
                        : std::find(children.begin(), children.end(), Entry{old->second, 0});
    // Overwriting the entry keeps its place and drops the old child from the final order, since
    // nothing else refers to it there.
    if (at != children.end()) {
      replaced.emplace(old->second.identity_key(), built);
      *at = built;
    } else {
      inserts.emplace(rows[i].first, built);
    }
  }
  // Ordered maps give the highest position at the end and keep the first entry when a position is
  // named twice.
  std::map<std::uint64_t, Entry> placements;
  for (const RowPlacement& p : edits.placements) {
    const auto to = replaced.find(p.edit.node.identity_key());
    placements.emplace(p.sort_position, to == replaced.end() ? Entry{p.edit.node, 0} : to->second);
  }
  std::uint64_t last = 0;
  if (!inserts.empty()) last = inserts.rbegin()->first + 1;
  if (!placements.empty()) last = std::max(last, placements.rbegin()->first + 1);
  // Positions are played upwards, and a move comes before an insert at the same position. With
  // children A, B, a new X at 0 and A placed at 2, step 0 gives X, A, B and step 2 gives X, B, A.
  for (std::uint64_t p = 0; p < last; ++p) {
    if (auto at = placements.find(p); at != placements.end()) move_entry(children, at->second, p);
    if (auto at = inserts.find(p); at != inserts.end()) {
      children.insert(children.begin() +
                          static_cast<std::ptrdiff_t>(std::min<std::uint64_t>(p, children.size())),
                      at->second);
    }
  }

  // An empty optional in the order marks a child to be built, and cells has one entry for each of
  // those in the same sequence. For old, new, old, new, the order has four entries and cells has
  // two, and the n-th built node belongs to built_rows[n].
  std::vector<std::optional<CoreId>> order;
  std::vector<std::vector<RowCell>> cells;
  std::vector<std::size_t> built_rows;  // the row of each new child, in child order
  for (const Entry& entry : children) {
    order.push_back(entry.child);
    if (!entry.child) {
      cells.push_back(cells_(rows[entry.row].second));
      built_rows.push_back(entry.row);
    }
  }
  auto built = keyed_order_children(ctx_, host, order, std::move(cells));
  if (!built) return support::Err{RowsFault{built.error()}};
  std::vector<KeptRow> out(rows.size());
  for (std::size_t n = 0; n < built_rows.size(); ++n) {
    const RowValue& value = rows[built_rows[n]].second;
    KeptRow& row = out[built_rows[n]];
    row.key = value.key;
    row.item = value.item;
    row.content = value.content;
    row.memo = value.memo;
    row.has_memo = value.has_memo;
    row.nodes.push_back(built.value()[n]);
  }
  // This must follow the copying above, because the template reads the row's key, item and node
  // from the kept row. Rows without a template are finished already.
  if (const RegionRowTemplate* made = region_row_template(binding)) {
    for (std::size_t n = 0; n < built_rows.size(); ++n) {
      auto done = make_template_row(*made, kept, host, rows[built_rows[n]].first,
                                    out[built_rows[n]], scope_parts);
      if (!done) return support::Err{done.error()};
    }
  }
  return out;
}

// Evaluates the template's slots for one row and collects what was read into reads. An evaluation
// error is wrapped with the list's identity, so the fault names the list it came from.
support::Result<std::vector<Value>, RowsFault> CoreRowsSteps::template_values(
    const RegionRowTemplate& row, std::uint32_t list_identity, std::uint64_t index,
    const Value& item, std::vector<std::uint64_t>& reads) {
  if (nested_.reader == nullptr) return support::Err{RowsFault{CoreStatus::InvalidPlan}};
  auto values = collect_reads(nested_.collector, reads, [&] {
    return row_template_values(row, index, item, *nested_.reader);
  });
  if (!values) {
    return support::Err{
        RowsFault{ListEvalFault{std::move(values).error(), kListSiteKind, list_identity}}};
  }
  return std::move(values).value();
}

// Finishes a freshly built row in order: its scope, its slot values, its directory record and then
// the nested lists, which need the scope and the node. Any failure returns at once.
support::Status<RowsFault> CoreRowsSteps::make_template_row(const RegionRowTemplate& row,
                                                            const KeptRows& kept, CoreId host,
                                                            std::uint64_t position, KeptRow& made,
                                                            SharedScopeParts& scope_parts) {
  support::expect(made.nodes.size() == 1, "a built row with its node");
  const CoreId node = made.nodes.front();
  Rc<Scope> scope = Rc<Scope>::make();
  scope->name = made.key;
  scope->index = position;
  scope->own_id = row.region;
  scope->value = made.item;
  const std::string scope_key = compose_row_key(kept.list_key, made.key);
  // The scope is filed under the composed row key and under the node's identity. The first form is
  // what nested_lists_of() looks up later, by cutting the list's name off a nested key.
  scope_parts.names.insert(SharedText(scope_key), scope);
  scope_parts.ids.insert(node.identity_key(), scope);

  auto values = template_values(row, kept.list_identity, position, made.item, made.dependencies);
  if (!values) return support::Err{values.error()};
  if (const CoreStatus s = telso::write_node_slots(ctx_, node, std::move(values).value());
      !is_success(s)) {
    return support::Err{RowsFault{s}};
  }
  NodeDirectoryRecord record;
  record.kind = kTemplateRowRecordKind;
  // This mark and the template's number are what remake_rows() checks before it rewrites a row.
  // The mark also makes record() present the node as a list host, so that lists nested in it are
  // found.
  record.list_row = 1;
  record.number = row.template_id;
  if (const CoreStatus s = set_node_directory_record(ctx_, node, record); !is_success(s)) {
    return support::Err{RowsFault{s}};
  }
  // Recursion passes through make_nested_list() and keyed_replace_rows() back to this method, and
  // ends at a template without nested lists.
  for (const TemplateNestedList& list : row.nested) {
    auto nested =
        make_nested_list(list, scope, scope_key + "/" + list.name, node, host, scope_parts);
    if (!nested) return support::Err{nested.error()};
    made.nested.push_back(std::move(nested).value());
  }
  return support::Unit{};
}

// Makes the host node, evaluates the list for the first time and builds its rows. The outer host
// must be a keyed container, because the new one copies its column layout.
support::Result<KeptRows, RowsFault> CoreRowsSteps::make_nested_list(
    const TemplateNestedList& list, const Rc<Scope>& row_scope, std::string list_key,
    CoreId row_node, CoreId outer_host, SharedScopeParts& scope_parts) {
  const ListRowsBinding* binding =
      nested_.list_binding ? nested_.list_binding(list.list_identity) : nullptr;
  const KeyedRecord* outer = keyed_record(*ctx_.core.store, outer_host);
  if (binding == nullptr || outer == nullptr) {
    return support::Err{RowsFault{CoreStatus::InvalidPlan}};
  }
  // The list's host: a keyed container below the row's node, named by the
  // list, whose rows have the outer list's columns.
  auto created = create_mounted_node(ctx_, "", NodeSpec{true, row_node}, 0, 0, 0, nullptr, {});
  if (!created) return support::Err{RowsFault{created.error()}};
  const CoreId host = created.value();
  CoreStoreParts& store = *ctx_.core.store;
  // The snapshot is taken before the new record goes in, so it holds the keyed records as they
  // were.
  if (const CoreStatus s = push_keyed_snapshot(store); !is_success(s)) {
    return support::Err{RowsFault{s}};
  }
  KeyedRecord record;
  record.columns = outer->columns;
  record.key_column = outer->key_column;
  record.text_column = outer->text_column;
  record.has_kind_column = outer->has_kind_column;
  record.kind_column = outer->kind_column;
  store.keyed_records.insert(host.identity_key(), std::move(record));
  if (const CoreStatus s = set_node_name(store, host, list.name); !is_success(s)) {
    return support::Err{RowsFault{s}};
  }

  // Its first rows, from its own list hook in the row's scope.
  ListEvalHost eval;
  eval.reader = nested_.reader;
  eval.scope = row_scope;
  const KeptRows none;
  // Reads made by the list hook belong to the list as a whole. They are stored as
  // list_dependencies, apart from what each row reads for itself.
  std::vector<std::uint64_t> reads;
  auto answer = collect_reads(nested_.collector, reads, [&] {
    return binding->list_hook(binding->context.get(), list.list_identity, eval, KeptRowsView(none));
  });
  if (!answer) return support::Err{rows_fault_of(answer.error())};
  // A list made from nothing has every row among the changed rows.
  RunsPatch& first = answer.value();
  // Runs, or fewer changed rows than the new length, would refer to earlier rows, and there are
  // none here.
  if (first.runs || first.changed_rows.size() != first.new_length) {
    return support::Err{RowsFault{CoreStatus::InvalidPlan}};
  }
  std::vector<RowValue> values;
  for (std::uint64_t p = 0; p < first.changed_rows.size(); ++p) {
    // The changed rows must come in order without gaps: 0, 1, 2 and so on. The vector index then
    // equals the row's position.
    if (first.changed_rows[p].first != p) return support::Err{RowsFault{CoreStatus::InvalidPlan}};
    values.push_back(first.changed_rows[p].second);
  }
  WindowBuilderArguments settings;
  settings.list_key = std::move(list_key);
  settings.nodes_per_row = 1;
  settings.limit = nested_.limit;
  settings.list_identity = list.list_identity;
  // Merging has to come before the loop below, which moves the row values out.
  auto merged = merge_keyed_runs(settings, values);
  if (!merged) return support::Err{merged.error()};
  KeptRows nested = std::move(merged).value();
  nested.list_dependencies = std::move(reads);
  nested.nested_binding = NestedBinding{list.name, 0, {}};

  std::vector<std::pair<std::uint64_t, RowValue>> placed;
  for (std::uint64_t p = 0; p < values.size(); ++p) placed.emplace_back(p, std::move(values[p]));
  // The new host has no children, so no edits are needed and each row is inserted at its own
  // position.
  auto built = keyed_replace_rows(nested, *binding, host, RowEdits{}, placed, scope_parts);
  if (!built) return support::Err{built.error()};
  nested.rows = std::move(built).value();
  // The total is added up again, since the rows from the merge have just been replaced by the
  // built ones with their nodes.
  nested.total = 0;
  for (KeptRow& row : nested.rows) {
    bind_nested_lists(directory_, row.nodes, row.nested);
    row.aggregate = row_aggregate(row);
    nested.total += row.aggregate;
    // Builds the reverse index, from a dependency to the keys of the rows that read it.
    for (const std::uint64_t id : row.dependencies) {
      text_set_update(nested.row_dependencies, id, row.key, true);
    }
  }
  return nested;
}

// An empty optional means the template can't take these rows. All rows are checked before the
// first slot is written, so that answer leaves the store untouched.
support::Result<std::optional<std::vector<KeptRow>>, RowsFault> CoreRowsSteps::remake_rows(
    const ListRowsBinding& binding, const KeptRows& kept, std::span<const std::uint64_t> rows) {
  const RegionRowTemplate* made = region_row_template(binding);
  if (made == nullptr) return std::optional<std::vector<KeptRow>>{};
  const CoreStoreParts& store = *ctx_.core.store;
  // The template takes a row only when its node was made from it.
  for (const std::uint64_t index : rows) {
    const KeptRow& row = kept.rows[index];
    const NodeDirectoryRecord* record =
        row.nodes.empty() ? nullptr : node_directory_record(store, row.nodes.front());
    // A row made from another template has a different number, and its slots needn't match this
    // template's.
    if (record == nullptr || record->list_row != 1 || record->number != made->template_id) {
      return std::optional<std::vector<KeptRow>>{};
    }
  }
  std::vector<KeptRow> remade;
  for (const std::uint64_t index : rows) {
    // Works on a copy: the kept rows passed in stay unchanged, and the caller gets the remade ones
    // in the order of the given indexes.
    KeptRow row = kept.rows[index];
    auto values = template_values(*made, kept.list_identity, index, row.item, row.dependencies);
    if (!values) return support::Err{values.error()};
    if (const CoreStatus s =
            telso::write_node_slots(ctx_, row.nodes.front(), std::move(values).value());
        !is_success(s)) {
      return support::Err{RowsFault{s}};
    }
    remade.push_back(std::move(row));
  }
  return std::optional<std::vector<KeptRow>>{std::move(remade)};
}

// Compares the stored slots with fresh values and answers only if nothing but numbers differs;
// otherwise it gives nullopt. It writes no slots itself. The values lie row after row: two rows
// with number slots 1 and 3 give four values, with slots_per_row 2.
std::optional<LeavesAnswer> CoreRowsSteps::evaluate_template_leaves(
    const ListRowsBinding& binding, const KeptRows& kept, std::span<const std::uint64_t> rows) {
  const RegionRowTemplate* made = region_row_template(binding);
  if (made == nullptr || rows.empty()) return std::nullopt;
  const auto prepared = made->index->prepared_templates.find(made->template_id);
  if (prepared == made->index->prepared_templates.end()) return std::nullopt;
  const std::vector<TemplateBinding>& bindings = prepared->second.bindings;
  LeavesAnswer answer;
  std::optional<std::vector<std::uint32_t>> numbers;  // the number slots, alike in every row
  for (const std::uint64_t index : rows) {
    const KeptRow& row = kept.rows[index];
    if (row.nodes.empty()) return std::nullopt;
    auto old = telso::node_slot_values(*ctx_.core.store, row.nodes.front());
    // Collected only because template_values() needs a place for its reads; the kept row's
    // dependencies aren't changed here.
    std::vector<std::uint64_t> reads;
    auto now = template_values(*made, kept.list_identity, index, row.item, reads);
    if (!old || !now || old.value().size() != now.value().size() ||
        now.value().size() != bindings.size()) {
      return std::nullopt;
    }
    std::vector<std::uint32_t> slots;
    bool changed = false;
    for (std::uint32_t j = 0; j < now.value().size(); ++j) {
      const Value& before = old.value()[j];
      const Value& after = now.value()[j];
      // A number slot is listed even when its value is the same, so that rows have equal slot
      // lists. The changed flag decides separately whether the row is reported as changed.
      if (after.is_number() && before.is_number()) {
        slots.push_back(j);
        changed = changed || !value_equals_or_false(before, after);
        answer.values.push_back(after.as_number());
      } else if (!value_equals_or_false(before, after)) {
        return std::nullopt;  // only a number leaf is rewritten in place
      }
    }
    // One slot list describes the whole answer, so a row with numbers in other places rules it
    // out.
    if (numbers && *numbers != slots) return std::nullopt;
    numbers = slots;
    answer.row_slots.push_back(std::move(slots));
    if (changed) answer.changed_rows.push_back(index);
  }
  // Without any number slot there is no leaf to rewrite.
  if (!numbers || numbers->empty()) return std::nullopt;
  for (const std::uint32_t j : *numbers) {
    answer.slots.push_back(
        LeafSlot{kLeafSlotKind, 0, static_cast<std::uint16_t>(bindings[j].target & 0xFFFF)});
  }
  answer.slots_per_row = static_cast<std::uint32_t>(numbers->size());
  answer.other_slots = 0;
  return answer;
}

support::Result<std::vector<Value>, CoreStatus> CoreRowsSteps::node_slots(CoreId node) {
  return telso::node_slot_values(*ctx_.core.store, node);
}

// The telso:: prefix is needed because the method has the same name as the free function and would
// otherwise hide it.
CoreStatus CoreRowsSteps::write_node_slots(CoreId node, std::vector<Value> slots) {
  return telso::write_node_slots(ctx_, node, std::move(slots));
}

// Runs the nested list's update with this object as its steps, so deeper lists are handled the
// same way. No binding gives an empty optional instead of an error.
support::Result<std::optional<RowsPatch>, RowsFault> CoreRowsSteps::install_nested(
    const KeptRow& row, std::uint64_t nested_index, std::span<const std::uint64_t> changed,
    std::span<const std::string> changed_scopes) {
  support::expect(nested_index < row.nested.size(), "nested list of the row");
  const KeptRows& nested = row.nested[nested_index];
  const ListRowsBinding* binding = nested_.binding ? nested_.binding(nested) : nullptr;
  if (binding == nullptr) return std::optional<RowsPatch>{};
  Rc<Scope> scope = nested_.row_scope ? nested_.row_scope(row, nested) : Rc<Scope>();
  return list_rows_nested(NestedRowsCall{nested, *binding, std::move(scope), nested_.reader,
                                         nullptr, *this, changed, changed_scopes, nested_.collector,
                                         nested.list_identity});
}

// Converts node ids to the identity keys under which make_template_row() filed the scopes.
void CoreRowsSteps::drop_row_scopes(SharedScopeParts& scope_record,
                                    std::span<const std::string> dropped_scope_keys,
                                    std::span<const CoreId> removed_nodes,
                                    std::optional<SharedScopeParts> scope_parts) {
  std::vector<std::uint64_t> nodes;
  nodes.reserve(removed_nodes.size());
  for (const CoreId node : removed_nodes) nodes.push_back(node.identity_key());
  telso::drop_row_scopes(scope_record, dropped_scope_keys, nodes, std::move(scope_parts));
}

// The callbacks hold the state by reference, so it must outlive the returned lists. The reader and
// collector are read now, and a later change of them in the state isn't seen.
CoreRowsSteps::NestedLists nested_lists_of(const RowsState& state) {
  CoreRowsSteps::NestedLists lists;
  lists.binding = [&state](const KeptRows& nested) -> const ListRowsBinding* {
    return state.binding ? state.binding(nested.list_identity) : nullptr;
  };
  lists.row_scope = [&state](const KeptRow&, const KeptRows& nested) -> Rc<Scope> {
    if (!nested.nested_binding) return {};
    const std::string suffix = "/" + nested.nested_binding->name;
    const std::string_view key = nested.list_key;
    // A nested key ends in "/" and the list's name: "k/items" with the name "items" leads to the
    // scope filed under "k". A key without that ending, or with nothing in front of it, gives a
    // null scope.
    if (key.size() <= suffix.size() || !key.ends_with(suffix)) return {};
    const Rc<Scope>* scope =
        state.scope_record.names.find(key.substr(0, key.size() - suffix.size()));
    return scope != nullptr ? *scope : Rc<Scope>();
  };
  lists.list_binding = [&state](std::uint32_t list) -> const ListRowsBinding* {
    return state.binding ? state.binding(list) : nullptr;
  };
  lists.reader = state.host != nullptr ? state.host->reader : nullptr;
  lists.collector = state.collector;
  return lists;
}

}  // namespace telso
