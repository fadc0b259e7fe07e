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

using LiveNode = std::pair<std::uint32_t, std::uint32_t>;  // index, generation

// What the evaluation needs of the session's nodes and layout driver.
class LiveTimeNodes {
 public:
  virtual ~LiveTimeNodes() = default;
  // Text and field nodes are measured by their reservation.
  virtual bool measures_content(LiveNode node) = 0;
  // The layout driver's set_content; 255 when accepted.
  virtual CoreStatus set_content(LiveNode node, std::string_view reservation) = 0;
  virtual void mark_layout_dirty() = 0;
  // The core's node text write, with its sticky status and demand-phase rule.
  virtual CoreStatus write_node_text(LiveNode node, std::string_view text) = 0;
  virtual void note_changed_node(LiveNode node) = 0;
};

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
