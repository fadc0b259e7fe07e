// The replace-by-key diff of keyed children: old children matched to new
// rows by key text, giving the removals, inserts, moves and updates that turn
// the old order into the new one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "engine/core/core_id.h"

namespace telso {

struct KeyedOldChild {
  CoreId child;
  std::string_view key;
};

struct KeyedDiffOp {
  enum class Kind : std::uint8_t { Insert, Update, Remove, Move };
  Kind kind = Kind::Insert;
  std::uint32_t position = 0;  // insert and move: the new position
  CoreId child;                // update, remove and move
  std::size_t new_row = 0;     // insert and update: the row whose cells go in
  friend bool operator==(const KeyedDiffOp&, const KeyedDiffOp&) = default;
};

// Old children in keyed order, new rows by key text. Duplicate keys are
// matched in old order; surplus old children are removed first, by old
// position; then each new row in turn is inserted, or takes its matched
// child, which moves only when an earlier old child still waits, and is
// updated when `cells_equal(old index, new row)` is false.
std::vector<KeyedDiffOp> diff_keyed_rows(
    std::span<const KeyedOldChild> old_children, std::span<const std::string_view> new_keys,
    const std::function<bool(std::size_t old_index, std::size_t new_row)>& cells_equal);

}  // namespace telso
