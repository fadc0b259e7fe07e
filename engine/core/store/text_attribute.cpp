// The text-valued attributes of a node: its text, its element type and its
// accessibility role.
#include "engine/core/node_role.h"
#include "engine/core/store/store_internal.h"
#include "support/unicode.h"

namespace telso {
namespace {

constexpr std::uint8_t kRoleSubKind = 6;

// The role write of publication: the present flag in bit 8, the role below.
CoreStatus record_role(CoreCallContext& ctx, CoreId node, std::optional<std::uint8_t> role) {
  if (const CoreStatus s = enter(ctx); !is_success(s)) return s;
  // Bit 8 keeps role 0 apart from no role: role 5 gives 0x105, role 0 gives 0x100 and an absent
  // role gives 0.
  const std::uint64_t payload = role ? (0x100u | *role) : 0;
  return settle(ctx, push_resolved_value(store_of(ctx), {kWriteRole, 0, {}, node, payload}));
}

// Sends the role text first and its parsed number second. A blank text clears both, while a text
// that parse_role finds no role in is still interned and written, with an absent number after it.
CoreStatus set_role(CoreCallContext& ctx, CoreId node, std::string_view text) {
  const bool blank = support::trim_white_space(text).empty();
  const std::optional<std::uint8_t> role = blank ? std::nullopt : parse_role(text);
  if (const CoreStatus s = enter(ctx); !is_success(s)) return s;
  CoreStoreParts& store = store_of(ctx);
  std::optional<TextRef> kept;
  if (!blank) {
    auto interned = intern_node_text(store, text);
    if (!interned.ok()) return settle(ctx, interned.error());
    kept = std::move(interned).value();
  }
  const CoreStatus written =
      push_resolved_value(store, {kWriteElementType, kRoleSubKind, std::move(kept), node, 0});
  // A failed text write ends the call here, so no number is recorded without its text.
  if (!is_success(written)) return settle(ctx, written);
  return record_role(ctx, node, role);
}

}  // namespace

CoreStatus set_text_attribute(std::uint16_t attribute, CoreCallContext& ctx, CoreId node,
                              std::string_view text) {
  // The low byte picks the attribute. The high byte matters only for 6: 0x0206 passes 2 to
  // set_element_type, whereas 0x0202 writes the node text just as 2 does.
  switch (attribute & 0xFF) {
    case 2:
      return write_node_text(ctx, node, text);
    case 3:
      return set_role(ctx, node, text);
    case 6:
      return set_element_type(ctx, node, static_cast<std::uint8_t>(attribute >> 8), text);
    default:
      return CoreStatus::TypeMismatch;
  }
}

}  // namespace telso
