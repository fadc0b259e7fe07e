// The static value analysis of bindings (which values a body can produce,
// judged from its code alone) and the prop value check of plan inspection
// built on it: every node binding of the six properties whose values the
// host must understand is judged, and each doubtful one raises a finding
// count.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plan/dialog_keywords.h"
#include "plan/plan.h"
#include "plan/value.h"
#include "support/result.h"

namespace telso {

// Finding code -> count, in byte order of the codes.
using FindingCounts = std::map<std::string, std::uint64_t, std::less<>>;

using TextPredicate = std::function<bool(std::string_view)>;

// Every value a body can produce, when all are known from its code: a
// literal, a slot read (after derive aliases) through its initial literal and
// its writers, or the static fold of the body; none otherwise.
std::optional<std::vector<Value>> static_binding_values(const Plan& plan, CodeRange expr);

// A Number is refused, a text tested, and every other value accepted.
bool value_passes(const Value& value, const TextPredicate& predicate);

// Whether every value the binding's code can produce is known from the code
// alone and passes `predicate`.
bool binding_values_all(const Plan& plan, const BindingRow& binding,
                        const TextPredicate& predicate);

// Accepted when the property's parser (plan/dialog_keywords.h) accepts the text.
bool closedby_value_ok(std::string_view text);
bool alert_part_value_ok(std::string_view text);
bool command_keyword_ok(std::string_view text);

// Raises the counts of "value.prop.closedby", "value.prop.alertPart",
// "prop.command", "prop.commandfor", "prop.navigationDetent" and
// "prop.navigationGrabber" for the bindings that fail. `sheets_allowed`
// says whether the host presents navigation detents and grabbers at all.
void check_prop_values(const Plan& plan, bool sheets_allowed, FindingCounts& counts);

}  // namespace telso
