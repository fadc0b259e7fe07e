// eval_live_time: rewrites every live time text whose value changed, hands
// layout the reservation it measures the node by, and keeps the deadline of
// the next change; update_live_entry follows a node's live attributes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "engine/core-plan/live_time.h"
#include "engine/core/core_status.h"

namespace telso {

CoreStatus eval_live_time(LiveTimeEntries& entries, const LiveTimeEnvironment& environment,
                          LiveTimeNodes& nodes, double clock);

// One changed live attribute of a node.
struct LiveKindChange {
  std::optional<std::string> kind;
};
struct LiveTimeChange {
  std::optional<double> time;
};
struct LiveRemoval {};
using LiveAttribute = std::variant<LiveKindChange, LiveTimeChange, LiveRemoval>;

// True when the entries changed.
bool update_live_entry(LiveTimeEntries& entries, LiveNode node, const LiveAttribute& change);

}  // namespace telso
