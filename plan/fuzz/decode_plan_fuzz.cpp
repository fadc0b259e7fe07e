// Feeds arbitrary bytes to the plan decoder; accepted plans are walked the
// way the engine reads them.
#include <cstddef>
#include <cstdint>

#include "plan/accessors.h"
#include "plan/decode.h"
#include "plan/lookups.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto plan = telso::decode_plan(std::span<const uint8_t>(data, size));
  if (!plan.ok()) {
    (void)telso::to_string(plan.error());
    return 0;
  }
  size_t total = 0;
  telso::for_each_code_range(*plan, [&](uint32_t offset, uint32_t length) {
    total += telso::row_range(plan->code, offset, length).size();
  });
  for (uint32_t r = 0; r < plan->routes.size(); ++r) (void)telso::route_option_list(*plan, r);
  telso::NodeCursor cursor(plan->nodes);
  while (cursor.next_node_row()) {
  }
  return total == SIZE_MAX;
}
