// A node's font word, and the mount that asks the font hook's source for it.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "engine/core/core_state.h"
#include "engine/core/store/core_store.h"
#include "support/result.h"

namespace telso {

// Sets a live node's font word, with the sticky status and phase rule of the
// contract handlers: 31 for a node that is not live, nothing for the same
// word; a node whose style depends on the text scale first tells the font
// hook (27 without one) and answers its refusal. The node record is
// journalled before the word changes.
CoreStatus set_node_font_word(CoreCallContext& ctx, CoreId node, std::uint32_t word);

// What a mount makes: the node's text, its parent and the child it goes
// before (none: the end), its kind, two extra words and its declarations.
struct NodeMountArgs {
  std::string_view text;
  NodeSpec parent;
  std::uint32_t kind = 0;
  std::uint32_t extra_a = 0;
  std::uint32_t extra_b = 0;
  std::shared_ptr<const StyleDeclarationTable> style;
  NodeSpec anchor;
};

// Mounts the node in the store; then, when the seam's font hook carries a
// font source, gives the new node the word the source answers for it.
support::Result<CoreId, CoreStatus> mount_node_layout(CoreCallContext& ctx, NodeMountArgs args);

}  // namespace telso
