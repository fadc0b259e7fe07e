// The sentences an evaluation error surfaces as, and the wrapping of an error
// with the site of the plan body whose code raised it.
#pragma once

#include <string>

#include "engine/core-eval/eval_error.h"

namespace telso {

class Plan;

// Wraps `error` in a Reader with `site`, unless it already is a Reader or a
// SlotValue: only the innermost owner names itself.
EvalError attach_error_context(EvalError error, ReaderSite site);

// The plain sentence for any error, e.g. "derive `total` refused because ...".
std::string describe_eval_error(const EvalError& error, const Plan& plan);
// The sentence the data layer reports for failed work: "Trap(...) in derive
// total: past 64 levels", "ResourceKey { resource: feed }", ...
std::string describe_eval_path(const EvalError& error, const Plan& plan);

}  // namespace telso
