/*
 * Turns the raw rows of a revision's side tables into held rows. Each row has its fields checked,
 * its bytes copied and, where its table has a text field, its text fetched from the rows of the
 * TextBytes table; a keyframe row then has that text read as a motion wire. Rows are filed by key
 * as they pass. A single failure anywhere makes the whole result an error, so a caller gets
 * complete tables or none.
 */
#include "scene/side_table_decode.h"

#include <cstring>
#include <optional>
#include <utility>

#include "scene/field_checks.h"
#include "scene/motion_wire.h"
#include "scene/records.h"
#include "scene/revision_io.h"

namespace telso {
namespace {

constexpr std::uint32_t kKeyframeAnim = static_cast<std::uint32_t>(SceneTable::KeyframeAnim);

// The wire must read, and the row's flags say whether it holds enter (bit 0)
// and exit (bit 1) animations.
support::Status<std::string> check_keyframe_wire(const std::uint8_t* record,
                                                 const std::string& wire) {
  auto read = read_motion_wire(wire);
  if (!read)
    return support::Err{"KeyframeAnim.wire invalid: " + read.error() +
                        "; publish a valid TLKA payload"};
  const auto flags = load_field<std::uint32_t>(record + offsetof(scene_row::KeyframeAnim, flags));
  // Each flag must match its list in both directions: flags 3 needs enter and exit both filled,
  // and flags 1 fails when enter is empty or exit is not. Higher bits are not compared here.
  if (((flags & 1) != 0) != !read->enter.empty() || ((flags & 2) != 0) != !read->exit.empty())
    return support::Err{std::string(
        "KeyframeAnim.flags disagree with TLKA enter/exit counts; publish consistent flags")};
  return support::Unit{};
}

std::uint64_t row_key(std::uint32_t table, const std::uint8_t* record) {
  if (table == kEntryTable) return load_field<std::uint64_t>(record);
  return load_field<std::uint32_t>(record);
}

// One row's checks in order; the first failure is the row's message.
support::Result<SideRow, std::string> decode_row(std::uint32_t table, const std::uint8_t* record,
                                                 std::size_t size, const TableRows& arena) {
  if (auto checked = check_record_fields(table, record); !checked)
    return support::Err{std::move(checked).error()};
  SideRow row{std::vector<std::uint8_t>(record, record + size), {}};
  if (const auto text_at = scene_table_shape(table)->text_at) {
    const auto pair = load_field<scene_row::TextPair>(record + *text_at);
    auto text = read_text_pair(arena, pair.offset, pair.count);
    if (!text) return support::Err{std::move(text).error()};
    row.text = std::move(*text);
    // The pair only says where the text lay in this revision's arena. With it zeroed, two rows
    // holding the same text at different offsets compare equal.
    std::memset(row.record.data() + *text_at, 0, sizeof pair);
  }
  if (table == kKeyframeAnim)
    if (auto wire = check_keyframe_wire(record, row.text); !wire)
      return support::Err{std::move(wire).error()};
  return row;
}

}  // namespace

support::Result<SideTables, std::string> decode_side_tables(const Revision& revision) {
  const TableRows arena =
      revision_rows(revision, static_cast<std::uint32_t>(SceneTable::TextBytes));
  SideTables out = side_tables_new();
  std::optional<std::string> error;
  for (std::uint32_t t = kFirstSideTable; t <= kLastSideTable; ++t) {
    const TableRows rows = revision_rows(revision, t);
    auto& table = out.table(t);
    for (std::size_t i = 0; i < rows.count; ++i) {
      auto row = decode_row(t, rows.row(i), rows.size, arena);
      if (!row) {
        error = std::move(row).error();
        continue;
      }
      const std::uint64_t key = row_key(t, rows.row(i));
      // A second row for a key replaces the first, and `second` is then false. A row that failed
      // above was not inserted, so it does not count towards a duplicate.
      if (!table.insert_or_assign(key, std::move(*row)).second)
        error = std::string(scene_table_name(t)) + " " + std::to_string(key) + " has two rows";
    }
  }
  if (error) return support::Err{std::move(*error)};
  return out;
}

}  // namespace telso
