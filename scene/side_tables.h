// SideTables: the decoded form of side tables 1..63 in which the publisher
// and every receiver hold them.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "scene/scene_tables.h"

namespace telso {

// One side-table row as decoded from a revision: its record as published,
// with its text pair (where it has one) zeroed, and the text the pair named.
// Rows of tables without a text field carry an empty text.
struct SideRow {
  std::vector<std::uint8_t> record;
  std::string text;
  friend bool operator==(const SideRow&, const SideRow&) = default;
};

// The rows of tables 1..63, map i - 1 holding table i, each keyed by the
// row's node widened to 64 bits (or, for the Entry table, its visit) and
// iterated in ascending key order. An empty map allocates nothing.
struct SideTables {
  std::array<std::map<std::uint64_t, SideRow>, kLastSideTable> tables;

  std::map<std::uint64_t, SideRow>& table(std::uint32_t id) { return tables[id - kFirstSideTable]; }
  const std::map<std::uint64_t, SideRow>& table(std::uint32_t id) const {
    return tables[id - kFirstSideTable];
  }
};

// 63 empty maps.
inline SideTables side_tables_new() {
  return {};
}

}  // namespace telso
