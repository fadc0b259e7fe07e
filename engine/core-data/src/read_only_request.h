// Whether a built HTTP request only reads: a GET without body, or a POST of
// a GraphQL document (as the body format, or as the JSON "query" argument)
// that holds queries only.
#pragma once

#include <span>

#include "engine/core-data/prepared_request.h"
#include "plan/plan.h"
#include "plan/value.h"

namespace telso {

bool request_is_read_only(const Plan& plan, const FetchRow& fetch, const HttpRequest& request,
                          std::span<const Value> arguments);

}  // namespace telso
