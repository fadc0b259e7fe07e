/*
 * Turns the raw table buffers of a revision into bounds-checked rows, texts and id runs, and
 * builds such buffers from records. Reading starts with revision_rows, whose count is already cut
 * to what the buffer holds; offsets taken from records are then checked against that count. The
 * writer keeps the roots and the nodes' children in one id list, so the roots must go in before
 * the first node. The header's set of touched tables is computed last, in finish, when the rows
 * and removals are in.
 */
#include "scene/revision_io.h"

#include <algorithm>
#include <limits>

#include "support/check.h"
#include "support/unicode.h"

namespace telso {
namespace {

using Failure = support::Err<std::string>;

constexpr std::uint32_t kIdList = static_cast<std::uint32_t>(SceneTable::IdList);
constexpr std::uint32_t kRemovals = static_cast<std::uint32_t>(SceneTable::Removals);
constexpr std::uint32_t kTextBytes = static_cast<std::uint32_t>(SceneTable::TextBytes);
constexpr std::uint32_t kPairs = static_cast<std::uint32_t>(SceneTable::Pairs);

bool fits_u32(std::size_t n) {
  return n <= std::numeric_limits<std::uint32_t>::max();
}

}  // namespace

// The result borrows the revision's buffer and holds while that buffer is unchanged. A row count
// of 3 over 10 bytes of 4-byte records gives min(3, 10 / 4) = 2 rows, so a partial last record is
// left out.
TableRows revision_rows(const Revision& revision, std::uint32_t id) {
  const auto slot = scene_table_slot(id);
  support::expect(slot.has_value(), "a revision table id");
  const Revision::Rows& rows = revision.tables[*slot];
  const std::size_t size = scene_table_shape(id)->record_bytes;
  const std::size_t count = std::min<std::size_t>(rows.count, rows.bytes.size() / size);
  return {rows.bytes.data(), count, size};
}

support::Result<std::string, std::string> read_text_pair(const TableRows& arena,
                                                         std::uint32_t offset,
                                                         std::uint32_t count) {
  // Added in 64 bits: in 32 bits, offset 4294967295 with count 1 would wrap to 0 and pass. An
  // empty text may start right at the arena's end.
  if (std::uint64_t{offset} + count > arena.count)
    return Failure{std::string(kOutsideArenaMessage)};
  std::string text(reinterpret_cast<const char*>(arena.bytes) + offset, count);
  if (!support::is_valid_utf8(text)) return Failure{std::string(kNotUtf8Message)};
  return text;
}

support::Result<std::vector<std::uint32_t>, std::string> read_id_run(const TableRows& ids,
                                                                     std::uint32_t offset,
                                                                     std::uint32_t count) {
  // Offset and count are in ids, not bytes. Checking before the vector is sized keeps a bad count
  // from asking for billions of ids.
  if (std::uint64_t{offset} + count > ids.count) return Failure{std::string(kOutsideArenaMessage)};
  std::vector<std::uint32_t> out(count);
  for (std::uint32_t i = 0; i < count; ++i) out[i] = load_field<std::uint32_t>(ids.row(offset + i));
  return out;
}

std::size_t revision_byte_size(const Revision& revision) {
  std::size_t total = revision_rows(revision, kPairs).byte_size();
  for (std::uint32_t id = 0; id <= kTextBytes; ++id)
    total += revision_rows(revision, id).byte_size();
  return total;
}

// Holds when the other tables have no whole record, which includes a revision with no bytes at
// all, since 0 equals 0.
bool carries_only_id_list(const Revision& revision) {
  return revision_byte_size(revision) == revision_rows(revision, kIdList).byte_size();
}

std::uint64_t touched_tables(const Revision& revision) {
  std::uint64_t tables = 0;
  // Rows in tables 1 and 5 give 2 + 32 = 34. The id list lies above this range, so a change that
  // only restates the roots gives 0.
  for (std::uint32_t id = 0; id <= kLastSideTable; ++id)
    if (revision_rows(revision, id).count != 0) tables |= std::uint64_t{1} << id;
  const TableRows removals = revision_rows(revision, kRemovals);
  for (std::size_t i = 0; i < removals.count; ++i) {
    const auto table =
        load_field<std::uint32_t>(removals.row(i) + offsetof(scene_row::Removal, table));
    // Shifting a 64-bit word by 64 or more is undefined, so larger table numbers share the last
    // side table's bit.
    tables |= std::uint64_t{1} << std::min(table, kLastSideTable);
  }
  return tables;
}

RevisionWriter::RevisionWriter(const RevisionHeader& header) {
  revision_.header = header;
  revision_.header.schema = kSceneSchema;
  revision_.header.roots = 0;
  revision_.header.tables = 0;
}

void RevisionWriter::append(std::uint32_t table, const void* bytes, std::size_t size,
                            std::uint32_t rows) {
  Revision::Rows& buffer = revision_.tables[*scene_table_slot(table)];
  const auto* b = static_cast<const std::uint8_t*>(bytes);
  buffer.bytes.insert(buffer.bytes.end(), b, b + size);
  buffer.count += rows;
}

support::Status<std::string> RevisionWriter::roots(std::span<const std::uint32_t> ids) {
  support::expect(!roots_written_ && revision_.tables[kIdList].count == 0,
                  "roots written once, before any children run");
  if (!fits_u32(ids.size())) return Failure{std::string(kTableTooLargeMessage)};
  roots_written_ = true;
  revision_.header.roots = static_cast<std::uint32_t>(ids.size());
  append(kIdList, ids.data(), ids.size_bytes(), static_cast<std::uint32_t>(ids.size()));
  return support::Unit{};
}

support::Status<std::string> RevisionWriter::node(scene_row::Node record,
                                                  std::span<const std::uint32_t> children) {
  // Set even when roots() was not called or this node has no children: header.roots counts from
  // the start of the id list, so roots can no longer be added.
  roots_written_ = true;
  // Taken before the append, so it is where this node's run starts. After two roots, a first node
  // with three children gets offset 8 / 4 = 2, and the next node's run starts at 5.
  const std::size_t at = revision_.tables[kIdList].bytes.size() / sizeof(std::uint32_t);
  if (!fits_u32(at) || !fits_u32(children.size()))
    return Failure{std::string(kTableTooLargeMessage)};
  record.children_offset = static_cast<std::uint32_t>(at);
  record.children_count = static_cast<std::uint32_t>(children.size());
  append(kIdList, children.data(), children.size_bytes(), record.children_count);
  append(static_cast<std::uint32_t>(SceneTable::Node), &record, sizeof record, 1);
  return support::Unit{};
}

support::Result<scene_row::TextPair, std::string> RevisionWriter::text(std::string_view bytes) {
  const std::size_t at = revision_.tables[kTextBytes].bytes.size();
  if (!fits_u32(at) || !fits_u32(bytes.size())) return Failure{std::string(kTableTooLargeMessage)};
  append(kTextBytes, bytes.data(), bytes.size(), static_cast<std::uint32_t>(bytes.size()));
  return scene_row::TextPair{static_cast<std::uint32_t>(at),
                             static_cast<std::uint32_t>(bytes.size())};
}

support::Status<std::string> RevisionWriter::row_bytes(std::uint32_t table, const void* record,
                                                       std::size_t size, std::string_view text) {
  support::expect(table >= kFirstSideTable && table <= kLastSideTable, "a side table");
  const SceneTableShape shape = *scene_table_shape(table);
  support::expect(shape.record_bytes == size, "a record of the table's size");
  std::vector<std::uint8_t> bytes(static_cast<const std::uint8_t*>(record),
                                  static_cast<const std::uint8_t*>(record) + size);
  if (shape.text_at) {
    // The text goes in before the row, so a refused text leaves no row behind. The parameter hides
    // the method of the same name, hence the explicit this.
    auto pair = this->text(text);
    if (!pair) return Failure{std::move(pair).error()};
    std::memcpy(bytes.data() + *shape.text_at, &*pair, sizeof *pair);
  } else {
    support::expect(text.empty(), "a text only for a table that carries one");
  }
  append(table, bytes.data(), bytes.size(), 1);
  return support::Unit{};
}

void RevisionWriter::removal(std::uint64_t key, std::uint32_t table) {
  const scene_row::Removal r{key, table, 0};
  append(kRemovals, &r, sizeof r, 1);
}

Revision RevisionWriter::finish() && {
  revision_.header.tables = touched_tables(revision_);
  return std::move(revision_);
}

}  // namespace telso
