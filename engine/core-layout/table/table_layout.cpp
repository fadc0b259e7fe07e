/*
 * Expresses the grid of one table in the layout tree, either on the table's own node or on one
 * anonymous box per run of parts. layout_table builds the grid first, then swaps the placements in
 * the registry, reorders the layout children, drops unused boxes, queues nested tables and last
 * restyles the table and its parts. The registry carries state between passes: the previous record
 * and placements show which boxes can be reused, which parts left and what has to be restyled. The
 * small helpers above it each rewrite one aspect of a LayoutStyle that was freshly converted from
 * the computed style, so adjustments never pile up from pass to pass.
 */
#include "engine/core-layout/table/table_layout.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "engine/core-layout/convert/mount_style.h"
#include "engine/core-layout/convert/style_conversion.h"
#include "engine/core-layout/lib/core_layout_driver.h"
#include "engine/core-layout/lib/driver_codes.h"
#include "engine/core-layout/table/table_grid.h"
#include "layout/tree/layout_store.h"

namespace telso {

namespace {

// Compared with the display of a computed style; layout styles use kDisplayNone for theirs.
constexpr std::uint8_t kComputedNone = 2;
constexpr std::int32_t kRowLineFallback = 32767;

bool is_row_or_group(std::uint32_t kind) {
  return kind >= 17 && kind <= 20;
}

// Returns a reference into the registry, or to a static empty list when there is no registry or
// entry, so callers need no null check. Copy the result before changing structural_children.
const std::vector<CoreId>& structural_children(const CoreLayoutDriver& driver, CoreId node) {
  static const std::vector<CoreId> none;
  const TableRegistry* r = driver.table_registry_if_any();
  if (!r) return none;
  auto it = r->structural_children.find(node);
  return it == r->structural_children.end() ? none : it->second;
}

// The layout nodes of the mounts that have one, in order.
std::vector<NodeKey> layout_nodes_of(const CoreLayoutDriver& driver,
                                     const std::vector<CoreId>& keys) {
  std::vector<NodeKey> out;
  for (CoreId k : keys) {
    const MountRecord* m = driver.find_mount(k);
    // Skipped keys make the result shorter than the input, so an index into one is not an index
    // into the other.
    if (m && m->layout) out.push_back(*m->layout);
  }
  return out;
}

// A mount without a computed style counts as shown; a missing or detached one does not.
bool shown_and_ready(const MountRecord* m) {
  return m && !m->detached && (!m->style || m->style->display != kComputedNone);
}

// The cap bounds the allocation and matches the clamp in place_on_lines: 5000 columns give 4096
// tracks, and no part is placed beyond them.
std::vector<TrackEntry> auto_tracks(std::uint32_t columns) {
  return std::vector<TrackEntry>(std::min(columns, TableGrid::kMaxColumns),
                                 TrackEntry::keyword(TrackEntry::Tag::AutoTrack));
}

// Of the overflow pair, a visible axis beside a hidden, scrolling or auto
// one becomes auto; clip leaves the other axis alone.
void overflow_rule(LayoutStyle& s) {
  // The pair {0, 1} becomes {4, 1}, while {0, 2} stays as it is. At most one of the two lines
  // below can fire, since each needs its own axis at 0 and the other one not.
  auto scrolls = [](std::uint8_t v) { return v == 1 || v == 3 || v == 4; };
  if (s.overflow[0] == 0 && scrolls(s.overflow[1])) s.overflow[0] = 4;
  if (s.overflow[1] == 0 && scrolls(s.overflow[0])) s.overflow[1] = 4;
}

// A set size only sets the minimum: min becomes max(size, min) when both
// are points, else the size; the size becomes auto.
void size_into_minimum(StyleLength& size, StyleLength& minimum) {
  // An auto size sets no floor, so the existing minimum stays.
  if (size.tag == StyleLength::Tag::Auto) return;
  if (size.tag == StyleLength::Tag::Points && minimum.tag == StyleLength::Tag::Points) {
    // NaN is read as 0 because std::max would return a NaN given as its first argument. A size of
    // 50 with a minimum of 80 gives 80.
    const float a = std::isnan(size.value()) ? 0.0f : size.value();
    const float b = std::isnan(minimum.value()) ? 0.0f : minimum.value();
    minimum = StyleLength::points(std::max(a, b));
  } else {
    // Lengths of different or non-point kinds cannot be compared here, so the size wins and the
    // old minimum is dropped.
    minimum = size;
  }
  size = StyleLength{};
}

// The line number is stored as its 32-bit pattern, so -1, the last line of the grid, becomes
// 0xFFFFFFFF.
GridLine line(std::int64_t n) {
  return {1, static_cast<std::uint32_t>(static_cast<std::int32_t>(n))};
}
GridLine span(std::uint32_t n) {
  return {2, n};
}

void place_on_lines(LayoutStyle& s, const PartPlacement& p, std::uint32_t grid_columns) {
  const std::uint64_t row_line = std::uint64_t{p.row} + 1;
  s.grid_placement.lines[2] =
      line(row_line > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())
               ? kRowLineFallback
               : static_cast<std::int64_t>(row_line));
  s.grid_placement.lines[3] = span(std::max<std::uint32_t>(p.row_span, 1));
  if (p.column_span > 0) {
    const std::uint32_t start = std::min<std::uint32_t>(p.column, TableGrid::kMaxColumns - 1);
    s.grid_placement.lines[0] = line(start + 1);
    s.grid_placement.lines[1] = span(std::min(p.column_span, TableGrid::kMaxColumns - start));
  } else {
    // A column span of 0 means the whole width, from the first line to the last. With no columns
    // there are no tracks to reach across, so the part spans one.
    s.grid_placement.lines[0] = line(1);
    s.grid_placement.lines[1] = grid_columns > 0 ? line(-1) : span(1);
  }
  if (p.row_span == 0) s.display = kDisplayNone;
}

// A margin read as points p plus a fraction f of the basis.
struct LinearParts {
  float points = 0;
  float fraction = 0;
  bool linear = false;
};

// Splits a margin so that caption_adjust can do sums with it. An undeclared margin counts as 0
// whatever its converted value is; a decimal is mantissa times a power of ten, so 25 with exponent
// -2 is the fraction 0.25. Other kinds come back with linear false.
LinearParts linear_parts(CoreLayoutDriver& driver, const StyleLength& l, bool declared) {
  if (!declared) return {0, 0, true};
  switch (l.tag) {
    case StyleLength::Tag::Points:
      return {l.value(), 0, true};
    case StyleLength::Tag::Fraction:
      return {0, l.value(), true};
    case StyleLength::Tag::Decimal:
      return {0,
              static_cast<float>(static_cast<double>(l.mantissa()) * std::pow(10.0, l.exponent())),
              true};
    case StyleLength::Tag::Calc: {
      const CalcRecord& r = driver.store().table.calc.record(l.calc_index());
      return {static_cast<float>(r.points),
              static_cast<float>(r.fraction + static_cast<double>(r.decimal_mantissa) *
                                                  std::pow(10.0, r.decimal_exponent)),
              true};
    }
    default:
      return {};
  }
}

// A plain points length avoids interning a calc record when nothing depends on the basis.
StyleLength points_and_fraction(CoreLayoutDriver& driver, float points, float fraction) {
  if (fraction == 0) return StyleLength::points(points);
  return StyleLength::calc(driver.intern_calc(CalcRecord{points, fraction, 0, 0}));
}

// The table's own padding in points, negative and NaN as 0, anything else
// nothing.
float padding_points(const std::array<StyleLength, 4>& padding, int side) {
  const StyleLength& p = padding[side];
  if (p.tag != StyleLength::Tag::Points || std::isnan(p.value())) return 0;
  return std::max(p.value(), 0.0f);
}

// Lets a caption reach across the spacing, and in Table context the table's own point paddings,
// that surround the grid. Those amounts come off its margins, and fractions are corrected so that
// they refer to the full width instead of the width inside the padding.
void caption_adjust(CoreLayoutDriver& driver, LayoutStyle& s, const ComputedStyle& computed,
                    const std::array<StyleLength, 4>& table_padding, TableContext context) {
  const bool in_table = context == TableContext::Table;
  const float left = kTableSpacing + (in_table ? padding_points(table_padding, 3) : 0);
  const float right = kTableSpacing + (in_table ? padding_points(table_padding, 1) : 0);
  const float top = kTableSpacing + (in_table ? padding_points(table_padding, 0) : 0);
  // Margins top, right, bottom, left are core keys 49 to 52.
  LinearParts parts[4];
  for (int i = 0; i < 4; ++i) {
    parts[i] = linear_parts(driver, s.margin[i], sets_key(computed, static_cast<StyleKey>(49 + i)));
  }
  // The bottom entry is 0, so only the top and the two sides are pulled outwards.
  const float less[4] = {top, right, 0, left};
  for (int i = 0; i < 4; ++i) {
    if (!parts[i].linear) continue;
    // With own side paddings of 10, left and right are 12 each. A left margin of 0.1 becomes 0.1 *
    // 24 - 12 = -9.6 points plus 0.1 of the basis; on a basis of 200 that is 10.4, the same as 0.1
    // * 224 - 12.
    s.margin[i] = points_and_fraction(
        driver, parts[i].points + parts[i].fraction * (left + right) - less[i], parts[i].fraction);
  }
  // Runs only if the computed style sets none of these three keys. The minimum width is then the
  // full width less both side margins: without margins, 12 on each side and a basis of 200 give
  // 224. A margin that is not linear counts as 0 here.
  if (!sets_key(computed, 1) && !sets_key(computed, 32) && !sets_key(computed, 34)) {
    const LinearParts l = parts[3].linear ? parts[3] : LinearParts{};
    const LinearParts r = parts[1].linear ? parts[1] : LinearParts{};
    const float rest = 1 - l.fraction - r.fraction;
    s.width = StyleLength::points(0);
    s.min_width = StyleLength::calc(
        driver.intern_calc(CalcRecord{(left + right) * rest - l.points - r.points, rest, 0, 0}));
  }
}

// Sizes of cells, rows and groups become minimums, so that a grid track may make them larger.
// Cells keep their padding and overflow; rows and groups lose both.
void part_adjust(LayoutStyle& s, std::uint32_t kind) {
  size_into_minimum(s.width, s.min_width);
  size_into_minimum(s.height, s.min_height);
  s.margin.fill(StyleLength::points(0));
  s.align_self = 0;
  if (kind == kKindCell) {
    if (s.display == kDisplayBlock) s.align_content = 6;
    return;
  }
  s.padding.fill(StyleLength::points(0));
  s.overflow = {0, 0};
}

// An element without an earlier placement in this table counts as changed, so a new part is
// restyled.
bool placement_changed(const PartPlacement& now, const std::optional<PartPlacement>& old) {
  return !old || !(*old == now);
}

}  // namespace

