// Feeds arbitrary bytes to the plan decoder; accepted plans are walked the
// way the engine reads them, through every reader, which must not stop on a
// plan that validation accepted.
#include <cstddef>
#include <cstdint>

#include "plan/accessors.h"
#include "plan/capability.h"
#include "plan/decode.h"
#include "plan/keyword_maps.h"
#include "plan/literal.h"
#include "plan/lookups.h"
#include "plan/node_facts.h"
#include "plan/node_readers.h"
#include "plan/shared_readers.h"
#include "plan/template_readers.h"
#include "plan/theme.h"
#include "plan/value_analysis.h"

namespace {

using namespace telso;

// Calls the node readers on each node and discards their answers, since what is being tested is
// that they return at all. The plan must already have been accepted by decode_plan.
void read_nodes(const Plan& plan) {
  for (uint32_t n = 0; n < plan.nodes.size(); ++n) {
    const NodeRow row = plan.nodes.at(n);
    (void)node_parent(plan, n);
    (void)resolve_component_arm(plan, site_of(row));
    (void)node_binding_flag(plan, n);
    (void)list_is_virtualized(plan, n);
    (void)node_has_list_rows(plan, n);
    (void)node_user_select(plan, row);
    (void)is_popover_view(plan, row);
    (void)node_input_kind(plan, row);
    (void)node_input_type(plan, row);
    (void)table_part_kind(plan, row);
    (void)is_button_node(plan, row);
    (void)is_dialog_node(plan, row);
    (void)node_lacks_href(plan, row);
    (void)node_is_inert(plan, row);
    (void)node_overflow_clips(plan, row);
    (void)flex_column_without_px_height(plan, n);
    (void)style_binding_always_text(plan, n, 31, "flex");
    (void)background_binding_state(n, plan);
    (void)text_input_facts(plan, n, nullptr);
    (void)match_node_rows(plan, {1, 0, 0, 4}, row);
    // Fresh for each node and then passed through all its style bindings, so facts build up within
    // one node and do not carry over to the next.
    NodeStyleFacts facts;
    BindingCursor cursor = node_bindings(plan, n);
    while (auto b = cursor.next_row()) {
      (void)option_literal_of_range(plan, b->expr);
      (void)resolve_alias_body(plan, b->expr);
      (void)shared_type_binding(plan, *b);
      if (is_style_binding(*b)) (void)apply_style_binding_fact(facts, plan, *b);
    }
  }
}

// Exercises the readers of derives, slots, actions and theme rows, again ignoring what they
// answer.
void read_bodies(const Plan& plan) {
  for (const DeriveRow& derive : plan.derives) {
    const auto body = decode_body(code_body(plan, derive.body));
    // A body that does not decode has no instructions to walk, so the derive is passed over.
    if (!body) continue;
    ValueSet values;
    VisitedDerives visited;
    (void)collect_body_values(plan, body->instructions, body->end, values, visited, 0);
  }
  for (uint32_t s = 0; s < plan.slots.size(); ++s) {
    (void)slot_is_external(plan, s);
    (void)slot_literal_values(plan, s, true);
    // Pairs each slot with each action body, so the work grows with the product of both tables: 50
    // slots and 40 actions make 2000 calls.
    for (const ActionRow& action : plan.actions) {
      (void)slot_text_toggle(plan, s, code_body(plan, action.body));
    }
  }
  for (const ThemeRow& row : plan.theme) {
    (void)theme_row_value_text(plan, row);
    // The row's own name serves as the value to resolve, so the lookups are tried with names that
    // this plan really defines.
    const std::string_view name = plan_string(plan, row.name);
    (void)resolve_theme_value(plan, 5, 3, Value::text(name));
    (void)resolve_theme_value(plan, 5, 56, Value::text(name));
    (void)resolve_theme_value(plan, 0, 0, Value::text(name));
  }
}

}  // namespace

// The libFuzzer entry point, called once per input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto plan = telso::decode_plan(std::span<const uint8_t>(data, size));
  // A refused input still has its error turned into text, which tests the formatting too. The plan
  // may be dereferenced just after this check.
  if (!plan.ok()) {
    (void)telso::to_string(plan.error());
    return 0;
  }
  // Adding up the sizes makes the code ranges count towards the return value instead of being
  // fetched and dropped.
  size_t total = 0;
  telso::for_each_code_range(*plan, [&](uint32_t offset, uint32_t length) {
    total += telso::row_range(plan->code, offset, length).size();
  });
  // The two readers get different numbers: the first runs from 0 to the last route, the second
  // from 1 to the route count.
  for (uint32_t r = 0; r < plan->routes.size(); ++r) {
    (void)telso::route_option_list(*plan, r);
    (void)telso::route_has_fit_content_detent(*plan, r + 1);
  }
  telso::NodeCursor cursor(plan->nodes);
  // The body is empty because advancing the cursor to its end is the whole test.
  while (cursor.next_node_row()) {
  }
  read_nodes(*plan);
  read_bodies(*plan);
  telso::CapabilityCounts counts;
  telso::collect_plan_capabilities(*plan, counts);
  (void)telso::plan_node_order(*plan, nullptr);
  (void)telso::collect_interactive_ancestors(*plan);
  (void)telso::collect_native_node_facts(*plan);
  (void)telso::plan_has_navigation_back(*plan);
  (void)telso::plan_samples_keyboard_geometry(*plan);
  // Gives 0 for any sum short of SIZE_MAX, while keeping total in use.
  return total == SIZE_MAX;
}
