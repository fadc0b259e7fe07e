/*
 * Works out from code alone which values a binding can produce, and counts the node properties
 * whose values might not be acceptable. A body is reduced to a full list of values, or to none
 * when they cannot all be known, and the property checks mostly treat none as a failure. The main
 * pass visits the property bindings of the nodes and picks a test by key. Command targets also
 * need the element ids of the whole plan, which are gathered once on first need.
 */
#include "engine/core-regions/prop_value_check.h"

#include <optional>
#include <vector>

#include "plan/accessors.h"
#include "plan/literal.h"
#include "plan/node_readers.h"
#include "plan/property_registry.h"
#include "plan/shared_readers.h"
#include "plan/value_analysis.h"
#include "scene/schema_keywords.h"

namespace telso {
namespace {

// Node properties the check acts on or reads in passing.
constexpr std::uint16_t kClosedby = 61;
constexpr std::uint16_t kCommandfor = 69;
constexpr std::uint16_t kCommand = 70;
constexpr std::uint16_t kAlertPart = 279;

// Unknown values fail, while a known but empty list passes, since nothing in it can be refused.
bool all_pass(const std::optional<std::vector<Value>>& values, const TextPredicate& predicate) {
  if (!values) return false;
  for (const Value& v : *values) {
    if (!value_passes(v, predicate)) return false;
  }
  return true;
}

// The text already carries the "prop." prefix, so putting "value." before it gives codes such as
// value.prop.closedby.
std::string property_code(std::uint16_t key) {
  return keyword_text(key, false);
}

void add_finding(FindingCounts& counts, std::string code) {
  // A code not yet in the map starts from zero, so a property without failures adds no entry.
  ++counts[std::move(code)];
}

// The run is half-open: start 10 with count 3 visits rows 10, 11 and 12, leaving out those that
// are not property bindings.
template <typename Visit>
void for_each_property_binding(const Plan& plan, const NodeRow& row, Visit visit) {
  for (std::uint32_t b = row.bindings.start; b < row.bindings.start + row.bindings.count; ++b) {
    const BindingRow binding = row_at(plan.bindings, b);
    if (is_property_binding(binding)) visit(binding);
  }
}

// The element ids the plan declares: literal ids by text, and the id
// bodies computed some other way.
struct ElementIds {
  std::map<std::string, std::uint32_t, std::less<>> literal;  // text -> smallest node
  std::vector<CodeRange> computed;

  static ElementIds of(const Plan& plan) {
    ElementIds ids;
    for (std::uint32_t n = 0; n < plan.nodes.size(); ++n) {
      for_each_property_binding(plan, row_at(plan.nodes, n), [&](const BindingRow& binding) {
        if (binding.key != prop_key::id) return;
        if (auto text = text_literal_id(code_body(plan, binding.expr))) {
          // emplace keeps the entry already there, and nodes are visited in ascending order, so a
          // duplicate id stays with its smallest node.
          ids.literal.emplace(std::string(plan_string(plan, *text)), n);
        } else {
          // Only the code range is stored; its values are worked out when holds has found no
          // literal match.
          ids.computed.push_back(binding.expr);
        }
      });
    }
    return ids;
  }

  bool empty() const { return literal.empty() && computed.empty(); }

