// Reading and writing a revision's buffers: whole records of a table, texts
// and id runs checked against their buffers before use, the size test, the
// set of tables a revision touches, and a writer that keeps the limits of
// the format.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "scene/records.h"
#include "scene/revision.h"
#include "scene/scene_tables.h"
#include "support/result.h"

namespace telso {

inline constexpr const char* kOutsideArenaMessage =
    "a record points outside its revision's arena; republish whole";
inline constexpr const char* kNotUtf8Message = "a string is not UTF-8";
inline constexpr const char* kTableTooLargeMessage =
    "a revision table exceeds u32; split the screen";

// A little-endian word of a record; records are copied, never aliased.
template <typename T>
T load_field(const std::uint8_t* at) {
  T value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

// The rows of one table as whole records: a buffer shorter than its row
// count says yields only the records it holds.
struct TableRows {
  const std::uint8_t* bytes = nullptr;
  std::size_t count = 0;
  std::size_t size = 1;
  const std::uint8_t* row(std::size_t i) const { return bytes + i * size; }
  std::size_t byte_size() const { return count * size; }
};

// `id` must name a table (0..66 or 71).
TableRows revision_rows(const Revision& revision, std::uint32_t id);

// The arena bytes a text pair names, as an owned UTF-8 string.
support::Result<std::string, std::string> read_text_pair(const TableRows& arena,
                                                         std::uint32_t offset, std::uint32_t count);

// The ids of a run of table 64.
support::Result<std::vector<std::uint32_t>, std::string> read_id_run(const TableRows& ids,
                                                                     std::uint32_t offset,
                                                                     std::uint32_t count);

// The sum over all 68 tables of row count times record size.
std::size_t revision_byte_size(const Revision& revision);

// A change whose only bytes are its id list: it can restate the roots and
// nothing else.
bool carries_only_id_list(const Revision& revision);

// The `tables` word: bit 0 for node records, bit t for side table t's rows,
// and each removal's table (63 and up setting bit 63).
std::uint64_t touched_tables(const Revision& revision);

// Lays a revision out the way a publisher does: the roots first in table 64,
// each node's children run after them in node-record order, each text
// appended to the arena. Refuses what would not fit the format's u32 fields.
class RevisionWriter {
 public:
  // Session, revision, base, generation and whole are the caller's; the
  // writer fills roots and tables.
  explicit RevisionWriter(const RevisionHeader& header);

  // Called once, before any node.
  support::Status<std::string> roots(std::span<const std::uint32_t> ids);
  // The record's children fields are set from `children`.
  support::Status<std::string> node(scene_row::Node record,
                                    std::span<const std::uint32_t> children);
  // A side-table row; where the table carries a text the record's pair is
  // pointed at `text` appended to the arena.
  template <typename Record>
  support::Status<std::string> row(SceneTable table, Record record, std::string_view text = {}) {
    return row_bytes(static_cast<std::uint32_t>(table), &record, sizeof record, text);
  }
  // The same for a record given as its bytes, which must be the table's
  // record size.
  support::Status<std::string> row_bytes(std::uint32_t table, const void* record, std::size_t size,
                                         std::string_view text);
  void removal(std::uint64_t key, std::uint32_t table);

  // The revision with its header's roots and tables filled in.
  Revision finish() &&;

 private:
  support::Result<scene_row::TextPair, std::string> text(std::string_view bytes);
  void append(std::uint32_t table, const void* bytes, std::size_t size, std::uint32_t rows);

  Revision revision_;
  bool roots_written_ = false;
};

}  // namespace telso
