// Facts the engine tells the driver about single nodes: restyles, states,
// natural sizes and content bytes, each saved for rollback at its first
// change in a turn and followed by a re-measure where measurement reads it.
#include <algorithm>
#include <bit>
#include <cmath>

#include "engine/core-layout/convert/mount_style.h"
#include "engine/core-layout/convert/style_conversion.h"
#include "engine/core-layout/convert/text_summary.h"
#include "engine/core-layout/lib/core_layout_driver.h"
#include "engine/core/style_ir/style_value_kinds.h"
#include "engine/core/text_font.h"

namespace telso {

namespace {

bool text_bearing(std::uint32_t kind) {
  return kind == 1 || kind == 4;
}

constexpr std::uint8_t kAlignBaseline = 6;

bool accepts_natural_size(std::uint32_t kind) {
  return kind == 2 || kind == 5 || kind == 12 || kind == 14 || kind == 23 || kind == 26;
}

bool sized_by_content(const ComputedStyle& style) {
  const StyleValue* sizing = style_entry(style, kEntryFieldSizing);
  return sizing && is_kind(*sizing, StyleKind::Keyword) && sizing->payload == 1;
}

bool same_font(const TextRunFont& a, const TextRunFont& b) {
  // Line heights compare by bit pattern: identical NaN bits count as equal and cause no
  // re-measure, while 0.0 and -0.0 differ.
  return a.size == b.size && a.size_points == b.size_points &&
         std::bit_cast<std::uint32_t>(a.line_height) ==
             std::bit_cast<std::uint32_t>(b.line_height) &&
         a.spacing == b.spacing && a.weight == b.weight && a.key_54 == b.key_54 &&
         a.key_55 == b.key_55 && a.flags == b.flags;
}

bool same_entry(const ComputedStyle& a, const ComputedStyle& b, std::uint16_t key) {
  const StyleValue* x = style_entry(a, key);
  const StyleValue* y = style_entry(b, key);
  return (x == nullptr) == (y == nullptr) && (x == nullptr || *x == *y);
}

}  // namespace

// mount answers true only on failure and leaves the reason in last_mount_status_, which is what
// the caller gets here. An unknown or detached mount reads as Success.
CoreStatus CoreLayoutDriver::mount_status(CoreId node, const ComputedStyle& style) {
  std::shared_ptr<const ComputedStyle> copy;
  mount(node, style, &copy);
  return last_mount_status_;
}

// Restyles one mount: decides on a re-measure, builds the new layout style, stores it, adjusts the
// children that depend on it, then measures or restyles the text. copy is filled only at the end,
// so it stays null after an error and for a mount without a layout node.
bool CoreLayoutDriver::mount(CoreId node, const ComputedStyle& style,
                             std::shared_ptr<const ComputedStyle>* copy) {
  last_mount_status_ = CoreStatus::Success;
  if (copy) copy->reset();
  const MountRecord* found = find_mount(node);
  if (!found) return false;
  MountRecord record = *found;
  if (record.detached || !record.layout) {
    // There is no node to restyle yet: the style is kept for realize_mount to convert, and the
    // enclosing button is queued.
    queue_enclosing_button(node);
    record.style = std::make_shared<const ComputedStyle>(style);
    change_mount(node, record);
    return false;
  }
  const ComputedStyle& old = *record.style;
  // Must be settled before record.style is replaced below, because old refers to the style it
  // holds now.
  bool remeasure = false;
  if (measured_kind(record.kind)) {
    // text_replace forces the measure even when the style is unchanged, as an earlier text change
    // is still unmeasured. Otherwise a change in content sizing, in the resolved font, or in
    // either the text summary or the decoration lines decides.
    remeasure = record.text_replace || sized_by_content(old) != sized_by_content(style) ||
                !same_font(resolve_line_height(old, 0), resolve_line_height(style, 0)) ||
                (typography_attached()
                     ? text_summary(old) != text_summary(style)
                     : text_bearing(record.kind) && !same_entry(old, style, kEntryDecorationLines));
  }
  const std::int32_t width = record.side ? record.side->width : 0;
  const std::int32_t height = record.side ? record.side->height : 0;
  auto built = build_mount_style(*this, node, record.kind, style, width, height);
  // The record has not been stored yet, so an error here leaves the mount's old style in place.
  if (!built.ok()) {
    last_mount_status_ = built.error();
    return true;
  }
  record.style = built.value().computed;
  change_mount(node, record);
  const NodeKey layout = *record.layout;
  const std::shared_ptr<const LayoutStyle> before = store().table.live(layout).style;
  const LayoutStyle& after = *built.value().layout;
  restyle_layout_node(store(), layout, built.value().layout);
  // Only the move to baseline matters: from 6 to 6, or from 6 to another value, no child is
  // re-measured on this account.
  const bool to_baseline =
      after.align_items == kAlignBaseline && before->align_items != kAlignBaseline;
  const bool display_changed = after.display != before->display;
  if (to_baseline || display_changed) {
    // Copied so that restyling and re-measuring children cannot disturb the list being walked.
    const std::vector<NodeKey> children = store().table.live(layout).children;
    for (NodeKey child : children) {
      const std::optional<CoreId> owner = mount_of_layout(child);
      const MountRecord* c = owner ? find_mount(*owner) : nullptr;
      // Skips nodes that no mount owns and keys whose mount now uses a different layout node.
      if (!c || c->layout != child) continue;
      // Absorbed text changes were placed against the old alignment.
      if (to_baseline && c->text_replace && measured_kind(c->kind)) remeasure_mount(*owner, child);
      // A kind 7 child is converted again from its own stored style when this node's display
      // changes, and its solver choice must follow the new layout style.
      if (display_changed && c->kind == 7 && c->style) {
        auto rebuilt = build_mount_style(*this, *owner, c->kind, *c->style, 0, 0);
        if (!rebuilt.ok()) {
          last_mount_status_ = rebuilt.error();
          return true;
        }
        restyle_layout_node(store(), child, rebuilt.value().layout);
        update_solver_choice(child, c->kind, *rebuilt.value().layout);
      }
    }
  }
  if (remeasure) {
    remeasure_mount(node, layout);
  } else if (record.kind == 3) {
    // The walk starts at this node, so the mount queues itself.
    queue_enclosing_button(node);
  } else {
    restyle_text_node(node, layout, record.kind, *record.style);
  }
  mark_table_restyle(node);
  if (copy) *copy = find_mount(node)->style;
  return false;
}

void CoreLayoutDriver::mark_table_restyle(CoreId node) {
  const MountRecord* m = find_mount(node);
  if (!m) return;
  // Kinds 15 to 21 always count; other mounts count when the registry knows them or their parent
  // is one of its tables.
  bool part = m->kind >= 15 && m->kind <= 21;
  if (!part && tables_) {
    part = tables_->table_layouts.contains(node) || tables_->part_placements.contains(node) ||
           (m->parent && tables_->table_layouts.contains(*m->parent));
  }
  if (!part) return;
  const std::optional<CoreId> parent = m->parent;
  table_registry().parts_to_restyle.insert(node);
  mark_owning_table_pending(node);
  if (parent) mark_owning_table_pending(*parent);
}

// Answers true only when a re-measure was made. Without a layout node the state is still stored,
// and create_layout_nodes passes bit 0 to the measurer later.
bool CoreLayoutDriver::set_mount_state(CoreId node, std::uint8_t state) {
  const MountRecord* found = find_mount(node);
  if (!found || !text_bearing(found->kind) || found->state == state) return false;
  MountRecord record = *found;
  record.state = state;
  change_mount(node, record);
  // A text node's state reaches no measurer.
  if (!record.layout || inline_typography_) return false;
  remeasure_mount(node, *record.layout);
  return true;
}

// Sets or, with nullopt, removes a natural size. Both numbers must be finite and above zero, so
// (0, 10) is refused as MalformedStyle and the stored size stays.
CoreStatus CoreLayoutDriver::set_pair(CoreId node, std::optional<std::pair<float, float>> size) {
  const MountRecord* m = find_mount(node);
  if (!m) return CoreStatus::Success;
  if (!accepts_natural_size(m->kind)) return CoreStatus::TypeMismatch;
  auto valid = [](float v) { return std::isfinite(v) && v > 0; };
  if (size && !(valid(size->first) && valid(size->second))) return CoreStatus::MalformedStyle;
  auto stored = natural_sizes_.find(node);
  if (size ? stored != natural_sizes_.end() && stored->second == *size
           : stored == natural_sizes_.end())
    return CoreStatus::Success;
  if (!m->detached && !m->layout) return CoreStatus::StaleSlot;
  if (in_turn_) saved_natural_sizes_.save(natural_sizes_);
  if (size) {
    natural_sizes_[node] = *size;
  } else {
    natural_sizes_.erase(node);
  }
  if (m->detached) {
    // A detached mount has no node of its own to measure; the attached button around it is queued
    // instead.
    queue_enclosing_button(node);
  } else {
    remeasure_mount(node, *m->layout);
  }
  return CoreStatus::Success;
}

CoreStatus CoreLayoutDriver::set_content(CoreId node,
                                         std::optional<std::span<const std::uint8_t>> bytes) {
  const MountRecord* m = find_mount(node);
  if (!m) return CoreStatus::Success;
  const bool applies = text_bearing(m->kind) ||
                       ((m->kind == 2 || m->kind == 5) && m->style && sized_by_content(*m->style));
  // Ignored rather than refused, unlike set_pair: bytes sent to a kind 2 or 5 mount before its
  // style sizes by content are not stored.
  if (!applies) return CoreStatus::Success;
  auto stored = contents_.find(node);
  // An empty span is not a removal: it stores an empty vector, while nullopt erases the entry.
  if (bytes
          ? stored != contents_.end() && std::equal(bytes->begin(), bytes->end(),
                                                    stored->second->begin(), stored->second->end())
          : stored == contents_.end())
    return CoreStatus::Success;
  if (!m->detached && !m->layout) return CoreStatus::StaleSlot;
  if (in_turn_) saved_contents_.save(contents_);
  if (bytes) {
    contents_[node] =
        std::make_shared<const std::vector<std::uint8_t>>(bytes->begin(), bytes->end());
  } else {
    contents_.erase(node);
  }
  if (!m->detached) remeasure_mount(node, *m->layout);
  return CoreStatus::Success;
}

void CoreLayoutDriver::forget_runs(CoreId node) {
  auto it = runs_.find(node);
  if (it == runs_.end()) return;
  // Saving must come before the erase, or a rollback would restore the map without these runs.
  if (in_turn_) saved_runs_.save(runs_);
  runs_.erase(it);
}

CoreStatus CoreLayoutDriver::set_text_runs(CoreId node,
                                           std::optional<std::vector<AttributedRun>> runs) {
  // A refused list is dropped here, as the engine handed it over.
  const MountRecord* m = find_mount(node);
  if (!m) return CoreStatus::Success;
  if (!text_bearing(m->kind)) return CoreStatus::TypeMismatch;
  if (runs && !std::all_of(runs->begin(), runs->end(), attributed_run_valid))
    return CoreStatus::MalformedStyle;
  auto stored = runs_.find(node);
  const bool has_stored = stored != runs_.end();
  if (runs ? has_stored && attributed_runs_equal(*runs, *stored->second) : !has_stored)
    return CoreStatus::Success;
  if (!m->detached && !m->layout) return CoreStatus::StaleSlot;
  if (in_turn_) saved_runs_.save(runs_);
  if (runs) {
    runs_[node] = std::make_shared<const std::vector<AttributedRun>>(std::move(*runs));
  } else {
    runs_.erase(node);
  }
  // A measured text reads runs_ in create_layout_nodes once it is realized, so storing them is
  // enough for now.
  if (m->detached) return CoreStatus::Success;
  // A text node takes its runs as children; a measured text measures them.
  if (inline_typography_) {
    set_run_children(node, *m->layout, m->kind, *m->style, m->text.get());
  } else {
    remeasure_mount(node, *m->layout);
  }
  return CoreStatus::Success;
}

}  // namespace telso
