// The hooks between list rows, regions and the core's keyed row sync:
// RowsView (the rows of a list as they stood before the turn), the rows a
// sync is handed and the source it evaluates them from, the property sink
// a row sync writes through, and the row scope key.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/core/core_id.h"
#include "engine/core/core_status.h"
#include "engine/core/type_tag.h"
#include "plan/value.h"
#include "support/result.h"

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

// One property value of a synced row: the target kind, sub and id read
// together as one 32-bit property address.
struct RowPropertyValue {
  std::uint32_t property = 0;
  std::optional<Value> value;
};

// A row handed to the keyed row sync, which owns it while it runs.
struct SyncRow {
  std::string key;
  std::optional<Value> first_extra_key;   // absent, or a text
  std::optional<Value> second_extra_key;  // absent, or a text
  std::vector<RowPropertyValue> values;   // in property order
  std::vector<SyncRow> children;          // the row's own keyed list
  std::uint32_t first_number = 0;
  std::uint32_t second_number = 0;  // its low 4 bits select the row's level slot
};

// Where evaluated rows collect what they read; the core defines it.
class RowCollector;

// What the keyed row sync evaluates rows from.
class RowSource {
 public:
  virtual ~RowSource() = default;
  virtual support::Result<SyncRow, CoreStatus> evaluate(std::uint64_t row,
                                                        RowCollector& collector) = 0;
  virtual void notify() = 0;
  virtual bool quiet() const = 0;
  // None: the plain form of the sync runs.
  virtual const Typed* handle() const = 0;
  // True when the source takes over the row's children.
  virtual bool take_over_children(std::string_view key, CoreId node) = 0;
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
