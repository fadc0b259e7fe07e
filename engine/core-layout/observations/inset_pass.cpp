/*
 * Recomputes the safe-area and local inset records that nodes hold and restyles the nodes whose
 * records changed. inset_pass first works out the fresh records while the store still holds the
 * old ones, then applies those that differ. Each fresh record rests on container_walk, which sums
 * positions up the mount parents until it meets an inset container or the viewport; the
 * inset_amounts functions turn that frame into amounts and intrusions. When the budget runs out
 * the pass stops early and has to be called again from the start, with the same InsetPassMemory
 * throughout a flush.
 */
#include "engine/core-layout/observations/inset_pass.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "engine/core-layout/convert/mount_style.h"
#include "engine/core-layout/lib/core_layout_driver.h"
#include "engine/core-layout/lib/driver_codes.h"
#include "layout/flex/flex_item.h"
#include "layout/tree/answer_log.h"

namespace telso {

namespace {

constexpr std::uint16_t kShiftMode = 0x20;

std::int32_t clamp_i32(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(
      v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// Rounds to the nearest 1/64 pt: 10.5 pt gives 672. NaN and infinity give 0, and the clamp comes
// before the cast because converting a double outside the integer's range is undefined.
std::int32_t points_to_units(float points) {
  const double scaled = std::round(static_cast<double>(points) * 64.0);
  if (!std::isfinite(scaled)) return 0;
  return clamp_i32(static_cast<std::int64_t>(std::clamp(scaled, -2147483648.0, 2147483647.0)));
}

bool modal_content(std::uint32_t kind) {
  return kind == 13 || kind == 22;
}

// The keyboard of the viewport: how far the keyboard reaches above its gap.
std::int32_t viewport_keyboard(const CoreLayoutDriver& driver) {
  const auto& env = driver.environment();
  // No environment means no keyboard. A height of 300 pt with a gap of 20 pt gives 280 * 64 =
  // 17920, and a gap larger than the height gives 0.
  if (!env) return 0;
  return points_to_units(std::max(env->keyboard_height - env->keyboard_gap, 0.0f));
}

}  // namespace

ContainerFrame container_walk(const CoreLayoutDriver& driver, CoreId node) {
  ContainerFrame frame;
  const ObservationStore* o = driver.observations();
  std::int64_t x = 0;
  std::int64_t y = 0;
  // The walk starts at the node itself, so a node that is a container is measured against itself
  // at offset 0, 0.
  std::optional<CoreId> at = node;
  // Parent links form a tree the engine keeps acyclic; the bound only keeps
  // a broken table from looping.
  for (std::size_t steps = 0; at && steps <= driver.mounts().size(); ++steps) {
    const MountRecord* m = driver.find_mount(*at);
    if (!m) return frame;
    // A box that scrolls or clips its overflow moves what it holds.
    if (*at != node && m->box_side && m->box_side->tag == 0) return frame;
    // The container's own position is in its parent: the frame is
    // relative to the container.
    if (o) {
      if (auto c = o->containers.find(*at); c != o->containers.end()) {
        frame.valid = true;
        frame.x = static_cast<std::int32_t>(x);
        frame.y = static_cast<std::int32_t>(y);
        frame.width = m->width;
        frame.height = m->height;
        for (int i = 0; i < 4; ++i)
          frame.insets[i] = c->second.sides[i].applies ? c->second.sides[i].inset : 0;
        frame.flags = c->second.flags;
        frame.keyboard = c->second.keyboard;
        return frame;
      }
    }
    const CoreLayoutDriver::MountPosition position = driver.mount_position(*at);
    // Clamping after each step keeps the 64-bit sums within 32 bits, so the casts into the frame
    // lose nothing.
    x = clamp_i32(x + position.x);
    y = clamp_i32(y + position.y);
    if (o) {
      // A shift-mode node lies lower than its mount position by its stored bottom amount. This
      // counts for the node itself as well as for the ancestors below the container.
      if (auto s = o->safe_areas.find(*at);
          s != o->safe_areas.end() && (s->second.flags & kShiftMode))
        y = clamp_i32(y + s->second.amounts[2]);
    }
    if (!m->parent) {
      frame.valid = true;
      frame.viewport = true;
      frame.x = static_cast<std::int32_t>(x);
      frame.y = static_cast<std::int32_t>(y);
      frame.width = driver.viewport().width;
      frame.height = driver.viewport().height;
      const SafeAreaInsets insets = driver.safe_area_insets();
      std::copy(insets.begin(), insets.end(), frame.insets);
      // The high byte stays 0, so the viewport selects no sides and fresh_safe_area leaves the
      // amounts of a node that reaches it at 0.
      frame.flags = 1;
      // Without a local inset record or an environment `rows` stays empty, and local_insets uses
      // the frame's four insets instead.
      if (o && o->local_insets.contains(node) && driver.environment()) {
        InsetRows rows{};
        for (std::size_t i = 0; i < rows.size(); ++i)
          rows[i] = points_to_units(driver.environment()->region[i]);
        frame.rows = rows;
      }
      return frame;
    }
    at = m->parent;
  }
  return frame;
}

std::optional<LocalInsetRecord> compute_local_insets(const CoreLayoutDriver& driver, CoreId node) {
  const ObservationStore* o = driver.observations();
  if (!o) return std::nullopt;
  auto stored = o->local_insets.find(node);
  const MountRecord* m = driver.find_mount(node);
  if (stored == o->local_insets.end() || !m || !m->placed) return std::nullopt;
  const ContainerFrame frame = container_walk(driver, node);
  if (!frame.valid) return std::nullopt;
  const std::int32_t keyboard =
      frame.viewport ? viewport_keyboard(driver) : frame.keyboard.value_or(0);
  return changed_local_insets(stored->second, local_insets(frame, m->width, m->height, keyboard));
}

namespace {

struct Update {
  CoreId node;
  std::optional<SafeAreaRecord> safe_area;  // none: only the local insets changed
  std::optional<LocalInsetRecord> local;
};

// The record the pass computes for one safe-area node; the walk and the
// margins only where the node is placed inside a container that selects
// sides.
support::Result<SafeAreaRecord, CoreStatus> fresh_safe_area(CoreLayoutDriver& driver, CoreId node,
                                                            const SafeAreaRecord& old,
                                                            InsetPassMemory& memory) {
  // Copying keeps the flags, and also the bases when the branch below is not taken. The amounts
  // start from zero, so a node that has left its container loses them.
  SafeAreaRecord fresh = old;
  std::fill(std::begin(fresh.amounts), std::end(fresh.amounts), 0);
  fresh.parent_check = 0;
  fresh.main_axis = 0;
  fresh.cross_stretch = 0;
  const MountRecord* m = driver.find_mount(node);
  const ObservationStore* o = driver.observations();
  // The store must exist here; inset_pass has tested that before calling. A node that is a
  // container itself gets no amounts.
  if (m && m->placed && !o->containers.contains(node)) {
    const ContainerFrame frame = container_walk(driver, node);
    if (frame.valid && (frame.flags >> 8) != 0 && m->layout) {
      LayoutStore& store = driver.store();
      const LayoutStyle& style = *store.table.live(*m->layout).style;
      fresh.bases[0] = fresh.bases[1] = 0;
      // The percentage bases come from the space of the node's own fragment; without such a
      // fragment they stay 0.
      if (const AnswerLog* log = store.logs.find(*m->layout); log && log->own_fragment) {
        const CoreLayoutDriver::SpaceHead head = driver.fragment_space_head(*log->own_fragment);
        fresh.bases[0] = head.inline_basis.value_or(0);
        fresh.bases[1] = head.block_basis.value_or(0);
      }
      SafeAreaNode n;
      n.width = m->width;
      n.height = m->height;
      n.flags = old.flags;
      // In shift mode container_walk has already added this amount to the frame's y, so the
      // arithmetic is given it as well.
      n.own_bottom = old.amounts[2];
      for (int i = 0; i < 4; ++i) {
        if (style.placement) n.carried[i] = style.placement->sides[i];
        // Margins take the inline size as their percentage basis.
        auto margin = resolve_safe_area_margin(style.margin[i], fresh.bases[0], store.table.calc);
        if (!margin.ok()) return support::Err{margin.error()};
        n.margins[i] = margin.value();
      }
      const std::array<std::int32_t, 4> amounts = safe_area_amounts(frame, n);
      std::copy(amounts.begin(), amounts.end(), fresh.amounts);
    }
  }
  const bool any = std::any_of(std::begin(fresh.amounts), std::end(fresh.amounts),
                               [](std::int32_t a) { return a > 0; });
  // Looked up only when some amount is positive and the node is not in shift mode. Otherwise the
  // three fields stay 0, so a change in the parent alone does not make the record differ.
  if (any && !(old.flags & kShiftMode) && m && m->parent && m->layout) {
    const MountRecord* parent = driver.find_mount(*m->parent);
    if (parent && parent->layout) {
      LayoutStore& store = driver.store();
      const LayoutStyle& p = *store.table.live(*parent->layout).style;
      if (p.display == kDisplayFlex) {
        fresh.parent_check = 1;
        fresh.main_axis = p.flex_direction >= 2 ? 1 : 0;  // column and column-reverse
        const int cross = fresh.main_axis == 1 ? 0 : 1;
        fresh.cross_stretch =
            flex::item_cross_stretch(p.align_items, *store.table.live(*m->layout).style, cross)
                    .stretches
                ? 1
                : 0;
      }
    }
  }
  const bool amounts_changed =
      !std::equal(std::begin(fresh.amounts), std::end(fresh.amounts), std::begin(old.amounts));
  fresh.side_mask = 0;
  // A side gets its bit when its amount comes back after falling to nothing. With amounts of 640,
  // 0 and 640, the pass that sees 0 remembers the side and the one that sees 640 again sets the
  // bit; later passes carry it over while the amount stays positive. The loop must also run for
  // unchanged amounts when the old mask has bits, since the mask was just cleared.
  if (amounts_changed || old.side_mask != 0) {
    std::uint8_t& remembered = memory.side_memory[node];
    for (int i = 0; i < 4; ++i) {
      const std::uint8_t bit = static_cast<std::uint8_t>(1u << i);
      if (fresh.amounts[i] > 0) {
        if ((old.side_mask & bit) || (remembered & bit)) fresh.side_mask |= bit;
      } else if (old.amounts[i] > 0) {
        remembered |= bit;
      }
    }
  }
  return fresh;
}

}  // namespace

InsetPassAnswer inset_pass(CoreLayoutDriver& driver, LayoutBudget& budget,
                           InsetPassMemory& memory) {
  const ObservationStore* o = driver.observations();
  if (!o || (o->safe_areas.empty() && o->local_insets.empty())) return {};
  std::vector<std::pair<CoreId, SafeAreaRecord>> safe_areas(o->safe_areas.begin(),
                                                            o->safe_areas.end());
  // Nothing is written to the store while this list fills: container_walk reads the bottom amounts
  // of other shift-mode nodes, and a half-applied set would mix old and new positions.
  std::vector<Update> updates;
  for (const auto& [node, old] : safe_areas) {
    // Stopping here leaves the store untouched; only side_memory may have gained bits, and a rerun
    // on the same records sets the same ones.
    if (!budget.take()) return {false};
    auto fresh = fresh_safe_area(driver, node, old, memory);
    if (!fresh.ok()) return {true, fresh.error()};
    std::optional<LocalInsetRecord> local = compute_local_insets(driver, node);
    if (fresh.value() == old && !local) continue;
    updates.push_back({node, fresh.value(), std::move(local)});
  }
  std::vector<CoreId> local_only;
  for (const auto& [node, record] : driver.observations()->local_insets)
    if (!driver.observations()->safe_areas.contains(node)) local_only.push_back(node);
  for (CoreId node : local_only) {
    if (!budget.take()) return {false};
    if (std::optional<LocalInsetRecord> local = compute_local_insets(driver, node))
      updates.push_back({node, std::nullopt, std::move(local)});
  }

  InsetPassAnswer answer;
  for (Update& u : updates) {
    // The unit is taken before the write, so running out never splits an update, and `restyled`
    // still reports the ones already applied.
    if (!budget.take()) return {false, CoreStatus::Success, answer.restyled};
    ObservationStore& w = driver.writable_observations();
    if (u.safe_area) {
      const SafeAreaRecord old = w.safe_areas[u.node];
      w.safe_areas[u.node] = *u.safe_area;
      // A shift-mode node moves by its bottom amount without a new style.
      if ((u.safe_area->flags & kShiftMode) && old.amounts[2] != u.safe_area->amounts[2]) {
        memory.publish.push_back(u.node);
        answer.restyled = true;
      }
    }
    if (u.local) w.local_insets[u.node] = std::move(*u.local);
    const MountRecord* m = driver.find_mount(u.node);
    // Without a layout node or a style there is nothing to restyle, yet the new record stays
    // stored.
    if (!m || !m->layout || !m->style) continue;
    const bool modal = modal_content(m->kind) && m->side;
    auto built = build_mount_style(driver, u.node, m->kind, *m->style, modal ? m->side->width : 0,
                                   modal ? m->side->height : 0);
    if (!built.ok()) return {true, built.error(), answer.restyled};
    if (restyle_layout_node(driver.store(), *m->layout, built.value().layout))
      answer.restyled = true;
  }
  return answer;
}

}  // namespace telso