// Auto, negative and NaN lengths count as 0 before the addition, so -3 points plus 2 gives 2.
// Kinds not handled here come back unchanged.
StyleLength add_points_to_length(CoreLayoutDriver& driver, StyleLength length, float points) {
  if (points == 0) return length;
  switch (length.tag) {
    case StyleLength::Tag::Auto:
      return StyleLength::points(points);
    case StyleLength::Tag::Points: {
      const float v = std::isnan(length.value()) ? 0.0f : length.value();
      return StyleLength::points(points + std::max(v, 0.0f));
    }
    case StyleLength::Tag::Fraction:
      return StyleLength::calc(driver.intern_calc(CalcRecord{points, length.value(), 0, 0}));
    case StyleLength::Tag::Decimal:
      return StyleLength::calc(
          driver.intern_calc(CalcRecord{points, 0, length.mantissa(), length.exponent()}));
    case StyleLength::Tag::Calc: {
      // Works on a copy and interns the sum, because other lengths may refer to the stored record.
      CalcRecord r = driver.store().table.calc.record(length.calc_index());
      r.points += points;
      return StyleLength::calc(driver.intern_calc(r));
    }
    default:
      return length;
  }
}

// Goes from front to back, so indexes below i are already final. For children [a, b, c] and the
// list [c, a], c moves to index 0, which leaves a at index 1 with nothing to move.
void place_children_in_order(LayoutStore& store, NodeKey parent,
                             const std::vector<NodeKey>& children) {
  for (std::uint32_t i = 0; i < children.size(); ++i) {
    const NodeKey child = children[i];
    // Looked up again in each round, since move_node changes the child lists.
    const LayoutNode& p = store.table.live(parent);
    const bool in_place =
        store.table.live(child).parent == parent && i < p.children.size() && p.children[i] == child;
    if (!in_place) move_node(store, child, parent, i);
  }
}

