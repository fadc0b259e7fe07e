/*
 * Works out which mounts are tables of their own and places the parts of such a table into grid
 * rows and columns. table_context sorts a mount by its kind, its display and its ancestors, and
 * table_owner uses that to find the table a part belongs to. build_table_grid walks the owner's
 * children and gives captions, groups, rows and cells their places. The CoreLayoutDriver methods
 * at the end maintain the registry behind this: ordered member lists, cell spans and the tables
 * marked pending after a change.
 */
#include "engine/core-layout/table/table_grid.h"

#include <algorithm>
#include <limits>

#include "engine/core-layout/lib/core_layout_driver.h"

namespace telso {

namespace {

constexpr std::uint8_t kDisplayBlock = 0;
constexpr std::uint8_t kDisplayNone = 2;
constexpr std::uint64_t kDisplayDeclared = std::uint64_t{1} << 5;

bool declares_display(const MountRecord& m) {
  return m.style && (m.style->set_keys & kDisplayDeclared) != 0;
}

std::uint8_t display_of(const MountRecord& m) {
  return m.style ? m.style->display : kDisplayBlock;
}

// A display of none counts like block here; any other display gives Plain.
TableContext from_display(const MountRecord& m) {
  const std::uint8_t d = display_of(m);
  return d == kDisplayBlock || d == kDisplayNone ? TableContext::Wrapping : TableContext::Plain;
}

bool shown(const MountRecord* m) {
  return m && display_of(*m) != kDisplayNone && !m->detached;
}

std::uint32_t saturating_add(std::uint32_t a, std::uint32_t b) {
  const std::uint64_t sum = std::uint64_t{a} + b;
  return sum > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                          : static_cast<std::uint32_t>(sum);
}

// Columns from `start` up to but not including `end` that a cell holds in later rows. Rows count
// from the start of the group.
struct ActiveSpan {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  std::uint32_t last_row = 0;  // the last row of the group it covers
};

// Every shown entry of the given kind in a structural child list.
std::vector<CoreId> shown_of_kind(const CoreLayoutDriver& driver, const std::vector<CoreId>& list,
                                  std::uint32_t kind) {
  std::vector<CoreId> out;
  for (CoreId k : list) {
    const MountRecord* m = driver.find_mount(k);
    if (shown(m) && m->kind == kind) out.push_back(k);
  }
  return out;
}

const std::vector<CoreId>& structural(const CoreLayoutDriver& driver, CoreId node) {
  static const std::vector<CoreId> none;
  const TableRegistry* r = driver.table_registry_if_any();
  if (!r) return none;
  auto it = r->structural_children.find(node);
  return it == r->structural_children.end() ? none : it->second;
}

struct Group {
  std::optional<CoreId> mount;  // none: an anonymous group
  std::vector<CoreId> rows;
};

}  // namespace

// Kind 15 is a Table unless it declares a display. Kinds 17 to 20 ask their parent first: below
// Plain they answer by their own display, below Wrapping only if they declare one other than none,
// and below a Table they are mere parts and give NotTable. The recursion climbs one parent at a
// time and ends at kind 15 or at the first kind outside the range.
TableContext table_context(const CoreLayoutDriver& driver, CoreId node) {
  const MountRecord* m = driver.find_mount(node);
  if (!m) return TableContext::NotTable;
  if (m->kind == 15) return declares_display(*m) ? from_display(*m) : TableContext::Table;
  if (m->kind >= 17 && m->kind <= 20) {
    if (!m->parent) return TableContext::NotTable;
    switch (table_context(driver, *m->parent)) {
      case TableContext::Plain:
        return from_display(*m);
      case TableContext::Wrapping:
        return declares_display(*m) && display_of(*m) != kDisplayNone ? from_display(*m)
                                                                       : TableContext::NotTable;
      default:
        return TableContext::NotTable;
    }
  }
  return TableContext::NotTable;
}

// For a cell in a row in a group in a table, the first round moves up to the row and the second
// finds the group and answers with the group's parent. A node with a table context of its own has
// no owner.
std::optional<CoreId> table_owner(const CoreLayoutDriver& driver, CoreId node) {
  CoreId at = node;
  for (std::size_t steps = 0; steps <= driver.mounts().size(); ++steps) {
    if (table_context(driver, at) != TableContext::NotTable) return std::nullopt;
    const MountRecord* m = driver.find_mount(at);
    if (!m || !m->parent || m->kind < 15 || m->kind > 21) return std::nullopt;
    const CoreId parent = *m->parent;
    const MountRecord* p = driver.find_mount(parent);
    if (!p) return std::nullopt;
    const TableContext pc = table_context(driver, parent);
    if (p->kind == 20) {
      if (m->kind != 21) return std::nullopt;
      if (pc == TableContext::Wrapping) return parent;
      // The next round tests the row's own context first, so a Plain row ends the search with
      // none.
      at = parent;
      continue;
    }
    if (p->kind >= 17 && p->kind <= 19) {
      if (m->kind != 20) return std::nullopt;
      if (pc == TableContext::Wrapping) return parent;
      // A NotTable group under kind 15 implies that this parent is not Plain, because below Plain
      // the group would have a context of its own. The table's context therefore needs no test
      // here.
      if (pc == TableContext::Plain || !p->parent) return std::nullopt;
      const MountRecord* table = driver.find_mount(*p->parent);
      if (table && table->kind == 15) return *p->parent;
      return std::nullopt;
    }
    if (p->kind == 15) {
      if (m->kind < 16 || m->kind > 20 || pc == TableContext::Plain) return std::nullopt;
      return parent;
    }
    return std::nullopt;
  }
  return std::nullopt;
}

TableGrid build_table_grid(const CoreLayoutDriver& driver, CoreId owner,
                           const std::vector<CoreId>& children, TableContext context) {
  TableGrid grid;
  grid.context = context;
  // Counts grid rows across captions and groups: after two captions the first table row is 2.
  std::uint32_t counter = 0;
  for (CoreId caption : shown_of_kind(driver, children, 16))
    grid.items.push_back({counter++, 1, 0, 0, caption, 1, 1, 0});

  const MountRecord* owner_mount = driver.find_mount(owner);
  const std::uint32_t owner_kind = owner_mount ? owner_mount->kind : 0;
  std::optional<Group> header, footer;
  std::vector<Group> bodies;
  bool owner_is_row = false;
  if (owner_kind == 15) {
    std::optional<Group> run;
    auto end_run = [&] {
      if (run) bodies.push_back(std::move(*run));
      run.reset();
    };
    for (CoreId k : children) {
      const MountRecord* m = driver.find_mount(k);
      if (m && m->kind == 20 && shown(m)) {
        if (!run) run = Group{};
        run->rows.push_back(k);
        continue;
      }
      // Any child other than a shown row closes the run, so the rows on either side of it land in
      // different anonymous groups and no row span reaches across.
      end_run();
      if (!shown(m) || m->kind < 17 || m->kind > 19) continue;
      Group g{k, shown_of_kind(driver, structural(driver, k), 20)};
      // Only the first group of kind 17 goes to the front and the first of kind 19 to the back;
      // further ones stay among the bodies in child order.
      if (m->kind == 17 && !header) {
        header = std::move(g);
      } else if (m->kind == 19 && !footer) {
        footer = std::move(g);
      } else {
        bodies.push_back(std::move(g));
      }
    }
    end_run();
  } else if (owner_kind >= 17 && owner_kind <= 19) {
    bodies.push_back(Group{std::nullopt, shown_of_kind(driver, children, 20)});
  } else if (owner_kind == 20) {
    owner_is_row = true;
    bodies.push_back(Group{std::nullopt, {owner}});
  }

  // These pointers reach into `header`, `footer` and `bodies`, so `bodies` must not grow from here
  // on.
  std::vector<const Group*> order;
  if (header) order.push_back(&*header);
  for (const Group& g : bodies) order.push_back(&g);
  if (footer) order.push_back(&*footer);

  const TableRegistry* registry = driver.table_registry_if_any();
  for (const Group* g : order) {
    const std::uint32_t rows = static_cast<std::uint32_t>(g->rows.size());
    // The group covers `rows` rows from the current one. The counter moves only with rows, so an
    // empty group takes up none.
    if (g->mount) grid.items.push_back({counter, rows, 0, 0, *g->mount, 1, 1, 0});
    std::vector<ActiveSpan> active;  // spans never cross into the next group
    for (std::uint32_t i = 0; i < rows; ++i) {
      const CoreId row = g->rows[i];
      const bool row_is_owner = owner_is_row && row == owner;
      if (!row_is_owner) grid.items.push_back({counter, 1, 0, 0, row, 1, 1, 0});
      const std::vector<CoreId> cells =
          shown_of_kind(driver, row_is_owner ? children : structural(driver, row), 21);
      std::erase_if(active, [&](const ActiveSpan& s) { return s.last_row < i; });
      std::vector<ActiveSpan> fresh;
      std::size_t next_span = 0;
      std::uint32_t w = 0;
      for (CoreId cell : cells) {
        CellSpan span;
        if (registry) {
          if (auto it = registry->cell_spans.find(cell); it != registry->cell_spans.end())
            span = it->second;
        }
        const std::uint32_t c = span.column_present ? span.column : 1;
        const std::uint32_t d = span.row_present ? span.row : 1;
        const std::uint32_t left = rows - i;
        // Zero means all rows left in the group, and larger spans are cut to that: in the second
        // of 4 rows, 5 becomes 3.
        const std::uint32_t s = d == 0 || d >= left ? left : d;
        // Skips columns held from rows above: if row 0 has a cell of row span 2 in column 0, the
        // first cell of row 1 starts at column 1. The cursor only moves forward, so `active` must
        // be sorted by start. The max keeps a span that lies under a wide cell from pulling `w`
        // back.
        while (next_span < active.size() && active[next_span].start <= w) {
          w = std::max(w, active[next_span].end);
          ++next_span;
        }
        const std::uint32_t end = saturating_add(w, c);
        grid.items.push_back({counter, s, w, c, cell, c, d, 0});
        // A span of 3 from row 1 holds its columns up to row 1 + 3 - 1 = 3; a span of 1 has no
        // effect on later rows.
        if (s > 1) fresh.push_back({w, end, i + s - 1});
        grid.columns = std::min(std::max(grid.columns, end), TableGrid::kMaxColumns);
        w = end;
      }
      // Merge the row's new spans into the ordered active list.
      active.insert(active.end(), fresh.begin(), fresh.end());
      std::sort(active.begin(), active.end(), [](const ActiveSpan& a, const ActiveSpan& b) {
        return a.start != b.start ? a.start < b.start : a.end < b.end;
      });
      // Drops a span that lies within the previous one in both columns and rows, and joins
      // touching or overlapping ones with the same last row: 0 to 1 and 1 to 3 become 0 to 3.
      // Spans with different last rows stay apart because they expire at different rows.
      std::vector<ActiveSpan> kept;
      for (const ActiveSpan& e : active) {
        if (!kept.empty()) {
          ActiveSpan& last = kept.back();
          if (e.end <= last.end && e.last_row <= last.last_row) continue;
          if (e.last_row == last.last_row && e.start <= last.end) {
            last.end = std::max(last.end, e.end);
            continue;
          }
        }
        kept.push_back(e);
      }
      active = std::move(kept);
      ++counter;
    }
  }
  for (const TableItem& item : grid.items) grid.elements.push_back(item.element);
  return grid;
}

}  // namespace telso

