// Whether a turn may write the router slot: the router's own predicate has
// the last word over a write that names it.
#pragma once

#include <cstdint>
#include <map>

#include "plan/plan.h"
#include "route/router.h"

namespace telso {

// One pending slot write as the turn keeps it.
struct SlotWriteEntry {
  std::uint64_t first = 0;
  std::uint64_t second = 0;
};

using RouterWritePredicate = bool (*)(const void* context, const RouterState& state,
                                      const SlotWriteEntry& entry);

struct RouterContext {
  const RouterState* state = nullptr;  // none: no current router state
  RouterWritePredicate accepts = nullptr;
  RouterWritePredicate second_check = nullptr;  // optional
  const void* context = nullptr;
};

// True when the plan has no router slot or no write names it; otherwise the
// router's predicates decide, and a missing state or predicate refuses.
bool set_contains_key(const RouterContext& router, const Plan& plan,
                      const std::map<std::uint32_t, SlotWriteEntry>& writes);

}  // namespace telso
