/*
 * Joins each builtin's handler to its argument count and serves the result as one shared table. On
 * first use stdlib_builtins builds it: the families fill an empty array, then each registered
 * handler is checked against the counts kept here. A count therefore has to change here and in its
 * family together.
 */
#include "engine/stdlib/builtin_table.h"

#include "support/check.h"

namespace telso {
namespace {

// Required and optional argument counts by builtin id.
constexpr std::array<std::uint8_t, kBuiltinCount> kRequired = {
    0, 3, 1, 1, 1, 1, 2, 2, 2, 2, 2, 1, 2, 2, 2, 1, 1, 1, 2, 2, 1,  // 0-20
    1, 2, 1, 1, 3, 2, 2, 2, 3, 3, 1, 1, 2, 2, 2, 3, 3, 1, 2, 2, 2,  // 21-41
    2, 2, 1, 1, 1, 1, 3, 2, 2, 4, 1, 1, 1, 3, 1, 1, 1, 3, 2, 1, 1,  // 42-62
};
constexpr std::array<std::uint8_t, kBuiltinCount> kOptional = [] {
  std::array<std::uint8_t, kBuiltinCount> optional{};
  optional[1] = 1;   // formatTime
  optional[29] = 1;  // formatDate
  optional[30] = 1;  // formatNumber
  optional[51] = 1;  // formatDay
  return optional;
}();

stdlib::BuiltinTable build_table() {
  stdlib::BuiltinTable table{};
  stdlib::add_text_builtins(table);
  stdlib::add_list_builtins(table);
  stdlib::add_number_builtins(table);
  stdlib::add_date_builtins(table);
  stdlib::add_router_builtins(table);
  // Runs after the families, since an id with no handler is skipped. formatDate shows the sum: 3
  // required plus 1 optional must equal the 4 it registers.
  for (std::uint8_t id = 0; id < kBuiltinCount; ++id) {
    if (!table[id].handler) continue;
    const BuiltinArity a = builtin_arity(id);
    support::expect(table[id].arity == std::uint64_t{a.required} + a.optional,
                    "builtin handler takes its table's argument count");
  }
  return table;
}

}  // namespace

BuiltinArity builtin_arity(std::uint8_t id) {
  support::expect(id < kBuiltinCount, "builtin id below 63");
  return BuiltinArity{kRequired[id], kOptional[id]};
}

// The table is a function-local static, so it is built once and the returned span stays valid.
std::span<const BuiltinLink> stdlib_builtins() {
  static const stdlib::BuiltinTable table = build_table();
  return table;
}

}  // namespace telso
