// Random type tables (cyclic, deep, wide) through the type limits, the type
// equality and the kept type signature: each answers within bounded work.
#include <cstddef>
#include <cstdint>

#include "engine/core-data/src/data_values.h"
#include "engine/core-data/src/kept_rows.h"
#include "plan/plan.h"

using namespace telso;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Four bytes a type: kind, element (0xFF none), first field, field count;
  // then two bytes a field: name, type. Ids are taken modulo nothing, so
  // rows may point past the tables.
  if (size < 1) return 0;
  std::size_t types = std::min<std::size_t>(data[0], (size - 1) / 4);
  Plan plan;
  std::size_t at = 1;
  for (std::size_t t = 0; t < types; ++t, at += 4) {
    TypeRow row;
    row.kind = data[at] % 7;
    if (data[at + 1] != 0xFF) row.elem = data[at + 1];
    row.fields = RowRange{data[at + 2], data[at + 3]};
    row.name = 0;
    plan.types.push_back(row);
    plan.list_maxima.push_back(ListMaximumRow{data[at] / 7u});
  }
  for (; at + 1 < size; at += 2) plan.fields.push_back(FieldRow{data[at], data[at + 1]});
  plan.strings = StringPool::from_texts({"T"});
  for (std::uint32_t t = 0; t < plan.types.size() + 1; ++t) {
    type_within_limits(plan, t);
    types_equal(plan, t, (t + 1) % (plan.types.size() + 1));
    std::vector<std::uint32_t> seen(plan.types.size(), 0);
    std::vector<Value> out;
    kept_type_signature(plan, t, seen, out);
  }
  return 0;
}
