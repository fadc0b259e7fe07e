// write_revision: one revision's buffers from what the publisher hands over
// (roots, the nodes to publish, side rows and removals), in the order and
// with the ranges the receiver reads.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "scene/held_scene.h"
#include "scene/records.h"
#include "scene/revision.h"
#include "scene/revision_io.h"
#include "scene/side_tables.h"
#include "support/result.h"

namespace telso {

// `header` holds session, revision, base, generation and whole; the writer
// fills roots and tables. Nodes are written in list order with their
// children runs after the roots; side rows table by table in key order,
// each text appended to the arena; removals in the order given. Refuses with
// "a revision table exceeds u32; split the screen".
support::Result<Revision, std::string> write_revision(
    const RevisionHeader& header, std::span<const std::uint32_t> roots,
    std::span<const std::reference_wrapper<const HeldNode>> nodes, const SideTables& rows,
    std::vector<scene_row::Removal> removals);

// Writes tables 1..63 and their texts; stops at the first refusal.
support::Status<std::string> encode_side_tables(RevisionWriter& writer, const SideTables& rows);

}  // namespace telso
