/*
 * Converts slot records to and from a byte section: a four-byte tag, then each record behind its
 * 32-bit length. Both directions take their field layout from layout_schema and check kinds,
 * parents and viewports by the same rules. A parent has to sit at a lower index than its child, so
 * a child is checked against a record already handled. The section holds no record count, so the
 * reader is told how many slots to expect.
 */
#include "engine/core/layout_wire.h"

#include <algorithm>
#include <array>

#include "engine/core/node_kinds.h"
#include "engine/core/style_wire.h"
#include "engine/core/typed_record.h"
#include "engine/core/wire_bytes.h"

namespace telso {
namespace {

constexpr std::uint16_t kLayoutRecordType = 0x4C59;
constexpr std::uint8_t kTagOne[4] = {'L', 'A', 'Y', '1'};
constexpr std::uint8_t kTagTwo[4] = {'L', 'A', 'Y', '2'};

// Version 1 carries the kind as one byte (0 or 1), version 2 as a word.
std::array<RecordField, 5> layout_schema(std::uint16_t version) {
  // The kind takes one byte in version 1, yet the parent stays at offset 4, so only the first
  // field differs between versions.
  const RecordValueKind kind_kind = version == 1 ? RecordValueKind::Flag : RecordValueKind::Int32;
  return {{{1, kind_kind, 0, version == 1 ? 1u : 4u},
           {2, RecordValueKind::Int32, 4, 4},
           {3, RecordValueKind::Int32, 8, 4},
           {4, RecordValueKind::Int32, 12, 4},
           {5, RecordValueKind::Bytes, 16, kAnySize}}};
}

std::array<std::uint8_t, 4> le32(std::uint32_t v) {
  return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
          static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
}

// The dereference needs at least four bytes; the callers pass fields to which the schema gives a
// size of 4.
std::uint32_t le32_of(std::span<const std::uint8_t> b) {
  return *WireCursor(b).u32();
}

}  // namespace

support::Result<std::vector<std::uint8_t>, CoreStatus> encode_layout_section(
    std::span<const LayoutSlotRecord> records) {
  // One kind of 2 or more moves the whole section to version 2: kinds 0, 1 and 5 are then all
  // written as words. An empty list gives version 1 and just the tag.
  const bool wide = std::any_of(records.begin(), records.end(),
                                [](const LayoutSlotRecord& r) { return r.element_kind >= 2; });
  const std::uint16_t version = wide ? 2 : 1;
  const auto schema = layout_schema(version);
  WireWriter w;
  w.append(std::span<const std::uint8_t>(wide ? kTagTwo : kTagOne));
  static const StyleDeclarationTable kEmptyStyle;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const LayoutSlotRecord& r = records[i];
    if (r.element_kind >= kNodeKindCount) return support::Err{CoreStatus::InvalidPlan};
    if (r.has_parent) {
      // Rules out cycles, leaves slot 0 without a possible parent, and makes records[r.parent]
      // below a valid index whose kind has already been range checked.
      if (r.parent >= i || r.parent == kNoParentSlot) return support::Err{CoreStatus::InvalidPlan};
      if (!node_kind_accepts_child(records[r.parent].element_kind, r.element_kind)) {
        return support::Err{CoreStatus::InvalidPlan};
      }
    }
    auto style = write_style_wire(r.style ? *r.style : kEmptyStyle);
    if (!style.ok()) return support::Err{style.error()};
    if (r.viewport_width < 0 || r.viewport_height < 0) return support::Err{CoreStatus::InvalidPlan};
    // The narrowing loses nothing where the byte is used, since version 1 means the kind is 0 or
    // 1.
    const std::uint8_t kind_byte = static_cast<std::uint8_t>(r.element_kind);
    const auto kind_word = le32(r.element_kind);
    const auto parent = le32(r.has_parent ? r.parent : kNoParentSlot);
    const auto width = le32(static_cast<std::uint32_t>(r.viewport_width));
    const auto height = le32(static_cast<std::uint32_t>(r.viewport_height));
    // These values point into the locals above, which therefore have to live until
    // build_typed_record returns.
    const RecordValue values[5] = {
        version == 1 ? RecordValue{RecordValueKind::Flag, 0, {&kind_byte, 1}}
                     : RecordValue{RecordValueKind::Int32, 0, kind_word},
        {RecordValueKind::Int32, 4, parent},
        {RecordValueKind::Int32, 8, width},
        {RecordValueKind::Int32, 12, height},
        {RecordValueKind::Bytes, 16, *style},
    };
    auto record = build_typed_record(kLayoutRecordType, version, schema, values);
    if (!record.ok()) return support::Err{record.error()};
    // The length prefix is a u32, so a longer record could not be framed.
    if (record->size() > UINT32_MAX) return support::Err{CoreStatus::OutOfBounds};
    w.u32(static_cast<std::uint32_t>(record->size()));
    w.append(*record);
  }
  return w.take();
}

