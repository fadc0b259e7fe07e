// A node's own style entries as contract handlers write them: sorted writes
// by key, the change each write makes (none, a light change of one of the
// four inset lengths, or a full restyle), and the border descriptors and
// border paint that the node writes read.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "engine/core/computed_style.h"
#include "engine/core/core_state.h"
#include "engine/core/core_status.h"
#include "engine/core/style_ir/style_literal.h"
#include "support/result.h"

namespace telso {

inline constexpr std::uint16_t kStyleWriteRemove = 0xFFFF;

// Modes 0 and 1 set the value (1: the descriptor's flag was clear), 2 sets
// it with a reference key (the value may be absent), 0xFFFF removes.
struct StyleWrite {
  std::uint16_t mode = 0;
  std::uint16_t reference = 0;
  StyleValue value;
};

struct NodeStyleEntry {
  std::uint16_t key = 0;
  StyleWrite write;
};

// The same mode, the same reference key (modes 2 and up) and equal values
// (two absent values are equal).
bool same_write(const StyleWrite& a, const StyleWrite& b);
// Entry by entry: the same key and the same write.
bool style_entries_equal(const std::vector<NodeStyleEntry>& a,
                         const std::vector<NodeStyleEntry>& b);

// What a node's pending restyle is: 0 nothing yet, 1 light changes only
// (with their bits), 2 a full restyle.
struct StyleChangeKind {
  enum Kind : std::uint8_t { None = 0, Light = 1, Full = 2 } kind = None;
  std::uint8_t light_bits = 0;  // 1 << (key - 19) for keys 19 to 22
  friend bool operator==(const StyleChangeKind&, const StyleChangeKind&) = default;
};

// Writes one entry, keeping the entries sorted. None when nothing changed
// (an absent entry removed, an equal write again); 29 for a key that is
// neither 1 to 87 nor a property entry, a value the key does not admit, or
// a mode-2 reference key with the property bit. `current_node`: the write is
// to the node the context works on, the only one a light change can be.
support::Result<StyleChangeKind, CoreStatus> write_node_style_entry(
    std::vector<NodeStyleEntry>& entries, std::uint16_t key, const StyleWrite& write,
    bool current_node);

// The plan's own handling of style literals the core parser refuses.
class StyleLiteralExtension {
 public:
  virtual ~StyleLiteralExtension() = default;
  virtual std::optional<StyleValue> parse(StyleKey key, bool flag, const StyleLiteral& literal) = 0;
  virtual bool accepts_fallback(StyleKey key, bool flag, const StyleLiteral& literal) = 0;
  // A native view's property value, for a text or number literal; none
  // refuses it.
  virtual std::optional<std::uint32_t> convert_native(std::uint32_t /*view_kind*/,
                                                      std::uint16_t /*key*/,
                                                      const StyleLiteral& /*literal*/) {
    return std::nullopt;
  }
};

// The write a style property literal makes: a set (mode 1 when the
// descriptor's flag is clear, 0 when it is set) of the parsed value, or the
// extension's; a removal for "unset", "inherit" and "initial" or a fallback
// the extension accepts; 29 otherwise. An absent literal is none.
support::Result<StyleWrite, CoreStatus> style_write_of_literal(
    StyleKey key, bool flag, const std::optional<StyleLiteral>& literal,
    const TokenResolver* resolver, StyleLiteralExtension* extension);

// A pending change and a new one: light bits or-ed, light only while both
// are.
StyleChangeKind combine_style_changes(StyleChangeKind pending, StyleChangeKind change);

const NodeStyleEntry* find_node_style_entry(const std::vector<NodeStyleEntry>& entries,
                                            std::uint16_t key);

// A class-1 (border side) descriptor for sub-keys 36 to 43, else 255.
std::uint32_t make_border_descriptor(std::uint8_t sub_key, bool flag, std::uint16_t key);

// Six ordered sets of nodes, one per bit of a node's flag byte (the keyword
// of its entry 13).
class FlagIndex {
 public:
  // The flag byte of entry 13, 0 when there is none of kind keyword.
  static std::uint8_t flag_byte(const std::vector<NodeStyleEntry>& entries);
  // When the node's flag byte differs between its old and new entries,
  // records a kind-9 change naming it and answers the two bytes.
  static std::optional<std::pair<std::uint8_t, std::uint8_t>> note(
      CoreId node, const std::vector<NodeStyleEntry>& before,
      const std::vector<NodeStyleEntry>& after, std::vector<ChangeRecord>& changes);
  // Leaves the sets of the bits that went clear and joins those that were set.
  void move(CoreId node, std::uint8_t before, std::uint8_t after);
  // The nodes of every set whose bit is in `mask`, each once, in order.
  std::vector<CoreId> collect(std::uint8_t mask) const;

 private:
  std::array<std::set<std::uint64_t>, 6> sets_;
};

// Per side (top, right, bottom, left): the width and the light and dark
// colours, and the sides that take the current text colour (bit per side).
struct BorderPaintRecord {
  std::array<float, 4> widths = {};
  std::array<std::uint32_t, 4> light = {};
  std::array<std::uint32_t, 4> dark = {};
  std::uint8_t current_colour_sides = 0;
  friend bool operator==(const BorderPaintRecord&, const BorderPaintRecord&) = default;
};

// Border style codes the record reads.
inline constexpr std::uint8_t kBorderStyleNone = 0;
inline constexpr std::uint8_t kBorderStyleHidden = 1;
inline constexpr std::uint8_t kBorderStyleInset = 3;

// Each width, 0 when its side's style is none or hidden.
std::array<float, 4> effective_border_widths(const ComputedStyle& style);
// `colours`: the style's border colour, as one RGBA or a light-dark pair
// (none when the style gives none).
BorderPaintRecord border_paint_record(const ComputedStyle& style,
                                      std::optional<std::array<std::uint32_t, 2>> colours);

}  // namespace telso