namespace telso {

namespace {

bool keeps_member_order(std::uint32_t kind) {
  return kind == 15 || (kind >= 17 && kind <= 20);
}

}  // namespace

// Gathers owners in two ways. The climb stops at the first mount with a table context of its own
// or a recorded placement; after it, the node's own recorded placement is added, which can name
// another table than the one it now hangs under.
void CoreLayoutDriver::mark_owning_table_pending(CoreId node) {
  std::vector<CoreId> taken;
  std::optional<CoreId> at = node;
  for (std::size_t steps = 0; at && steps <= mounts_.size(); ++steps) {
    if (table_context(*this, *at) != TableContext::NotTable) {
      taken.push_back(*at);
      break;
    }
    if (tables_) {
      if (auto p = tables_->part_placements.find(*at); p != tables_->part_placements.end()) {
        taken.push_back(p->second.owner);
        break;
      }
    }
    const MountRecord* m = find_mount(*at);
    at = m ? m->parent : std::nullopt;
  }
  if (tables_) {
    if (auto p = tables_->part_placements.find(node); p != tables_->part_placements.end())
      taken.push_back(p->second.owner);
    if (tables_->table_layouts.contains(node)) taken.push_back(node);
  }
  if (taken.empty()) return;
  TableRegistry& r = table_registry();
  for (CoreId k : taken) r.pending_tables.insert(k);
}

void CoreLayoutDriver::register_table_part(CoreId node) {
  const MountRecord* m = find_mount(node);
  if (!m) return;
  const MountRecord* parent = m->parent ? find_mount(*m->parent) : nullptr;
  const bool in_ordered_parent = parent && keeps_member_order(parent->kind);
  if ((m->kind < 15 || m->kind > 21) && !in_ordered_parent) return;
  TableRegistry& r = table_registry();
  if (keeps_member_order(m->kind)) r.structural_children.try_emplace(node);
  if (in_ordered_parent) {
    std::vector<CoreId>& members = r.structural_children[*m->parent];
    // New members go to the end, so the list follows the order of registration; registering a node
    // twice does not move it.
    if (std::find(members.begin(), members.end(), node) == members.end()) members.push_back(node);
  }
  const std::optional<CoreId> parent_key = m->parent;
  mark_owning_table_pending(node);
  // The parent needs its own climb: when the node has a table context, the first climb stops at
  // the node and misses the table around it.
  if (parent_key) mark_owning_table_pending(*parent_key);
}

CoreStatus CoreLayoutDriver::set_cell_span(CoreId node, std::uint32_t axis, bool present,
                                           std::uint32_t span) {
  TableRegistry& r = table_registry();
  // Starting from the stored spans lets a change of one axis keep the other.
  CellSpan next = r.cell_spans.contains(node) ? r.cell_spans[node] : CellSpan{};
  if (axis == 0) {
    next.column_present = present;
    next.column = span;
  } else {
    next.row_present = present;
    next.row = span;
  }
  auto it = r.cell_spans.find(node);
  // Setting an equal value marks nothing pending, but a first call is stored and marked even when
  // it equals the default.
  if (it != r.cell_spans.end() && it->second == next) return CoreStatus::Success;
  r.cell_spans[node] = next;
  mark_owning_table_pending(node);
  return CoreStatus::Success;
}

}  // namespace telso
