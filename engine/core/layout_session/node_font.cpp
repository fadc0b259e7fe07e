/*
 * Keeps a node's stored font word in step with what the font hook was told. A mount creates the
 * node first, since the source is asked by slot index, and then sends the answer through
 * set_node_font_word, so a new node passes the same checks as a later change.
 */
#include "engine/core/layout_session/node_font.h"

#include <utility>

#include "engine/core/store/store_internal.h"

namespace telso {

CoreStatus set_node_font_word(CoreCallContext& ctx, CoreId node, std::uint32_t word) {
  if (const CoreStatus s = enter(ctx); !is_success(s)) return s;
  CoreStoreParts& store = store_of(ctx);
  const NodeRecord* record = live_node(store, node);
  if (!record) return settle(ctx, CoreStatus::StaleSlot);
  if (record->font_word == word) return CoreStatus::Success;
  if (computed_of(*record).text_scale_dependent != 0) {
    FontHook* hook = ctx.core.seam.font_hook.get();
    if (!hook) return settle(ctx, CoreStatus::InvalidPlan);
    // The hook is told before the record is edited, so its refusal leaves the old word stored and
    // a later call with the same word tries again.
    const CoreStatus told = hook->text_scale_changed(node.index, word);
    if (!is_success(told)) return settle(ctx, told);
  }
  // The write goes through the record the journal hands back, not through the const pointer read
  // above.
  auto edited = journal_node_for_write(store, node);
  if (!edited.ok()) return settle(ctx, edited.error());
  (*edited)->font_word = word;
  return CoreStatus::Success;
}

support::Result<CoreId, CoreStatus> mount_node_layout(CoreCallContext& ctx, NodeMountArgs args) {
  auto mounted = create_mounted_node(ctx, args.text, args.parent, args.kind, args.extra_a,
                                     args.extra_b, std::move(args.style), args.anchor);
  if (!mounted.ok()) return support::Err{mounted.error()};
  const CoreId node = *mounted;
  FontHook* hook = ctx.core.seam.font_hook.get();
  // Without a hook, or with a hook that has no source, the node keeps the word it was created
  // with.
  if (FontSource* source = hook ? hook->font_source() : nullptr) {
    const std::uint32_t word = source->font_word(node.index, 0);
    if (const CoreStatus s = set_node_font_word(ctx, node, word); !is_success(s))
      return support::Err{s};
  }
  return node;
}

}  // namespace telso