CoreStatus layout_table(CoreLayoutDriver& driver, CoreId table) {
  const MountRecord* tm = driver.find_mount(table);
  if (!tm || !tm->layout || !tm->style) return CoreStatus::Success;
  // Node, style and kind are copied out of the mount record, so the rest of the pass does not
  // depend on that pointer. The shared pointer keeps the computed style alive.
  const NodeKey table_node = *tm->layout;
  const std::shared_ptr<const ComputedStyle> table_computed = tm->style;
  const std::uint32_t table_kind = tm->kind;
  LayoutStore& store = driver.store();

  // The grid.
  const TableContext context = table_context(driver, table);
  TableGrid grid;
  grid.context = context;
  // A copy, because this list is walked several times while the registry is being changed.
  const std::vector<CoreId> members = structural_children(driver, table);
  if (context == TableContext::Table) {
    grid = build_table_grid(driver, table, members, TableContext::Table);
  } else if (context == TableContext::Wrapping) {
    std::vector<CoreId> stretch;
    // Closes the current stretch of neighbouring parts as one run. A stretch without items makes
    // no run and therefore no empty box. Each item gets the index of its run in grid.runs, which
    // later leads from a placement to its box.
    auto end_run = [&] {
      if (stretch.empty()) return;
      TableGrid run = build_table_grid(driver, table, stretch, TableContext::Wrapping);
      stretch.clear();
      if (run.items.empty()) return;
      const std::uint64_t index = grid.runs.size();
      for (TableItem item : run.items) {
        item.run = index;
        grid.items.push_back(item);
        grid.elements.push_back(item.element);
      }
      grid.runs.push_back(TableRun{run.elements, false, {}, run.columns});
    };
    for (CoreId child : members) {
      // A hidden or detached child does not split a run, but a shown child that belongs elsewhere
      // does: part, hidden, part is one run, while part, text, part is two.
      if (!shown_and_ready(driver.find_mount(child))) continue;
      if (table_owner(driver, child) != table) {
        end_run();
        continue;
      }
      stretch.push_back(child);
    }
    end_run();
  }

  // Converted before this pass touches the registry, so a failure here leaves the table's record
  // and placements as they were.
  auto converted = convert_layout_style(driver, table_kind, *table_computed);
  if (!converted.ok()) return converted.error();
  LayoutStyle table_style = std::move(converted.value());
  // Captions read the table's own paddings, before the spacing is added.
  const std::array<StyleLength, 4> own_paddings = table_style.padding;

  std::array<StyleLength, 4> paddings = {};
  if (context == TableContext::Table) {
    for (int i = 0; i < 4; ++i)
      paddings[i] = add_points_to_length(driver, table_style.padding[i], kTableSpacing);
  }

  TableRegistry& registry = driver.table_registry();
  std::optional<TableLayoutRecord> old_record;
  // Taken out, not just read: if the node is no longer a table context, no new record is written
  // below and the next pass finds none.
  if (auto it = registry.table_layouts.find(table); it != registry.table_layouts.end()) {
    old_record = std::move(it->second);
    registry.table_layouts.erase(it);
  }
  const std::vector<NodeKey> old_boxes = old_record ? old_record->boxes : std::vector<NodeKey>{};

  // Anonymous boxes, reused by position.
  for (std::size_t i = 0; i < grid.runs.size(); ++i) {
    LayoutStyle box = default_layout_style(table_style.direction, table_style.writing_mode);
    box.display = kDisplayTableGrid;
    box.tracks[0] = auto_tracks(grid.runs[i].columns);
    box.margin.fill(StyleLength::points(0));
    box.padding.fill(StyleLength::points(kTableSpacing));
    box.row_gap = StyleLength::points(kTableSpacing);
    box.column_gap = StyleLength::points(kTableSpacing);
    box.direction = table_style.direction;
    auto shared = std::make_shared<const LayoutStyle>(std::move(box));
    // With three old boxes and two runs, boxes 0 and 1 are restyled and box 2 is removed further
    // down. Only a newly inserted box needs an entry in anonymous_tables.
    if (i < old_boxes.size()) {
      restyle_layout_node(store, old_boxes[i], shared);
      grid.runs[i].box = old_boxes[i];
    } else {
      grid.runs[i].box = insert_node(store, table_node, shared);
      registry.anonymous_tables[grid.runs[i].box] = table;
    }
    grid.runs[i].has_box = true;
  }

  // New placements replace the table's old ones.
  std::map<CoreId, PartPlacement, CoreIdOrder> old_placements;
  // Placements are keyed by element, so finding those of one owner takes a walk over the whole
  // map. The old ones are kept for the comparison at the end.
  for (auto it = registry.part_placements.begin(); it != registry.part_placements.end();) {
    if (it->second.owner == table) {
      old_placements.insert(*it);
      it = registry.part_placements.erase(it);
    } else {
      ++it;
    }
  }
  std::vector<PartPlacement> placements;
  for (const TableItem& item : grid.items) {
    const MountRecord* m = driver.find_mount(item.element);
    PartPlacement p{table,
                    item.row,
                    item.column,
                    item.row_span,
                    item.column_span,
                    item.declared_columns,
                    item.declared_rows,
                    item.run,
                    static_cast<std::uint8_t>(m && is_row_or_group(m->kind) ? 1 : 0)};
    // Has the same index as the item in grid.items; the restyling loop at the end relies on that.
    placements.push_back(p);
    registry.part_placements[item.element] = p;
  }

  // Parts that left the table get their own children and style back.
  if (old_record) {
    for (CoreId key : old_record->elements) {
      if (std::find(grid.elements.begin(), grid.elements.end(), key) != grid.elements.end())
        continue;
      const MountRecord* m = driver.find_mount(key);
      // A key that has a placement by now belongs to another table, whose children and style for
      // it must stay.
      if (!m || registry.part_placements.contains(key) || !m->layout || !m->style) continue;
      place_children_in_order(store, *m->layout,
                              layout_nodes_of(driver, structural_children(driver, key)));
      const std::int32_t w = m->side ? m->side->width : 0;
      const std::int32_t h = m->side ? m->side->height : 0;
      auto built = build_mount_style(driver, key, m->kind, *m->style, w, h);
      if (!built.ok()) return built.error();
      restyle_layout_node(store, *m->layout, built.value().layout);
    }
  }

  // Layout children.
  if (!grid.runs.empty()) {
    // Parts go into their boxes first; the table's own list then holds the boxes and the children
    // that are not parts.
    for (const TableRun& run : grid.runs)
      place_children_in_order(store, run.box, layout_nodes_of(driver, run.elements));
    std::vector<NodeKey> list;
    bool after_box = false;
    NodeKey last_box{};
    for (CoreId child : members) {
      const MountRecord* m = driver.find_mount(child);
      if (!shown_and_ready(m)) continue;
      auto p = registry.part_placements.find(child);
      if (p != registry.part_placements.end() && p->second.owner == table) {
        const NodeKey box = grid.runs[p->second.run].box;
        // Neighbouring parts of one run add their box once: parts a and b, text t, then part c
        // give box 0, t, box 1.
        if (!after_box || last_box != box) list.push_back(box);
        after_box = true;
        last_box = box;
        continue;
      }
      after_box = false;
      if (m->layout) list.push_back(*m->layout);
    }
    place_children_in_order(store, table_node, list);
  } else if (context != TableContext::Table) {
    auto own = registry.part_placements.find(table);
    // A row or group that sits in another table's grid keeps its children where they are, since
    // that table lays its grid elements directly under its own node.
    const bool placed_as_part = own != registry.part_placements.end() && own->second.row_or_group;
    if (!placed_as_part)
      place_children_in_order(store, table_node, layout_nodes_of(driver, members));
  } else {
    place_children_in_order(store, table_node, layout_nodes_of(driver, grid.elements));
  }

  // Boxes no run uses any more.
  for (NodeKey box : old_boxes) {
    const bool used = std::any_of(grid.runs.begin(), grid.runs.end(),
                                  [&](const TableRun& r) { return r.box == box; });
    if (used) continue;
    registry.anonymous_tables.erase(box);
    registry.anonymous_positions.erase(box);
    remove_node(store, box);
    // Removal proceeds in steps; the loop repeats until the store reports that it is finished.
    while (!finish_removal_step(store)) {
    }
  }

  // Nested contexts.
  const bool context_changed = !old_record || old_record->context != context;
  // A child with a record is queued if this table's context or its own changed; a child without
  // one is queued as soon as it forms a table context.
  for (CoreId child : members) {
    const TableContext cx = table_context(driver, child);
    auto rec = registry.table_layouts.find(child);
    bool queue = false;
    if (rec != registry.table_layouts.end()) {
      queue = context_changed || rec->second.context != cx;
    } else {
      queue = cx != TableContext::NotTable;
    }
    if (queue) registry.pending_tables.insert(child);
  }

  const bool old_table = old_record && old_record->context == TableContext::Table;
  const bool new_table = context == TableContext::Table;
  // The old record is read only when both the old and the new context are Table, so it is present
  // there.
  const bool padding_changed =
      old_table != new_table || (new_table && !style_lengths_eq(old_record->paddings, paddings));
  const std::uint32_t old_columns = old_record ? old_record->columns : 0;
  if (context != TableContext::NotTable) {
    std::vector<NodeKey> boxes;
    for (const TableRun& r : grid.runs) boxes.push_back(r.box);
    registry.table_layouts[table] =
        TableLayoutRecord{grid.elements, std::move(boxes), paddings, grid.columns, context};
  }

  // The table's own style.
  if (new_table) {
    table_style.display = kDisplayTableGrid;
    if (!sets_key(*table_computed, 12)) table_style.box_sizing = 1;
    table_style.padding = paddings;
    table_style.row_gap = StyleLength::points(kTableSpacing);
    table_style.column_gap = StyleLength::points(kTableSpacing);
    table_style.tracks[0] = auto_tracks(grid.columns);
    // Only the height turns into a minimum; the table's width stays a set width.
    size_into_minimum(table_style.height, table_style.min_height);
  }
  overflow_rule(table_style);
  restyle_layout_node(store, table_node,
                      std::make_shared<const LayoutStyle>(std::move(table_style)));

  // Elements whose placement changed, or that asked to be restyled.
  for (std::size_t i = 0; i < grid.items.size(); ++i) {
    const CoreId key = grid.items[i].element;
    const PartPlacement& p = placements[i];
    std::optional<PartPlacement> old;
    if (auto it = old_placements.find(key); it != old_placements.end()) old = it->second;
    const MountRecord* m = driver.find_mount(key);
    if (!m) continue;
    bool changed = placement_changed(p, old) || (m->kind == kKindCaption && padding_changed);
    // Erasing both tests and clears the request. As a statement of its own it also runs when the
    // placement has already changed, so no request is left over for the next pass.
    if (registry.parts_to_restyle.erase(key) != 0) changed = true;
    // A new column count restyles even the parts whose placement stayed the same.
    if (!changed && old_columns == grid.columns) continue;
    if (!m->layout || !m->style) continue;
    const NodeKey node = *m->layout;
    const std::uint32_t kind = m->kind;
    const std::shared_ptr<const ComputedStyle> computed = m->style;
    auto part = convert_layout_style(driver, kind, *computed);
    if (!part.ok()) return part.error();
    LayoutStyle s = std::move(part.value());
    if (kind == kKindCaption) {
      caption_adjust(driver, s, *computed, own_paddings, context);
    } else if (is_row_or_group(kind) || kind == kKindCell) {
      part_adjust(s, kind);
    }
    const std::uint32_t columns =
        context == TableContext::Wrapping ? grid.runs[p.run].columns : grid.columns;
    // Follows part_adjust, which tests for block display before this call may hide the part.
    place_on_lines(s, p, columns);
    overflow_rule(s);
    restyle_layout_node(store, node, std::make_shared<const LayoutStyle>(std::move(s)));
  }
  return CoreStatus::Success;
}

}  // namespace telso
