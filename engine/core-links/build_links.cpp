/*
 * Fills the record of function pointers and callbacks through which the engine reaches its
 * subsystems. Plain entries are assigned directly, while the region, kept-rows and style groups
 * are filled by their own link functions. Small adapters convert results where a subsystem's form
 * differs from the entry's, as for the route table and number texts. The routine table is supplied
 * by the caller and is viewed, not copied.
 */
#include "engine/core-links/build_links.h"

#include "engine/core-data/src/link_data_book.h"
#include "engine/core-eval/link_probes.h"
#include "engine/core-eval/machine_runner.h"
#include "engine/core-layout/lib/core_layout_driver.h"
#include "engine/core-links/style_entries.h"
#include "engine/core-plan/rows/rows_state.h"
#include "engine/core-regions/kept_rows_entries.h"
#include "engine/core-regions/prepared_region_index.h"
#include "engine/core-route/router_slot.h"
#include "engine/core-route/session_route_link.h"
#include "engine/core/style_ir/plan_style_parser.h"
#include "num/js_number.h"
#include "plan/plan.h"

namespace telso {
namespace {

// Adapts the router builder to the launch entry, passing its error text on unchanged. On success
// the session link takes over the routes, and the slot is moved out beside it.
support::Result<LaunchRouter, std::string> launch_route_table(const Plan& plan,
                                                              std::string_view launch_url) {
  auto built = build_router_table(plan, launch_url, false);
  if (!built) return support::Err{std::move(built).error()};
  LaunchRouter out;
  // Read before the routes are moved into the session link two lines below; afterwards the source
  // would be in a moved-from state.
  out.launch_refusal = built->routes.launch_refusal;
  out.slot = std::move(built->slot);
  out.routes = std::make_shared<SessionRouteLink>(std::move(built->routes));
  return out;
}

}  // namespace

ContractLinks build_contract_links(std::span<const LinkedRoutine> routines,
                                   bool all_bodies_linked) {
  // Region code runs plan code through the machine for as long as the
  // record lives, which is the process.
  static MachineCodeRunner runner;
  ContractLinks links;
  links.copy_text_unissued = copy_text_unissued;
  links.evaluator = evaluate_linked;
  links.layout_driver_factory = create_core_layout_driver;
  links.route_table = launch_route_table;
  links.launch_route_check = launch_route_check;
  link_region_entries(links.region_links, runner, plan_style_keyword_parser(),
                      paint_capability_hooks());
  link_kept_rows_entries(
      links.rows_links,
      KeptRowsCode{open_kept_rows, apply_kept_row, make_kept_rows_patch, apply_kept_rows_patch});
  link_style_entries(links.style_links);
  // Set after link_style_entries(), so this entry holds whatever that call put into the group.
  links.style_links.attach_typography = attach_typography;
  links.code_uses_load_index = code_uses_load_index;
  links.data_links.link_data_book = link_data_book;
  links.value_links.number_links.number_to_text = [](double x) {
    std::string out;
    js_number_to_string(out, x);
    return out;
  };
  links.value_links.number_links.collect_kind7_answers = collect_kind7_answers;
  // The capture copies the span, not the routines, so the table must live at least as long as the
  // links and their copies.
  links.find_routine = [routines](std::span<const std::uint8_t> body) {
    return find_linked_routine(routines, body);
  };
  // The flag is captured by value, so the answer stays the same for the life of the record.
  links.all_bodies_linked = [all_bodies_linked] { return all_bodies_linked; };
  links.string_links.pool_text = [](const Plan& plan, std::uint32_t id) {
    return lookup_string(plan, id);
  };
  links.string_links.find_text = [](const Plan& plan, std::string_view text) {
    return find_string(plan.strings, text);
  };
  links.string_links.shared_text = [](std::string_view text) { return Value::shared_text(text); };
  return links;
}

}  // namespace telso
