// The hooks between list rows, regions and the core's keyed row sync:
// RowsView (the rows of a list as they stood before the turn), the property
// sink a row sync writes through, and the row scope key.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "engine/core/core_id.h"
#include "engine/core/core_status.h"
#include "plan/value.h"

namespace telso {

// Read-only; queries in table order.
class RowsView {
 public:
  virtual ~RowsView() = default;
  // Row i's key when its item value equals `item`.
  virtual std::optional<std::string> key_if_item(std::uint64_t i, const Value& item) const = 0;
  // (true, memo) when row i keeps a memo and its content is the very same value.
  virtual std::pair<bool, std::int64_t> memo_if_content(std::uint64_t i,
                                                        const Value& content) const = 0;
  // `i` must be below the row count.
  virtual std::string_view key_at(std::uint64_t i) const = 0;
  virtual std::pair<std::uint64_t, std::uint64_t> shape(std::uint64_t a) const = 0;
  virtual std::optional<std::uint64_t> index_of(std::string_view key) const = 0;
};

// Where a row sync writes each property value (none clears it).
class PropertySink {
 public:
  virtual ~PropertySink() = default;
  virtual CoreStatus set_property(std::uint64_t property, std::uint64_t state, CoreId node,
                                  const Value* value) = 0;
};

// "inbox" and "a:b" give "inbox:3:a:b": the list key, the row key's byte
// length in decimal, and the row key, joined by colons.
inline std::string compose_row_key(std::string_view list, std::string_view row) {
  std::string key(list);
  key += ':';
  key += std::to_string(row.size());
  key += ':';
  key += row;
  return key;
}

}  // namespace telso
