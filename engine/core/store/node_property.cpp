/*
 * Routes a property literal to the store write that its descriptor's class calls for: style
 * entries, text, small integers, element types or a resolved value queued as a pending write.
 * set_node_property dispatches, and the helpers convert the literal, check its kind and settle the
 * statuses they produce in ctx. An absent literal clears the property where the class allows it.
 * Value columns take a separate path that edits the node record directly.
 */
#include "engine/core/store/node_property.h"

#include <bit>

#include "engine/core/node_kinds.h"
#include "engine/core/store/node_directory.h"
#include "engine/core/store/node_style.h"
#include "engine/core/store/store_internal.h"
#include "engine/core/style_ir/style_value_kinds.h"

namespace telso {
namespace {

using Kind = PropertyLiteral::Kind;

// Small widens to a double, so 3 and 3.0 give the same style number. Absent gives no literal,
// which border_side turns into a removal.
std::optional<StyleLiteral> style_literal_of(const PropertyLiteral& literal) {
  switch (literal.kind) {
    case Kind::Text:
      return StyleLiteral::of_text(literal.text);
    case Kind::Flag:
      return StyleLiteral::of_flag(literal.flag);
    case Kind::Number:
      return StyleLiteral::of_number(literal.number);
    case Kind::Small:
      return StyleLiteral::of_number(static_cast<double>(literal.small));
    case Kind::Absent:
      break;
  }
  return std::nullopt;
}

CoreStatus push_checked(CoreCallContext& ctx, PendingWrite write) {
  if (const CoreStatus s = enter(ctx); !is_success(s)) return s;
  return settle(ctx, push_resolved_value(store_of(ctx), std::move(write)));
}

// Key 2 with value 5 packs to 0x200000005: the key from bit 32 up, the value below it.
std::uint64_t resolved_payload(std::uint16_t key, std::uint32_t value) {
  return std::uint64_t{key} << 32 | value;
}

CoreStatus style_property(CoreCallContext& ctx, std::uint16_t key, bool flag, CoreId node,
                          const PropertyLiteral& literal, const TokenResolver* tokens) {
  // An absent literal is passed on as no value, so style_write_of_literal decides what is written
  // for it.
  auto write = style_write_of_literal(key, flag, style_literal_of(literal), tokens, ctx.extension);
  if (!write.ok()) return settle(ctx, write.error());
  return set_node_style_entry(ctx, node, key, write.value());
}

// A border side: its resolved width or style for the driver, then the
// side's own style entry.
CoreStatus border_side(CoreCallContext& ctx, std::uint32_t descriptor, CoreId node,
                       const PropertyLiteral& literal, const TokenResolver* tokens) {
  const std::uint8_t side = descriptor_sub_key(descriptor);
  const bool flag = descriptor_flag(descriptor);
  // -1 is what goes out when there is no width to give: an absent literal or a hairline. The two
  // still differ below, as only the absent one leaves the style write at removal.
  float resolved = -1.0f;
  StyleWrite write{kStyleWriteRemove, 0, {}};
  if (const std::optional<StyleLiteral> parsed_literal = style_literal_of(literal)) {
    const StyleValue value = parse_style_keyword(side, *parsed_literal, tokens);
    switch (static_cast<StyleKind>(value.kind)) {
      case StyleKind::Hairline:
        break;
      case StyleKind::Number:
      case StyleKind::Points:
        resolved = std::bit_cast<float>(value.first);
        break;
      case StyleKind::Length:
        // The integer counts 64ths, so 96 becomes 1.5.
        resolved = static_cast<float>(std::bit_cast<std::int32_t>(value.first)) / 64.0f;
        break;
      case StyleKind::Keyword:
        resolved = static_cast<float>(value.payload);
        break;
      default:
        return settle(ctx, CoreStatus::TypeMismatch);
    }
    write = StyleWrite{static_cast<std::uint16_t>(flag ? 0 : 1), 0, value};
  }
  // The resolved value travels as the float's bit pattern. It is queued first, so a failure here
  // leaves the side's style entry unwritten.
  const CoreStatus pushed = push_checked(
      ctx, {kWriteResolved,
            0,
            {},
            node,
            resolved_payload(descriptor_key(descriptor), std::bit_cast<std::uint32_t>(resolved))});
  if (!is_success(pushed)) return pushed;
  return set_node_style_entry(ctx, node, side, write);
}

// A native view's property: the extension converts the literal for the
// node's view kind.
CoreStatus native_property(CoreCallContext& ctx, std::uint16_t key, CoreId node,
                           const PropertyLiteral& literal) {
  // This check also guarantees that style_literal_of has a value to dereference below; Small and
  // Flag are refused, not converted.
  if (literal.kind != Kind::Text && literal.kind != Kind::Number) {
    return settle(ctx, CoreStatus::TypeMismatch);
  }
  const NativeViewIndex view = node_record_index_2(store_of(ctx), node);
  if (!view.present || ctx.extension == nullptr) return settle(ctx, CoreStatus::MalformedStyle);
  const std::optional<std::uint32_t> answer =
      ctx.extension->convert_native(view.view_kind, key, *style_literal_of(literal));
  if (!answer) return settle(ctx, CoreStatus::MalformedStyle);
  return push_checked(ctx, {kWriteResolved, 0, {}, node, resolved_payload(key, *answer)});
}

// Text content: the node's text (empty when absent), the text/span kind
// switch, and the node's text-content flag in the named directory.
CoreStatus text_content(CoreCallContext& ctx, CoreId node, std::optional<std::string_view> text) {
  if (const CoreStatus s = write_node_text(ctx, node, text.value_or(std::string_view{}));
      !is_success(s)) {
    return s;
  }
  if (const CoreStatus s =
          switch_node_kind(ctx, node, kInlineSpanKind, kTextNodeKind, text.has_value());
      !is_success(s)) {
    return s;
  }
  // Without a live node there is nothing to flag, and set_node_text_flag would go on to make a
  // named entry without checking that itself.
  if (live_node(store_of(ctx), node) == nullptr) return CoreStatus::Success;
  return settle(ctx, set_node_text_flag(store_of(ctx), node, text.has_value()));
}

}  // namespace

// The descriptor's class alone picks the path. Classes 2, 3, 4 and 6 refuse a literal of the wrong
// kind here, before any write, while the others leave that check to their helpers.
CoreStatus set_node_property(CoreCallContext& ctx, std::uint32_t descriptor, CoreId node,
                             const PropertyLiteral& literal, const TokenResolver* tokens) {
  if (const CoreStatus s = enter(ctx); !is_success(s)) return s;
  const bool absent = literal.kind == Kind::Absent;
  const bool text = literal.kind == Kind::Text;
  switch (descriptor_class(descriptor)) {
    case 0:
      return native_property(ctx, descriptor_key(descriptor), node, literal);
    case 1:
      return border_side(ctx, descriptor, node, literal, tokens);
    case 2:
      if (!text && !absent) return settle(ctx, CoreStatus::TypeMismatch);
      return text_content(ctx, node,
                          text ? std::optional<std::string_view>(literal.text) : std::nullopt);
    case 3:
      if (!text && !absent) return settle(ctx, CoreStatus::TypeMismatch);
      return set_text_attribute(3, ctx, node, text ? literal.text : std::string_view{});
    case 4:
      // Bit 32 marks a value as present: 7 is queued as 0x100000007 and 0 as 0x100000000, while
      // absent is a plain 0.
      if (absent) return push_checked(ctx, {kWriteSmallInteger, 0, {}, node, 0});
      if (literal.kind != Kind::Small) return settle(ctx, CoreStatus::TypeMismatch);
      return push_checked(ctx,
                          {kWriteSmallInteger,
                           0,
                           {},
                           node,
                           std::uint64_t{1} << 32 | static_cast<std::uint32_t>(literal.small)});
    case 5:
      return style_property(ctx, descriptor_key(descriptor), descriptor_flag(descriptor), node,
                            literal, tokens);
    case 6: {
      // The sub key is the descriptor's second lowest byte: 0x1234 gives 0x12.
      const auto sub_key = static_cast<std::uint8_t>(descriptor >> 8);
      if (!text && !absent) return settle(ctx, CoreStatus::TypeMismatch);
      const CoreStatus written = absent ? set_element_type_plain(ctx, node, sub_key)
                                        : set_element_type(ctx, node, sub_key, literal.text);
      // With the descriptor's flag set only the element type changes; otherwise the same text also
      // becomes the node's name, and an absent literal removes the name.
      if (!is_success(written) || descriptor_flag(descriptor)) return written;
      return settle(
          ctx, set_node_name(store_of(ctx), node,
                             text ? std::optional<std::string_view>(literal.text) : std::nullopt));
    }
    default:
      // Class 7 is served by the turn body before this handler is called.
      return settle(ctx, CoreStatus::TypeMismatch);
  }
}

CoreStatus set_node_value_column(CoreCallContext& ctx, CoreId node, std::uint16_t key,
                                 std::optional<NodeValueEntry> value) {
  if (const CoreStatus s = enter(ctx); !is_success(s)) return s;
  CoreStoreParts& store = store_of(ctx);
  const NodeRecord* record = live_node(store, node);
  if (record == nullptr) return settle(ctx, CoreStatus::StaleSlot);
  // The stored list is const and may be shared with other holders, so a change comes as a new list
  // and the old one stays as it was.
  std::shared_ptr<const NodeValueList> next =
      with_node_value(record->values, key, std::move(value));
  // The same pointer back means nothing changed, and the node is not journalled.
  if (next == record->values) return CoreStatus::Success;
  auto edited = journal_node_for_write(store, node);
  if (!edited.ok()) return settle(ctx, edited.error());
  edited.value()->values = std::move(next);
  return CoreStatus::Success;
}

}  // namespace telso
