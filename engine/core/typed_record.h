// The core's typed record codec: a header, a directory of typed fields and a
// zero-filled data area, read back only when it matches its schema exactly.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "engine/core/core_status.h"
#include "support/result.h"

namespace telso {

enum class RecordValueKind : std::uint8_t {
  Flag = 1,   // one byte, 0 or 1
  Int32 = 2,  // four bytes
  Int64 = 3,  // eight bytes
  Bytes = 4,
  Text = 5,  // UTF-8
  Absent = 6,
};

inline constexpr std::uint32_t kAnySize = 0xFFFFFFFF;

struct RecordField {
  std::uint16_t id = 0;
  RecordValueKind kind = RecordValueKind::Absent;
  std::uint32_t offset = 0;
  std::uint32_t max_size = kAnySize;
};

struct RecordValue {
  RecordValueKind kind = RecordValueKind::Absent;
  std::uint32_t offset = 0;
  std::span<const std::uint8_t> bytes;
};

// One value per schema field, in schema order; 28 for a value that does not
// fit its field.
support::Result<std::vector<std::uint8_t>, CoreStatus> build_typed_record(
    std::uint16_t type, std::uint16_t version, std::span<const RecordField> schema,
    std::span<const RecordValue> values);

// The value bytes of every field, in schema order, viewing `record`; 28 for
// anything the builder would not have written.
support::Result<std::vector<std::span<const std::uint8_t>>, CoreStatus> read_typed_record(
    std::span<const std::uint8_t> record, std::uint16_t type, std::uint16_t version,
    std::span<const RecordField> schema);

}  // namespace telso
