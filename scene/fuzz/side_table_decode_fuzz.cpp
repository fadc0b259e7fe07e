// Side tables decoded from arbitrary bytes: decoding answers a message or
// maps whose rows have their table's size, UTF-8 texts and, for keyframe
// rows, wires that read; it never reads past a buffer.
//
// Input: a table count byte, then per table its id byte (side tables 1..63
// and the text bytes 66; other ids end the input), a 16-bit little-endian
// row count and the rows.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "scene/motion_wire.h"
#include "scene/revision.h"
#include "scene/scene_tables.h"
#include "scene/side_table_decode.h"
#include "support/check.h"
#include "support/unicode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  telso::Revision revision;
  size_t at = 0;
  const uint8_t tables = size > 0 ? data[at++] : 0;
  for (uint8_t i = 0; i < tables && at + 3 <= size; ++i) {
    const uint8_t id = data[at];
    uint16_t count = 0;
    std::memcpy(&count, data + at + 1, 2);
    at += 3;
    if (!(id >= telso::kFirstSideTable && id <= telso::kLastSideTable) && id != 66) break;
    const size_t record = telso::scene_table_shape(id)->record_bytes;
    const size_t bytes = std::min<size_t>(record * count, size - at);
    auto& rows = revision.tables[*telso::scene_table_slot(id)];
    rows.bytes.assign(data + at, data + at + bytes);
    // The count is kept as given: a buffer shorter than its count is read for
    // the records it holds.
    rows.count = count;
    at += bytes;
  }
  auto decoded = telso::decode_side_tables(revision);
  if (!decoded.ok()) {
    support::expect(!decoded.error().empty(), "a refusal has a message");
    return 0;
  }
  for (uint32_t t = telso::kFirstSideTable; t <= telso::kLastSideTable; ++t) {
    for (const auto& [key, row] : decoded->table(t)) {
      support::expect(row.record.size() == telso::scene_table_shape(t)->record_bytes,
                      "a decoded row has its table's size");
      support::expect(support::is_valid_utf8(row.text), "a decoded text is UTF-8");
      if (t == static_cast<uint32_t>(telso::SceneTable::KeyframeAnim))
        support::expect(telso::read_motion_wire(row.text).ok(), "a kept wire reads");
    }
  }
  return 0;
}
