// Removing a mount: its layout node goes, and the layout children of that
// node that still belong to mounts are kept alive as roots of their own, a
// bounded number per call.
#include <algorithm>

#include "engine/core-layout/convert/mount_style.h"
#include "engine/core-layout/lib/core_layout_driver.h"
#include "support/check.h"

namespace telso {

namespace {

// Bounds the rescues in one unmount() call. With 20 surviving children the calls rescue 8, 8 and
// 4.
constexpr std::size_t kOrphansPerCall = 8;

}  // namespace

// Puts a surviving layout child under a new wrapper of its mount's last placed size, or 0 by 0 if
// it had none, and makes that mount a root. A child without a mount is left alone. Clearing the
// parent link also tells the end of unmount() that this mount is already dealt with.
void CoreLayoutDriver::rescue_orphan(NodeKey child) {
  const std::optional<CoreId> owner = mount_of_layout(child);
  if (!owner) return;
  const MountRecord* found = find_mount(*owner);
  if (!found) return;
  MountRecord record = *found;
  const std::int32_t width = record.side ? record.side->width : 0;
  const std::int32_t height = record.side ? record.side->height : 0;
  LayoutStore& s = store();
  const NodeKey wrapper = insert_node(s, std::nullopt, wrapper_style(width, height));
  move_node(s, child, wrapper, 0);
  record.side = PlacementSize{width, height, true, wrapper};
  record.placement_parent = wrapper;
  record.parent.reset();
  if (record.style) {
    // If the style can't be built, the node keeps its present layout style and the rescue goes on.
    auto built = build_mount_style(*this, *owner, record.kind, *record.style, width, height);
    if (built.ok()) restyle_layout_node(s, child, built.value().layout);
  }
  change_mount(*owner, record);
  add_root(*owner);
}

// Call again with the same node until done. The first call removes the mount and its layout node
// and stores the progress; that call and later ones rescue orphans in batches, and the last one
// settles the remaining child mounts. A node without a mount is answered as done, not as failed.
StepAnswer CoreLayoutDriver::unmount(CoreId node) {
  if (!unmounting_ || unmounting_->node != node) {
    unmounting_.reset();
    const MountRecord* found = find_mount(node);
    if (!found) return {false, true};
    // The record is copied because remove_mount() drops the original; the steps after it read the
    // copy.
    UnmountProgress progress{node, *found, {}, 0};
    if (tables_) {
      if (found->parent) {
        mark_owning_table_pending(*found->parent);
        TableRegistry& r = table_registry();
        if (auto it = r.structural_children.find(*found->parent);
            it != r.structural_children.end())
          std::erase(it->second, node);
      }
      mark_owning_table_pending(node);
      TableRegistry& r = table_registry();
      // Erased after the mark above, so that no pending entry stays behind under the removed
      // node's own id.
      r.pending_tables.erase(node);
      r.parts_to_restyle.erase(node);
      r.structural_children.erase(node);
      r.part_placements.erase(node);
      r.cell_spans.erase(node);
    }
    if (found->parent && find_mount(*found->parent)) {
      auto siblings = child_key_list_mut(*found->parent);
      std::erase(*siblings.value(), node);
    }
    staging_.erase(node);
    remove_run_children(node);
    if (inline_typography_ && inline_typography_->lines_ids.contains(node)) {
      save_inline_maps();
      inline_typography_->lines_ids.erase(node);
    }
    forget_runs(node);
    if (buttons_.contains(node)) {
      // The save comes before the erase, so the saved state still has this button.
      if (in_turn_) saved_buttons_.save(buttons_);
      buttons_.erase(node);
    }
    remove_mount(node);
    LayoutStore& s = store();
    if (progress.record.layout) {
      // The children are collected while the node still exists, as its child list goes with it.
      // Anonymous boxes belong to no mount and are left out.
      for (NodeKey child : s.table.live(*progress.record.layout).children)
        if (!child.is_anonymous()) progress.children.push_back(child);
      remove_node(s, *progress.record.layout);
      while (!finish_removal_step(s)) {
      }
    }
    // A mount placed as a root has a wrapper of its own, which must go as well.
    if (progress.record.side && progress.record.side->root_request) {
      remove_node(s, progress.record.side->wrapper);
      while (!finish_removal_step(s)) {
      }
    }
    unmounting_ = std::move(progress);
  }
  UnmountProgress& progress = *unmounting_;
  const std::size_t end = std::min(progress.children.size(), progress.cursor + kOrphansPerCall);
  for (; progress.cursor < end; ++progress.cursor) rescue_orphan(progress.children[progress.cursor]);
  if (progress.cursor < progress.children.size()) return {false, false};

  // Copied before the reset, which destroys the progress that holds the list.
  const std::vector<CoreId> pending = progress.record.children;
  unmounting_.reset();
  for (CoreId child : pending) {
    const MountRecord* m = find_mount(child);
    // Mounts rescued above have no parent link any more, so they are skipped here.
    if (!m || m->parent != node) continue;
    if (m->detached) {
      if (realize_mount(child, std::nullopt) != CoreStatus::Success) return {true, false};
    } else {
      // Modal content already hangs under a wrapper of its own; it keeps
      // no link to the mount that is gone.
      MountRecord record = *m;
      record.parent.reset();
      change_mount(child, record);
    }
  }
  return {false, true};
}

}  // namespace telso
