// SpliceBatch: one recorded batch of changes to one child list, as the turn
// records it and the commit applies it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "engine/core/core_id.h"

namespace telso {

// The id rope must hold `id` at `position`.
struct SpliceExpect {
  std::uint32_t position = 0;
  CoreId id;
};
// Removes `remove` positions at `position` and inserts `ids` there.
struct SpliceReplace {
  std::vector<CoreId> ids;
  std::uint32_t position = 0;
  std::uint32_t remove = 0;
};
// Takes `count` positions at `from` and puts them back starting at `to`,
// counted in the list after the removal.
struct SpliceMove {
  std::uint32_t from = 0;
  std::uint32_t count = 0;
  std::uint32_t to = 0;
};
using SpliceOp = std::variant<SpliceExpect, SpliceReplace, SpliceMove>;

struct SpliceBatch {
  // The list's identity and version as seen when the batch was recorded.
  std::optional<std::uint64_t> owner;
  std::uint64_t store = 0;
  std::uint64_t base_version = 0;
  std::array<std::uint32_t, 2> identity = {};
  std::vector<SpliceExpect> expectations;  // the commit step passes none
  std::vector<SpliceOp> operations;
  std::uint64_t new_version = 0;  // the number of the committing turn
};

}  // namespace telso
