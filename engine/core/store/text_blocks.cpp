// The text block around a node: its root, the runs of its text leaves and
// their hand-over to the layout seam.
#include "engine/core/node_kinds.h"
#include "engine/core/store/store_internal.h"

namespace telso {
namespace {

const NodeRecord* live_text_node(const CoreStoreParts& store, CoreId id) {
  const NodeRecord* r = live_node(store, id);
  return r && is_text_kind(r->kind) ? r : nullptr;
}

}  // namespace

// Walks depth first in sibling order, so the runs follow reading order. Each run carries the block
// word passed in for the root, however deep its leaf lies.
CoreStatus collect_text_runs(const CoreStoreParts& store, CoreId node,
                             std::uint32_t root_block_word, std::vector<TextRun>& runs) {
  const NodeRecord* r = live_node(store, node);
  if (!r || !r->first_child.present) return CoreStatus::Success;
  for (NodeLink child = r->first_child; child.present;) {
    const NodeRecord* c = live_node(store, child.id);
    if (!c) return CoreStatus::Success;  // a stale link ends the walk
    // A text kind with children counts as a container: its children are gathered and its own text
    // is not. A childless node adds a run only if it is of kTextNodeKind.
    if (is_text_kind(c->kind) && c->first_child.present) {
      const CoreStatus s = collect_text_runs(store, child.id, root_block_word, runs);
      if (!is_success(s)) return s;
    } else if (c->kind == kTextNodeKind && !c->first_child.present) {
      const std::string_view text = c->text ? text_of(*c->text) : std::string_view();
      runs.push_back(make_text_run(computed_of(*c), text, root_block_word));
    }
    child = c->next;
  }
  return CoreStatus::Success;
}

CoreStatus refresh_text_runs(CoreStoreParts& store, CoreId node, NodeSpec anchor) {
  // A live text anchor takes precedence over the node as the starting point.
  CoreId at = node;
  if (anchor.present && live_text_node(store, anchor.id)) {
    at = anchor.id;
  } else if (!live_text_node(store, node)) {
    return CoreStatus::Success;
  }
  // Climbs to the topmost text node, stopping at a detached one. The record needs no null test
  // because every value of at has already been found live.
  for (const NodeRecord* r = live_node(store, at);
       r->attachment == NodeAttachment::Attached && live_text_node(store, r->parent);
       r = live_node(store, at)) {
    at = r->parent;
  }
  const NodeRecord* root = live_node(store, at);
  // A childless root goes on, with an empty list, only when an anchor was given.
  if (!root || (!root->first_child.present && !anchor.present)) return CoreStatus::Success;
  std::vector<TextRun> runs;
  if (root->first_child.present) {
    const CoreStatus s = collect_text_runs(store, at, run_words(computed_of(*root)).block, runs);
    if (!is_success(s)) return s;
  }
  runs.shrink_to_fit();
  if (store.text_runs_changed) {
    const CoreStatus s = store.text_runs_changed(at, std::move(runs));
    if (!is_success(s)) return s;
  }
  // Reached only once the callback has accepted the runs, or when none is installed; a refusal
  // leaves the flag as it was.
  store.text_changed = true;
  return CoreStatus::Success;
}

}  // namespace telso
