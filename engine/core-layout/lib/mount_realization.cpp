// Mount realization: the layout nodes of mounts, the root wrappers of roots
// and modal content, and the positions of mounts in the layout tree.
#include <algorithm>
#include <limits>

#include "engine/core-layout/convert/mount_style.h"
#include "engine/core-layout/leaf/text_measurer_build.h"
#include "engine/core-layout/lib/core_layout_driver.h"
#include "layout/tree/child_runs.h"
#include "support/check.h"

namespace telso {

namespace {

constexpr std::uint32_t kButton = 3;
constexpr std::size_t kButtonWalkLimit = 128;

bool modal_content(std::uint32_t kind) {
  return kind == 13 || kind == 22;
}

// Kinds laid out as one box with their children inside.
bool container_kind(std::uint32_t kind) {
  // realize_mount descends only into kinds this accepts; children of the excluded ones are left as
  // they are.
  return !(kind == 1 || kind == 3 || kind == 4 || kind == 14 || kind == 23 ||
           (kind >= 25 && kind <= 34));
}

}  // namespace

bool CoreLayoutDriver::measured_kind(std::uint32_t kind) const {
  switch (kind) {
    case 1:
    case 4:  // text nodes instead while an inline typography record is attached
      return inline_typography_ == nullptr;
    case 2:
    case 3:
    case 5:
    case 8:
    case 9:
    case 12:
    case 14:
    case 23:
      return true;
    default:
      return kind >= 25 && kind <= 34;
  }
}

std::shared_ptr<const LayoutStyle> CoreLayoutDriver::wrapper_style(std::int32_t width,
                                                                   std::int32_t height) {
  LayoutStyle s = *covered_layout_style();
  s.display = 2;
  s.position_type = 1;
  // Sizes come in 1/64 pt and the style takes points: a width of 640 becomes 10.
  s.width = StyleLength::points(static_cast<float>(width) / 64.0f);
  s.height = StyleLength::points(static_cast<float>(height) / 64.0f);
  return std::make_shared<const LayoutStyle>(std::move(s));
}

// The key packs the generation above the index: generation 2, index 5 becomes 0x200000005, so a
// reused index with a new generation misses the old entry. Only additions inside a turn are
// journalled.
void CoreLayoutDriver::add_layout_key(NodeKey layout, CoreId node) {
  layout_keys_.write(static_cast<std::uint64_t>(layout.generation) << 32 | layout.index, node);
  if (!in_turn_) return;
  MountJournalEntry e;
  e.kind = MountJournalEntry::Kind::LayoutKeyAdded;
  e.node = node;
  e.layout = layout;
  journal_.push(std::move(e));
}

std::optional<CoreId> CoreLayoutDriver::mount_of_layout(NodeKey layout) const {
  const CoreId* found =
      layout_keys_.find(static_cast<std::uint64_t>(layout.generation) << 32 | layout.index);
  if (!found) return std::nullopt;
  return *found;
}

support::Result<CoreLayoutDriver::LayoutNodes, CoreStatus> CoreLayoutDriver::create_layout_nodes(
    CoreId node, std::uint32_t kind, const ComputedStyle& style,
    std::shared_ptr<const TextStats> text, std::uint8_t state, std::optional<NodeKey> placement,
    std::int32_t width, std::int32_t height) {
  // The style is built before a node is inserted, so a conversion error returns with no new node
  // from this call.
  auto built = build_mount_style(*this, node, kind, style, width, height);
  if (!built.ok()) return support::Err{built.error()};
  LayoutStore& s = store();
  LayoutNodes nodes;
  nodes.computed = built.value().computed;
  std::optional<NodeKey> parent = placement;
  // A mount without a placement, or modal content even with one, hangs under a fresh parentless
  // wrapper of the given size; the placement is then not used as parent.
  if (!placement || modal_content(kind)) {
    nodes.wrapper = insert_node(s, std::nullopt, wrapper_style(width, height));
    parent = nodes.wrapper;
  }
  nodes.node = insert_node(s, parent, built.value().layout);
  if (kind == 7) update_solver_choice(nodes.node, kind, *built.value().layout);
  if (measured_kind(kind)) {
    const auto runs = runs_.find(node);
    BuiltMeasurer m = build_text_measurer(*this, kind, *nodes.computed, text, (state & 1) != 0,
                                          runs == runs_.end() ? nullptr : runs->second.get());
    set_node_content(s, nodes.node, m.measurer);
    nodes.report = m.report;
  } else {
    set_plain_text_node(nodes.node, kind, *nodes.computed, text.get());
  }
  return nodes;
}

// Turns a detached mount into one with layout nodes, then does the same for its children under the
// new node. An unknown or already realized mount answers Success and nothing changes.
CoreStatus CoreLayoutDriver::realize_mount(CoreId node, std::optional<NodeKey> placement) {
  const MountRecord* found = find_mount(node);
  if (!found || !found->detached) return CoreStatus::Success;
  // Work goes on in a copy: change_mount stores the finished record, and the child loop below
  // reads this copy's list while nested calls write to the table.
  MountRecord record = *found;
  const std::int32_t width = record.side ? record.side->width : 0;
  const std::int32_t height = record.side ? record.side->height : 0;
  support::expect(record.style != nullptr, "a mount with its computed style");
  auto made = create_layout_nodes(node, record.kind, *record.style, record.text, record.state,
                                  placement, width, height);
  if (!made.ok()) return made.error();
  const LayoutNodes& nodes = made.value();
  add_layout_key(nodes.node, node);
  record.layout = nodes.node;
  record.detached = false;
  record.style = nodes.computed;
  if (nodes.report) record.report = nodes.report;
  // x and y count from this node, so the wrapper must win over the placement when both exist.
  record.placement_parent = nodes.wrapper ? nodes.wrapper : placement;
  // Without a placement the mount is a root, and mount_root stops at the cleared parent. Modal
  // content with a placement keeps its parent, so mount_position can still work out its offset
  // from there.
  if (!placement) record.parent.reset();
  if (nodes.wrapper) record.side = PlacementSize{width, height, true, *nodes.wrapper};
  change_mount(node, record);
  if (measured_kind(record.kind)) remeasured_.push_back(node);
  if (nodes.wrapper) add_root(node);
  if (container_kind(record.kind)) {
    for (CoreId child : record.children) {
      // This mount is already stored as realized, so an error from a child leaves it and the
      // earlier children changed, and register_table_part is not reached.
      const CoreStatus status = realize_mount(child, nodes.node);
      if (status != CoreStatus::Success) return status;
    }
  }
  register_table_part(node);
  return CoreStatus::Success;
}

std::optional<CoreLayoutDriver::MountRoot> CoreLayoutDriver::mount_root(CoreId node) const {
  const MountRecord* at = find_mount(node);
  CoreId key = node;
  // Parent links form a tree the engine keeps acyclic; the bound only keeps
  // a broken table from looping.
  for (std::size_t steps = 0; at != nullptr && steps <= mounts_.size(); ++steps) {
    if (!at->parent) {
      MountRoot root{key};
      if (at->side) {
        root.width = at->side->width;
        root.height = at->side->height;
      }
      return root;
    }
    key = *at->parent;
    at = find_mount(key);
  }
  return std::nullopt;
}

namespace {

// Sums are made in 64 bits and pinned to the 32-bit range: 2147483647 plus 1 stays 2147483647
// instead of overflowing.
std::int32_t clamp_i32(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(
      v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

using Position = CoreLayoutDriver::MountPosition;

Position plus(Position a, Position b) {
  return {clamp_i32(std::int64_t{a.x} + b.x), clamp_i32(std::int64_t{a.y} + b.y)};
}

Position minus(Position a, Position b) {
  return {clamp_i32(std::int64_t{a.x} - b.x), clamp_i32(std::int64_t{a.y} - b.y)};
}

bool root_request(const MountRecord& m) {
  return m.side && m.side->root_request;
}

}  // namespace

// Turns the stored x and y, which count from the placement parent, into an offset from the mount
// parent by subtracting the positions of the ancestors in between. A mount without a parent gives
// its own x and y.
CoreLayoutDriver::MountPosition CoreLayoutDriver::mount_position(CoreId node) const {
  const MountRecord* m = find_mount(node);
  if (!m) return {};
  const Position own{m->x, m->y};
  if (!m->parent) return own;
  // Parent links form a tree the engine keeps acyclic; the bounds only keep
  // a broken table from looping.
  const std::size_t limit = mounts_.size();
  if (root_request(*m)) {
    // A root's layout position is in its wrapper: take away where each
    // ancestor up to the next root sits.
    Position sum;
    std::optional<CoreId> at = m->parent;
    for (std::size_t steps = 0; at && steps <= limit; ++steps) {
      const MountRecord* a = find_mount(*at);
      if (!a) break;
      // The next root's own position is added before the walk stops. With own (5, 5), a parent at
      // (10, 20) and its root at (0, 0), the sum is (10, 20) and the answer (-5, -15).
      sum = plus(sum, mount_position(*at));
      if (root_request(*a) || !a->parent) break;
      at = a->parent;
    }
    return minus(own, sum);
  }
  const MountRecord* parent = find_mount(*m->parent);
  const bool parent_has_layout = parent && parent->layout;
  if (m->placement_parent) {
    if (parent && parent->layout == m->placement_parent) return own;
    // A box inside a table's anonymous structure sits where the table pass
    // put that structure.
    if (tables_) {
      auto owner = tables_->anonymous_tables.find(*m->placement_parent);
      if (owner != tables_->anonymous_tables.end() && owner->second == *m->parent) {
        auto offset = tables_->anonymous_positions.find(*m->placement_parent);
        if (offset == tables_->anonymous_positions.end()) return own;
        return plus(own, {offset->second.x, offset->second.y});
      }
    }
  } else if (!parent_has_layout) {
    return own;
  }
  // The placement parent is further up: take away the positions of the
  // ancestors between the mount parent and it.
  Position sum;
  std::optional<CoreId> at = m->parent;
  for (std::size_t steps = 0; at && steps <= limit; ++steps) {
    const MountRecord* a = find_mount(*at);
    // Stop before adding an ancestor whose own node is the placement parent, since x and y already
    // count from it.
    if (!a || a->layout == m->placement_parent) break;
    // A requested root's stored x and y count from its wrapper, so it needs mount_position; an
    // ordinary ancestor gives its raw fields.
    sum = plus(sum, (!a->parent || root_request(*a)) ? mount_position(*at) : Position{a->x, a->y});
    // An ancestor with the same placement parent covers the rest of the way. With own x 30 and a
    // parent at x 8 under the same placement parent, the answer is 30 - 8 = 22.
    if (a->placement_parent == m->placement_parent || !a->parent) break;
    at = a->parent;
  }
  return minus(own, sum);
}

std::uint8_t CoreLayoutDriver::table_part_class(CoreId node) const {
  const MountRecord* m = find_mount(node);
  if (!m) return 255;
  switch (m->kind) {
    case 15:
      return 0;
    case 16:
      return 1;
    case 17:
    case 18:
    case 19:
      return 2;
    case 20:
      return 3;
    case 21:
      return 4;
    default:
      return 255;
  }
}

support::Result<std::uint32_t, CoreStatus> CoreLayoutDriver::child_position(NodeKey parent,
                                                                            NodeKey child) {
  const NodeTable& table = store().table;
  if (!table.is_live(child) || !table.is_live(parent)) return support::Err{CoreStatus::StaleBase};
  const std::optional<std::uint32_t> index = node_child_index(table, child);
  const std::vector<NodeKey>& children = table.live(parent).children;
  // The index counts only if the parent's list holds this child there; a live child under another
  // parent is reported as StaleBase too.
  if (!index || *index >= children.size() || children[*index] != child)
    return support::Err{CoreStatus::StaleBase};
  return *index;
}

support::Result<std::vector<CoreId>*, CoreStatus> CoreLayoutDriver::child_key_list_mut(
    CoreId node) {
  const MountRecord* m = find_mount(node);
  if (!m) return support::Err{CoreStatus::StaleSlot};
  MountRecord record = *m;
  change_mount(node, record);  // saved once per turn before the list changes
  // Looked up again after change_mount; the pointer leads into the table's record, so the caller's
  // edits take effect without another store.
  return &mounts_.find(node)->children;
}

void CoreLayoutDriver::queue_enclosing_button(CoreId node) {
  if (!button_mode_) return;
  std::optional<CoreId> at = node;
  // The walk starts at the node itself, so an attached button queues itself. Detached buttons are
  // passed over for one further up, and the walk gives up after 128 mounts.
  for (std::size_t steps = 0; at && steps < kButtonWalkLimit; ++steps) {
    const MountRecord* m = find_mount(*at);
    if (!m) return;
    if (m->kind == kButton && !m->detached) {
      if (!buttons_.contains(*at)) {
        if (in_turn_) saved_buttons_.save(buttons_);
        buttons_.insert(*at);
      }
      return;
    }
    at = m->parent;
  }
}

}  // namespace telso
