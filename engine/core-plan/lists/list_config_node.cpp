/*
 * Gathers one plan node's property bindings into slot and literal pairs, then hands them to
 * read_list_config, which decides whether they form a valid configuration.
 */
#include <string>
#include <vector>

#include "engine/core-plan/lists/list_config.h"
#include "plan/literal.h"
#include "plan/node_readers.h"
#include "plan/plan.h"

namespace telso {

support::Result<ListConfig, std::uint8_t> list_config_of_node(const Plan& plan,
                                                              std::uint32_t node) {
  std::vector<ListProperty> properties;
  BindingCursor bindings = node_bindings(plan, node);
  while (const auto binding = bindings.next_row()) {
    if (!is_property_binding(*binding)) continue;
    // The value starts as monostate and the property is pushed even when no literal is found, so
    // read_list_config still sees that the slot was bound.
    ListProperty property{binding->key, std::monostate{}};
    std::optional<Value> literal = literal_of_range(plan, binding->expr);
    if (!literal && binding->key == kEstimatedItemHeightSlot) {
      const auto derive = derive_alias_of(code_body(plan, binding->expr));
      // The derive index comes out of the body's code, so it is bounds-checked before it indexes
      // plan.derives.
      if (derive && *derive < plan.derives.size()) {
        literal = literal_of_range(plan, plan.derives[*derive].body);
      }
    }
    if (literal && literal->kind() == Value::Kind::Bool) {
      property.value = literal->as_bool();
    } else if (literal && literal->kind() == Value::Kind::Number) {
      property.value = literal->as_number();
    } else if (literal && literal->is_text()) {
      property.value = std::string(literal->as_text());
    }
    properties.push_back(std::move(property));
  }
  return read_list_config(properties);
}

}  // namespace telso
