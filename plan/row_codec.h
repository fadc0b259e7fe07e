// Reading and writing one table row field by field, in image order.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "plan/reader.h"
#include "plan/tables.h"

namespace telso {

// Reads a row with sticky reads; a bool or ranged byte out of range records
// UnknownEnum and stores 0, and the row is still complete.
class RowDecoder {
 public:
  // Holds the reader by reference and the table name as a view, so both must outlive the decoder.
  RowDecoder(TableReader& reader, std::string_view table) : r_(reader), table_(table) {}

  // Field names are used only by the reads that can fail a range test, and the last argument only
  // by Enum; the others take them to keep one signature for all visits.
  void U8(const char*, uint8_t& f, int) { f = r_.sticky_u8(); }
  void U16(const char*, uint16_t& f, int) { f = r_.sticky_u16(); }
  void U32(const char*, uint32_t& f, int) { f = r_.sticky_u32(); }
  void Bool(const char* name, bool& f, int) { f = ranged(name, 1) != 0; }
  void Enum(const char* name, uint8_t& f, int max) { f = ranged(name, max); }
  void Text(const char*, uint32_t& f, int) { f = r_.sticky_u32(); }
  void Ref(const char*, uint32_t& f, TableId) { f = r_.sticky_u32(); }
  void OptRef(const char*, std::optional<uint32_t>& f, TableId) {
    // All bits set stands for no reference, so that value can't be stored as a row index.
    uint32_t v = r_.sticky_u32();
    f = v == 0xFFFFFFFFu ? std::nullopt : std::optional<uint32_t>(v);
  }
  void Range(const char*, RowRange& f, TableId) {
    f.start = r_.sticky_u32();
    f.count = r_.sticky_u32();
  }
  void Code(const char*, CodeRange& f, int) {
    f.offset = r_.sticky_u32();
    f.length = r_.sticky_u32();
  }
  void Data(const char*, DataRange& f, int) {
    f.offset = r_.sticky_u32();
    f.length = r_.sticky_u32();
  }

 private:
  uint8_t ranged(const char* name, int max) {
    uint8_t v = r_.sticky_u8();
    // The limit is inclusive: with max 2, a byte of 2 passes while 3 is recorded and read as 0.
    // The byte is consumed either way, so the fields after it stay aligned.
    if (v > max) {
      r_.sticky_fail(PlanError::UnknownEnum{table_, name, v});
      return 0;
    }
    return v;
  }

  TableReader& r_;
  std::string_view table_;
};

// Writes a row in image form.
class RowEncoder {
 public:
  explicit RowEncoder(std::vector<uint8_t>& out) : out_(out) {}

  void U8(const char*, uint8_t f, int) { put(f, 1); }
  void U16(const char*, uint16_t f, int) { put(f, 2); }
  void U32(const char*, uint32_t f, int) { put(f, 4); }
  void Bool(const char*, bool f, int) { put(f ? 1 : 0, 1); }
  void Enum(const char*, uint8_t f, int) { put(f, 1); }
  void Text(const char*, uint32_t f, int) { put(f, 4); }
  void Ref(const char*, uint32_t f, TableId) { put(f, 4); }
  void OptRef(const char*, const std::optional<uint32_t>& f, TableId) {
    // Writes the same marker that RowDecoder::OptRef reads back as none.
    put(f.value_or(0xFFFFFFFFu), 4);
  }
  void Range(const char*, RowRange f, TableId) {
    put(f.start, 4);
    put(f.count, 4);
  }
  void Code(const char*, CodeRange f, int) {
    put(f.offset, 4);
    put(f.length, 4);
  }
  void Data(const char*, DataRange f, int) {
    put(f.offset, 4);
    put(f.length, 4);
  }

 private:
  // Appends the low `width` bytes, lowest first: 0x1234 at width 2 becomes 0x34, 0x12, whatever
  // the machine's own byte order.
  void put(uint64_t v, int width) {
    for (int i = 0; i < width; ++i) out_.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  std::vector<uint8_t>& out_;
};

template <class Row>
void encode_row(const Row& row, std::vector<uint8_t>& out) {
  // visit_fields drives the encoder, so the bytes follow its visiting order and land after
  // whatever `out` already holds.
  visit_fields(row, RowEncoder(out));
}

}  // namespace telso
