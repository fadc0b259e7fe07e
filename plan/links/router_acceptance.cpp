/*
 * Finds the pending write keyed by the plan's router slot and puts it to the accepting predicate
 * first, then to the second check if there is one.
 */
#include "plan/links/router_acceptance.h"

namespace telso {

bool set_contains_key(const RouterContext& router, const Plan& plan,
                      const std::map<std::uint32_t, SlotWriteEntry>& writes) {
  if (!plan.router) return true;
  const auto it = writes.find(*plan.router);
  if (it == writes.end()) return true;
  if (!router.state || !router.accepts) return false;
  if (!router.accepts(router.context, *router.state, it->second)) return false;
  return !router.second_check || router.second_check(router.context, *router.state, it->second);
}

}  // namespace telso
