/*
 * Builds and reads back records made of a 12-byte header, one 12-byte directory entry per schema
 * field and a data area. Both directions run the same schema check, compute the same header size
 * and pass each value through value_fits with the end of the value before it, so values follow
 * schema order and cannot overlap. Offsets count from the start of the data area, not of the
 * record. The reader copies no value bytes, so the record must outlive the spans it returns.
 */
#include "engine/core/typed_record.h"

#include <algorithm>

#include "engine/core/wire_bytes.h"
#include "support/unicode.h"

namespace telso {
namespace {

constexpr std::size_t kHeaderBytes = 12;
constexpr std::size_t kDirectoryEntryBytes = 12;

// Rounds the end of the directory up to a multiple of 8, so a value aligned within the data area
// is equally aligned within the record. One field gives 12 + 12 = 24, already a multiple; two give
// 36, rounded up to 40 with four padding bytes.
std::size_t header_end(std::size_t fields) {
  const std::size_t end = kHeaderBytes + kDirectoryEntryBytes * fields;
  return (end + 7) / 8 * 8;
}

// kAnySize here means that the kind has no fixed size, as for Bytes and Text; value_fits then
// skips the exact-size and alignment checks.
std::uint32_t fixed_size(RecordValueKind kind) {
  switch (kind) {
    case RecordValueKind::Flag:
      return 1;
    case RecordValueKind::Int32:
      return 4;
    case RecordValueKind::Int64:
      return 8;
    case RecordValueKind::Absent:
      return 0;
    default:
      return kAnySize;
  }
}

// Ids must rise strictly, which also rules out duplicates, and the count must fit the header's
// 16-bit field. An empty schema passes.
bool schema_valid(std::span<const RecordField> schema) {
  if (schema.size() >= 65536) return false;
  for (std::size_t i = 1; i < schema.size(); ++i) {
    if (schema[i].id <= schema[i - 1].id) return false;
  }
  return true;
}

// The size and alignment rule of a value of `kind` at `offset`.
bool value_fits(const RecordField& field, RecordValueKind kind, std::uint64_t offset,
                std::uint64_t size, std::uint64_t previous_end) {
  if (kind != field.kind) return false;
  if (field.max_size != kAnySize && size > field.max_size) return false;
  const std::uint32_t fixed = fixed_size(kind);
  if (fixed != kAnySize) {
    if (size != fixed) return false;
    // Fixed-size numbers must sit at a multiple of their own size: an Int64 at offset 12 is
    // refused, at 16 accepted. The test for more than 1 also keeps an Absent value, of size 0,
    // from dividing by zero.
    if (fixed > 1 && offset % fixed != 0) return false;
  }
  return offset >= previous_end;
}

bool all_zero(std::span<const std::uint8_t> bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

}  // namespace

support::Result<std::vector<std::uint8_t>, CoreStatus> build_typed_record(
    std::uint16_t type, std::uint16_t version, std::span<const RecordField> schema,
    std::span<const RecordValue> values) {
  const auto refused = support::Err{CoreStatus::MalformedRecord};
  if (!schema_valid(schema) || values.size() != schema.size()) return refused;
  std::uint64_t end = 0;
  for (std::size_t i = 0; i < schema.size(); ++i) {
    const RecordValue& v = values[i];
    if (!value_fits(schema[i], v.kind, v.offset, v.bytes.size(), end)) return refused;
    end = std::uint64_t{v.offset} + v.bytes.size();
  }
  // Offsets are 32-bit, but offset plus size may go beyond that, hence the 64-bit sum; the total
  // has to fit the header's 32-bit data size.
  if (end >= (std::uint64_t{1} << 32)) return refused;
  const std::size_t data_start = header_end(schema.size());
  WireWriter w;
  w.u16(type);
  w.u16(version);
  w.u16(static_cast<std::uint16_t>(schema.size()));
  w.u16(0);
  w.u32(static_cast<std::uint32_t>(end));
  for (std::size_t i = 0; i < schema.size(); ++i) {
    w.u16(schema[i].id);
    w.u8(static_cast<std::uint8_t>(values[i].kind));
    w.u8(0);
    w.u32(values[i].offset);
    w.u32(static_cast<std::uint32_t>(values[i].bytes.size()));
  }
  std::vector<std::uint8_t> out = w.take();
  // The zero fill covers both the padding after the directory and the gaps between values, which
  // the reader requires to be zero.
  out.resize(data_start + end, 0);
  for (const RecordValue& v : values) {
    std::copy(v.bytes.begin(), v.bytes.end(), out.begin() + data_start + v.offset);
  }
  return out;
}

support::Result<std::vector<std::span<const std::uint8_t>>, CoreStatus> read_typed_record(
    std::span<const std::uint8_t> record, std::uint16_t type, std::uint16_t version,
    std::span<const RecordField> schema) {
  const auto refused = support::Err{CoreStatus::MalformedRecord};
  if (!schema_valid(schema)) return refused;
  const std::size_t data_start = header_end(schema.size());
  if (record.size() < data_start) return refused;
  WireCursor c(record);
  // The cursor results are dereferenced unchecked here and in the loop: the size test above
  // guarantees a header and one directory entry per schema field.
  const std::uint16_t got_type = *c.u16();
  const std::uint16_t got_version = *c.u16();
  const std::uint16_t got_count = *c.u16();
  if (got_type != type || got_version != version || got_count != schema.size()) return refused;
  if (*c.u16() != 0) return refused;
  const std::uint32_t data_size = *c.u32();
  if (data_size != record.size() - data_start) return refused;
  const std::size_t directory_end = kHeaderBytes + kDirectoryEntryBytes * schema.size();
  if (!all_zero(record.subspan(directory_end, data_start - directory_end))) return refused;
  const auto data = record.subspan(data_start);
  std::vector<std::span<const std::uint8_t>> out;
  out.reserve(schema.size());
  std::uint64_t end = 0;
  for (const RecordField& field : schema) {
    const std::uint16_t id = *c.u16();
    const auto kind = static_cast<RecordValueKind>(*c.u8());
    const std::uint8_t zero = *c.u8();
    const std::uint32_t offset = *c.u32();
    const std::uint32_t size = *c.u32();
    if (id != field.id || kind != field.kind || zero != 0 || offset != field.offset) return refused;
    if (!value_fits(field, kind, offset, size, end)) return refused;
    const std::uint64_t value_end = std::uint64_t{offset} + size;
    if (value_end > data.size()) return refused;
    // value_fits has shown that offset is not below end, and the test above that the value lies
    // inside the data, so neither the subtraction nor the subspan can go out of range.
    if (!all_zero(data.subspan(end, offset - end))) return refused;
    const auto value = data.subspan(offset, size);
    // A Flag has passed the exact-size check, so its first byte exists.
    if (kind == RecordValueKind::Flag && value[0] > 1) return refused;
    if (kind == RecordValueKind::Text && !support::is_valid_utf8(as_text(value))) return refused;
    out.push_back(value);
    end = value_end;
  }
  // Bytes after the last value are refused, even zeros; with an empty schema the data area must be
  // empty.
  if (end != data.size()) return refused;
  return out;
}

}  // namespace telso
