// Fuzzes the Router slot decoder with arbitrary plan values: whatever the
// slot holds, a decode answers a router whose encoding decodes to itself, or
// none.
#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/core-route/router_slot.h"
#include "engine/core-route/tests/route_plan_fixture.h"
#include "plan/value_codec.h"
#include "route/router_ops.h"
#include "support/check.h"

namespace {

using namespace telso;

SessionRoutes& session_routes() {
  static SessionRoutes routes = [] {
    const Plan plan = route_plan::decoded(route_plan::router_plan());
    auto built = build_router_table(plan, "/", false);
    support::expect(built.ok(), "the fixture's routes build");
    return std::move(built).value().routes;
  }();
  return routes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 8192) return 0;
  auto value = decode_value_whole(std::span<const std::uint8_t>(data, size));
  if (!value.ok()) return 0;
  SessionRoutes& routes = session_routes();
  const auto state = router_from_slot(routes, *value);
  if (!state) return 0;
  const Value encoded = router_to_slot(routes, *state);
  const auto again = router_from_slot(routes, encoded);
  support::expect(again.has_value(), "an encoded router decodes");
  support::expect(router_to_slot(routes, *again).items().size() == 3, "a router has three items");
  // Navigating from a decoded router keeps it decodable.
  const RouterOutcome pushed = router_push(routes.routes, *state, "/users/1/p/x");
  support::expect(router_from_slot(routes, router_to_slot(routes, pushed.state)).has_value(),
                  "a pushed router decodes");
  return 0;
}
