// The keyed record of a parent whose children stand for the rows of a plan
// list, and the batches of keyed operations that change it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core-plan/keyed_entry.h"
#include "engine/core/core_id.h"
#include "engine/core/core_status.h"
#include "engine/core/directory.h"
#include "engine/core/live_sources.h"
#include "engine/core/order_tree.h"
#include "support/result.h"

namespace telso {

// Which binding a batch was built against; a batch must carry the record's.
struct KeyedBinding {
  std::shared_ptr<const void> source;
  std::uint32_t first = 0;
  std::uint32_t second = 0;
  std::uint64_t version = 0;
  std::uint16_t third = 0;
  std::uint16_t fourth = 0;
  friend bool operator==(const KeyedBinding&, const KeyedBinding&) = default;
};

struct KeyedColumn {
  std::uint32_t max_width = 0;  // bytes
  std::uint32_t second = 0;
  std::uint8_t kind_code = 0;  // the cell tag + 1
};

struct KeyedRowRecord {
  std::shared_ptr<const std::vector<RowCell>> cells;
  std::uint32_t count = 0;
  std::uint32_t position = 0;  // the last known keyed position
  std::uint32_t context_word = 0;
};

// The display text of a row's text cell at a position, or a status.
using KeyedTextTransform = std::function<support::Result<std::string, CoreStatus>(
    std::string_view text, std::uint32_t context_word, std::uint32_t position)>;

struct KeyedRecord {
  KeyedBinding binding;
  std::vector<KeyedColumn> columns;
  std::uint32_t key_column = 0;
  OrderTree children;              // the keyed children, weight 1 each, in row order
  Directory<KeyedRowRecord> rows;  // by child identity
  LiveSourceRegistry live_keys{0};
  std::uint32_t text_column = 0;
  KeyedTextTransform transform;
  bool keys_not_tracked = false;
  bool position_dependent_text = false;
  bool has_kind_column = false;
  std::uint32_t kind_column = 0;
  bool slot_rows = false;  // cells 2 to 5 drive node slots
};

struct KeyedOp {
  enum class Tag : std::uint8_t { Insert = 0, Update = 1, Remove = 2, Move = 3, Place = 4 };
  Tag tag = Tag::Insert;
  std::uint32_t position = 0;  // insert, move
  CoreId child;                // update, remove, move, place
  std::vector<RowCell> cells;  // insert, update
  bool has_anchor = false;     // place
  CoreId anchor;               // place

  static KeyedOp insert(std::uint32_t position, std::vector<RowCell> cells) {
    return {Tag::Insert, position, {}, std::move(cells), false, {}};
  }
  static KeyedOp update(CoreId child, std::vector<RowCell> cells) {
    return {Tag::Update, 0, child, std::move(cells), false, {}};
  }
  static KeyedOp remove(CoreId child) { return {Tag::Remove, 0, child, {}, false, {}}; }
  static KeyedOp move(std::uint32_t position, CoreId child) {
    return {Tag::Move, position, child, {}, false, {}};
  }
};

struct KeyedBatch {
  std::vector<KeyedOp> ops;
  KeyedBinding binding;
  CoreId parent;
};

bool keyed_rows_equal(const std::vector<RowCell>& a, const std::vector<RowCell>& b);

}  // namespace telso
