/*
 * Turns a node's computed style into the pair of styles its mount keeps, and puts a layout style
 * into the store when it differs from the one there. build_mount_style answers covered nodes
 * first, then converts afresh where the result depends on more than kind and style. Otherwise it
 * tries an inset-only change of the mounted layout, then the conversion cache, then a new
 * conversion. The node's safe-area record is brought up to date before that choice, because its
 * presence decides the route. Safe-area amounts are in 1/64 point, StyleLength points in whole
 * points.
 */
#include "engine/core-layout/convert/mount_style.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "engine/core-layout/convert/style_conversion.h"
#include "engine/core-layout/lib/core_layout_driver.h"
#include "engine/core-layout/modal/modal_sizing.h"
#include "engine/core/style_declarations.h"
#include "engine/core/style_ir/style_value_kinds.h"
#include "layout/api/layout_style_eq.h"
#include "layout/tree/length.h"

namespace telso {

namespace {

using support::Err;
using Built = support::Result<MountStyle, CoreStatus>;

// With this bit in its flags, a record's amounts are left out of the layout style.
constexpr std::uint16_t kShiftMode = 0x20;

bool definite(const StyleLength& l) {
  return l.tag != StyleLength::Tag::Auto && l.tag != StyleLength::Tag::Keyword;
}

// `length` + `points`, as points or a linear calc record.
StyleLength plus_points(CoreLayoutDriver& driver, const StyleLength& length, double points) {
  // A fraction of 0.5 plus 10 points becomes a record with fraction 0.5 and points 10; a linear
  // calc that already has 4 points gets 14.
  CalcRecord record;
  switch (length.tag) {
    case StyleLength::Tag::Points:
      return StyleLength::points(static_cast<float>(length.value() + points));
    case StyleLength::Tag::Fraction:
      record.fraction = length.value();
      break;
    case StyleLength::Tag::Decimal:
      record.decimal_mantissa = length.mantissa();
      record.decimal_exponent = length.exponent();
      break;
    case StyleLength::Tag::Calc:
      record = driver.store().table.calc.record(length.calc_index());
      // A composite expression has no linear part to move.
      if (std::isinf(record.fraction)) return length;
      break;
    case StyleLength::Tag::Auto:
      // Auto counts as 0, so an auto margin moved by -10 points becomes -10 points.
      return StyleLength::points(static_cast<float>(points));
    default:
      return length;
  }
  record.points += points;
  return StyleLength::calc(driver.intern_calc(record));
}

// A padding resolved against the record's width basis: keywords and auto
// count 0, so do unresolved and negative lengths; NaN is refused.
support::Result<std::int64_t, CoreStatus> padding_amount(CoreLayoutDriver& driver,
                                                         const StyleLength& p, std::int32_t basis) {
  double v = 0;
  if (p.tag == StyleLength::Tag::Points) {
    v = static_cast<double>(p.value()) * 64.0;
  } else if (definite(p)) {
    const LengthResolution r = resolve_length(p, true, basis, driver.store().table.calc);
    if (r.kind == LengthResolution::Kind::Invalid) return Err{CoreStatus::OutOfBounds};
    v = r.kind == LengthResolution::Kind::Value ? r.value : 0;
  }
  // Tested before the cast: std::max would hand a NaN through, and casting it to an integer is
  // undefined.
  if (std::isnan(v)) return Err{CoreStatus::OutOfBounds};
  return static_cast<std::int64_t>(std::max(v, 0.0));
}

// Safe-area amounts: the sides move in (or the margins give way), and the
// box grows by what its paddings do not already cover.
support::Result<bool, CoreStatus> apply_safe_area(CoreLayoutDriver& driver, const SafeAreaRecord& r,
                                                  LayoutStyle& s) {
  const bool absolute = s.position_type == 2;
  // A placed box gets its amounts through the placement part and keeps its margins; otherwise they
  // come off the margins: 8 points with an amount of 640 leave -2.
  const bool placed = r.parent_check == 1 && !absolute;
  if (placed) {
    PlacementPart part;
    for (int i = 0; i < 4; ++i) part.sides[i] = r.amounts[i];
    s.placement = part;
  } else {
    for (int i = 0; i < 4; ++i)
      if (r.amounts[i] != 0) s.margin[i] = plus_points(driver, s.margin[i], -r.amounts[i] / 64.0);
  }
  const bool border_box = s.box_sizing == 1;
  // The sides are indices into amounts, paddings and insets: 3 and 1 lie along the width, 0 and 2
  // along the height. `main` is the main_axis value that makes this axis the main one.
  struct Axis {
    int first, second;
    StyleLength *size, *min, *max;
    std::uint64_t main;
    int inset_a, inset_b;
  };
  const Axis axes[2] = {{3, 1, &s.width, &s.min_width, &s.max_width, 0, 3, 1},
                        {0, 2, &s.height, &s.min_height, &s.max_height, 1, 0, 2}};
  for (const Axis& axis : axes) {
    const std::int64_t a1 = r.amounts[axis.first];
    const std::int64_t a2 = r.amounts[axis.second];
    if (a1 + a2 <= 0) continue;
    std::int64_t contribution = 0;
    for (int side : {axis.first, axis.second}) {
      auto padding = padding_amount(driver, s.padding[side], r.bases[0]);
      if (!padding.ok()) return Err{padding.error()};
      // With the side's mask bit set the full amount counts; otherwise the padding comes off
      // first: 640 with a padding of 4 points (256) adds 384, and a padding of 640 or more adds 0.
      const std::int64_t amount = r.amounts[side];
      contribution +=
          (r.side_mask >> side) & 1 ? amount : std::max<std::int64_t>(amount - padding.value(), 0);
    }
    // A border-box length takes both amounts in full: 640 and 320 add 15 points whatever the
    // paddings are.
    const std::int64_t growth = border_box ? a1 + a2 : contribution;
    const double g = growth / 64.0;
    for (StyleLength* l : {axis.size, axis.min, axis.max})
      if (definite(*l)) *l = plus_points(driver, *l, g);
    const bool main_axis = placed && r.main_axis == axis.main;
    if (main_axis && (definite(s.flex_basis) || definite(*axis.size))) {
      // `placement` is set here, since main_axis implies placed. The growth travels in it, and no
      // padding is added for this axis.
      s.placement->growth = static_cast<std::int32_t>(border_box ? a1 + a2 : contribution);
      if (border_box && definite(s.flex_basis)) s.flex_basis = plus_points(driver, s.flex_basis, g);
      continue;
    }
    if (definite(*axis.size) || contribution <= 0) continue;
    // Two definite insets already fix the extent of an absolute box, so it gets no extra padding.
    const bool grows =
        absolute ? !(definite(s.inset[axis.inset_a]) && definite(s.inset[axis.inset_b]))
                 : r.parent_check == 1 && (r.main_axis == axis.main || r.cross_stretch == 0);
    if (grows)
      s.padding[axis.second] = plus_points(driver, s.padding[axis.second], contribution / 64.0);
  }
  return true;
}

// Visible beside a scrolling value becomes auto; clip does not count.
void normalise_overflow_pair(LayoutStyle& s) {
  // The pair (0, 3) becomes (4, 3), while (0, 2) and (0, 0) stay as they are.
  const auto scrolls = [](std::uint8_t b) { return b == 1 || b == 3 || b == 4; };
  if (s.overflow[0] == 0 && scrolls(s.overflow[1])) {
    s.overflow[0] = 4;
  } else if (s.overflow[1] == 0 && scrolls(s.overflow[0])) {
    s.overflow[1] = 4;
  }
}

// The safe-area keyword of key 74 keeps the node's record in step: a record
// with the keyword's flags stays, any other is replaced by a fresh one.
void keep_safe_area_record(CoreLayoutDriver& driver, CoreId node, const ComputedStyle& style) {
  const StyleValue* v = style_entry(style, kEntrySafeArea);
  // A missing entry or one of another kind counts as keyword 0, which drops the record.
  const std::uint16_t keyword =
      v && is_kind(*v, StyleKind::Keyword) ? v->payload : std::uint16_t{0};
  const ObservationStore* o = driver.observations();
  const SafeAreaRecord* current = nullptr;
  if (o) {
    if (auto it = o->safe_areas.find(node); it != o->safe_areas.end()) current = &it->second;
  }
  if (keyword == 0) {
    if (current) driver.writable_observations().safe_areas.erase(node);
    return;
  }
  // Keeping the record keeps the amounts already in it.
  if (current && current->flags == keyword) return;
  SafeAreaRecord fresh;
  fresh.flags = keyword;
  driver.writable_observations().safe_areas[node] = fresh;
}

// True for styles that must not go through the conversion cache, whose key is the kind and the
// computed style alone. Modal kinds depend on the modal size and safe-area nodes on their own
// record; the root font is outside the key as well.
bool needs_full_conversion(CoreLayoutDriver& driver, CoreId node, std::uint32_t kind,
                           const ComputedStyle& s) {
  if (kind == 13 || kind == 22) return true;
  if (const ObservationStore* o = driver.observations(); o && o->safe_areas.contains(node))
    return true;
  const auto padding_edge = [](const StyleValue& v) {
    return is_kind(v, StyleKind::PaddingEdgeLength);
  };
  const auto margin_edge = [](const StyleValue& v) { return is_kind(v, StyleKind::EdgeLength); };
  if (padding_edge(s.keys_28_31[1]) || padding_edge(s.keys_28_31[3])) return true;
  if (margin_edge(s.keys_49_52[0]) || margin_edge(s.keys_49_52[1]) || margin_edge(s.keys_49_52[3]))
    return true;
  return driver.root_font() != nullptr && style_uses_functions(s);
}

// An absolutely positioned plain box whose insets alone changed keeps its
// layout style with the new insets put in.
std::optional<MountStyle> inset_only(CoreLayoutDriver& driver, CoreId node,
                                     const ComputedStyle& s) {
  if (driver.observations() != nullptr) return std::nullopt;
  const MountRecord* mount = driver.find_mount(node);
  if (!mount || !mount->layout || !mount->style) return std::nullopt;
  const ComputedStyle& old = *mount->style;
  // The old style with just the new insets put in; if it equals `s`, nothing else changed.
  ComputedStyle moved = old;
  bool changed = false;
  for (int i = 0; i < 4; ++i) {
    if (style_value_equals(old.keys_19_22[i], s.keys_19_22[i])) continue;
    if (!is_kind(old.keys_19_22[i], StyleKind::Length) ||
        !is_kind(s.keys_19_22[i], StyleKind::Length))
      return std::nullopt;
    moved.keys_19_22[i] = s.keys_19_22[i];
    changed = true;
  }
  if (!changed || !computed_style_eq(moved, s)) return std::nullopt;
  // Starts from the style in the table, so the other converted fields are taken over without a
  // conversion.
  LayoutStyle layout = clone_layout_style(driver.store().table.node_style(*mount->layout));
  // Computed insets are in 1/64 point: 640 becomes 10 points. Unchanged sides keep their converted
  // length, whatever its kind.
  for (int i = 0; i < 4; ++i)
    if (!style_value_equals(old.keys_19_22[i], s.keys_19_22[i]))
      layout.inset[i] = StyleLength::points(static_cast<float>(first_int(s.keys_19_22[i])) / 64.0f);
  return MountStyle{std::make_shared<const ComputedStyle>(s),
                    std::make_shared<const LayoutStyle>(std::move(layout))};
}

}  // namespace

// Built on the first call and shared by the covered nodes; the reference stays valid until the
// program ends.
const std::shared_ptr<const LayoutStyle>& covered_layout_style() {
  static const std::shared_ptr<const LayoutStyle> covered = [] {
    LayoutStyle s;
    s.display = 1;
    return std::make_shared<const LayoutStyle>(std::move(s));
  }();
  return covered;
}

Built build_mount_style(CoreLayoutDriver& driver, CoreId node, std::uint32_t kind,
                        const ComputedStyle& style, std::int32_t modal_width,
                        std::int32_t modal_height) {
  driver.set_current_node(node);
  // Covered nodes leave before keep_safe_area_record runs, so their record stays as it was.
  if (driver.covered().contains(node))
    return MountStyle{std::make_shared<const ComputedStyle>(style), covered_layout_style()};

  // Must come before needs_full_conversion, which looks for the record: a keyword set just now has
  // to take the full route, and a removed one may let the node use the cache again.
  keep_safe_area_record(driver, node, style);
  if (needs_full_conversion(driver, node, kind, style)) {
    auto converted = convert_layout_style(driver, kind, style);
    if (!converted.ok()) return Err{converted.error()};
    LayoutStyle s = std::move(converted).value();
    if (kind == 13 || kind == 22) {
      fit_modal_style(kind, s, modal_width, modal_height, driver.store().table.calc);
    } else if (const ObservationStore* o = driver.observations()) {
      if (auto it = o->safe_areas.find(node); it != o->safe_areas.end()) {
        // A copy, so the record does not depend on the store while apply_safe_area works on the
        // driver.
        const SafeAreaRecord record = it->second;
        const bool any = std::any_of(std::begin(record.amounts), std::end(record.amounts),
                                     [](std::int32_t a) { return a != 0; });
        if (any && (record.flags & kShiftMode) == 0) {
          auto applied = apply_safe_area(driver, record, s);
          if (!applied.ok()) return Err{applied.error()};
        }
      }
    }
    normalise_overflow_pair(s);
    return MountStyle{std::make_shared<const ComputedStyle>(style),
                      std::make_shared<const LayoutStyle>(std::move(s))};
  }

  if (kind == 0 && style.position == 2) {
    if (std::optional<MountStyle> fast = inset_only(driver, node, style)) return *fast;
  }
  // Comes before the lookup because find itself changes the cache: a hit is moved and the counters
  // rise.
  driver.save_conversion_cache();
  if (const CachedConversion* hit = driver.conversion_cache().find(kind, style))
    return MountStyle{hit->computed, hit->layout};
  auto converted = convert_layout_style(driver, kind, style);
  if (!converted.ok()) return Err{converted.error()};
  LayoutStyle s = std::move(converted).value();
  // Done before the entry is added, so a later hit returns a finished style.
  normalise_overflow_pair(s);
  const CachedConversion& added =
      driver.conversion_cache().add({std::make_shared<const ComputedStyle>(style), kind,
                                     std::make_shared<const LayoutStyle>(std::move(s))});
  return MountStyle{added.computed, added.layout};
}

bool restyle_layout_node(LayoutStore& store, NodeKey node,
                         std::shared_ptr<const LayoutStyle> style) {
  // Compared first, as the call below moves `style` out. An equal style leaves the store untouched
  // and gives false.
  if (layout_style_eq(store.table.node_style(node), *style)) return false;
  set_node_style(store, node, std::move(style));
  return true;
}

}  // namespace telso
