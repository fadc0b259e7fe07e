/*
 * Converts a table of style declarations to and from a compact byte form. The writer emits a
 * 12-byte header, one length-prefixed entry per declaration and then an 8-byte index row per class
 * membership, filling in lengths once they are known. The reader takes the same path in reverse
 * and refuses anything that is not consistent, including rows out of order and an index that
 * disagrees with the entries' flags. Both directions share one table of value kinds, so a change
 * there alters the format on both sides.
 */
#include "engine/core/style_wire.h"

#include <algorithm>
#include <array>
#include <bit>

#include "engine/core/wire_bytes.h"

namespace telso {
namespace {

constexpr std::uint8_t kMagic[4] = {'S', 'I', 'R', '1'};
// The two form marks stand where a value's kind byte would otherwise be. They work only because
// wire kinds 10 and 11 are refused as values, so neither number may be given to a new kind.
constexpr std::uint8_t kFormOne = 11;
constexpr std::uint8_t kFormTwo = 10;
constexpr std::uint8_t kVariantFlag = 0x08;

// How a wire value kind lays out its operands.
enum class Operands : std::uint8_t {
  Invalid,
  None,
  Byte,         // the byte payload
  Half,         // the 16-bit payload
  Word,         // the first word
  Words,        // first and second words
  TaggedWords,  // the byte 1, then first and second words
  HalfWord,     // 16-bit payload, first word
  ByteWord,     // low byte of the second word, first word
  HalfWide,     // 16-bit payload, both words as one 64-bit number
};

struct WireKind {
  std::uint8_t memory_kind = 0;
  Operands operands = Operands::Invalid;
  std::uint8_t byte_limit = 255;  // the reader's bound on a byte operand
};

// Indexed by wire kind; 0, 10, 11 and everything above 33 are refused.
constexpr std::array<WireKind, 34> kWireKinds = [] {
  std::array<WireKind, 34> t{};
  t[1] = {0, Operands::Word};
  t[2] = {3, Operands::Word};
  t[3] = {4, Operands::None};
  t[4] = {5, Operands::Word};
  t[5] = {8, Operands::Byte, 3};
  t[6] = {9, Operands::Byte, 3};
  t[7] = {10, Operands::Byte, 6};
  t[8] = {11, Operands::Byte, 1};
  t[9] = {12, Operands::TaggedWords};
  t[12] = {13, Operands::Half};
  t[13] = {14, Operands::Word};
  t[14] = {15, Operands::Half};
  t[15] = {17, Operands::None};
  t[16] = {22, Operands::Word};
  t[17] = {23, Operands::Word};
  t[18] = {6, Operands::Byte};
  t[19] = {7, Operands::Words};
  t[20] = {19, Operands::Word};
  t[21] = {20, Operands::Word};
  t[22] = {21, Operands::ByteWord};
  t[23] = {24, Operands::Words};
  t[24] = {25, Operands::Words};
  t[25] = {26, Operands::Word};
  t[26] = {28, Operands::Word};
  t[27] = {30, Operands::Words};
  t[28] = {16, Operands::HalfWord};
  t[29] = {29, Operands::Byte};
  t[30] = {1, Operands::Word};
  t[31] = {27, Operands::HalfWide};
  t[32] = {18, Operands::None};
  t[33] = {2, Operands::Words};
  return t;
}();

// The wire kind an in-memory kind is written under: its own, a partner's
// for a few kinds, and kind 1 (an integer) for everything else.
constexpr std::array<std::uint8_t, 256> kWireOf = [] {
  std::array<std::uint8_t, 256> t{};
  t.fill(1);
  for (std::uint8_t w = 1; w < kWireKinds.size(); ++w) {
    // Unset slots carry memory kind 0, so without this test slots 10 and 11 would take over the
    // entry for kind 0, which belongs to wire kind 1.
    if (kWireKinds[w].operands != Operands::Invalid) t[kWireKinds[w].memory_kind] = w;
  }
  t[36] = 33;
  t[61] = 3;
  t[35] = 18;
  t[45] = 6;
  t[47] = 22;
  t[40] = 25;
  t[41] = 25;
  t[51] = 31;
  t[33] = 29;
  return t;
}();

// Only the operands named by the wire kind are written, so other fields of the value are dropped.
// The order in each case must match read_value.
void write_value(WireWriter& w, const StyleValue& v) {
  const std::uint8_t wire = kWireOf[v.kind];
  w.u8(wire);
  switch (kWireKinds[wire].operands) {
    case Operands::None:
    case Operands::Invalid:
      break;
    case Operands::Byte:
      w.u8(v.small);
      break;
    case Operands::Half:
      w.u16(v.payload);
      break;
    case Operands::Word:
      w.u32(v.first);
      break;
    case Operands::Words:
      w.u32(v.first);
      w.u32(v.second);
      break;
    case Operands::TaggedWords:
      w.u8(1);
      w.u32(v.first);
      w.u32(v.second);
      break;
    case Operands::HalfWord:
      w.u16(v.payload);
      w.u32(v.first);
      break;
    case Operands::ByteWord:
      w.u8(static_cast<std::uint8_t>(v.second));
      w.u32(v.first);
      break;
    case Operands::HalfWide:
      w.u16(v.payload);
      // Widening before the shift keeps the high word. With first 5 and second 1 the number is
      // 0x1'0000'0005, which read_value splits again.
      w.u64(static_cast<std::uint64_t>(v.second) << 32 | v.first);
      break;
  }
}

// Returns nothing for an unknown kind, a short input or an operand out of bounds. Fields the kind
// does not carry keep the defaults of StyleValue.
std::optional<StyleValue> read_value(WireCursor& c) {
  const auto wire = c.u8();
  if (!wire || *wire >= kWireKinds.size()) return std::nullopt;
  const WireKind& kind = kWireKinds[*wire];
  StyleValue v;
  v.kind = kind.memory_kind;
  switch (kind.operands) {
    case Operands::Invalid:
      return std::nullopt;
    case Operands::None:
      return v;
    case Operands::Byte: {
      const auto b = c.u8();
      if (!b || *b > kind.byte_limit) return std::nullopt;
      v.small = *b;
      return v;
    }
    case Operands::Half: {
      const auto h = c.u16();
      if (!h) return std::nullopt;
      v.payload = *h;
      return v;
    }
    case Operands::Word: {
      const auto a = c.u32();
      if (!a) return std::nullopt;
      v.first = *a;
      return v;
    }
    // The tag must be exactly 1; after it the layout is that of Words, so the case falls through.
    case Operands::TaggedWords: {
      const auto tag = c.u8();
      if (!tag || *tag != 1) return std::nullopt;
      [[fallthrough]];
    }
    case Operands::Words: {
      const auto a = c.u32();
      const auto b = c.u32();
      if (!a || !b) return std::nullopt;
      v.first = *a;
      v.second = *b;
      return v;
    }
    case Operands::HalfWord: {
      const auto h = c.u16();
      const auto a = c.u32();
      if (!h || !a) return std::nullopt;
      v.payload = *h;
      v.first = *a;
      return v;
    }
    case Operands::ByteWord: {
      const auto b = c.u8();
      const auto a = c.u32();
      if (!b || !a) return std::nullopt;
      v.second = *b;
      v.first = *a;
      return v;
    }
    case Operands::HalfWide: {
      const auto h = c.u16();
      const auto wide = c.u64();
      if (!h || !wide) return std::nullopt;
      v.payload = *h;
      v.first = static_cast<std::uint32_t>(*wide);
      v.second = static_cast<std::uint32_t>(*wide >> 32);
      return v;
    }
  }
  return std::nullopt;
}

// Bits 0 to 2 are the three fixed classes and bit 3 marks a variant. The reader counts these bits
// to learn how many index rows to expect.
std::uint8_t flags_of(const StyleDeclaration& d) {
  return static_cast<std::uint8_t>((d.in_class[0] ? 1 : 0) | (d.in_class[1] ? 2 : 0) |
                                   (d.in_class[2] ? 4 : 0) | (d.has_variant ? kVariantFlag : 0));
}

// The value part of a declaration, which must use up the rest of its body.
bool read_form_and_value(WireCursor& body, StyleDeclaration& d) {
  const auto head = body.peek();
  if (!head) return false;
  // Looks at the first byte without consuming it, because when it is no form mark it is already
  // the value's kind and read_value needs it.
  if (*head == kFormTwo) {
    body.u8();
    const auto number = body.u16();
    // Keeps the number within the positive range of a signed 16-bit integer, so the cast below
    // cannot turn it negative.
    if (!number || *number > 32767) return false;
    d.form = 2;
    d.form_number = static_cast<std::int16_t>(*number);
    // A zero here means form 2 without a value. It cannot be confused with a value, since wire
    // kind 0 is refused.
    if (body.peek() == std::optional<std::uint8_t>(0)) {
      body.u8();
      d.value = StyleValue{};
      return body.at_end();
    }
  } else if (*head == kFormOne) {
    body.u8();
    d.form = 1;
  }
  auto value = read_value(body);
  if (!value) return false;
  d.value = *value;
  return body.at_end();
}

// Compared member by member in declaration order, so (1, 9) sorts before (2, 0). Swapping the
// members would change which tables the reader accepts.
struct SortKey {
  std::uint16_t first;
  std::uint32_t second;
  auto operator<=>(const SortKey&) const = default;
};

}  // namespace

// Writes declarations and index rows in the order the table holds them. Both must already be
// sorted as read_style_wire requires, since nothing is reordered here.
support::Result<std::vector<std::uint8_t>, CoreStatus> write_style_wire(
    const StyleDeclarationTable& table) {
  if (table.declarations.size() > UINT32_MAX) return support::Err{CoreStatus::MalformedStyle};
  WireWriter w;
  w.append(std::span<const std::uint8_t>(kMagic));
  w.u32(static_cast<std::uint32_t>(table.declarations.size()));
  // Holds the place of the body length, patched at offset 8 once the index has been written.
  w.u32(0);
  for (const StyleDeclaration& d : table.declarations) {
    const std::size_t start = w.size();
    w.u16(0);
    w.u16(d.first_sort_key);
    w.u32(d.second_sort_key);
    w.u16(d.property_key);
    w.u8(flags_of(d));
    if (d.has_variant) {
      w.u16(d.variant);
      w.u16(d.variant_companion);
    }
    if (d.form == 2) {
      w.u8(kFormTwo);
      w.u16(static_cast<std::uint16_t>(d.form_number));
      if (d.value.present()) {
        write_value(w, d.value);
      } else {
        w.u8(0);
      }
    } else {
      if (d.form == 1) w.u8(kFormOne);
      write_value(w, d.value);
    }
    // The length leaves out its own two bytes. An entry without variant or form and with a
    // one-word value takes 2 + 9 + 5 = 16 bytes and stores 14.
    w.patch_u16(start, static_cast<std::uint16_t>(w.size() - start - 2));
  }
  for (const StyleIndexEntry& e : table.index) {
    if (e.position > UINT32_MAX) return support::Err{CoreStatus::MalformedStyle};
    w.u32(serialised_index_class(e));
    w.u32(static_cast<std::uint32_t>(e.position));
  }
  const std::size_t total = w.size();
  if (total - 12 > UINT32_MAX) return support::Err{CoreStatus::MalformedStyle};
  w.patch_u32(8, static_cast<std::uint32_t>(total - 12));
  return w.take();
}

// Returns a table only if every check passes; no partial result escapes. The entries are read
// first because their flags determine how large the index must be.
support::Result<StyleDeclarationTable, CoreStatus> read_style_wire(
    std::span<const std::uint8_t> bytes) {
  const auto refused = support::Err{CoreStatus::MalformedStyle};
  WireCursor c(bytes);
  const auto magic = c.bytes(4);
  const auto count = c.u32();
  const auto length = c.u32();
  // The order of these tests matters: the subtraction comes last, when all three header fields are
  // known to be there and the size is therefore at least 12.
  if (!magic || !std::equal(magic->begin(), magic->end(), kMagic) || !count || !length ||
      *length != bytes.size() - 12) {
    return refused;
  }
  if (*count == 0 && bytes.size() != 12) return refused;
  // Each entry takes at least 12 bytes, which bounds the count by the wire.
  if (*count > c.remaining() / 12) return refused;

  StyleDeclarationTable table;
  table.declarations.reserve(*count);
  std::uint64_t memberships = 0;
  std::optional<SortKey> previous;
  for (std::uint32_t i = 0; i < *count; ++i) {
    const auto entry_length = c.u16();
    if (!entry_length) return refused;
    const auto entry = c.bytes(*entry_length);
    // Nine fixed bytes plus at least one for the value. This check is what allows the reads below
    // to be dereferenced without testing each one.
    if (!entry || entry->size() < 10) return refused;
    WireCursor body(*entry);
    StyleDeclaration d;
    d.first_sort_key = *body.u16();
    d.second_sort_key = *body.u32();
    d.property_key = *body.u16();
    const std::uint8_t flags = *body.u8();
    if (flags > 15) return refused;
    d.in_class[0] = flags & 1;
    d.in_class[1] = flags & 2;
    d.in_class[2] = flags & 4;
    d.has_variant = flags & kVariantFlag;
    if (d.has_variant) {
      // A variant adds four bytes, raising the minimum from 10 to 14.
      if (entry->size() < 14) return refused;
      d.variant = *body.u16();
      d.variant_companion = *body.u16();
    }
    if (!read_form_and_value(body, d)) return refused;
    if (!is_success(check_style_declaration(d))) return refused;
    const SortKey key{d.first_sort_key, d.second_sort_key};
    // Equal keys may follow each other; only a step backwards is refused.
    if (previous && key < *previous) return refused;
    previous = key;
    memberships += static_cast<std::uint64_t>(std::popcount(flags));
    table.declarations.push_back(d);
  }
  // Each flag bit accounts for one row of eight bytes, so missing rows and trailing bytes are both
  // caught here.
  if (c.remaining() != memberships * 8) return refused;
  const auto index_bytes = *c.bytes(c.remaining());
  table.index.reserve(memberships);
  std::optional<std::pair<std::uint32_t, std::uint32_t>> last;
  WireCursor ic(index_bytes);
  for (std::uint64_t k = 0; k < memberships; ++k) {
    const std::uint32_t cls = *ic.u32();
    const std::uint32_t number = *ic.u32();
    // Rows name a fixed class as 0 to 2, or a variant as 0x10000 plus its number, so 0x10005
    // becomes class 3 with variant 5.
    if (!(cls < 3 || (cls >= 0x10000 && cls <= 0x1FFFF))) return refused;
    if (number >= *count) return refused;
    const std::pair<std::uint32_t, std::uint32_t> here{cls, number};
    // Rows must strictly increase by class and then by declaration number, which also rules out
    // duplicates.
    if (last && !(*last < here)) return refused;
    last = here;
    if (cls < 3) {
      table.index.push_back({static_cast<std::uint16_t>(cls), 0, number});
    } else {
      table.index.push_back({3, static_cast<std::uint16_t>(cls - 0x10000), number});
    }
  }
  // Looks up every membership the flags claim. As the index has exactly that many rows and none is
  // repeated, finding them all also proves that no row is left over without a matching flag.
  for (std::uint32_t i = 0; i < *count; ++i) {
    const StyleDeclaration& d = table.declarations[i];
    for (std::uint16_t cls = 0; cls < 4; ++cls) {
      const bool member = cls < 3 ? d.in_class[cls] : d.has_variant;
      if (!member) continue;
      const auto found = style_index_contains(index_bytes, cls, d.variant, i);
      if (!found.ok() || *found != IndexSearch::Found) return refused;
    }
  }
  return table;
}

}  // namespace telso
