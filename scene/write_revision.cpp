/*
 * Feeds one revision through a single RevisionWriter in a fixed order: roots, nodes, side rows,
 * removals, then finish. A refusal from the roots, a node or a side row ends the work at once, and
 * its error is returned in place of a revision.
 */
#include "scene/write_revision.h"

namespace telso {

support::Status<std::string> encode_side_tables(RevisionWriter& writer, const SideTables& rows) {
  for (std::uint32_t t = kFirstSideTable; t <= kLastSideTable; ++t) {
    for (const auto& [key, row] : rows.table(t)) {
      auto written = writer.row_bytes(t, row.record.data(), row.record.size(), row.text);
      if (!written) return written;
    }
  }
  return support::Unit{};
}

support::Result<Revision, std::string> write_revision(
    const RevisionHeader& header, std::span<const std::uint32_t> roots,
    std::span<const std::reference_wrapper<const HeldNode>> nodes, const SideTables& rows,
    std::vector<scene_row::Removal> removals) {
  RevisionWriter writer(header);
  if (auto r = writer.roots(roots); !r) return support::Err{std::move(r).error()};
  // The span holds references, so the nodes must stay alive until this loop ends.
  for (const HeldNode& node : nodes) {
    if (auto r = writer.node(node.record, node.children); !r)
      return support::Err{std::move(r).error()};
  }
  if (auto r = encode_side_tables(writer, rows); !r) return support::Err{std::move(r).error()};
  for (const scene_row::Removal& removal : removals) writer.removal(removal.key, removal.table);
  // Finishing consumes the writer, so nothing may be added after it.
  return std::move(writer).finish();
}

}  // namespace telso
