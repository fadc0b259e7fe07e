/*
 * Keeps a node's style entries in a vector sorted by key and reports how much restyling each write
 * calls for. A parsed literal becomes a StyleWrite in style_write_of_literal,
 * write_node_style_entry checks and stores it, and combine_style_changes folds the answer into
 * what is already pending. FlagIndex follows the keyword of entry 13: note compares old and new
 * entries, and the byte pair it returns is what move needs to update the sets. The border
 * functions derive descriptors and paint data without changing the style.
 */
#include "engine/core/style_ir/node_style_write.h"

#include <algorithm>

#include "engine/core/style_declarations.h"
#include "engine/core/style_ir/style_value_kinds.h"
#include "support/unicode.h"

namespace telso {
namespace {

// The first entry whose key is not below the given one: the match if there is one, otherwise the
// place to insert. It is correct only while the entries stay sorted.
auto lower(std::vector<NodeStyleEntry>& entries, std::uint16_t key) {
  return std::lower_bound(entries.begin(), entries.end(), key,
                          [](const NodeStyleEntry& e, std::uint16_t k) { return e.key < k; });
}

// With the property bit set any low bits pass; without it, 0 and keys beyond kStyleKeyLast are
// refused.
bool valid_key(std::uint16_t key) {
  return (key & kPropertyEntryBit) != 0 || (key >= 1 && key <= kStyleKeyLast);
}

bool plain_length(const StyleWrite& w) {
  return w.mode == 0 && w.value.kind == static_cast<std::uint8_t>(StyleKind::Length);
}

constexpr StyleChangeKind kFull{StyleChangeKind::Full, 0};

}  // namespace

// For modes 0 and 1 the reference plays no part, so two such writes can differ in it and still
// count as the same.
bool same_write(const StyleWrite& a, const StyleWrite& b) {
  if (a.mode != b.mode) return false;
  if (a.mode >= 2 && a.reference != b.reference) return false;
  if (a.value.present() != b.value.present()) return false;
  return !a.value.present() || style_value_equals(a.value, b.value);
}

bool style_entries_equal(const std::vector<NodeStyleEntry>& a,
                         const std::vector<NodeStyleEntry>& b) {
  // The four-iterator form also compares lengths, so a list that is a prefix of the other is not
  // equal to it.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](const NodeStyleEntry& x, const NodeStyleEntry& y) {
                      return x.key == y.key && same_write(x.write, y.write);
                    });
}

// All checks come before the first change, so a refused write leaves the entries as they were.
support::Result<StyleChangeKind, CoreStatus> write_node_style_entry(
    std::vector<NodeStyleEntry>& entries, std::uint16_t key, const StyleWrite& write,
    bool current_node) {
  if (!valid_key(key)) return support::Err{CoreStatus::MalformedStyle};
  // A property entry is checked by the rules of the style key in its low bits.
  const std::uint16_t property = static_cast<std::uint16_t>(key & ~kPropertyEntryBit);
  if (write.mode == 0 || write.mode == 1) {
    if (!compare_literal_kind(property, write.value))
      return support::Err{CoreStatus::MalformedStyle};
  } else if (write.mode == 2) {
    if ((write.reference & kPropertyEntryBit) != 0) return support::Err{CoreStatus::MalformedStyle};
    if (write.value.present() && !compare_literal_kind(property, write.value))
      return support::Err{CoreStatus::MalformedStyle};
  } else if (write.mode != kStyleWriteRemove) {
    return support::Err{CoreStatus::MalformedStyle};
  }

  // This one position serves the erase, the overwrite and the insertion, so nothing may alter the
  // vector in between.
  const auto at = lower(entries, key);
  const bool found = at != entries.end() && at->key == key;
  if (write.mode == kStyleWriteRemove) {
    if (!found) return StyleChangeKind{};
    entries.erase(at);
    return kFull;
  }
  if (found) {
    if (same_write(at->write, write)) return StyleChangeKind{};
    // Must be worked out before the overwrite because it reads the old write. A light change needs
    // a plain length on both sides: key 21 going from one length to another reports bit 4, while a
    // first insertion or a removal is always full.
    const bool light =
        current_node && key >= 19 && key <= 22 && plain_length(write) && plain_length(at->write);
    at->write = write;
    if (light)
      return StyleChangeKind{StyleChangeKind::Light, static_cast<std::uint8_t>(1u << (key - 19))};
    return kFull;
  }
  entries.insert(at, NodeStyleEntry{key, write});
  return kFull;
}

// The order decides the result: the core parser first, then the extension's parser, then the
// removal words, and last the extension's fallback.
support::Result<StyleWrite, CoreStatus> style_write_of_literal(
    StyleKey key, bool flag, const std::optional<StyleLiteral>& literal,
    const TokenResolver* resolver, StyleLiteralExtension* extension) {
  const std::uint16_t mode = flag ? 0 : 1;
  if (literal) {
    StyleValue value = parse_style_keyword(key, *literal, resolver);
    if (!value.present() && extension != nullptr) {
      if (std::optional<StyleValue> own = extension->parse(key, flag, *literal)) value = *own;
    }
    if (value.present()) return StyleWrite{mode, 0, value};
    // Reached only when no parser gave a value, so a key whose parser accepts one of these words
    // keeps it as a value. The match is case-sensitive after trimming.
    if (literal->kind == StyleLiteral::Kind::Text) {
      const std::string_view t = support::trim_white_space(literal->text);
      if (t == "unset" || t == "inherit" || t == "initial")
        return StyleWrite{kStyleWriteRemove, 0, {}};
    }
    if (extension != nullptr && extension->accepts_fallback(key, flag, *literal))
      return StyleWrite{kStyleWriteRemove, 0, {}};
  }
  return support::Err{CoreStatus::MalformedStyle};
}

