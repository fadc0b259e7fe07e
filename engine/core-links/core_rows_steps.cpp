#include "engine/core-links/core_rows_steps.h"

#include <algorithm>
#include <map>
#include <unordered_map>

#include "engine/core/store/keyed_rows.h"

namespace telso {

std::optional<std::vector<CoreId>> CoreRowNodeDirectory::ordered_children(CoreId node) const {
  if (!live_node(store_, node)) return std::nullopt;
  std::vector<CoreId> children;
  if (const OrderTree* list = child_list(store_, node)) {
    OrderTreeIterator it(*list);
    while (const auto child = order_tree_next(it)) children.push_back(*child);
  }
  return children;
}

std::optional<RowNodeDirectory::Record> CoreRowNodeDirectory::record(CoreId node) const {
  const NodeRecord* live = live_node(store_, node);
  if (!live) return std::nullopt;
  const std::uint8_t kind = keyed_record(store_, node) ? kListHostKind : 0;
  std::string_view name;
  const NamedEntry* entry = store_.named.by_index.find(node.index);
  if (entry != nullptr && entry->generation == node.generation && entry->name) {
    name = entry->name->view();
  }
  return Record{kind, name};
}

namespace {

// A place among the host's children while the edits are played: an old
// child, or the new row of that index.
struct Entry {
  std::optional<CoreId> child;
  std::size_t row = 0;
  friend bool operator==(const Entry&, const Entry&) = default;
};

void move_entry(std::vector<Entry>& children, const Entry& entry, std::size_t position) {
  const auto at = std::find(children.begin(), children.end(), entry);
  support::expect(at != children.end(), "a moved row among the host's children");
  children.erase(at);
  children.insert(
      children.begin() + static_cast<std::ptrdiff_t>(std::min(position, children.size())), entry);
}

}  // namespace

support::Result<std::vector<KeptRow>, RowsFault> CoreRowsSteps::keyed_replace_rows(
    const ListRowsBinding&, CoreId host, const RowEdits& edits,
    std::span<const std::pair<std::uint64_t, RowValue>> rows, SharedScopeParts&) {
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
      if (key.kind == RowCell::Kind::Text) by_key.emplace(key.text, *child);
    }
  }
  for (const RowEdit& edit : edits.edits) {
    if (edit.kind == RowEdit::Kind::Remove) {
      const auto at = std::find(children.begin(), children.end(), Entry{edit.node, 0});
      if (at == children.end()) return support::Err{RowsFault{CoreStatus::StaleBase}};
      children.erase(at);
    } else {
      move_entry(children, Entry{edit.node, 0}, edit.position);
    }
  }
  // A new row whose key an old child holds takes that child's place.
  std::map<std::uint64_t, Entry> inserts;
  std::unordered_map<std::uint64_t, Entry> replaced;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Entry built{std::nullopt, i};
    const auto old = by_key.find(rows[i].second.key);
    const auto at = old == by_key.end()
                        ? children.end()
                        : std::find(children.begin(), children.end(), Entry{old->second, 0});
    if (at != children.end()) {
      replaced.emplace(old->second.identity_key(), built);
      *at = built;
    } else {
      inserts.emplace(rows[i].first, built);
    }
  }
  std::map<std::uint64_t, Entry> placements;
  for (const RowPlacement& p : edits.placements) {
    const auto to = replaced.find(p.edit.node.identity_key());
    placements.emplace(p.sort_position, to == replaced.end() ? Entry{p.edit.node, 0} : to->second);
  }
  std::uint64_t last = 0;
  if (!inserts.empty()) last = inserts.rbegin()->first + 1;
  if (!placements.empty()) last = std::max(last, placements.rbegin()->first + 1);
  for (std::uint64_t p = 0; p < last; ++p) {
    if (auto at = placements.find(p); at != placements.end()) move_entry(children, at->second, p);
    if (auto at = inserts.find(p); at != inserts.end()) {
      children.insert(children.begin() +
                          static_cast<std::ptrdiff_t>(std::min<std::uint64_t>(p, children.size())),
                      at->second);
    }
  }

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
  return out;
}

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

void CoreRowsSteps::drop_row_scopes(SharedScopeParts& scope_record,
                                    std::span<const std::string> dropped_scope_keys,
                                    std::span<const CoreId> removed_nodes,
                                    std::optional<SharedScopeParts> scope_parts) {
  std::vector<std::uint64_t> nodes;
  nodes.reserve(removed_nodes.size());
  for (const CoreId node : removed_nodes) nodes.push_back(node.identity_key());
  telso::drop_row_scopes(scope_record, dropped_scope_keys, nodes, std::move(scope_parts));
}

CoreRowsSteps::NestedLists nested_lists_of(const RowsState& state) {
  CoreRowsSteps::NestedLists lists;
  lists.binding = [&state](const KeptRows& nested) -> const ListRowsBinding* {
    return state.binding ? state.binding(nested.list_identity) : nullptr;
  };
  lists.row_scope = [&state](const KeptRow&, const KeptRows& nested) -> Rc<Scope> {
    if (!nested.nested_binding) return {};
    const std::string suffix = "/" + nested.nested_binding->name;
    const std::string_view key = nested.list_key;
    if (key.size() <= suffix.size() || !key.ends_with(suffix)) return {};
    const Rc<Scope>* scope =
        state.scope_record.names.find(key.substr(0, key.size() - suffix.size()));
    return scope != nullptr ? *scope : Rc<Scope>();
  };
  lists.reader = state.host != nullptr ? state.host->reader : nullptr;
  lists.collector = state.collector;
  return lists;
}

}  // namespace telso