support::Result<std::vector<LayoutSlotRecord>, CoreStatus> read_layout_section(
    std::span<const std::uint8_t> section, std::uint32_t slot_count) {
  WireCursor c(section);
  const auto tag = c.bytes(4);
  if (!tag) return support::Err{CoreStatus::InvalidPlan};
  std::uint16_t version = 0;
  if (std::equal(tag->begin(), tag->end(), kTagOne)) {
    version = 1;
  } else if (std::equal(tag->begin(), tag->end(), kTagTwo)) {
    version = 2;
  } else {
    return support::Err{CoreStatus::InvalidPlan};
  }
  const auto schema = layout_schema(version);
  std::vector<LayoutSlotRecord> out;
  for (std::uint32_t i = 0; i < slot_count; ++i) {
    // Running out of bytes here or in the body is an error, so a slot_count larger than the
    // section holds fails.
    const auto length = c.u32();
    if (!length) return support::Err{CoreStatus::MalformedRecord};
    const auto bytes = c.bytes(*length);
    if (!bytes) return support::Err{CoreStatus::MalformedRecord};
    auto fields = read_typed_record(*bytes, kLayoutRecordType, version, schema);
    if (!fields.ok()) return support::Err{fields.error()};
    const auto& f = *fields;
    LayoutSlotRecord r;
    r.element_kind = version == 1 ? f[0][0] : le32_of(f[0]);
    if (r.element_kind >= kNodeKindCount) return support::Err{CoreStatus::InvalidPlan};
    const std::uint32_t parent = le32_of(f[1]);
    r.has_parent = parent != kNoParentSlot;
    r.parent = r.has_parent ? parent : 0;
    // Has to come before out[parent] is read below, since out holds exactly i records at this
    // point.
    if (r.has_parent && parent >= i) return support::Err{CoreStatus::InvalidPlan};
    r.viewport_width = static_cast<std::int32_t>(le32_of(f[2]));
    r.viewport_height = static_cast<std::int32_t>(le32_of(f[3]));
    // A stored word with its top bit set turns negative in the casts above, so 0x80000000 is
    // refused here.
    if (r.viewport_width < 0 || r.viewport_height < 0) return support::Err{CoreStatus::InvalidPlan};
    if (r.has_parent && !node_kind_accepts_child(out[parent].element_kind, r.element_kind)) {
      return support::Err{CoreStatus::InvalidPlan};
    }
    auto style = read_style_wire(f[4]);
    if (!style.ok()) return support::Err{style.error()};
    // The writer stores an empty table for an absent style, so such a slot reads back with a
    // non-null style.
    r.style = std::make_shared<const StyleDeclarationTable>(std::move(style).value());
    out.push_back(std::move(r));
  }
  if (!c.at_end()) return support::Err{CoreStatus::MalformedRecord};
  // The writer chooses LAY2 only for a section with a kind of 2 or more.
  if (version == 2 && std::none_of(out.begin(), out.end(),
                                   [](const LayoutSlotRecord& r) { return r.element_kind >= 2; })) {
    return support::Err{CoreStatus::InvalidPlan};
  }
  return out;
}

}  // namespace telso