// None leaves the other side unchanged. Light with bits 1 and light with bits 4 give light with
// bits 5; once either side is full the result is full, though the bits are still merged.
StyleChangeKind combine_style_changes(StyleChangeKind pending, StyleChangeKind change) {
  if (change.kind == StyleChangeKind::None) return pending;
  if (pending.kind == StyleChangeKind::None) return change;
  const bool light =
      pending.kind == StyleChangeKind::Light && change.kind == StyleChangeKind::Light;
  return {light ? StyleChangeKind::Light : StyleChangeKind::Full,
          static_cast<std::uint8_t>(pending.light_bits | change.light_bits)};
}

// The pointer refers into the vector, so an insertion or removal there can invalidate it; null
// means there is no such entry.
const NodeStyleEntry* find_node_style_entry(const std::vector<NodeStyleEntry>& entries,
                                            std::uint16_t key) {
  const auto at =
      std::lower_bound(entries.begin(), entries.end(), key,
                       [](const NodeStyleEntry& e, std::uint16_t k) { return e.key < k; });
  return at != entries.end() && at->key == key ? &*at : nullptr;
}

std::uint8_t FlagIndex::flag_byte(const std::vector<NodeStyleEntry>& entries) {
  const NodeStyleEntry* e = find_node_style_entry(entries, 13);
  if (e == nullptr || e->write.value.kind != static_cast<std::uint8_t>(StyleKind::Keyword))
    return 0;
  return static_cast<std::uint8_t>(e->write.value.payload);
}

std::optional<std::pair<std::uint8_t, std::uint8_t>> FlagIndex::note(
    CoreId node, const std::vector<NodeStyleEntry>& before,
    const std::vector<NodeStyleEntry>& after, std::vector<ChangeRecord>& changes) {
  // A missing entry and a keyword of 0 both read as 0, so going from one to the other records
  // nothing.
  const std::uint8_t old_byte = flag_byte(before);
  const std::uint8_t new_byte = flag_byte(after);
  if (old_byte == new_byte) return std::nullopt;
  changes.push_back({9, node, {}, {}});
  return std::pair{old_byte, new_byte};
}

// Going from 3 to 6 leaves set 0 and inserts into sets 1 and 2; inserting again where the node
// already is has no effect. Bits 6 and 7 have no set and are ignored.
void FlagIndex::move(CoreId node, std::uint8_t before, std::uint8_t after) {
  for (std::size_t bit = 0; bit < sets_.size(); ++bit) {
    const bool was = (before >> bit) & 1;
    const bool is = (after >> bit) & 1;
    if (was && !is) sets_[bit].erase(node.identity_key());
    if (is) sets_[bit].insert(node.identity_key());
  }
}

std::vector<CoreId> FlagIndex::collect(std::uint8_t mask) const {
  // The union goes through a set, so a node found under several bits appears once and the result
  // is ordered by identity key.
  std::set<std::uint64_t> all;
  for (std::size_t bit = 0; bit < sets_.size(); ++bit) {
    if ((mask >> bit) & 1) all.insert(sets_[bit].begin(), sets_[bit].end());
  }
  std::vector<CoreId> out;
  for (std::uint64_t key : all) {
    // The low half of the key fills the first field and the high half the second.
    out.push_back({static_cast<std::uint32_t>(key), static_cast<std::uint32_t>(key >> 32)});
  }
  return out;
}

std::uint32_t make_border_descriptor(std::uint8_t sub_key, bool flag, std::uint16_t key) {
  if (sub_key < 36 || sub_key > 43) return 255;
  // The low byte is 1, the next holds the sub-key with the flag as its top bit, and the upper half
  // holds the key. Sub-key 36 with the flag and key 5 gives 0x0005A401; as the low byte is 1, no
  // descriptor can equal 255.
  const std::uint32_t sub = std::uint32_t{sub_key} | (flag ? 0x80u : 0u);
  return 1u | sub << 8 | std::uint32_t{key} << 16;
}

std::array<float, 4> effective_border_widths(const ComputedStyle& style) {
  std::array<float, 4> widths{};
  for (std::size_t i = 0; i < 4; ++i) {
    const std::uint8_t s = style.border_styles[i];
    widths[i] = s == kBorderStyleNone || s == kBorderStyleHidden ? 0.0f : style.border_widths[i];
  }
  return widths;
}

// An inset side takes its fixed shade even when colours are given. Other sides take the given
// pair, and without one they only set their bit, so a left side adds 8 and its two colours stay 0.
BorderPaintRecord border_paint_record(const ComputedStyle& style,
                                      std::optional<std::array<std::uint32_t, 2>> colours) {
  // Sides in the order top, right, bottom, left; an inset side is shaded
  // light at the top and left and dark at the right and bottom.
  constexpr std::array<std::uint32_t, 4> kInsetShades = {0x9a9a9aff, 0xeeeeeeff, 0xeeeeeeff,
                                                         0x9a9a9aff};
  BorderPaintRecord r;
  r.widths = effective_border_widths(style);
  for (std::size_t i = 0; i < 4; ++i) {
    if (style.border_styles[i] == kBorderStyleInset) {
      r.light[i] = r.dark[i] = kInsetShades[i];
    } else if (colours) {
      r.light[i] = (*colours)[0];
      r.dark[i] = (*colours)[1];
    } else {
      r.current_colour_sides = static_cast<std::uint8_t>(r.current_colour_sides | 1u << i);
    }
  }
  return r;
}

}  // namespace telso