  // Held by a literal id, or producible by a computed id body.
  bool holds(const Plan& plan, std::string_view text) const {
    if (literal.count(text) != 0) return true;
    for (CodeRange body : computed) {
      const auto values = static_binding_values(plan, body);
      // An id body with unknown values cannot vouch for a given text, so it is passed over and the
      // other bodies are tried.
      if (!values) continue;
      for (const Value& v : *values) {
        if (v.is_text() && v.as_text() == text) return true;
      }
    }
    return false;
  }
};

// Leans towards yes: unknown values count, and one match is enough, so a role that can be "dialog"
// or "alertdialog" answers true.
bool may_be_alertdialog(const Plan& plan, const BindingRow& role) {
  const auto values = static_binding_values(plan, role.expr);
  if (!values) return true;
  for (const Value& v : *values) {
    if (v.is_text() && v.as_text() == "alertdialog") return true;
  }
  return false;
}

// Detents and grabbers only mean something on a dialog node presented as a
// sheet: not a popover and not an alert dialog.
bool sheet_properties_honoured(const Plan& plan, const NodeRow& row, bool sheets_allowed) {
  if (!sheets_allowed) return false;
  if (find_binding_text(plan, row.bindings, prop_key::semanticTag) != "dialog") return false;
  bool refused = false;
  for_each_property_binding(plan, row, [&](const BindingRow& binding) {
    // The mere presence of a popover binding refuses, whatever its value, whereas a role binding
    // refuses only if it may be an alert dialog.
    if (binding.key == prop_key::popover) refused = true;
    if (binding.key == prop_key::accessibilityRole && may_be_alertdialog(plan, binding))
      refused = true;
  });
  return !refused;
}

}  // namespace

// Goes from the cheapest answer to the costliest: a literal, then a slot read behind derive
// aliases, then the fold over the decoded instructions.
std::optional<std::vector<Value>> static_binding_values(const Plan& plan, CodeRange expr) {
  if (auto literal = literal_of_range(plan, expr)) return std::vector<Value>{std::move(*literal)};
  const auto resolved = resolve_alias_body(plan, expr);
  if (!resolved) return std::nullopt;
  const std::span<const std::uint8_t> body = code_body(plan, *resolved);
  if (auto slot = slot_read_of(body)) return slot_literal_values(plan, *slot, false);
  const auto decoded = decode_body(body);
  if (!decoded) return std::nullopt;
  ValueSet set;
  VisitedDerives visited;
  // A failed fold drops what it had gathered, because callers take a returned list to be complete.
  if (!collect_body_values(plan, decoded->instructions, decoded->end, set, visited, 0))
    return std::nullopt;
  return std::move(set.values);
}

bool value_passes(const Value& value, const TextPredicate& predicate) {
  if (value.is_number()) return false;
  if (value.is_text()) return predicate(value.as_text());
  return true;
}

bool binding_values_all(const Plan& plan, const BindingRow& binding,
                        const TextPredicate& predicate) {
  return all_pass(static_binding_values(plan, binding.expr), predicate);
}

bool closedby_value_ok(std::string_view text) {
  return parse_closed_by(text).ok();
}

bool alert_part_value_ok(std::string_view text) {
  return parse_alert_part(text).ok();
}

bool command_keyword_ok(std::string_view text) {
  return parse_command_keyword(text).ok();
}

// Adds to the counts it is given without clearing them. A binding raises its code at most once,
// however many of its values fail.
void check_prop_values(const Plan& plan, bool sheets_allowed, FindingCounts& counts) {
  std::optional<ElementIds> ids;  // built at the first commandfor binding
  for (std::uint32_t n = 0; n < plan.nodes.size(); ++n) {
    const NodeRow row = row_at(plan.nodes, n);
    for_each_property_binding(plan, row, [&](const BindingRow& binding) {
      switch (binding.key) {
        case kClosedby:
          if (!binding_values_all(plan, binding, closedby_value_ok))
            add_finding(counts, "value." + property_code(kClosedby));
          break;
        case kAlertPart:
          if (!binding_values_all(plan, binding, alert_part_value_ok))
            add_finding(counts, "value." + property_code(kAlertPart));
          break;
        case kCommand:
          if (!binding_values_all(plan, binding, command_keyword_ok))
            add_finding(counts, property_code(kCommand));
          break;
        case kCommandfor: {
          // The scan covers the whole plan and not just the nodes visited so far, so a target may
          // be declared on a later node.
          if (!ids) ids = ElementIds::of(plan);
          const auto values = static_binding_values(plan, binding.expr);
          // Known targets must all exist: with "a" and "b" possible and only "a" declared, the
          // binding fails. Unknown targets pass as long as the plan declares some id.
          const bool ok =
              values
                  ? all_pass(values, [&](std::string_view text) { return ids->holds(plan, text); })
                  : !ids->empty();
          if (!ok) add_finding(counts, property_code(kCommandfor));
          break;
        }
        case prop_key::navigationDetent:
        case prop_key::navigationGrabber: {
          const TextPredicate predicate = binding.key == prop_key::navigationDetent
                                              ? TextPredicate(is_detent_list)
                                              : TextPredicate(is_grabber_keyword);
          // When sheets are not allowed, a detent or grabber binding is counted even if its value
          // is well formed.
          if (!sheet_properties_honoured(plan, row, sheets_allowed) ||
              !binding_values_all(plan, binding, predicate))
            add_finding(counts, property_code(binding.key));
          break;
        }
        default:
          break;
      }
    });
  }
}

}  // namespace telso
