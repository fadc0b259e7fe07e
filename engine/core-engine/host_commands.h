// The session's host commands: plan commands checked into host requests,
// requests resolved through the publisher, and the items the host reads.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "engine/core-engine/engine.h"
#include "engine/core-plan/core_host.h"
#include "plan/value.h"

namespace telso {

inline constexpr const char* kInsetsAfterProjection =
    "internal error: entered unreachable code: insets resolve after projection";

// Removes every pending plan command named `name` and answers their
// arguments in issue order; the others stay pending in order.
std::vector<std::vector<Value>> take_plan_commands(CoreHost& host, std::string_view name);

// Turns the plan's pending host commands into the session's host requests.
// A command that fails its checks is dropped without a report; commands of
// other takers stay pending. `source` is the node whose handler ran.
void run_host_command(Engine& session, std::optional<CoreNodeName> source);

// Resolves the queued requests to published nodes through the publisher
// and appends the resulting commands to the session's host commands; a
// request whose target does not resolve is dropped.
void resolve_host_requests(Engine& session);

// The items the host reads for one resolved request.
HostCommand expand_host_command(const HostRequest& request);

}  // namespace telso
