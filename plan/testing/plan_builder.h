// PlanBuilder: writes whole plan images for tests and fuzz seeds, so that
// valid and broken plans need no binary fixtures.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "plan/assembler.h"
#include "plan/plan.h"
#include "plan/value.h"

namespace telso::testing {

struct ExtFeatures {
  uint64_t low = 0;
  uint64_t high = 0;
  std::vector<std::pair<uint8_t, uint64_t>> digests;
};

struct Image {
  std::vector<uint8_t> bytes;
  size_t flags_offset = 0;
  size_t pool_mask_offset = 0;
  size_t directory_offset = 0;
  // Where each table's rows start in `bytes` (tables absent from the
  // directory have none).
  std::optional<size_t> rows_offset[kTableCount];
};

class PlanBuilder {
 public:
  // A plan that validation accepts: the eight generic font stacks and nothing else.
  PlanBuilder();
  // Nothing at all, not even the generic stacks (which validation requires).
  static PlanBuilder bare();

  // The text's id in the strings pool, adding it when new.
  StringId text(std::string_view text);
  // Appends a body to the code pool.
  CodeRange body(const std::vector<uint8_t>& bytes);
  CodeRange body(Assembler assembler) { return body(assembler.finish()); }
  // A body returning a number constant.
  CodeRange constant_body(double d = 0);
  // Literal bodies: `Str text; Return`, `Bool b; Return`.
  CodeRange text_body(std::string_view text);
  CodeRange bool_body(bool b);
  // Appends binding rows and answers their range.
  RowRange bindings(std::initializer_list<BindingRow> rows);
  // Appends a node row and answers its index.
  uint32_t node(const NodeRow& row);
  // Appends the wire form of a value to the data pool.
  DataRange value(const Value& value);
  DataRange value_bytes(const std::vector<uint8_t>& bytes);

  Image build() const;
  std::vector<uint8_t> bytes() const { return build().bytes; }

  // The header, as written (flags follow from which optionals are set).
  uint32_t version = 7;
  uint64_t format_digest;
  uint64_t plan_stamp = 1;
  std::string app_id = "test.app";
  std::optional<uint32_t> router;
  std::optional<uint32_t> locale;
  std::optional<uint32_t> format;
  std::optional<std::string> snapshot_entry;
  std::optional<std::string> surface;
  std::optional<uint32_t> snapshot_refresh;
  // Default: the extension tables that have rows, with their digests.
  std::optional<ExtFeatures> ext_features;
  std::optional<uint64_t> compiler_identity;
  // Default: a bit for each non-empty pool.
  std::optional<uint8_t> pool_mask;

  std::vector<std::string> strings;
  std::vector<uint8_t> code;
  std::vector<uint8_t> data;
  PlanTables tables;

  // Default: one entry per non-empty table. Raw entries (id << 24 | rows)
  // write the rows of the named table, padded with zero rows.
  std::optional<std::vector<uint32_t>> directory;
  std::vector<uint8_t> trailing;
};

}  // namespace telso::testing
